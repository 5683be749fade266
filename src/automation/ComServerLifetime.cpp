/*
 * Runs the process as a COM server from start-up to exit. StartComServer registers the class
 * objects suspended, opens them together and creates the long-lived application and automation
 * objects; ExitComServer undoes this in a fixed order. Both work on one ServerState, whose cookies
 * and pointers show what is still to be undone. A COM client's Quit takes another way: it closes
 * the project group, lowers the start count and leaves the closing of the main window to a timer.
 */
#include "ComServerLifetime.h"

#include "CKorvel.h"
#include "CKorvelPlcCommunicationsFactory.h"
#include "KvAppEnvironment.h"
#include "KvOrdanixConnectionSinks.h"
#include "KvPrjMngrRegistries.h"
#include "kvutils/KvMessageBox.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassObjects.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/KvAssert.h"
#include "shell/KvStartSwitches.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kSource = "ComServerLifetime";

// Atomic, so that objects created and released on different threads do not lose a count.
std::atomic<long> g_serverObjects{0};

// A cookie of 0 means that the class is not registered, which lets ExitComServer run over a
// start-up that got only part of the way.
struct ServerState {
    KvComServerStart start;
    DWORD appCookie = 0;
    DWORD servicesCookie = 0;
    DWORD communicationCookie = 0;
    DWORD automationCookie = 0;
    platform::ComPtr<IClassFactory> appClass;
    platform::ComPtr<IClassFactory> servicesClass;
    platform::ComPtr<IUnknown> communicationClass;
    platform::ComPtr<IUnknown> application;
    platform::ComPtr<IUnknown> automation;
};

ServerState& State() {
    static ServerState state;
    return state;
}

void QuitTimerProc() {
    IKvMainWindow* main = GetKvAppEnvironment().mainWindow;
    if (!main)
        return;
    // The close is posted, not sent, so this procedure goes on to kill its timer before the window
    // handles the message. Without the kill, another WM_CLOSE would follow each period.
    platform::GetWindowLayer().PostMessage(main->Handle(), WM_CLOSE, 0, 0);
    main->KillTimer(kQuitTimerId);
}

// Clears the cookie after use, so a second call for the same class does nothing.
void Revoke(DWORD& cookie) {
    if (cookie == 0)
        return;
    const HRESULT hr = CoRevokeClassObject(cookie);
    KV_ASSERT(SUCCEEDED(hr), kSource);
    cookie = 0;
}

} // namespace

void AddComServerObject() { ++g_serverObjects; }
void ReleaseComServerObject() { --g_serverObjects; }
long GetComServerObjectCount() { return g_serverObjects.load(); }

void SetComStartCount(int count) { SetStartedByComCount(count); }

int GetComStartCount() { return GetStartedByComCount(); }

HRESULT QuitComStartedEnvironment(IKvControlPrjMngr& application) {
    if (GetStartedByComCount() == 0)
        return S_FALSE;
    VARIANT_BOOL closed = 0;
    // The group is closed before the count is lowered. If that fails or the user refuses, the
    // count is unchanged and the client can call Quit again.
    const HRESULT hr = application.CloseGroupFile(&closed);
    if (FAILED(hr))
        return hr;
    if (!closed)
        return E_FAIL;
    // A count of 2 falls to 1 and the environment stays; a count of 1 falls to 0 and goes on to
    // the timer.
    if (LowerStartedByComCount() != 0)
        return S_FALSE;
    IKvMainWindow* main = GetKvAppEnvironment().mainWindow;
    return main && main->SetTimer(kQuitTimerId, kQuitTimerPeriodMs, QuitTimerProc) ? S_OK : E_FAIL;
}

HRESULT StartComServer(const KvComServerStart& start) {
    ServerState& s = State();
    s.start = start;
    // Set before the classes are opened, so that the first call from another process already finds
    // its runner.
    if (start.callRunner)
        platform::SetLocalServerCallRunner(start.callRunner);
    KvOrdanixConnectionSinks::FollowConnections();

    // Suspended classes are not handed to clients until CoResumeClassObjects, so no client meets a
    // half-registered server.
    constexpr DWORD flags = REGCLS_SUSPENDED | REGCLS_MULTIPLEUSE;
    s.appClass = platform::MakeComObject<CKorvelFactory>();
    s.servicesClass = platform::MakeComObject<CKorvelFreeServicesFactory>();
    s.communicationClass = start.communicationServicesClass;
    if (!s.communicationClass)
        s.communicationClass = platform::MakeComObject<CKorvelPlcCommunicationsFactory>();
    HRESULT hr =
        CoRegisterClassObject(CLSID_KorvelApp, s.appClass.Get(), CLSCTX_LOCAL_SERVER, flags, &s.appCookie);
    // Each registration runs only if the ones before it succeeded. Cookies already gained stay in
    // the state, where ExitComServer finds them.
    if (SUCCEEDED(hr))
        hr = CoRegisterClassObject(CLSID_KorvelFreeCompileServices, s.servicesClass.Get(),
                                   CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, flags, &s.servicesCookie);
    if (SUCCEEDED(hr))
        hr = CoRegisterClassObject(CLSID_KorvelPlcCommunicationServices, s.communicationClass.Get(),
                                   CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, flags, &s.communicationCookie);
    if (SUCCEEDED(hr) && start.automationClass)
        hr = CoRegisterClassObject(CLSID_KorvelAutomationServices, start.automationClass, CLSCTX_LOCAL_SERVER,
                                   flags, &s.automationCookie);
    if (FAILED(hr))
        return hr;

    hr = CoResumeClassObjects();
    if (hr == E_ACCESSDENIED) {
        // The classes are still served to the process's own parts; only other programs cannot come in.
        std::fprintf(stderr,
                     "korvel: other programs cannot reach the environment: the folder '%s' is refused\n",
                     platform::LocalServerFolder().c_str());
    } else if (FAILED(hr)) {
        return hr;
    }

    // Created straight from the factory, without going through activation, so it also works when
    // the socket folder was refused above. This call also replaces the E_ACCESSDENIED still held
    // in hr.
    hr = s.appClass->CreateInstance(nullptr, IID_IUnknown, s.application.GetVoidAddressOf());
    if (FAILED(hr))
        return hr;
    if (start.automationClass) {
        platform::ComPtr<IClassFactory> automationClass;
        hr = start.automationClass->QueryInterface(IID_IClassFactory, automationClass.GetVoidAddressOf());
        if (SUCCEEDED(hr))
            hr = automationClass->CreateInstance(nullptr, IID_IUnknown, s.automation.GetVoidAddressOf());
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void ExitComServer() {
    ServerState& s = State();
    Revoke(s.communicationCookie);
    s.communicationClass.Reset(); // its creator thread ends here
    Revoke(s.servicesCookie);
    s.servicesClass.Reset();
    if (s.start.unadviseAllSinkServers)
        s.start.unadviseAllSinkServers();
    // The held object is released before its class is revoked; the application object and its
    // class follow the same order below.
    s.automation.Reset();
    Revoke(s.automationCookie);
    if (s.start.enableKas && s.application) {
        s.application->AddRef();
        // Release returns the count that remains, and one of those references is the state's own.
        // With two outside references the count goes from 3 to 4 and back to 3, and 2 are
        // reported.
        const ULONG others = s.application->Release() - 1;
        if (others > 0)
            ShowMessageBoxStr(0, "Unreleased itf count: " + std::to_string(others), MB_ICONERROR,
                              "Korvel close");
    }
    s.application.Reset();
    ClearPrjMngrRegistries(); // holders and nodes still registered go with their registries
    Revoke(s.appCookie);
    s.appClass.Reset();
    s.start = {};
    KvOrdanixConnectionSinks::StopFollowingConnections();
    platform::SetLocalServerCallRunner({});
    // Comes last because the revocations and releases above still need COM. The state's pointers
    // are all empty by now, so its destructor at process end has nothing left to release.
    CoUninitialize();
}

platform::ComPtr<ITarnApp> GetEnvironmentApplication() {
    platform::ComPtr<ITarnApp> app;
    if (State().application)
        State().application.As(app);
    return app;
}
