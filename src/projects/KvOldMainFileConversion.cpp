/*
 * Goes through the old main file once, passing program and option lines to their parsers and
 * returning the new text. An option line is tried as it stands first; only if the compiler refuses
 * it is its symbolic value turned into a number and tried again. The parsed values do not come
 * back with the lines: they land in the project's shared option record.
 */
#include "KvOldMainFileConversion.h"

#include "KvMainFileDirectives.h"
#include "compiler/Compiler380.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvSkipBlanks.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace {

const char* const kTagLines[] = {";<ActionName/>", ";<Programmer/>", ";<FirmName/>", ";<Copyright/>"};

constexpr int kDefaultType = 5, kColdStart = 1;

// More than a test: the parse works on the project's own option record. Without a compiler object
// every option line counts as refused.
bool ParsesAsOption(const std::string& text) {
    return TheCompiler380 != nullptr &&
           TheCompiler380->ParseCpmOption(text.c_str(), -1, GetProjectCpmOptions(), nullptr, nullptr, true) ==
               0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
// Blanks and the control characters tab to carriage return.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The type an old value selects by its last character, -1 for none.
int OldCpmType(char last) {
    return last == '0' ? 4 : GetCpmTypeOfLetter(last);
}

enum class OldKind { Type, Restart };

// The line with the old symbolic value of the type or the restart kind (or the missing one) replaced
// by its number; empty when the line gives neither or a value that means nothing. rest: where the
// text after "#option" starts.
std::string TranslateOldOption(HWND owner, const std::string& line, std::size_t rest) {
    const std::size_t size = line.size();
    std::size_t at = rest;
    while (at < size && IsBlank(line[at]))
        ++at;
    OldKind kind;
    // Only the beginning is compared, so "CPMX" gets in here too, but is dropped below because
    // neither '=' nor the line's end follows.
    if (strncasecmp(line.c_str() + at, "CPM", 3) == 0) {
        kind = OldKind::Type;
        at += 3;
    } else if (strncasecmp(line.c_str() + at, "PLCSTART", 8) == 0) {
        kind = OldKind::Restart;
        at += 8;
    } else {
        return {};
    }
    while (at < size && IsSpace(line[at]))
        ++at;
    // from and to bound the part of the line the number replaces; equal, they make it a pure
    // insertion.
    std::size_t from = at, to = at;
    std::string equals;
    bool missing = false;
    int value = -1;
    if (at == size) {
        missing = true;
        equals = "=";
    } else if (line[at] == '=') {
        std::size_t word = at + 1;
        while (word < size && IsBlank(line[word]))
            ++word;
        if (word == size) {
            missing = true;
            // Blanks after '=' are replaced as well: "#option PLCSTART=  " becomes "#option
            // PLCSTART=1".
            from = at + 1;
            to = size;
        } else {
            std::size_t end = word;
            while (end < size && IsCompilerNameChar(static_cast<unsigned char>(line[end])))
                ++end;
            std::string text = line.substr(word, end - word);
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return std::toupper(c); });
            // The text is upper case by now, so "warm" gives 0. A plain number such as "3" keeps
            // -1 and is refused, as the caller has already tried the line unchanged.
            if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])))
                value = kind == OldKind::Type ? OldCpmType(text.back())
                        : text == "WARM"      ? 0
                        : text == "COLD"      ? 1
                                              : -1;
            if (value < 0)
                return {};
            from = word;
            to = end;
        }
    } else {
        return {};
    }
    // Only an absent value gets the default and a warning; an unknown one has already returned
    // empty without a message.
    if (missing) {
        ShowMessageBoxStr(owner, kind == OldKind::Type
                       ? GetMsgStrOr(19975, "Chyba při převodu projektu: nerozpoznán typ CPM.\nNastaveno na KRA-3B.")
                       : GetMsgStrOr(19976, "Chyba při převodu projektu: nerozpoznán typ restartu CPM.\n"
                                            "Nastaveno na 'COLD'."), MB_ICONWARNING);
        value = kind == OldKind::Type ? kDefaultType : kColdStart;
    }
    // Text around the value survives: "#option PLCSTART = warm ;x" becomes "#option PLCSTART = 0
    // ;x".
    return line.substr(0, from) + equals + std::to_string(value) + line.substr(to);
}

} // namespace

std::vector<std::string> ConvertOldMainFileLines(HWND owner, const std::vector<std::string>& lines) {
    std::vector<std::string> converted;
    converted.reserve(lines.size());
    for (const std::string& line : lines) {
        const char* p = SkipBlanks(line.c_str());
        const std::size_t keyword = static_cast<std::size_t>(p - line.c_str());
        if (StartsWithKeyword(p, "#program")) {
            // The name starts after the keyword and one further character (none past the line's end).
            ParseProgramDirective(owner, p + std::min<std::size_t>(9, std::strlen(p)));
            converted.push_back(kOldLineTakenOver + line);
            converted.insert(converted.end(), std::begin(kTagLines), std::end(kTagLines));
            continue;
        }
        if (StartsWithKeyword(p, "#option")) {
            // Counted from the start of the line, leading blanks included. Translation changes
            // nothing before this offset, so it also fits the translated line.
            const std::size_t rest = keyword + 7;
            if (ParsesAsOption(line.substr(rest))) {
                converted.push_back(kOldLineTakenOver + line);
                continue;
            }
            const std::string translated = TranslateOldOption(owner, line, rest);
            if (!translated.empty() && ParsesAsOption(translated.substr(rest))) {
                // The commented-out line shows the number taken over, not the old symbolic value.
                converted.push_back(kOldLineTakenOver + translated);
                continue;
            }
        }
        // Option lines refused both times also end here and stay active in the text.
        converted.push_back(line);
    }
    return converted;
}
