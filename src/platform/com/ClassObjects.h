// Class objects and activation: the process table of registered class objects, in-process servers found
// through the registry, CoCreateInstance, and ProgIDs.
#pragma once

#include "Unknown.h"
#include "platform/com/ComStandInTypeLib.h"

#include <atomic>
#include <new>
#include <string>

using CLSCTX = DWORD;
constexpr CLSCTX CLSCTX_INPROC_SERVER = 0x1;
constexpr CLSCTX CLSCTX_INPROC_HANDLER = 0x2;
constexpr CLSCTX CLSCTX_LOCAL_SERVER = 0x4;
constexpr CLSCTX CLSCTX_REMOTE_SERVER = 0x10;
constexpr CLSCTX CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr CLSCTX CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr CLSCTX CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

using REGCLS = DWORD;
constexpr REGCLS REGCLS_SINGLEUSE = 0;
constexpr REGCLS REGCLS_MULTIPLEUSE = 1;
constexpr REGCLS REGCLS_MULTI_SEPARATE = 2;
constexpr REGCLS REGCLS_SUSPENDED = 4;

// Where a remote server would run; no remote machines are reached, so it must be null.
struct COSERVERINFO;

// Registers a class object for the process. A multiple-use local-server registration also serves
// in-process requests, and other processes once it is not suspended (a socket folder that cannot be used
// fails the registration). A suspended one is not served until CoResumeClassObjects, which reports the
// first local server that cannot listen. The cookie is a handle, never an address.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister);
// CO_E_OBJNOTREG for a cookie that is not registered (any more).
HRESULT CoRevokeClassObject(DWORD dwRegister);
HRESULT CoResumeClassObjects();
HRESULT CoSuspendClassObjects();

// Answers from the process table first, then the runtime's own classes (the global interface table and
// the component categories manager), then the class's in-process server from the registry, then a local
// server in another process (LocalServer.h), started from its LocalServer32 key when none runs.
// A context without a server kind gives E_INVALIDARG; a class that is nowhere REGDB_E_CLASSNOTREG; a
// local server that does not come up CO_E_SERVER_EXEC_FAILURE.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// Unloads the in-process servers whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// "ProgID\CLSID", following "ProgID\CurVer" when the ProgID has no CLSID of its own; CO_E_CLASSSTRING when
// the ProgID is not registered.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// "CLSID\{id}\ProgID", in memory from CoTaskMemAlloc; REGDB_E_CLASSNOTREG when there is none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

// The entry points of an in-process server library.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

// For the entry points a server library defines.
#define KORVEL_DLL_EXPORT extern "C" __attribute__((visibility("default")))

namespace platform {

HRESULT ClsidFromProgId(const std::string& progId, CLSID& clsid);
HRESULT ProgIdFromClsid(const CLSID& clsid, std::string& progId);

// Whether code the registry names may be loaded or started: the path, read by the rule of stored paths,
// under the trusted-path rule (platform::CheckTrustedFile), a program executable too. S_OK with the
// resolved path to use; E_ACCESSDENIED when someone else could have replaced it; a missing, relative or
// non-executable one gives CO_E_DLLNOTFOUND for a library, CO_E_SERVER_EXEC_FAILURE for a program.
// Libraries (in-process servers, plug-ins, translators) and local server programs all pass here.
enum class TrustedCode { Library, Program };
HRESULT CheckTrustedCode(const std::string& storedPath, TrustedCode kind, std::string& realPath);

// The server library at an absolute path asked to register or unregister itself (as the setup and
// removal programs do). The library stays loaded until CoFreeUnusedLibraries.
HRESULT CallDllRegisterServer(const std::string& libraryPath);
HRESULT CallDllUnregisterServer(const std::string& libraryPath);

// The file of the loaded library that holds the given address (a server library's own path for its
// registration); empty when it cannot be told.
std::string ModulePathOf(const void* addressInModule);

// The registration of a class, written under HKEY_CLASSES_ROOT in the usual keys:
// CLSID\{id} (name), \InprocServer32 or \LocalServer32 (path, ThreadingModel for in-process), \ProgID,
// \VersionIndependentProgID; <ProgID> (name, \CLSID); <VersionIndependentProgID> (name, \CLSID, \CurVer).
struct ComClassRegistration {
    CLSID clsid{};
    std::string name;
    std::string serverPath;               // absolute
    bool localServer = false;             // LocalServer32 instead of InprocServer32
    std::string threadingModel;           // "Apartment", "Free", "Both"; in-process only
    std::string progId;                   // optional
    std::string versionIndependentProgId; // optional
};
HRESULT RegisterComClass(const ComClassRegistration& registration);
// Removes CLSID\{id} and the ProgID keys that point at this class; S_OK when nothing was registered.
HRESULT UnregisterComClass(const CLSID& clsid);

} // namespace platform

namespace platform {

// A class object that makes a T (a default-constructible ComObject) and refuses aggregation. LockServer
// counts in the server's own lock count when one is given.
template <class T> class ClassFactory final : public ComObject<IClassFactory> {
public:
    explicit ClassFactory(std::atomic<long>* serverLocks = nullptr) : locks_(serverLocks) {}

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        try {
            ComPtr<T> object = MakeComObject<T>();
            return object->QueryInterface(riid, ppv);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    HRESULT LockServer(BOOL fLock) override {
        if (locks_)
            fLock ? ++*locks_ : --*locks_;
        return S_OK;
    }

private:
    std::atomic<long>* locks_;
};

} // namespace platform
