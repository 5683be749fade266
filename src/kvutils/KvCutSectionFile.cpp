/*
 * Scans a sectioned text once, line by line, to see whether its last non-blank line closes a
 * section, and words the warning when it does not. The scan remembers the last section opened and
 * the line count, which the caller hands on to the message function.
 */
#include "KvCutSectionFile.h"

#include "KvMsgTable.h"

#include <string_view>

namespace {

constexpr int kCutSectionFileMsg = 19722;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

} // namespace

bool SectionFileIsCut(const char* text, std::size_t length, KvCutSectionFile& where) {
    where = {};
    if (text == nullptr)
        return false;
    std::size_t end = length;
    // Trailing blanks and zero bytes are dropped first, so neither a final newline nor zero
    // padding hides the last real line.
    while (end > 0 && Blank(text[end - 1]))
        --end;
    if (end == 0)
        return false;
    // Line by line: the last section begun, and whether the last line ends one.
    std::string section;
    bool ended = false;
    int line = 0;
    for (std::size_t start = 0; start < end;) {
        std::size_t stop = start;
        while (stop < end && text[stop] != '\n')
            ++stop;
        ++line;
        std::size_t p = start;
        while (p < stop && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        std::size_t q = stop;
        while (q > p && Blank(text[q - 1]))
            --q;
        const std::string_view content(text + p, q - p);
        // Set afresh on each line, so only the last one decides. "[/]" has no name and is no end,
        // nor is a broken "[/ab".
        ended = content.size() > 3 && content.substr(0, 2) == "[/" && content.back() == ']';
        if (!ended && content.size() > 2 && content[0] == '[' && content[1] != '/')
            if (const std::size_t close = content.find(']'); close != std::string_view::npos)
                section.assign(content.substr(1, close - 1));
        start = stop + 1;
    }
    if (ended)
        return false;
    where.Section = section;
    where.Line = line;
    return true;
}

std::string CutSectionFileText(const std::string& fileName, const KvCutSectionFile& where) {
    std::string text = GetMsgStrWith(kCutSectionFileMsg, fileName);
    // Each pass fills the first "%s" still in the text, so the message has to name the section
    // before the line.
    for (const std::string& value : {where.Section, std::to_string(where.Line)})
        if (const auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, value);
    return text;
}
