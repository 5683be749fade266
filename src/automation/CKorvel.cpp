/*
 * Implements the part of the shared application object that covers its identity, its window and
 * controller queries, and its event registration. The factory makes the object on first demand and
 * finds it again through g_instance, which holds no reference, so the destructor has to clear that
 * pointer. Window and controller calls go through the pointers in g_environment and fall back to a
 * neutral answer when one is null. Event sinks are attached by interface id through the table of
 * connection points and detached by cookie alone.
 */
#include "CKorvel.h"

#include "ComServerLifetime.h"
#include "KvAppEnvironment.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/BStr.h"
#include "platform/com/TaskMemory.h"

#include <mutex>

namespace {

std::mutex g_instanceLock;
CKorvel* g_instance = nullptr; // the one application object, without a reference of its own

// Replaced as a whole by SetKvAppEnvironment. Its mainWindow and controller may be null, so each
// use here tests them first.
KvAppEnvironment g_environment;

// Unadvise looks for a cookie in this order, then gives it to the project-manager tree point.
constexpr int kUnadviseOrder[] = {kPointMessages, kPointFiles,    kPointTextEditor, kPointIECGraphicEditor,
                                  kPointProject,  kPointCompiler, kPointDesktop,    kPointDock,
                                  kPointCpm,      kPointCommLoop, kPointCommState,  kPointOnlineChanges};

// The point that carries the interface, in table order; null when none.
KvConnectionPoint* PointOf(REFIID iid) {
    // A slot of the table may be null, so the pointer is tested before its id is compared.
    for (int n = 0; n < kPointCount; ++n)
        if (KvConnectionPoint* point = GetConnectionPoint(n); point && point->EventIid() == iid)
            return point;
    return nullptr;
}

} // namespace

void SetKvAppEnvironment(const KvAppEnvironment& environment) {
    g_environment = environment;
}

const KvAppEnvironment& GetKvAppEnvironment() {
    return g_environment;
}

// On failure *out is null, so a caller never sees an old pointer. The pointer out itself is not
// tested.
HRESULT HandOutText(const std::string& text, LPSTR* out) {
    *out = platform::CoTaskStrFromUtf8(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- Identity

CKorvel::CKorvel()
    : fireCentre_(static_cast<IConnectionPointContainer*>(this)), compileServicesHost_(MakeAppCompileServicesHost(*this)) {
    // Only a raw pointer is registered; compileServicesHost_ keeps the ownership, which is why the
    // destructor must withdraw it before the members go.
    SetCompileServicesHost(compileServicesHost_.get());
}

CKorvel::~CKorvel() {
    // A host registered by someone else in the meantime stays in place.
    if (GetCompileServicesHost() == compileServicesHost_.get())
        SetCompileServicesHost(nullptr);
    std::lock_guard lock(g_instanceLock);
    if (g_instance == this)
        g_instance = nullptr;
}

bool HasKorvelInstance() {
    std::lock_guard lock(g_instanceLock);
    return g_instance != nullptr;
}

HRESULT CKorvelFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    // Declared outside the lock's scope on purpose of order: if the query below fails, the last
    // reference is dropped after the lock is free. The destructor takes the same non-recursive
    // mutex and would otherwise block itself.
    platform::ComPtr<CKorvel> app;
    {
        std::lock_guard lock(g_instanceLock);
        // The object lives on the user-interface thread, where its last Release also runs.
        if (g_instance) {
            app = g_instance;
        } else {
            try {
                app.Attach(new CKorvel);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            // Set only after the constructor has finished, so a failed construction leaves the
            // pointer null and the next call tries again.
            g_instance = app.Get();
        }
    }
    // A failed query on a fresh object lets it go again.
    return app->QueryInterface(riid, ppvObject);
}

HRESULT CKorvelFactory::LockServer(BOOL) {
    return S_OK;
}

// ---- ITarnApp

HRESULT CKorvel::GetAppDirectory(LPSTR* plpstrAppDirectory) {
    if (!plpstrAppDirectory)
        return E_INVALIDARG;
    *plpstrAppDirectory = nullptr;
    // The folder reported is the project group's, from the project manager's own method.
    return GetGroupFolder(plpstrAppDirectory);
}

HRESULT CKorvel::GetIECSymbolDisplay(VARIANT_BOOL* pbSet) {
    if (!pbSet)
        return E_INVALIDARG;
    IKvMainWindow* main = g_environment.mainWindow;
    *pbSet = main && main->GetIECSymbolDisplay() ? 1 : 0;
    return S_OK;
}

HRESULT CKorvel::SetIECSymbolDisplay(VARIANT_BOOL bSet) {
    if (IKvMainWindow* main = g_environment.mainWindow)
        main->SetIECSymbolDisplay(bSet != 0);
    return S_OK;
}

HRESULT CKorvel::GetConnectedPlc(GUID* pguidCLSID, ULONG* pdwClsContext, unsigned char* pbyPlcAddress) {
    if (!pguidCLSID || !pdwClsContext || !pbyPlcAddress)
        return E_INVALIDARG;
    // Without a controller the default values are handed out. The three outputs are filled even
    // when the result is S_FALSE.
    KvConnectedPlc plc;
    if (IKvControllerInfo* controller = g_environment.controller)
        plc = controller->GetConnectedPlc();
    *pguidCLSID = plc.serverClass;
    *pdwClsContext = plc.classContext;
    *pbyPlcAddress = plc.stationAddress;
    return plc.serverClass != CLSID_NULL && plc.connected ? S_OK : S_FALSE;
}

HRESULT CKorvel::SetVisible(VARIANT_BOOL IsVisible) {
    // Only the window changes: the COM-start count stays (Quit alone lowers it).
    if (IKvMainWindow* main = g_environment.mainWindow)
        IsVisible ? main->Restore() : main->Minimize();
    return S_OK;
}

HRESULT CKorvel::GetVisible(VARIANT_BOOL* IsVisible) {
    if (!IsVisible)
        return E_INVALIDARG;
    IKvMainWindow* main = g_environment.mainWindow;
    *IsVisible = main && !main->IsMinimized() ? 1 : 0;
    return S_OK;
}

HRESULT CKorvel::Quit() {
    return QuitComStartedEnvironment(*this);
}

// ---- IConnectionPointContainer

HRESULT CKorvel::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    return CEnumConnectionPoints::Create(this, 0, ppEnum);
}

HRESULT CKorvel::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    if (!ppCP)
        return E_POINTER;
    *ppCP = nullptr;
    KvConnectionPoint* point = PointOf(riid);
    if (!point)
        return E_NOINTERFACE;
    return point->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(ppCP));
}

// ---- ITarnRegisterCentre

HRESULT CKorvel::AdviseInterface(LPCSTR lpszIID, IUnknown* ifUnknown, ULONG* ulCookie) {
    if (!ulCookie)
        return E_INVALIDARG;
    *ulCookie = 0;
    IID iid{};
    if (!lpszIID || !platform::ParseGuid(lpszIID, iid))
        return E_INVALIDARG; // a text that is no interface id
    KvConnectionPoint* point = PointOf(iid);
    if (!point)
        return E_NOINTERFACE;
    return point->Advise(ifUnknown, ulCookie);
}

// A malformed id or an exception while advising shows message 10700 with the class text and gives
// E_FAIL. A class that cannot be created returns its own HRESULT without a box.
HRESULT CKorvel::AdviseWithCoClass(LPCSTR lpszCLSID, LPCSTR lpszIID, ULONG* ulCookie) {
    if (!ulCookie)
        return E_INVALIDARG;
    *ulCookie = 0;
    const std::string classText = lpszCLSID ? lpszCLSID : "";
    auto failed = [&] {
        ShowMessageBoxStr(0, GetMsgStrWith(10700, classText), MB_ICONERROR);
        return E_FAIL;
    };
    CLSID clsid{};
    if (!platform::ParseGuid(classText, clsid))
        return failed();
    platform::ComPtr<IUnknown> object;
    const HRESULT created =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.GetVoidAddressOf());
    if (FAILED(created))
        return created;
    IID iid{};
    // The interface text is parsed only after the object exists, so a bad one is noticed once the
    // server is already loaded.
    if (!lpszIID || !platform::ParseGuid(lpszIID, iid))
        return failed();
    try {
        return AdviseInterface(lpszIID, object.Get(), ulCookie);
    } catch (...) {
        return failed();
    }
}

HRESULT CKorvel::Unadvise(ULONG ulCookie) {
    // The order matters only when two points hold the same number: kPointFiles then wins over
    // kPointProject. A cookie that none of them holds gets the tree point's answer.
    for (const int n : kUnadviseOrder)
        if (KvConnectionPoint* point = GetConnectionPoint(n); point && point->HoldsCookie(ulCookie))
            return point->Unadvise(ulCookie);
    KvConnectionPoint* tree = GetConnectionPoint(kPointPrjMngrTree);
    return tree ? tree->Unadvise(ulCookie) : CONNECT_E_NOCONNECTION;
}
