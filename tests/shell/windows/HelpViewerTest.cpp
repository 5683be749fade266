// Context help shows the program's own help sets in the help viewer.
#include "shell/KvFileTypeRegistry.h"
#include "shell/windows/IKvShellMainWindow.h"
#include "shell/windows/TKvHelpViewer.h"
#include "shell/windows/TxDockForm.h"
#include "support/ProgramFolderLock.h"
#include "support/QtWindowsEnvironment.h"

#include "kvutils/KvMsgTable.h"
#include "platform/win/UserFolders.h"

#include <QTextBrowser>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Asks for help by word and by contents and checks which page the viewer shows and what text it
// holds. The fixture puts a fresh copy of the help sets beside the program for each test and
// registers a Main32 as the shell's main window; its uses32 switch changes what a lookup finds.
// After the files on disk change, UseLanguage has to be called so that the help file is chosen
// again, and only then is help asked for.
class Main32 : public IKvShellMainWindow {
public:
    HWND MainWindowHandle() override { return 0; }
    std::string ProjectFolder() override { return {}; }
    std::string PlcFolder() override { return {}; }
    bool Uses32BitInstructionSet() override { return uses32; }
    bool uses32 = false;
};

class HelpViewer : public ::testing::Test {
protected:
    ProgramFolderLock lock_; // the help sets are put beside the program; held before and after
    void SetUp() override {
        // Files left from an earlier run would otherwise mix with the fresh copy.
        fs::remove_all(help);
        fs::copy(fs::path(KORVEL_RESOURCES_DIR) / "help", help, fs::copy_options::recursive);
        windowstest::UseLanguage(LANG_ID_ENGLISH); // chooses the help file again
        SetShellMainWindow(&main);
    }
    void TearDown() override {
        // The main window is a member of the fixture and is about to be destroyed, so the shell
        // must drop its pointer first.
        SetShellMainWindow(nullptr);
        // Deleting null does nothing, which covers a test that ends without a viewer.
        delete TKvHelpViewer::Existing();
        fs::remove_all(help);
        windowstest::UseLanguage(LANG_ID_ENGLISH);
    }
    // Needs an open viewer, so the tests first assert that one exists.
    std::string Text() { return TKvHelpViewer::Existing()->Browser()->toPlainText().toStdString(); }
    const fs::path help = fs::path(platform::GetProgramFolder()) / "Help";
    Main32 main;
};

TEST_F(HelpViewer, WordsOpenTheirPagesUnknownOnesTheIndexAndContentsTheContents) {
    ShowHelpForWord("LD.X", nullptr);
    ASSERT_NE(TKvHelpViewer::Existing(), nullptr);
    EXPECT_EQ(TKvHelpViewer::Existing()->Shown(), "operands.html");
    EXPECT_NE(Text().find("Operand suffixes"), std::string::npos);
    EXPECT_NE(Text().find("16-bit"), std::string::npos);
    main.uses32 = true;
    ShowHelpForWord("%ld", nullptr);
    EXPECT_EQ(TKvHelpViewer::Existing()->Shown(), "bits.html");
    EXPECT_NE(Text().find("32-bit"), std::string::npos);
    EXPECT_TRUE(TKvHelpViewer::Existing()->isVisible());

    ShowHelpForWord("NOSUCHWORD", nullptr);
    EXPECT_EQ(TKvHelpViewer::Existing()->Shown(), "index");
    // A search backwards from position 0 can match only at the very start, so this says that the
    // text begins with the word.
    EXPECT_EQ(Text().rfind("Index", 0), 0u);
    EXPECT_NE(Text().find("#ENDIF"), std::string::npos);

    ShowHelpContents();
    EXPECT_EQ(TKvHelpViewer::Existing()->Shown(), "contents");
    EXPECT_NE(Text().find("Messages windows"), std::string::npos);
    EXPECT_NE(Text().find("Opened files"), std::string::npos);
}

TEST_F(HelpViewer, CzechSetsInCzechAndAMissingSetDoesNothing) {
    windowstest::UseLanguage(LANG_ID_CZECH);
    ShowHelpContents();
    ASSERT_NE(TKvHelpViewer::Existing(), nullptr);
    EXPECT_EQ(Text().rfind("Obsah", 0), 0u);
    EXPECT_NE(Text().find("Okna zpr\xC3\xA1v"), std::string::npos);
    // The Czech viewer has to go, or the check for null at the end would find it.
    delete TKvHelpViewer::Existing();

    fs::remove_all(help);
    windowstest::UseLanguage(LANG_ID_ENGLISH);
    ShowHelpForWord("LD", nullptr);
    ShowHelpContents();
    EXPECT_EQ(TKvHelpViewer::Existing(), nullptr);
}

// An Instruction List editor: its words get the IEC topics.
class IlEditor : public TxDockForm {
public:
    std::string GetMyFileName() const override { return "/p/prog.il"; }
};

TEST_F(HelpViewer, ATopicSetGivesIecTopicsInAnInstructionListEditor) {
    fs::remove_all(help);
    const fs::path set = help / "Program.HLP";
    fs::create_directories(set);
    std::ofstream(set / "contents.txt") << "Start\tld.html\n";
    // A word and its page, separated by a tab. The second and third words are variants: one for an
    // Instruction List editor, one for #IF with 32-bit instructions.
    std::ofstream(set / "keywords.txt") << "LD\tld.html\nLD_IEC\tld-iec.html\n_FENCE_IF_32\tfence.html\n";
    for (const char* page : {"ld.html", "ld-iec.html", "fence.html"})
        std::ofstream(set / page) << "<html><body><p>" << page << "</p></body></html>";
    windowstest::UseLanguage(LANG_ID_ENGLISH);
    // The editor has only the file name prog.il to tell what it edits, so the file types must be
    // registered before help is asked for.
    GetFileTypeRegistry().RegisterBuiltInTypes(false);

    IlEditor editor;
    ShowHelpForWord("ld", &editor);
    ASSERT_NE(TKvHelpViewer::Existing(), nullptr);
    EXPECT_EQ(TKvHelpViewer::Existing()->Shown(), "ld-iec.html");
    // The same word without an editor gives the plain topic, so the IEC page above came from the
    // editor.
    ShowHelpForWord("ld", nullptr);
    EXPECT_EQ(TKvHelpViewer::Existing()->Shown(), "ld.html");
    main.uses32 = true;
    ShowHelpForWord("#IF", nullptr);
    EXPECT_EQ(TKvHelpViewer::Existing()->Shown(), "fence.html");
    EXPECT_NE(Text().find("fence.html"), std::string::npos);
}

} // namespace
