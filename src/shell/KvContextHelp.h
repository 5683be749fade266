// Context help's rules: which help file a word goes to and under which topic or keyword. The help
// viewer of the window layer shows what these name.
#pragma once

#include <string>

// A file ending exactly in ".HLP" takes topics; any other takes keywords.
bool IsTopicHelpFile(const std::string& helpFile);

// The IEC sources (IsIecSourceFileType) and the libraries and library headers get their own topics.
bool IsIecHelpFileType(int fileType);

// The 32-bit instruction set: a connected controller of type 6 or 7; without a connection the
// series C or G, or the compiler's central-unit type 6 or 7.
bool Uses32BitInstructionSet(bool connected, int connectedType, char seriesLetter, int compilerCpmType);

// The topic of a word: "#X" becomes "_FENCE_X", a leading "%" goes, a word with a point keeps the
// part from its first point on; then "_IEC" for an IEC source or "_32" for the 32-bit set; upper case.
std::string HelpTopicForWord(const std::string& word, bool iecSource, bool uses32);

// The keyword of a word: a leading "%" goes, a word with a point keeps the part from its first point on.
std::string HelpKeywordForWord(const std::string& word);

// The instruction help file beside the help file: what follows the first "_" of its name becomes
// "INSTR_32" or "INSTR_16" with the help file's extension; a name without "_" is used as it is.
std::string InstructionHelpFile(const std::string& helpFile, bool uses32);
