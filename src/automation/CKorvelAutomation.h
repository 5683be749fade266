// The automation object (coclass KorvelAutomationServices): scripts drive the running environment
// through it, early bound over IKorvelAutomation or late bound over IDispatch, where controller
// variables ("X0.3", "RW10") also serve as members. It keeps almost no state: every call goes to the
// application object or to the windows and controller object behind it.
//
// Errors: a member that fails raises EKvAutomation. Called early bound, the member itself answers with
// the HRESULT alone and the error state stays clear; called through Invoke, Invoke records the error
// (Value, LastError, LastErrorMsg), sets the thread's error information and fills the caller's
// EXCEPINFO, or answers S_FALSE when the script turned exceptions off.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "automation/KvAutomationData.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/TypeInfo.h"

#include <string>
#include <string_view>

// The error source that late-bound callers see.
inline constexpr const char* kAutomationErrorSource = "KorvelAutomation";
// The longest error text handed out, in characters.
constexpr std::size_t kAutomationTextMaxChars = 511;

// Message ids of the members other than the data calls.
namespace automsg {
constexpr long CannotCloseGroup = 12227;
constexpr long CannotOpenGroup = 12228;
constexpr long GroupNotOpen = 12230;
constexpr long GroupWithoutProjects = 12231;
constexpr long ProjectNotOpened = 12232;
constexpr long UnknownProject = 12233;
} // namespace automsg

// The shared type information of IKorvelAutomation: from the registered library (1.0, neutral locale),
// else from the image the program carries. Each load takes one reference, each release gives one back.
HRESULT LoadAutomationTypeInfo();
void ReleaseAutomationTypeInfo();
// The loaded type information (null before the first load).
platform::ComPtr<ITypeInfo> AutomationTypeInfo();

// The HRESULT of an automation error text: its first number, E_FAIL without one.
HRESULT AutomationErrorToHResult(const std::string& text);

// Lines of a text split at CR, LF or CR LF (a final line break adds none) as a one-dimensional array of
// VARIANT holding BSTRs, lower bound 0. Raises 12208, 12209 or 12210 when the array cannot be made,
// opened or closed.
SAFEARRAY* TextLinesToSafeArray(const std::string& text);

// What ConnectPlc makes of its device name and of the two arguments whose meaning depends on it.
// "SIM" in any case: the simulated controller, where the defaults 38400 and 500 stand for cpm380B and
// tsQL380 and other values are the unit and system themselves. Otherwise "COM" in any case and a decimal
// number up to 2147483647 (what follows it is ignored): the serial line's port index, COM0 and COM1 both
// 0. Anything else is refused.
struct KvConnectPlcTarget {
    bool valid = false;
    bool simulated = false;
    tagEnumCpmType cpm{};
    tagEnumVaskSystem system{};
    int port = 0;
};
KvConnectPlcTarget ParseConnectPlcDevice(std::string_view device, int baudRatePlcType, int timeOutVaskSystem);

// The first characters of a UTF-8 text, never cutting one in two.
std::string CutToCharacters(std::string_view text, std::size_t maxChars);

class CKorvelAutomation final : public platform::ComObject<IKorvelAutomation, ISupportErrorInfo> {
public:
    // Takes one reference on the shared type information (loaded by the class object).
    CKorvelAutomation();
    ~CKorvelAutomation() override;
    // Reaches the application object (the environment's own class object inside the environment)
    // and asks it for the six interfaces the members use.
    HRESULT Connect();

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IKorvelAutomation
    HRESULT get_Value(VARIANT_BOOL* LastOperationOK) override;
    HRESULT Read(BSTR bstrSource, VARIANT* vpReadData) override;
    HRESULT Write(BSTR bstrDest, VARIANT vWriteData) override;
    HRESULT RandW(BSTR bstrSource, VARIANT* vpReadData, BSTR bstrDest, VARIANT vWriteData) override;
    HRESULT MultipleRead(VARIANT vReadRequests, VARIANT* pvLengths, VARIANT* pvReadData) override;
    HRESULT MultipleWrite(VARIANT vWriteRequests, VARIANT vWriteData, VARIANT* pvLengths) override;
    HRESULT MultipleRandW(VARIANT vReadRequests, VARIANT* pvReadLengths, VARIANT* pvReadData, VARIANT vWriteRequests,
                          VARIANT vWriteData, VARIANT* pvWriteLengths) override;
    HRESULT get_LastError(int* Error) override;
    HRESULT get_LastErrorMsg(BSTR* ErrorMsg) override;
    HRESULT get_LastTransmitedItems(int* TransmitedItems) override;
    HRESULT get_LastTransmitedBytes(int* TransmitedBytes) override;
    HRESULT get_Connected(VARIANT_BOOL* Connected) override;
    HRESULT put_Connected(VARIANT_BOOL value) override;
    HRESULT put_EnableExceptions(VARIANT_BOOL value) override;
    HRESULT get_EnableExceptions(VARIANT_BOOL* Enabled) override;
    HRESULT put_ProgramSent(VARIANT_BOOL value) override;
    HRESULT get_ProgramSent(VARIANT_BOOL* ProgramSent) override;
    HRESULT put_PlcRun(VARIANT_BOOL value) override;
    HRESULT get_PlcRun(VARIANT_BOOL* PlcRunning) override;
    HRESULT get_PlcError(VARIANT_BOOL* PlcError) override;
    HRESULT put_PlcError(VARIANT_BOOL value) override;
    HRESULT ConnectPlc(BSTR DeviceName, VARIANT_BOOL SharedConnection, unsigned char PlcAddress, int BaudRate_PlcType,
                       int TimeOut_VaskSystem, VARIANT_BOOL Parity, VARIANT_BOOL RS485Mode,
                       VARIANT_BOOL SetDTROn) override;
    HRESULT get_AppDirectory(BSTR* pbstrAppDirectory) override;
    HRESULT put_AppDirectory(BSTR value) override;
    HRESULT put_ProjectGroup(BSTR value) override;
    HRESULT get_ProjectGroup(BSTR* bstrGroupFile) override;
    HRESULT get_ProjectNames(SAFEARRAY** psaProjectNames) override;
    HRESULT get_ProjectNamesAndFiles(SAFEARRAY** psaProjectFiles) override;
    HRESULT put_Project(LONG value) override;
    HRESULT get_Project(LONG* plPrjIx) override;
    HRESULT put_ProjectName(BSTR value) override;
    HRESULT get_ProjectName(BSTR* pbstrProjectName) override;
    HRESULT put_ProjectFile(BSTR value) override;
    HRESULT get_ProjectFile(BSTR* pbstrProjectFile) override;
    HRESULT get_Compiled(VARIANT_BOOL* pbReady) override;
    HRESULT put_Compiled(VARIANT_BOOL value) override;
    HRESULT put_Visible(VARIANT_BOOL value) override;
    HRESULT get_Visible(VARIANT_BOOL* IsVisible) override;
    HRESULT Quit() override;

private:
    // Clears the recorded error (and, for the data calls, the transfer counters).
    void ResetAutomationError(bool counters = false);
    // Runs a member's work under the error protocol: an automation error goes on to Invoke when the
    // call came through it, else its HRESULT is the answer.
    template <class Work> HRESULT Guard(Work&& work);
    // Invoke's side of the protocol.
    HRESULT HandleInvokeError(const std::string& text, EXCEPINFO* excepInfo, UINT* argErr);
    // A controller variable reached by its DISPID.
    HRESULT InvokeVariable(DISPID dispId, WORD flags, DISPPARAMS* params, VARIANT* result);
    // Chooses the project of the index a lookup gave.
    void ChooseProject(HRESULT lookup, int index);
    void CloseGroup();

    bool m_bInInvoke = false;
    bool m_bEnableExceptions = true;
    long m_lLastError = 0;
    HRESULT m_hrLastError = S_OK;
    // The station address and both transfer counters live in the data calls' context.
    KvAutomationDataContext m_data;

    platform::ComPtr<ITypeInfo> m_typeInfo;
    platform::ComPtr<ITarnApp> m_ifTarnApp;
    platform::ComPtr<ITarnCpm> m_ifTarnCpm;
    platform::ComPtr<ITarnCompiler> m_ifTarnCompiler;
    platform::ComPtr<ITarnProjectManager> m_ifTarnProjectManager;
    platform::ComPtr<IKvControlPrjMngr> m_ifKvControlPrjMngr;
    platform::ComPtr<IKorvelPlcControl> m_ifKorvelPlcControl;
};

// The class object: a new automation object for every CreateInstance.
class CKorvelAutomationFactory final : public platform::ComObject<IClassFactory> {
public:
    CKorvelAutomationFactory();
    ~CKorvelAutomationFactory() override;
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    // The process's lifetime follows the application object alone.
    HRESULT LockServer(BOOL fLock) override;
};
