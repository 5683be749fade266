/*
 * Keeps one list of values, built from the key table, that the getters, the setters, Reset,
 * WriteSection and ReadSection all work on. Each entry has room for a number and a text, and the
 * key's kind picks which of them goes to the file. An unknown key reads as 0 or an empty text and
 * is ignored when set.
 */
#include "KvKeySection.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <strings.h>

KvKeySection::KvKeySection(std::string name, std::vector<Key> keys, std::vector<std::string> fallbacks)
    : m_Name(std::move(name)), m_Fallbacks(std::move(fallbacks)) {
    // The key is copied with its pointers, so the name and default strings must outlive the
    // section.
    for (const Key& k : keys)
        m_Values.push_back({k, k.defaultValue, k.defaultText != nullptr ? k.defaultText : ""});
}

void KvKeySection::Reset() {
    for (Value& v : m_Values) {
        v.number = v.key.defaultValue;
        v.text = v.key.defaultText != nullptr ? v.key.defaultText : "";
    }
}

KvKeySection::Value* KvKeySection::Find(const char* key) {
    for (Value& v : m_Values)
        if (strcasecmp(v.key.name, key) == 0)
            return &v;
    return nullptr;
}

const KvKeySection::Value* KvKeySection::Find(const char* key) const {
    return const_cast<KvKeySection*>(this)->Find(key);
}

int KvKeySection::GetInt(const char* key) const {
    const Value* v = Find(key);
    return v != nullptr ? v->number : 0;
}

std::string KvKeySection::GetText(const char* key) const {
    const Value* v = Find(key);
    return v != nullptr ? v->text : std::string();
}

void KvKeySection::SetInt(const char* key, int value) {
    // A Bool is held as 0 or 1, so setting 5 stores 1.
    if (Value* v = Find(key))
        v->number = v->key.kind == Kind::Bool ? (value != 0 ? 1 : 0) : value;
}

void KvKeySection::SetText(const char* key, const std::string& value) {
    if (Value* v = Find(key))
        v->text = value;
}

void KvKeySection::WriteSection(KvOFStream& out) {
    out.BeginSection(m_Name.c_str());
    for (const Value& v : m_Values) {
        out.BeginKey(v.key.name);
        if (v.key.kind == Kind::Text)
            out.WriteString(v.text);
        else
            out.WriteInt(v.number);
        out << KvOFStream::EndLine;
    }
    out.EndSection();
}

void KvKeySection::ReadSection(SectionFileTokenizer& in) {
    bool found = in.OpenSection(m_Name.c_str());
    // Stops at the first name that opens, so an older section is read only when the names before
    // it are missing.
    for (std::size_t i = 0; !found && i < m_Fallbacks.size(); ++i)
        found = in.OpenSection(m_Fallbacks[i].c_str());
    in.ClearFail();
    for (Value& v : m_Values) {
        // A missing section counts as every key missing: keys with defaultWhenAbsent return to
        // their default, the others keep the value they had.
        if (!found || !in.FindKey(v.key.name, true)) {
            in.ClearFail();
            if (v.key.defaultWhenAbsent) {
                v.number = v.key.defaultValue;
                v.text = v.key.defaultText != nullptr ? v.key.defaultText : "";
            }
            continue;
        }
        if (v.key.kind == Kind::Text) {
            std::string text;
            v.text = ReadQuotedValue(in, text);
        } else {
            std::int32_t number = 0;
            // A number that cannot be read leaves the old value standing.
            if (in.GetInt(number))
                v.number = v.key.kind == Kind::Bool ? (number != 0 ? 1 : 0) : number;
        }
        in.ClearFail();
    }
}
