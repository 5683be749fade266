/*
 * Ties the plug-in to its host and runs the UDP gateway while communication with a simulated
 * controller is on. InstallPlugin connects the event sinks and the communication loop hook,
 * OnGroupChanged finds the check box on the connection page, and OnCommunOnOff replaces the
 * gateway at each switch if that box is held. KorvelPlcCommLoopHook then lends each pass's
 * transfer to the gateway in place. They share the one PluginState, whose gateway pointer changes
 * hands only under its gatewayLock.
 */
#include "TCoClassKorvelPlcImpl.h"

#include "KvGatewaySettings.h"
#include "automation/KvCreateApplication.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/HResult.h"
#include "platform/com/TaskMemory.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Sync.h"
#include "plccomm/KvCommLoopHooks.h"
#include "projects/IKvOptionTree.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

using platform::ComPtr;

namespace {

constexpr const char* kTypeNodeName = "PlcType";
constexpr const char* kCheckBoxName = "KorvelPlcCB";
constexpr const char* kLabelName = "KorvelPlcL";
constexpr const char* kDefaultErrorCaption = "Popis chyby";

// Process-wide, never destroyed: the communication thread may call the hook while statics go.
struct PluginState {
    ComPtr<ITarnProjectManager> manager;
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> commStatePoint;
    ULONG commStateCookie = 0;
    ComPtr<IConnectionPoint> projectPoint;
    ULONG projectCookie = 0;
    ComPtr<IKorvelCommLoop> commLoop;
    DWORD hookHandle = 0;
    DWORD clickHandle = 0;
    HWND checkBox = 0;

    // The hook uses the gateway only while it holds this lock, and a gateway leaves only under it, so no
    // pass ever uses a gateway being stopped or deleted.
    std::mutex gatewayLock;
    std::unique_ptr<KvEthernetCommunication> gateway;
    // Goes up by one for each gateway put in place, even one that failed to start, so a reader can
    // tell a new gateway from the one before it.
    int generation = 0;
    KorvelPlcGatewayOptions options;

    int comInitCalls = 0;
    bool comInitSucceeded = false;
};

PluginState& State() {
    static auto* state = new PluginState;
    return *state;
}

std::atomic<long> g_objects{0};
std::atomic<long> g_serverLocks{0};

// Stops and deletes the gateway that runs, if any.
void StopGateway() {
    PluginState& s = State();
    std::unique_ptr<KvEthernetCommunication> gateway;
    {
        // Taking the lock waits for a pass that is using the gateway. Stop then runs outside it,
        // because it waits for the worker and may dispatch messages meanwhile, and the hook must
        // not be blocked for that long.
        std::lock_guard g(s.gatewayLock);
        gateway = std::move(s.gateway);
    }
    if (gateway)
        gateway->Stop();
}

// Disconnects whatever InstallPlugin obtained, the hook before the gateway stops.
void Disconnect() {
    PluginState& s = State();
    if (s.commLoop) {
        s.commLoop->RemoveFromCommLoop(s.hookHandle);
        s.commLoop.Reset();
    }
    if (s.hookHandle) {
        UnregisterCommLoopFunction(s.hookHandle);
        s.hookHandle = 0;
    }
    StopGateway();
    if (s.projectPoint) {
        // The cookie is still 0 when the point was found but Advise did not succeed; then there is
        // only the reference to drop.
        if (s.projectCookie)
            s.projectPoint->Unadvise(s.projectCookie);
        s.projectPoint.Reset();
    }
    s.projectCookie = 0;
    if (s.commStatePoint) {
        if (s.commStateCookie)
            s.commStatePoint->Unadvise(s.commStateCookie);
        s.commStatePoint.Reset();
    }
    s.commStateCookie = 0;
    s.container.Reset();
    s.manager.Reset();
    if (s.clickHandle) {
        platform::UnregisterControlClickFunction(s.clickHandle);
        s.clickHandle = 0;
    }
    // The library goes after its uninstallation; a later installation finds the box afresh.
    s.checkBox = 0;
    DeleteGatewayLock();
}

// The project manager for OnGroupChanged: the one held since InstallPlugin (it is the application
// object's), else the application object created anew.
HRESULT ProjectManager(ComPtr<ITarnProjectManager>& manager) {
    if (State().manager) {
        manager = State().manager;
        return S_OK;
    }
    return CreateKorvelApplication(IID_ITarnProjectManager, manager.GetVoidAddressOf());
}

// The control of the connection page's connection-type node, or 0.
HWND ConnectionTypeControl(ITarnProjectManager* manager) {
    ULONG node = 0;
    if (FAILED(manager->SearchNodeName(kTypeNodeName, &node)) || node == 0)
        return 0;
    // The node's data is its cookie; the tree is the manager's, in this process.
    ULONG treeHandle = 0;
    if (FAILED(manager->GetTree(&treeHandle)))
        return 0;
    IKvOptionTree* tree = FindOptionTree(treeHandle);
    if (!tree)
        return 0;
    ULONG control = 0;
    if (FAILED(manager->GetNodeWinCtrl(tree->NodeData(node), &control)))
        return 0;
    return control;
}

} // namespace

TCoClassKorvelPlcImpl::TCoClassKorvelPlcImpl() { ++g_objects; }

TCoClassKorvelPlcImpl::~TCoClassKorvelPlcImpl() { --g_objects; }

// A failure at any step goes through Disconnect before the error is returned, so the host never
// keeps a half-connected plug-in. Only the sink steps show a message box; the other errors are
// just returned.
HRESULT TCoClassKorvelPlcImpl::InstallPlugin(IUnknown* pUnkServer, ULONG) {
    PluginState& s = State();
    CreateGatewayLock();
    if (!pUnkServer) {
        Disconnect();
        return E_POINTER;
    }
    HRESULT hr = pUnkServer->QueryInterface(IID_ITarnProjectManager, s.manager.GetVoidAddressOf());
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    // Steps whose failure the user is told of.
    const auto connectSinks = [&]() -> HRESULT {
        HRESULT r = pUnkServer->QueryInterface(IID_IConnectionPointContainer, s.container.GetVoidAddressOf());
        if (FAILED(r))
            return r;
        ComPtr<IUnknown> self;
        if (FAILED(r = QueryInterface(IID_IUnknown, self.GetVoidAddressOf())))
            return r;
        if (FAILED(r = s.container->FindConnectionPoint(IID_IKorvelCommStateEvent, s.commStatePoint.GetAddressOf())))
            return r;
        if (FAILED(r = s.commStatePoint->Advise(self.Get(), &s.commStateCookie)))
            return r;
        if (FAILED(r = s.container->FindConnectionPoint(IID_ITarnProjectEvents, s.projectPoint.GetAddressOf())))
            return r;
        // If this second Advise fails, the first sink is already connected; its cookie lies in the
        // state, where Disconnect finds it.
        return s.projectPoint->Advise(self.Get(), &s.projectCookie);
    };
    hr = connectSinks();
    if (FAILED(hr)) {
        ShowErrorCodeBox(hr, "");
        // The environment treats the plug-in as not loaded and never uninstalls it: nothing obtained
        // may stay connected.
        Disconnect();
        return hr;
    }
    hr = pUnkServer->QueryInterface(IID_IKorvelCommLoop, s.commLoop.GetVoidAddressOf());
    if (SUCCEEDED(hr)) {
        // The handle is stored before it is added to the loop, so Disconnect can unregister the
        // function even when AddToCommLoop fails.
        s.hookHandle = RegisterCommLoopFunction(&KorvelPlcCommLoopHook);
        hr = s.commLoop->AddToCommLoop(s.hookHandle);
    }
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    return S_OK;
}

HRESULT TCoClassKorvelPlcImpl::UninstallPlugin() {
    Disconnect();
    return S_OK;
}

HRESULT TCoClassKorvelPlcImpl::GetUsedKorvelVersion(ULONG* pdwBCDHexVersion) {
    if (!pdwBCDHexVersion)
        return E_POINTER;
    *pdwBCDHexVersion = kKorvelPlcUsedVersion;
    return S_OK;
}

HRESULT TCoClassKorvelPlcImpl::GetPluginDescription(LPSTR* plpszDescr, int* piReserved) {
    if (!plpszDescr)
        return E_POINTER;
    // One more for the terminating zero, which the memcpy below copies along. By COM convention
    // the caller frees the block with CoTaskMemFree.
    const std::size_t size = std::strlen(kKorvelPlcDescription) + 1;
    *plpszDescr = static_cast<LPSTR>(CoTaskMemAlloc(size));
    if (!*plpszDescr)
        return E_OUTOFMEMORY;
    std::memcpy(*plpszDescr, kKorvelPlcDescription, size);
    if (piReserved)
        *piReserved = 0;
    return S_OK;
}

// Any switch, on or off, first stops the gateway that runs, so there are never two at once and a
// new one picks up the current settings. The answer is S_OK even when no gateway results.
HRESULT TCoClassKorvelPlcImpl::OnCommunOnOff(VARIANT_BOOL bCommOn, const tagKvBasicPlcInfo* strKvBasicPlcInfo) {
    PluginState& s = State();
    // A gateway is created only past this test, and the box is forgotten only in Disconnect, which
    // stops the gateway first; so without a box there is none to stop.
    if (!s.checkBox)
        return S_OK;
    StopGateway();
    if (!bCommOn || !strKvBasicPlcInfo || !strKvBasicPlcInfo->vbIsSimulated)
        return S_OK;
    if (!platform::GetWindowLayer().IsControlChecked(s.checkBox))
        return S_OK;
    const KvGatewaySettings settings = ReadGatewaySettings();
    auto gateway = std::make_unique<KvEthernetCommunication>(s.options.port, settings.bindAddress,
                                                             s.options.queueTimeoutMs, settings.allowedPeers);
    if (gateway->Status() != 0)
        return S_OK;
    GatewayControllerAddress = strKvBasicPlcInfo->bAdrPlc;
    // A gateway that did not start stays and answers nothing until the next switch removes it.
    gateway->Start();
    // The lock is taken only now because Start may wait and dispatch messages; the hook sees the
    // gateway once that wait is over.
    std::lock_guard g(s.gatewayLock);
    s.gateway = std::move(gateway);
    ++s.generation;
    return S_OK;
}

// Does its work only until the check box is held. Whatever is missing before that ends the call
// with S_OK and nothing remembered as failed, so the next group change tries again.
HRESULT TCoClassKorvelPlcImpl::OnGroupChanged(LPCSTR) {
    PluginState& s = State();
    if (s.checkBox)
        return S_OK;
    // ProjectManager may have to create the application object, which needs COM initialized on
    // this thread.
    EnsureComInitialized();
    ComPtr<ITarnProjectManager> manager;
    if (FAILED(ProjectManager(manager)) || !manager)
        return S_OK;
    const HWND control = ConnectionTypeControl(manager.Get());
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    const HWND parent = control ? layer.ControlParent(control) : 0;
    if (!parent)
        return S_OK;
    const std::vector<platform::ControlChild> children = layer.ControlChildren(parent);
    for (const platform::ControlChild& child : children) {
        if (child.name != kCheckBoxName)
            continue;
        layer.ShowControl(child.control);
        // Registered once and kept: if the named control turns out not to be a check box, later
        // calls come through here again and reuse the handle.
        if (!s.clickHandle)
            s.clickHandle = platform::RegisterControlClickFunction(&IgnoreCheckBoxClick);
        layer.SetControlTag(child.control, s.clickHandle);
        if (child.checkBox)
            s.checkBox = child.control;
        break;
    }
    // A loop of its own, since the first one stops at the box and the label may stand before or
    // after it among the children.
    for (const platform::ControlChild& child : children) {
        if (child.name == kLabelName) {
            layer.ShowControl(child.control);
            break;
        }
    }
    return S_OK;
}

HRESULT KorvelPlcCommLoopHook(DWORD transfer, DWORD, LONG, DWORD) {
    PluginState& s = State();
    // Held during the whole relay, which is what makes StopGateway wait for the pass to finish.
    std::lock_guard g(s.gatewayLock);
    // A pass without a transfer (0) has nothing to relay through, so a queued request stays for a
    // later one.
    if (s.gateway && transfer)
        s.gateway->TransferRequest(transfer);
    return 0;
}

// Empty on purpose: the tick is read by OnCommunOnOff at the next switch, so a click by itself
// neither starts nor stops a gateway.
void IgnoreCheckBoxClick(HWND) {}

HRESULT ShowErrorCodeBox(HRESULT code, const std::string& caption) {
    // For code 0 the thread's last error is shown instead, read first because later calls could
    // overwrite it. The caller still gets back the code it passed in.
    const DWORD shown = code != 0 ? static_cast<DWORD>(code) : GetLastError();
    std::string text = platform::SystemErrorText(shown);
    if (text.empty()) {
        char number[16];
        // With no system text the number stands in: E_POINTER would show as "0x80004003". That is
        // ten characters and the zero, within the 16 of the buffer.
        std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(shown));
        text = number;
    }
    platform::GetWindowLayer().MessageBox(0, text, caption.empty() ? kDefaultErrorCaption : caption,
                                          MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return code;
}

// Only the first call reaches CoInitialize. It is marked as made even if it fails, so it is not
// tried again until ReleaseComInitialization resets the mark.
void EnsureComInitialized() {
    PluginState& s = State();
    if (s.comInitCalls != 0)
        return;
    s.comInitCalls = 1;
    s.comInitSucceeded = SUCCEEDED(CoInitialize(nullptr));
}

// CoUninitialize has to balance a successful CoInitialize on the same thread, so call this on the
// thread that ran EnsureComInitialized. After a failed initialization only the marks are reset.
void ReleaseComInitialization() {
    PluginState& s = State();
    if (s.comInitCalls == 1 && s.comInitSucceeded)
        CoUninitialize();
    s.comInitCalls = 0;
    s.comInitSucceeded = false;
}

long KorvelPlcObjectCount() { return g_objects.load(); }

HRESULT KorvelPlcGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The out pointer is already null here, so a caller asking for another class is not left with
    // a stale one.
    if (rclsid != CLSID_CoClassKorvelPlc)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto factory = platform::MakeComObject<platform::ClassFactory<TCoClassKorvelPlcImpl>>(&g_serverLocks);
    return factory->QueryInterface(riid, ppv);
}

// Both counts matter: a client may hold a server lock while no plug-in object exists, and the code
// must stay loaded for either.
bool KorvelPlcCanUnload() { return g_objects.load() == 0 && g_serverLocks.load() == 0; }

// Takes effect with the next gateway OnCommunOnOff creates; one that runs keeps the port and
// timeout it was built with.
void SetKorvelPlcGatewayOptions(const KorvelPlcGatewayOptions& options) { State().options = options; }

// A copy taken under the lock, so the gateway cannot be removed while its values are read. Without
// a gateway only the generation is filled in.
KorvelPlcGatewayView KorvelPlcGateway() {
    PluginState& s = State();
    std::lock_guard g(s.gatewayLock);
    KorvelPlcGatewayView view;
    view.generation = s.generation;
    if (s.gateway) {
        view.exists = true;
        view.port = s.gateway->BoundPort();
        view.address = s.gateway->BoundAddress();
        view.status = s.gateway->Status();
    }
    return view;
}

// 0 until OnGroupChanged has found the box, and again after Disconnect.
HWND KorvelPlcHeldCheckBox() { return State().checkBox; }
