// A test object behind IKorvelAutomation that records every call it gets, its IDispatch half driven by
// the library's type information.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "automation/KorvelTypeLibImage.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/ComStandInTypeLibImage.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/HResult.h"
#include "platform/com/TypeInfo.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace korveltest {

// Gives tests an automation object whose members can be called directly or by name, and which
// notes the calls as text. The type information is taken from the library image when the object is
// made; GetIDsOfNames and Invoke pass it to the system's dispatch helpers, which end in the same
// virtual members as a direct call. The answers are mostly fixed, with two exceptions: the
// connected flag is remembered, and the destination given to Write chooses how it fails.
inline platform::ComPtr<ITypeInfo> AutomationTypeInfo() {
    platform::ComPtr<ITypeLib> lib;
    platform::CreateTypeLibFromImage(KorvelTypeLibImage, {&ComStandInTypeLibImage}, lib.GetAddressOf());
    platform::ComPtr<ITypeInfo> info;
    lib->GetTypeInfoOfGuid(IID_IKorvelAutomation, info.GetAddressOf());
    return info;
}

class RecordingAutomation final : public platform::ComObject<IKorvelAutomation> {
public:
    // Entries are kept in call order and the object never clears them. Properties read "get Name"
    // or "put Name=true"; methods give their name, some with the arguments in brackets.
    std::vector<std::string> calls;

    // IDispatch through the type information.
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 1, S_OK; }
    // There is a single description, so any index but 0 is out of range.
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** pp) override {
        if (index != 0)
            return DISP_E_BADINDEX;
        return info_.CopyTo(pp);
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return DispGetIDsOfNames(info_.Get(), names, count, ids);
    }
    // DispInvoke calls through the virtual table the type information describes, so it must get
    // the IKorvelAutomation pointer and not just any base of the object.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override {
        return DispInvoke(static_cast<IKorvelAutomation*>(this), info_.Get(), id, flags, params, result, excep,
                          argErr);
    }

    HRESULT get_Value(VARIANT_BOOL* ok) override { return Got("Value", ok, VARIANT_TRUE); }
    HRESULT Read(BSTR source, VARIANT* data) override {
        Log("Read(" + platform::Utf8FromBstr(source) + ")");
        // The caller's variant comes back changed: the value read.
        VariantClear(data);
        // The type tag and the union member must agree: VT_I4 goes with lVal.
        data->vt = VT_I4;
        data->lVal = 1234;
        return S_OK;
    }
    // The call is logged before the destination is looked at, so failing writes are recorded too.
    // "throw", "fail" and "bare" each choose a different failure; any other destination succeeds.
    HRESULT Write(BSTR dest, VARIANT data) override {
        const std::string to = platform::Utf8FromBstr(dest);
        // The value is converted into a variant of its own, so the caller's data stays untouched
        // and any type that converts to text can be logged: the number 42 sent to D1 gives
        // Write(D1,42).
        platform::Variant text;
        VariantChangeType(&text, &data, 0, VT_BSTR);
        Log("Write(" + to + "," + platform::Utf8FromBstr(text.bstrVal) + ")");
        // A C++ exception leaves the member here instead of a result code, so a test can see what
        // the calling layer makes of it.
        if (to == "throw")
            throw std::runtime_error("member threw");
        // The error object is set for the current thread before E_FAIL is returned, so the caller
        // can fetch the source and description along with the code.
        if (to == "fail") {
            platform::ComPtr<ICreateErrorInfo> create;
            CreateErrorInfo(create.GetAddressOf());
            const std::u16string source = u"Korvel", text16 = u"Cannot write there.";
            create->SetSource(const_cast<LPOLESTR>(source.c_str()));
            create->SetDescription(const_cast<LPOLESTR>(text16.c_str()));
            platform::ComPtr<IErrorInfo> info;
            // SetErrorInfo takes the reading interface, so the object just filled is asked for it.
            create.As(info);
            SetErrorInfo(0, info.Get());
            return E_FAIL;
        }
        // The counterpart to "fail": only a code, with no error object set by this call.
        if (to == "bare")
            return E_ACCESSDENIED;
        return S_OK;
    }
    // The comma runs the log first and then yields E_NOTIMPL, so unsupported calls still leave
    // their trace.
    HRESULT RandW(BSTR, VARIANT*, BSTR, VARIANT) override { return Log("RandW"), E_NOTIMPL; }
    HRESULT MultipleRead(VARIANT, VARIANT*, VARIANT*) override { return Log("MultipleRead"), E_NOTIMPL; }
    HRESULT MultipleWrite(VARIANT, VARIANT, VARIANT*) override { return Log("MultipleWrite"), E_NOTIMPL; }
    HRESULT MultipleRandW(VARIANT, VARIANT*, VARIANT*, VARIANT, VARIANT, VARIANT*) override {
        return Log("MultipleRandW"), E_NOTIMPL;
    }
    HRESULT get_LastError(int* e) override { return Got("LastError", e, 12229); }
    // The test's own use: the last call recorded, so that a test in another process can read it.
    HRESULT get_LastErrorMsg(BSTR* msg) override {
        *msg = platform::BstrFromUtf8(calls.empty() ? "" : calls.back());
        // This getter adds no entry of its own, so asking again gives the same text. Before the
        // first call it is empty.
        return S_OK;
    }
    HRESULT get_LastTransmitedItems(int* n) override { return Got("LastTransmitedItems", n, 3); }
    HRESULT get_LastTransmitedBytes(int* n) override { return Got("LastTransmitedBytes", n, 12); }
    HRESULT get_Connected(VARIANT_BOOL* v) override { return Got("Connected", v, connected_); }
    // The assignment stores the value and passes it on to the log, and the next get_Connected
    // answers with it.
    HRESULT put_Connected(VARIANT_BOOL v) override { return Put("Connected", connected_ = v); }
    HRESULT put_EnableExceptions(VARIANT_BOOL v) override { return Put("EnableExceptions", v); }
    HRESULT get_EnableExceptions(VARIANT_BOOL* v) override { return Got("EnableExceptions", v, VARIANT_TRUE); }
    HRESULT put_ProgramSent(VARIANT_BOOL v) override { return Put("ProgramSent", v); }
    HRESULT get_ProgramSent(VARIANT_BOOL* v) override { return Got("ProgramSent", v, VARIANT_FALSE); }
    HRESULT put_PlcRun(VARIANT_BOOL v) override { return Put("PlcRun", v); }
    HRESULT get_PlcRun(VARIANT_BOOL* v) override { return Got("PlcRun", v, VARIANT_FALSE); }
    HRESULT get_PlcError(VARIANT_BOOL* v) override { return Got("PlcError", v, VARIANT_FALSE); }
    HRESULT put_PlcError(VARIANT_BOOL v) override { return Put("PlcError", v), E_NOTIMPL; }
    // to_string takes the address as a number, so address 5 is logged as 5 and not as a control
    // character.
    HRESULT ConnectPlc(BSTR device, VARIANT_BOOL shared, unsigned char address, int baud, int timeout,
                       VARIANT_BOOL parity, VARIANT_BOOL rs485, VARIANT_BOOL dtr) override {
        Log("ConnectPlc(" + platform::Utf8FromBstr(device) + "," + Bool(shared) + "," + std::to_string(address) +
            "," + std::to_string(baud) + "," + std::to_string(timeout) + "," + Bool(parity) + "," + Bool(rs485) +
            "," + Bool(dtr) + ")");
        return S_OK;
    }
    HRESULT get_AppDirectory(BSTR* dir) override {
        Log("get AppDirectory");
        *dir = platform::BstrFromUtf8("/home/user/Korvel");
        return S_OK;
    }
    HRESULT put_AppDirectory(BSTR) override { return Log("put AppDirectory"), E_NOTIMPL; }
    HRESULT put_ProjectGroup(BSTR v) override { return Log("put ProjectGroup=" + platform::Utf8FromBstr(v)), S_OK; }
    HRESULT get_ProjectGroup(BSTR* v) override {
        Log("get ProjectGroup");
        *v = platform::BstrFromUtf8("group.kvg");
        return S_OK;
    }
    // The out pointer is set to null before the failure is returned, so the caller never sees an
    // uninitialised array.
    HRESULT get_ProjectNames(SAFEARRAY** p) override { return Log("get ProjectNames"), *p = nullptr, E_NOTIMPL; }
    HRESULT get_ProjectNamesAndFiles(SAFEARRAY** p) override {
        return Log("get ProjectNamesAndFiles"), *p = nullptr, E_NOTIMPL;
    }
    HRESULT put_Project(LONG v) override { return Log("put Project=" + std::to_string(v)), S_OK; }
    HRESULT get_Project(LONG* v) override { return Got("Project", v, 2); }
    // Only the name of the property is logged here, without the value, unlike put_ProjectGroup.
    HRESULT put_ProjectName(BSTR) override { return Log("put ProjectName"), S_OK; }
    // A null BSTR counts as an empty string in COM, so this is a valid answer.
    HRESULT get_ProjectName(BSTR* v) override { return Log("get ProjectName"), *v = nullptr, S_OK; }
    HRESULT put_ProjectFile(BSTR) override { return Log("put ProjectFile"), S_OK; }
    HRESULT get_ProjectFile(BSTR* v) override { return Log("get ProjectFile"), *v = nullptr, S_OK; }
    HRESULT get_Compiled(VARIANT_BOOL* v) override { return Got("Compiled", v, VARIANT_TRUE); }
    HRESULT put_Compiled(VARIANT_BOOL v) override { return Put("Compiled", v); }
    HRESULT put_Visible(VARIANT_BOOL v) override { return Put("Visible", v); }
    HRESULT get_Visible(VARIANT_BOOL* v) override { return Got("Visible", v, VARIANT_TRUE); }
    HRESULT Quit() override { return Log("Quit"), S_OK; }

private:
    // Strict on purpose of the log: only VARIANT_TRUE (-1) is "true" and 0 is "false". A plain 1
    // shows as "?", which reveals a caller that passed the wrong kind of true.
    static std::string Bool(VARIANT_BOOL v) { return v == VARIANT_TRUE ? "true" : v == 0 ? "false" : "?"; }
    void Log(const std::string& call) { calls.push_back(call); }
    // T is deduced from both the pointer and the value, so the two must have exactly the same
    // type. A null pointer is refused, but the call is in the log by then.
    template <class T> HRESULT Got(const char* name, T* out, T value) {
        Log(std::string("get ") + name);
        if (!out)
            return E_INVALIDARG;
        *out = value;
        return S_OK;
    }
    HRESULT Put(const char* name, VARIANT_BOOL v) {
        Log(std::string("put ") + name + "=" + Bool(v));
        return S_OK;
    }

    // Loaded while the object is constructed, so the dispatch members can rely on it from the
    // first call.
    platform::ComPtr<ITypeInfo> info_ = AutomationTypeInfo();
    VARIANT_BOOL connected_ = VARIANT_FALSE;
};

} // namespace korveltest
