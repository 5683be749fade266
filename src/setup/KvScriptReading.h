// Reading the install script: its reading mode and the values of one key line, never reading past
// the line's end (a short line gives empty values, and the next key search starts on the next line).
#pragma once

#include <string>

class SectionFileTokenizer;

namespace setup {

constexpr const char* kScriptHeader = "KorvelInstallScript";

// "_" a letter of words, words and strings in lower case.
void SetScriptMode(SectionFileTokenizer& script);
// The next quoted value of the current key line; "" when the line has no more.
std::string ReadLineValue(SectionFileTokenizer& script);
// The next number of the line as a flag; false when the line has no more.
bool ReadLineFlag(SectionFileTokenizer& script);

} // namespace setup
