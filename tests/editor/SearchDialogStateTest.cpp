// The search dialogs' state without windows: the move-to-top history, the desktop sections
// "finddialog" and "replacedialog" and the project section "txtextsyneditor".
#include "editor/KvSearchDialogState.h"
#include "editor/KvTextEditorOptions.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/synedit/SynEditTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Checks what the search dialogs and the project section keep when their state is written out and
// read back. A test fills the process-wide state behind the Get accessors, lets Written run the
// Store functions into a temporary file, and passes text to the Load functions through Read. Reset
// usually comes between the two, so that a value found afterwards must come from the text. Because
// the state outlives a single test, the fixture resets it both before and after each one.
class SearchState : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string; only after success does it name the directory created.
        std::string pattern = (fs::temp_directory_path() / "korvel-search-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The state is global to the process, so it is cleared again for whichever test runs next.
        Reset();
        fs::remove_all(dir);
    }
    static void Reset() {
        GetFindDialogState() = {};
        GetReplaceDialogState() = {};
        GetEditorSearchState() = {};
        KvTextEditorOptions::ResetToDefaults();
    }
    // What the writer puts into a file.
    std::string Written(const std::function<void(KvOFStream&)>& write) const {
        const std::string path = (dir / "out.txt").string();
        {
            // The block ends the writer's life before the file is opened for reading, so the text
            // read does not depend on what the writer may still hold back.
            KvOFStream out(path);
            write(out);
            EXPECT_EQ(out.GetState(), 0u);
        }
        // Binary mode keeps the CR LF pairs as written; the expected strings spell them out.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The reader over a text as the desktop's and the project's readers leave it: words lower-cased.
    static void Read(const std::string& text, const std::function<void(SectionFileTokenizer&)>& read) {
        SectionFileTokenizer in;
        // A failed assertion here leaves only this helper: the callback is skipped and the calling
        // test goes on to its own checks.
        ASSERT_TRUE(in.OpenText(text.data(), text.size()));
        // Must be set before the callback reads. Quoted strings still keep their case, which the
        // round trips with mixed-case texts rely on.
        in.GetTokenizer()->LowerCaseMode(true);
        read(in);
    }
    fs::path dir;
};

TEST_F(SearchState, AConfirmedTextGoesToTheTopInItsNewCase) {
    Strings history{"alpha", "Beta", "gamma"};
    // An empty text is ignored and does not become an entry.
    AddToHistory(history, "");
    EXPECT_EQ(history, (Strings{"alpha", "Beta", "gamma"}));
    // The match ignores case: "gamma" is removed from the third place and the new spelling goes in
    // front, so the count stays at three.
    AddToHistory(history, "GAMMA");
    EXPECT_EQ(history, (Strings{"GAMMA", "alpha", "Beta"}));
    // A text not yet in the list is put in front and nothing drops off; the limit of sixteen
    // belongs to the stored section, not to this call.
    AddToHistory(history, "delta");
    EXPECT_EQ(history, (Strings{"delta", "GAMMA", "alpha", "Beta"}));
}

TEST_F(SearchState, TheFindSectionKeepsSixteenTheReplaceSectionAll) {
    // Twenty entries are four more than the find section stores, so the cut shows. Index 0 is the
    // front of the list and counts as the newest.
    for (int i = 0; i < 20; ++i) {
        GetFindDialogState().FindHistory.push_back("Text" + std::to_string(i));
        GetReplaceDialogState().FindHistory.push_back("Find" + std::to_string(i));
        GetReplaceDialogState().ReplaceHistory.push_back("With" + std::to_string(i));
    }
    // Taken by value, because Reset clears the very objects the accessors refer to.
    const KvFindDialogState find = GetFindDialogState();
    const KvReplaceDialogState replace = GetReplaceDialogState();
    const std::string text = Written([](KvOFStream& out) {
        StoreFindDialogDesktop(out);
        StoreReplaceDialogDesktop(out);
    });
    Reset();
    Read(text, [](SectionFileTokenizer& in) {
        LoadFindDialogDesktop(in);
        LoadReplaceDialogDesktop(in);
    });
    // The newest sixteen, in their case.
    EXPECT_EQ(GetFindDialogState().FindHistory, Strings(find.FindHistory.begin(), find.FindHistory.begin() + 16));
    // No limit applies to the replace section, so all twenty entries are expected in both lists.
    EXPECT_EQ(GetReplaceDialogState().FindHistory, replace.FindHistory);
    EXPECT_EQ(GetReplaceDialogState().ReplaceHistory, replace.ReplaceHistory);
}

TEST_F(SearchState, OptionSetsAndFlagsRoundTripThroughTheDesktopSections) {
    KvFindDialogState& find = GetFindDialogState();
    find.LastPanelOptions = PanelSearchFind | PanelSearchMatchCase | PanelSearchWholeWords | PanelSearchSelectedOnly;
    find.LastEditorOptions = ssoMatchCase | ssoBackwards | ssoEntireScope;
    find.LastFindInFilesOptions = fifWholeWords | fifOpenFiles | fifSecondMessages;
    find.ImplicitSelText = true;
    find.DirHistory = {"/home/Me/Projects", "/opt/Lib"};
    find.MaskHistory = {"*.ST;*.kor"};
    // ssoReplace has no key in the section; it is set here so that the check after reading can
    // show it missing.
    GetReplaceDialogState().LastEditorOptions = ssoReplace | ssoWholeWord | ssoPrompt;
    GetReplaceDialogState().LastPromptOnReplace = true;
    const std::string text = Written([](KvOFStream& out) {
        StoreFindDialogDesktop(out);
        StoreReplaceDialogDesktop(out);
    });
    // The three option sets share one section and differ by key prefix: none for the panel, "s"
    // for the editor, "fif" for find in files. Flags that are off are written as 0 instead of
    // being left out, and fifOpenFiles becomes fifwhere=1.
    EXPECT_NE(text.find("[finddialog]\r\nmatchcase=1\r\nwholewords=1\r\nbackword=0\r\nseltext=1\r\nglobal=0\r\n"
                        "smatchcase=1\r\nswholewords=0\r\nsbackword=1\r\nsseltext=0\r\nsglobal=1\r\nsprompt=0\r\n"
                        "implicitseltext=1\r\nfifmatchcase=0\r\nfifwholewords=1\r\nfifoutinstr=0\r\nfifwhere=1\r\n"
                        "fifsubdirs=0\r\nfif2ndmsg=1\r\nfifdirhistory=\"/home/Me/Projects\",\"/opt/Lib\"\r\n"),
              std::string::npos)
        << text;
    Reset();
    Read(text, [](SectionFileTokenizer& in) {
        LoadFindDialogDesktop(in);
        LoadReplaceDialogDesktop(in);
    });
    // Reading sets only the bits the keys carry: the panel's find bit is not stored.
    EXPECT_EQ(GetFindDialogState().LastPanelOptions, PanelSearchMatchCase | PanelSearchWholeWords | PanelSearchSelectedOnly);
    EXPECT_EQ(GetFindDialogState().LastEditorOptions, find.LastEditorOptions);
    EXPECT_EQ(GetFindDialogState().LastFindInFilesOptions, find.LastFindInFilesOptions);
    EXPECT_TRUE(GetFindDialogState().ImplicitSelText);
    EXPECT_EQ(GetFindDialogState().DirHistory, find.DirHistory);
    EXPECT_EQ(GetFindDialogState().MaskHistory, find.MaskHistory);
    EXPECT_EQ(GetReplaceDialogState().LastEditorOptions, ssoWholeWord | ssoPrompt);
    EXPECT_TRUE(GetReplaceDialogState().LastPromptOnReplace);
}

TEST_F(SearchState, ADesktopWithoutTheSectionsKeepsTheOptionsAndEmptiesTheHistories) {
    GetFindDialogState().FindHistory = {"x"};
    GetFindDialogState().LastEditorOptions = ssoMatchCase;
    GetFindDialogState().ImplicitSelText = true;
    GetReplaceDialogState().ReplaceHistory = {"y"};
    GetReplaceDialogState().LastPromptOnReplace = true;
    // Neither section is present, yet the loaders still act: they empty the histories while the
    // find options stay as they were.
    Read("[other]\r\nkey=1\r\n[/other]\r\n", [](SectionFileTokenizer& in) {
        LoadFindDialogDesktop(in);
        LoadReplaceDialogDesktop(in);
    });
    EXPECT_TRUE(GetFindDialogState().FindHistory.empty());
    EXPECT_EQ(GetFindDialogState().LastEditorOptions, ssoMatchCase);
    EXPECT_TRUE(GetFindDialogState().ImplicitSelText);
    EXPECT_TRUE(GetReplaceDialogState().ReplaceHistory.empty());
    // Unlike ImplicitSelText this flag is not kept; it was true above and falls back to false when
    // its section is missing.
    EXPECT_FALSE(GetReplaceDialogState().LastPromptOnReplace);
}

TEST_F(SearchState, AMissingOrUnknownWhereSelectsFolders) {
    // The values 0, 1 and 2 select project files, open files and folders. A missing key and the
    // unknown 7 both end at folders.
    const struct {
        const char* line;
        std::uint8_t scope;
    } cases[] = {{"", fifFolders}, {"fifwhere=7\r\n", fifFolders}, {"fifwhere=0\r\n", fifProjectFiles},
                 {"fifwhere=1\r\n", fifOpenFiles}, {"fifwhere=2\r\n", fifFolders}};
    for (const auto& c : cases) {
        Read(std::string("[finddialog]\r\nfifsubdirs=1\r\n") + c.line + "[/finddialog]\r\n",
             [](SectionFileTokenizer& in) { LoadFindDialogDesktop(in); });
        // There is no Reset between the cases, so each load has to replace the whole set left by
        // the one before; fifSubfolders comes from the fixed fifsubdirs line.
        EXPECT_EQ(GetFindDialogState().LastFindInFilesOptions, fifSubfolders | c.scope) << c.line;
    }
}

TEST_F(SearchState, ATextTheSectionCannotCarryIsLeftOutAndTheOthersReadBack) {
    const std::string quoted = "say \"hi\"";
    const std::string longText(255, 'a');
    // Three of the five entries cannot be stored: one contains the quote that delimits texts, one
    // is 255 characters long and one has a line break.
    GetFindDialogState().FindHistory = {"First", quoted, longText, "line\nend", "LAST ONE"};
    GetReplaceDialogState().FindHistory = {quoted, "Kept"};
    GetEditorSearchState().LastSearchText = quoted;
    GetEditorSearchState().LastReplaceText = "Replace Me";
    const std::string text = Written([](KvOFStream& out) {
        StoreFindDialogDesktop(out);
        StoreReplaceDialogDesktop(out);
        StoreTextEditorProjectOptions(out);
    });
    // The entries left out leave no empty place behind; the two remaining ones become neighbours
    // in their old order.
    EXPECT_NE(text.find("findhistory=\"First\",\"LAST ONE\"\r\n"), std::string::npos) << text;
    Reset();
    // Set after Reset so that the empty text expected below proves the key was read, and not
    // merely that the state started empty.
    GetEditorSearchState().LastSearchText = "before";
    Read(text, [](SectionFileTokenizer& in) {
        LoadFindDialogDesktop(in);
        LoadReplaceDialogDesktop(in);
        LoadTextEditorProjectOptions(in);
    });
    EXPECT_EQ(GetFindDialogState().FindHistory, (Strings{"First", "LAST ONE"}));
    EXPECT_EQ(GetReplaceDialogState().FindHistory, (Strings{"Kept"}));
    // The project section writes the text it cannot carry as empty.
    EXPECT_EQ(GetEditorSearchState().LastSearchText, "");
    EXPECT_EQ(GetEditorSearchState().LastReplaceText, "Replace Me");
}

TEST_F(SearchState, TheProjectSectionCarriesTheSearchStateAndTheEditorOptions) {
    // This default is what the section below spells as fifwhere=0 and fif2ndmsg=1 with the other
    // fif keys at 0.
    EXPECT_EQ(GetEditorSearchState().FindInFilesOptions, 0x88);
    EXPECT_EQ(GetEditorSearchState().SearchOptions, 0);
    const std::string initial = Written(StoreTextEditorProjectOptions);
    EXPECT_NE(initial.find("[txtextsyneditor]\r\nsmatchcase=0\r\nswholewords=0\r\nsbackword=0\r\nsseltext=0\r\n"
                           "sglobal=0\r\nsprompt=0\r\nfifmatchcase=0\r\nfifwholewords=0\r\nfifoutinstr=0\r\n"
                           "fifwhere=0\r\nfifsubdirs=0\r\nfif2ndmsg=1\r\nfindhistory=\"\"\r\n"),
              std::string::npos)
        << initial;
    // Cleared first, so that 0x88 can only come back from the text.
    GetEditorSearchState().FindInFilesOptions = 0;
    Read(initial, LoadTextEditorProjectOptions);
    EXPECT_EQ(GetEditorSearchState().FindInFilesOptions, 0x88);

    KvEditorSearchState& s = GetEditorSearchState();
    // The reference stays valid through Reset, which assigns into the same object. It is no saved
    // copy, so the checks below compare with literals.
    s = {"Find Me", "With This", "/Home/Dir", "*.KOR", ssoMatchCase | ssoPrompt | ssoReplaceAll, fifMatchCase | fifFolders};
    KvTextEditorOptions::GlobalTabSizeST = 5;
    const std::string text = Written(StoreTextEditorProjectOptions);
    Reset();
    Read(text, LoadTextEditorProjectOptions);
    // The replace bits are no part of the stored set.
    EXPECT_EQ(s.SearchOptions, ssoMatchCase | ssoPrompt);
    EXPECT_EQ(s.FindInFilesOptions, fifMatchCase | fifFolders);
    EXPECT_EQ(s.LastSearchText, "Find Me");
    EXPECT_EQ(s.LastReplaceText, "With This");
    EXPECT_EQ(s.DirHistory, "/Home/Dir");
    EXPECT_EQ(s.MaskHistory, "*.KOR");
    EXPECT_EQ(KvTextEditorOptions::GlobalTabSizeST, 5);
}

TEST_F(SearchState, AProjectWithoutTheSectionKeepsTheStateOfTheOneBefore) {
    // Values that differ from the defaults, so a loader that reset the state on a missing section
    // would be noticed.
    GetEditorSearchState() = {"kept", "also", "", "", ssoWholeWord, fifOpenFiles};
    Read("[project]\r\nname=1\r\n[/project]\r\n", LoadTextEditorProjectOptions);
    EXPECT_EQ(GetEditorSearchState().LastSearchText, "kept");
    EXPECT_EQ(GetEditorSearchState().SearchOptions, ssoWholeWord);
    EXPECT_EQ(GetEditorSearchState().FindInFilesOptions, fifOpenFiles);
    // Present without "fifwhere": folders.
    Read("[txtextsyneditor]\r\nfifmatchcase=1\r\n[/txtextsyneditor]\r\n", LoadTextEditorProjectOptions);
    // Once the section exists the option set is rebuilt from its keys, so fifOpenFiles is gone;
    // the search text has no key here and stays.
    EXPECT_EQ(GetEditorSearchState().FindInFilesOptions, fifMatchCase | fifFolders);
    EXPECT_EQ(GetEditorSearchState().LastSearchText, "kept");
}

} // namespace
