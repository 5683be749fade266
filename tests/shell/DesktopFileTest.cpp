// The desktop file over the headless layout: written and read back, refused, partial and odd files,
// and the sections of other owners.
#include "shell/KvHeadlessDockLayout.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the "\r\n" line ends that the tests compare against. If the file can't be
// opened nothing is copied and the result is an empty string, so a missing file shows up as a
// failed comparison.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The environment's usual windows: three in panes, two in the central area, one floating.
struct Desk {
    // With arrange false the windows are left as AddWindow made them. A desk restored from a file
    // can then match a saved one only through what the reader took from that file.
    explicit Desk(bool arrange) {
        // The order here fixes the indices used below and in the tests: 0 prjmngrwin, 1 msgwin1, 2
        // msgwin2, 3 watch2win, 4 txedwin, 5 symbwin. The same text serves as caption and as
        // section name.
        for (const char* section : {"prjmngrwin", "msgwin1", "msgwin2", "watch2win", "txedwin", "symbwin"})
            windows.push_back(&layout.AddWindow(section, section));
        // It has to stay last, because a test reaches it through windows.back().
        windows.push_back(&layout.AddWindow("designer", "")); // stores nothing
        if (!arrange)
            return;
        // The sizes depend on the index, so a value read into the wrong field or the wrong window
        // shows up. Window 1, for example, gets undock width 201, undock height 101, LR width 151
        // and TB height 121.
        auto dock = [&](int i, std::optional<KvMainSite> site) {
            windows[i]->Values.Visible = true;
            windows[i]->Values.UndockWidth = 200 + i;
            windows[i]->Values.UndockHeight = 100 + i;
            windows[i]->Values.LRDockWidth = 150 + i;
            windows[i]->Values.TBDockHeight = 120 + i;
            layout.DoDockWindow(*windows[i], site, KvDockAlign::Bottom);
        };
        dock(0, KvMainSite::LeftPageCtrl);
        dock(1, KvMainSite::Bottom);
        dock(2, KvMainSite::Bottom);
        dock(3, KvMainSite::Right);
        dock(4, KvMainSite::Central);
        // Without a site the window floats, which is why it is the one given floating bounds next.
        dock(5, std::nullopt);
        windows[5]->SetFloatingBounds(40, 50, 160, 240);
        windows[5]->Values.StayOnTop = true;
        // Window 2 was docked after window 1, so this makes the tab order differ from the docking
        // order. A reader that merely docked the windows in turn would restore the wrong order.
        windows[2]->MoveTabTo(0);
        layout.SetPaneSize(KvPane::Left, 180);
        layout.SetPaneSize(KvPane::Bottom, 140);
        // The right pane holds window 3 and is still hidden and low. That state doesn't follow
        // from its contents, so it has to come from the file.
        layout.SetPaneVisible(KvPane::Right, false);
        layout.SetPaneHigh(KvPane::Right, false);
    }
    KvHeadlessDockLayout layout{900, 600};
    // Holds addresses of windows that the layout handed out, so they are good only while the
    // layout lives and keeps earlier windows in place as more are added.
    std::vector<KvHeadlessDockWindow*> windows;
};

// An owner's section with a free text, and a record of the reading steps.
struct Owners : IKvDesktopParticipants {
    explicit Owners(KvHeadlessDockLayout& l) : layout(l) {}
    // Section and key names must match those in LoadFindDialog. StorableQuotedText and
    // ReadQuotedValue form a pair: what the first writes, the second has to turn back into the
    // same text.
    void StoreFindDialog(KvOFStream& out) override {
        out.BeginSection("finddialog");
        out.BeginKey("history");
        out << StorableQuotedText(history) << KvOFStream::EndLine;
        out.EndSection();
    }
    // When the section or the key is absent, history keeps its old value. Tests therefore change
    // history before reading, to tell a loaded text from an untouched one.
    void LoadFindDialog(SectionFileTokenizer& in) override {
        if (in.OpenSection("finddialog") && in.FindKey("history", true))
            ReadQuotedValue(in, history);
    }
    // Steps are appended with a trailing blank, so comparing the string checks the order and the
    // number of calls as well: "close inspectors " means one of each, editors first.
    void CloseAllEditors() override { steps += "close "; }
    void ClearSavedInspectorWindows() override { steps += "inspectors "; }
    // Saving and loading the desktop are both passed on to the layout; the owner adds nothing of
    // its own to them.
    void FireSaveDesktop(KvOFStream& out) override { layout.FireSaveDesktop(out); }
    void FireLoadDesktop(SectionFileTokenizer& in) override { layout.FireLoadDesktop(in); }
    // The desk whose layout is referred to must outlive this object, so the tests declare the Desk
    // before its Owners.
    KvHeadlessDockLayout& layout;
    std::string history = "Start: MAIN.KAS";
    std::string steps;
};

// Gives a test its own directory and two ways into the reader: Read goes through the file on disk,
// ReadText hands over a text directly. The process id and the test name in the path keep parallel
// runs apart.
class DesktopFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("korvel-desktop-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown may have left under the same name; a stale
        // file would spoil the tests that count entries or expect none.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Just the name is set. The file doesn't exist until a test writes it, which the
        // missing-file test relies on.
        file = (dir / "MYPLC.dsk").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    bool Read(Desk& desk, Owners& owners) { return KvDesktopFile::ReadDesktopFile(file, desk.layout, owners, 0); }
    // The owner made here is gone on return. A test that wants to look at the recorded steps has
    // to call ReadDesktopText with an owner of its own.
    bool ReadText(Desk& desk, const std::string& text) {
        Owners owners(desk.layout);
        return KvDesktopFile::ReadDesktopText(text, desk.layout, owners, 0);
    }

    // Collects the message boxes shown during a test. ClearBoxes separates the stages of a test
    // that expects a box in one and not in the next.
    platform::HeadlessWindowLayer windows;
    fs::path dir;
    std::string file;
};

TEST_F(DesktopFile, WrittenAndReadBackRestoresPanesAndWindows) {
    Desk saved(true);
    Owners savedOwners(saved.layout);
    ASSERT_TRUE(KvDesktopFile::WriteDesktopFile(file, saved.layout, savedOwners));
    const std::string text = ReadAll(file);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // file begins with exactly this header, line ends included.
    EXPECT_EQ(text.rfind("[desktop]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/desktop]\r\n", 0), 0u) << text;
    EXPECT_EQ(text.find("designer"), std::string::npos);

    Desk restored(false);
    Owners owners(restored.layout);
    // A new owner already holds the expected text, so it is emptied first; otherwise the check
    // below would pass without any reading.
    owners.history.clear();
    ASSERT_TRUE(Read(restored, owners));
    EXPECT_EQ(restored.layout.Describe(), saved.layout.Describe());
    // A quoted text in capitals reads back so.
    EXPECT_EQ(owners.history, "Start: MAIN.KAS");
    EXPECT_EQ(owners.steps, "close inspectors ");
    EXPECT_TRUE(windows.Boxes().empty());
    // Read again over itself: alike.
    ASSERT_TRUE(Read(restored, owners));
    EXPECT_EQ(restored.layout.Describe(), saved.layout.Describe());
}

TEST_F(DesktopFile, NotStartingWithSectionDesktopIsAnOldVersion) {
    Desk desk(true);
    const std::string before = desk.layout.Describe();
    // The first text opens with another section, the second has [desktop] but with junk before it.
    // Both are refused, so the header has to be the first thing in the text.
    for (const std::string& text : {std::string("[dockinfo]\nleftpane=1,1,1,1,50\n[/dockinfo]\n"), std::string("  junk\n[desktop]\n[/desktop]\n")}) {
        windows.ClearBoxes();
        EXPECT_FALSE(ReadText(desk, text));
        ASSERT_EQ(windows.Boxes().size(), 1u);
        EXPECT_EQ(windows.Boxes()[0].text, "Old desktop file (.DSK) version");
        EXPECT_EQ(windows.Boxes()[0].Icon(), static_cast<UINT>(MB_ICONERROR));
        // The refusal comes before the layout is touched, so the user keeps the present
        // arrangement.
        EXPECT_EQ(desk.layout.Describe(), before);
    }
}

TEST_F(DesktopFile, AMissingFileIsSkippedSilently) {
    Desk desk(true);
    Owners owners(desk.layout);
    EXPECT_FALSE(Read(desk, owners));
    // The editors are still open: the file must be found before anything is closed for it.
    EXPECT_TRUE(owners.steps.empty());
    EXPECT_TRUE(windows.Boxes().empty());
}

TEST_F(DesktopFile, HeaderOnlyClosesEditorsKeepsTheLayoutAndClearsIds) {
    Desk desk(true);
    // The ids are set to values other than 0 so that the clearing can be seen.
    desk.layout.SetTag(KvMainSite::Central, 5);
    desk.layout.SetTag(KvMainSite::Bottom, 6);
    const std::string before = desk.layout.Describe();
    Owners owners(desk.layout);
    ASSERT_TRUE(KvDesktopFile::ReadDesktopText("[desktop]\nVersion=\"tARN\",\"4.3.00\"\n[/desktop]\n", desk.layout, owners, 0));
    EXPECT_EQ(owners.steps, "close inspectors ");
    // The text was taken while the tags were 5 and 6 and is the same now that they are 0. Describe
    // doesn't show the tags, which is why the loop below asks for them one by one.
    EXPECT_EQ(desk.layout.Describe(), before);
    for (KvMainSite site : {KvMainSite::Central, KvMainSite::LeftPageCtrl, KvMainSite::Bottom, KvMainSite::Right})
        EXPECT_EQ(desk.layout.GetTag(site), 0u);
}

TEST_F(DesktopFile, AVisibleButEmptyPaneStaysHidden) {
    Desk desk(false);
    // The item holds the pane's id, its visible flag and its size. The flag asks for a shown pane,
    // but this desk has docked no window there; the size 250 is remembered all the same.
    ASSERT_TRUE(ReadText(desk, "[desktop]\n[/desktop]\n[dockinfo]\nrightpane=4000000000,1,250\n[/dockinfo]\n"));
    EXPECT_FALSE(desk.layout.GetPaneVisible(KvPane::Right));
    EXPECT_EQ(desk.layout.GetSavedSize(KvPane::Right), 250);
    // 4000000000 is above 2147483647, the largest signed 32-bit number, so the id has to be read
    // and kept as unsigned.
    EXPECT_EQ(desk.layout.GetTag(KvMainSite::Right), 4000000000u);
}

TEST_F(DesktopFile, ALeftPaneSavedAsPanelIsSwitchedAndItsWindowsFound) {
    Desk saved(true);
    saved.layout.SetLeftPaneIsPanel(true);
    // Window 3 stood in the right pane. Moving it next to window 0 puts two windows in the left
    // panel, so their order is tested too.
    KvHeadlessDockWindow& second = *saved.windows[3];
    saved.layout.DoDockWindow(second, KvMainSite::LeftPanel, KvDockAlign::Bottom);
    Owners savedOwners(saved.layout);
    ASSERT_TRUE(KvDesktopFile::WriteDesktopFile(file, saved.layout, savedOwners));

    // This desk starts arranged, with its left pane a page control and window 3 on the right. The
    // reader has to change the kind of pane as well as move a window.
    Desk restored(true);
    Owners owners(restored.layout);
    ASSERT_TRUE(Read(restored, owners));
    EXPECT_TRUE(restored.layout.GetLeftPaneIsPanel());
    EXPECT_EQ(restored.layout.WindowsIn(KvMainSite::LeftPanel),
              (std::vector<KvHeadlessDockWindow*>{restored.windows[0], restored.windows[3]}));
    EXPECT_EQ(restored.layout.Describe(), saved.layout.Describe());
}

TEST_F(DesktopFile, CentralWithoutTheFlagsKeepsThem) {
    Desk desk(true);
    Owners owners(desk.layout);
    desk.windows[4]->Values.Visible = true;
    // The right pane was hidden by Desk before this, so it gets no restore flag: maximising notes
    // the panes it hides itself.
    desk.layout.SetMaximizedCentral(true); // the left and bottom panes to restore
    ASSERT_TRUE(desk.layout.GetRestoreFlag(KvPane::Left));
    // An item with the id alone sets the tag to 12 and leaves the flags as they were.
    ASSERT_TRUE(ReadText(desk, "[desktop]\n[/desktop]\n[dockinfo]\ncentralpc=12\n[/dockinfo]\n"));
    EXPECT_TRUE(desk.layout.GetRestoreFlag(KvPane::Left));
    EXPECT_TRUE(desk.layout.GetRestoreFlag(KvPane::Bottom));
    EXPECT_FALSE(desk.layout.GetRestoreFlag(KvPane::Right));
    EXPECT_EQ(desk.layout.GetTag(KvMainSite::Central), 12u);
    // With the flags present they replace the old ones. The single 1 stands in the middle and
    // belongs to the right pane, so right becomes true and left false.
    ASSERT_TRUE(ReadText(desk, "[desktop]\n[/desktop]\n[dockinfo]\ncentralpc=12,0,1,0\n[/dockinfo]\n"));
    EXPECT_FALSE(desk.layout.GetRestoreFlag(KvPane::Left));
    EXPECT_TRUE(desk.layout.GetRestoreFlag(KvPane::Right));
}

TEST_F(DesktopFile, LeftoverFloatingHostsClose) {
    Desk desk(true);
    KvHeadlessDockWindow& lone = *desk.windows[5];
    lone.Section.clear(); // not in the file: stays in its host
    desk.layout.MakeFloatingHost({&lone});
    KvHeadlessDockWindow& extra1 = desk.layout.AddWindow("a", "");
    KvHeadlessDockWindow& extra2 = desk.layout.AddWindow("b", "");
    // Set visible first, so that finding them hidden at the end proves that closing the host did
    // it.
    extra1.Values.Visible = extra2.Values.Visible = true;
    desk.layout.MakeFloatingHost({&extra1, &extra2});
    ASSERT_TRUE(ReadText(desk, "[desktop]\n[/desktop]\n"));
    // One window left: floated, the host gone. Several: hidden with their host.
    EXPECT_EQ(lone.HostId, 0u);
    EXPECT_FALSE(lone.Site.has_value());
    // Unlike the lone window, these keep their host's id; they are hidden rather than floated.
    EXPECT_NE(extra1.HostId, 0u);
    EXPECT_FALSE(extra1.Values.Visible);
    EXPECT_FALSE(extra2.Values.Visible);
}

TEST_F(DesktopFile, AFailedWriteKeepsThePreviousFile) {
    Desk desk(true);
    Owners owners(desk.layout);
    ASSERT_TRUE(KvDesktopFile::WriteDesktopFile(file, desk.layout, owners));
    const std::string before = ReadAll(file);
    // Makes the new content differ from the old, so a file that had been replaced would be noticed
    // below.
    desk.layout.SetPaneSize(KvPane::Left, 77);
    // Declared outside the block so that the size limit is lifted before the file is read and the
    // checks report.
    bool written;
    {
        // The disk fills up half way through.
        testsupport::FileSizeLimit limit(before.size() / 2);
        written = KvDesktopFile::WriteDesktopFile(file, desk.layout, owners);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(file), before);
    // One entry in the directory means that the failed write left no second file beside the old
    // one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A file cut short (a full disk, a killed copy) is read as far as it goes, and the user hears which
// file ends inside which section; a whole file, or one ending in blank lines, says nothing.
TEST_F(DesktopFile, AFileCutShortIsReadInPartAndNamedWithWhereItEnds) {
    std::string abbreviation;
    // The text of the box is compared word for word, so the English table has to be loaded
    // whatever language was set before.
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    Desk saved(true);
    Owners savedOwners(saved.layout);
    ASSERT_TRUE(KvDesktopFile::WriteDesktopFile(file, saved.layout, savedOwners));
    const std::string whole = ReadAll(file);
    // Cut inside the section after the find dialog's.
    const std::size_t findEnd = whole.find("[/finddialog]");
    ASSERT_NE(findEnd, std::string::npos);
    // Starting one past findEnd skips the bracket of [/finddialog] itself, so this finds the
    // header that follows.
    const std::size_t next = whole.find('[', findEnd + 1);
    ASSERT_NE(next, std::string::npos);
    // Takes the name between the brackets: for "[msgwin1]" the closing bracket is 8 places after
    // the opening one, and 8 - 1 gives the 7 letters of msgwin1.
    const std::string section = whole.substr(next + 1, whole.find(']', next) - next - 1);
    const std::size_t lineEnd = whole.find('\n', next);
    ASSERT_NE(lineEnd, std::string::npos);
    // Keeps the header line, its line feed and three characters more, so the text stops in the
    // middle of the section's first line.
    const std::string cut = whole.substr(0, lineEnd + 4);
    const int lastLine = static_cast<int>(std::count(cut.begin(), cut.end(), '\n')) + 1;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << cut;
    }
    Desk restored(false);
    Owners owners(restored.layout);
    owners.history = "before";
    // A short file still counts as read. The box carries a warning icon, while the refused old
    // version shows an error icon.
    ASSERT_TRUE(Read(restored, owners));
    ASSERT_EQ(windows.Boxes().size(), 1u);
    EXPECT_EQ(windows.Boxes()[0].text, "The file '" + file + "' ends inside its section '" + section + "' (line " +
                                           std::to_string(lastLine) +
                                           "): it was probably cut short, and what followed is missing. What "
                                           "could be read was taken.");
    EXPECT_EQ(windows.Boxes()[0].Icon(), static_cast<UINT>(MB_ICONWARNING));
    // What stood before the cut was read.
    EXPECT_EQ(owners.history, "Start: MAIN.KAS");

    windows.ClearBoxes();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // A blank line and one with just spaces after the last section must not be taken for a
        // cut.
        out << whole << "\r\n  \r\n";
    }
    ASSERT_TRUE(Read(restored, owners));
    EXPECT_TRUE(windows.Boxes().empty());
}

TEST_F(DesktopFile, AWindowWithoutSectionNameWritesAndReadsNothing) {
    Desk desk(true);
    KvHeadlessDockWindow& designer = *desk.windows.back();
    std::string text;
    {
        // The block ends the stream's life, so what it wrote is in the file before ReadAll opens
        // it.
        KvOFStream out(file);
        desk.layout.StoreClientDesktop(out, designer, "");
        desk.layout.StoreClientDesktop(out, *desk.windows[1], "msgwin1");
    }
    text = ReadAll(file);
    // 101,201,121,151 are window 1's undock height, undock width, TB height and LR width from
    // Desk, in the order they are stored. The text starts with msgwin1, so the call for the
    // designer wrote nothing, not even an empty section.
    EXPECT_EQ(text, "[msgwin1]\r\nwindow=" + std::to_string(desk.layout.SiteId(KvMainSite::Bottom)) +
                        ",1,0,0,0,0,101,201,121,151,0,1,1\r\n[/msgwin1]\r\n\r\n");
    SectionFileTokenizer in(file);
    const KvDockPlacement before = designer.Values;
    desk.layout.LoadClientDesktop(in, designer, "");
    EXPECT_EQ(designer.Values, before);
}

} // namespace
