// The application object among fakes of the windows it reaches (AppFakes.h), with message boxes
// answered and recorded headless.
#pragma once

#include "AppFakes.h"
#include "kvutils/KvPathMacros.h"
#include "automation/CKorvel.h"
#include "automation/KvPrjMngrRegistries.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/TaskMemory.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Gives each test a fresh application object, created through its factory after the messages, the
// directory source and the fakes are in place. Tests steer it through the fakes and read the boxes
// from the layer. TearDown lets the object go first, while the environment it reaches is still
// set, then clears the global registrations.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        layer.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        main.handle = layer.AddForm("MainForm");
        SetUserProjectsDirSource([](HWND) { return std::string("/home/u/Korvel"); });
        SetKvAppEnvironment({&main, &manager, &controller, {}});
        CKorvelFactory factory;
        ASSERT_EQ(factory.CreateInstance(nullptr, IID_ITarnApp, app.GetVoidAddressOf()), S_OK);
    }
    void TearDown() override {
        app.Reset();
        ClearPrjMngrRegistries();
        SetKvAppEnvironment({});
        SetUserProjectsDirSource({});
    }

    // Uses EXPECT because ASSERT needs a function returning void; if the interface is missing, the
    // test goes on with the pointer as it is.
    template <class I> platform::ComPtr<I> As() {
        platform::ComPtr<I> i;
        EXPECT_EQ(app.As(i), S_OK);
        return i;
    }

    // The boxes shown so far, their texts.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : layer.Boxes())
            texts.push_back(b.text);
        return texts;
    }

    platform::HeadlessWindowLayer layer;
    FakeMainWindow main;
    FakePrjMngrWindow manager;
    FakeController controller;
    platform::ComPtr<ITarnApp> app;
};

// An out text taken over and freed.
inline std::string Take(LPSTR text) {
    // The marker keeps a null pointer apart from an empty text; CoTaskMemFree accepts null.
    std::string s = text ? text : "<null>";
    CoTaskMemFree(text);
    return s;
}
