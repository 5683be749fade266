// Late binding over IKorvelAutomation's type information: ids by name, arguments reversed, coerced and
// defaulted, by-reference values, results, and the error codes of what does not fit.
#include "RecordingAutomation.h"

#include "platform/com/Com.h"
#include "platform/win/Process.h"

#include <gtest/gtest.h>

#include "support/ServingProcess.h"
#include "support/TestVariants.h"

#include <memory>

#include <string>
#include <vector>

namespace {

using korveltest::RecordingAutomation;
using platform::ComPtr;

// In the functions checked below, a member's id is this base plus its position in the type
// information, and a property's put shares the id of its get. Connected therefore has id base + 11
// for functions 11 and 12, and the next name tested, EnableExceptions, is base + 13.
constexpr DISPID kBase = 0x60020000;

DISPID IdOf(IDispatch* d, const std::u16string& name, HRESULT* hr = nullptr) {
    // GetIDsOfNames takes pointers to writable characters, so the const name is copied first.
    std::u16string copy = name;
    LPOLESTR names[] = {copy.data()};
    // Starting at 0 shows that DISPID_UNKNOWN for an unknown name was written by the callee and
    // not left over from here.
    DISPID id = 0;
    const HRESULT r = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (hr)
        *hr = r;
    return id;
}

platform::Variant Int(LONG v) {
    return NumberVariant(VT_I4, static_cast<std::uint32_t>(v));
}
platform::Variant Text(const char* s) {
    return TextVariant(s);
}

// Calls with the arguments given first to last (they travel reversed).
struct Call {
    HRESULT hr = S_OK;
    platform::Variant result;
    EXCEPINFO excep{};
    // A marker no real argument index here reaches: finding it unchanged after a call proves that
    // the call reported no argument.
    UINT argErr = 12345;
    // The caller of IDispatch::Invoke owns the strings in EXCEPINFO. SysFreeString accepts null,
    // so a call that filled in nothing needs no special case. A copied Call would free the same
    // strings twice, which is why Invoke fills one by reference.
    ~Call() {
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }
};

// Results go into c and are not asserted here, so the same helper serves calls meant to fail.
void Invoke(IDispatch* d, DISPID id, WORD flags, std::vector<platform::Variant> args, Call& c) {
    // These are plain VARIANT copies that share strings and by-reference pointers with args, so
    // args must live until the call returns.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A property put must pass its new value as an argument named DISPID_PROPERTYPUT. Named
    // arguments come first in the array, and after the reversal the last of args stands there.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    // The argument index reported back counts in the reversed array: 0 is the last argument the
    // test wrote.
    c.hr = d->Invoke(id, IID_NULL, 0, flags, &params, &c.result, &c.excep, &c.argErr);
}

// Read's VARIANT* is the caller's own variant: what the member stores there the caller sees.
void ExpectReadChangesTheCallersVariant(IDispatch* d) {
    platform::Variant data;
    platform::Variant ref;
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &data;
    Call c;
    Invoke(d, kBase + 1, DISPATCH_METHOD, {Text("%MW10"), ref}, c);
    // Cleared before the first assertion, which may return early, so that ref's destructor never
    // meets the by-reference type.
    ref.vt = VT_EMPTY; // it owned nothing
    ASSERT_EQ(c.hr, S_OK);
    EXPECT_EQ(data.vt, VT_I4);
    EXPECT_EQ(data.lVal, 1234);
}

class AutomationDispatch : public ::testing::Test {
protected:
    // Each test gets a fresh object in its own process, so its list of calls starts empty and can
    // be read directly.
    ComPtr<RecordingAutomation> object_ = platform::MakeComObject<RecordingAutomation>();
    // Borrowed from object_, which must be declared first because members are initialized in order
    // of declaration.
    IDispatch* d_ = object_.Get();
};

TEST_F(AutomationDispatch, IdsByNameWithoutRegardToCase) {
    struct Case {
        std::u16string name;
        DISPID id;
    } const cases[] = {
        {u"Value", kBase + 0}, {u"Read", kBase + 1},       {u"read", kBase + 1},
        {u"Connected", kBase + 11}, {u"ENABLEEXCEPTIONS", kBase + 13}, {u"ConnectPlc", kBase + 21},
        {u"Visible", kBase + 36},   {u"Quit", kBase + 38},
    };
    for (const Case& c : cases) {
        // Starts as a failure so that S_OK must come from the call; the unknown name below starts
        // from S_OK for the same reason.
        HRESULT hr = E_FAIL;
        EXPECT_EQ(IdOf(d_, c.name, &hr), c.id) << platform::Utf16ToUtf8(c.name);
        EXPECT_EQ(hr, S_OK);
    }
    HRESULT hr = S_OK;
    EXPECT_EQ(IdOf(d_, u"NoSuchMember", &hr), DISPID_UNKNOWN);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
}

TEST_F(AutomationDispatch, OmittedOptionalArgumentsTakeTheirDefaults) {
    Call c;
    Invoke(d_, kBase + 21, DISPATCH_METHOD, {Text("COM1")}, c);
    ASSERT_EQ(c.hr, S_OK);
    // An argument marked as left out is defaulted too; a text converts to the int it reads.
    platform::Variant missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    Call d;
    Invoke(d_, kBase + 21, DISPATCH_METHOD, {Text("SIM"), missing, Int(7), Text("9600")}, d);
    ASSERT_EQ(d.hr, S_OK);
    // One argument given, seven filled in. In the second call the marked one becomes false, 7
    // stays, "9600" becomes 9600, and the last four take their defaults.
    EXPECT_EQ(object_->calls, (std::vector<std::string>{"ConnectPlc(COM1,false,0,38400,500,true,true,false)",
                                                        "ConnectPlc(SIM,false,7,9600,500,true,true,false)"}));
}

TEST_F(AutomationDispatch, GetPutMethodAndResults) {
    Call put;
    Invoke(d_, kBase + 11, DISPATCH_PROPERTYPUT, {Int(1)}, put); // coerced to VARIANT_BOOL
    EXPECT_EQ(put.hr, S_OK);
    Call get;
    // Late-bound callers set both flags when their syntax does not tell a property read from a
    // method call; the get must still be found.
    Invoke(d_, kBase + 11, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, get);
    ASSERT_EQ(get.hr, S_OK);
    EXPECT_EQ(get.result.vt, VT_BOOL);
    // VARIANT_TRUE is -1, not 1.
    EXPECT_EQ(get.result.boolVal, VARIANT_TRUE);
    Call dir;
    Invoke(d_, kBase + 22, DISPATCH_PROPERTYGET, {}, dir);
    ASSERT_EQ(dir.result.vt, VT_BSTR);
    EXPECT_EQ(platform::Utf8FromBstr(dir.result.bstrVal), "/home/user/Korvel");
    Call project;
    // The text "3" is converted to a number; the recorded calls below show that the put arrived.
    Invoke(d_, kBase + 28, DISPATCH_PROPERTYPUT, {Text("3")}, project);
    Call quit;
    Invoke(d_, kBase + 38, DISPATCH_METHOD, {}, quit);
    EXPECT_EQ(quit.hr, S_OK);
    EXPECT_EQ(object_->calls, (std::vector<std::string>{"put Connected=true", "get Connected", "get AppDirectory",
                                                        "put Project=3", "Quit"}));
}

TEST_F(AutomationDispatch, ByReferenceVariantIsChangedForTheCaller) {
    ExpectReadChangesTheCallersVariant(d_);
}

TEST_F(AutomationDispatch, WhatDoesNotFitGivesItsCode) {
    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<platform::Variant> args;
        HRESULT hr;
        // Only the type mismatches name an argument. Of "COM1", 0, 0, "fast" the last is at fault,
        // giving 0; of "COM1", "maybe", 0 the middle one, giving 1.
        UINT argErr;
    };
    platform::Variant missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    // The last two cases also have a wrong number of arguments, yet expect DISP_E_MEMBERNOTFOUND:
    // the kind of access is judged before the count.
    const Case cases[] = {
        {"a text that is no int", kBase + 21, DISPATCH_METHOD, {Text("COM1"), Int(0), Int(0), Text("fast")},
         DISP_E_TYPEMISMATCH, 0},
        {"a text that is no boolean", kBase + 21, DISPATCH_METHOD, {Text("COM1"), Text("maybe"), Int(0)},
         DISP_E_TYPEMISMATCH, 1},
        {"too many arguments", kBase + 38, DISPATCH_METHOD, {Int(1)}, DISP_E_BADPARAMCOUNT, 12345},
        {"too few arguments", kBase + 1, DISPATCH_METHOD, {Text("%MW10")}, DISP_E_BADPARAMCOUNT, 12345},
        {"a required argument left out", kBase + 21, DISPATCH_METHOD, {missing}, DISP_E_PARAMNOTOPTIONAL, 12345},
        {"no such member", kBase + 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 12345},
        {"put of a method", kBase + 38, DISPATCH_PROPERTYPUT, {Int(1)}, DISP_E_MEMBERNOTFOUND, 12345},
        {"get of a method", kBase + 1, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND, 12345},
    };
    for (const Case& c : cases) {
        // A new Call each time puts the marker back into argErr.
        Call call;
        Invoke(d_, c.id, c.flags, c.args, call);
        EXPECT_EQ(call.hr, c.hr) << c.what;
        EXPECT_EQ(call.argErr, c.argErr) << c.what;
    }
    EXPECT_TRUE(object_->calls.empty()) << "nothing reached the object";
}

TEST_F(AutomationDispatch, FailingMemberGivesException) {
    Call described;
    Invoke(d_, kBase + 2, DISPATCH_METHOD, {Text("fail"), Int(5)}, described);
    // Invoke itself answers DISP_E_EXCEPTION for any failing member; the member's own code travels
    // in excep.scode.
    EXPECT_EQ(described.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(described.excep.scode, E_FAIL);
    EXPECT_EQ(platform::Utf8FromBstr(described.excep.bstrSource), "Korvel");
    EXPECT_EQ(platform::Utf8FromBstr(described.excep.bstrDescription), "Cannot write there.");
    Call bare;
    Invoke(d_, kBase + 2, DISPATCH_METHOD, {Text("bare"), Int(5)}, bare);
    EXPECT_EQ(bare.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(bare.excep.scode, E_ACCESSDENIED);
    // A failure without a description still carries its code, and the string stays null.
    EXPECT_EQ(bare.excep.bstrDescription, nullptr);
    // A C++ exception of the member passes through.
    Call thrown;
    EXPECT_THROW(Invoke(d_, kBase + 2, DISPATCH_METHOD, {Text("throw"), Text("x")}, thrown), std::runtime_error);
    // The throwing call is listed too, so it reached the member before the exception came out.
    EXPECT_EQ(object_->calls, (std::vector<std::string>{"Write(fail,5)", "Write(bare,5)", "Write(throw,x)"}));
}

TEST_F(AutomationDispatch, TypeInformationOfTheDualInterface) {
    UINT n = 0;
    ASSERT_EQ(d_->GetTypeInfoCount(&n), S_OK);
    EXPECT_EQ(n, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(d_->GetTypeInfo(0, 0, info.GetAddressOf()), S_OK);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->guid, IID_IKorvelAutomation);
    EXPECT_EQ(a->cFuncs, 39);
    EXPECT_EQ(a->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    // Seven slots come from the base interfaces, three of IUnknown and four of IDispatch, followed
    // by one for each of the 39 functions.
    EXPECT_EQ(a->cbSizeVft, (7 + 39) * sizeof(void*));
    info->ReleaseTypeAttr(a);
    // ConnectPlc: the defaults and flags a browser shows; Connected's accessors share one id.
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(21, &f), S_OK);
    EXPECT_EQ(f->memid, kBase + 21);
    // Stays 0 although parameters have defaults: those are marked by the flags of each parameter,
    // checked next.
    EXPECT_EQ(f->cParamsOpt, 0);
    // Parameters are counted from 0 in declared order, not reversed, so 3 is the fourth one, whose
    // default 38400 appears in the recorded calls above.
    EXPECT_EQ(f->lprgelemdescParam[3].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
    ASSERT_NE(f->lprgelemdescParam[3].paramdesc.pparamdescex, nullptr);
    EXPECT_EQ(f->lprgelemdescParam[3].paramdesc.pparamdescex->varDefaultValue.lVal, 38400);
    info->ReleaseFuncDesc(f);
    ASSERT_EQ(info->GetFuncDesc(12, &f), S_OK);
    EXPECT_EQ(f->memid, kBase + 11);
    EXPECT_EQ(f->invkind, INVOKE_PROPERTYPUT);
    info->ReleaseFuncDesc(f);
    // With a count of 1, index 0 is the only valid one.
    EXPECT_EQ(d_->GetTypeInfo(1, 0, info.GetAddressOf()), DISP_E_BADINDEX);
}

// The same object served by a program of its own: the calls cross the local transport and answer alike.
class RemoteAutomation : public ::testing::Test {
protected:
    void SetUp() override {
        // A new class id for each test keeps its server apart from others running at the same
        // time.
        ASSERT_EQ(CoCreateGuid(&clsid_), S_OK);
        std::string error;
        ASSERT_TRUE(server_.Start({KORVEL_TEST_RECORDING_SERVER, "serve", platform::GuidToString(clsid_)}, &error))
            << error;
        // The object is requested only after the server has printed this line, so that activation
        // does not race its start.
        ASSERT_TRUE(server_.AwaitLine("ready"));
        ASSERT_EQ(CoCreateInstance(clsid_, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object_.GetVoidAddressOf()),
                  S_OK);
    }
    // Lets go of the remote object while server_ still exists.
    void TearDown() override { object_.Reset(); }
    // The recorded list lives in the other process, so the last entry is fetched through a
    // property of the object itself.
    std::string LastCall() {
        Call c;
        Invoke(object_.Get(), kBase + 8, DISPATCH_PROPERTYGET, {}, c);
        return c.result.vt == VT_BSTR ? platform::Utf8FromBstr(c.result.bstrVal) : "<none>";
    }

    CLSID clsid_{};
    korveltest::ServingProcess server_;
    ComPtr<IDispatch> object_;
};

TEST_F(RemoteAutomation, AnswersAsInProcess) {
    IDispatch* d = object_.Get();
    HRESULT hr = S_OK;
    EXPECT_EQ(IdOf(d, u"read"), kBase + 1);
    EXPECT_EQ(IdOf(d, u"Quit"), kBase + 38);
    EXPECT_EQ(IdOf(d, u"NoSuchMember", &hr), DISPID_UNKNOWN);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);

    Call connect;
    Invoke(d, kBase + 21, DISPATCH_METHOD, {Text("COM1")}, connect);
    EXPECT_EQ(connect.hr, S_OK);
    EXPECT_EQ(LastCall(), "ConnectPlc(COM1,false,0,38400,500,true,true,false)");

    // Here the changed variant has to be carried back from the other process into the caller's
    // own.
    ExpectReadChangesTheCallersVariant(d);

    Call mismatch;
    Invoke(d, kBase + 21, DISPATCH_METHOD, {Text("COM1"), Int(0), Int(0), Text("fast")}, mismatch);
    EXPECT_EQ(mismatch.hr, DISP_E_TYPEMISMATCH);
    // The argument index and, below, the exception details must survive the transport as well as
    // the result code.
    EXPECT_EQ(mismatch.argErr, 0u);

    Call failed;
    Invoke(d, kBase + 2, DISPATCH_METHOD, {Text("fail"), Int(5)}, failed);
    EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(failed.excep.scode, E_FAIL);
    EXPECT_EQ(platform::Utf8FromBstr(failed.excep.bstrDescription), "Cannot write there.");
}

} // namespace
