// The sectioned text reader: the header check, then every section and key the text itself names,
// each value read with every getter the stored formats use.
#include "FuzzSupport.h"

#include "kvutils/SectionFileTokenizer.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Names in "[name]" lines and keys before "=", as a writer would have put them.
void CollectNames(const std::string& text, std::vector<std::string>& sections, std::vector<std::string>& keys)
{
    // The sets only filter out repeats; the vectors keep the names in the order of first
    // appearance.
    std::set<std::string> seenSections, seenKeys;
    std::size_t at = 0;
    // The scan goes on while either list has room, so a full section list does not stop keys from
    // being collected. Each list's own cap is tested again where it grows.
    while (at < text.size() && (sections.size() < 12 || keys.size() < 24)) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // Steps over one line-end character. A "\r\n" pair therefore gives an extra empty line,
        // which the blank test below drops. On a last line without an ending, this puts the
        // position past the size and ends the loop.
        at = end + 1;
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        if (line[first] == '[') {
            std::size_t close = line.find(']', first);
            // For "[abc]" the bracket closes at 4, so 4 - 0 - 1 = 3 characters are taken. Without
            // a "]" the rest of the line is the name.
            std::string name = line.substr(first + 1, close == std::string::npos ? std::string::npos : close - first - 1);
            if (!name.empty() && name[0] == '/')
                continue;
            if (sections.size() < 12 && seenSections.insert(name).second)
                sections.push_back(name);
        } else if (std::size_t eq = line.find('='); eq != std::string::npos) {
            std::string key = line.substr(first, eq - first);
            // A line such as "=5" gives an empty key: nothing is found, npos + 1 wraps to 0, and
            // erasing from 0 is valid on an empty string. The empty key is collected like any
            // other.
            key.erase(key.find_last_not_of(" \t") + 1);
            if (keys.size() < 24 && seenKeys.insert(key).second)
                keys.push_back(key);
        }
    }
}

// The lowest bit of the choice sets the separator and the remaining bits, modulo 10, pick the
// getters. For example, 13 is odd, so the separator is a comma, and 13 >> 1 = 6 reads an integer
// pair. Apart from the two string lengths, the values read are not checked.
void ReadValues(SectionFileTokenizer& reader, unsigned char how)
{
    const int separator = (how & 1) ? ',' : 0;
    switch ((how >> 1) % 10) {
    case 0: {
        char buffer[8];
        // The small buffer makes longer values meet its limit; the terminator must still fall
        // inside it.
        reader.GetString(buffer, sizeof buffer, separator);
        KORVEL_FUZZ_CHECK(std::strlen(buffer) < sizeof buffer);
        char big[300];
        reader.GetString(big, sizeof big, ',');
        KORVEL_FUZZ_CHECK(std::strlen(big) < sizeof big);
        break;
    }
    case 1: {
        std::string value;
        ReadQuotedValue(reader, separator, value);
        break;
    }
    case 2: {
        char c;
        unsigned char u;
        reader.GetChar(c, separator);
        reader.GetChar(u, ',');
        break;
    }
    case 3: {
        std::uint16_t w;
        std::int32_t i;
        std::uint32_t u;
        reader.GetWord(w, separator);
        reader.GetInt(i, ',');
        reader.GetUInt(u, ',');
        break;
    }
    case 4: {
        std::int32_t l;
        std::uint32_t u;
        reader.GetLong(l, separator);
        reader.GetULong(u, ',');
        break;
    }
    case 5: {
        bool b;
        double d;
        reader.GetBool(b, separator);
        reader.GetDouble(d, ',');
        break;
    }
    case 6: {
        std::int32_t a, b;
        reader.GetIntPair(a, b, separator);
        break;
    }
    case 7: {
        std::int32_t l, t, r, b;
        reader.GetRect(l, t, r, b, separator);
        break;
    }
    case 8: {
        delete[] reader.GetTokenString(StreamTokenizer::TT_WORD, separator, true);
        reader.GetTokenString('"', ',');
        break;
    }
    default: {
        // Lives until the end of the case, so both reads below run while it exists.
        SmartAutoSeparation off(reader);
        std::int32_t i;
        reader.GetInt(i, separator);
        reader.GetInt(i, separator);
        break;
    }
    }
}

} // namespace

// The first byte seeds the choices made for each key and the rest is the text. Adding "project"
// after the collected names means the section list is never empty, which taking its front element
// relies on.
KORVEL_FUZZ_TARGET
{
    if (size == 0)
        return 0;
    const unsigned char how = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> sections, keys;
    CollectNames(text, sections, keys);
    sections.push_back("project");

    SectionFileTokenizer reader;
    if (!reader.OpenText(text.data(), text.size()))
        return 0;
    reader.CheckHeader("project");
    reader.CheckHeader(sections.front().c_str());
    KORVEL_FUZZ_CHECK(std::strlen(reader.HeaderName) < sizeof reader.HeaderName);

    unsigned step = how;
    for (const std::string& section : sections) {
        if (!reader.OpenSection(section.c_str()))
            continue;
        KORVEL_FUZZ_CHECK(reader.GetSectionStart() <= reader.GetSectionEnd());
        for (const std::string& key : keys) {
            if (reader.FindKey(key.c_str(), (step & 1) != 0))
                ReadValues(reader, static_cast<unsigned char>(step));
            // Varies the choice from key to key. From 1 it goes to 10 and then 73, which picks
            // getter groups 0, 5 and 6. Odd and even alternate, so the separator and the FindKey
            // flag change with each key.
            step = step * 7 + 3;
            // A getter that failed on this key must not affect the search for the next one.
            reader.ClearFail();
        }
        // Collected names are unique, so repeated sections of one name are reached here, at most
        // three more for each. Only the first key is read in them, which bounds the work.
        for (int more = 0; more < 3 && reader.OpenNextSection(section.c_str()); ++more)
            if (!keys.empty() && reader.FindKey(keys.front().c_str(), true))
                ReadValues(reader, static_cast<unsigned char>(step++));
    }
    return 0;
}
