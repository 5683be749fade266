// The About box's background and version text.
#include "shell/KvAboutPlasma.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(AboutPlasma, WaveTableAndOneFrame) {
    KvAboutPlasma plasma;
    const auto& t = plasma.WaveTable();
    EXPECT_EQ(t[0], 30);
    EXPECT_EQ(t[64], 59); // sin just below 1 with 3.1415
    EXPECT_EQ(t[192], 0);
    KvAboutPlasma::Phases() = {0, 0, 0, 0};
    std::vector<std::uint32_t> pixels(3 * 2);
    plasma.DrawFrame(pixels.data(), 3, 2);
    // Pixel (0,0): e = 4 * T[0] = 120.
    EXPECT_EQ(pixels[0], 0xFF000000u | (135u << 16) | (120u << 8) | 188u);
    // Pixel (1,1): a = 2, b = 1, c = 1, d = 2.
    const unsigned e = t[2] + t[1] + t[1] + t[2];
    EXPECT_EQ(pixels[4], 0xFF000000u | ((255 - e) << 16) | (e << 8) | (e / 2 + 128));
    // The phases go on from where the frame left them, also for another box.
    EXPECT_EQ(KvAboutPlasma::Phases(), (std::array<std::uint8_t, 4>{2, 252, 6, 248}));
    KvAboutPlasma other;
    other.DrawFrame(pixels.data(), 3, 2);
    EXPECT_EQ(KvAboutPlasma::Phases(), (std::array<std::uint8_t, 4>{4, 248, 12, 240}));
}

TEST(AboutPlasma, VersionShownByItsLastComponent) {
    struct Case {
        const char* file;
        const char* shown;
    } cases[] = {
        {"2.1.3.0", "2.1 beta"}, {"2.1.3.05", "2.1 beta"}, {"2.1.3.7", "2.1.3.7"}, {"2", ""}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AboutVersionText(c.file, "2.1 beta"), c.shown) << c.file;
}

} // namespace
