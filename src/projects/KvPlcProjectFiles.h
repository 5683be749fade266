// The files of a new controller project and the rule that proposes free numbered names.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// base + n + extension for the first n = 1, 2, ... for which neither that file nor the folder base + n
// exists.
std::string FirstFreeNumberedName(const std::string& base, const std::string& extension);

// Writes the project file P (header only), the main file (P with ".kak": the first lines, then the
// directive block) and the first source file (P with ".kor": "P 0", "E 0"), asking before an existing
// file is replaced, and leaves the project model set to P with that source as its only file and the
// default central-unit options. False after the box that tells why.
bool CreatePlcProjectFiles(HWND owner, const std::string& projectFile);
