/*
 * Finds the COM classes listed under the "Korvel Band" category, creates and installs each as a
 * plug-in, and records what became of it. LoadPlugins enumerates the classes and LoadPlugin turns
 * each into a record and, once a ProgID is known, a status line whose first character is the load
 * code. UnloadPlugins later works back through the list of installed plug-ins, while
 * WarnIncompatiblePlugins reads the records. They all share one PluginState without a lock, so
 * they have to stay on one thread, and the host callbacks should be set before loading starts.
 */
#include "KvPlugins.h"

#include "automation/KorvelTypeLib.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/Apartment.h"
#include "platform/com/BStr.h"
#include "platform/com/Categories.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/EOleSysError.h"
#include "platform/com/TaskMemory.h"
#include "platform/win/Registry.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string_view>

namespace {

// The plug-in pointers are raw, so whoever takes one out of the list also takes over its reference
// and has to release it.
struct PluginState {
    KvPluginHost host;
    std::vector<ITarnPlugin*> plugins;       // TarnPluginTag: one reference each
    std::vector<KvPluginDataObject> records; // KvPluginDataCollection
    std::vector<std::string> statusLines;    // TKvPluginRegistering
};

// Process-wide and never destroyed: a plug-in's library may be gone before the program's statics.
PluginState& State() {
    static PluginState* state = new PluginState;
    return *state;
}

// The message's %s placeholders filled in the order given.
std::string FillIn(std::string text, std::initializer_list<std::string> arguments) {
    std::size_t from = 0;
    for (const std::string& argument : arguments) {
        const std::size_t at = text.find("%s", from);
        // Surplus arguments are dropped once no placeholder is left; surplus placeholders stay in
        // the text as they are.
        if (at == std::string::npos)
            break;
        text.replace(at, 2, argument);
        // The search goes on behind the inserted text, so a "%s" inside an argument is not filled
        // in turn: "%s: %s" with "a%s" and "b" becomes "a%s: b".
        from = at + argument.size();
    }
    return text;
}

// Turns a failed HRESULT into the EOleSysError that LoadPlugin catches; success codes such as
// S_FALSE pass.
void Check(HRESULT hr) { CheckOleResult(hr); }

// A registry value under the ProgID's key; empty when missing.
std::string ReadProgIdValue(const std::string& progId, const std::string& name) {
    platform::Registry reg(HKEY_CLASSES_ROOT, KEY_READ);
    if (!reg.OpenKeyReadOnly(progId))
        return {};
    // A value that cannot be read as a string counts as missing, so callers need no handling of
    // their own.
    try {
        return reg.ReadString(name);
    } catch (const platform::ERegistryException&) {
        return {};
    }
}

// Only the first character decides, and a missing or empty value leaves loading switched on.
bool LoadingSwitchedOff(const std::string& progId) {
    const std::string load = ReadProgIdValue(progId, "Load");
    return !load.empty() && load[0] == '0';
}

// "Load" = "0", so the plug-in is not tried at the next start; false when it cannot be written.
bool SwitchLoadingOff(const std::string& progId, std::string& why) {
    // This runs inside LoadPlugin's catch block, so every standard exception becomes a text here;
    // one that escaped would leave the class without its status line and record.
    try {
        platform::Registry reg(HKEY_CLASSES_ROOT);
        if (!reg.OpenKey(progId, true)) {
            why = platform::SystemErrorText(static_cast<DWORD>(reg.LastError()));
            return false;
        }
        reg.WriteString("Load", "0");
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

// Either way the caller gets a reference of its own, which LoadPlugin releases after
// InstallPlugin.
HRESULT ApplicationObject(IUnknown** application) {
    const KvPluginHost& host = State().host;
    if (host.application)
        return host.application(application);
    return CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(application));
}

// The plug-in's own description, or empty.
bool AskDescription(ITarnPlugin* plugin, std::string& description) {
    LPSTR text = nullptr;
    int reserved = 0;
    if (FAILED(plugin->GetPluginDescription(&text, &reserved)))
        return false;
    description = text ? text : "";
    // The plug-in allocates the text as COM task memory, so it is copied first and then freed
    // here; CoTaskMemFree accepts null.
    CoTaskMemFree(text);
    return true;
}

} // namespace

std::string InterfaceVersionText(DWORD version) {
    // A shift binds tighter than &, so each byte is moved down and then masked: 0x04050A00 >> 8 is
    // 0x04050A, its low byte 0x0A, printed as 10.
    return std::to_string(version >> 24 & 0xFF) + "." + std::to_string(version >> 16 & 0xFF) + "." +
           std::to_string(version >> 8 & 0xFF) + "." + std::to_string(version & 0xFF);
}

void SetKvPluginHost(KvPluginHost host) { State().host = std::move(host); }

bool RegisterPluginCategories(bool doRegister) {
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Balances CoInitializeEx on every way out, exceptions included. S_FALSE (already initialised)
    // needs its CoUninitialize too, while a failed call must not get one.
    struct Uninitialise {
        bool done;
        ~Uninitialise() {
            if (done)
                CoUninitialize();
        }
    } uninitialise{SUCCEEDED(initialised)};
    // Declared after the guard, so it is destroyed before it: the manager is released while COM is
    // still initialised.
    platform::ComPtr<ICatRegister> manager;
    Check(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister,
                           manager.GetVoidAddressOf()));
    struct Category {
        const GUID& id;
        const char* name;
    } categories[] = {{CATID_KorvelBand, "Korvel Band"}, {CATID_KorvelCommunBand, "Korvel Commun Band"}};
    for (const Category& c : categories) {
        if (doRegister) {
            CATEGORYINFO info{};
            info.catid = c.id;
            info.lcid = 2048;
            const std::u16string name = platform::Utf8ToUtf16(c.name);
            // One element less than the array is copied into the zeroed structure, which keeps the
            // terminating null even for a name that is too long.
            name.copy(reinterpret_cast<char16_t*>(info.szDescription), std::size(info.szDescription) - 1);
            Check(manager->RegisterCategories(1, &info));
        } else {
            CATID id = c.id;
            Check(manager->UnRegisterCategories(1, &id));
        }
    }
    return true;
}

void LoadPlugins() {
    platform::ComPtr<ICatInformation> manager;
    Check(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                           manager.GetVoidAddressOf()));
    platform::ComPtr<IEnumGUID> classes;
    const CATID band = CATID_KorvelBand;
    Check(manager->EnumClassesOfCategories(1, &band, 0, nullptr, classes.GetAddressOf()));
    // Cleared only once the enumeration is open, so a failure before this keeps the previous
    // records. The status lines are not touched here.
    State().records.clear();
    for (;;) {
        CLSID clsid{};
        ULONG fetched = 0;
        const HRESULT hr = classes->Next(1, &clsid, &fetched);
        // The end of the enumeration is S_FALSE, which Check lets through to the break; a real
        // failure raises.
        if (hr != S_OK) {
            Check(hr);
            break;
        }
        LoadPlugin(clsid);
    }
}

bool LoadPlugin(const CLSID& clsid) {
    PluginState& s = State();
    const std::string clsidText = platform::GuidToString(clsid);
    KvPluginDataObject record;
    record.clsid = clsid;

    std::string progId;
    try {
        // Without a ProgID there is no registry key to read "Load" from and no name for a status
        // line, so such a class leaves only its record and a message box.
        Check(platform::ProgIdFromClsid(clsid, progId));
    } catch (const EOleSysError& e) {
        record.statusText = e.Message();
        s.records.push_back(record);
        AppMessageBoxStr(FillIn(GetMsgStr(10601), {GetMsgStr(10600) + " " + clsidText + " ", e.Message()}),
                         MB_ICONERROR);
        return false;
    }

    // The first character of this text is tested as the load code below, so the messages 10602,
    // 10605 and 10607 have to bring their own code and "|" along.
    std::string status;
    if (LoadingSwitchedOff(progId)) {
        status = GetMsgStr(10602);
        record.statusText = GetMsgStr(10603);
    } else {
        ITarnPlugin* plugin = nullptr;
        try {
            Check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITarnPlugin, reinterpret_cast<void**>(&plugin)));
            ULONG version = 0;
            Check(plugin->GetUsedKorvelVersion(&version));
            // Equality is required, so a newer interface version is refused as well. This is no
            // exception, and the user is not asked about switching the plug-in off.
            if (version == kKorvelInterfaceVersion) {
                IUnknown* application = nullptr;
                Check(ApplicationObject(&application));
                const DWORD appHandle = s.host.appHandle ? s.host.appHandle() : 0;
                const HRESULT installed = plugin->InstallPlugin(application, appHandle);
                // Released before the result is checked, because Check may raise and the reference
                // would then be lost.
                if (application)
                    application->Release();
                Check(installed);
                s.plugins.push_back(plugin);
                plugin = nullptr; // the list holds the reference now
                status = GetMsgStr(10607);
                AskDescription(s.plugins.back(), record.description);
            } else {
                status = GetMsgStr(10605);
                record.statusText = GetMsgStr(10606);
                plugin->Release();
                plugin = nullptr;
            }
        } catch (const EOleSysError& e) {
            record.statusText = e.Message();
            status = "0|" + e.Message();
            // Not null only while this function still owns the reference, that is, when the
            // failure came before the plug-in entered the list.
            if (plugin)
                plugin->Release();
            const int answer = AppMessageBoxStr(FillIn(GetMsgStr(10608), {progId, e.Message()}),
                                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
            // No, the default button, switches the plug-in off for later starts and turns the code
            // "0" into "2", which makes the function return true. If the registry cannot be
            // written, the code stays "0".
            if (answer == IDNO) {
                std::string why;
                if (SwitchLoadingOff(progId, why))
                    status[0] = '2';
                else
                    std::fprintf(stderr, "korvel: the plug-in %s cannot be switched off: %s\n", progId.c_str(),
                                 why.c_str());
            }
        }
    }

    // The description in this line is the registry value under the ProgID, whereas the record
    // holds the text the plug-in itself gave.
    AddPluginStatusLine(status + "|" + progId + "|" + ReadProgIdValue(progId, "Description") + "|" + clsidText);
    if (s.host.enablePluginsCommand)
        s.host.enablePluginsCommand();
    record.loaded = !status.empty() && status[0] == '1';
    s.records.push_back(record);
    return status.empty() || status[0] != '0';
}

void UnloadPlugins() {
    PluginState& s = State();
    std::vector<std::string> report;
    while (!s.plugins.empty()) {
        ITarnPlugin* plugin = s.plugins.back();
        // Taken off the list before its code is called, so the loop moves on even when the plug-in
        // throws.
        s.plugins.pop_back();
        // C++ exceptions only: a memory fault in a plug-in's code is no exception here.
        try {
            std::string description;
            if (AskDescription(plugin, description))
                report.push_back(description);
            plugin->UninstallPlugin();
            plugin->Release();
        } catch (...) {
            // The list is shown at each failure with everything gathered so far, so "Failed"
            // follows the description of the plug-in concerned if it gave one. Without a failure
            // nothing is shown.
            report.emplace_back("Failed");
            if (s.host.showUnregisterReport)
                s.host.showUnregisterReport(report);
        }
    }
}

void WarnIncompatiblePlugins() {
    std::string text;
    for (const KvPluginDataObject& record : State().records) {
        if (record.loaded)
            continue;
        std::string name;
        if (SUCCEEDED(platform::ProgIdFromClsid(record.clsid, name)))
            name = name.substr(0, name.find('.'));
        else
            name = platform::GuidToString(record.clsid);
        text += "\n" + name + " : " + record.statusText;
    }
    if (text.empty())
        return;
    AppMessageBoxStr(GetMsgStr(10609) + text + GetMsgStr(10610) + " " + InterfaceVersionText(kKorvelInterfaceVersion) +
                         GetMsgStr(10611),
                     MB_ICONWARNING);
}

std::vector<std::string> PluginStatusLines() { return State().statusLines; }

std::vector<KvPluginDataObject> PluginDataRecords() { return State().records; }

std::size_t LoadedPluginCount() { return State().plugins.size(); }

void AddPluginStatusLine(const std::string& line) { State().statusLines.push_back(line); }

KvPluginStatus ParsePluginStatusLine(const std::string& line) {
    KvPluginStatus status;
    if (line.empty())
        return status;
    status.loadCode = line[0] - '0';
    if (line.size() < 3)
        return status;
    // The code is one character and its "|" the second, so the text begins at 2. In
    // "1|ok|A.B|d|{c}" the bars are found at 4, 8 and 10, giving "ok", "A.B", "d" and "{c}".
    const std::size_t first = line.find('|', 2);
    if (first == std::string::npos)
        return status;
    status.statusText = line.substr(2, first - 2);
    const std::size_t second = line.find('|', first + 1);
    if (second == std::string::npos)
        return status;
    status.progId = line.substr(first + 1, second - first - 1);
    const std::size_t third = line.find('|', second + 1);
    if (third == std::string::npos)
        return status;
    status.description = line.substr(second + 1, third - second - 1);
    status.clsidText = line.substr(third + 1, 10000);
    return status;
}

void ClearPluginRegistering() {
    // UnloadPlugins still works after this, as it needs only the list of plug-ins;
    // WarnIncompatiblePlugins then finds nothing to report.
    State().statusLines.clear();
    State().records.clear();
}
