/*
 * Collects the modules of the installed environment with their versions and formats them for the
 * clipboard. BuildModuleList appends in a fixed order: the registered program, its loaded shared
 * libraries, the two communication servers, then the plug-ins of the component category.
 * Registered classes are resolved through the classes root to a file path, and the file's version
 * values fill the entry. The translators' support libraries come last, since they are found by
 * searching the entries already collected.
 */
#include "KvModuleList.h"

#include "automation/KorvelLocalTypeLib.h"
#include "automation/KorvelTypeLib.h"
#include "automation/KvPlugins.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "platform/com/Categories.h"
#include "platform/com/Com.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"
#include "platform/win/UserFolders.h"

#include <link.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace {

constexpr const char* kVersionBlock = "\\StringFileInfo\\040504E2\\";

// Gives an empty string when the key cannot be opened or the value has another type, so callers
// test for empty instead of catching.
std::string ClassesValue(const std::string& key, const std::string& name) {
    try {
        platform::Registry registry(HKEY_CLASSES_ROOT, KEY_READ);
        if (registry.OpenKeyReadOnly(key))
            return registry.ReadString(name);
    } catch (const platform::ERegistryException&) {
        // A value of another kind names nothing.
    }
    return {};
}

// Needed beside ClassesValue, whose empty result cannot tell a missing key from an empty value.
bool ClassesKeyExists(const std::string& key) {
    platform::Registry registry(HKEY_CLASSES_ROOT, KEY_READ);
    return registry.OpenKeyReadOnly(key);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The environment's own shared libraries loaded in this process, by name. They carry no version values
// of their own: the build's is theirs.
std::vector<std::string> LoadedKorvelLibraries() {
    // The set drops duplicates and sorts by path, so the page's order does not depend on the load
    // order.
    std::set<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            const PathParts parts = SplitPath(path);
            const std::string name = parts.name + parts.ext;
            // Entries without an absolute path are passed over, such as the empty name the main
            // program is usually reported with.
            if (!path.empty() && path.front() == '/' && name.rfind("libkorvel_", 0) == 0)
                static_cast<std::set<std::string>*>(data)->insert(path);
            // Zero continues the iteration; any other value would stop it at this library.
            return 0;
        },
        &found);
    return {found.begin(), found.end()};
}

// An empty info adds nothing, so callers can pass a lookup's result unchecked. A given description
// replaces the module's own unless onlyWhenEmpty is set.
void Append(TKvModuleInfoCollection& list, std::optional<KvModuleInfo> info, bool clearProduct,
            const char* description = nullptr, bool onlyWhenEmpty = false) {
    if (!info)
        return;
    if (clearProduct)
        info->ProductVersion.clear();
    if (description && (!onlyWhenEmpty || info->Description.empty()))
        info->Description = description;
    list.push_back(std::move(*info));
}

// The translators' support libraries, beside their translators.
void AppendTranslatorLibraries(TKvModuleInfoCollection& list) {
    // Indexed rather than iterated, because push_back and insert may reallocate the vector. The
    // size is read anew on each pass, so an appended entry is visited too, but "dvl.dll" matches
    // neither name.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const PathParts parts = SplitPath(list[i].FileName);
        const std::string name = Lower(parts.name + parts.ext);
        if (name == "dvlcomp.dll") {
            if (auto info = GetModuleFileInfo(parts.dir + "Dvl.dll")) {
                info->Kind = list[i].Kind;
                info->ProductVersion.clear();
                info->Description = "ST compiler";
                list.push_back(std::move(*info));
            }
        } else if (name == "pqlcomp.dll") {
            if (auto info = GetModuleFileInfo(parts.dir + "Pql.dll")) {
                info->Kind = list[i].Kind;
                info->ProductVersion.clear();
                if (info->Description.empty())
                    info->Description = "PQL Compiler";
                // Placed directly behind its translator: with pqlcomp.dll at index 5 it becomes
                // entry 6 and the later ones move up by one.
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(*info));
            }
            return;
        }
    }
}

} // namespace

// One non-empty value of the three is enough for an entry. Kind keeps its default of 2 until a
// caller changes it.
std::optional<KvModuleInfo> GetModuleFileInfo(const std::string& path) {
    KvModuleInfo info;
    info.FileName = path;
    info.FileVersion = platform::GetFileVersionValue(path, std::string(kVersionBlock) + "FileVersion");
    info.ProductVersion = platform::GetFileVersionValue(path, std::string(kVersionBlock) + "ProductVersion");
    info.Description = platform::GetFileVersionValue(path, std::string(kVersionBlock) + "FileDescription");
    if (info.FileVersion.empty() && info.ProductVersion.empty() && info.Description.empty())
        return std::nullopt;
    return info;
}

// Resolves the class to its file, then adds what the plug-in records know of it. Without the
// registered subkey there is no entry; without version values there is one only for a recorded
// plug-in with a path.
std::optional<KvModuleInfo> GetClassModuleInfo(const std::string& subkey, const CLSID& clsid) {
    const std::string classKey = "\\CLSID\\" + platform::GuidToString(clsid);
    if (!ClassesKeyExists(classKey + "\\" + subkey))
        return std::nullopt;
    const std::string path = ClassesValue(classKey + "\\" + subkey, "");
    std::optional<KvModuleInfo> info = GetModuleFileInfo(path);
    std::optional<KvPluginDataObject> plugin;
    for (const KvPluginDataObject& record : PluginDataRecords())
        if (record.clsid == clsid)
            plugin = record;
    if (!info) {
        // A plug-in refused before it was loaded never announced its version; it is listed all the same.
        if (!plugin || path.empty())
            return std::nullopt;
        info = KvModuleInfo{};
        info->FileName = path;
    }
    // The description falls back in steps: the file's own, the "Description" value under the
    // class's ProgID, and finally the subkey name, for example "InprocServer32".
    if (info->Description.empty()) {
        if (const std::string progId = ClassesValue(classKey + "\\ProgID", ""); !progId.empty())
            info->Description = ClassesValue("\\" + progId, "Description");
        if (info->Description.empty())
            info->Description = subkey;
    }
    if (info->FileVersion.empty())
        info->FileVersion = "?";
    // A class without a plug-in record, such as a communication server, stays at Kind 2 with no
    // reason.
    if (plugin) {
        info->Kind = plugin->loaded ? 0 : 1;
        if (!plugin->loaded)
            info->Reason = plugin->statusText;
    }
    return info;
}

void BuildModuleList(TKvModuleInfoCollection& list) {
    // The program, as it is registered.
    auto program = GetClassModuleInfo("LocalServer32", CLSID_KorvelApp);
    if (program)
        program->Kind = 2;
    Append(list, program, false);
    // The program's own libraries take the build's version.
    const std::string build = platform::GetFileVersionValue(platform::GetProgramFile(), "FileVersion");
    for (const std::string& library : LoadedKorvelLibraries()) {
        // A library that reports a version of its own keeps it, and an empty build version
        // registers nothing.
        if (!build.empty() && platform::GetFileVersionValue(library, "FileVersion").empty())
            platform::RegisterFileVersion(library, "FileVersion", build);
        const PathParts parts = SplitPath(library);
        std::string name = parts.name;
        // A file named libkorvel_edit is described as "Korvel library module korvel_edit" if it
        // has no description itself.
        if (name.rfind("lib", 0) == 0)
            name.erase(0, 3);
        Append(list, GetModuleFileInfo(library), true, ("Korvel library module " + name).c_str(), true);
    }
    // The communication servers: the serial line's and the simulator.
    Append(list, GetClassModuleInfo("InprocServer32", CLSID_OrdanixSerialLineServer), true);
    Append(list, GetClassModuleInfo("InprocServer32", CLSID_OrdanixSimulatorServer), true, "Ordanix simulator");
    // The plug-ins, in the category's order.
    platform::ComPtr<ICatInformation> categories;
    CheckOleResult(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                                    categories.GetVoidAddressOf()));
    platform::ComPtr<IEnumGUID> classes;
    const CATID band = CATID_KorvelBand;
    CheckOleResult(categories->EnumClassesOfCategories(1, &band, 0, nullptr, classes.GetAddressOf()));
    CLSID clsid{};
    ULONG fetched = 0;
    // Fetches one class at a time; the end of the enumeration and a failing call both end the
    // loop.
    while (classes->Next(1, &clsid, &fetched) == S_OK && fetched == 1)
        Append(list, GetClassModuleInfo("InprocServer32", clsid), false);
    AppendTranslatorLibraries(list);
}

// Kind is written as its number and ProductVersion is left out. Where Reason is empty the line
// ends with the separator, and an empty list gives an empty text.
std::string ModuleListClipboardText(const TKvModuleInfoCollection& list) {
    std::string text;
    for (const KvModuleInfo& m : list)
        text += m.Description + "|" + m.FileVersion + "|" + std::to_string(m.Kind) + "|" + m.FileName + "|" +
                m.Reason + "\n";
    return text;
}
