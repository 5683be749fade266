// The editor control with a file behind it, offscreen, driven as a user drives it: NONAME names, saving
// with backups, the save question, the watch on the file's time, the word at the caret, debug mode,
// the shared options per category and the closed-editors list.
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/vcl/QtColors.h"
#include "platform/win/Registry.h"
#include "support/FileSizeLimit.h"
#include "support/QtTestApplication.h"

#include <QApplication>
#include <QPalette>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Exercises the file editor against real files in a temporary folder, with typing sent as key
// events and message boxes recorded by a headless window layer. Editors made by New() belong to
// the fixture; tests that load an existing file build theirs on the stack. The NONAME numbers, the
// default options and the closed-editors list are shared by all editors, so a test starts with the
// options and the list reset and ends with the numbers and the list cleared. The tests compare a
// call's result with the bytes on disk, the modified flag and the recorded boxes.
class TextFileEditor : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        // mkdtemp writes the unique suffix over the X's, so it needs a writable string of its own.
        std::string pattern = (fs::temp_directory_path() / "korvel-texteditor-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        KvTextEditorOptions::ResetToDefaults();
        GetClosedTextEditors().Clear();
    }
    void TearDown() override {
        // The editors go first: destroying a NONAME editor gives its number back, which belongs
        // before the clearing of the set.
        editors.clear();
        GetClosedTextEditors().Clear();
        TxTextFileSynEdit::NonameNumbers.Clear();
        fs::remove_all(dir);
    }

    TxTextFileSynEdit& New(const std::string& file = {}) {
        // The editors are held by pointer, so a returned reference stays valid while the vector
        // grows or loses other editors.
        editors.push_back(std::make_unique<TxTextFileSynEdit>(nullptr));
        TxTextFileSynEdit& e = *editors.back();
        e.resize(400, 300);
        e.SetFileName(file);
        return e;
    }
    std::string Path(const char* file) const { return (dir / file).string(); }
    // Read in binary, so that line ends count; a file that cannot be opened gives an empty string.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // The file's last-write time set to a second of its own, as another program's write would.
    static void Touch(const std::string& path, long seconds) {
        // Access and write time are both given as whole seconds, so a change shows whatever the
        // file system's clock resolution.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    static void Type(TxTextFileSynEdit& e, const char* keys) { QTest::keyClicks(&e, keys); }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : windows.Boxes())
            texts.push_back(box.text);
        return texts;
    }

    fs::path dir;
    platform::HeadlessWindowLayer windows;
    std::vector<std::unique_ptr<TxTextFileSynEdit>> editors;
};

TEST_F(TextFileEditor, NewEditorsTakeTheLowestFreeNonameNumber) {
    TxTextFileSynEdit& first = New();
    New();
    New();
    EXPECT_EQ(first.FileName(), "NONAME1.txt");
    EXPECT_EQ(editors[1]->FileName(), "NONAME2.txt");
    EXPECT_EQ(editors[2]->FileName(), "NONAME3.txt");
    editors[1]->StoreRecoveryParams();
    // Destroying the second editor frees number 2, which is given out again before 4.
    editors.erase(editors.begin() + 1);
    EXPECT_EQ(GetClosedTextEditors().GetCount(), 0) << "a NONAME editor leaves no entry";
    EXPECT_EQ(New().FileName(), "NONAME2.txt");
    // The extension is read when a name is made, and the numbers are shared between extensions: 1
    // to 3 are in use as .txt, so the next is 4.
    KvTextEditorOptions::DefaultExt = ".kas";
    EXPECT_EQ(New().FileName(), "NONAME4.kas");
}

TEST_F(TextFileEditor, WithAllNonameNumbersTakenANewEditorIsRefused) {
    for (int i = 1; i <= 255; ++i)
        New();
    EXPECT_EQ(editors.back()->FileName(), "NONAME255.txt");
    // The refused editor exists but has no name; the second try below is refused too and brings
    // the second box.
    TxTextFileSynEdit& refused = New();
    EXPECT_EQ(refused.FileName(), "");
    EXPECT_FALSE(refused.SetFileName(""));
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(BoxTexts()[0], "All 255 names for new files are in use. Save or close a new file first.");
    editors.erase(editors.begin() + 6); // NONAME7 closes
    EXPECT_TRUE(refused.SetFileName(""));
    EXPECT_EQ(refused.FileName(), "NONAME7.txt");
}

TEST_F(TextFileEditor, NonameNamesAreNonameDigitsAndTheDefaultExtension) {
    const std::pair<const char*, bool> cases[] = {
        {"NONAME.txt", false}, {"NONAME12.kas", false}, {"NONAME12.txt", true}, {"NONAME1x.txt", false},
        {"/home/u/NONAME3.txt", false}, {"MYNONAME3.txt", false}};
    TxTextFileSynEdit& e = New("a.txt");
    for (const auto& [file, noname] : cases) {
        e.SetFileName(file);
        EXPECT_EQ(e.GetIsNonameFile(), noname) << file;
    }
    // Number 12 goes back with the name that carries it.
    for (int i = 1; i <= 12; ++i)
        New();
    e.SetFileName("NONAME12.txt");
    e.RemoveFromNonameSet();
    EXPECT_EQ(e.FileName(), "");
    // Numbers 1 to 11 are still taken, so getting 12 proves which number was freed.
    EXPECT_EQ(New().FileName(), "NONAME12.txt");
}

TEST_F(TextFileEditor, SaveWithBackupKeepsTheOldTextInTheBackup) {
    const std::string file = Path("a.txt");
    Put(file, "old text\r\n");
    Put(file + ".bak", "older backup\r\n");
    // The save puts a new file in the old one's place, so the permissions do not carry over by
    // themselves.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    TxTextFileSynEdit editor(nullptr, file);
    editor.MakeBackup = true;
    editor.SetCaretXY({1, 1});
    Type(editor, "new ");
    EXPECT_TRUE(editor.Modified());
    EXPECT_TRUE(editor.Save());
    EXPECT_EQ(Contents(file), "new old text\r\n");
    EXPECT_EQ(Contents(file + ".bak"), "old text\r\n");
    EXPECT_FALSE(editor.Modified());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the saved file keeps the old one's permissions";
    EXPECT_TRUE(BoxTexts().empty());
}

// A save with a backup killed at any moment leaves the old text or the new under the file's name,
// whole: the backup is made beside the file, never by moving it away.
TEST_F(TextFileEditor, ASaveKilledAtAnyMomentLeavesTheOldTextOrTheNew) {
    const std::string file = Path("k.kas");
    // Each text repeats one letter, so a file that is cut short or mixed equals neither; the size
    // makes it likely that a kill lands during a write.
    const std::string a = std::string(256 * 1024, 'a') + "\r\n";
    const std::string b = std::string(256 * 1024, 'b') + "\r\n";
    Put(file, a);
    TxTextFileSynEdit first(nullptr, file), second(nullptr, file);
    first.SetText(a);
    second.SetText(b);
    first.MakeBackup = second.MakeBackup = true;
    // A fixed seed gives the same delays in each run; a writer gets at least 500 to 4500
    // microseconds before the kill.
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> delay(0, 4000);
    for (int kill = 0; kill < 60; ++kill) {
        const pid_t writer = ::fork();
        ASSERT_NE(writer, -1);
        // The child works on its own copies of the editors and leaves the loop only by being
        // killed, so it never runs the rest of the test or the teardown.
        if (writer == 0) {
            for (;;) {
                first.Save();
                second.Save();
            }
        }
        ::usleep(static_cast<useconds_t>(500 + delay(random)));
        ASSERT_EQ(::kill(writer, SIGKILL), 0);
        int status = 0;
        // Waiting for the child makes sure that nothing writes any more when the file is read.
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        const std::string now = Contents(file);
        ASSERT_TRUE(now == a || now == b) << "after kill " << kill << ": " << now.size() << " bytes";
    }
}

// A folder that takes no new file (the file itself writable): the box names the folder and the cause.
TEST_F(TextFileEditor, SaveInAFolderThatTakesNoNewFileNamesTheFolderAndTheCause) {
    const std::string folder = Path("ro");
    const std::string file = folder + "/a.txt";
    fs::create_directory(folder);
    Put(file, "kept\r\n");
    TxTextFileSynEdit editor(nullptr, file);
    Type(editor, "new ");
    // An administrator passes permissions; the immutable flag holds for everyone.
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_NE(handle, -1);
    int flags = 0;
    const bool immutable = ::geteuid() == 0;
    if (immutable) {
        ASSERT_EQ(::ioctl(handle, FS_IOC_GETFLAGS, &flags), 0);
        // The new flag is added to the folder's own ones, which stay in flags to be put back
        // afterwards.
        const int locked = flags | FS_IMMUTABLE_FL;
        if (::ioctl(handle, FS_IOC_SETFLAGS, &locked) != 0) {
            ::close(handle);
            GTEST_SKIP() << "the folder cannot be made read-only here";
        }
    } else {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    // The probe meets the same locked folder as the save, so the system's own error gives the
    // expected cause; errno is copied at once, before another call can change it.
    const int probe = ::open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const int cause = errno;
    // The result is only stored here: an assertion that failed now would return with the folder
    // locked, and the teardown could not empty it.
    const bool saved = editor.Save();
    if (immutable)
        ::ioctl(handle, FS_IOC_SETFLAGS, &flags);
    else
        ::chmod(folder.c_str(), 0755);
    ::close(handle);
    // If the folder had taken the probe, the checks below would prove nothing.
    ASSERT_EQ(probe, -1);
    EXPECT_FALSE(saved);
    EXPECT_EQ(Contents(file), "kept\r\n");
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error: Cannot save the file.\nThe file is saved through a new "
                                                   "file in the folder '" + folder + "', which cannot be created "
                                                   "there.\nCause: " + GetSystemErrorText(static_cast<DWORD>(cause))});
}

TEST_F(TextFileEditor, NewFileSavesWithoutABackupAndEndsItsLastLine) {
    const std::string file = Path("new.kas");
    TxTextFileSynEdit& e = New(file);
    e.MakeBackup = true;
    Type(e, "  LD X0.1");
    QTest::keyClick(&e, Qt::Key_Return);
    Type(e, "WR Y0.0"); // indented as the line above
    EXPECT_TRUE(e.Save());
    EXPECT_EQ(Contents(file), "  LD X0.1\r\n  WR Y0.0\r\n");
    // A backup is asked for, but there was no old file to keep.
    EXPECT_FALSE(fs::exists(file + ".bak"));
    EXPECT_EQ(New().GetEditorBuffer(), "\r\n") << "an empty editor";
}

TEST_F(TextFileEditor, FailedWriteKeepsTheOldFileItsModeAndTheModifiedFlag) {
    const std::string file = Path("keep.txt");
    Put(file, "on disk\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    TxTextFileSynEdit editor(nullptr, file);
    editor.MakeBackup = true;
    // About 4000 bytes against the limit of 1000 below, so the write fails part of the way
    // through.
    editor.SetText(std::string(4000, 'x') + "\r\n");
    Type(editor, "y");
    {
        // The limit holds only to the end of the block, so the checks after it run without it.
        testsupport::FileSizeLimit full(1000);
        EXPECT_FALSE(editor.Save());
        EXPECT_FALSE(editor.SaveWithQuestion(false, false)) << "a failed save lets no one close the editor";
    }
    EXPECT_EQ(Contents(file), "on disk\r\n");
    EXPECT_FALSE(fs::exists(file + ".bak"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>(2, "Error writing to the file."));
    // Nothing left beside the file but the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(TextFileEditor, BackupThatCannotBeMadeSavesNothing) {
    const std::string file = Path("b.txt");
    Put(file, "kept\r\n");
    fs::create_directory(file + ".bak"); // nothing can be renamed to this name
    TxTextFileSynEdit editor(nullptr, file);
    editor.MakeBackup = true;
    Type(editor, "new ");
    EXPECT_FALSE(editor.Save());
    EXPECT_EQ(Contents(file), "kept\r\n");
    EXPECT_TRUE(editor.Modified());
    ASSERT_EQ(BoxTexts().size(), 1u);
    // Only the start is compared, as the cause after it is the system's text.
    EXPECT_EQ(BoxTexts()[0].rfind("Error: Cannot rename the original file.\nCause: ", 0), 0u) << BoxTexts()[0];
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no temporary file left";
}

TEST_F(TextFileEditor, SaveQuestion) {
    TxTextFileSynEdit& e = New(Path("q.txt"));
    int events = 0;
    e.OnSaveChangesQuestion = [&](TxTextFileSynEdit&, int&) { ++events; };
    e.OnBeforeSave = [&](TxTextFileSynEdit&, bool&) { ++events; };
    e.OnShowFormRequest = [&](TxTextFileSynEdit&) { ++events; };
    EXPECT_TRUE(e.SaveWithQuestion(true, false));
    EXPECT_EQ(events, 0) << "unmodified: nothing raised";

    Type(e, "x");
    // Answer 2 makes the result false and AnswerNo makes it true, but neither writes the file.
    const std::pair<int, bool> answers[] = {{2, false}, {TxTextFileSynEdit::AnswerNo, true}};
    for (const auto& [answer, result] : answers) {
        // The answer is captured through an initializer because a structured binding cannot be
        // captured directly before C++20.
        e.OnSaveChangesQuestion = [answer = answer](TxTextFileSynEdit&, int& a) { a = answer; };
        EXPECT_EQ(e.SaveWithQuestion(true, false), result) << answer;
        EXPECT_FALSE(fs::exists(Path("q.txt")));
    }
    e.OnSaveChangesQuestion = {};
    EXPECT_TRUE(e.SaveWithQuestion(true, false));
    EXPECT_EQ(Contents(Path("q.txt")), "x\r\n");

    // A NONAME file asks for a name first; a refused name saves nothing.
    TxTextFileSynEdit& noname = New();
    Type(noname, "y");
    int names = 0;
    noname.OnSaveAs = [&](TxTextFileSynEdit& editor, bool& save) {
        // Refuses the first request and accepts the second, giving the editor its new name before
        // the save goes on.
        save = ++names > 1;
        if (save)
            editor.SetFileName(Path("named.txt"));
    };
    noname.OnShowFormRequest = [&](TxTextFileSynEdit&) { ++events; };
    EXPECT_FALSE(noname.SaveWithQuestion(false, false));
    EXPECT_TRUE(noname.SaveWithQuestion(false, false));
    EXPECT_EQ(Contents(Path("named.txt")), "y\r\n");
    EXPECT_EQ(New().FileName(), "NONAME1.txt") << "the renamed editor gave its number back";
}

TEST_F(TextFileEditor, ChangedFileIsOfferedUntilReloaded) {
    const std::string file = Path("w.kas");
    Put(file, "first\r\n");
    // Set times 100 seconds apart make the change certain, and the first must be in place before
    // the editor loads the file and remembers its time.
    Touch(file, 1000000);
    TxTextFileSynEdit editor(nullptr, file);
    int asked = 0, loaded = 0;
    bool accept = false;
    editor.OnFileDateTimeChangedCanLoad = [&](TxTextFileSynEdit&, bool& reload) {
        ++asked;
        reload = accept;
    };
    editor.OnFileDateTimeChangedAfterLoad = [&](TxTextFileSynEdit&) { ++loaded; };
    EXPECT_FALSE(editor.CheckModifTime(false, true)) << "unchanged";
    EXPECT_EQ(asked, 0);

    Put(file, "second\r\n");
    Touch(file, 1000100);
    // A refusal does not store the new time, so the next check asks again.
    EXPECT_FALSE(editor.CheckModifTime(false, true));
    EXPECT_FALSE(editor.CheckModifTime(false, true));
    EXPECT_EQ(asked, 2) << "declined: asked again";
    EXPECT_EQ(editor.Text(), "first\r\n");

    // A file that cannot be read for a while keeps the time last seen.
    fs::rename(file, file + ".away");
    // The missing file raises no question: the three counted at the end are two refusals and one
    // acceptance.
    EXPECT_FALSE(editor.CheckModifTime(false, true));
    fs::rename(file + ".away", file);
    accept = true;
    EXPECT_TRUE(editor.CheckModifTime(false, true));
    EXPECT_EQ(editor.Text(), "second\r\n");
    EXPECT_EQ(loaded, 1);
    EXPECT_FALSE(editor.CheckModifTime(false, true)) << "the new time is stored";
    EXPECT_EQ(asked, 3);
}

TEST_F(TextFileEditor, WordAtTheCaret) {
    struct Case {
        int column;
        const char* word;
        int start, end;
    };
    // Columns count from 1 and the end is one past the word: "X0.1" fills 7 to 10. A caret just
    // behind a word still finds it, as at 25, where the "(" stands, but not behind the last
    // character of the line, as at 36.
    const Case cases[] = {
        {8, "X0.1", 7, 11},   {12, "%IX1.2", 12, 18}, {20, "#16#FF", 19, 25}, {25, "#16#FF", 19, 25},
        {27, "sub_2", 26, 31}, {35, "R$1", 33, 36},     {36, "", 36, 36},       {99, "", 99, 99},
    };
    TxTextFileSynEdit& e = New(Path("words.kas"));
    // Lets the caret stand at column 99, far behind the text, instead of being held at the line's
    // end.
    e.SetOptions(e.Options() | eoScrollPastEol);
    e.SetText("  LD  X0.1,%IX1.2+#16#FF(sub_2)+R$1\r\n");
    for (const Case& c : cases) {
        e.SetCaretXY({c.column, 1});
        EXPECT_EQ(e.GetCurrentWord(), c.word) << c.column;
        EXPECT_EQ(e.WordStart(), (TBufferCoord{c.start, 1})) << c.column;
        EXPECT_EQ(e.WordEnd(), (TBufferCoord{c.end, 1})) << c.column;
    }
    // The selection leaves the caret at column 11, just behind the word, so both texts come out
    // the same.
    e.SetSelection({7, 1}, {11, 1});
    std::string word, selection;
    e.TopGetText(&word, &selection);
    EXPECT_EQ(selection, "X0.1");
    EXPECT_EQ(word, "X0.1");
}

TEST_F(TextFileEditor, PrintableLinesNamesAndPixelPlaces) {
    TxTextFileSynEdit& e = New(Path("p.kas"));
    e.SetTabWidth(4);
    char buffer[16];
    // With tabs of 4, "a" is padded to 4 places and "bc" to the next 4, and "d" is the ninth: 4 +
    // 4 + 1 = 9.
    EXPECT_EQ(e.GetPrintableLine("a\tbc\td", buffer, sizeof buffer), 9);
    EXPECT_STREQ(buffer, "a   bc  d");
    // Two tabs alone would fill 8 places; 7 bytes hold 6 blanks and the closing zero.
    EXPECT_EQ(e.GetPrintableLine("\t\t\t\tx", buffer, 7), 6) << "cut at size - 1";
    EXPECT_STREQ(buffer, "      ");
    EXPECT_EQ(TxTextFileSynEdit::ShortedFileName("/work/Line 1/main.kas", 3), "main.kas");
    EXPECT_EQ(TxTextFileSynEdit::ShortedFileName("main.kas", 3), "main.kas");

    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line\r\n";
    e.SetText(text);
    e.SetTopLine(10);
    int row = 3 * e.LineHeight() + 1, column = 5 * e.CharWidth() + 1;
    e.GetMousePos(row, column);
    EXPECT_EQ(row, 13);
    EXPECT_EQ(column, 6);
    // Rows count from 0 at the top of the view, whatever line stands there.
    EXPECT_EQ(e.GetRowRect(2).top(), 2 * e.LineHeight());
    EXPECT_EQ(e.GetLineCount(), 100);

    std::vector<bool> asked;
    e.OnSetSyntaxHighlighter = [&](TxTextFileSynEdit&, bool on) { asked.push_back(on); };
    e.SetSyntaxHighlight(false);
    e.SetSyntaxHighlight(true);
    EXPECT_EQ(asked, std::vector<bool>{true}) << "only a change is asked for";
}

TEST_F(TextFileEditor, DebugModeAndTheReadOnlyFlagCombine) {
    std::vector<std::pair<WPARAM, LPARAM>> told;
    windows.AddForm("watcher", [&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_KV_EDITOR_DEBUG_CHANGED)
            told.emplace_back(w, l);
        return 0;
    });
    TxTextFileSynEdit& e = New(Path("d.kas"));
    e.SetText("abc\r\n");
    e.SetReadOnlyFlag(true);
    e.SetDebug(true);
    // The file's flag and debug mode are kept apart, and the editor is read-only while either
    // holds, so leaving debug mode must not clear the flag.
    e.SetDebug(false);
    EXPECT_TRUE(e.ReadOnly()) << "the file's own flag still holds";
    Type(e, "x");
    EXPECT_EQ(e.Text(), "abc\r\n");
    e.SetReadOnlyFlag(false);
    e.SetDebug(true);
    EXPECT_TRUE(e.ReadOnly());
    e.SetDebug(false);
    EXPECT_FALSE(e.ReadOnly());
    Type(e, "x");
    EXPECT_EQ(e.Text(), "xabc\r\n");
    const auto self = reinterpret_cast<WPARAM>(&e);
    // Each debug change sends one message with the editor's address and the new state; changing
    // the read-only flag sends none.
    EXPECT_EQ(told, (std::vector<std::pair<WPARAM, LPARAM>>{{self, 1}, {self, 0}, {self, 1}, {self, 0}}));
}

TEST_F(TextFileEditor, OptionsApplyByFileCategory) {
    KvTextEditorOptions::GlobalTabSizeIL = 5;
    KvTextEditorOptions::GlobalTabSizeASM = 7;
    KvTextEditorOptions::GlobalSmartTabsASM = true;
    KvTextEditorOptions::GlobalUseTab = false;
    KvTextEditorOptions::GlobalShowRightMargin = true;
    KvTextEditorOptions::GlobalRightMarginLine = 72;
    // Types 33 and 35 take the IL tab size and 5 the ASM one; 31 and -1 get 2 and 4, which are not
    // set above and so come from the defaults.
    const std::pair<int, int> cases[] = {{31, 2}, {33, 5}, {35, 5}, {5, 7}, {-1, 4}};
    for (const auto& [type, tab] : cases) {
        TxTextFileSynEdit& e = New(Path("o.txt"));
        e.SetFileTypeId(type);
        e.CopyGlobalsToLocals(true);
        EXPECT_EQ(e.TabWidth(), tab) << type;
        EXPECT_EQ((e.Options() & eoSmartTabs) != 0, type == 5 || type == 31) << type;
        EXPECT_EQ(e.Options() & eoTabsToSpaces, 0u);
        EXPECT_EQ(e.RightEdge(), 72);
        EXPECT_TRUE(e.MakeBackup);
    }
    // A control placed into a window takes the values then.
    QWidget window;
    KvTextEditorOptions::GlobalGutterWidth = 44;
    // Declared after the window, it is destroyed first and leaves its parent, so the window does
    // not delete an object on the stack.
    TxTextFileSynEdit placed(&window);
    EXPECT_EQ(placed.GutterWidth(), 44);
    EXPECT_EQ(TxTextFileSynEdit::SourceType, (std::vector<std::string>{"Text", "Ladder", "Block", "State"}));
}

TEST_F(TextFileEditor, SavedDefaultsHoldTheColoursThePaletteShowsNow) {
    // These constants stand for system colours; what is saved is the colour the palette gives for
    // them at that time, not the constants.
    KvTextEditorOptions::GlobalTextBackg = clWindow;
    KvTextEditorOptions::GlobalSelBackg = clHighlight;
    TxTextFileSynEdit::SaveGlobalOptions();
    platform::Registry key;
    ASSERT_TRUE(key.OpenKeyReadOnly(KvTextEditorOptions::RegistryKey));
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(key.ReadInteger("GTextBackg"), platform::FromQColor(palette.color(QPalette::Base)));
    EXPECT_EQ(key.ReadInteger("GSelBackg"), platform::FromQColor(palette.color(QPalette::Highlight)));
    key.CloseKey();
    // The key is removed so that these values do not stay behind for a later test.
    platform::Registry().DeleteKey(KvTextEditorOptions::RegistryKey);
}

TEST_F(TextFileEditor, ClosedEditorComesBackWithItsBookmarksSelectionAndCaret) {
    const std::string file = Path("Marks.kas");
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += "  LD X" + std::to_string(i) + ".0\r\n";
    Put(file, text);
    {
        TxTextFileSynEdit editor(nullptr, file);
        editor.resize(400, 300);
        for (const int mark : {1, 5, 8, 9}) {
            editor.SetCaretXY({3, mark * 2});
            QTest::keyClick(&editor, static_cast<Qt::Key>(Qt::Key_0 + mark), Qt::ControlModifier | Qt::ShiftModifier);
        }
        editor.SetSelection({2, 12}, {6, 14});
        editor.SwitchToGraphics = true;
        editor.StoreRecoveryParams();
    }
    ASSERT_EQ(GetClosedTextEditors().GetCount(), 1);
    EXPECT_EQ(TxTextFileSynEdit::GetClosedEditorFileName(0), file);

    // The entry is taken out before the file is opened again, because opening a file removes the
    // entry of its name.
    auto entry = GetClosedTextEditors().TakeOut(GetClosedTextEditors().FindByName(file));
    ASSERT_NE(entry, nullptr);
    TxTextFileSynEdit reopened(nullptr, file);
    reopened.RestoreRecoveryParams(*entry);
    for (int mark = 0; mark < 10; ++mark) {
        int x = 0, y = 0;
        EXPECT_EQ(reopened.GetBookMark(mark, x, y), mark == 1 || mark == 5) << mark;
        if (mark == 1 || mark == 5) {
            EXPECT_EQ((std::pair{x, y}), (std::pair{3, mark * 2}));
        }
    }
    EXPECT_EQ(reopened.BlockBegin(), (TBufferCoord{2, 12}));
    EXPECT_EQ(reopened.BlockEnd(), (TBufferCoord{6, 14}));
    EXPECT_EQ(reopened.CaretXY(), (TBufferCoord{6, 14}));
    EXPECT_TRUE(reopened.SwitchToGraphics);
    EXPECT_EQ(entry->FileTime, reopened.GetModifTime());

    // Opening the file under another case removes its entry.
    reopened.StoreRecoveryParams();
    ASSERT_EQ(GetClosedTextEditors().GetCount(), 1);
    New(Path("MARKS.KAS"));
    EXPECT_EQ(GetClosedTextEditors().GetCount(), 0);
}

} // namespace
