// The About box's moving background: a wave table of 256 entries and four phases that every box
// of the run shares, so the picture goes on where it stopped when the box is opened again.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class KvAboutPlasma {
public:
    KvAboutPlasma();

    // Entry i: (sin(i * 2 * 3.1415 / 256) + 1) * 30, truncated.
    const std::array<std::uint8_t, 256>& WaveTable() const { return m_Wave; }

    // Draws one frame into 32-bit pixels (0xAARRGGBB, rows of width pixels) and moves the phases on.
    void DrawFrame(std::uint32_t* pixels, int width, int height);

    // The program-wide phases P1..P4.
    static std::array<std::uint8_t, 4>& Phases();

private:
    std::array<std::uint8_t, 256> m_Wave{};
};

// What the About box shows after its version label's text: the product version when the file
// version's last point-separated component begins with "0", the file version otherwise; nothing
// for a version without a point.
std::string AboutVersionText(const std::string& fileVersion, const std::string& productVersion);
