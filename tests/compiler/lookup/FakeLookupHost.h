#pragma once

#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupHost.h"

#include <gtest/gtest.h>

#include <string>

// Stands in for the compiler object until it exists.
class FakeLookupHost : public ILookupHost {
public:
    int fileNumber = 0;
    int line = 1;
    bool xrefs = true;
    bool iec = false;
    int cpmType = 0;
    std::string suffix1, suffix2;

    int GetCurrentFileNumber() const override { return fileNumber; }
    int GetCurrentLine() const override { return line; }
    bool IsXrefWanted() const override { return xrefs; }
    bool IsIecProject() const override { return iec; }
    int GetCpmType() const override { return cpmType; }
    const char* GetMemberSuffix(int which) const override
    {
        const std::string& s = which ? suffix2 : suffix1;
        return s.empty() ? nullptr : s.c_str();
    }
};

// A fresh table with the fake host installed.
class LookupFixture : public ::testing::Test {
protected:
    void SetUp() override { SetLookupHost(&host); }
    void TearDown() override
    {
        SetLookupHost(nullptr);
        AllowMissingIndex = false;
    }

    SymbolName* Def(const char* text, int kind = SYMKIND_PLAIN, int scope = 0, int typeId = 0)
    {
        std::string copy = text;
        return table.Define(copy.data(), host.fileNumber, host.line, "MAIN.KAS", scope, kind, typeId);
    }

    // Declares a structure the way the structure directive does: the type, then its members in a scope.
    SymbolName* DefStruct(const char* name, const char* members);

    FakeLookupHost host;
    KvLookupTable table{128, 128};
};
