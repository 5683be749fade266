// The removal's COM step against the prefix's registry: category classes and their keys, type-library
// versions, the local server's rule, and in-process servers unregistering themselves.
#include "RemovalHelpers.h"

#include "automation/COMRegistration.h"
#include "automation/KorvelTypeLib.h"
#include "platform/com/Guid.h"
#include "setup/KvComUnregistration.h"
#include "setup/KvInstallPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Fills the prefix's classes registry by hand or through real registrations, runs the COM step of
// the removal and looks at which keys are left. Key and InCategory build the input, ComStep wires
// the step to a recording progress and a noting target, and Has reads the result. The noted calls
// show which programs and libraries were asked to unregister themselves, and in what order. The
// last test first goes through the whole removal engine with a control file, then runs the COM
// step alone.
const CLSID kPlugin = platform::MakeGuid("3A0C5E61-1F2B-4C3D-8E9F-0A1B2C3D4E51");
const GUID kLibrary = platform::MakeGuid("3A0C5E61-1F2B-4C3D-8E9F-0A1B2C3D4E52");
const std::string kServerClass = "CLSID\\{6B1D2C40-77AA-4E01-9A11-205E3F421001}";
const std::string kFailingClass = "CLSID\\{6B1D2C40-77AA-4E01-9A11-205E3F421002}";

std::string Id(const GUID& g) {
    return platform::GuidToString(g);
}

// Any failure to open counts as absent. The handle is closed before returning, so the check itself
// holds no key open while later steps delete it.
bool Has(const std::string& key) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// The helper returns void because ASSERT_TRUE needs that. A failed assertion leaves just this
// helper, and the calling test goes on with the key missing.
void Key(const std::string& key, const char* value = nullptr) {
    ASSERT_TRUE(SetClassesKeyValue(key, nullptr, value)) << key;
}

// Membership is the mere presence of the category's key below the class; it carries no value.
void InCategory(const CLSID& clsid, const GUID& category) {
    Key("CLSID\\" + Id(clsid) + "\\Implemented Categories\\" + Id(category));
}

// The COM step as the removal of the prefix's install folder runs it.
struct ComStep {
    // The callback captures this and reads install, so a ComStep must stay where it was built: in
    // a copy, the callback would still point at the first object.
    explicit ComStep(const SetupPrefix& prefix)
        : target(prefix.Root()), install(setup::ResolvePhysicalPath(prefix.Install())),
          step(progress, target,
               [this](const std::string& path) {
                   // Both sides are resolved to physical paths before they are compared, so a path
                   // that reaches the install folder through a link counts as inside.
                   return setup::IsInsideFolder(setup::ResolvePhysicalPath(path), install);
               },
               prefix.Install()) {}
    RecordingRemoval progress;
    NotedTarget target;
    // Members are initialised in the order of their declaration. This one, like progress and
    // target, has to stay above step, which is constructed from them.
    std::string install;
    KvComUnregistration step;
};

TEST(ComUnregistration, CategoryClassesAndTheirKeysGo) {
    SetupPrefix prefix;
    fs::create_directories(prefix.Install());
    const std::string key = "CLSID\\" + Id(kPlugin);
    Key(key, "Plug-in");
    InCategory(kPlugin, CATID_KorvelBand);
    Key(key + "\\ProgID", "Plug.One.1");
    // This value links the class to its type library; the TypeLib keys written below are reached
    // from it.
    Key(key + "\\Typelib", Id(kLibrary).c_str());
    Key("Plug.One.1\\CLSID", Id(kPlugin).c_str());
    // The library's first version key is the one unregistered; a later one stays.
    Key("TypeLib\\" + Id(kLibrary) + "\\2.1\\0\\win32", "/opt/plug/plug.so");
    Key("TypeLib\\" + Id(kLibrary) + "\\3.0\\0\\win32", "/opt/plug/plug3.so");
    // A class without a ProgID keeps the key its version-independent ProgID names.
    const CLSID comm = platform::MakeGuid("3A0C5E61-1F2B-4C3D-8E9F-0A1B2C3D4E53");
    Key("CLSID\\" + Id(comm), "Comm plug-in");
    InCategory(comm, CATID_KorvelCommunBand);
    Key("CLSID\\" + Id(comm) + "\\VersionIndependentProgID", "Plug.Comm");
    Key("Plug.Comm\\CLSID", Id(comm).c_str());

    ComStep com(prefix);
    EXPECT_EQ(com.step.UnregisterComponents(true), S_OK);
    // The class key goes with everything below it, and so does the key its ProgID names.
    EXPECT_FALSE(Has(key));
    EXPECT_FALSE(Has("Plug.One.1"));
    EXPECT_FALSE(Has("TypeLib\\" + Id(kLibrary) + "\\2.1"));
    EXPECT_TRUE(Has("TypeLib\\" + Id(kLibrary) + "\\3.0"));
    EXPECT_FALSE(Has("CLSID\\" + Id(comm)));
    EXPECT_TRUE(Has("Plug.Comm"));
    EXPECT_TRUE(com.progress.Boxes.empty());
}

TEST(ComUnregistration, AnEmptyCategoryShowsAndDeletesNothing) {
    SetupPrefix prefix;
    Key("Component Categories\\" + Id(CATID_KorvelBand));
    Key("CLSID\\" + Id(kPlugin), "Not in the category");
    // The hive is read after the keys are set up and before the step runs. Equal text afterwards
    // shows that nothing in it was added, changed or deleted.
    const std::string hive = SetupPrefix::Read(platform::RegistryHivePath(HKEY_LOCAL_MACHINE));
    ComStep com(prefix);
    EXPECT_EQ(com.step.UnregisterComponents(true), S_OK);
    EXPECT_EQ(SetupPrefix::Read(platform::RegistryHivePath(HKEY_LOCAL_MACHINE)), hive);
    EXPECT_TRUE(com.progress.Boxes.empty());
    EXPECT_TRUE(com.target.Calls.empty());
}

TEST(ComUnregistration, TheLocalServersTypeLibraryGoesWhenItCannotUnregisterItself) {
    struct Case {
        const char* what;
        std::string server; // "" for no LocalServer32 key; "@" stands for the install folder
        bool libraryStays;
        std::vector<std::string> calls;
    };
    // The first program is never copied into the prefix, so its start fails and the step removes
    // the library itself. The second one starts, and the library is left to it. In the last two
    // rows nothing is started and the library stays.
    const Case cases[] = {
        {"a program that cannot start", "@/bin/Korvel", false, {"run @/inst/bin/Korvel /UnRegServer"}},
        {"a program that unregisters itself", "@/tool", true, {"run @/inst/tool /UnRegServer"}},
        {"no LocalServer32", "", true, {}},
        {"a program outside the installation", "/usr/bin/true", true, {}},
    };
    for (const Case& c : cases) {
        SetupPrefix prefix;
        fs::create_directories(prefix.Install());
        fs::copy_file(KORVEL_SETUP_TOOL, prefix.Install() + "/tool");
        // The case is const, so the folder is put into a copy: "@/bin/Korvel" becomes the install
        // folder followed by "/bin/Korvel".
        std::string server = c.server;
        if (!server.empty() && server[0] == '@')
            server.replace(0, 1, prefix.Install());
        const std::string lib = "TypeLib\\" + Id(LIBID_Korvel);
        Key(lib + "\\1.0\\409\\win32", (prefix.Install() + "/bin/Korvel").c_str());
        Key("CLSID\\" + Id(CLSID_KorvelApp), "Korvel application");
        if (!server.empty())
            Key("CLSID\\" + Id(CLSID_KorvelApp) + "\\LocalServer32", server.c_str());
        ComStep com(prefix);
        com.step.UnregisterComponents(true);
        // Version 1.0 is the library's sole version here, so the check is on the library's own key
        // and not on the version below it.
        EXPECT_EQ(Has(lib), c.libraryStays) << c.what;
        EXPECT_EQ(com.target.Calls, c.calls) << c.what;
    }
}

TEST(ComUnregistration, InProcessServersUnregisterThemselvesAlsoAfterAFailedRegistration) {
    SetupPrefix prefix;
    fs::create_directories(prefix.Install() + "/lib");
    const std::string server = prefix.Install() + "/lib/server.so";
    const std::string failing = prefix.Install() + "/lib/failing.so";
    fs::copy_file(KORVEL_SETUP_SERVER, server);
    fs::copy_file(KORVEL_SETUP_FAILING_SERVER, failing);
    KvInstallTarget system;
    ASSERT_EQ(system.RegisterInprocServer(server), S_OK);
    // This library reports failure after it has already written its class key, which is why a
    // failed registration still needs undoing.
    ASSERT_EQ(system.RegisterInprocServer(failing), E_FAIL);
    ASSERT_TRUE(Has(kServerClass) && Has(kFailingClass)) << "the failed registration wrote half of it";
    WriteControlFile(prefix, {Done({"RegInproc", server}), Done({"RegInproc", failing})});
    RecordingRemoval progress;
    NotedTarget target(prefix.Root());
    KvRemovalEngine::Run(prefix.Install(), progress, &target);
    EXPECT_EQ(progress.Status, KvRemovalEngine::kTextUninstalledOk);
    EXPECT_FALSE(Has(kServerClass));
    EXPECT_FALSE(Has(kFailingClass));
    // The records are undone last first, so the library recorded second is unregistered first.
    EXPECT_EQ(std::vector<std::string>(target.Calls.begin(), target.Calls.begin() + 2),
              (std::vector<std::string>{"unregister @/inst/lib/failing.so", "unregister @/inst/lib/server.so"}));

    // A plug-in found in its category and the proxy library are asked the same way.
    ASSERT_EQ(system.RegisterInprocServer(server), S_OK);
    InCategory(platform::MakeGuid("6B1D2C40-77AA-4E01-9A11-205E3F421001"), CATID_KorvelBand);
    // A proxy's class carries the id of its interface, so the server is entered under the
    // interface's id. It points at the failing library to tell its call apart from the plug-in's.
    Key("CLSID\\" + Id(IID_IConnectedPlc) + "\\InprocServer32", failing.c_str());
    ComStep com(prefix);
    com.step.UnregisterComponents(true);
    // Category members come before the proxy; here no control file order is involved.
    EXPECT_EQ(com.target.Calls,
              (std::vector<std::string>{"unregister @/inst/lib/server.so", "unregister @/inst/lib/failing.so"}));
    EXPECT_FALSE(Has(kServerClass));
}

} // namespace
