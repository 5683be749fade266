// The conversion of an old project's main file: its "#program" line and its "#option" lines (the
// central-unit options, also in the older symbolic forms of the type and the restart kind) are
// taken over into the program identification and the compiler's option record and commented out;
// every other line stays as it is.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

// What a line taken over starts with.
constexpr const char* kOldLineTakenOver = ";!!! ";

// The converted lines. A type or restart kind given without a value is warned about (owner the
// window given) and set to type 5 or the cold start.
std::vector<std::string> ConvertOldMainFileLines(HWND owner, const std::vector<std::string>& lines);
