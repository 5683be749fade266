// A plug-in as outside parties build one: an in-process server of any class registered for it, whose
// behaviour the test writes under "CLSID\{id}\TestPlugin": "Name", "Version" (hex), "Install" (an
// HRESULT, hex), "Description", "UninstallThrows" ("1"), "MakeForm" ("1": a form of its own and a
// communication-loop function, handed to the environment by handle).
#include "TestPluginProbe.h"

#include "automation/KorvelTypeLib.h"
#include "platform/com/Com.h"
#include "platform/vcl/TForm.h"
#include "platform/win/Registry.h"
#include "plccomm/KvCommLoopHooks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Counts the live CTestPlugin objects, raised in the constructor and lowered in the destructor.
// DllCanUnloadNow answers S_OK only at zero. It is atomic so that creation and release on
// different threads keep the count right.
std::atomic<long> g_objects{0};

// Opens the key anew on each call, so a test can change a value between two calls on the same
// plug-in. A missing key gives an empty string, which the callers take as "not set".
std::string Setting(const CLSID& clsid, const std::string& name) {
    platform::Registry reg(HKEY_CLASSES_ROOT, KEY_READ);
    if (!reg.OpenKeyReadOnly("CLSID\\" + platform::GuidToString(clsid) + "\\TestPlugin"))
        return {};
    return reg.ReadString(name);
}

HRESULT Hook(DWORD, DWORD, LONG, DWORD) { return S_OK; }

class CTestPlugin final : public platform::ComObject<ITarnPlugin> {
public:
    // The name is read once, here, so that each later journal entry, "release" included, carries
    // the name the object was created with, even if the registry has changed since.
    explicit CTestPlugin(const CLSID& clsid) : clsid_(clsid), name_(Setting(clsid, "Name")) {
        ++g_objects;
        pluginprobe::Record("create " + name_);
    }
    ~CTestPlugin() override {
        pluginprobe::Record("release " + name_);
        --g_objects;
    }

    HRESULT InstallPlugin(IUnknown* pUnkServer, ULONG dwAppHandle) override {
        pluginprobe::Record("install " + name_);
        // A set "Install" value ends the call here: "80004005" is returned as E_FAIL, and even "0"
        // returns S_OK without a form or a SetInstalled call, so LastInstalled keeps what it held
        // before.
        const std::string install = Setting(clsid_, "Install");
        if (!install.empty())
            return static_cast<HRESULT>(std::strtoul(install.c_str(), nullptr, 16));
        pluginprobe::Installed installed;
        // COM promises one IUnknown pointer per object, so this address can be compared with the
        // application's own. The reference is dropped on return; the probe's copy keeps nothing
        // alive and serves for comparison only.
        platform::ComPtr<IUnknown> identity;
        if (pUnkServer && SUCCEEDED(pUnkServer->QueryInterface(IID_IUnknown, identity.GetVoidAddressOf())))
            installed.application = identity.Get();
        installed.appHandle = dwAppHandle;
        if (Setting(clsid_, "MakeForm") == "1") {
            form_ = new TForm;
            installed.form = form_->Handle();
            installed.commLoopHandle = RegisterCommLoopFunction(&Hook);
        }
        pluginprobe::SetInstalled(installed);
        return S_OK;
    }
    HRESULT UninstallPlugin() override {
        // Recorded before the throw, so the journal shows that the call arrived even when it ends
        // in an exception.
        pluginprobe::Record("uninstall " + name_);
        if (Setting(clsid_, "UninstallThrows") == "1")
            throw std::runtime_error("uninstall failed");
        delete form_;
        form_ = nullptr;
        return S_OK;
    }
    HRESULT GetUsedKorvelVersion(ULONG* pdwBCDHexVersion) override {
        pluginprobe::Record("version " + name_);
        const std::string version = Setting(clsid_, "Version");
        *pdwBCDHexVersion = version.empty() ? 0x04050A00 : std::strtoul(version.c_str(), nullptr, 16);
        return S_OK;
    }
    HRESULT GetPluginDescription(LPSTR* plpszDescr, int* piReserved) override {
        pluginprobe::Record("describe " + name_);
        const std::string text = Setting(clsid_, "Description");
        if (text.empty())
            return E_NOTIMPL;
        *plpszDescr = static_cast<LPSTR>(CoTaskMemAlloc(text.size() + 1));
        // The length counts the final zero: "abc" takes 4 bytes. The block comes from
        // CoTaskMemAlloc because the caller owns it and frees it with CoTaskMemFree.
        std::memcpy(*plpszDescr, text.c_str(), text.size() + 1);
        if (piReserved)
            *piReserved = 0;
        return S_OK;
    }

private:
    CLSID clsid_;
    std::string name_;
    TForm* form_ = nullptr;
};

class CTestPluginFactory final : public platform::ComObject<IClassFactory> {
public:
    explicit CTestPluginFactory(const CLSID& clsid) : clsid_(clsid) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The local reference holds the new object until QueryInterface has given the caller its
        // own. If riid is not supported, that local reference is the last one, and the journal
        // shows "create" followed by "release".
        auto object = platform::MakeComObject<CTestPlugin>(clsid_);
        return object->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    CLSID clsid_;
};

} // namespace

// Accepts whatever class id it is asked for and hands it to the factory, so one library can play
// several plug-ins that differ only in their registry settings.
KORVEL_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto factory = platform::MakeComObject<CTestPluginFactory>(rclsid);
    return factory->QueryInterface(riid, ppv);
}

KORVEL_DLL_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
