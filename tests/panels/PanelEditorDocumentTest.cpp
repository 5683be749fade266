// The panel editor as a document: NONAME names, saving with a backup, the save question, the watch on
// the file's time, the closed-editor records, the desktop sections and the class-wide settings.
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "panels/KvPanelData.h"
#include "panels/KvPanelEditorDocument.h"
#include "panels/KvPanelTextEdRecord.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Sets up documents whose load handler only counts and whose save handler writes a given text, so
// naming, saving, reloading and recovery can be tested without a real editor window. The document
// class keeps shared state, among it the NONAME numbers, the closed-editor records, XClip and the
// Global settings, so ResetClassState runs before and after each test. Documents and panels are
// held by pointer: a reference from NewDocument stays valid while the vectors grow, and docs,
// declared after panels, is destroyed before them.
class PanelDocument : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbr;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbr));
        KvPanelEditorDocument::ResetClassState();
        std::string pattern = (fs::temp_directory_path() / "korvel-paneldoc-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        KvPanelEditorDocument::ResetClassState();
        fs::remove_all(dir);
    }

    // A document whose host writes `content` and counts its loads.
    KvPanelEditorDocument& NewDocument(const std::string& name = {}) {
        // The panel comes first because the document is built on a reference to it.
        panels.push_back(std::make_unique<KvPanelData>());
        docs.push_back(std::make_unique<KvPanelEditorDocument>(*panels.back()));
        KvPanelEditorDocument& d = *docs.back();
        d.OnLoadFile = [this](KvPanelEditorDocument&, const std::string&) { ++loads; };
        d.OnSaveFile = [this](KvPanelEditorDocument&, const std::string& path, bool& ok) {
            ++saves;
            // ok is left as it came in and no file is written, so the document has to notice for
            // itself that the file is missing.
            if (writeFails)
                return; // says it wrote, but did not
            std::ofstream(path, std::ios::binary) << content;
            ok = true;
        };
        EXPECT_TRUE(d.SetFileName(name));
        return d;
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Ten seconds forward is enough to show even where file times are coarse, and needs no
    // waiting.
    static void Touch(const std::string& path) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    std::vector<std::unique_ptr<KvPanelData>> panels;
    std::vector<std::unique_ptr<KvPanelEditorDocument>> docs;
    std::string content = "new contents";
    bool writeFails = false;
    int loads = 0, saves = 0;
};

TEST_F(PanelDocument, NewPanelsTakeTheLowestFreeNonameNumber) {
    KvPanelEditorDocument& a = NewDocument();
    KvPanelEditorDocument& b = NewDocument();
    KvPanelEditorDocument& c = NewDocument();
    EXPECT_EQ(a.GetFileName(), "NONAME1.pnk");
    EXPECT_EQ(b.GetFileName(), "NONAME2.pnk");
    EXPECT_EQ(c.GetFileName(), "NONAME3.pnk");
    EXPECT_TRUE(b.GetIsNonameFile());
    // Stands for the closing of b: no record is kept, and its number becomes free, so the next new
    // panel gets 2 and not 4.
    b.StoreRecoveryParams();
    EXPECT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.GetCount(), 0)
        << "a NONAME editor leaves no record";
    EXPECT_EQ(NewDocument().GetFileName(), "NONAME2.pnk");

    ASSERT_TRUE(a.SetFileName(Path("a.pnk")));
    EXPECT_FALSE(a.GetIsNonameFile());
    EXPECT_FALSE(KvPanelEditorDocument::NonameNumbers.IsUsed(1)) << "renaming frees the number";
    EXPECT_EQ(NewDocument().GetFileName(), "NONAME1.pnk");
}

TEST_F(PanelDocument, WithEveryNonameNumberInUseANewPanelIsRefused) {
    // Take hands out the numbers in rising order, so the loop uses up all of them from 1 to
    // MaxNumber.
    for (int i = 1; i <= KvNonameNumbers::MaxNumber; ++i)
        ASSERT_EQ(KvPanelEditorDocument::NonameNumbers.Take(), i);
    platform::HeadlessWindowLayer layer;
    KvPanelData panel;
    // Built by hand, since NewDocument expects SetFileName to succeed. A refusal gives one box and
    // leaves the name empty.
    KvPanelEditorDocument d(panel);
    EXPECT_FALSE(d.SetFileName(""));
    EXPECT_EQ(d.GetFileName(), "");
    ASSERT_EQ(layer.Boxes().size(), 1u);
    EXPECT_EQ(layer.Boxes()[0].text, GetMsgStr(8209));
}

TEST_F(PanelDocument, SavingWithABackupReplacesTheBackupByThePreviousFile) {
    Write(Path("a.pnk"), "previous");
    Write(Path("a.pnk.pab"), "older");
    KvPanelEditorDocument& d = NewDocument(Path("a.pnk"));
    d.MakeBackup = true;
    d.SetModified(true);
    ASSERT_TRUE(d.Save());
    EXPECT_EQ(Contents(Path("a.pnk")), "new contents");
    EXPECT_EQ(Contents(Path("a.pnk.pab")), "previous");
    EXPECT_FALSE(d.IsModified());
    EXPECT_NE(d.GetRecordedFileTime(), 0u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.pnk", "a.pnk.pab"}));
}

// A panel read from a damaged file is modified, and its first save over the file asks first.
TEST_F(PanelDocument, APanelLoadedWithDamageAsksBeforeItSavesOverTheFile) {
    platform::HeadlessWindowLayer layer;
    Write(Path("d.pnk"), "damaged");
    KvPanelEditorDocument& d = NewDocument(Path("d.pnk"));
    // Replaces the counting handler: the host reports damage from inside the load, which SetIsOpen
    // starts.
    d.OnLoadFile = [](KvPanelEditorDocument& doc, const std::string&) { doc.MarkLoadedWithDamage(); };
    d.SetIsOpen(true);
    EXPECT_TRUE(d.IsModified());
    EXPECT_TRUE(d.IsLoadedWithDamage());
    // The order matters: after No the file stays untouched and the damage mark stays, so the
    // question comes again; after Yes the mark is gone and a later save asks nothing.
    for (int answer : {IDNO, IDYES}) {
        layer.ClearBoxes();
        layer.SetResponder([answer](HWND, const std::string&, const std::string&, UINT) { return answer; });
        EXPECT_EQ(d.Save(), answer == IDYES);
        ASSERT_EQ(layer.Boxes().size(), 1u);
        EXPECT_EQ(layer.Boxes()[0].text, "The panel '" + Path("d.pnk") + "' was damaged when it was read. Saving "
                                         "writes what could be read over the file. Save it?");
        EXPECT_EQ(Contents(Path("d.pnk")), answer == IDYES ? "new contents" : "damaged");
    }
    EXPECT_FALSE(d.IsLoadedWithDamage());
    layer.ClearBoxes();
    d.SetModified(true);
    EXPECT_TRUE(d.Save());
    EXPECT_TRUE(layer.Boxes().empty()) << "asked once";
}

TEST_F(PanelDocument, AFailedSaveLeavesTheFileByteForByte) {
    platform::HeadlessWindowLayer layer;
    const std::string before = "previous\r\n\x01\xff";
    Write(Path("a.pnk"), before);
    KvPanelEditorDocument& d = NewDocument(Path("a.pnk"));
    d.SetModified(true);

    writeFails = true; // the handler claims success, the file it should write is missing
    EXPECT_FALSE(d.Save());
    // The document itself reports the missing file. The next failure, where the handler returns ok
    // = false, adds no box: the count of 2 further down is this one and the failed backup.
    EXPECT_EQ(layer.Boxes().size(), 1u);

    writeFails = false;
    d.OnSaveFile = [](KvPanelEditorDocument&, const std::string& path, bool& ok) {
        std::ofstream(path, std::ios::binary) << "half";
        ok = false;
    };
    EXPECT_FALSE(d.Save());

    // The backup cannot be made: a folder stands where it goes.
    d.OnSaveFile = [](KvPanelEditorDocument&, const std::string& path, bool& ok) {
        std::ofstream(path, std::ios::binary) << "new";
        ok = true;
    };
    // The folder has something in it, so it can neither be overwritten by a rename nor removed as
    // an empty folder.
    fs::create_directories(dir / "a.pnk.pab" / "x");
    d.MakeBackup = true;
    EXPECT_FALSE(d.Save());
    ASSERT_EQ(layer.Boxes().size(), 2u);
    // rfind with position 0 looks only at the start of the text: the box begins with messages 8204
    // and 8205 on two lines, and what follows is left open.
    EXPECT_EQ(layer.Boxes()[1].text.rfind(GetMsgStr(8204) + "\n" + GetMsgStr(8205), 0), 0u);

    EXPECT_EQ(Contents(Path("a.pnk")), before);
    EXPECT_TRUE(d.IsModified());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.pnk", "a.pnk.pab"})) << "no temporary file is left";
}

TEST_F(PanelDocument, SaveWithQuestion) {
    int asked = 0;
    // Builds a handler that counts itself in asked and gives a fixed answer through its int
    // reference. asked is captured by reference and has to outlive the documents' use of it.
    auto question = [&](int answer) {
        return [&asked, answer](KvPanelEditorDocument&, int& a) {
            ++asked;
            a = answer;
        };
    };
    KvPanelEditorDocument& unchanged = NewDocument(Path("u.pnk"));
    unchanged.OnSaveChangesQuestion = question(KvPanelEditorDocument::AnswerCancel);
    // Cancel is the prepared answer, so a question asked by mistake would turn the result to
    // false; asked, checked below, covers both this case and the clipboard editor.
    EXPECT_TRUE(unchanged.SaveWithQuestion(true));

    KvPanelEditorDocument& clip = NewDocument(Path("clip.pnk"));
    // XClip marks the clipboard editor, which may close with unsaved changes without a question.
    KvPanelEditorDocument::XClip = &clip;
    clip.SetModified(true);
    clip.OnSaveChangesQuestion = question(KvPanelEditorDocument::AnswerCancel);
    EXPECT_TRUE(clip.SaveWithQuestion(true));
    EXPECT_EQ(asked, 0);

    KvPanelEditorDocument& noname = NewDocument();
    noname.SetModified(true);
    int shown = 0;
    // A NONAME panel goes through save-as even without the question: the form is asked to show
    // itself, and as OnSaveAs gives ok = false the call fails and nothing is written.
    noname.OnShowFormRequest = [&](KvPanelEditorDocument&) { ++shown; };
    noname.OnSaveAs = [](KvPanelEditorDocument&, bool& ok) { ok = false; };
    EXPECT_FALSE(noname.SaveWithQuestion(false));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(Entries().empty()) << "nothing written";

    KvPanelEditorDocument& named = NewDocument(Path("n.pnk"));
    named.SetModified(true);
    named.OnSaveChangesQuestion = question(KvPanelEditorDocument::AnswerNo);
    // No lets the editor close without saving, Cancel keeps it open, and Yes saves first. The
    // modified flag outlasts the first two, or the last answer would have nothing to save.
    EXPECT_TRUE(named.SaveWithQuestion(true));
    named.OnSaveChangesQuestion = question(KvPanelEditorDocument::AnswerCancel);
    EXPECT_FALSE(named.SaveWithQuestion(true));
    EXPECT_EQ(saves, 0);
    named.OnSaveChangesQuestion = question(KvPanelEditorDocument::AnswerYes);
    EXPECT_TRUE(named.SaveWithQuestion(true));
    EXPECT_EQ(Contents(Path("n.pnk")), "new contents");

    // A save that fails keeps the editor open.
    platform::HeadlessWindowLayer layer;
    // The flag was cleared by the save above; the Yes handler is still in place, so this run gets
    // as far as the failing write.
    named.SetModified(true);
    writeFails = true;
    EXPECT_FALSE(named.SaveWithQuestion(true));
}

TEST_F(PanelDocument, AFileChangedOnDiskReloadsOnlyWhenTheHandlerAllows) {
    Write(Path("a.pnk"), "x");
    KvPanelEditorDocument& d = NewDocument(Path("a.pnk"));
    d.SetIsOpen(true);
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(d.CheckModifTime(false, true)) << "unchanged";
    Touch(Path("a.pnk"));
    bool allow = false;
    int after = 0;
    d.OnFileDateTimeChangedCanLoad = [&](KvPanelEditorDocument&, bool& canLoad) { canLoad = allow; };
    d.OnFileDateTimeChangedAfterLoad = [&](KvPanelEditorDocument&) { ++after; };
    // The refused change is not taken as seen: the old time stays recorded, so the same change is
    // offered again on the next check, which then loads.
    EXPECT_FALSE(d.CheckModifTime(false, true));
    EXPECT_EQ(loads, 1);
    allow = true;
    EXPECT_TRUE(d.CheckModifTime(false, true));
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(d.CheckModifTime(false, true)) << "the new time is recorded";
    fs::remove(Path("a.pnk"));
    EXPECT_FALSE(d.CheckModifTime(false, true));
    EXPECT_EQ(d.GetRecordedFileTime(), 0u);
}

TEST_F(PanelDocument, DebugChangesAreToldToEveryFormButNotByTheClipboardEditor) {
    platform::HeadlessWindowLayer layer;
    const HWND form = layer.AddForm("main");
    KvPanelEditorDocument& d = NewDocument(Path("a.pnk"));
    d.Window = 77;
    int changed = 0, statuses = 0;
    d.OnDebugChanged = [&](KvPanelEditorDocument&) { ++changed; };
    d.OnShowStatus = [&](KvPanelEditorDocument*, int, int) { ++statuses; };
    d.SetDebug(true);
    // Setting the same state again sends nothing: one message, one OnDebugChanged and one
    // OnShowStatus are expected after both calls.
    d.SetDebug(true);
    ASSERT_EQ(layer.Deliveries().size(), 1u);
    EXPECT_EQ(layer.Deliveries()[0].form, form);
    EXPECT_EQ(layer.Deliveries()[0].msg, WM_PANEL_DEBUG_CHANGED);
    EXPECT_EQ(layer.Deliveries()[0].wParam, 77u);
    EXPECT_EQ(layer.Deliveries()[0].lParam, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(statuses, 1);
    KvPanelEditorDocument::XClip = &d;
    d.SetDebug(false);
    EXPECT_TRUE(d.GetDebug()) << "the clipboard editor never switches";
    // For the clipboard editor this clears XClip and keeps no record.
    d.StoreRecoveryParams();
    EXPECT_EQ(KvPanelEditorDocument::XClip, nullptr);
    EXPECT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.GetCount(), 0);
}

TEST_F(PanelDocument, OpeningWithoutNameOrHandlerIsAReadError) {
    KvPanelData panel;
    // Built without the fixture's handlers. The first open fails for want of a name, the second,
    // with a name, for want of a load handler, and Save for want of a save handler.
    KvPanelEditorDocument d(panel);
    EXPECT_THROW(d.SetIsOpen(true), EPanelReadError);
    d.SetFileName(Path("a.pnk"));
    EXPECT_THROW(d.SetIsOpen(true), EPanelReadError);
    EXPECT_THROW(d.Save(), EPanelWriteError);
}

TEST_F(PanelDocument, AReopenedUnchangedFileGetsItsPlacesBackAChangedOneDoesNot) {
    Write(Path("a.pnk"), "x");
    // Sets a caret, a selection and two bookmarks, then stores them as closing does. {60, 130}
    // lies in the last column of the panel, so the edge has to be accepted.
    auto close = [&](KvPanelEditorDocument& d) {
        d.CaretLine = 5;
        d.CaretColumn = 7;
        d.Selection = {2, 3, 4, 10};
        d.Bookmarks[0] = {3, 4};
        d.Bookmarks[9] = {60, 130};
        d.StoreRecoveryParams();
    };
    KvPanelEditorDocument& first = NewDocument(Path("a.pnk"));
    first.SetIsOpen(true);
    close(first);
    ASSERT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.GetCount(), 1);
    EXPECT_EQ(KvPanelEditorDocument::GetClosedEditorFileName(0), Path("a.pnk"));
    EXPECT_EQ(KvPanelEditorDocument::GetClosedEditorFileName(1), "");

    // The record of a closed editor waits for the file to open; its name matches without regard to case.
    KvPanelEditorDocument& reopened = NewDocument(dir.string() + "/A.PNK");
    ASSERT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.GetCount(), 1);
    // A copy, because opening removes the record from the list and the second half of the test
    // needs it again.
    const KvClosedTextPanelEditorObj record = KvPanelEditorDocument::ClosedTextPanelEditors.At(0);
    reopened.SetFileName(Path("a.pnk"));
    reopened.SetIsOpen(true);
    EXPECT_EQ(reopened.CaretLine, 5);
    EXPECT_EQ(reopened.CaretColumn, 7);
    EXPECT_EQ(reopened.Selection, (KvPanelSelection{2, 3, 4, 10}));
    EXPECT_EQ(reopened.Bookmarks[0], (KvPanelBookmark{3, 4}));
    EXPECT_EQ(reopened.Bookmarks[9], (KvPanelBookmark{60, 130}));
    EXPECT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.GetCount(), 0);

    // Changed on disk since: nothing restored, the record goes all the same.
    KvPanelEditorDocument::ClosedTextPanelEditors.Add(record);
    Touch(Path("a.pnk"));
    reopened.SetIsOpen(true);
    EXPECT_EQ(reopened.CaretLine, 1);
    EXPECT_EQ(reopened.Selection, KvPanelSelection{});
    EXPECT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.GetCount(), 0);
}

TEST_F(PanelDocument, ARecordBeyondThePanelStopsWhereItNoLongerFits) {
    Write(Path("a.pnk"), "x");
    KvPanelEditorDocument& d = NewDocument(Path("a.pnk"));
    d.SetIsOpen(true);
    struct Case {
        KvPanelBookmark mark;
        KvPanelSelection selection;
        std::int32_t caretLine, caretColumn;
        std::int32_t wantLine, wantColumn;
        bool selectionKept;
    } cases[] = {
        {{0, 0}, {1, 1, 2, 2}, 10, 131, 10, 1, true}, // a column outside: column 1 of its line
        {{0, 0}, {1, 1, 2, 2}, 66, 5, 65, 1, true},   // a line outside: column 1 of the last line
        {{70, 1}, {1, 1, 2, 2}, 3, 3, 65, 1, false},  // a bookmark outside ends it at once
        {{0, 0}, {1, 1, 2, 200}, 3, 3, 2, 1, false},  // so does the selection
    };
    for (const Case& c : cases) {
        KvClosedTextPanelEditorObj record;
        record.FileName = Path("a.pnk");
        // The time has to equal the recorded one, or the record would be dropped as belonging to a
        // changed file.
        record.FileTime = d.GetRecordedFileTime();
        record.Bookmarks[1] = c.mark;
        record.Selection = c.selection;
        record.CaretLine = c.caretLine;
        record.CaretColumn = c.caretColumn;
        KvPanelEditorDocument::ClosedTextPanelEditors.Add(record);
        d.SetIsOpen(true);
        EXPECT_EQ(d.CaretLine, c.wantLine) << c.caretLine << "," << c.caretColumn;
        EXPECT_EQ(d.CaretColumn, c.wantColumn) << c.caretLine << "," << c.caretColumn;
        EXPECT_EQ(d.Selection == c.selection, c.selectionKept);
    }
}

TEST_F(PanelDocument, ClosedEditorsSectionReadsBackEqualAndMissingValuesReadAsZero) {
    KvClosedTextPanelEditorObj a;
    a.FileName = "/Work/Mixed Case.pnk";
    a.CaretLine = 3;
    a.CaretColumn = 4;
    a.Selection = {1, 2, 3, 4};
    a.Bookmarks[2] = {7, 8};
    // Every half byte differs, so a value cut to 32 bits or with its halves swapped would not
    // compare equal.
    a.FileTime = 0x0123456789ABCDEFull;
    KvClosedTextPanelEditorObj b;
    b.FileName = "b.pnk";
    KvPanelEditorDocument::ClosedTextPanelEditors.Add(a);
    KvPanelEditorDocument::ClosedTextPanelEditors.Add(b);
    const std::string path = Path("desk.dsk");
    {
        KvOFStream out(path);
        KvPanelEditorDocument::StoreDsk(out);
        // A foreign section with the same key: LoadDsk must read only its own section, so the
        // count stays 2.
        out.BeginSection("other");
        out.BeginKey("txpaned");
        out << std::string("not ours") << KvOFStream::EndLine;
        out.EndSection();
    }
    KvPanelEditorDocument::ClosedTextPanelEditors.Clear();
    {
        SectionFileTokenizer in(path);
        in.GetTokenizer()->LowerCaseMode(true);
        KvPanelEditorDocument::LoadDsk(in);
    }
    ASSERT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.GetCount(), 2);
    EXPECT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.At(0), a);
    EXPECT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.At(1), b);

    const std::string text = "[closedtextpaneleditors]\r\ntxpaned=\"c.pnk\",5\r\ntxpaned=\"d.pnk\",1,2,3\r\n"
                             "[/closedtextpaneleditors]\r\n";
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(text.data(), text.size()));
    // Loading replaces the two records that are still in the list, so the count is 2 and not 4.
    // The numbers follow the order caret line, caret column, selection: the second record has 1, 2
    // and then 3 as the selection's start line.
    KvPanelEditorDocument::LoadDsk(in);
    ASSERT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.GetCount(), 2);
    KvClosedTextPanelEditorObj c;
    c.FileName = "c.pnk";
    c.CaretLine = 5;
    EXPECT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.At(0), c);
    EXPECT_EQ(KvPanelEditorDocument::ClosedTextPanelEditors.At(1).Selection.StartLine, 3);
}

TEST_F(PanelDocument, SettingsReadBackEqualAndAMissingKeyLeavesItsSetting) {
    KvPanelEditorDocument::GlobalModif = true;
    KvPanelEditorDocument::GlobalMakeBackup = false;
    KvPanelEditorDocument::GlobalFontSize = 12;
    KvPanelEditorDocument::GlobalFontName = "DejaVu Sans Mono";
    KvPanelEditorDocument::DefaultExt = ".PNK";
    KvPanelEditorDocument::GlobalRightMarginLine = 72;
    KvPanelEditorDocument::GlobalSelBackg = 0x123456;
    const std::string path = Path("settings.txt");
    {
        KvOFStream out(path);
        out.BeginSection("paneleditor");
        // Write puts only the keys; the section around them is opened and closed by the caller, as
        // it is for Read.
        KvPanelEditorDocument::Write(out);
        out.EndSection();
    }
    // Without the reset the checks would pass on the values set above, read or not.
    KvPanelEditorDocument::ResetClassState();
    {
        SectionFileTokenizer in(path);
        ASSERT_TRUE(in.OpenSection("paneleditor"));
        in.GetTokenizer()->LowerCaseMode(true);
        KvPanelEditorDocument::Read(in);
    }
    EXPECT_TRUE(KvPanelEditorDocument::GlobalModif);
    EXPECT_FALSE(KvPanelEditorDocument::GlobalMakeBackup);
    EXPECT_EQ(KvPanelEditorDocument::GlobalFontSize, 12);
    EXPECT_EQ(KvPanelEditorDocument::GlobalFontName, "DejaVu Sans Mono");
    EXPECT_EQ(KvPanelEditorDocument::DefaultExt, ".PNK");
    EXPECT_EQ(KvPanelEditorDocument::BackupExt, ".pab");
    EXPECT_EQ(KvPanelEditorDocument::GlobalRightMarginLine, 72);
    EXPECT_EQ(KvPanelEditorDocument::GlobalSelBackg, 0x123456u);

    // Only two keys are given, and the font name is empty. The colour is taken, the other settings
    // keep what they had.
    const std::string partial = "[p]\r\nGFontName=\"\"\r\nGTextColor=255\r\n[/p]\r\n";
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(partial.data(), partial.size()));
    ASSERT_TRUE(in.OpenSection("p"));
    KvPanelEditorDocument::Read(in);
    EXPECT_EQ(KvPanelEditorDocument::GlobalFontName, "DejaVu Sans Mono") << "an empty font name is not taken";
    EXPECT_EQ(KvPanelEditorDocument::GlobalTextColor, 255u);
    EXPECT_EQ(KvPanelEditorDocument::GlobalFontSize, 12);
}

TEST_F(PanelDocument, PanelTextEdRecordReadsBackAndIsCutToThePanel) {
    KvPanelData panel;
    KvPanelEditorDocument d(panel);
    d.CaretLine = 4;
    d.CaretColumn = 9;
    d.TopLine = 2;
    d.Selection = {1, 1, 3, 5};
    d.Bookmarks[3] = {10, 20};
    d.FontName = "Mono";
    d.FontSize = 11;
    const std::string path = Path("desk.dsk");
    {
        KvOFStream out(path);
        out.BeginSection(KvPanelTextEdRecord::SectionName);
        // The last two arguments are the clipboard flag and the active flag, in that order.
        const KvPanelTextEdRecord r = KvPanelTextEdRecord::From(d, "Panels/Tank.pnk", false, true);
        r.WriteEditor(out);
        // A line of another kind between the editor and the font line, which ReadFont has to pass
        // over.
        out.BeginKey("placement");
        out << std::int32_t(1) << KvOFStream::EndLine;
        r.WriteFont(out);
        out.EndSection();
    }
    SectionFileTokenizer in(path);
    in.GetTokenizer()->LowerCaseMode(true);
    ASSERT_TRUE(in.OpenSection(KvPanelTextEdRecord::SectionName));
    KvPanelTextEdRecord r;
    ASSERT_TRUE(r.ReadEditor(in));
    ASSERT_TRUE(r.ReadFont(in));
    EXPECT_EQ(r.FileName, "Panels/Tank.pnk");
    EXPECT_TRUE(r.IsActive);
    EXPECT_FALSE(r.IsClipboard);
    EXPECT_EQ(r.FontName, "Mono");
    EXPECT_EQ(r.FontSize, 11);
    KvPanelData other;
    KvPanelEditorDocument restored(other);
    r.ApplyTo(restored);
    EXPECT_EQ(restored.CaretLine, 4);
    EXPECT_EQ(restored.CaretColumn, 9);
    EXPECT_EQ(restored.TopLine, 2);
    EXPECT_EQ(restored.Selection, (KvPanelSelection{1, 1, 3, 5}));
    EXPECT_EQ(restored.Bookmarks[3], (KvPanelBookmark{10, 20}));

    struct Case {
        const char* line;
        std::int32_t caretLine, caretColumn;
    } cases[] = {
        {"editor=\"x\",0,0,3,500", 3, 130},       // beyond its line: the last character
        {"editor=\"x\",0,0,900,0", 65, 1},        // the line cut to the count, column 0 to 1
        {"editor=\"x\"", 1, 1},                   // every missing value reads as 0
        {"editor=\"x\",0,0,5,5,1,1,70,1", 65, 1}, // a selection line outside ends it
        {"editor=\"x\",1,0,5,5", 1, 1},           // the clipboard panel: (1, 1) only
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string("[paneltexted]\r\n") + c.line + "\r\nfont=\"Mono\",9\r\n[/paneltexted]\r\n";
        SectionFileTokenizer t;
        ASSERT_TRUE(t.OpenText(text.data(), text.size()));
        ASSERT_TRUE(t.OpenSection("paneltexted"));
        KvPanelTextEdRecord record;
        ASSERT_TRUE(record.ReadEditor(t));
        EXPECT_TRUE(record.ReadFont(t)) << c.line << ": a short line does not take the next one";
        KvPanelData p;
        KvPanelEditorDocument doc(p);
        // A caret line other than the expected ones shows that ApplyTo sets the caret in each
        // case, even for the clipboard panel.
        doc.CaretLine = 7;
        record.ApplyTo(doc);
        EXPECT_EQ(doc.CaretLine, c.caretLine) << c.line;
        EXPECT_EQ(doc.CaretColumn, c.caretColumn) << c.line;
    }
}

} // namespace
