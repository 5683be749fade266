/*
 * Records COM classes under HKEY_CLASSES_ROOT and takes them away again. Registration works out
 * whether the path is a library or a program, fills one record and hands it to the platform layer.
 * Removal starts at the class key and then visits the ProgID keys, where each key's stored class
 * id is read back before DeleteKeyTree may touch it. The helpers pass Win32 codes between
 * themselves, and the class-level functions turn them into HRESULTs. No state is kept between
 * calls.
 */
#include "COMRegistration.h"

#include "platform/com/ClassObjects.h"
#include "platform/win/AsciiText.h"
#include "platform/win/KvAssert.h"
#include "platform/win/UserFolders.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

constexpr const char* kSource = "COMRegistration\\Registry";

// An open key closed when it goes.
class ClassesKey {
public:
    ClassesKey() = default;
    ~ClassesKey() {
        if (h_)
            RegCloseKey(h_);
    }
    ClassesKey(const ClassesKey&) = delete;
    ClassesKey& operator=(const ClassesKey&) = delete;
    // For an object that holds no key yet: a second open through this pointer would overwrite the
    // first handle without closing it.
    HKEY* Out() { return &h_; }
    HKEY Get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

// The full file name of the loaded module of that name, else the program's own file.
std::string LoadedModuleFile(const std::string& name) {
    std::string file;
    // RTLD_NOLOAD finds a module only if it is already in the process, so asking never loads a
    // library. A successful answer still raises the module's reference count, hence the dlclose
    // below.
    if (void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        link_map* map = nullptr;
        // l_ld is the address of the module's dynamic section, an address inside the module, and
        // that is what the path lookup starts from.
        if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map)
            file = platform::ModulePathOf(map->l_ld);
        dlclose(handle);
    }
    if (file.empty())
        file = platform::GetProgramFile();
    KV_ASSERT(!file.empty(), kSource);
    return file;
}

LONG SetString(HKEY key, const char* name, const std::string& value) {
    // The size counts the terminating zero, so "Both" is stored as 5 bytes.
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>(value.size() + 1));
}

// Deletes a tree below HKEY_CLASSES_ROOT; a missing key counts as removed.
HRESULT RemoveTree(HKEY parent, const std::string& name) {
    const LONG r = DeleteKeyTree(parent, name);
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(r);
}

// The default value of "<key>\CLSID" names the class; a missing key or value gives an empty text.
LONG ReadClassOf(const std::string& progId, std::string& id) {
    ClassesKey key;
    LONG r = RegOpenKeyEx(HKEY_CLASSES_ROOT, (progId + "\\CLSID").c_str(), 0, KEY_QUERY_VALUE, key.Out());
    if (r != ERROR_SUCCESS)
        return r;
    // The buffer has 40 bytes but the query is offered 39, enough for 38 characters and a zero.
    // The last byte stays zero, so the text ends even when the stored value has no terminator.
    char text[CLSID_STRING_SIZE + 1] = {};
    DWORD type = 0, size = sizeof text - 1;
    r = RegQueryValueEx(key.Get(), "", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    if (r == ERROR_SUCCESS && type == REG_SZ)
        id.assign(text, strnlen(text, size));
    // A value too long for the buffer cannot be a class id. It is reported as success with id
    // untouched, so the caller's comparison fails and the ProgID key stays.
    return r == ERROR_MORE_DATA ? ERROR_SUCCESS : r;
}

} // namespace

void ClassIdToText(REFCLSID clsid, char* buffer, int length) {
    KV_ASSERT(length >= CLSID_STRING_SIZE, kSource);
    const std::string text = platform::GuidToString(clsid);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

bool SetClassesKeyValue(const std::string& key, const char* subkey, const char* value) {
    // A null or empty subkey means the key itself; otherwise "A" and "B" give "A\B".
    const std::string name = subkey && *subkey ? key + "\\" + subkey : key;
    ClassesKey k;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                       nullptr, k.Out(), nullptr) != ERROR_SUCCESS)
        return false;
    // A null value leaves an existing default value as it was, while an empty text is written as
    // one.
    return !value || SetString(k.Get(), "", value) == ERROR_SUCCESS;
}

bool SetClassesNamedValue(const std::string& key, const std::string& valueName, const std::string& value) {
    ClassesKey k;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_SET_VALUE, k.Out()) != ERROR_SUCCESS)
        return false;
    return SetString(k.Get(), valueName.c_str(), value) == ERROR_SUCCESS;
}

HRESULT RegisterComClass(const std::string& path, REFCLSID clsid, const std::string& friendlyName,
                         const std::string& versionIndependentProgId, const std::string& progId,
                         const std::string& threadingModel) {
    platform::ComClassRegistration r;
    r.clsid = clsid;
    r.name = friendlyName;
    // The ending is compared without regard to case, so "x.SO" also counts as a library.
    r.localServer = !platform::EndsWithNoCase(path, ".so");
    r.serverPath = r.localServer ? path : LoadedModuleFile(path);
    // A threading model applies to in-process servers, so one passed for a program is dropped
    // here.
    if (!r.localServer)
        r.threadingModel = threadingModel;
    r.progId = progId;
    r.versionIndependentProgId = versionIndependentProgId;
    return platform::RegisterComClass(r);
}

HRESULT UnregisterComClass(REFCLSID clsid, const std::string& versionIndependentProgId,
                           const std::string& progId, const std::string& subkey) {
    char id[CLSID_STRING_SIZE];
    ClassIdToText(clsid, id, sizeof id);
    const std::string classKey = std::string("CLSID\\") + id;
    HRESULT first = S_OK;
    // Remembers the first failure but lets the later steps run, so one stubborn key does not keep
    // the others from being removed.
    auto keep = [&first](HRESULT hr) {
        if (SUCCEEDED(first) && FAILED(hr))
            first = hr;
    };
    if (subkey.empty()) {
        // The ProgIDs the class key names go with it while they still name the class.
        keep(platform::UnregisterComClass(clsid));
    } else {
        // With a subkey given, the class key itself stays and just that branch below it goes.
        ClassesKey k;
        const LONG r = RegOpenKeyEx(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_ALL_ACCESS, k.Out());
        if (r == ERROR_SUCCESS)
            keep(RemoveTree(k.Get(), subkey));
        else if (r != ERROR_FILE_NOT_FOUND)
            keep(HRESULT_FROM_WIN32(r));
    }
    for (const std::string* name : {&versionIndependentProgId, &progId}) {
        if (name->empty())
            continue;
        std::string target;
        // A ProgID key that is missing, or has no CLSID subkey, gives ERROR_FILE_NOT_FOUND and is
        // passed over without an error. A key whose class id differs from this one is left alone
        // as well.
        const LONG r = ReadClassOf(*name, target);
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
            keep(HRESULT_FROM_WIN32(r));
        else if (r == ERROR_SUCCESS && platform::EqualsNoCase(target, id))
            keep(RemoveTree(HKEY_CLASSES_ROOT, *name));
    }
    return first;
}

// Recurses into the subkeys first because RegDeleteKey refuses a key that still has some. A
// failure part way leaves the tree partly deleted, as nothing is restored.
LONG DeleteKeyTree(HKEY parent, const std::string& name) {
    HKEY key = nullptr;
    LONG r = RegOpenKeyEx(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (r != ERROR_SUCCESS)
        return r;
    for (;;) {
        char sub[257];
        DWORD length = sizeof sub;
        // The index stays 0 because each pass deletes the subkey it found and the next one moves
        // into its place; counting up would skip keys. The length is both input and output, so it
        // is set again on each pass.
        r = RegEnumKeyEx(key, 0, sub, &length, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r == ERROR_SUCCESS)
            r = DeleteKeyTree(key, std::string(sub, length));
        if (r != ERROR_SUCCESS) {
            RegCloseKey(key);
            return r;
        }
    }
    RegCloseKey(key);
    return RegDeleteKey(parent, name.c_str());
}
