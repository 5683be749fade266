// The directive block of a project's main file: program identification, central-unit options,
// libraries and source files, read into the project and written back from it. The rest of the
// file is the user's and is kept line for line.
#pragma once

#include "compiler/CpmOptions.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

constexpr UINT WM_KV_MAIN_FILE_DIRECTIVES_CHANGED = 35019;

// True when the block differs from what the writer would produce (the caller rewrites it).
bool ReadMainFileDirectives(HWND owner, bool force, bool rebuildLists);
// False without a project file or main file, or when the main file cannot be read or written.
bool WriteMainFileDirectives(HWND owner);
void ParseProgramDirective(HWND owner, const char* text);
// A character of a name of the controller compiler: letters, digits, '_', '?', '@' and the codes
// 0x80..0xAB.
bool IsCompilerNameChar(unsigned char c);
// 'A' ... 'G' for the types 0..7, 0 otherwise.
char CpmTypeLetter(int type);

// The central-unit option record the block reads and writes: the compiler's.
CpmOptions& GetProjectCpmOptions();
// The option lines of the record, in their fixed order.
std::vector<std::string> BuildOptionLines(const CpmOptions& options);
// Whether the line (after blanks) starts with the keyword, without regard to case over its length.
bool StartsWithKeyword(const char* line, const char* keyword);
// The first lines of a new project's main file, before the directive writer completes them.
std::vector<std::string> NewMainFileLines(const std::string& programName);
