// Search and replace with the option byte.
#include "platform/synedit/TSynEdit.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

class EditorSearch : public ::testing::Test {
protected:
    void SetUp() override { editor.SetText("ld x\nldx ld\nx_ld LD\n"); }
    TSynEdit editor;
};

TEST_F(EditorSearch, ReplaceAllWhilePromptingAnsweredYesNoAll) {
    editor.SetText("a a a a a\n");
    std::deque<TSynReplaceAction> answers = {TSynReplaceAction::raReplace, TSynReplaceAction::raSkip,
                                             TSynReplaceAction::raReplaceAll};
    // Columns are recorded as they stand when asked. Replacing the first "a" by "bb" moves the
    // rest one to the right, so the second is asked at 4 instead of 3. It is skipped, and the
    // third is asked at 6.
    std::vector<int> asked;
    editor.OnReplaceText = [&](TSynEdit& e, const std::string& search, const std::string& replace, int line,
                               int column) {
        EXPECT_EQ(search, "a");
        EXPECT_EQ(replace, "bb");
        EXPECT_EQ(line, 1);
        EXPECT_EQ(e.SelText(), "a") << "the occurrence is selected while asking";
        asked.push_back(column);
        // There are three answers for three questions. After raReplaceAll the handler must not be
        // called again, because front() on an empty deque is undefined.
        const auto a = answers.front();
        answers.pop_front();
        return a;
    };
    const int n = editor.SearchReplace("a", "bb", ssoReplaceAll | ssoPrompt | ssoEntireScope);
    // One replacement by the first answer and three by the last; the skipped one does not count.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(asked, (std::vector<int>{1, 4, 6}));
    EXPECT_EQ(editor.Lines()[0], "bb a bb bb bb");
    // One undo step for the whole replace.
    editor.Undo();
    EXPECT_EQ(editor.Lines()[0], "a a a a a");
}

TEST_F(EditorSearch, CancelStopsAndReplaceWithoutAllReplacesOne) {
    editor.OnReplaceText = [](TSynEdit&, const std::string&, const std::string&, int, int) {
        return TSynReplaceAction::raCancel;
    };
    EXPECT_EQ(editor.SearchReplace("ld", "ST", ssoReplaceAll | ssoPrompt | ssoEntireScope), 0);
    EXPECT_EQ(editor.Text(), "ld x\nldx ld\nx_ld LD\n");
    editor.SetCaretXY({1, 1});
    // The cancelling handler is still set. Without ssoPrompt it is not asked, or this would return
    // 0 as well.
    EXPECT_EQ(editor.SearchReplace("ld", "ST", ssoReplace), 1);
    EXPECT_EQ(editor.Lines()[0], "ST x");
}

struct SearchCase {
    const char* name;
    TSynSearchOptions options;
    int count; // replace all
    const char* after;
};

class SearchOptions : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchOptions, ReplaceAllCounts) {
    TSynEdit editor;
    editor.SetText("ld x\nldx ld\nx_ld LD\n");
    editor.SetCaretXY({1, 2});
    const auto& c = GetParam();
    EXPECT_EQ(editor.SearchReplace("ld", "ST", static_cast<TSynSearchOptions>(c.options | ssoReplaceAll)), c.count);
    EXPECT_EQ(editor.Text(), c.after);
}

// An underscore counts as part of a word, so ssoWholeWord passes over "x_ld" as it does over "ldx"
// and three places remain. ssoMatchCase leaves out only the "LD" in capitals.
INSTANTIATE_TEST_SUITE_P(
    Options, SearchOptions,
    ::testing::Values(SearchCase{"EntireScope", ssoEntireScope, 5, "ST x\nSTx ST\nx_ST ST\n"},
                      SearchCase{"MatchCase", ssoEntireScope | ssoMatchCase, 4, "ST x\nSTx ST\nx_ST LD\n"},
                      SearchCase{"WholeWord", ssoEntireScope | ssoWholeWord, 3, "ST x\nldx ST\nx_ld ST\n"},
                      SearchCase{"FromCaret", 0, 4, "ld x\nSTx ST\nx_ST ST\n"},
                      SearchCase{"BackwardsFromCaret", ssoBackwards, 1, "ST x\nldx ld\nx_ld LD\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorSearch, SelectedTextOnly) {
    editor.SetSelection({1, 2}, {5, 3});
    EXPECT_EQ(editor.SearchReplace("ld", "ST", ssoReplaceAll | ssoSelectedOnly), 3);
    EXPECT_EQ(editor.Text(), "ld x\nSTx ST\nx_ST LD\n");
}

TEST_F(EditorSearch, FindSelectsForwardsAndBackwards) {
    editor.SetCaretXY({1, 2});
    ASSERT_EQ(editor.SearchReplace("LD", "", 0), 1);
    EXPECT_EQ(editor.BlockBegin(), (TBufferCoord{1, 2}));
    // A find selects what it found, and the next one goes on from there: the same call moves from
    // column 1 to column 5 instead of finding the same place twice.
    ASSERT_EQ(editor.SearchReplace("LD", "", 0), 1);
    EXPECT_EQ(editor.BlockBegin(), (TBufferCoord{5, 2}));
    // The whole word search passes over "x_ld" and stops at "LD" in column 6. That is the last
    // place, so repeating it finds nothing.
    ASSERT_EQ(editor.SearchReplace("ld", "", ssoWholeWord), 1);
    EXPECT_EQ(editor.BlockBegin(), (TBufferCoord{6, 3}));
    EXPECT_EQ(editor.SearchReplace("ld", "", ssoWholeWord), 0);
    // Searching backwards from the "LD" at column 6 does not return that place itself but the one
    // before it, inside "x_ld".
    ASSERT_EQ(editor.SearchReplace("ld", "", ssoBackwards), 1);
    EXPECT_EQ(editor.BlockBegin(), (TBufferCoord{3, 3}));
    // An empty search text finds nothing and returns 0.
    EXPECT_EQ(editor.SearchReplace("", "", ssoEntireScope), 0);
}

} // namespace
