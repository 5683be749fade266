// Colours as the system stores them: 0x00BBGGRR, or a system colour (top bit set, the index of
// the system palette entry in the low byte). Free of Qt; QtColors.h converts at the boundary.
#pragma once

#include <cstdint>

using TColor = std::int32_t;

// Red sits in the lowest byte, so clRed is 0x0000FF and clBlue 0xFF0000, the reverse of the RRGGBB
// order used on the web.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// clNone and clDefault have bits set above the three colour bytes but not the top one, so
// IsSystemColor is false for both. Compare against them before taking a colour apart: the low
// bytes of clNone alone would read as white.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// Combined as unsigned because the top bit does not fit a positive TColor; index 5 gives
// 0x80000005, a negative number.
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index)); }
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);

// Each part is cut to its low 8 bits, not clamped, so 256 becomes 0. RgbColor(255, 128, 0) gives
// 0x0080FF.
constexpr TColor RgbColor(int r, int g, int b) {
    return static_cast<TColor>((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
}
// The top bit is the sign bit of the 32-bit TColor.
constexpr bool IsSystemColor(TColor c) { return c < 0; }
