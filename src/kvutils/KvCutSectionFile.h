// Whether a sectioned text file was cut short: its writers end every section with "[/name]", so a
// file whose last line is no such end lost what followed (a full disk, a killed writer, a copy broken
// off). The readers take what is there and tell the user which file and where.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <string>

struct KvCutSectionFile {
    std::string Section; // the last section begun, empty when none was
    int Line = 0;        // the last line of the text, counted from 1
};

// True when the last line that is not blank is not a section end.
bool SectionFileIsCut(const char* text, std::size_t length, KvCutSectionFile& where);

// The warning for a cut file, in the user's language: the file, the section and the line.
std::string CutSectionFileText(const std::string& fileName, const KvCutSectionFile& where);
