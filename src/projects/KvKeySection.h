// A section of plain keys with their defaults: what the project file keeps for an owner that has
// not taken its section over yet, so the values survive a read and a write unchanged.
#pragma once

#include "IKvProjectSection.h"

#include <string>
#include <vector>

class KvKeySection : public IKvProjectSection {
public:
    enum class Kind { Int, Bool, Text };
    struct Key {
        const char* name;
        Kind kind;
        int defaultValue;          // Int and Bool
        const char* defaultText;   // Text
        bool defaultWhenAbsent;    // a read without the key gives the default again
    };

    // fallbacks: older names of the section, tried in order when it is missing.
    KvKeySection(std::string name, std::vector<Key> keys, std::vector<std::string> fallbacks = {});

    void WriteSection(KvOFStream& out) override;
    void ReadSection(SectionFileTokenizer& in) override;
    std::string GetSectionName() const override { return m_Name; }

    const std::string& GetName() const { return m_Name; }
    int GetInt(const char* key) const;
    std::string GetText(const char* key) const;
    void SetInt(const char* key, int value);
    void SetText(const char* key, const std::string& value);
    void Reset(); // every key to its default

private:
    struct Value {
        Key key;
        int number;
        std::string text;
    };
    Value* Find(const char* key);
    const Value* Find(const char* key) const;

    std::string m_Name;
    std::vector<std::string> m_Fallbacks;
    std::vector<Value> m_Values;
};
