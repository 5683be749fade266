// The public IEC variables that the translators declared in the symbol manager, appended to the
// project's public list after a build: one line per elementary item, array elements and structure
// members spelled out, with the controller address the environment resolves for it.
#pragma once

#include "XCompilerEnvironment.h"

#include <cstdio>
#include <string>

struct KvSymbolRecord;

// "<project folder>/<$(SYSGEN)>/<project name>.pub" ("Sysgen" when the macros do not name it).
std::string GetIecPublicListPath(const std::string& projectFile, const std::string& pathMacros);

// Appends the lines and the end line (2151, or 2152 after a damaged record) to the file. Without a
// symbol manager or without variables nothing is written (true). False when the list cannot be read or
// written whole: it stays as it was.
bool ExportIecPublicSymbols(const std::string& publicListPath, IXVariables* variables);

// The items of one named type below the name prefix; true when the type was handled.
bool ExportIecTypeMembers(int index, std::FILE* file, IXVariables& variables, const std::string& prefix,
                          bool inheritedPublic);

// One line; false, and nothing written, when the name cannot be split.
bool WriteIecPublicLine(std::FILE* file, IXVariables& variables, const std::string& name,
                        const char* typeName, unsigned flags, const char* comment);

// For an array record: "[i,j,...]" of the element number in row-major order and the element count;
// for any other record an empty text and 0.
void GetArrayIndexText(const KvSymbolRecord& record, int element, int* count, std::string& text);
