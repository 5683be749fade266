// The source files of the compiled program; a file's number is its position.
#pragma once

#include "kvutils/KvTPtrCollection.h"

#include <string>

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
    int m_nRegistered = 0;
};
