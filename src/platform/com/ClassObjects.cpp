/*
 * Finds, loads and registers COM classes for the process. A request in CoGetClassObject goes first
 * to the class objects registered here, then to the built-in classes, then to an in-process
 * library named in the registry, and last to a local server process. Two tables made on first use
 * hold the state, one for registrations and one for loaded libraries, each behind its own mutex.
 * The rest translates between ProgIDs and CLSIDs and writes or removes the registry entries that
 * those lookups read.
 */
#include "ClassObjects.h"

#include "BStr.h"
#include "ComInternal.h"
#include "ComRegistry.h"
#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"
#include "GlobalInterfaceTable.h"
#include "Categories.h"
#include "LocalTransport.h"
#include "TaskMemory.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace {

using platform::ComPtr;

// The process table of registered class objects. It lives until the process ends and is never destroyed:
// releasing its objects during exit could call into libraries already unloaded.
struct Registration {
    // Identifies the registration to CoRevokeClassObject and its listener to StopLocalServer;
    // never 0.
    DWORD cookie;
    CLSID clsid;
    ComPtr<IUnknown> object;
    DWORD context;
    DWORD flags;
    // Hides the entry from FindRegistered and keeps ServeOtherProcesses from starting a listener.
    bool suspended;
    // Set once a single-use object has been handed out in this process; it is not cleared again.
    bool used;
};

struct ClassTable {
    std::mutex mutex;
    std::vector<Registration> entries;
    DWORD nextCookie = 1;
};

ClassTable& Table() {
    static ClassTable* table = new ClassTable;
    return *table;
}

constexpr DWORD kServerKinds =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// For example a multiple-use object registered for CLSCTX_LOCAL_SERVER alone also answers
// CLSCTX_INPROC_SERVER, while a single-use one does not.
DWORD ServedContexts(const Registration& r) {
    DWORD ctx = r.context;
    // The process answers its own in-process requests with what it registered for other processes.
    if ((r.flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE)) && (ctx & CLSCTX_LOCAL_SERVER))
        ctx |= CLSCTX_INPROC_SERVER;
    return ctx;
}

// Returns the first usable entry in order of registration, or null. The returned pointer holds its
// own reference, taken under the lock, so the object outlives a revocation that follows.
ComPtr<IUnknown> FindRegistered(REFCLSID clsid, DWORD context) {
    ClassTable& t = Table();
    std::lock_guard lock(t.mutex);
    for (Registration& r : t.entries) {
        if (r.clsid != clsid || r.suspended || !(ServedContexts(r) & context))
            continue;
        if (!(r.flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE))) {
            // A spent single-use entry is skipped rather than ending the search, so a further
            // registration of the same class can still serve. Testing and setting the flag under
            // one lock keeps two threads from both getting the object.
            if (r.used)
                continue;
            r.used = true;
        }
        return r.object;
    }
    return nullptr;
}

// Loaded in-process servers, by their real path; kept for the process's life unless unloaded on request.
struct ServerLibrary {
    void* handle = nullptr;
    // The two entry points are null when the library does not export them.
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

struct LibraryTable {
    std::mutex mutex;
    std::map<std::string, ServerLibrary> loaded;
};

LibraryTable& Libraries() {
    static LibraryTable* libraries = new LibraryTable;
    return *libraries;
}

// Gives the library's record, loading it at the first request. The optional last arguments ask for
// one more exported symbol, which is looked up anew each time and comes back null if absent.
HRESULT LoadServer(const std::string& path, ServerLibrary& out, void** registrationEntry = nullptr,
                   const char* registrationName = nullptr) {
    std::string realPath;
    if (const HRESULT hr = platform::CheckTrustedCode(path, platform::TrustedCode::Library, realPath); FAILED(hr))
        return hr;
    LibraryTable& libs = Libraries();
    std::lock_guard lock(libs.mutex);
    // Keyed by the real path, so a library reached through different links has one entry. Search,
    // load and insertion share the lock, so two threads cannot both load it.
    auto it = libs.loaded.find(realPath);
    if (it == libs.loaded.end()) {
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's symbols from resolving those of libraries loaded afterwards.
        void* handle = dlopen(realPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return CO_E_ERRORINDLL;
        ServerLibrary lib;
        lib.handle = handle;
        lib.getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
        lib.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
        it = libs.loaded.emplace(realPath, lib).first;
    }
    // A copy, so the caller can use the entry points after the lock is gone.
    out = it->second;
    if (registrationEntry)
        *registrationEntry = dlsym(it->second.handle, registrationName);
    return S_OK;
}

HRESULT GetInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    const std::string key = "CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32";
    const auto path = platform::comreg::ReadString(key);
    if (!path) {
        // The key without a readable path means a broken registration, not an unknown class. The
        // difference matters to CoGetClassObject, which goes on to other servers only after
        // REGDB_E_CLASSNOTREG.
        if (platform::comreg::KeyExists(key))
            return CO_E_DLLNOTFOUND;
        return REGDB_E_CLASSNOTREG;
    }
    ServerLibrary lib;
    if (const HRESULT hr = LoadServer(*path, lib); FAILED(hr))
        return hr;
    if (!lib.getClassObject)
        return CO_E_ERRORINDLL;
    // The library is called without the table lock, so its code may itself ask for other classes.
    // A C++ exception must not cross the COM boundary and becomes an error code.
    try {
        return lib.getClassObject(clsid, riid, ppv);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// A library that loads but lacks the named function gives CO_E_ERRORINDLL.
HRESULT CallRegistrationEntry(const std::string& path, const char* name) {
    ServerLibrary lib;
    void* entry = nullptr;
    if (const HRESULT hr = LoadServer(path, lib, &entry, name); FAILED(hr))
        return hr;
    if (!entry)
        return CO_E_ERRORINDLL;
    try {
        return reinterpret_cast<DllRegisterServerFn>(entry)();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// A resumed local-server registration listens for the other processes of the user.
HRESULT ServeOtherProcesses(const Registration& r) {
    if (r.suspended || !(r.context & CLSCTX_LOCAL_SERVER))
        return S_OK;
    const bool singleUse = !(r.flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE));
    return platform::comimpl::StartLocalServer(r.cookie, r.clsid, r.object.Get(), singleUse);
}

// A backslash would turn the name into a path to some other key, and an empty name would address
// the root. Both matter most where UnregisterComClass deletes a whole tree by this name.
bool ValidKeyName(const std::string& name) {
    return !name.empty() && name.find('\\') == std::string::npos;
}

} // namespace

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister) {
    if (!lpdwRegister)
        return E_INVALIDARG;
    *lpdwRegister = 0;
    if (!pUnk || !(dwClsContext & kServerKinds) ||
        (flags & ~(REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE | REGCLS_SUSPENDED)))
        return E_INVALIDARG;
    ClassTable& t = Table();
    std::lock_guard lock(t.mutex);
    const DWORD cookie = t.nextCookie++;
    // After 4294967295 the counter wraps to 0, which is skipped because callers receive 0 when
    // registration fails.
    if (t.nextCookie == 0)
        t.nextCookie = 1;
    t.entries.push_back(Registration{cookie, rclsid, ComPtr<IUnknown>(pUnk), dwClsContext, flags,
                                     (flags & REGCLS_SUSPENDED) != 0, false});
    // The entry is taken back if its listener cannot start, so a failed call leaves no
    // registration. The lock is held throughout, so no other thread finds the entry in between.
    if (const HRESULT hr = ServeOtherProcesses(t.entries.back()); FAILED(hr)) {
        t.entries.pop_back();
        return hr;
    }
    *lpdwRegister = cookie;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
    ComPtr<IUnknown> released; // let go outside the lock
    ClassTable& t = Table();
    // Declared after released, so the mutex is unlocked before the object's reference is dropped.
    // The object's own code may then call back into this table; std::mutex cannot be locked twice
    // by one thread.
    std::lock_guard lock(t.mutex);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
        if (it->cookie == dwRegister) {
            platform::comimpl::StopLocalServer(dwRegister);
            released = std::move(it->object);
            t.entries.erase(it);
            return S_OK;
        }
    }
    return CO_E_OBJNOTREG;
}

// Every registration is resumed in the process; the first local server that cannot listen is reported.
HRESULT CoResumeClassObjects() {
    ClassTable& t = Table();
    std::lock_guard lock(t.mutex);
    HRESULT result = S_OK;
    for (Registration& r : t.entries) {
        // Must come first, since ServeOtherProcesses does nothing for a suspended entry.
        r.suspended = false;
        if (const HRESULT hr = ServeOtherProcesses(r); FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// The entries and their objects stay in the table, so CoResumeClassObjects can bring them back
// under the same cookies.
HRESULT CoSuspendClassObjects() {
    ClassTable& t = Table();
    std::lock_guard lock(t.mutex);
    for (Registration& r : t.entries)
        r.suspended = true;
    platform::comimpl::StopAllLocalServers();
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!(dwClsContext & kServerKinds) || pServerInfo)
        return E_INVALIDARG;
    // Searched before the built-in classes and the registry, so a registered object takes
    // precedence over both. Once one is found its answer is final, even if it refuses riid.
    if (ComPtr<IUnknown> registered = FindRegistered(rclsid, dwClsContext))
        return registered->QueryInterface(riid, ppv);
    // The handler context is served only by registered objects and these built-in classes; it
    // never leads to the library lookup below.
    if (dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) {
        if (rclsid == CLSID_StdGlobalInterfaceTable)
            return platform::comimpl::GetGlobalInterfaceTableClass(riid, ppv);
        if (rclsid == CLSID_StdComponentCategoriesMgr)
            return platform::comimpl::GetCategoriesManagerClass(riid, ppv);
    }
    HRESULT hr = REGDB_E_CLASSNOTREG;
    if (dwClsContext & CLSCTX_INPROC_SERVER) {
        hr = GetInprocClassObject(rclsid, riid, ppv);
        // Any other failure ends the search: a class whose library is registered but cannot be
        // loaded does not fall through to its local server.
        if (hr != REGDB_E_CLASSNOTREG)
            return hr;
    }
    if (dwClsContext & CLSCTX_LOCAL_SERVER) {
        const HRESULT local = platform::comimpl::GetLocalClassObject(rclsid, riid, ppv);
        if (local != REGDB_E_CLASSNOTREG)
            return local;
    }
    // No remote machines are reached.
    if ((dwClsContext & CLSCTX_REMOTE_SERVER) &&
        platform::comreg::KeyExists("CLSID\\" + platform::GuidToString(rclsid) + "\\LocalServer32"))
        return CO_E_SERVER_EXEC_FAILURE;
    // Still REGDB_E_CLASSNOTREG here, since every other outcome has returned.
    return hr;
}

// Gets the class factory, asks it for one object and releases it on return. The outer object is
// passed on unchanged, so the factory decides whether it supports aggregation.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr =
        CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.GetVoidAddressOf());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(pUnkOuter, riid, ppv);
}

// Unloads the libraries that answer S_OK to DllCanUnloadNow. One that does not export that
// function is kept, as there is no way to ask it.
void CoFreeUnusedLibraries() {
    LibraryTable& libs = Libraries();
    std::lock_guard lock(libs.mutex);
    for (auto it = libs.loaded.begin(); it != libs.loaded.end();) {
        const ServerLibrary& lib = it->second;
        if (lib.canUnloadNow && lib.canUnloadNow() == S_OK) {
            // The handle is read through a reference into the map entry, so closing comes before
            // erasing.
            dlclose(lib.handle);
            it = libs.loaded.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (!lpszProgID || !lpclsid)
        return E_INVALIDARG;
    return platform::ClsidFromProgId(platform::Utf8FromOleStr(lpszProgID), *lpclsid);
}

// The text comes from task memory and belongs to the caller; on failure the pointer is null.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID)
        return E_INVALIDARG;
    *lplpszProgID = nullptr;
    std::string progId;
    if (const HRESULT hr = platform::ProgIdFromClsid(clsid, progId); FAILED(hr))
        return hr;
    *lplpszProgID = platform::CoTaskOleStrFromUtf8(progId);
    return *lplpszProgID ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!lpsz || !pclsid)
        return E_INVALIDARG;
    // The GUID form is tried first, so a ProgID lookup happens only for text that is not a GUID.
    // Whatever goes wrong there is reported as CO_E_CLASSSTRING.
    if (SUCCEEDED(IIDFromString(lpsz, pclsid)))
        return S_OK;
    return CLSIDFromProgID(lpsz, pclsid) == S_OK ? S_OK : CO_E_CLASSSTRING;
}

namespace platform {

// Turns the verdict of CheckTrustedFile into an HRESULT that suits the kind of code. The resolved
// path goes back to the caller, and LoadServer opens that one rather than the stored text.
HRESULT CheckTrustedCode(const std::string& storedPath, TrustedCode kind, std::string& realPath) {
    const HRESULT missing = kind == TrustedCode::Library ? CO_E_DLLNOTFOUND : CO_E_SERVER_EXEC_FAILURE;
    switch (CheckTrustedFile(ConvertStoredPath(storedPath), realPath)) {
    case PathTrust::Trusted:
        // A program must also be executable by this process; a library needs no such permission.
        return kind == TrustedCode::Program && ::access(realPath.c_str(), X_OK) != 0 ? missing : S_OK;
    case PathTrust::Untrusted:
        return E_ACCESSDENIED;
    default:
        return missing;
    }
}

// For "App" without a CLSID of its own but with CurVer "App.2", the first pass moves to "App.2"
// and the second reads the CLSID there. The bound of two passes also ends the search when CurVer
// names itself. On failure clsid keeps its old value.
HRESULT ClsidFromProgId(const std::string& progId, CLSID& clsid) {
    if (!ValidKeyName(progId))
        return CO_E_CLASSSTRING;
    std::string current = progId;
    // One step through CurVer: a version-independent ProgID names the current versioned one.
    for (int step = 0; step < 2; ++step) {
        if (auto text = comreg::ReadString(current + "\\CLSID")) {
            GUID g{};
            // Malformed text ends the search at once, without trying CurVer. Only the braced form
            // of 38 characters is accepted.
            if (!ParseGuid(*text, g) || text->size() != 38)
                return CO_E_CLASSSTRING;
            clsid = g;
            return S_OK;
        }
        auto next = comreg::ReadString(current + "\\CurVer");
        if (!next || !ValidKeyName(*next))
            break;
        current = *next;
    }
    return CO_E_CLASSSTRING;
}

HRESULT ProgIdFromClsid(const CLSID& clsid, std::string& progId) {
    auto text = comreg::ReadString("CLSID\\" + GuidToString(clsid) + "\\ProgID");
    if (!text || text->empty())
        return REGDB_E_CLASSNOTREG;
    progId = *text;
    return S_OK;
}

HRESULT CallDllRegisterServer(const std::string& libraryPath) {
    return CallRegistrationEntry(libraryPath, "DllRegisterServer");
}

HRESULT CallDllUnregisterServer(const std::string& libraryPath) {
    return CallRegistrationEntry(libraryPath, "DllUnregisterServer");
}

// Finds the file of the loaded module that contains the address. The result is empty if there is
// none, and the name as the loader knows it if the path cannot be resolved.
std::string ModulePathOf(const void* addressInModule) {
    Dl_info info{};
    if (!dladdr(addressInModule, &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    char buffer[PATH_MAX];
    if (!realpath(info.dli_fname, buffer))
        return info.dli_fname;
    return buffer;
}

// Writes the class key, its server and the ProgID links in both directions. Each write runs only
// if those before it succeeded, so e holds the first error; entries already written are not
// removed.
HRESULT RegisterComClass(const ComClassRegistration& r) {
    // Both the path and the names are checked before the first write, so bad arguments leave the
    // registry as it was. A relative path would depend on the directory of the process that later
    // loads it.
    if (r.serverPath.empty() || r.serverPath[0] != '/')
        return E_INVALIDARG;
    if ((!r.progId.empty() && !ValidKeyName(r.progId)) ||
        (!r.versionIndependentProgId.empty() && !ValidKeyName(r.versionIndependentProgId)))
        return E_INVALIDARG;
    const std::string id = GuidToString(r.clsid);
    const std::string clsidKey = "CLSID\\" + id;
    LONG e = comreg::WriteString(clsidKey, "", r.name);
    const std::string serverKey = clsidKey + (r.localServer ? "\\LocalServer32" : "\\InprocServer32");
    if (e == ERROR_SUCCESS)
        e = comreg::WriteString(serverKey, "", r.serverPath);
    if (e == ERROR_SUCCESS && !r.localServer && !r.threadingModel.empty())
        e = comreg::WriteString(serverKey, "ThreadingModel", r.threadingModel);
    if (e == ERROR_SUCCESS && !r.progId.empty()) {
        e = comreg::WriteString(clsidKey + "\\ProgID", "", r.progId);
        if (e == ERROR_SUCCESS)
            e = comreg::WriteString(r.progId, "", r.name);
        if (e == ERROR_SUCCESS)
            e = comreg::WriteString(r.progId + "\\CLSID", "", id);
    }
    if (e == ERROR_SUCCESS && !r.versionIndependentProgId.empty()) {
        const std::string& vi = r.versionIndependentProgId;
        e = comreg::WriteString(clsidKey + "\\VersionIndependentProgID", "", vi);
        if (e == ERROR_SUCCESS)
            e = comreg::WriteString(vi, "", r.name);
        if (e == ERROR_SUCCESS)
            e = comreg::WriteString(vi + "\\CLSID", "", id);
        // Names the versioned ProgID that is current, for example vi "App" pointing to "App.2";
        // without a versioned one there is nothing to point to.
        if (e == ERROR_SUCCESS && !r.progId.empty())
            e = comreg::WriteString(vi + "\\CurVer", "", r.progId);
    }
    return HRESULT_FROM_WIN32(e);
}

HRESULT UnregisterComClass(const CLSID& clsid) {
    const std::string id = GuidToString(clsid);
    const std::string clsidKey = "CLSID\\" + id;
    LONG e = ERROR_SUCCESS;
    // The ProgIDs are read from under the class key, so they must be dealt with before that key
    // goes.
    for (const char* value : {"\\ProgID", "\\VersionIndependentProgID"}) {
        auto progId = comreg::ReadString(clsidKey + value);
        if (!progId || !ValidKeyName(*progId))
            continue;
        // Only a ProgID that still names this class goes with it.
        auto target = comreg::ReadString(*progId + "\\CLSID");
        // The comparison ignores case, as the hexadecimal digits of a GUID may be stored either
        // way. If another class has since taken over the ProgID, its entry stays.
        if (target && platform::EqualsNoCase(*target, id) && e == ERROR_SUCCESS)
            e = comreg::DeleteTree(*progId);
    }
    // After a failed deletion the class key is kept, so a repeated call can still find the
    // ProgIDs.
    if (e == ERROR_SUCCESS)
        e = comreg::DeleteTree(clsidKey);
    return HRESULT_FROM_WIN32(e);
}

} // namespace platform
