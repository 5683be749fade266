// Menu shortcuts as 16-bit codes (key code in the low byte, Shift, Ctrl and Alt as bits above it) and
// their stored text ("Ctrl+Shift+F5"), both ways through one table of key names.
#pragma once

#include <cstdint>
#include <string>

using TShortCut = std::uint16_t;

constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

// "" for 0. Modifiers are written Ctrl+, Shift+, Alt+ in that order; a key the table does not name is
// written as "#" and its decimal code, so every code survives.
std::string ShortCutToText(TShortCut shortCut);
// Modifier and key names in any order and case; 0 for an empty or unknown text.
TShortCut TextToShortCut(const std::string& text);
