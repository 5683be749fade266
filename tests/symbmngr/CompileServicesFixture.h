// A symbol manager registered for the compile services object, and the object's interfaces.
#pragma once

#include "symbmngr/CKorvelFreeServices.h"
#include "symbmngr/KvSymbolTables.h"
#include "platform/com/TaskMemory.h"

#include <gtest/gtest.h>

#include <string>

// Takes a task-allocator text and frees it.
inline std::string TakeText(char* text) {
    // A null text comes back as "<null>", which keeps it apart from an empty one. CoTaskMemFree
    // accepts null, so no check is needed before it.
    std::string out = text ? text : "<null>";
    CoTaskMemFree(text);
    return out;
}

class CompileServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables are registered before the object is fetched, and TearDown unregisters them
        // only after the fixture's reference is dropped.
        SetSymbolTables(&sm);
        services = CKorvelFreeServices::GetInstance();
        ASSERT_TRUE(services);
        set = services.Get();
        get = services.Get();
        text = services.Get();
    }
    void TearDown() override {
        services.Reset();
        SetSymbolTables(nullptr);
    }

    // The text behind a symbol-text handle, or "<refused>".
    std::string HandleText(ULONG handle) {
        char* out = nullptr;
        if (FAILED(text->GetHandleText(handle, &out)))
            return "<refused>";
        return TakeText(out);
    }
    int Global(const char* name, const char* type, ULONG flags = 0) {
        int id = 0;
        // EXPECT, not ASSERT, because a fatal assertion cannot return from a function with a
        // result. After a failure the caller gets whatever id holds.
        EXPECT_EQ(set->AddSimpleType(ddDefineGlobal, flags, 0, name, type, nullptr, nullptr, nullptr, "lib.st", 3,
                                     &id),
                  S_OK)
            << name;
        return id;
    }

    KvSymbolTables sm;
    platform::ComPtr<CKorvelFreeServices> services;
    // Plain pointers into the object without a reference of their own, usable only while services
    // holds it.
    ISymbolMngrSet* set = nullptr;
    ISymbolMngrGet* get = nullptr;
    ISymbolMngrText* text = nullptr;
};
