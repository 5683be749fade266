// The watch-bank file: stored files of every version and shape, the questions of Load banks, and a
// save read back.
#include "dataviews/KvWatch2BankFile.h"

#include "DataViewsFixture.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "projects/KvProject.h"
#include "dataviews/TKvWatch2Banks.h"
#include "platform/win/UserFolders.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kData = std::string(KORVEL_TEST_DATA_DIR) + "/dataviews/";

// The combo box of the window: the names in list order.
class Names : public IKvWatch2BankNames {
public:
    void AddBankName(const std::string& name) override { items.push_back(name); }
    // The index is not checked, so the list must run parallel to the banks. AddBank does not fill
    // it; a test that replaces a bank has to set items itself first.
    void RemoveBankName(int index) override { items.erase(items.begin() + index); }
    std::vector<std::string> items;
};

// "name key=k bound=f [expression count format context 'preset'] ..."
std::string Describe(const TKvWatch2Collection& bank) {
    std::ostringstream out;
    out << bank.Name << " key=" << bank.HotKey << " bound=" << bank.BoundFile;
    for (int i = 0; i < bank.GetCount(); ++i) {
        const TKvWatch2Object& w = *bank[i];
        out << " [" << w.GetExpression() << ' ' << w.GetItemCount() << ' ' << w.GetWatchFormat() << ' '
            << w.GetContextFlag() << " '" << w.GetPresetValue() << "']";
    }
    return out.str();
}

std::vector<std::string> Describe(const TKvWatch2Banks& banks) {
    std::vector<std::string> out;
    for (int i = 0; i < banks.GetCount(); ++i)
        out.push_back(Describe(*banks[i]));
    return out;
}

std::string ReadAll(const std::string& path) {
    // Binary mode keeps CR LF as stored, so two files compare byte for byte. A file that cannot be
    // opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // The directory iterator has no fixed order, so two listings can be compared only after
    // sorting.
    std::sort(names.begin(), names.end());
    return names;
}

// The bank has hot key -1 until the test sets one through the returned pointer, which is good only
// while the bank stays in banks. Each watch gets a count of 1, the default format and no preset,
// described as [R5 1 0 0 ''].
TKvWatch2Collection* AddBank(TKvWatch2Banks& banks, const char* name, std::vector<const char*> watches = {}) {
    auto* bank = new TKvWatch2Collection(32, 32, name);
    for (const char* e : watches)
        bank->Add(new TKvWatch2Object(e, 1));
    banks.Add(bank);
    return bank;
}

class BankFile : public CompiledSymbolsTest {
protected:
    // Even an empty program has to be compiled, since loading a bank analyses its watches.
    void SetUp() override {
        CompiledSymbolsTest::SetUp();
        ASSERT_TRUE(Compile(""));
    }
    // The project is global, so a path set by one test would otherwise still decide the file names
    // in the next.
    void TearDown() override {
        GetCurrentProject().SetPrjFile("", false);
        CompiledSymbolsTest::TearDown();
    }
    // Holds for every later message box until the next call, so a test that needs two answers sets
    // the second one in between.
    void Answer(int button) {
        windows.SetResponder([button](HWND, const std::string&, const std::string&, UINT) { return button; });
    }

    platform::HeadlessWindowLayer windows;
    TKvWatch2Banks banks;
    Names names;
};

// Loads without questions, the way the desktop does. A file without header and a missing one both
// give 0 banks and no message. A bank without a stored hot key gets the lowest free one, as
// Unkeyed gets 2 after Keyed has taken 1. The second bank of same-binding.kwb comes back without a
// bound file.
TEST_F(BankFile, StoredFilesLoad) {
    struct Case {
        const char* file;
        std::vector<std::string> banks;
    } cases[] = {
        // The empty bank is skipped and the numbering goes on past it.
        {"first-bank-empty.kwb", {"Motors key=2 bound= [R10 1 3 0 '7'] [LONG R20 4 2 1 '']"}},
        {"bank-gap.kwb", {"Zero key=1 bound= [R10 1 0 0 '']"}},
        // 4.2: presets, but formats only above 4.2.
        {"version-4.2.kwb", {"Old key=3 bound= [R10 1 0 0 'Start'] [RW12 2 0 1 'x']"}},
        {"version-4.1.kwb", {"Older key=3 bound= [R10 1 0 0 ''] [RW12 2 0 1 '']"}},
        {"no-version.kwb", {"Bare key=1 bound= [R10 1 0 1 '']"}},
        {"same-binding.kwb",
         {"Left key=1 bound=/work/Src/Main.kas [R10 1 0 0 '']", "Right key=2 bound= [R11 1 0 0 '']"}},
        {"no-hot-key.kwb", {"Keyed key=1 bound= [R10 1 0 0 '']", "Unkeyed key=2 bound= [R11 1 0 0 '']"}},
        // Missing and unreadable lines are skipped; an unknown format is the default one.
        {"damaged-lines.kwb", {"Damaged key=1 bound= [R10 1 0 0 ''] [R13 1 0 0 ''] [R14 1 4 0 'p']"}},
        {"no-header.kwb", {}},
        {"missing.kwb", {}},
    };
    for (const Case& c : cases) {
        banks.Clear();
        // Clearing the banks does not empty the name list, and the check below expects as many
        // names as banks.
        names.items.clear();
        const int loaded = KvWatch2BankFile::LoadBankFile(banks, kData + c.file, false, &names);
        EXPECT_EQ(Describe(banks), c.banks) << c.file;
        EXPECT_EQ(loaded, int(c.banks.size())) << c.file;
        EXPECT_EQ(int(names.items.size()), banks.GetCount()) << c.file;
        // Loading selects nothing: the index stays at -1 even when banks were added.
        EXPECT_EQ(banks.GetCurrentIndex(), -1) << c.file;
    }
    // Only the unreadable line of damaged-lines.kwb (a missing watch line is no loss) is told.
    const auto boxes = windows.Boxes();
    // The boxes of all ten loads are counted together, so this also proves that the other nine
    // files, old versions included, load without a message.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Watch bank file '" + kData + "damaged-lines.kwb' holds watch lines that cannot be "
                             "read (a value is missing).\nThey are not shown.");
    EXPECT_EQ(boxes[0].Icon(), UINT(MB_ICONWARNING));
}

// What a load could not take over is told, and the save over that file asks before it loses it.
TEST_F(BankFile, ALossyLoadIsToldAndItsFileKeptUnlessTheUserAgrees) {
    struct Case {
        const char* file;
        bool newer;
        int unread;
        const char* told;
    } cases[] = {
        {"version-5.1.kwb", true, 0, "' was written by a newer version.\nWhat this version does not know is not shown."},
        {"damaged-lines.kwb", false, 1, "' holds watch lines that cannot be read (a value is missing).\nThey are not shown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir + "/" + c.file;
        // Works on a copy, because the last step of the loop overwrites the file.
        std::filesystem::copy_file(kData + c.file, file, std::filesystem::copy_options::overwrite_existing);
        const std::string stored = ReadAll(file);
        banks.Clear();
        windows.ClearBoxes();
        KvWatch2BankFileLoss loss;
        ASSERT_EQ(KvWatch2BankFile::LoadBankFile(banks, file, false, nullptr, 0, &loss), 1);
        EXPECT_EQ(loss.FileName, file);
        EXPECT_EQ(loss.NewerVersion, c.newer);
        // Counts lines that are there but cannot be read. A newer version alone leaves it at 0,
        // yet still makes the load a lossy one.
        EXPECT_EQ(loss.UnreadLines, c.unread);
        ASSERT_EQ(windows.Boxes().size(), 1u);
        EXPECT_EQ(windows.Boxes()[0].text, "Watch bank file '" + file + c.told);

        Answer(IDNO);
        // The loss record from the load is what makes the save ask. Refusing returns false just as
        // a failed write does, but leaves the file as it was and shows no error.
        EXPECT_FALSE(KvWatch2BankFile::SaveBankFile(banks, file, 0, &loss));
        EXPECT_EQ(ReadAll(file), stored);
        ASSERT_EQ(windows.Boxes().size(), 2u) << "the question only, no error";
        EXPECT_EQ(windows.Boxes()[1].text, "Saving replaces watch bank file '" + file +
                                               "' and loses what could not be read from it.\nSave anyway?");
        EXPECT_EQ(windows.Boxes()[1].Buttons(), UINT(MB_YESNO));

        // Another file loses nothing and is not asked for; Yes replaces the file.
        EXPECT_TRUE(KvWatch2BankFile::SaveBankFile(banks, dir + "/Other.kwb", 0, &loss));
        EXPECT_EQ(windows.Boxes().size(), 2u);
        Answer(IDYES);
        EXPECT_TRUE(KvWatch2BankFile::SaveBankFile(banks, file, 0, &loss));
        EXPECT_NE(ReadAll(file), stored);
    }
    // A current file loses nothing.
    KvWatch2BankFileLoss loss;
    // The responder still answers Yes here, which does not matter, as this load asks nothing.
    banks.Clear();
    ASSERT_EQ(KvWatch2BankFile::LoadBankFile(banks, kData + "bank1.kwb", false, nullptr, 0, &loss), 1);
    EXPECT_FALSE(loss.Any());
}

// A load reads and checks the expressions but sets up no communication: the watch knows its 4
// elements, while its data size is still 0.
TEST_F(BankFile, LoadedWatchesAreAnalysedButHaveNoBuffers) {
    ASSERT_EQ(KvWatch2BankFile::LoadBankFile(banks, kData + "first-bank-empty.kwb", false, nullptr), 1);
    const TKvWatch2Object& w = *(*banks[0])[1];
    EXPECT_TRUE(w.IsValid());
    EXPECT_EQ(w.GetWatchElementCount(), 4);
    EXPECT_FALSE(w.HasDataBuffer());
    EXPECT_EQ(w.GetCommObject().DataSize, 0);
    EXPECT_FALSE(w.GetCommObject().IsActive());
}

// A stored key is taken over even if another bank has it. A bank without one gets the lowest key
// that is free: with 2 held by Other and 1 by Keyed, Unkeyed gets 3.
TEST_F(BankFile, StoredHotKeysAreKeptEvenWhenHeld) {
    auto* held = AddBank(banks, "Other", {"R1"});
    held->HotKey = 2;
    ASSERT_EQ(KvWatch2BankFile::LoadBankFile(banks, kData + "no-hot-key.kwb", false, nullptr), 2);
    EXPECT_EQ(banks[1]->HotKey, 1);
    EXPECT_EQ(banks[2]->HotKey, 3);

    banks.Clear();
    // Now every key is held. Keyed still gets its stored 1, so two banks share it, while Unkeyed
    // finds nothing free and is left with -1.
    for (int key = 1; key <= 9; ++key)
        AddBank(banks, ("B" + std::to_string(key)).c_str())->HotKey = key;
    ASSERT_EQ(KvWatch2BankFile::LoadBankFile(banks, kData + "no-hot-key.kwb", false, nullptr), 2);
    EXPECT_EQ(banks[9]->HotKey, 1);
    EXPECT_EQ(banks[10]->HotKey, -1); // all nine taken
}

// Names are compared without regard to case, so bank1 blocks the stored Bank1. Nobody is asked on
// this path: the bank already there keeps its watches, and the result 0 is the only sign.
TEST_F(BankFile, ABankOfATakenNameIsSkippedOnDesktopLoad) {
    AddBank(banks, "bank1", {"R5"});
    EXPECT_EQ(KvWatch2BankFile::LoadBankFile(banks, kData + "bank1.kwb", false, &names), 0);
    EXPECT_EQ(Describe(banks), std::vector<std::string>{"bank1 key=-1 bound= [R5 1 0 0 '']"});
    EXPECT_TRUE(windows.Boxes().empty());
}

// The new name is the whole old name with a number behind it, counted up until it is free. Bank2
// would be free here but is not used: Bank1 with 0 is taken, so Bank1 with 1 becomes Bank11.
TEST_F(BankFile, AnsweringNoRenamesTheLoadedBank) {
    AddBank(banks, "Bank1", {"R5"});
    AddBank(banks, "Bank10");
    banks.SetCurrentIndex(0);
    Answer(IDNO);
    ASSERT_EQ(KvWatch2BankFile::LoadBankFile(banks, kData + "bank1.kwb", true, &names), 1);
    ASSERT_EQ(banks.GetCount(), 3);
    // Bank10 is taken, so Bank11; with ask the stored hot key is not taken.
    EXPECT_EQ(Describe(*banks[2]), "Bank11 key=1 bound= [R30 1 0 0 '']");
    EXPECT_EQ(names.items, std::vector<std::string>{"Bank11"});
    EXPECT_EQ(banks.GetCurrentIndex(), 0);
    const auto boxes = windows.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Bank named 'Bank1' already exists.\nOwerwrite it?\n\n"
                             "If you press 'No', name of loaded bank will be modified.");
    EXPECT_EQ(boxes[0].Buttons(), UINT(MB_YESNOCANCEL));
    EXPECT_EQ(boxes[0].Icon(), UINT(MB_ICONQUESTION));
}

// The old bank is removed and the loaded one goes to the end of the list, so positions shift. If
// the replaced bank was current, the index moves to its successor at 1; if Other was current, it
// follows Other from 1 down to 0.
TEST_F(BankFile, AnsweringYesReplacesTheBankAndTheCurrentIndexFollows) {
    struct Case {
        int current;
        int currentAfter;
    } cases[] = {{0, 1}, {1, 0}}; // the replaced bank, then the bank behind it
    for (const Case& c : cases) {
        banks.Clear();
        // Has to mirror the two banks added below, because the replaced name is removed by its
        // index.
        names.items = {"Bank1", "Other"};
        AddBank(banks, "Bank1", {"R5"});
        AddBank(banks, "Other");
        banks.SetCurrentIndex(c.current);
        Answer(IDYES);
        ASSERT_EQ(KvWatch2BankFile::LoadBankFile(banks, kData + "bank1.kwb", true, &names), 1);
        EXPECT_EQ(Describe(banks),
                  (std::vector<std::string>{"Other key=-1 bound=", "Bank1 key=1 bound= [R30 1 0 0 '']"}));
        EXPECT_EQ(names.items, (std::vector<std::string>{"Other", "Bank1"}));
        EXPECT_EQ(banks.GetCurrentIndex(), c.currentAfter);
    }
}

// A bank without watches is not loaded, and this must be settled before the old bank is deleted.
// Otherwise a Yes would remove Bank1 and put nothing in its place.
TEST_F(BankFile, AnEmptyReplacementKeepsTheBankItWouldReplace) {
    AddBank(banks, "Bank1", {"R5"});
    banks.SetCurrentIndex(0);
    names.items = {"Bank1"};
    Answer(IDYES);
    EXPECT_EQ(KvWatch2BankFile::LoadBankFile(banks, kData + "bank1-empty.kwb", true, &names), 0);
    EXPECT_EQ(Describe(banks), std::vector<std::string>{"Bank1 key=-1 bound= [R5 1 0 0 '']"});
    EXPECT_EQ(names.items, std::vector<std::string>{"Bank1"});
    EXPECT_EQ(banks.GetCurrentIndex(), 0);
}

// Differs from the stored name only in case, which is enough for the question. Cancel changes
// neither banks nor names.
TEST_F(BankFile, CancelSkipsTheBank) {
    AddBank(banks, "BANK1", {"R5"});
    Answer(IDCANCEL);
    EXPECT_EQ(KvWatch2BankFile::LoadBankFile(banks, kData + "bank1.kwb", true, &names), 0);
    EXPECT_EQ(banks.GetCount(), 1);
    EXPECT_TRUE(names.items.empty());
    EXPECT_EQ(windows.Boxes().size(), 1u);
}

TEST_F(BankFile, SavedBanksLoadBackAlike) {
    AddBank(banks, "Motors", {"R10"})->HotKey = 4;
    auto* mixed = AddBank(banks, "MiXed Case");
    mixed->BoundFile = "/Work/Src/Main.KAS";
    // The constructor takes format before count, while Describe prints the count first:
    // hexadecimal is 3 and signed is 4 in the texts below.
    mixed->Add(new TKvWatch2Object("LONG R20", TKvWatch2Object::FormatHex, 3, "Preset Text", true));
    mixed->Add(new TKvWatch2Object("RW12", TKvWatch2Object::FormatSigned, 1, "", false));
    mixed->HotKey = -1;
    AddBank(banks, "Empty")->HotKey = 9;
    const std::string file = dir + "/Project.kwb";
    ASSERT_TRUE(KvWatch2BankFile::SaveBankFile(banks, file));

    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares the exact bytes up to the second bank, CR LF and the blank line after each section
    // included, since other readers depend on the layout.
    EXPECT_EQ(text.substr(0, text.find("[Watch2Bank1]")),
              "[Watch2Bank]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/Watch2Bank]\r\n\r\n"
              "[Watch2Bank0]\r\nbankname=\"Motors\"\r\nshortcut=4\r\nwatchcnt=1\r\nbindfile=\"\"\r\n"
              "watchobj0=\"R10\",1,0,0,\"\"\r\n[/Watch2Bank0]\r\n\r\n");
    // A bank without watches is still written, with a count of 0; it is the load that leaves it
    // out.
    EXPECT_NE(text.find("[Watch2Bank2]\r\nbankname=\"Empty\"\r\nshortcut=9\r\nwatchcnt=0\r\nbindfile=\"\"\r\n"
                        "[/Watch2Bank2]\r\n"),
              std::string::npos);

    // A separate object, so nothing can be left over from the banks that were saved.
    TKvWatch2Banks loaded;
    ASSERT_EQ(KvWatch2BankFile::LoadBankFile(loaded, file, false, nullptr), 2);
    // The bank without watches is not restored; the one without hot key takes the lowest free one.
    EXPECT_EQ(
        Describe(loaded),
        (std::vector<std::string>{"Motors key=4 bound= [R10 1 0 0 '']",
                                  "MiXed Case key=1 bound=/Work/Src/Main.KAS [LONG R20 3 3 1 'Preset Text'] "
                                  "[RW12 1 4 0 '']"}));
}

TEST_F(BankFile, TextsAreStoredInAFormTheReaderTakes) {
    // A double quote or a line end would end the string early and lose the rest of its line.
    auto* bank = AddBank(banks, "Say \"hi\"\nthere");
    bank->BoundFile = "/src/\"odd\".kas";
    // Double quotes are stored as apostrophes and a line end as a space. The preset therefore
    // reads back as '5', which Describe puts in quotes of its own, hence the doubled ones below.
    bank->Add(new TKvWatch2Object("R10", TKvWatch2Object::FormatHex, 2, "\"5\"", true));
    bank->Add(new TKvWatch2Object("R11", 1));
    // Longer than a stored text may be: 254 of the 300 characters come back, and the rest of the
    // bank is still read.
    const std::string longName = std::string(300, 'n');
    AddBank(banks, longName.c_str(), {"R12"});
    const std::string file = dir + "/Quotes.kwb";
    ASSERT_TRUE(KvWatch2BankFile::SaveBankFile(banks, file));

    TKvWatch2Banks loaded;
    ASSERT_EQ(KvWatch2BankFile::LoadBankFile(loaded, file, false, nullptr), 2);
    EXPECT_EQ(Describe(loaded),
              (std::vector<std::string>{
                  "Say 'hi' there key=1 bound=/src/'odd'.kas [R10 2 3 1 ''5''] [R11 1 0 0 '']",
                  std::string(254, 'n') + " key=2 bound= [R12 1 0 0 '']"}));
    // The banks themselves keep their texts.
    EXPECT_EQ(banks[0]->Name, "Say \"hi\"\nthere");
}

// The save does not create a missing folder. It returns false and shows one error that names the
// whole path.
TEST_F(BankFile, AFileThatCannotBeCreatedIsReported) {
    AddBank(banks, "Motors", {"R10"});
    const std::string file = dir + "/no-such-folder/Project.kwb";
    EXPECT_FALSE(KvWatch2BankFile::SaveBankFile(banks, file));
    const auto boxes = windows.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot create file '" + file + "'.");
    EXPECT_EQ(boxes[0].Icon(), UINT(MB_ICONERROR));
}

// A write that fails part-way (the file-size limit stands in for a full disk) over an existing bank
// file: the old file stays byte for byte, the failure is shown once, and no temporary file is left.
TEST_F(BankFile, AFailedSaveLeavesTheOldFileWhole) {
    const std::string file = dir + "/Project.kwb";
    AddBank(banks, "Old", {"R10", "R11"});
    ASSERT_TRUE(KvWatch2BankFile::SaveBankFile(banks, file));
    const std::string before = ReadAll(file);
    ASSERT_FALSE(before.empty());
    // Taken after the first save, so the list holds the bank file itself and any further name must
    // come from the failed save. This local hides the fixture's list.
    const std::vector<std::string> names = FolderNames(dir);

    // 400 watches make the new file far longer than the limit below allows.
    std::vector<const char*> many(400, "RW100");
    AddBank(banks, "Large", many);
    {
        // Sixteen bytes more than the old file, so writing can start and then fails on the way.
        // The block ends the limit before the files are compared and the save is repeated.
        testsupport::FileSizeLimit limit(before.size() + 16);
        EXPECT_FALSE(KvWatch2BankFile::SaveBankFile(banks, file));
    }
    EXPECT_EQ(ReadAll(file), before);
    const auto boxes = windows.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot create file '" + file + "'.");
    EXPECT_EQ(FolderNames(dir), names) << "no temporary file left";

    // Without the limit the same banks are saved whole.
    EXPECT_TRUE(KvWatch2BankFile::SaveBankFile(banks, file));
    EXPECT_GT(ReadAll(file).size(), before.size());
    // Still the one box from the failed save: a save that succeeds shows nothing.
    EXPECT_EQ(windows.Boxes().size(), 1u);
}

TEST_F(BankFile, FileNameFollowsTheProject) {
    ASSERT_TRUE(GetCurrentProject().SetPrjFile((dir + "/Demo.kpr").c_str(), false));
    EXPECT_EQ(KvWatch2BankFile::GetBankFileName(), dir + "/Demo.kwb");
    // The project's own name is returned for loading too, although this test has written no file
    // there.
    EXPECT_EQ(KvWatch2BankFile::GetBankFileNameToLoad(), dir + "/Demo.kwb");
}

// Without a project the banks live in the user's configuration folder beside the user hive (the
// program's folder is not writable once installed); a file left beside the program is still read.
TEST_F(BankFile, WithoutAProjectTheFileIsInTheUsersFolder) {
    GetCurrentProject().SetPrjFile("", false);
    const std::string hives = dir + "/config/korvel";
    // Points the configuration folder into the test's own directory, so the user's real folder is
    // left alone. It must be set before the first call that asks for the name.
    ScopedEnv registry("KORVEL_REGISTRY_DIR", hives.c_str());
    std::string program = platform::GetProgramFile();
    // Keeps the part after the last slash; without a slash, npos + 1 wraps to 0 and the whole name
    // is kept. The extension .kwb is appended to the program's name and replaces nothing in it.
    const std::string base = program.substr(program.find_last_of('/') + 1);
    const std::string file = hives + "/" + base + ".kwb";
    EXPECT_EQ(KvWatch2BankFile::GetBankFileName(), file);
    EXPECT_TRUE(std::filesystem::is_directory(hives)) << "made, so a save can succeed";

    const std::string old = program + ".kwb";
    // A file may already lie beside the program. It is then neither overwritten here nor removed
    // at the end, and the fallback check is left out.
    const bool oldThere = std::filesystem::exists(old);
    if (!oldThere) {
        AddBank(banks, "Old", {"R10"});
        ASSERT_TRUE(KvWatch2BankFile::SaveBankFile(banks, old));
        // The new folder exists but has no bank file yet, so loading falls back to the old place
        // while saving already goes to the new one.
        EXPECT_EQ(KvWatch2BankFile::GetBankFileNameToLoad(), old);
    }
    AddBank(banks, "New", {"R12"});
    ASSERT_TRUE(KvWatch2BankFile::SaveBankFile(banks, file));
    EXPECT_EQ(KvWatch2BankFile::GetBankFileNameToLoad(), file) << "the new place once it has a file";
    if (!oldThere)
        std::filesystem::remove(old);
}

} // namespace
