// The automation object over the real application object among fakes of the windows: its error protocol
// early and late bound, the members that choose groups and projects, connecting, building, and the
// controller variables that late-bound callers use as members.
#include "AppServicesFakes.h"
#include "automation/CKorvelAutomation.h"
#include "automation/ComServerLifetime.h"
#include "automation/KvAutomationError.h"
#include "platform/com/BStr.h"
#include "platform/com/Com.h"
#include "platform/com/ErrorInfo.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "support/TestVariants.h"

#include <fstream>

#include <string>
#include <vector>

namespace {

using platform::ComPtr;

constexpr DISPID kBase = 0x60020000;

std::string Text(BSTR b) {
    std::string s = platform::Utf8FromBstr(b);
    SysFreeString(b);
    return s;
}

// One late-bound call: its result, the caller's EXCEPINFO and the value returned.
struct LateCall {
    HRESULT hr = E_FAIL;
    std::string source, description;
    SCODE scode = 0;
    platform::Variant result;
};

class AutomationObject : public AppServicesTest {
protected:
    void SetUp() override {
        AppServicesTest::SetUp();
        appClass = platform::MakeComObject<CKorvelFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelApp, appClass.Get(), CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &appCookie),
                  S_OK);
        factory = platform::MakeComObject<CKorvelAutomationFactory>();
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKorvelAutomation, automation.GetVoidAddressOf()), S_OK);
        ASSERT_EQ(automation.As(dispatch), S_OK);
    }
    void TearDown() override {
        dispatch.Reset();
        automation.Reset();
        factory.Reset();
        CoRevokeClassObject(appCookie);
        appClass.Reset();
        SetComStartCount(0);
        AppServicesTest::TearDown();
    }

    DISPID IdOf(const std::string& name, HRESULT* hr = nullptr) {
        std::u16string copy = platform::Utf8ToUtf16(name);
        LPOLESTR names[] = {copy.data()};
        DISPID id = 0;
        const HRESULT r = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (hr)
            *hr = r;
        return id;
    }
    // A late-bound call by name; args in the script's order.
    LateCall Late(const std::string& name, WORD flags, std::vector<platform::Variant> args = {}) {
        LateCall call;
        const DISPID id = IdOf(name);
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                          static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        EXCEPINFO excep{};
        UINT argErr = 0;
        call.hr = dispatch->Invoke(id, IID_NULL, 0, flags, &params, &call.result, &excep, &argErr);
        call.source = excep.bstrSource ? Text(excep.bstrSource) : "";
        call.description = excep.bstrDescription ? Text(excep.bstrDescription) : "";
        if (excep.bstrHelpFile)
            SysFreeString(excep.bstrHelpFile);
        call.scode = excep.scode;
        return call;
    }

    bool Value() {
        VARIANT_BOOL ok = 0;
        EXPECT_EQ(automation->get_Value(&ok), S_OK);
        return ok != 0;
    }
    int LastError() {
        int e = -5;
        EXPECT_EQ(automation->get_LastError(&e), S_OK);
        return e;
    }
    std::string LastErrorMsg() {
        BSTR msg = nullptr;
        EXPECT_EQ(automation->get_LastErrorMsg(&msg), S_OK);
        return Text(msg);
    }
    // Quit fails: the environment was started by a client and the user keeps the group open.
    void MakeQuitFail() {
        SetComStartCount(1);
        manager.userClosesGroup = false;
    }

    ComPtr<IClassFactory> appClass;
    DWORD appCookie = 0;
    ComPtr<CKorvelAutomationFactory> factory;
    ComPtr<IKorvelAutomation> automation;
    ComPtr<IDispatch> dispatch;
};

TEST_F(AutomationObject, ErrorsAreRecordedOnlyForLateBoundCallersAndClearedByTheNextMember) {
    EXPECT_TRUE(Value());
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(LastErrorMsg(), "");
    VARIANT_BOOL enabled = 0;
    EXPECT_EQ(automation->get_EnableExceptions(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);

    MakeQuitFail();
    const LateCall quit = Late("Quit", DISPATCH_METHOD);
    EXPECT_EQ(quit.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(quit.source, "KorvelAutomation");
    EXPECT_EQ(quit.description, "Operation failed.");
    EXPECT_EQ(quit.scode, DISP_E_EXCEPTION);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.GetAddressOf()), S_OK);
    BSTR source = nullptr;
    ASSERT_EQ(info->GetSource(&source), S_OK);
    EXPECT_EQ(Text(source), "KorvelAutomation");
    // Reading the state twice leaves it as it is.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(Value());
        EXPECT_EQ(LastError(), 12229);
        EXPECT_EQ(LastErrorMsg(), "Operation failed.");
    }

    // Early bound: the HRESULT alone, the state cleared by the call.
    EXPECT_EQ(automation->Quit(), DISP_E_EXCEPTION);
    EXPECT_TRUE(Value());
    EXPECT_EQ(LastError(), 0);

    ASSERT_EQ(automation->put_EnableExceptions(VARIANT_FALSE), S_OK);
    const LateCall quiet = Late("Quit", DISPATCH_METHOD);
    EXPECT_EQ(quiet.hr, S_FALSE);
    EXPECT_EQ(quiet.source, "");
    EXPECT_EQ(LastError(), 12229);
    VARIANT_BOOL connected = VARIANT_TRUE;
    EXPECT_EQ(automation->get_Connected(&connected), S_OK);
    EXPECT_EQ(LastError(), 0);
    EXPECT_TRUE(Value());
}

TEST_F(AutomationObject, TheDispatchFaceAndItsRefusals) {
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(dispatch->GetTypeInfo(1, 0, info.GetAddressOf()), DISP_E_BADINDEX);
    EXPECT_EQ(info.Get(), nullptr);
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, info.GetAddressOf()), S_OK);
    EXPECT_NE(info.Get(), nullptr);

    EXPECT_EQ(IdOf("Read"), kBase + 1);
    EXPECT_EQ(IdOf("quit"), kBase + 38);
    HRESULT hr = S_OK;
    IdOf("NoSuchThing", &hr);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
    // Without a connected unit the names are still read against the project's unit.
    const DISPID bit = IdOf("X0.3", &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_GE(bit & 0xFF, 124);
    std::u16string name = u"Read";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_IKorvelAutomation, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);

    // A put of a variable by reference alone is no member.
    platform::Variant value = NumberVariant(VT_UI1, 1);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    EXPECT_EQ(dispatch->Invoke(IdOf("RW10"), IID_NULL, 0, DISPATCH_PROPERTYPUTREF, &params, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // A DISPID that is neither a member nor a variable.
    EXPECT_EQ(dispatch->Invoke(kBase + 99, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(automation.As(support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IKorvelAutomation), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    for (HRESULT unimplemented : {automation->RandW(nullptr, nullptr, nullptr, {}),
                                  automation->MultipleRead({}, nullptr, nullptr), automation->put_PlcError(0),
                                  automation->put_AppDirectory(nullptr)})
        EXPECT_EQ(unimplemented, E_NOTIMPL);
    EXPECT_EQ(automation->get_Visible(nullptr), E_INVALIDARG);

    // Each CreateInstance gives an object of its own.
    ComPtr<IKorvelAutomation> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKorvelAutomation, second.GetVoidAddressOf()), S_OK);
    EXPECT_NE(second.Get(), automation.Get());
    ComPtr<IUnknown> outer;
    EXPECT_EQ(factory->CreateInstance(appClass.Get(), IID_IUnknown, outer.GetVoidAddressOf()), CLASS_E_NOAGGREGATION);
}

TEST(ConnectPlcDevice, NamesAndTheArgumentsTheyGiveMeaningTo) {
    struct Case {
        const char* device;
        int baud, timeOut;
        bool valid, simulated;
        int cpm, system, port;
    };
    const Case cases[] = {
        {"sim", 38400, 500, true, true, cpm380B, tsQL380, 0},
        {"SiM", 6, 14, true, true, 6, 14, 0},
        {"com3", 38400, 500, true, false, 0, 0, 2},
        {"COM1", 9600, 500, true, false, 0, 0, 0},
        {"com0", 9600, 500, true, false, 0, 0, 0},
        {"COM12:", 9600, 500, true, false, 0, 0, 11},
        {"COM2147483647", 9600, 500, true, false, 0, 0, 2147483646},
        {"COM2147483648", 9600, 500, false, false, 0, 0, 0},
        {"COM-1", 9600, 500, false, false, 0, 0, 0},
        {"CO", 9600, 500, false, false, 0, 0, 0},
        {"COM", 9600, 500, false, false, 0, 0, 0},
        {"LPT1", 9600, 500, false, false, 0, 0, 0},
        {"simulator", 38400, 500, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const KvConnectPlcTarget t = ParseConnectPlcDevice(c.device, c.baud, c.timeOut);
        EXPECT_EQ(t.valid, c.valid) << c.device;
        if (!t.valid)
            continue;
        EXPECT_EQ(t.simulated, c.simulated) << c.device;
        if (t.simulated) {
            EXPECT_EQ(t.cpm, c.cpm) << c.device;
            EXPECT_EQ(t.system, c.system) << c.device;
        } else {
            EXPECT_EQ(t.port, c.port) << c.device;
        }
    }
}

TEST_F(AutomationObject, ConnectPlcFillsTheConnectionPageOrRefusesTheName) {
    platform::BStr com3("com3");
    // The defaults of the optional arguments, as the type library gives them to late-bound callers.
    const LateCall connect = Late("ConnectPlc", DISPATCH_METHOD, {TextVariant("com3")});
    EXPECT_EQ(page.connects, 1);
    EXPECT_EQ(page.device, 2);
    EXPECT_EQ(page.speed, 9); // 38400
    EXPECT_EQ(page.timeOut, 500);
    EXPECT_TRUE(page.parity);
    EXPECT_TRUE(page.rs485);
    EXPECT_FALSE(page.dtr);
    // Nothing connects the fake page to a controller.
    EXPECT_TRUE(SUCCEEDED(connect.hr));

    for (const char* refused : {"CO", "LPT1", "COM"}) {
        platform::BStr name(refused);
        EXPECT_EQ(automation->ConnectPlc(name.Get(), 0, 0, 38400, 500, -1, -1, 0), E_INVALIDARG) << refused;
        EXPECT_EQ(Late("ConnectPlc", DISPATCH_METHOD, {TextVariant(refused)}).hr, DISP_E_EXCEPTION) << refused;
    }
    EXPECT_EQ(page.connects, 1);
}

TEST_F(AutomationObject, ChoosingGroupsAndProjects) {
    manager.projects = {"first", "second"};
    manager.current = 0;

    // An empty name only closes.
    platform::BStr none("");
    EXPECT_EQ(automation->put_ProjectGroup(none.Get()), S_OK);
    EXPECT_EQ(manager.closeAsked, 1);
    manager.userClosesGroup = false;
    EXPECT_EQ(Late("ProjectGroup", DISPATCH_PROPERTYPUT, {TextVariant("/tmp/other.kgr")}).hr, DISP_E_EXCEPTION);
    EXPECT_EQ(LastError(), 12227);
    EXPECT_EQ(manager.closeAsked, 2);
    EXPECT_TRUE(manager.loaded.empty());
    manager.userClosesGroup = true;

    // The open group is closed first; a group that cannot be opened is told after that, a file that
    // cannot be read without asking the window.
    TempFolder folder("korvel-automation-groups");
    const std::string broken = folder.file("missing-projects.kgr"), other = folder.file("other.kgr");
    std::ofstream(broken) << "[ProjectGroup]\r\n";
    std::ofstream(other) << "[ProjectGroup]\r\n";
    EXPECT_EQ(Late("ProjectGroup", DISPATCH_PROPERTYPUT, {TextVariant(broken.c_str())}).hr, DISP_E_EXCEPTION);
    EXPECT_EQ(LastError(), 12228);
    EXPECT_EQ(manager.closeAsked, 3);
    EXPECT_EQ(Late("ProjectGroup", DISPATCH_PROPERTYPUT, {TextVariant(folder.file("none.kgr").c_str())}).hr,
              DISP_E_EXCEPTION);
    EXPECT_EQ(LastError(), 12228);
    platform::BStr otherName(other);
    EXPECT_EQ(automation->put_ProjectGroup(otherName.Get()), S_OK);
    EXPECT_EQ(manager.closeAsked, 3) << "no group was open";
    EXPECT_EQ(manager.loaded, (std::vector<std::string>{broken, other}));

    EXPECT_EQ(Late("ProjectName", DISPATCH_PROPERTYPUT, {TextVariant("third")}).hr, DISP_E_EXCEPTION);
    EXPECT_EQ(LastError(), 12233);
    EXPECT_EQ(manager.current, 0);
    platform::BStr second("second");
    EXPECT_EQ(automation->put_ProjectName(second.Get()), S_OK);
    EXPECT_EQ(manager.current, 1);

    SAFEARRAY* names = nullptr;
    ASSERT_EQ(automation->get_ProjectNames(&names), S_OK);
    LONG upper = -1;
    SafeArrayGetUBound(names, 1, &upper);
    EXPECT_EQ(upper, 1);
    VARIANT* items = nullptr;
    ASSERT_EQ(SafeArrayAccessData(names, reinterpret_cast<void**>(&items)), S_OK);
    EXPECT_EQ(platform::Utf8FromBstr(items[1].bstrVal), "second");
    SafeArrayUnaccessData(names);
    SafeArrayDestroy(names);

    LONG index = -1;
    EXPECT_EQ(automation->get_Project(&index), S_OK);
    EXPECT_EQ(index, 1);
}

TEST_F(AutomationObject, CompiledPutBuildsOnlyForTrue) {
    EXPECT_EQ(automation->put_Compiled(VARIANT_FALSE), E_INVALIDARG);
    EXPECT_EQ(commands.builds, 0);
    EXPECT_EQ(automation->put_Compiled(VARIANT_TRUE), S_OK);
    EXPECT_EQ(commands.builds, 1);
}

// A put whose work is not done answers its error with its message, as a script sees it; once done, success.
TEST_F(AutomationObject, APutThatIsNotCarriedOutFailsWithItsMessage) {
    const struct {
        const char* property;
        long message;
        const char* text;
    } cases[] = {
        {"Compiled", 12240, "Project was compiled with errors."},
        {"ProgramSent", 12237, "Program was not sent to PLC."},
        {"Connected", 12235, "Cannot connect to PLC."},
        {"PlcRun", 12238, "Cannot switch PLC to RUN."},
    };
    commands.buildSucceeds = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        platform::Variant yes;
        yes.vt = VT_BOOL;
        yes.boolVal = VARIANT_TRUE;
        const LateCall put = Late(c.property, DISPATCH_PROPERTYPUT, {yes});
        EXPECT_EQ(put.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(put.description, c.text);
        EXPECT_EQ(LastError(), c.message);
    }
    // The commands were asked all the same.
    EXPECT_EQ(commands.builds, 1);
    EXPECT_EQ(commands.sends, 1);
    EXPECT_EQ(commands.runs, 1);
}

TEST_F(AutomationObject, SendingTogglingAndShowingGoThroughTheMainWindow) {
    commands.runEnabled = true;
    EXPECT_EQ(automation->put_ProgramSent(VARIANT_TRUE), S_OK);
    EXPECT_EQ(commands.sends, 1);

    // Without a controller object the mode is "no state": asked to disconnect, the command runs once.
    EXPECT_EQ(automation->put_Connected(VARIANT_FALSE), S_OK);
    EXPECT_EQ(commands.toggles, 1);

    EXPECT_EQ(automation->put_Visible(VARIANT_FALSE), S_OK);
    VARIANT_BOOL visible = VARIANT_TRUE;
    EXPECT_EQ(automation->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, VARIANT_FALSE);
    EXPECT_EQ(automation->put_Visible(VARIANT_TRUE), S_OK);
    EXPECT_EQ(main.shown, (std::vector<bool>{false, true}));
}

TEST(AutomationTexts, LinesAndCutsOnWholeCharacters) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
        {"\n\nx", {"", "", "x"}},
    };
    for (const Case& c : cases) {
        SAFEARRAY* array = TextLinesToSafeArray(c.text);
        ASSERT_NE(array, nullptr);
        LONG lower = -1, upper = -2;
        SafeArrayGetLBound(array, 1, &lower);
        SafeArrayGetUBound(array, 1, &upper);
        EXPECT_EQ(lower, 0);
        ASSERT_EQ(upper + 1, static_cast<LONG>(c.lines.size())) << c.text;
        VARIANT* items = nullptr;
        ASSERT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&items)), S_OK);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(platform::Utf8FromBstr(items[i].bstrVal), c.lines[i]);
        SafeArrayUnaccessData(array);
        SafeArrayDestroy(array);
    }
    EXPECT_EQ(CutToCharacters("abc", 2), "ab");
    EXPECT_EQ(CutToCharacters("\xC5\xBE\xC5\xBE\xC5\xBE", 2), "\xC5\xBE\xC5\xBE");
    EXPECT_EQ(CutToCharacters("short", 511), "short");
    EXPECT_EQ(AutomationErrorToHResult(FormatAutomationError(DISP_E_EXCEPTION, 12229)), DISP_E_EXCEPTION);
    EXPECT_EQ(AutomationErrorToHResult("no number"), E_FAIL);
}

} // namespace
