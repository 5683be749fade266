/*
 * Converts between REGEDIT4 text and the in-memory HiveData. Parse walks the lines once: a
 * bracketed header selects, creates or deletes a key, and the value lines after it go to the key
 * that is current at that point. It builds a local hive and hands it over only after the last line
 * has been read. Format goes the other way and writes the keys in map order. The helpers mirror
 * each other, Quote with Unquote and HexList with ParseHexList, so a change to one written form
 * needs the same change on the reading side.
 */
#include "RegistryFile.h"

#include "AsciiText.h"
#include "CharClass.h"
#include "KvByteOrder.h"

#include <cstdio>

namespace platform::regfile {

namespace {

const char* const kHeader = "REGEDIT4";

// CR, LF and CRLF each end one line, so "a\r\n\r\nb" gives "a", "" and "b". Empty lines are kept
// because Parse derives the reported line number from the index.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            cur += c;
        }
    }
    // A last line without a line end still counts, while text that ends with one adds no empty
    // line.
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

// Escapes only the backslash and the quote: C:\a is written as "C:\\a". Line breaks pass through
// unchanged, which is why FormatData asks PlainString before quoting data.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
bool Unquote(const std::string& s, size_t& pos, std::string& out) {
    out.clear();
    ++pos;
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"')
            return true;
        if (c == '\\' && pos < s.size() && (s[pos] == '\\' || s[pos] == '"'))
            c = s[pos++];
        out += c;
    }
    return false;
}

// Takes one to eight hex digits, which is what fits 32 bits, without sign or prefix. "1f" gives 1
// * 16 + 15 = 31.
bool ParseHexNumber(const std::string& s, DWORD& out) {
    if (s.empty() || s.size() > 8)
        return false;
    out = 0;
    for (char c : s) {
        int d = HexDigitValue(c);
        if (d < 0)
            return false;
        out = out * 16 + static_cast<DWORD>(d);
    }
    return true;
}

// Blank text is a valid list of no bytes. "01,ff," gives two bytes, but "01,,02" fails at the
// empty item in the middle.
bool ParseHexList(const std::string& s, std::vector<BYTE>& out) {
    out.clear();
    std::string t = TrimBlanks(s);
    if (t.empty())
        return true;
    size_t start = 0;
    // The comparison includes the end so that a trailing comma gets its own pass: for "01," the
    // second pass starts at 3, finds an empty item and no further comma, and accepts the list.
    while (start <= t.size()) {
        size_t comma = t.find(',', start);
        std::string item = TrimBlanks(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (item.empty()) {
            if (comma == std::string::npos)
                return true; // a trailing comma
            return false;
        }
        DWORD b = 0;
        // ParseHexNumber alone would accept eight digits; the length test keeps each item within
        // one byte.
        if (item.size() > 2 || !ParseHexNumber(item, b))
            return false;
        out.push_back(static_cast<BYTE>(b));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

std::string HexList(const std::vector<BYTE>& data) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        if (i)
            out += ',';
        out += buf;
    }
    return out;
}

// Tells whether the value survives as quoted text: one zero byte, at the very end, and no line
// break, since SplitLines would cut the value there. Other REG_SZ data is written as hex(1).
bool PlainString(const ValueData& v) {
    if (v.type != 1 /* REG_SZ */ || v.data.empty() || v.data.back() != 0)
        return false;
    for (size_t i = 0; i + 1 < v.data.size(); ++i)
        if (v.data[i] == 0 || v.data[i] == '\r' || v.data[i] == '\n')
            return false;
    return true;
}

// Uses a readable form only where the exact bytes can be rebuilt from it. A REG_DWORD that is not
// four bytes long falls through to hex(4), so its odd length is kept.
std::string FormatData(const ValueData& v) {
    if (PlainString(v))
        return Quote(std::string(v.data.begin(), v.data.end() - 1));
    if (v.type == 4 /* REG_DWORD */ && v.data.size() == 4) {
        DWORD d = KvLoadLE32(v.data.data());
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        return buf;
    }
    if (v.type == 3 /* REG_BINARY */)
        return "hex:" + HexList(v.data);
    // The longest prefix is "hex(", eight digits and "):", 14 characters and the terminator.
    char buf[24];
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    return buf + HexList(v.data);
}

// Names match without regard to ASCII case. A repeated name replaces type and data but keeps its
// first spelling and its place in the list.
void SetValue(KeyData& k, ValueData v) {
    std::string l = LowerAscii(v.name);
    for (auto& old : k.values) {
        if (LowerAscii(old.name) == l) {
            old.type = v.type;
            old.data = std::move(v.data);
            return;
        }
    }
    k.values.push_back(std::move(v));
}

} // namespace

// Later lines win over earlier ones: a value set twice keeps the last data, and a [-key] header
// removes only what the lines above it have built.
bool Parse(const std::string& text, const std::string& rootName, HiveData& out, std::string& reason) {
    std::vector<std::string> lines = SplitLines(text);
    size_t i = 0;
    // Takes the zero-based index and reports it counted from one. It returns false so that a
    // caller can leave with "return fail(...)".
    auto fail = [&](size_t line, const std::string& what) {
        reason = "line " + std::to_string(line + 1) + ": " + what;
        return false;
    };
    while (i < lines.size() && TrimBlanks(lines[i]).empty())
        ++i;
    if (i == lines.size()) {
        // An empty file says nothing; a file of zero bytes is what a full disk leaves behind.
        return fail(0, "empty file, \"" + std::string(kHeader) + "\" expected");
    }
    if (TrimBlanks(lines[i]) != kHeader)
        return fail(i, "\"" + std::string(kHeader) + "\" expected");
    ++i;

    HiveData hive;
    // The root entry is there from the start and cannot be deleted, so looking up "" below finds
    // it again.
    hive.keys[""] = KeyData{};
    // Points into the map. Inserting into a std::map does not move its elements, so the pointer
    // holds until a key is erased, and the deletion branch resets it.
    KeyData* current = nullptr;
    for (; i < lines.size(); ++i) {
        std::string line = TrimBlanks(lines[i]);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return fail(i, "\"]\" missing at the end of the key name");
            std::string inner = line.substr(1, line.size() - 2);
            bool remove = !inner.empty() && inner[0] == '-';
            if (remove)
                inner.erase(0, 1);
            size_t slash = inner.find('\\');
            // Without a backslash, slash is npos and the whole text is the root name.
            std::string root = inner.substr(0, slash);
            std::string rest = slash == std::string::npos ? std::string() : inner.substr(slash + 1);
            if (EqualsNoCase(root, "HKEY_CLASSES_ROOT") && EqualsNoCase(rootName, "HKEY_LOCAL_MACHINE"))
                rest = rest.empty() ? std::string("Software\\Classes") : "Software\\Classes\\" + rest;
            else if (!EqualsNoCase(root, rootName))
                return fail(i, "key \"" + inner + "\" does not belong to " + rootName);
            std::string lower, display;
            std::vector<std::string> names;
            size_t start = 0;
            while (start <= rest.size()) {
                size_t end = rest.find('\\', start);
                if (end == std::string::npos)
                    end = rest.size();
                if (end > start)
                    names.push_back(rest.substr(start, end - start));
                start = end + 1;
            }
            if (remove) {
                std::string path;
                for (const auto& n : names)
                    path += (path.empty() ? "" : "\\") + LowerAscii(n);
                if (path.empty())
                    return fail(i, "the root key cannot be deleted");
                // The closing backslash limits the deletion to real subkeys: for "a" it matches
                // "a\b" but not "ab". In the sorted map these entries are neighbours, so the loop
                // may stop at the first mismatch.
                std::string prefix = path + "\\";
                for (auto it = hive.keys.lower_bound(prefix);
                     it != hive.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
                    it = hive.keys.erase(it);
                hive.keys.erase(path);
                // The old pointer may refer to an erased key. Value lines that follow a deletion
                // are rejected until the next header.
                current = nullptr;
                continue;
            }
            current = &hive.keys[""];
            // Creates missing parents on the way down, so a key in the hive has its whole chain of
            // parents there too.
            for (const auto& n : names) {
                lower += (lower.empty() ? "" : "\\") + LowerAscii(n);
                display += (display.empty() ? "" : "\\") + n;
                auto it = hive.keys.find(lower);
                if (it == hive.keys.end())
                    it = hive.keys.emplace(lower, KeyData{display, {}}).first;
                // Continues with the spelling stored first: once "Software" exists, a header for
                // SOFTWARE\Vask is stored as "Software\Vask".
                display = it->second.name;
                current = &it->second;
            }
            continue;
        }
        if (line[0] != '"' && line[0] != '@')
            return fail(i, "a key in brackets or a value expected");
        if (!current)
            return fail(i, "a value outside any key");
        // The name stays empty for "@", which marks the default value. A quoted empty name ends up
        // as the same value.
        ValueData v;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!Unquote(line, pos, v.name)) {
            return fail(i, "the value name has no closing quote");
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (pos >= line.size() || line[pos] != '=')
            return fail(i, "\"=\" expected after the value name");
        std::string data = TrimBlanks(line.substr(pos + 1));
        // A bare minus deletes the value, and a name that is not there is ignored. The string "-"
        // arrives with its quotes and is not mistaken for this.
        if (data == "-") {
            std::string l = LowerAscii(v.name);
            auto& vals = current->values;
            for (auto it = vals.begin(); it != vals.end(); ++it) {
                if (LowerAscii(it->name) == l) {
                    vals.erase(it);
                    break;
                }
            }
            continue;
        }
        if (!data.empty() && data[0] == '"') {
            size_t p = 0;
            std::string s;
            if (!Unquote(data, p, s) || !TrimBlanks(data.substr(p)).empty())
                return fail(i, "bad string value");
            v.type = 1;
            v.data.assign(s.begin(), s.end());
            // The stored data of a string includes its terminating zero, which PlainString
            // requires and FormatData strips again.
            v.data.push_back(0);
        } else if (LowerAscii(data.substr(0, 6)) == "dword:") {
            DWORD d = 0;
            if (!ParseHexNumber(TrimBlanks(data.substr(6)), d))
                return fail(i, "bad dword value");
            v.type = 4;
            v.data.assign(4, 0);
            KvStoreLE32(v.data.data(), d);
        } else if (LowerAscii(data.substr(0, 3)) == "hex") {
            size_t colon = data.find(':');
            if (colon == std::string::npos)
                return fail(i, "\":\" expected after hex");
            std::string kind = LowerAscii(data.substr(0, colon));
            if (kind == "hex") {
                v.type = 3;
            } else if (kind.size() > 5 && kind.compare(0, 4, "hex(") == 0 && kind.back() == ')') {
                if (!ParseHexNumber(kind.substr(4, kind.size() - 5), v.type))
                    return fail(i, "bad value type in " + kind);
            } else {
                return fail(i, "bad value kind \"" + kind + "\"");
            }
            std::string list = data.substr(colon + 1);
            // Joining continued lines moves i forward, so the first line is kept for the error
            // message.
            size_t first = i;
            // A backslash at the end joins the next line: "01,\" followed by "  02" becomes
            // "01,02". Afterwards i stands on the last joined line, and the outer loop goes on
            // behind it.
            while (!TrimBlanks(list).empty() && TrimBlanks(list).back() == '\\') {
                list = TrimBlanks(list);
                list.pop_back();
                if (++i >= lines.size())
                    return fail(first, "the continued value ends with the file");
                list += TrimBlanks(lines[i]);
            }
            if (!ParseHexList(list, v.data))
                return fail(first, "bad hex bytes");
        } else {
            return fail(i, "bad value data");
        }
        SetValue(*current, std::move(v));
    }
    out = std::move(hive);
    return true;
}

std::string Format(const HiveData& hive, const std::string& rootName) {
    std::string out = std::string(kHeader) + "\r\n\r\n";
    for (const auto& [lower, key] : hive.keys) {
        // The root is left out when it has no values. Other empty keys still get a header, or they
        // would be lost on the next read.
        if (lower.empty() && key.values.empty())
            continue;
        out += "[" + rootName + (key.name.empty() ? "" : "\\" + key.name) + "]\r\n";
        for (const auto& v : key.values)
            out += (v.name.empty() ? std::string("@") : Quote(v.name)) + "=" + FormatData(v) + "\r\n";
        out += "\r\n";
    }
    return out;
}

} // namespace platform::regfile
