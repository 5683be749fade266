/*
 * Turns the word under help into a lookup name by plain string rules, without touching files or
 * shared state. The help file's ending and the file type tell which kind of name fits, and the
 * instruction set picks the 32-bit or 16-bit variant.
 */
#include "KvContextHelp.h"

#include "KvFileTypeRegistry.h"

#include "platform/win/AsciiText.h"

// The point must come after the last slash, so a folder such as "x.HLP/" does not count. The
// comparison is case-sensitive.
bool IsTopicHelpFile(const std::string& helpFile) {
    const std::size_t dot = helpFile.rfind('.');
    const std::size_t slash = helpFile.rfind('/');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) && helpFile.substr(dot) == ".HLP";
}

bool IsIecHelpFileType(int fileType) { return IsIecSourceFileType(fileType) || fileType == 26 || fileType == 27; }

bool Uses32BitInstructionSet(bool connected, int connectedType, char seriesLetter, int compilerCpmType) {
    // A connected controller decides alone; the series letter and the compiler's type are then
    // ignored.
    if (connected)
        return connectedType == 6 || connectedType == 7;
    const char series = platform::ToUpperAscii(seriesLetter);
    return series == 'C' || series == 'G' || compilerCpmType == 6 || compilerCpmType == 7;
}

static std::string FromFirstPoint(std::string word) {
    const std::size_t point = word.find('.');
    return point == std::string::npos ? word : word.substr(point);
}

// "#define" in an IEC source gives "_FENCE_DEFINE_IEC"; the IEC suffix wins over "_32". A lone "%"
// ends up empty and gets no suffix.
std::string HelpTopicForWord(const std::string& word, bool iecSource, bool uses32) {
    if (word.empty())
        return {};
    std::string topic = word;
    if (topic[0] == '#')
        topic = "_FENCE_" + topic.substr(1);
    else if (topic[0] == '%')
        topic.erase(0, 1);
    topic = FromFirstPoint(topic);
    if (!topic.empty()) {
        if (iecSource)
            topic += "_IEC";
        else if (uses32)
            topic += "_32";
    }
    return platform::UpperAscii(topic);
}

// Unlike a topic, a keyword keeps its "#" and its case.
std::string HelpKeywordForWord(const std::string& word) {
    std::string keyword = word;
    if (!keyword.empty() && keyword[0] == '%')
        keyword.erase(0, 1);
    return FromFirstPoint(keyword);
}

// With the 32-bit set, "a_b/Help_En.HLP" becomes "a_b/Help_INSTR_32.HLP".
std::string InstructionHelpFile(const std::string& helpFile, bool uses32) {
    // Only the name counts: a folder may hold "_" too.
    const std::size_t slash = helpFile.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t underscore = helpFile.find('_', nameStart);
    if (underscore == std::string::npos)
        return helpFile;
    const std::size_t dot = helpFile.rfind('.');
    const std::string ext = dot != std::string::npos && dot > nameStart ? helpFile.substr(dot) : std::string();
    return helpFile.substr(0, underscore + 1) + (uses32 ? "INSTR_32" : "INSTR_16") + ext;
}
