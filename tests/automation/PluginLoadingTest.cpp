// Plug-ins found by category in a temporary registry, loaded from the test plug-in library of the build
// tree, installed, described, uninstalled; boxes answered headless.
#include "TestPluginProbe.h"

#include "support/QtTestApplication.h"

#include "automation/KorvelTypeLib.h"
#include "automation/KvPlugins.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/Categories.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/TaskMemory.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/vcl/TCustomForm.h"
#include "platform/win/Registry.h"
#include "plccomm/KvCommLoopHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using platform::ComPtr;
namespace fs = std::filesystem;

namespace {

// The application object as the plug-ins get it.
class FakeApp final : public platform::ComObject<ITarnMenuEvents> {
public:
    // Both callbacks only report success. The tests use this object for its identity: the first
    // one compares its IUnknown pointer with the one the plug-in recorded at install.
    HRESULT OnMenuActionExecute(ULONG) override { return S_OK; }
    HRESULT OnMenuActionUpdate(ULONG) override { return S_OK; }
};

// One plug-in to register. The tests fill it by position, so the order of the fields matters:
// {"B", "Whole", "", {}, "0"} sets load, the fifth field, and leaves library at its default.
// Behaviour values go under the class's own key, description and load under the progId's key.
struct Plugin {
    std::string name;
    std::string progId;       // empty: registered without one
    std::string description;  // the registry's "Description"; empty: none
    std::map<std::string, std::string> behaviour;
    // Null and "" are different cases: null writes no value at all, "" writes an empty one.
    const char* load = nullptr; // the registry's "Load"; null: none
    std::string library = KORVEL_TEST_PLUGIN;
};

// Sets up the message table, the answered boxes, the categories and a plug-in host whose callbacks
// record into the fixture. A test registers classes with Register, loads them, then compares the
// probe's events, the status lines, the data records and the boxes.
class PluginLoading : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbreviation;
        // The tests compare whole English texts, so the table has to be loaded before any plug-in
        // is.
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        // The lambda reads answer when a box opens, not now, so a test can change its reply
        // between two loads.
        layer.SetResponder([this](HWND, const std::string&, const std::string&, UINT) { return answer; });
        ASSERT_TRUE(RegisterPluginCategories(true));
        // The probe's events and the plug-in records live outside the fixture, so whatever an
        // earlier test left is dropped here.
        pluginprobe::Clear();
        ClearPluginRegistering();
        app = platform::MakeComObject<FakeApp>();
        KvPluginHost host;
        host.application = [this](IUnknown** out) { return app->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out)); };
        host.appHandle = [] { return DWORD(77); };
        host.enablePluginsCommand = [this] { ++enabled; };
        // Each call is kept as an entry of its own, so a test sees how often the report was shown
        // and what it held each time.
        host.showUnregisterReport = [this](const std::vector<std::string>& items) { reports.push_back(items); };
        SetKvPluginHost(host);
    }
    void TearDown() override {
        // Plug-ins go first, while the host callbacks and the class registrations still exist. The
        // host is emptied before the fixture dies because its lambdas hold this.
        UnloadPlugins();
        for (const CLSID& clsid : registered)
            platform::UnregisterComClass(clsid);
        ClearPluginRegistering();
        SetKvPluginHost({});
        RegisterPluginCategories(false);
    }

    // Registers a class under a new GUID at every call, so equal names never collide by class.
    // With inBand false the class is complete but lacks the category, which is what LoadPlugins
    // searches by.
    CLSID Register(const Plugin& p, bool inBand = true) {
        CLSID clsid{};
        EXPECT_EQ(CoCreateGuid(&clsid), S_OK);
        platform::ComClassRegistration r;
        r.clsid = clsid;
        r.name = p.name;
        r.serverPath = p.library;
        r.progId = p.progId;
        EXPECT_EQ(platform::RegisterComClass(r), S_OK);
        // Noted as soon as the class is registered, so TearDown removes it even if a later step
        // here fails.
        registered.push_back(clsid);
        platform::Registry reg(HKEY_CLASSES_ROOT);
        EXPECT_TRUE(reg.OpenKey("CLSID\\" + platform::GuidToString(clsid) + "\\TestPlugin", true));
        reg.WriteString("Name", p.name);
        for (const auto& [name, value] : p.behaviour)
            reg.WriteString(name, value);
        if (!p.progId.empty()) {
            // The key open at this point is the class's TestPlugin key. The leading backslash
            // starts from the root instead, where LoadValue looks for the progId.
            EXPECT_TRUE(reg.OpenKey("\\" + p.progId, true));
            if (!p.description.empty())
                reg.WriteString("Description", p.description);
            if (p.load)
                reg.WriteString("Load", p.load);
        }
        if (inBand) {
            ComPtr<ICatRegister> cats;
            EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister,
                                       cats.GetVoidAddressOf()),
                      S_OK);
            CATID band = CATID_KorvelBand;
            EXPECT_EQ(cats->RegisterClassImplCategories(clsid, 1, &band), S_OK);
        }
        return clsid;
    }

    // Builds the expected status line; the caller passes load code and text already joined.
    // "1|Loaded OK." for the first test's plug-in gives "1|Loaded OK.|Korvel.TestA.1|Plug-in A|"
    // and then the GUID. In these tests code 1 means loaded, 2 not loaded and settled, 0 failed
    // but to be tried again.
    static std::string Line(const std::string& status, const Plugin& p, const CLSID& clsid) {
        return status + "|" + p.progId + "|" + p.description + "|" + platform::GuidToString(clsid);
    }
    // Returns "(none)" for a missing key or value, so that an absent Load can be told from an
    // empty one.
    static std::string LoadValue(const std::string& progId) {
        platform::Registry reg(HKEY_CLASSES_ROOT, KEY_READ);
        if (!reg.OpenKeyReadOnly(progId) || !reg.ValueExists("Load"))
            return "(none)";
        return reg.ReadString("Load");
    }
    std::vector<platform::MessageBoxRecord> Boxes() const { return layer.Boxes(); }

    platform::HeadlessWindowLayer layer;
    int answer = IDYES;
    ComPtr<FakeApp> app;
    int enabled = 0;
    std::vector<std::vector<std::string>> reports;
    std::vector<CLSID> registered;
};

using Events = std::vector<std::string>;

TEST_F(PluginLoading, FoundByCategoryVersionCheckedInstalledWithTheApplicationAndDescribed) {
    const Plugin a{"A", "Korvel.TestA.1", "Plug-in A", {{"Description", "A itself"}}};
    const CLSID clsid = Register(a);
    Register({"Outside", "Korvel.Outside.1", "", {}}, false);
    LoadPlugins();
    // The version is asked before install and the description after it. The class outside the
    // category leaves no event, though it has a progId and the same library.
    EXPECT_EQ(pluginprobe::Events(), (Events{"create A", "version A", "install A", "describe A"}));
    // The status line carries the registry's description, "Plug-in A"; the data record below
    // carries the one the plug-in gives itself, "A itself".
    EXPECT_EQ(PluginStatusLines(), (Events{Line("1|Loaded OK.", a, clsid)}));
    const auto records = PluginDataRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].clsid, clsid);
    EXPECT_TRUE(records[0].loaded);
    EXPECT_EQ(records[0].statusText, "");
    EXPECT_EQ(records[0].description, "A itself");
    // COM identity is the IUnknown pointer, so the object is converted to that before the
    // addresses are compared.
    EXPECT_EQ(pluginprobe::LastInstalled().application, static_cast<const void*>(static_cast<IUnknown*>(app.Get())));
    EXPECT_EQ(pluginprobe::LastInstalled().appHandle, 77u);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(LoadedPluginCount(), 1u);
    WarnIncompatiblePlugins();
    EXPECT_TRUE(Boxes().empty());
    pluginprobe::Clear();
    UnloadPlugins();
    // The description is asked for again before uninstall, since the plug-in can no longer give it
    // once released. A clean uninstall adds no report.
    EXPECT_EQ(pluginprobe::Events(), (Events{"describe A", "uninstall A", "release A"}));
    EXPECT_EQ(LoadedPluginCount(), 0u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(PluginLoading, UninstalledInTheReverseOrder) {
    const CLSID a = Register({"A", "Korvel.A.1", "", {}}), b = Register({"B", "Korvel.B.1", "", {}});
    EXPECT_TRUE(LoadPlugin(a));
    EXPECT_TRUE(LoadPlugin(b));
    pluginprobe::Clear();
    UnloadPlugins();
    // B is finished completely, release included, before A is touched.
    EXPECT_EQ(pluginprobe::Events(),
              (Events{"describe B", "uninstall B", "release B", "describe A", "uninstall A", "release A"}));
    EXPECT_TRUE(reports.empty()) << "plug-ins without a description of their own report nothing";
}

TEST_F(PluginLoading, NoClassInTheBandLeavesNothing) {
    Register({"Outside", "Korvel.Outside.1", "", {}}, false);
    LoadPlugins();
    EXPECT_TRUE(PluginStatusLines().empty());
    EXPECT_TRUE(PluginDataRecords().empty());
    EXPECT_TRUE(pluginprobe::Events().empty());
    WarnIncompatiblePlugins();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(enabled, 0);
}

TEST_F(PluginLoading, LoadValueBeginningWithZeroSwitchesLoadingOff) {
    struct Case {
        const char* load;
        // Only the first character decides: "00" and "0 no" switch loading off, while "10", an
        // empty value and a missing one leave it on.
        bool loads;
    } cases[] = {{"0", false}, {"0 no", false}, {"00", false}, {"1", true}, {"", true}, {nullptr, true}, {"10", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load ? std::string("\"") + c.load + "\"" : "missing");
        pluginprobe::Clear();
        ClearPluginRegistering();
        // Braces evaluate from left to right, so both strings use the same n before it grows: "P0"
        // with "Korvel.Switch0". A new progId each round also keeps the Load value of an earlier
        // case from being read, which matters for the null case that writes none.
        const Plugin p{"P" + std::to_string(n), "Korvel.Switch" + std::to_string(n++), "", {}, c.load};
        const CLSID clsid = Register(p);
        // True even when loading is switched off: code 2 is a settled outcome, not a failure.
        EXPECT_TRUE(LoadPlugin(clsid));
        if (c.loads) {
            EXPECT_EQ(PluginStatusLines(), (Events{Line("1|Loaded OK.", p, clsid)}));
        } else {
            EXPECT_EQ(PluginStatusLines(), (Events{Line("2|Not loaded.", p, clsid)}));
            EXPECT_EQ(PluginDataRecords().at(0).statusText, "Loading not enabled.");
            EXPECT_TRUE(pluginprobe::Events().empty()) << "nothing of it was created";
        }
        UnloadPlugins();
    }
}

TEST_F(PluginLoading, WrongVersionIsReleasedUninstalledAndWarnedAbout) {
    const Plugin p{"W", "WrongVersion", "", {{"Version", "04050900"}}};
    const CLSID clsid = Register(p);
    EXPECT_TRUE(LoadPlugin(clsid));
    // There is no install between version and release, so there is nothing to uninstall either.
    EXPECT_EQ(pluginprobe::Events(), (Events{"create W", "version W", "release W"}));
    EXPECT_EQ(PluginStatusLines(), (Events{Line("2|Not loaded - wrong version.", p, clsid)}));
    EXPECT_EQ(LoadValue("WrongVersion"), "(none)") << "the registry is left as it was";
    EXPECT_TRUE(Boxes().empty()) << "no question";
    // Loading itself stayed silent; the refused plug-ins are gathered into one box only by this
    // call.
    WarnIncompatiblePlugins();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Following plugins has not been loaded:\n\nWrongVersion : Wrong version.\n\n"
                               "Required interface version is 4.5.10.0.\n\nNew versions can be downloaded from "
                               "Vask WWW server.");
    EXPECT_EQ(Boxes()[0].Icon(), static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(InterfaceVersionText(kKorvelInterfaceVersion), "4.5.10.0");
}

TEST_F(PluginLoading, WarningNamesTheLibraryPartOfTheProgId) {
    const CLSID a = Register({"A", "Lib.Class.3", "", {{"Version", "1"}}});
    const CLSID b = Register({"B", "Whole", "", {}, "0"});
    LoadPlugins();
    ASSERT_EQ(PluginDataRecords().size(), 2u);
    // The GUIDs are new in every run, so the order in which the classes are found is not fixed.
    // The expected text follows whichever record came first.
    const bool aFirst = PluginDataRecords()[0].clsid == a;
    WarnIncompatiblePlugins();
    ASSERT_EQ(Boxes().size(), 1u);
    // "Lib.Class.3" is cut at its first dot to "Lib"; "Whole" has no dot and stays as it is.
    const std::string lines = aFirst ? "\nLib : Wrong version.\nWhole : Loading not enabled."
                                     : "\nWhole : Loading not enabled.\nLib : Wrong version.";
    EXPECT_NE(Boxes()[0].text.find(lines + "\n\nRequired"), std::string::npos) << Boxes()[0].text;
    (void)b;
}

TEST_F(PluginLoading, FailingInstallAsksWhetherToLoadNextTime) {
    const std::string text = platform::SystemErrorText(static_cast<DWORD>(E_FAIL));
    ASSERT_FALSE(text.empty());
    for (const int reply : {IDYES, IDNO}) {
        SCOPED_TRACE(reply == IDYES ? "Yes" : "No");
        answer = reply;
        layer.ClearBoxes();
        pluginprobe::Clear();
        ClearPluginRegistering();
        // The install result is given in hexadecimal and 80004005 is E_FAIL, whose system text is
        // expected in the box. Each reply has its own progId because No writes a Load value that
        // would switch off a later round.
        const Plugin p{"F", reply == IDYES ? "Korvel.FailYes.1" : "Korvel.FailNo.1", "Fails", {{"Install", "80004005"}}};
        const CLSID clsid = Register(p);
        EXPECT_EQ(LoadPlugin(clsid), reply == IDNO) << "false while the load code is 0";
        // A failed install is followed by release alone, with neither uninstall nor describe.
        EXPECT_EQ(pluginprobe::Events(), (Events{"create F", "version F", "install F", "release F"}));
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, "Plugin " + p.progId + " returns this error:\n" + text +
                                       "\n\nThis plugin cannot be loaded.\n\nLoad this plugin next time?");
        // The modality bits are masked out of the comparison. The second button is the default, so
        // pressing Enter means No.
        EXPECT_EQ(Boxes()[0].type & ~static_cast<UINT>(MB_MODEMASK), static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
        EXPECT_EQ(PluginStatusLines(), (Events{Line((reply == IDYES ? "0|" : "2|") + text, p, clsid)}));
        EXPECT_EQ(PluginDataRecords().at(0).statusText, text);
        // No stores "0", which stops the next load; Yes leaves the registry as it was.
        EXPECT_EQ(LoadValue(p.progId), reply == IDYES ? "(none)" : "0");
        EXPECT_EQ(LoadedPluginCount(), 0u);
    }
}

// Code of a folder others could change is never run: the failure road, nothing created.
TEST_F(PluginLoading, PluginInAFolderOthersCouldChangeIsNeverCreated) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const fs::path base = fs::temp_directory_path() / ("korvel-plugins-" + std::to_string(::getpid()));
    const fs::path open = base / "open", inner = open / "inner", safe = base / "safe";
    fs::create_directories(inner);
    fs::create_directories(safe);
    // Permissions are set explicitly because those of newly created folders depend on the umask.
    for (const fs::path& d : {base, inner, safe})
        fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // Only this folder is writable by the group. The library's own folder, inner, is not, but
    // whoever can write here could replace inner, so the folders above count as well.
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(KORVEL_TEST_PLUGIN, inner / "libplugin.so");
    // The link sits in a folder the group cannot write to and leads into inner. The path as
    // written shows no open folder; only the resolved one does.
    fs::create_directory_symlink(inner, safe / "link");
    const std::string text = platform::SystemErrorText(static_cast<DWORD>(E_ACCESSDENIED));
    // Yes keeps a Load value of "0" from being stored. Both rounds share one progId, so a No in
    // the first would make the second end as switched off, with code 2.
    answer = IDYES;
    for (const fs::path& library : {inner / "libplugin.so", safe / "link" / "libplugin.so"}) {
        SCOPED_TRACE(library.string());
        pluginprobe::Clear();
        ClearPluginRegistering();
        Plugin p{"U", "Korvel.Untrusted.1", "", {}};
        p.library = library.string();
        const CLSID clsid = Register(p);
        EXPECT_FALSE(LoadPlugin(clsid));
        EXPECT_EQ(PluginStatusLines(), (Events{Line("0|" + text, p, clsid)}));
        EXPECT_TRUE(pluginprobe::Events().empty()) << "never created";
        platform::UnregisterComClass(clsid);
    }
    fs::remove_all(base);
}

TEST_F(PluginLoading, ClassWithoutProgIdGetsABoxAndNoStatusLine) {
    const CLSID clsid = Register({"N", "", "", {}});
    EXPECT_FALSE(LoadPlugin(clsid));
    EXPECT_TRUE(PluginStatusLines().empty());
    EXPECT_TRUE(pluginprobe::Events().empty());
    ASSERT_EQ(Boxes().size(), 1u);
    // The text is taken from the record, so the test requires only that there is one and that the
    // box and the later warning repeat it.
    const std::string error = PluginDataRecords().at(0).statusText;
    EXPECT_FALSE(error.empty());
    // Without a progId there is no key to hold a Load value, and the box only informs: no
    // question, an error icon, the GUID as the name.
    EXPECT_EQ(Boxes()[0].text, "Plugin " + platform::GuidToString(clsid) + "  returns this error:\n" + error +
                                   "\n\nThis plugin cannot be loaded.");
    EXPECT_EQ(Boxes()[0].Icon(), static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(enabled, 0);
    layer.ClearBoxes();
    WarnIncompatiblePlugins();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find("\n" + platform::GuidToString(clsid) + " : " + error), std::string::npos);
}

TEST_F(PluginLoading, EveryFailureWhileUnloadingShowsTheReportSoFar) {
    const CLSID a = Register({"A", "Korvel.A.1", "", {{"Description", "a"}}});
    const CLSID b = Register({"B", "Korvel.B.1", "", {{"Description", "b"}, {"UninstallThrows", "1"}}});
    const CLSID c = Register({"C", "Korvel.C.1", "", {{"Description", "c"}, {"UninstallThrows", "1"}}});
    for (const CLSID& clsid : {a, b, c})
        EXPECT_TRUE(LoadPlugin(clsid));
    pluginprobe::Clear();
    UnloadPlugins();
    // Unloading runs c, b, a. The failure of c shows {c}, that of b shows {c, b}, and a succeeds,
    // so no third report follows. The list grows and is not restarted.
    EXPECT_EQ(reports, (std::vector<Events>{{"c", "Failed"}, {"c", "Failed", "b", "Failed"}}));
    const Events events = pluginprobe::Events();
    EXPECT_EQ(events.back(), "release A") << "the others still go";
    EXPECT_EQ(LoadedPluginCount(), 0u);
}

// The window layer and the communication loop exist once in the process: what a plug-in makes is the
// program's.
TEST_F(PluginLoading, OneCopyOfTheWindowLayerAndTheCommunicationLoop) {
    const CLSID clsid = Register({"Q", "Korvel.Forms.1", "", {{"MakeForm", "1"}}});
    ASSERT_TRUE(LoadPlugin(clsid));
    // Taken by value, because the form and loop handles are still needed after the plug-in is
    // unloaded.
    const pluginprobe::Installed installed = pluginprobe::LastInstalled();
    ASSERT_NE(installed.form, 0u);
    EXPECT_NE(TCustomForm::FromHandle(installed.form), nullptr);
    ASSERT_NE(installed.commLoopHandle, 0u);
    EXPECT_EQ(AddCommLoopFunction(installed.commLoopHandle), S_OK);
    EXPECT_EQ(RemoveCommLoopFunction(installed.commLoopHandle), S_OK);
    UnloadPlugins();
    EXPECT_EQ(TCustomForm::FromHandle(installed.form), nullptr) << "its form went with it";
    // Unloading does not remove the registration of the loop function; true shows that it was
    // still there, and the test takes it out.
    EXPECT_TRUE(UnregisterCommLoopFunction(installed.commLoopHandle));
}

TEST_F(PluginLoading, CategoriesAreRegisteredAndRemoved) {
    ComPtr<ICatInformation> cats;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                               cats.GetVoidAddressOf()),
              S_OK);
    for (const CATID& id : {CATID_KorvelBand, CATID_KorvelCommunBand}) {
        LPOLESTR text = nullptr;
        ASSERT_EQ(cats->GetCategoryDesc(id, 2048, &text), S_OK);
        EXPECT_EQ(platform::Utf8FromOleStr(text), id == CATID_KorvelBand ? "Korvel Band" : "Korvel Commun Band");
        // GetCategoryDesc allocates the text as task memory, and the caller has to free it.
        CoTaskMemFree(text);
    }
    ASSERT_TRUE(RegisterPluginCategories(false));
    LPOLESTR text = nullptr;
    // The same category object is asked again, so it must answer from the current registration and
    // not from what it returned before.
    EXPECT_EQ(cats->GetCategoryDesc(CATID_KorvelBand, 2048, &text), CAT_E_CATIDNOEXIST);
    EXPECT_EQ(cats->GetCategoryDesc(CATID_KorvelCommunBand, 2048, &text), CAT_E_CATIDNOEXIST);
}

} // namespace
