/*
 * Draws the plasma by adding four entries of one sine table per pixel and mapping the sum to a
 * colour. The constructor fills the table, DrawFrame reads it from the shared phases and then
 * steps them, so successive calls give the movement. AboutVersionText is independent of the
 * drawing.
 */
#include "KvAboutPlasma.h"

#include <cmath>

KvAboutPlasma::KvAboutPlasma() {
    // The entries run from 0 to 59, so four add up to at most 236 and no colour channel leaves its
    // byte.
    for (int i = 0; i < 256; ++i)
        m_Wave[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>((std::sin(i * 2 * 3.1415 / 256) + 1) * 30);
}

std::array<std::uint8_t, 4>& KvAboutPlasma::Phases() {
    static std::array<std::uint8_t, 4> phases{};
    return phases;
}

void KvAboutPlasma::DrawFrame(std::uint32_t* pixels, int width, int height) {
    std::array<std::uint8_t, 4>& p = Phases();
    // The walk uses copies, so the frame's size does not influence how far the phases move.
    std::uint8_t a = p[0];
    std::uint8_t b = p[1];
    for (int y = 0; y < height; ++y) {
        std::uint8_t c = p[2];
        std::uint8_t d = p[3];
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const unsigned e = m_Wave[a] + m_Wave[b] + m_Wave[c] + m_Wave[d];
            const unsigned red = 255 - e;
            const unsigned green = e;
            const unsigned blue = e / 2 + 128;
            row[x] = 0xFF000000u | (red << 16) | (green << 8) | blue;
            // The casts wrap at 256, the table's length, so no index needs a range check.
            c = static_cast<std::uint8_t>(c + 1);
            d = static_cast<std::uint8_t>(d + 2);
        }
        a = static_cast<std::uint8_t>(a + 2);
        b = static_cast<std::uint8_t>(b + 1);
    }
    p[0] = static_cast<std::uint8_t>(p[0] + 2);
    p[1] = static_cast<std::uint8_t>(p[1] - 4);
    p[2] = static_cast<std::uint8_t>(p[2] + 6);
    p[3] = static_cast<std::uint8_t>(p[3] - 8);
}

std::string AboutVersionText(const std::string& fileVersion, const std::string& productVersion) {
    const std::size_t point = fileVersion.find('.');
    if (point == std::string::npos || point + 1 >= fileVersion.size())
        return {};
    const std::string last = fileVersion.substr(fileVersion.rfind('.') + 1);
    return !last.empty() && last[0] == '0' ? productVersion : fileVersion;
}
