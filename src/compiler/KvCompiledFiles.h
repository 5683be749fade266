// The source files of the compiled program; a file's number is its position.
#pragma once

#include "kvutils/KvTPtrCollection.h"

#include <string>
#include <unordered_map>

class KvCompiledFiles : public KvTPtrCollection<char> {
public:
    static constexpr const char* kClassName = "KvCompiledFiles";

    KvCompiledFiles(int capacity = 128, int growStep = 128) : KvTPtrCollection(capacity, growStep, true) {}

    const char* GetStoredClassName() const override { return kClassName; }
    // Frame, capacity, grow step, count, the names as archive strings.
    int Serialize(KvArchive& ar) override;

    // Starts a pass: no file registered; the names are deleted unless kept (the repeated pass).
    void Clear(bool keepNames);
    void RemoveAll();
    // Appends a copy unless the name is already registered; returns its number.
    int AddIfMissing(const char* name);
    // Without regard to case, among the files registered in this pass; -1 when missing.
    int IndexOf(const char* name) const;
    const char* GetName(int number) const;

    int GetRegisteredCount() const { return m_nRegistered; }
    void SetRegisteredCount(int n) { m_nRegistered = n; }

private:
    // Each name (in lower case) to the first position that holds it, over the positions below
    // m_nHashed: a lookup of a program of many includes does not compare every name before it. Names
    // are only appended; any other change is seen when a found position no longer matches, or
    // the count fell, and the map is made again.
    int FirstIndexOf(const char* name) const;
    static std::string KeyOf(const char* name);

    int m_nRegistered = 0;
    mutable int m_nHashed = 0;
    mutable std::unordered_map<std::string, int> m_FirstIndex;
};
