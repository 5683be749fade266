#pragma once

#include "compiler/lookup/KvLookupTable.h"
#include "support/NullLookupHost.h"

#include <gtest/gtest.h>

#include <string>

// A fresh table with a host installed that the test sets.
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
    SymbolName* DefStruct(const char* name, const char* members)
    {
        return DefineStructure(table, name, members, host.fileNumber, host.line);
    }

    NullLookupHost host;
    KvLookupTable table{128, 128};
};
