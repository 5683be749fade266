// The one character set of the cell grids: operator panels, the relay diagram and the IEC ladder
// diagram. A cell holds one 8-bit code: below 32 (and 255) the grid's own drawing codes, otherwise a
// character of the Central European Windows code page (1250). Cell texts are not UTF-8, since a cell
// holds one byte; the windows map codes to Unicode when they draw and typed characters back when they
// place them. Texts outside the cells are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The character of a code from 32 up; U+FFFD for the five codes the code page leaves free and for
// 255, the blank cell (so a typed U+02D9, the code page's 255, is not placed as an invisible blank).
// Codes below 32 map to themselves (the caller draws the line-drawing ones).
char32_t PanelCharToUnicode(std::uint8_t code);
// The code of a character; false for a character the cells cannot hold.
bool UnicodeToPanelChar(char32_t character, std::uint8_t& code);

// A UTF-8 text as cell codes, one code per character: '?' for a character the cells cannot hold,
// for a control character and for each byte of a damaged sequence. So a width counts characters.
std::string Utf8ToCellText(std::string_view text);
// Cell codes as UTF-8, for texts shown outside the cells; U+FFFD for a code without character.
std::string CellTextToUtf8(std::string_view cells);
