// The trace page: the second messages window as the listing writes to it; a listed line keeps its
// file whole, for the window's double click to open it at its line.
#include "BreakpointWindowsFixture.h"

#include "debugger/windows/KvTracePage.h"
#include "shell/windows/TxMessagesForm.h"

namespace {

using TracePage = BreakpointWindowsTest;

TEST_F(TracePage, LinesKeepTheirTextsAndTheirWholeFileNames) {
    ASSERT_NO_FATAL_FAILURE(Build());
    const std::string folder = program->dir;
    KvTracePage page([folder] { return folder; });
    TxMessagesForm* window = KvTracePage::Window();
    ASSERT_NE(window, nullptr);
    window->Perform(WM_KV_ADD_MESSAGE, reinterpret_cast<WPARAM>(NewAddMessage(nullptr, nullptr, "old", false, 0, 0).release()), 0);

    page.ClearTracePage(false, true);
    EXPECT_EQ(window->Store().Count(), 0) << "emptied";
    EXPECT_EQ(window->ListBox()->font().family(), "Courier");
    page.AddTraceRecord({"", "", "*---- header", 0, 0, 1});
    page.AddTraceRecord({"main.kas", "", "  $0 :   LD R10", 6, 1, 0});
    page.AddTraceRecord({program->MainFile(), " @", "LD R10", 6, 1, 1});
    page.AddTraceRecord({"", "Trace", "Error: debug information does not exist for this instruction.", 0, 0, 1});
    ASSERT_EQ(window->Store().Count(), 4);
    EXPECT_EQ(window->Store().Line(0), "*---- header");
    EXPECT_EQ(window->Store().Line(1), "  $0 :   LD R10") << "a traced line shows no location";
    EXPECT_EQ(window->Store().FileOf(1), folder + "/main.kas") << "kept whole";
    EXPECT_EQ(window->Store().Line(2).substr(0, 3), " @ ");
    EXPECT_NE(window->Store().Line(2).find("(6): LD R10"), std::string::npos) << window->Store().Line(2);
    EXPECT_EQ(window->Store().Line(3), "Trace Error: debug information does not exist for this instruction.");

}

} // namespace
