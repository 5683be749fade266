// A fresh symbol manager per test, with helpers that declare the usual shapes.
#pragma once

#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

class SymbolTablesTest : public ::testing::Test {
protected:
    // A global variable (kind 1) of an elementary or declared type.
    HRESULT AddGlobal(const char* name, const char* type, int flags = 0, const char* comment = nullptr,
                      const char* init = nullptr) {
        return sm.AddSimpleType(true, skInstance, 1, "main.st", comment, init, nullptr, type, name, 0, flags);
    }
    HRESULT AddLocal(const char* name, const char* type, int flags = 0) {
        return sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, type, name, 0, flags);
    }
    // A type declaration (kind 0) in the current table.
    HRESULT AddType(const char* name, const char* type) {
        return sm.AddSimpleType(false, skDeclaration, 1, "main.st", nullptr, nullptr, nullptr, type, name, 0, 0);
    }
    HRESULT AddEnum(const char* name, std::initializer_list<const char*> values) {
        const HRESULT id = sm.DeclareEnumeration(0, name, 1, "main.st", nullptr, nullptr);
        for (const char* value : values)
            EXPECT_GE(sm.DefineEnumMember(id, value, 2, nullptr), 0) << value;
        return id;
    }
    std::string NameOf(int id) { return sm.SymbolRecordAtAbs(id).GetName(); }

    KvSymbolTables sm;
};
