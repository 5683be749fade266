// The file-type registry: the built-in types, lookups by id and by extension, the filter text of the
// file dialogs, and what the open and save dialogs make of the name the user chose.
#include "shell/KvFileDialogs.h"
#include "shell/KvFileTypeRegistry.h"

#include "automation/KorvelTypeLib.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/Com.h"
#include "platform/com/EOleSysError.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives a test a registry of its own, filled with the built-in types, so types added by one test
// aren't seen by the next.
class FileTypes : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbreviation;
        // The table comes before the registration because the descriptions take their text from
        // it.
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        registry.RegisterBuiltInTypes(false);
    }

    KvFileTypeRegistry registry;
};

TEST_F(FileTypes, BuiltInTypesTakeTheirRowNumbersAndFlags) {
    EXPECT_EQ(registry.Description(0), "All files (*.*)");
    EXPECT_EQ(registry.Description(13), "Module description files (*.mdl)");
    EXPECT_EQ(registry.Extensions(13), "*.hwm");
    EXPECT_EQ(registry.Extensions(45), "*.24C");
    // The built-in types end at 45, so 46 is the first free number; the tests that register more
    // count on it.
    EXPECT_FALSE(registry.IsRegistered(46));
    EXPECT_TRUE(registry.IsListedAsSource(4));
    EXPECT_FALSE(registry.IsListedAsSource(5)) << "assembler sources only with the switch";
    EXPECT_TRUE(registry.HasOwnReservedWords(5));
    // Type 24 has a list of reserved words without being marked as having its own, while 25 has no
    // list at all. The two questions have to be asked separately.
    ASSERT_NE(registry.ReservedWords(24), nullptr);
    EXPECT_FALSE(registry.HasOwnReservedWords(24));
    EXPECT_EQ(registry.ReservedWords(25), nullptr);

    KvFileTypeRegistry withAsm;
    withAsm.RegisterBuiltInTypes(true);
    EXPECT_TRUE(withAsm.IsListedAsSource(5));
}

TEST_F(FileTypes, LookupsByIdAndByExtension) {
    // 255 is the answer for no match. Case doesn't matter but the dot does: ".KAK" finds 3, "kak"
    // nothing. A whole pattern list finds its own type, so "*.kpr;*.prj" gives 19 where ".prj" by
    // itself gives 22.
    struct Case {
        const char* extension;
        int type;
    };
    for (const Case& c : std::vector<Case>{{".KAK", 3}, {"kak", 255}, {".prj", 22}, {"*.kpr;*.prj", 19},
                                           {".38a", 39}, {".nothing", 255}, {"", 255}})
        EXPECT_EQ(registry.GetFileTypeOfExt(c.extension), c.type) << c.extension;

    EXPECT_EQ(registry.GetFileTypeExt(3), ".kak");
    // Only the first star is taken off, so further patterns stay as they were.
    // GetFileTypeDefaultExt goes further and drops the dot as well.
    EXPECT_EQ(registry.GetFileTypeExt(19), ".kpr;*.prj");
    EXPECT_EQ(registry.GetFileTypeExt(200), "");
    EXPECT_EQ(registry.GetFileTypeExt(255), "");
    EXPECT_EQ(registry.GetFileTypeDefaultExt(3), "kak");
    EXPECT_EQ(registry.GetFileTypeDefaultExt(255), "");
}

TEST_F(FileTypes, DuplicateOrFullRegistrationGives255AndLeavesTheCallersList) {
    auto words = std::make_unique<KvReservedWordsList>();
    words->insert("IF");
    // "*.ST" differs from the built-in "*.st" in case alone and is refused as a duplicate.
    EXPECT_EQ(registry.RegisterFileType("Upper", "*.ST", true, words, true), kNoFileType);
    ASSERT_NE(words, nullptr) << "a refused list stays with the caller";
    EXPECT_FALSE(registry.IsRegistered(46));

    EXPECT_EQ(registry.RegisterFileType("Plug-in files", "*.plg", false, words, true), 46);
    // A successful registration takes the list over and leaves the caller's pointer null. After a
    // refusal the caller still owns it, which lets the same list be offered twice here.
    EXPECT_EQ(words, nullptr);
    ASSERT_NE(registry.ReservedWords(46), nullptr);
    EXPECT_EQ(registry.ReservedWords(46)->count("if"), 1u) << "sorted without regard to case";

    // Fills the slots that are left, each with a different pattern so that none is refused as a
    // duplicate. The next request then fails for want of room.
    for (int i = 47; i < kFileTypeSlots; ++i)
        ASSERT_EQ(registry.RegisterFileType("t", "*.x" + std::to_string(i), false), i);
    EXPECT_EQ(registry.RegisterFileType("one too many", "*.full", false), kNoFileType);
}

TEST_F(FileTypes, FilterTexts) {
    // The list ends with a number above 253, as 255 here and 254 below; it gives no entry itself.
    const std::vector<BYTE> allFiles{0, 255};
    EXPECT_EQ(registry.BuildFileFilter(allFiles), "All files (*.*)|*.*");

    const std::string sources = "*.kor;*.380;*.sym;*.pnk;*.pan;*.ktb;*.qcf;*.klb;*.st;*.typ;*.il;*.ld;*.fbd;*.sfc";
    const std::vector<BYTE> allSources{1, 254};
    EXPECT_EQ(registry.BuildFileFilter(allSources), "All Korvel source files|" + sources);
    KvFileTypeRegistry withAsm;
    withAsm.RegisterBuiltInTypes(true);
    // The first six characters are "*.kor;". Cutting them off and putting "*.kor;*.kas;" in front
    // places the assembler pattern second, where the registry lists it.
    EXPECT_EQ(withAsm.BuildFileFilter(allSources), "All Korvel source files|*.kor;*.kas;" + sources.substr(6));

    // The File Open list: the composite entry, one entry per source type, PQL, text, panel, all.
    const std::vector<BYTE> fileOpen{1, 2, 37, 25, 8, 0, 254};
    std::string expected = "All Korvel source files|" + sources;
    // These are the entries that id 2 stands for. Type 5 is absent because the assembler switch is
    // off. Type 8 appears here and once more near the end, where the list names it itself.
    for (int type : {4, 6, 7, 8, 9, 23, 24, 26, 31, 32, 33, 34, 35, 36})
        expected += "|" + registry.Description(type) + "|" + registry.Extensions(type);
    expected += "|PQL files (*.pql)|*.pql|Text files (*.txt)|*.txt|Panel files Korvel (*.pnk)|*.pnk"
                "|All files (*.*)|*.*";
    EXPECT_EQ(registry.BuildFileFilter(fileOpen), expected);

    // Unregistered ids are skipped, anything above 253 ends the list, no description gives ";".
    ASSERT_EQ(registry.RegisterFileType("", "*.nd", false), 46);
    // 200 is not registered and drops out, 25 and 46 give the two entries, and 255 ends the list,
    // so the 0 after it adds no "All files" entry.
    const std::vector<BYTE> odd{200, 25, 46, 255, 0};
    EXPECT_EQ(registry.BuildFileFilter(odd), "Text files (*.txt)|*.txt|;*.nd");
}

// The user's answer to the dialog, as the platform's dialog would return it.
class Dialogs : public FileTypes {
protected:
    // The base class fills the registry. The dialog records are kept outside the fixture, so
    // earlier ones have to be cleared before a test counts its own.
    void SetUp() override {
        FileTypes::SetUp();
        platform::ClearDialogRecords();
    }
    // The responder outlives the test that set it; left in place, it would answer the dialogs of
    // the next one.
    void TearDown() override {
        platform::ClearDialogResponders();
        platform::ClearDialogRecords();
    }
    // The name and index are copied into the responder, since it is called long after this
    // function has returned. Calling Answer again sets a new reply for the following dialogs.
    static void Answer(const std::string& name, int filterIndex) {
        platform::SetFileDialogResponder([=](const platform::FileDialogRequest&) {
            return platform::FileDialogAnswer{true, name, filterIndex};
        });
    }

    platform::HeadlessWindowLayer layer;
};

TEST_F(Dialogs, OpenDialogTakesOffADefaultExtensionAddedToAnotherOne) {
    const std::vector<BYTE> types{1, 2, 37, 25, 8, 0, 254};
    // Stands for a user who chose prog.st while the dialog put the default ".kor" behind it.
    // Default type 4 supplies that "kor", and the call gives the name back without it.
    Answer("/work/prog.st.kor", 1);
    EXPECT_EQ(ExecuteOpenDialog(0, types, "Open", 4, "/work", 1, "", std::nullopt, registry), "/work/prog.st");
    const auto records = platform::FileDialogRecords();
    ASSERT_EQ(records.size(), 1u);
    const platform::FileDialogRequest& request = records[0].Request;
    EXPECT_EQ(request.Kind, platform::FileDialogKind::Open);
    EXPECT_EQ(request.Title, "Open");
    EXPECT_EQ(request.DefaultExt, "kor");
    EXPECT_EQ(request.InitialDir, "/work");
    EXPECT_EQ(request.Filter, registry.BuildFileFilter(types));

    struct Case {
        const char* chosen;
        platform::TOpenOptions options;
        const char* returned;
    };
    // In the first row .KOR is the sole extension and stays. In the second it follows ".b" and
    // goes, whatever its case. With ofFileMustExist as the only option, the third name comes back
    // unchanged.
    for (const Case& c : std::vector<Case>{{"/w/prog.KOR", platform::kDefaultOpenOptions, "/w/prog.KOR"},
                                           {"/w/a.b.Kor", platform::kDefaultOpenOptions, "/w/a.b"},
                                           {"/w/a.b.kor", platform::ofFileMustExist, "/w/a.b.kor"}}) {
        Answer(c.chosen, 1);
        EXPECT_EQ(ExecuteOpenDialog(0, types, "", 4, "", 1, "", c.options, registry), c.returned) << c.chosen;
    }
}

TEST_F(Dialogs, SaveDialogAddsThePlainExtensionOfTheChosenEntry) {
    // Entries are counted from 1: entry 2 is the text type 25, entry 3 all files, entry 4 the
    // composite.
    const std::vector<BYTE> types{37, 25, 0, 1, 38, 254};
    struct Case {
        const char* typed;
        int entry;
        BYTE defaultType;
        const char* returned;
    };
    // An extension is added only to a name that has none, so log.dat stays. In the last row a
    // default type is given in place of 255, and the name comes back as typed.
    for (const Case& c : std::vector<Case>{{"/w/log", 2, 255, "/w/log.txt"},
                                           {"/w/log", 3, 255, "/w/log"},     // "*.*" adds nothing
                                           {"/w/log", 4, 255, "/w/log.kor"}, // the composite's first pattern
                                           {"/w/log", 5, 255, "/w/log.38A"},
                                           {"/w/log.dat", 2, 255, "/w/log.dat"},
                                           {"/w/log", 2, 25, "/w/log"}}) {
        Answer(c.typed, c.entry);
        EXPECT_EQ(ExecuteSaveDialog(0, "", types, c.defaultType, "", "", 1, std::nullopt, registry), c.returned)
            << c.typed << " entry " << c.entry;
    }
}

TEST_F(Dialogs, NoListOrCancelGivesAnEmptyName) {
    // A reply is ready, so the empty results below come from the missing list and not from a
    // cancelled dialog.
    Answer("/w/x.txt", 1);
    EXPECT_EQ(ExecuteOpenDialog(0, {}, "", 255, "", 1, "", std::nullopt, registry), "");
    EXPECT_EQ(ExecuteSaveDialog(0, "", {}, 255, "", "", 1, std::nullopt, registry), "");
    EXPECT_TRUE(platform::FileDialogRecords().empty()) << "nothing shown without a list";

    // With no responder the dialog counts as cancelled. The one record afterwards shows that it
    // was opened, unlike in the two calls above.
    platform::ClearDialogResponders();
    const std::vector<BYTE> types{25, 255};
    EXPECT_EQ(ExecuteOpenDialog(0, types, "", 255, "", 1, "", std::nullopt, registry), "");
    EXPECT_EQ(platform::FileDialogRecords().size(), 1u);
}

// The application object as far as the registry needs it.
class ScanExtensions : public platform::ComObject<ITarnVariables> {
public:
    // One list shared by the objects of this class. The test hands over a class factory and holds
    // no instance of its own, so it reads the result here.
    static std::vector<std::string>& Registered() {
        static std::vector<std::string> extensions;
        return extensions;
    }
    STDMETHOD(RegisterScanExtension)(LPCSTR extension) override {
        Registered().push_back(extension);
        return S_OK;
    }
    // The remaining methods just answer E_NOTIMPL; the registration needs RegisterScanExtension
    // and no other.
    STDMETHOD(SelectVariable)(LPCSTR, LPSTR*) override { return E_NOTIMPL; }
    STDMETHOD(VariableExists)(LPCSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(NewVariable)(LPCSTR, LPSTR*) override { return E_NOTIMPL; }
    STDMETHOD(AddVariable)(LPCSTR) override { return E_NOTIMPL; }
    STDMETHOD(GetAbsoluteName)(LPCSTR, LPSTR*) override { return E_NOTIMPL; }
    STDMETHOD(SplitVariable)(LPCSTR, unsigned char*, unsigned short*, ULONG*, int*) override { return E_NOTIMPL; }
    STDMETHOD(GetForbiddenNames)(LPSTR*) override { return E_NOTIMPL; }
};

TEST(BuiltInFileTypes, RegisteredOnceWithTheSymbolScanExtension) {
    std::string abbreviation;
    // Czech this time, so the description checked below shows that the text came from the table
    // loaded before the registration.
    ASSERT_TRUE(LoadMessageTable(LANG_ID_CZECH, abbreviation));
    // Without the application object the COM failure is raised, after the types are in.
    EXPECT_THROW(RegisterBuiltInFileTypes(false), EOleSysError);
    // The types are found although the call threw: they go in first, and the application object is
    // asked afterwards.
    EXPECT_EQ(GetFileTypeOfExt(".kak"), 3);
    EXPECT_EQ(GetFileTypeRegistry().Description(0), "Všechny soubory (*.*)");

    ScanExtensions::Registered().clear(); // a repeated run counts its own
    auto factory = platform::MakeComObject<platform::ClassFactory<ScanExtensions>>();
    DWORD cookie = 0;
    // From here on a request for CLSID_KorvelApp reaches this factory, so the second registration
    // gets through to ScanExtensions.
    ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    KvFileTypeRegistry& registry = GetFileTypeRegistry();
    // 46 is the first number after the built-in types. If the second run had added them again,
    // this slot would have changed.
    const int before = registry.IsRegistered(46);
    RegisterBuiltInFileTypes(false); // the types are there already: each refused, nothing changes
    EXPECT_EQ(registry.IsRegistered(46), before);
    EXPECT_EQ(ScanExtensions::Registered(), std::vector<std::string>{".sym"});
    // Withdraws the factory from the process. Left registered, it would keep a repeated run from
    // meeting the failure expected at the start of this test.
    CoRevokeClassObject(cookie);
}

} // namespace
