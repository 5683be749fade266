// The panel's own line-drawing codes: cells holding them are drawn as strokes and blocks that join
// with their neighbours, whatever the font.
#pragma once

#include <cstdint>

enum KvSemiGraphCode : std::uint8_t {
    SgSingleDownRight = 1,  // ┌
    SgSingleDownLeft = 2,   // ┐
    SgSingleUpRight = 3,    // └
    SgSingleUpLeft = 4,     // ┘
    SgSingleVertRight = 5,  // ├
    SgSingleVertLeft = 6,   // ┤
    SgSingleHorzDown = 7,   // ┬
    SgSingleHorzUp = 8,     // ┴
    SgSingleHorz = 10,      // ─
    SgSingleVert = 11,      // │
    SgLeftHalf = 12,        // ▌
    SgRightHalf = 13,       // ▐
    SgUpperHalf = 14,       // ▀
    SgLowerHalf = 15,       // ▄
    SgFullBlock = 16,       // █
    SgDoubleDownRight = 17, // ╔
    SgDoubleDownLeft = 18,  // ╗
    SgDoubleUpRight = 19,   // ╚
    SgDoubleUpLeft = 20,    // ╝
    SgDoubleVertRight = 21, // ╠
    SgDoubleVertLeft = 22,  // ╣
    SgDoubleHorzDown = 23,  // ╦
    SgDoubleHorzUp = 24,    // ╩
    SgDoubleCross = 25,     // ╬
    SgDoubleHorz = 26,      // ═
    SgDoubleVert = 27,      // ║
    SgSingleCross = 28,     // ┼
    SgBlank = 255,          // background only
};

// The code is drawn as graphics rather than as the font's glyph.
inline bool IsSemiGraphCode(std::uint8_t code) {
    return (code >= 1 && code <= 8) || (code >= 10 && code <= 28) || code == 255;
}

// Code 26 also marks a text cut to fit its cells.
inline constexpr char PanelCutMark = 26;
