/*
 * Takes the environment's COM registrations out of HKEY_CLASSES_ROOT. UnregisterComponents stores
 * the deletion switch, opens COM on the thread, walks the two plug-in categories and the
 * proxy/stub class, and ends with the local server and its type library. A failure in one of these
 * steps doesn't stop the next. Every server path comes from the registry and has to pass m_MayRun
 * before the install target is asked to unregister or run it.
 */
#include "KvComUnregistration.h"

#include "IKvRemovalProgress.h"
#include "KvInstallTarget.h"

#include "automation/COMRegistration.h"
#include "automation/KorvelTypeLib.h"
#include "platform/com/Apartment.h"
#include "platform/com/BStr.h"
#include "platform/com/Categories.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/HResult.h"
#include "platform/com/TypeInfo.h"
#include "platform/win/AsciiText.h"
#include "platform/win/Registry.h"

#include <cstdio>

namespace {

std::string ClassKey(REFCLSID clsid) {
    char id[CLSID_STRING_SIZE];
    ClassIdToText(clsid, id, sizeof id);
    return std::string("CLSID\\") + id;
}

// The default value of a key under HKEY_CLASSES_ROOT, whole; absent when the key or a string is missing.
std::optional<std::string> ReadClassesText(const std::string& key) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<std::string> text;
    // The first query gives only type and size, the second fills a buffer of that size. An
    // existing but empty value gives an empty text, which callers can tell from an absent one.
    if (RegQueryValueEx(k, "", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::string data(size, '\0');
        if (!size || RegQueryValueEx(k, "", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
                         ERROR_SUCCESS) {
            data.resize(size);
            // The stored size normally counts the closing zero: "abc" arrives as 4 bytes and is
            // cut back to 3, so that paths and names can be joined and compared.
            while (!data.empty() && data.back() == '\0')
                data.pop_back();
            text = std::move(data);
        }
    }
    RegCloseKey(k);
    return text;
}

} // namespace

KvComUnregistration::KvComUnregistration(IKvRemovalProgress& progress, KvInstallTarget& target,
                                         RunCheck mayRun, std::string folder)
    : m_Progress(progress), m_Target(target), m_MayRun(std::move(mayRun)), m_Folder(std::move(folder)) {}

HRESULT KvComUnregistration::UnregisterComponents(bool deleteKeys) {
    // Stored before the category walk, which reads it for each class.
    m_bDeleteKeys = deleteKeys;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    UnregisterCategoryServers();
    UnregisterLocalServer(CLSID_KorvelApp);
    // Only a successful initialization may be balanced, S_FALSE (already initialized) included.
    // When the thread already has another apartment model the call fails, and uninitializing would
    // take away a reference held by someone else. The interface pointers of the category walk are
    // released by then, as they are local to it.
    if (SUCCEEDED(init))
        CoUninitialize();
    return S_OK;
}

void KvComUnregistration::UnregisterCategoryServers() {
    UnregisterCategoryClasses(CATID_KorvelBand);
    UnregisterCategoryClasses(CATID_KorvelCommunBand);
    // The proxy/stub library's class bears the interface's id; its keys are its own to remove.
    if (auto proxy = ReadClassesText(ClassKey(IID_IConnectedPlc) + "\\InprocServer32"))
        CallDllUnregisterServer(*proxy);
}

HRESULT KvComUnregistration::UnregisterCategoryClasses(REFGUID category) {
    platform::ComPtr<ICatInformation> info;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICatInformation, info.GetVoidAddressOf());
    if (FAILED(hr))
        return ReportSystemError(hr, "");
    platform::ComPtr<IEnumGUID> classes;
    const CATID ids[] = {category};
    hr = info->EnumClassesOfCategories(1, ids, 0, nullptr, classes.GetAddressOf());
    if (FAILED(hr))
        return ReportSystemError(hr, "");
    CLSID clsid{};
    ULONG fetched = 0;
    // One class per call; Next answers S_FALSE when the list is exhausted, which ends the loop.
    while (classes->Next(1, &clsid, &fetched) == S_OK && fetched == 1) {
        const std::string key = ClassKey(clsid);
        HKEY k = nullptr;
        // A category can still list a class whose key can't be opened; there is nothing to read
        // for it, so the walk goes on.
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            continue;
        RegCloseKey(k);
        // All texts are collected before the library is unregistered, because its own
        // unregistration may delete the very keys they come from, and DeleteKeys still needs the
        // names afterwards.
        KvRegElement element;
        element.Clsid = clsid;
        element.InprocServer = ReadClassesText(key + "\\InprocServer32");
        element.ProgId = ReadClassesText(key + "\\ProgID");
        element.VersionIndependentProgId = ReadClassesText(key + "\\VersionIndependentProgID");
        element.TypeLib = ReadClassesText(key + "\\Typelib");
        // A class without an in-process server has nothing to check or call and goes straight to
        // the key deletion.
        if (element.InprocServer) {
            if (!m_MayRun(*element.InprocServer))
                continue; // another product's server: its keys stay with it
            UnregisterLibrary(*element.InprocServer);
        }
        // Doesn't depend on the result of the library call: with the switch on, the keys go even
        // when the library failed to unregister itself.
        if (m_bDeleteKeys)
            DeleteKeys(element);
    }
    return S_OK;
}

HRESULT KvComUnregistration::UnregisterLibrary(const std::string& library) {
    const HRESULT hr = m_Target.UnregisterInprocServer(library);
    // Both codes are folded into E_FAIL; any other result, success included, passes through
    // unchanged.
    return hr == CO_E_ERRORINDLL || hr == REGDB_E_CLASSNOTREG ? E_FAIL : hr;
}

HRESULT KvComUnregistration::CallDllUnregisterServer(const std::string& library) {
    // The entry for a path not yet checked; the category walk makes the check itself and calls
    // UnregisterLibrary directly.
    return m_MayRun(library) ? UnregisterLibrary(library) : E_FAIL;
}

void KvComUnregistration::DeleteKeys(const KvRegElement& element) {
    char id[CLSID_STRING_SIZE];
    ClassIdToText(element.Clsid, id, sizeof id);
    DeleteKeyTree(HKEY_CLASSES_ROOT, std::string("CLSID\\") + id);
    // A ProgID goes only while it still names the class; another class may have taken the name over.
    const auto removeProgId = [&](const std::string& name) {
        // An empty name would address the root itself and a name with a backslash some deeper key,
        // so neither is deleted. The ids are compared without regard to case, since hex digits may
        // be written either way.
        const auto target = ReadClassesText(name + "\\CLSID");
        if (!name.empty() && name.find('\\') == std::string::npos && target && platform::EqualsNoCase(*target, id))
            DeleteKeyTree(HKEY_CLASSES_ROOT, name);
    };
    if (element.ProgId) {
        removeProgId(*element.ProgId);
        // Looked at only when the class also has a ProgID.
        if (element.VersionIndependentProgId)
            removeProgId(*element.VersionIndependentProgId);
    }
    CLSID libid{};
    // A text that doesn't parse as an id is passed over, leaving the type library alone.
    if (element.TypeLib && StringToClsid(*element.TypeLib, libid))
        UnregisterTypeLibrary(libid);
}

HRESULT KvComUnregistration::UnregisterTypeLibrary(REFGUID libid) {
    const std::string key = "TypeLib\\" + platform::GuidToString(libid);
    unsigned major = 1, minor = 0;
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
        char name[257];
        DWORD length = sizeof name;
        if (RegEnumKeyEx(k, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            unsigned ma = 0, mi = 0;
            char separator = 0;
            // All three parts must be read: "2.1" gives 2 and 1, while a bare "2" keeps 1.0.
            if (std::sscanf(std::string(name, length).c_str(), "%u%c%u", &ma, &separator, &mi) == 3) {
                major = ma;
                minor = mi;
            }
        }
        // Closed before the removal below, which works on this same key.
        RegCloseKey(k);
    }
    if (SUCCEEDED(UnRegisterTypeLib(libid, static_cast<WORD>(major), static_cast<WORD>(minor), 0, SYS_WIN32)))
        return S_OK;
    return DeleteKeyTree(HKEY_CLASSES_ROOT, key) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT KvComUnregistration::UnregisterLocalServer(REFCLSID clsid) {
    const auto program = ReadClassesText(ClassKey(clsid) + "\\LocalServer32");
    // These cases return before the fallback below, so the type library is removed directly only
    // after a permitted run has failed.
    if (!program || program->empty() || !m_MayRun(*program))
        return E_FAIL;
    std::string error;
    // Exit code 0 alone counts as success.
    if (m_Target.RunProgram({*program, "/UnRegServer"}, m_Folder, error) == 0)
        return S_OK;
    // Nothing of a removed program stays registered: it could not take its library away itself.
    return SUCCEEDED(UnregisterTypeLibrary(LIBID_Korvel)) ? S_OK : E_FAIL;
}

HRESULT KvComUnregistration::ReportSystemError(HRESULT code, const std::string& caption) {
    m_Progress.ErrorBox(platform::SystemErrorText(static_cast<DWORD>(code)), caption.empty() ? "Popis chyby" : caption);
    return code;
}

bool KvComUnregistration::StringToClsid(const std::string& text, CLSID& clsid) {
    // An id in braces has 38 characters, so a longer text such as a path is turned down before the
    // conversion.
    if (text.size() > 39)
        return false;
    return SUCCEEDED(IIDFromString(platform::Utf8ToUtf16(text).c_str(), &clsid));
}
