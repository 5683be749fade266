/*
 * Gives scripts one dispatch object through which they steer the environment and read or write
 * controller variables by name. The factory makes an object and calls Connect, which fetches the
 * application object's interfaces that the members use unchecked. Invoke tries the type library's
 * members first and then takes the dispatch id as a controller variable. Members clear the last
 * error, do their work in Guard and raise failures as exceptions carrying numbers; under Invoke
 * these reach HandleInvokeError, which records them for LastError, while a direct call gets just
 * an HRESULT. The type information is shared and counted.
 */
#include "CKorvelAutomation.h"

#include "KvAppEnvironment.h"
#include "KvAppServicesEnvironment.h"
#include "KvAutomationError.h"
#include "automation/KorvelTypeLibImage.h"
#include "kvutils/KvMsgTable.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvProject.h"
#include "projects/KvTextLines.h"
#include "platform/com/BStr.h"
#include "platform/com/Com.h"
#include "platform/com/ComStandInTypeLibImage.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/TaskMemory.h"
#include "platform/win/AsciiText.h"
#include "platform/win/KvAssert.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr const char* kSource = "KorvelAutomation";

// ConnectPlc's defaults that stand for the simulated controller's own unit and system.
constexpr int kDefaultBaudRate = 38400;
constexpr int kDefaultTimeOut = 500;

std::mutex g_typeInfoLock;
platform::ComPtr<ITypeInfo> g_typeInfo;
// Counts successful loads, not COM references. The shared pointer is dropped when it falls to
// zero.
int g_typeInfoUsers = 0;

// VARIANT_TRUE is -1, the value that scripting languages compare with their True; a plain 1 would
// not equal it.
VARIANT_BOOL Vb(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// A text the application object handed out, taken over and freed.
std::string TakeText(LPSTR text) {
    // A null text becomes an empty string, and CoTaskMemFree accepts null, so callers need not
    // test what they received.
    std::string s = text ? text : "";
    CoTaskMemFree(text);
    return s;
}

BSTR TextToBstr(std::string_view text) {
    BSTR b = platform::BstrFromUtf8(text);
    // A null BSTR is a valid empty string, so only a null for a text that is not empty means that
    // memory ran out.
    if (!b && !text.empty())
        throw std::bad_alloc();
    return b;
}

// The members' use of the application object: a failed call raises the message given.
void Check(HRESULT hr, long messageId) {
    // S_FALSE passes, being a success code. Callers for which it means failure, such as put_PlcRun
    // and put_Compiled, test it themselves.
    if (FAILED(hr))
        RaiseAutomationMessage(messageId);
}

IKvAppMainCommands& MainCommands() {
    IKvAppMainCommands* commands = GetKvAppServicesEnvironment().commands;
    // Raises instead of returning null, so callers may use the reference at once, but they must
    // call this inside Guard.
    if (!commands)
        RaiseAutomationMessage(automsg::OperationFailed);
    return *commands;
}

} // namespace

// ---- Shared pieces

HRESULT LoadAutomationTypeInfo() {
    // Each successful call adds one user and needs one ReleaseAutomationTypeInfo. A failed call
    // adds none and leaves the pointer null, so a later call tries again.
    std::lock_guard lock(g_typeInfoLock);
    if (!g_typeInfo) {
        platform::ComPtr<ITypeLib> lib;
        HRESULT hr = LoadRegTypeLib(LIBID_Korvel, 1, 0, 0, lib.GetAddressOf());
        // Not registered (a program run before its registration): the image the program carries.
        if (FAILED(hr))
            hr = platform::CreateTypeLibFromImage(KorvelTypeLibImage, {&ComStandInTypeLibImage}, lib.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = lib->GetTypeInfoOfGuid(IID_IKorvelAutomation, g_typeInfo.GetAddressOf());
        if (FAILED(hr))
            return hr;
    }
    ++g_typeInfoUsers;
    return S_OK;
}

void ReleaseAutomationTypeInfo() {
    std::lock_guard lock(g_typeInfoLock);
    // The test for a positive count stops an extra release from taking the counter below zero.
    if (g_typeInfoUsers > 0 && --g_typeInfoUsers == 0)
        g_typeInfo.Reset();
}

platform::ComPtr<ITypeInfo> AutomationTypeInfo() {
    std::lock_guard lock(g_typeInfoLock);
    // The returned pointer has a reference of its own, taken under the lock, so it stays valid
    // when another thread drops the shared one.
    return g_typeInfo;
}

namespace {

// The numbers of an automation error's text in their order, at most three; how many were there.
int ReadAutomationError(const std::string& text, long long (&numbers)[3]) {
    // Reads numbers separated by white space until one fails to parse. "5 412" gives 2 and leaves
    // numbers[2] as the caller preset it, so callers choose the default for what is missing.
    int read = 0;
    const char* p = text.c_str();
    while (read < 3) {
        char* end = nullptr;
        const long long n = std::strtoll(p, &end, 10);
        if (end == p)
            break;
        numbers[read++] = n;
        p = end;
    }
    return read;
}

// Goes through 32 bits so that both spellings of a code agree: 2147500037 and -2147467259 both
// become 0x80004005, which is E_FAIL.
HRESULT AsHResult(long long number) { return static_cast<HRESULT>(static_cast<std::int32_t>(number)); }

} // namespace

HRESULT AutomationErrorToHResult(const std::string& text) {
    long long numbers[3] = {};
    // A text that does not begin with a number carries no code and becomes E_FAIL.
    return ReadAutomationError(text, numbers) > 0 ? AsHResult(numbers[0]) : E_FAIL;
}

// Cuts UTF-8 only between characters, so the result stays valid. With "aéb" and a limit of 2, the
// third character begins at byte 3, and the first 3 bytes, "aé", are returned.
std::string CutToCharacters(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character begins at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == maxChars)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

// The caller owns the returned array. Each failure after its creation destroys it before raising,
// since no one else could free it then.
SAFEARRAY* TextLinesToSafeArray(const std::string& text) {
    const std::vector<std::string> lines = SplitTextLines(text);
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(lines.size()));
    if (!array)
        RaiseAutomationMessage(automsg::NoResultArray);
    VARIANT* items = nullptr;
    if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&items)))) {
        SafeArrayDestroy(array);
        RaiseAutomationMessage(automsg::CannotOpenArray);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A new vector of VARIANTs starts with empty elements, so type and value are stored
        // without clearing anything first.
        items[i].vt = VT_BSTR;
        items[i].bstrVal = platform::BstrFromUtf8(lines[i]);
    }
    // SafeArrayDestroy also clears the elements and so frees the strings stored above.
    if (FAILED(SafeArrayUnaccessData(array))) {
        SafeArrayDestroy(array);
        RaiseAutomationMessage(automsg::CannotCloseArray);
    }
    return array;
}

KvConnectPlcTarget ParseConnectPlcDevice(std::string_view device, int baudRatePlcType, int timeOutVaskSystem) {
    KvConnectPlcTarget target;
    if (platform::EqualsNoCase(device, "SIM")) {
        target.valid = target.simulated = true;
        // For "SIM" the two numbers carry the controller type and the system. 38400 and 500 are
        // taken as "not given" and become cpm380B and tsQL380; other values are cast as they are.
        target.cpm = static_cast<tagEnumCpmType>(baudRatePlcType == kDefaultBaudRate ? cpm380B : baudRatePlcType);
        target.system =
            static_cast<tagEnumVaskSystem>(timeOutVaskSystem == kDefaultTimeOut ? tsQL380 : timeOutVaskSystem);
        return target;
    }
    if (device.size() < 3 || !platform::EqualsNoCase(device.substr(0, 3), "COM"))
        return target;
    const std::string_view digits = device.substr(3);
    std::int32_t n = 0;
    // Parsing stops at the first character that is no digit and the rest is not looked at, so
    // "COM3:" reads as 3. A minus sign is accepted here and refused below.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A sign is no digit; past the largest number the name is refused, not wrapped.
    if (error != std::errc() || end == digits.data() || n < 0)
        return target;
    target.valid = true;
    // The port is passed on counted from zero: "COM3" gives 2 and "COM1" gives 0. "COM0" gives 0
    // as well.
    target.port = n >= 1 ? n - 1 : 0;
    return target;
}

// ---- The object

CKorvelAutomation::CKorvelAutomation() {
    // A failed load is not reported here, as a constructor has no result. m_typeInfo stays null
    // and Connect refuses the object for it.
    if (SUCCEEDED(LoadAutomationTypeInfo()))
        m_typeInfo = AutomationTypeInfo();
}

CKorvelAutomation::~CKorvelAutomation() {
    m_ifKorvelPlcControl.Reset();
    m_ifTarnCompiler.Reset();
    m_ifTarnProjectManager.Reset();
    m_ifKvControlPrjMngr.Reset();
    m_ifTarnApp.Reset();
    m_ifTarnCpm.Reset();
    // A set m_typeInfo proves that this object's load was counted, so exactly that load is given
    // back. The object's own reference goes first.
    if (m_typeInfo) {
        m_typeInfo.Reset();
        ReleaseAutomationTypeInfo();
    }
}

HRESULT CKorvelAutomation::Connect() {
    // Has to succeed before the object is handed out: the members call through the interface
    // pointers without testing them.
    if (!m_typeInfo)
        return TYPE_E_LIBNOTREGISTERED;
    const HRESULT hr = CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_LOCAL_SERVER, IID_ITarnApp,
                                        m_ifTarnApp.GetVoidAddressOf());
    if (FAILED(hr))
        return hr;
    // The application object answers every one of these; one that it refuses is a broken build.
    KV_ASSERT(SUCCEEDED(m_ifTarnApp.As(m_ifTarnCpm)), kSource);
    // The queries themselves run inside the assertions, so KV_ASSERT must evaluate its expression
    // in every build, or the pointers would stay null.
    KV_ASSERT(SUCCEEDED(m_ifTarnCpm.As(m_ifTarnCompiler)), kSource);
    KV_ASSERT(SUCCEEDED(m_ifTarnCpm.As(m_ifTarnProjectManager)), kSource);
    KV_ASSERT(SUCCEEDED(m_ifTarnCpm.As(m_ifKvControlPrjMngr)), kSource);
    KV_ASSERT(SUCCEEDED(m_ifTarnApp.As(m_ifKorvelPlcControl)), kSource);

    // The callbacks keep raw pointers and add no reference. They are valid just as long as
    // m_ifTarnCpm and m_ifTarnApp hold theirs, so neither may be replaced without setting the
    // callbacks anew.
    ITarnCpm* cpm = m_ifTarnCpm.Get();
    m_data.GetConnectedCpm = [cpm](tagEnumCpmType* type) { return cpm->GetConnectedCpm(type); };
    ITarnApp* app = m_ifTarnApp.Get();
    m_data.GetConnectedPlc = [app](GUID* server, ULONG* context, unsigned char* address) {
        return app->GetConnectedPlc(server, context, address);
    };
    return S_OK;
}

void CKorvelAutomation::ResetAutomationError(bool counters) {
    m_lLastError = 0;
    m_hrLastError = S_OK;
    // Data transfers pass true and start their counts from zero. The counts are kept apart from
    // the error so that a script can still read them later.
    if (counters) {
        m_data.TransmitedBytes = 0;
        m_data.TransmitedItems = 0;
    }
}

template <class Work> HRESULT CKorvelAutomation::Guard(Work&& work) {
    try {
        return work();
    } catch (const EKvAutomation& error) {
        // Under Invoke the exception must travel on with all its numbers, because
        // HandleInvokeError needs the message id and the argument. A direct caller cannot take a
        // C++ exception and gets the first number as its HRESULT.
        if (m_bInInvoke)
            throw;
        return AutomationErrorToHResult(error.what());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---- ISupportErrorInfo

HRESULT CKorvelAutomation::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_IKorvelAutomation ? S_OK : S_FALSE;
}

// ---- IDispatch

HRESULT CKorvelAutomation::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo)
        return E_INVALIDARG;
    *pctinfo = 1;
    return S_OK;
}

HRESULT CKorvelAutomation::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
    if (!ppTInfo)
        return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (iTInfo != 0)
        return DISP_E_BADINDEX;
    return m_typeInfo.CopyTo(ppTInfo);
}

HRESULT CKorvelAutomation::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!rgszNames || !rgDispId)
        return E_INVALIDARG;
    // Fails if even one name is unknown, but marks just those with DISPID_UNKNOWN. The ids already
    // found are kept by the loop below.
    const HRESULT hr = DispGetIDsOfNames(m_typeInfo.Get(), rgszNames, cNames, rgDispId);
    if (SUCCEEDED(hr))
        return hr;
    tagEnumCpmType cpm{};
    // Variable names are parsed for a controller type, so without one they stay unknown.
    if (!m_ifTarnCpm || FAILED(m_ifTarnCpm->GetConnectedCpm(&cpm)))
        return DISP_E_UNKNOWNNAME;
    HRESULT result = S_OK;
    for (UINT i = 0; i < cNames; ++i) {
        // With a member's name first and a variable's second, the first keeps its id and just the
        // second is parsed. One name that fits neither makes the whole call fail, though the other
        // ids remain filled in.
        if (rgDispId[i] != DISPID_UNKNOWN)
            continue;
        DISPID id = DISPID_UNKNOWN;
        if (SUCCEEDED(ParseVariableName(platform::Utf8FromOleStr(rgszNames[i]), cpm, &id)))
            rgDispId[i] = id;
        else
            result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

HRESULT CKorvelAutomation::InvokeVariable(DISPID dispId, WORD flags, DISPPARAMS* params, VARIANT* result) {
    std::string text;
    // Turns the id back into a variable's name, which also sorts out numbers that stand for no
    // variable.
    if (FAILED(VariableNameOfDispId(dispId, text)))
        return DISP_E_MEMBERNOTFOUND;
    if (flags == DISPATCH_PROPERTYPUTREF)
        return DISP_E_MEMBERNOTFOUND;
    ResetAutomationError(true);
    // The flags are compared as a whole. What is neither put form above is handled as a read, so a
    // variable written like a method call is read too.
    if (flags == DISPATCH_PROPERTYPUT) {
        if (!params || params->cArgs < 1)
            return DISP_E_BADPARAMCOUNT;
        // Arguments of a dispatch call are stored in reverse order, so a property's new value is
        // at index 0.
        return WritePlcVariable(m_data, dispId, params->rgvarg[0]);
    }
    // A caller that wants no result still causes the read, so its errors and transfer counts are
    // recorded as usual.
    platform::Variant discarded;
    return ReadPlcVariable(m_data, dispId, result ? result : &discarded);
}

HRESULT CKorvelAutomation::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                  VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    // Removes an error object left on this thread by an earlier call, so that the caller cannot
    // mistake it for this one's.
    SetErrorInfo(0, nullptr);
    // Tells Guard to let exceptions through. Each way out below has to clear it, or a later direct
    // call would throw into its caller.
    m_bInInvoke = true;
    HRESULT hr;
    try {
        hr = m_typeInfo->Invoke(static_cast<IKorvelAutomation*>(this), dispIdMember, wFlags, pDispParams, pVarResult,
                                pExcepInfo, puArgErr);
        // Ids that the type library does not know are those that GetIDsOfNames made from variable
        // names.
        if (hr == DISP_E_MEMBERNOTFOUND)
            hr = InvokeVariable(dispIdMember, wFlags, pDispParams, pVarResult);
    } catch (const EKvAutomation& error) {
        m_bInInvoke = false;
        return HandleInvokeError(error.what(), pExcepInfo, puArgErr);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    m_bInInvoke = false;
    return hr;
}

HRESULT CKorvelAutomation::HandleInvokeError(const std::string& text, EXCEPINFO* excepInfo, UINT* argErr) {
    // The third number is preset to "no argument", so a text with only two numbers names no
    // argument.
    long long numbers[3] = {0, 0, static_cast<long long>(kNoAutomationArgument)};
    const int read = ReadAutomationError(text, numbers);
    m_hrLastError = AsHResult(numbers[0]);
    if (read >= 2)
        m_lLastError = static_cast<std::int32_t>(static_cast<std::uint32_t>(numbers[1]));
    const auto argument = static_cast<unsigned>(numbers[2]);
    // Without a second number there is no message to show. E_FAIL replaces S_OK here because a
    // raised error must not end as success.
    if (read < 2)
        return m_hrLastError != S_OK ? m_hrLastError : E_FAIL;
    if (argErr && argument != kNoAutomationArgument)
        *argErr = argument;
    // The marker stays in m_lLastError, so a script sees that the call failed, but neither a
    // description nor an error object is made.
    if (m_lLastError == kAutomationErrorWithoutText)
        return m_hrLastError;

    const std::string description =
        CutToCharacters(m_lLastError ? GetMsgStr(static_cast<int>(m_lLastError)) : "", kAutomationTextMaxChars);
    platform::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.GetAddressOf()))) {
        // Both strings must outlive the setters, which copy them. The casts serve the interface's
        // non-const parameters.
        const std::u16string source = platform::Utf8ToUtf16(kAutomationErrorSource);
        const std::u16string what = platform::Utf8ToUtf16(description);
        create->SetSource(const_cast<LPOLESTR>(source.c_str()));
        create->SetDescription(const_cast<LPOLESTR>(what.c_str()));
        platform::ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(info)))
            SetErrorInfo(0, info.Get());
    }
    // With exceptions switched off the script runs on and has to ask LastError itself. The error
    // is already recorded and the error object set by now.
    if (!m_bEnableExceptions)
        return S_FALSE;
    if (excepInfo) {
        *excepInfo = {};
        // The two strings pass to the caller of Invoke, who frees them.
        excepInfo->bstrSource = platform::BstrFromUtf8(kAutomationErrorSource);
        excepInfo->bstrDescription = platform::BstrFromUtf8(description);
        excepInfo->scode = m_hrLastError;
    }
    return m_hrLastError;
}

// ---- IKorvelAutomation: state

HRESULT CKorvelAutomation::get_Value(VARIANT_BOOL* LastOperationOK) {
    // This getter, those of the last error and its text, and the two transfer counts do not reset
    // the error: they report on the operation before them.
    if (!LastOperationOK)
        return E_INVALIDARG;
    *LastOperationOK = Vb(m_lLastError == 0);
    return S_OK;
}

HRESULT CKorvelAutomation::get_LastError(int* Error) {
    if (!Error)
        return E_INVALIDARG;
    *Error = static_cast<int>(m_lLastError);
    return S_OK;
}

HRESULT CKorvelAutomation::get_LastErrorMsg(BSTR* ErrorMsg) {
    if (!ErrorMsg)
        return E_INVALIDARG;
    // Message 0 stands for no error and gives an empty text, without a look into the message
    // table.
    const std::string text = m_lLastError ? GetMsgStr(static_cast<int>(m_lLastError)) : "";
    *ErrorMsg = platform::BstrFromUtf8(CutToCharacters(text, kAutomationTextMaxChars));
    // A null BSTR for an empty text is a valid answer; for any other text it means that memory ran
    // out.
    return *ErrorMsg || text.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKorvelAutomation::get_LastTransmitedItems(int* TransmitedItems) {
    if (!TransmitedItems)
        return E_INVALIDARG;
    *TransmitedItems = m_data.TransmitedItems;
    return S_OK;
}

HRESULT CKorvelAutomation::get_LastTransmitedBytes(int* TransmitedBytes) {
    if (!TransmitedBytes)
        return E_INVALIDARG;
    *TransmitedBytes = m_data.TransmitedBytes;
    return S_OK;
}

HRESULT CKorvelAutomation::put_EnableExceptions(VARIANT_BOOL value) {
    ResetAutomationError();
    m_bEnableExceptions = value != 0;
    return S_OK;
}

HRESULT CKorvelAutomation::get_EnableExceptions(VARIANT_BOOL* Enabled) {
    if (!Enabled)
        return E_INVALIDARG;
    // Asking for the setting clears the last error, so a script has to read LastError first.
    ResetAutomationError();
    *Enabled = Vb(m_bEnableExceptions);
    return S_OK;
}

// ---- Data

HRESULT CKorvelAutomation::Read(BSTR bstrSource, VARIANT* vpReadData) {
    ResetAutomationError(true);
    // Errors of the transfer are raised as exceptions by the helper, which is why the work itself
    // just returns S_OK.
    return Guard([&] {
        ReadPlcData(m_data, platform::Utf8FromBstr(bstrSource), vpReadData);
        return S_OK;
    });
}

HRESULT CKorvelAutomation::Write(BSTR bstrDest, VARIANT vWriteData) {
    ResetAutomationError(true);
    return Guard([&] {
        WritePlcData(m_data, platform::Utf8FromBstr(bstrDest), vWriteData);
        return S_OK;
    });
}

HRESULT CKorvelAutomation::RandW(BSTR, VARIANT*, BSTR, VARIANT) {
    ResetAutomationError(true);
    return E_NOTIMPL;
}

HRESULT CKorvelAutomation::MultipleRead(VARIANT, VARIANT*, VARIANT*) {
    ResetAutomationError(true);
    return E_NOTIMPL;
}

HRESULT CKorvelAutomation::MultipleWrite(VARIANT, VARIANT, VARIANT*) {
    ResetAutomationError(true);
    return E_NOTIMPL;
}

HRESULT CKorvelAutomation::MultipleRandW(VARIANT, VARIANT*, VARIANT*, VARIANT, VARIANT, VARIANT*) {
    ResetAutomationError(true);
    return E_NOTIMPL;
}

// ---- The controller

HRESULT CKorvelAutomation::get_Connected(VARIANT_BOOL* Connected) {
    if (!Connected)
        return E_INVALIDARG;
    ResetAutomationError();
    *Connected = Vb(IsCommunicationOn());
    return S_OK;
}

HRESULT CKorvelAutomation::put_Connected(VARIANT_BOOL value) {
    ResetAutomationError();
    return Guard([&] {
        const bool wanted = value != 0;
        // The command flips the state, so it is given only when state and wish differ. In mode 2,
        // which counts as off here, True toggles; in mode 1, True does nothing.
        if ((AppServicesPlcMode() != 2) != wanted)
            MainCommands().ToggleCommunication();
        // Not reached (no connection command, or it failed): the caller learns it, never a success.
        if (IsCommunicationOn() != wanted)
            RaiseAutomationMessage(wanted ? automsg::CannotConnect : automsg::CannotDisconnect);
        return S_OK;
    });
}

HRESULT CKorvelAutomation::put_ProgramSent(VARIANT_BOOL) {
    ResetAutomationError();
    return Guard([&] {
        IKvAppMainCommands& commands = MainCommands();
        // The value assigned plays no part: True and False both send the program. Whether it
        // arrived is judged by the run action being enabled afterwards.
        commands.PlcSendCode();
        if (!commands.IsRunActionEnabled())
            RaiseAutomationMessage(automsg::ProgramNotSent);
        return S_OK;
    });
}

HRESULT CKorvelAutomation::get_ProgramSent(VARIANT_BOOL* ProgramSent) {
    if (!ProgramSent)
        return E_INVALIDARG;
    ResetAutomationError();
    // Without a controller object the answer is False, not an error.
    const TPlcClass* plc = AppServicesPlc();
    *ProgramSent = Vb(plc && plc->ProgramVerified);
    return S_OK;
}

HRESULT CKorvelAutomation::put_PlcRun(VARIANT_BOOL value) {
    ResetAutomationError();
    return Guard([&] {
        const HRESULT hr = m_ifKorvelPlcControl->SetRun(value);
        Check(hr, automsg::OperationFailed);
        // The controller did not come to the mode asked for.
        if (hr != S_OK)
            RaiseAutomationMessage(value ? automsg::CannotRun : automsg::CannotHalt);
        return S_OK;
    });
}

HRESULT CKorvelAutomation::get_PlcRun(VARIANT_BOOL* PlcRunning) {
    if (!PlcRunning)
        return E_INVALIDARG;
    // Mode 1 alone counts as running and -1 alone as the error state in get_PlcError, so the two
    // properties are never both True for one mode.
    ResetAutomationError();
    *PlcRunning = Vb(AppServicesPlcMode() == 1);
    return S_OK;
}

HRESULT CKorvelAutomation::get_PlcError(VARIANT_BOOL* PlcError) {
    if (!PlcError)
        return E_INVALIDARG;
    ResetAutomationError();
    *PlcError = Vb(AppServicesPlcMode() == -1);
    return S_OK;
}

HRESULT CKorvelAutomation::put_PlcError(VARIANT_BOOL) {
    ResetAutomationError();
    return E_NOTIMPL;
}

HRESULT CKorvelAutomation::ConnectPlc(BSTR DeviceName, VARIANT_BOOL SharedConnection, unsigned char PlcAddress,
                                      int BaudRate_PlcType, int TimeOut_VaskSystem, VARIANT_BOOL Parity,
                                      VARIANT_BOOL RS485Mode, VARIANT_BOOL SetDTROn) {
    ResetAutomationError();
    // Forgotten before the attempt, so that a refused device name or a failed connection does not
    // leave the previous controller's address in use.
    m_data.PlcAddress = -1;
    const KvConnectPlcTarget target =
        ParseConnectPlcDevice(platform::Utf8FromBstr(DeviceName), BaudRate_PlcType, TimeOut_VaskSystem);
    if (!target.valid)
        return E_INVALIDARG;
    // For a serial line the two shared numbers are the baud rate and the time-out; for the
    // simulation the parsed type and system are used instead. Failures come back as plain results,
    // without a message for LastError.
    const HRESULT hr =
        target.simulated
            ? m_ifKorvelPlcControl->ConnectSimulatedPlc(SharedConnection, PlcAddress, target.cpm, target.system)
            : m_ifKorvelPlcControl->ConnectSerialLinePlc(SharedConnection, PlcAddress, target.port, BaudRate_PlcType,
                                                         Parity, RS485Mode, TimeOut_VaskSystem, SetDTROn);
    if (SUCCEEDED(hr))
        m_data.PlcAddress = PlcAddress;
    return hr;
}

// ---- Groups and projects

HRESULT CKorvelAutomation::get_AppDirectory(BSTR* pbstrAppDirectory) {
    if (!pbstrAppDirectory)
        return E_INVALIDARG;
    ResetAutomationError();
    return Guard([&] {
        // The text belongs to this method once the call succeeds; TakeText copies and frees it
        // before the BSTR is made.
        LPSTR folder = nullptr;
        Check(m_ifKvControlPrjMngr->GetGroupFolder(&folder), automsg::OperationFailed);
        *pbstrAppDirectory = TextToBstr(TakeText(folder));
        return S_OK;
    });
}

HRESULT CKorvelAutomation::put_AppDirectory(BSTR) {
    ResetAutomationError();
    return E_NOTIMPL;
}

void CKorvelAutomation::CloseGroup() {
    VARIANT_BOOL closed = 0;
    // The call may succeed and still report that the group stayed open, so both answers are
    // tested.
    if (FAILED(m_ifKvControlPrjMngr->CloseGroupFile(&closed)) || !closed)
        RaiseAutomationMessage(automsg::CannotCloseGroup);
}

HRESULT CKorvelAutomation::put_ProjectGroup(BSTR value) {
    ResetAutomationError();
    return Guard([&] {
        const std::string file = platform::Utf8FromBstr(value);
        // Assigning an empty name closes the group and opens nothing.
        if (file.empty()) {
            CloseGroup();
            return S_OK;
        }
        platform::ComPtr<ITarnProjectManager> manager;
        Check(m_ifTarnApp.As(manager), automsg::OperationFailed);
        LPSTR open = nullptr;
        Check(manager->GetGroupFileName(&open), automsg::CannotCloseGroup);
        // CloseGroup is called only if a group is open. If it raises, the new file is not touched
        // and the old group stays.
        if (!TakeText(open).empty())
            CloseGroup();
        // A file that cannot be read is told to the script alone: the window's box about it would wait
        // for a user that a hidden environment does not have.
        if (!IsReadableFile(file))
            RaiseAutomationMessage(automsg::CannotOpenGroup);
        int activePlc = 0;
        Check(m_ifKvControlPrjMngr->LoadGroupFile(file.c_str(), &activePlc), automsg::CannotOpenGroup);
        // A file that cannot be read or parsed leaves no group open, though the call succeeds.
        LPSTR opened = nullptr;
        // The name is read only if the call succeeded, and TakeText frees it while testing it.
        if (FAILED(manager->GetGroupFileName(&opened)) || TakeText(opened).empty())
            RaiseAutomationMessage(automsg::CannotOpenGroup);
        return S_OK;
    });
}

HRESULT CKorvelAutomation::get_ProjectGroup(BSTR* bstrGroupFile) {
    if (!bstrGroupFile)
        return E_INVALIDARG;
    ResetAutomationError();
    return Guard([&] {
        LPSTR file = nullptr;
        Check(m_ifTarnProjectManager->GetGroupFileName(&file), automsg::GroupNotOpen);
        *bstrGroupFile = TextToBstr(TakeText(file));
        return S_OK;
    });
}

HRESULT CKorvelAutomation::get_ProjectNames(SAFEARRAY** psaProjectNames) {
    if (!psaProjectNames)
        return E_INVALIDARG;
    ResetAutomationError();
    return Guard([&] {
        // The array handed out holds one string for each line of this text, and the script owns
        // it.
        LPSTR names = nullptr;
        Check(m_ifTarnProjectManager->GetProjectNames(&names), automsg::GroupWithoutProjects);
        *psaProjectNames = TextLinesToSafeArray(TakeText(names));
        return S_OK;
    });
}

HRESULT CKorvelAutomation::get_ProjectNamesAndFiles(SAFEARRAY** psaProjectFiles) {
    if (!psaProjectFiles)
        return E_INVALIDARG;
    ResetAutomationError();
    return Guard([&] {
        LPSTR names = nullptr;
        Check(m_ifTarnProjectManager->GetProjectNamesWithPaths(&names), automsg::GroupWithoutProjects);
        *psaProjectFiles = TextLinesToSafeArray(TakeText(names));
        return S_OK;
    });
}

HRESULT CKorvelAutomation::put_Project(LONG value) {
    ResetAutomationError();
    return Guard([&] {
        // The index is not checked here; one that SetCurProject refuses is reported as a project
        // that was not opened.
        Check(m_ifKvControlPrjMngr->SetCurProject(static_cast<int>(value), VARIANT_FALSE), automsg::ProjectNotOpened);
        return S_OK;
    });
}

HRESULT CKorvelAutomation::get_Project(LONG* plPrjIx) {
    if (!plPrjIx)
        return E_INVALIDARG;
    ResetAutomationError();
    return Guard([&] {
        int index = -1;
        Check(m_ifTarnProjectManager->GetCurProjectIx(&index), automsg::OperationFailed);
        *plPrjIx = index;
        return S_OK;
    });
}

void CKorvelAutomation::ChooseProject(HRESULT lookup, int index) {
    Check(lookup, automsg::OperationFailed);
    // The lookup can succeed and still find nothing, which shows as a negative index.
    if (index < 0)
        RaiseAutomationMessage(automsg::UnknownProject);
    // Choosing a project never switches the communication on for a script.
    Check(m_ifKvControlPrjMngr->SetCurProject(index, VARIANT_FALSE), automsg::ProjectNotOpened);
}

HRESULT CKorvelAutomation::put_ProjectName(BSTR value) {
    ResetAutomationError();
    return Guard([&] {
        const std::string name = platform::Utf8FromBstr(value);
        int index = -1;
        // Kept as a statement of its own: inside the call to ChooseProject, index could be copied
        // before the lookup had written it, since the order of arguments is not fixed.
        const HRESULT lookup = m_ifTarnProjectManager->GetNameIx(name.c_str(), &index);
        ChooseProject(lookup, index);
        return S_OK;
    });
}

HRESULT CKorvelAutomation::put_ProjectFile(BSTR value) {
    ResetAutomationError();
    return Guard([&] {
        const std::string file = platform::Utf8FromBstr(value);
        int index = -1;
        // Separate from the next call for the same reason as in put_ProjectName: index must be
        // written before it is passed.
        const HRESULT lookup = m_ifTarnProjectManager->GetProjectFileIx(file.c_str(), &index);
        ChooseProject(lookup, index);
        return S_OK;
    });
}

HRESULT CKorvelAutomation::get_ProjectName(BSTR* pbstrProjectName) {
    if (!pbstrProjectName)
        return E_INVALIDARG;
    ResetAutomationError();
    return Guard([&] {
        LPSTR name = nullptr;
        Check(m_ifTarnProjectManager->GetCurProjectName(&name), automsg::OperationFailed);
        *pbstrProjectName = TextToBstr(TakeText(name));
        return S_OK;
    });
}

HRESULT CKorvelAutomation::get_ProjectFile(BSTR* pbstrProjectFile) {
    if (!pbstrProjectFile)
        return E_INVALIDARG;
    ResetAutomationError();
    return Guard([&] {
        LPSTR file = nullptr;
        Check(m_ifTarnProjectManager->GetCurProjectFile(&file), automsg::OperationFailed);
        *pbstrProjectFile = TextToBstr(TakeText(file));
        return S_OK;
    });
}

// ---- Building

HRESULT CKorvelAutomation::get_Compiled(VARIANT_BOOL* pbReady) {
    if (!pbReady)
        return E_INVALIDARG;
    ResetAutomationError();
    return Guard([&] {
        // The flag goes to the script as the compiler interface writes it, without a conversion by
        // Vb.
        Check(m_ifTarnCompiler->GetProgramCompiledOK(pbReady), automsg::OperationFailed);
        return S_OK;
    });
}

HRESULT CKorvelAutomation::put_Compiled(VARIANT_BOOL value) {
    ResetAutomationError();
    // Only True starts a build. False is answered with E_INVALIDARG directly, so LastError stays
    // 0.
    if (!value)
        return E_INVALIDARG;
    return Guard([&] {
        int warnings = 0, errors = 0;
        const HRESULT hr = m_ifTarnCompiler->Compile(&warnings, &errors);
        Check(hr, automsg::OperationFailed);
        // A build that failed without counting an error is no success either.
        if (errors != 0 || hr == S_FALSE)
            RaiseAutomationMessage(automsg::CompiledWithErrors);
        return S_OK;
    });
}

// ---- The environment

HRESULT CKorvelAutomation::put_Visible(VARIANT_BOOL value) {
    ResetAutomationError();
    // Uses ShowEnvironment, not the restore and minimize of the application object's SetVisible.
    // Without a main window it succeeds and changes nothing.
    if (IKvMainWindow* main = GetKvAppEnvironment().mainWindow)
        main->ShowEnvironment(value != 0);
    return S_OK;
}

HRESULT CKorvelAutomation::get_Visible(VARIANT_BOOL* IsVisible) {
    if (!IsVisible)
        return E_INVALIDARG;
    ResetAutomationError();
    IKvMainWindow* main = GetKvAppEnvironment().mainWindow;
    *IsVisible = Vb(main && !main->IsMinimized());
    return S_OK;
}

HRESULT CKorvelAutomation::Quit() {
    ResetAutomationError();
    return Guard([&] {
        // Goes through the application object's Quit and so through the same ending as for any
        // other client of it.
        Check(m_ifTarnApp->Quit(), automsg::OperationFailed);
        return S_OK;
    });
}

// ---- The class object

CKorvelAutomationFactory::CKorvelAutomationFactory() {
    // Once loaded, this use keeps the type information in memory between one script object and the
    // next, so it need not be loaded again for each.
    LoadAutomationTypeInfo();
}

CKorvelAutomationFactory::~CKorvelAutomationFactory() { ReleaseAutomationTypeInfo(); }

HRESULT CKorvelAutomationFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    platform::ComPtr<CKorvelAutomation> object;
    try {
        // Each call makes a new object with its own last error and counts; what they share is the
        // application object behind them.
        object.Attach(new CKorvelAutomation);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // An object that cannot connect is destroyed on return by its pointer, and the script gets the
    // reason as the result.
    if (const HRESULT hr = object->Connect(); FAILED(hr))
        return hr;
    // The local reference ends here, so the client's is the only one left. A refused interface
    // therefore destroys the object.
    return object->QueryInterface(riid, ppvObject);
}

// Succeeds without counting, so a lock does not keep the program running.
HRESULT CKorvelAutomationFactory::LockServer(BOOL) { return S_OK; }
