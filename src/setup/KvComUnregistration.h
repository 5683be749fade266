// The removal's COM step: the classes of the environment's two plug-in categories, the proxy/stub
// library of the communication interface, and the environment's own local server with its type
// library. A server program or library is started only where the removal may run programs.
#pragma once

#include "platform/com/Guid.h"

#include <functional>
#include <optional>
#include <string>

class IKvRemovalProgress;
class KvInstallTarget;

// One registered class found in a category; each text absent when the registry holds none.
struct KvRegElement {
    CLSID Clsid{};
    std::optional<std::string> InprocServer;
    std::optional<std::string> ProgId;
    std::optional<std::string> VersionIndependentProgId;
    std::optional<std::string> TypeLib;
};

class KvComUnregistration {
public:
    // True when a program or library at the path may be started; told otherwise, the caller has said so.
    using RunCheck = std::function<bool(const std::string&)>;

    // Programs are started in the folder.
    KvComUnregistration(IKvRemovalProgress& progress, KvInstallTarget& target, RunCheck mayRun,
                        std::string folder);

    // The whole step; the deletion switch also deletes the registry keys of every category class.
    HRESULT UnregisterComponents(bool deleteKeys);
    void UnregisterCategoryServers();
    // S_OK, or the failure of the categories manager after its error box.
    HRESULT UnregisterCategoryClasses(REFGUID category);
    // The library's DllUnregisterServer; E_FAIL when the library or its entry is missing, or it may not run.
    HRESULT CallDllUnregisterServer(const std::string& library);
    void DeleteKeys(const KvRegElement& element);
    // The version of the library's first subkey ("%u%c%u"), 1.0 without one, for the neutral locale; when
    // that fails the library's key goes with all its subkeys. S_OK when either worked.
    HRESULT UnregisterTypeLibrary(REFGUID libid);
    // The class's "LocalServer32" program run with "/UnRegServer"; when it fails (start failure included)
    // the environment's type library is unregistered directly. S_OK, or E_FAIL without the key or when
    // that failed too.
    HRESULT UnregisterLocalServer(REFCLSID clsid);
    // The system's text of the code in a box; "Popis chyby" for an empty caption. Returns the code.
    HRESULT ReportSystemError(HRESULT code, const std::string& caption);
    static bool StringToClsid(const std::string& text, CLSID& clsid);

private:
    HRESULT UnregisterLibrary(const std::string& library);

    IKvRemovalProgress& m_Progress;
    KvInstallTarget& m_Target;
    RunCheck m_MayRun;
    std::string m_Folder;
    bool m_bDeleteKeys = false;
};
