// The position history behind find in files and the main window's back command.
#include "editor/EditorPositionCollection.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Feeds scripted editor positions into the history and records what the history asks of its host
// in return. A test sets focused, file and line, calls PushCurrentPosition, then reads opened and
// backStep, which keep the OpenFileInEditor and EnableBackStep calls in the order they came.
class FakeHost : public IKvFindInFilesHost {
public:
    HWND MainWindow() override { return 0; }
    bool FocusedEditorPosition(std::string& file, std::int32_t& line) override {
        if (!focused)
            return false;
        file = this->file;
        line = this->line;
        return true;
    }
    bool ActiveWindowTexts(std::string&, std::string&) override { return false; }
    std::vector<std::string> OpenEditorFiles() override { return {}; }
    HWND MessagesWindow(bool) override { return 0; }
    void ShowMessagesWindow(HWND) override {}
    void OpenFileInEditor(const std::string& name, std::int32_t at) override { opened.emplace_back(name, at); }
    void EnableBackStep(bool enabled) override { backStep.push_back(enabled); }

    bool focused = true;
    std::string file = "/p/main.kas";
    std::int32_t line = 1;
    std::vector<std::pair<std::string, std::int32_t>> opened;
    std::vector<bool> backStep;
};

TEST(EditorPositionHistory, KeepsTheLast128Positions) {
    EditorPositionCollection history;
    FakeHost host;
    for (int i = 1; i <= 130; ++i) {
        host.line = i;
        history.PushCurrentPosition(host);
    }
    ASSERT_EQ(history.GetCount(), 128);
    EXPECT_EQ(history.At(0).Line, 3);
    EXPECT_EQ(history.At(127).Line, 130);
    // Each push enables the command again, the two that drop an entry included.
    EXPECT_EQ(host.backStep, std::vector<bool>(130, true));
}

TEST(EditorPositionHistory, OnlyTheFocusedEditorOfTheActiveWindowIsPushed) {
    EditorPositionCollection history;
    FakeHost host;
    host.focused = false;
    history.PushCurrentPosition(host);
    EXPECT_EQ(history.GetCount(), 0);
    // A push that finds no position leaves the command as it was.
    EXPECT_TRUE(host.backStep.empty());
}

TEST(EditorPositionHistory, BackOpensTheLastEntryAndRemovesIt) {
    EditorPositionCollection history;
    FakeHost host;
    host.file = "/p/a.st";
    host.line = 7;
    history.PushCurrentPosition(host);
    host.file = "/p/b.st";
    host.line = 12;
    history.PushCurrentPosition(host);
    // Forgets the enabling calls of the two pushes, so what is recorded from here on comes from
    // BackStep alone.
    host.backStep.clear();

    history.BackStep(host);
    history.BackStep(host);
    history.BackStep(host);
    using Opened = std::vector<std::pair<std::string, std::int32_t>>;
    // Newest first: the first step leaves one entry, the second empties the history.
    EXPECT_EQ(host.opened, (Opened{{"/p/b.st", 12}, {"/p/a.st", 7}}));
    // The last step found the history empty: it only disabled the command again.
    EXPECT_EQ(host.backStep, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(history.GetCount(), 0);
}

} // namespace
