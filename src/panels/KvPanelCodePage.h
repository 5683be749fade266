// The character set of panel cells. A cell holds one 8-bit code: below 32 (and 255) the panel's
// line-drawing codes, otherwise a character of the Central European Windows code page (1250), the
// set the old panel files convert to. Cell texts are not UTF-8, since a cell holds one byte; the
// windows map codes to Unicode when they draw and typed characters back when they place them.
#pragma once

#include <cstdint>

// The character of a code from 32 up; U+FFFD for the five codes the code page leaves free and for
// 255, the blank cell (so a typed U+02D9, the code page's 255, is not placed as an invisible blank).
// Codes below 32 map to themselves (the caller draws the line-drawing ones).
char32_t PanelCharToUnicode(std::uint8_t code);
// The code of a character; false for a character the cells cannot hold.
bool UnicodeToPanelChar(char32_t character, std::uint8_t& code);
