// A plug-in loaded at run time and the program see one copy of each process-wide object of the
// libraries: the loaded message table, the debug context, the table of class objects.
#include "HostProbeApi.h"

#include "debugger/KvLockUnlockDebugContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>

namespace {

// Loads the probe plug-in once for the suite, then changes a shared object on one side and checks
// that the other side sees the change. Seen asks the plug-in for a fresh snapshot, which the tests
// compare with the program's own pointers and values. Every test starts with the English message
// table loaded and frees it at the end. Debug contexts and class registrations are made and
// removed inside the tests, since they belong to the whole process and would otherwise reach the
// next one.
std::atomic<long> programObjects{0};

// Counts its constructions and answers 42, unlike the plug-in's 7, so a test can tell whose class
// made an object.
class CProgramAnswer final : public platform::ComObject<IHostAnswer> {
public:
    CProgramAnswer() { ++programObjects; }
    HRESULT Answer(LONG* value) override {
        if (!value)
            return E_POINTER;
        *value = 42;
        return S_OK;
    }
};

class SharedObjects : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Not linked to the program: found only now, as the environment finds its plug-ins.
        void* library = dlopen(KORVEL_HOST_PROBE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        // A failed assertion only leaves this function and probe stays null, which SetUp then
        // reports for each test. The library is never closed, so the table behind probe stays
        // valid.
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<KorvelHostProbeFn>(dlsym(library, kHostProbeEntry));
        ASSERT_NE(entry, nullptr) << dlerror();
        probe = entry();
    }

    void SetUp() override {
        ASSERT_NE(probe, nullptr);
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    }
    // Also runs after a test that has already freed the table, so a second FreeMessageTable must
    // do no harm.
    void TearDown() override { FreeMessageTable(); }

    HostView Seen() const {
        HostView view;
        probe->See(MSG_LANGUAGE_ID, view);
        return view;
    }

    static inline const HostProbe* probe = nullptr;
};

TEST_F(SharedObjects, PluginReadsTheTableTheProgramLoaded) {
    const HostView view = Seen();
    EXPECT_EQ(view.messageTable, GetMessageTable());
    EXPECT_EQ(view.text, "0x0409");
}

TEST_F(SharedObjects, LanguageThePluginLoadsIsTheProgramsToo) {
    ASSERT_TRUE(probe->LoadLanguage(LANG_ID_CZECH));
    EXPECT_EQ(GetMsgStr(MSG_LANGUAGE_ID), "0x0405");
    EXPECT_EQ(Seen().messageTable, GetMessageTable());
    // Freed by the program although the plug-in loaded it; the plug-in must then find no table and
    // get an empty text.
    FreeMessageTable();
    EXPECT_EQ(Seen().messageTable, nullptr);
    EXPECT_EQ(Seen().text, "");
}

TEST_F(SharedObjects, PluginSeesTheOneDebugContextAndItsSlots) {
    EXPECT_EQ(Seen().debugContext, nullptr);
    {
        // Constructing the context makes it TheDebugContext, and leaving this block takes it away
        // again, as the checks before and after show.
        KvDebugContext context;
        DWORD programSlot = 0;
        {
            // Held only for the allocation, because See takes the same lock itself when Seen is
            // called below.
            KvLockUnlockDebugContext lock(context);
            programSlot = context.AllocDebugRequest(KvDebugContext::BREAKPOINT_MASK);
        }
        ASSERT_NE(programSlot, 0u);
        HostView view = Seen();
        EXPECT_EQ(view.debugContextVariable, &TheDebugContext);
        EXPECT_EQ(view.debugContext, &context);
        EXPECT_EQ(view.allocatedSlots, programSlot);

        // A slot the plug-in takes is taken for the program, which gets another one.
        const DWORD pluginSlot = probe->AllocDebugSlot(KvDebugContext::BREAKPOINT_MASK);
        ASSERT_NE(pluginSlot, 0u);
        EXPECT_NE(pluginSlot, programSlot);
        KvLockUnlockDebugContext lock(context);
        // Locked only after the plug-in's allocation, which needs the lock too. The mask must hold
        // exactly the two slots, one taken by each side.
        EXPECT_EQ(context.GetAllocatedMask(), programSlot | pluginSlot);
        // Only the slot the plug-in holds is allowed here, so nothing is free and the result is 0.
        EXPECT_EQ(context.AllocDebugRequest(pluginSlot), 0u);
    }
    EXPECT_EQ(Seen().debugContext, nullptr);
}

TEST_F(SharedObjects, ClassObjectTheProgramRegisteredServesThePlugin) {
    EXPECT_EQ(Seen().classObjectResult, REGDB_E_CLASSNOTREG);
    auto factory = platform::MakeComObject<platform::ClassFactory<CProgramAnswer>>();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_ProgramAnswer, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    // Read after the factory exists, so that the difference counts just the objects made during
    // Seen. Fetching the class object makes none, creating the instance makes one.
    const long before = programObjects;
    const HostView view = Seen();
    EXPECT_EQ(view.classObjectResult, S_OK);
    EXPECT_EQ(view.classObject, static_cast<const void*>(factory.Get()));
    EXPECT_EQ(view.createResult, S_OK);
    EXPECT_EQ(view.answer, 42);
    EXPECT_EQ(programObjects, before + 1); // made by the program's factory
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A lookup that still succeeded here would mean that the plug-in's side had kept the
    // registration.
    EXPECT_EQ(Seen().createResult, REGDB_E_CLASSNOTREG);
}

TEST_F(SharedObjects, ClassObjectThePluginRegisteredServesTheProgram) {
    platform::ComPtr<IHostAnswer> object;
    EXPECT_EQ(CoCreateInstance(CLSID_PluginAnswer, nullptr, CLSCTX_INPROC_SERVER, IID_IHostAnswer,
                               object.GetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
    DWORD cookie = 0;
    ASSERT_EQ(probe->RegisterAnswer(&cookie), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_PluginAnswer, nullptr, CLSCTX_INPROC_SERVER, IID_IHostAnswer,
                               object.GetVoidAddressOf()),
              S_OK);
    LONG value = 0;
    EXPECT_EQ(object->Answer(&value), S_OK);
    EXPECT_EQ(value, kPluginAnswer);
    // Revoked by the program with the plug-in's cookie.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // The entry went with the program's call, so the plug-in's attempt with the same cookie finds
    // nothing to revoke.
    EXPECT_EQ(probe->RevokeAnswer(cookie), CO_E_OBJNOTREG);
    // A new pointer, because object still holds the instance made before the class was revoked.
    platform::ComPtr<IHostAnswer> again;
    EXPECT_EQ(CoCreateInstance(CLSID_PluginAnswer, nullptr, CLSCTX_INPROC_SERVER, IID_IHostAnswer,
                               again.GetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
}

} // namespace
