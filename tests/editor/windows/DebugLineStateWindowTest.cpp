// The debug-line state with editor controls in their forms, offscreen, wired as an editor window wires
// them (the caret to the cursor line, the debug-support plug-in to the line moves), and driven by
// keys as a user drives them: caret moves, selected errors, deleted and inserted lines.
#include "editor/TxSynDebugInfo.h"
#include "editor/windows/TxDebugSupportPlugin.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "platform/vcl/TForm.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

class CountingEditor : public TxTextFileSynEdit {
public:
    using TxTextFileSynEdit::TxTextFileSynEdit;
    void RepaintDebugLines() override {
        ++repaints;
        TxTextFileSynEdit::RepaintDebugLines();
    }
    int repaints = 0;
};

// An editor in its form, registered with the state, as the editor window sets it up.
struct View {
    View(TxSynDebugInfo& info, const std::string& file) : info(info) {
        editor = new CountingEditor(&form, file);
        form.setCentralWidget(editor);
        form.resize(500, 400);
        plugin = std::make_unique<TxDebugSupportPlugin>(editor);
        plugin->OnLinesInserted = [this](TxDebugSupportPlugin&, int first, int count) {
            this->info.LinesInserted(editor->FileName(), first, count);
        };
        plugin->OnLinesDeleted = [this](TxDebugSupportPlugin&, int first, int count) {
            this->info.LinesDeleted(editor->FileName(), first, count);
        };
        // The main window follows the caret of the active editor.
        editor->OnStatusChange = [this](TSynEdit&, TSynStatusChanges changes) {
            if (changes & (scCaretX | scCaretY))
                this->info.SetCursorLine(editor->FileName(), editor->CaretY());
        };
        info.AddEditor(editor);
        editor->repaints = 0;
    }
    ~View() { info.RemoveEditor(editor); }

    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(editor, key, modifiers);
    }
    // The caret to the start of the line, by keys.
    void GoTo(int line) {
        Key(Qt::Key_Home, Qt::ControlModifier);
        Key(Qt::Key_Down, Qt::NoModifier, line - 1);
    }

    TxSynDebugInfo& info;
    TForm form;
    CountingEditor* editor = nullptr;
    std::unique_ptr<TxDebugSupportPlugin> plugin;
};

class DebugLineWindows : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvel-debuglines-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::string text;
        for (int line = 1; line <= 20; ++line)
            text += "line " + std::to_string(line) + "\r\n";
        for (const char* name : {"A.kas", "B.kas"})
            std::ofstream(dir / name, std::ios::binary) << text;
        fileA = (dir / "A.kas").string();
        fileB = (dir / "B.kas").string();
    }
    void TearDown() override {
        TxTextFileSynEdit::NonameNumbers.Clear();
        fs::remove_all(dir);
    }
    std::unique_ptr<View> Open(const std::string& file) { return std::make_unique<View>(info, file); }
    void Store(const std::string& file, int line) {
        auto trap = std::make_unique<KvCompactTrapObject>();
        trap->FileName = file;
        trap->Line = line;
        info.AddStoredTrap(std::move(trap));
    }
    std::vector<std::pair<int, bool>> Traps() const {
        std::vector<std::pair<int, bool>> traps;
        for (const auto& trap : info.GetStoredTraps())
            traps.push_back({trap->Line, trap->LineMoved});
        return traps;
    }

    fs::path dir;
    std::string fileA, fileB;
    TxSynDebugInfo info;
};

TEST_F(DebugLineWindows, CaretMovesRepaintTheFilesEditorsOnceAndCallTheHandler) {
    auto a = Open(fileA);
    auto sameFile = Open(dir / "a.KAS"); // another case of the same name
    auto b = Open(fileB);
    std::vector<HWND> told;
    info.OnCursorLineChanged = [&](HWND window) { told.push_back(window); };
    a->GoTo(4);
    ASSERT_EQ(info.GetCursorLine(), 4);
    a->editor->repaints = sameFile->editor->repaints = b->editor->repaints = 0;
    told.clear();

    a->Key(Qt::Key_Down);
    EXPECT_EQ(info.GetCursorLine(), 5);
    EXPECT_EQ(a->editor->repaints, 1);
    EXPECT_EQ(sameFile->editor->repaints, 1);
    EXPECT_EQ(b->editor->repaints, 0);
    EXPECT_EQ(told, (std::vector<HWND>{a->form.Handle()}));
    EXPECT_EQ(info.GetLineState(fileA, 5, nullptr, false), TxSynDebugInfo::LineCursor);
    EXPECT_EQ(info.GetLineState(sameFile->editor->FileName(), 5, nullptr, false), TxSynDebugInfo::LineCursor);

    // Along the same line: nothing.
    a->Key(Qt::Key_Right, Qt::NoModifier, 2);
    EXPECT_EQ(a->editor->repaints, 1);
    EXPECT_EQ(told.size(), 1u);

    // Into another file: both files repaint.
    b->GoTo(2);
    EXPECT_EQ(a->editor->repaints, 2);
    EXPECT_EQ(b->editor->repaints, 1);
    EXPECT_EQ(info.GetLineState(fileA, 5, nullptr, false), 0);
    EXPECT_EQ(told.back(), b->form.Handle());
}

TEST_F(DebugLineWindows, AnErrorSelectedInAnotherFileLeavesTheFirst) {
    auto a = Open(fileA);
    auto b = Open(fileB);
    info.SetErrorLine(fileA, 3);
    EXPECT_EQ(a->editor->repaints, 1);
    EXPECT_EQ(info.GetLineState(fileA, 3, nullptr, false), TxSynDebugInfo::LineError);
    info.SetErrorLine(fileB, 7);
    EXPECT_EQ(a->editor->repaints, 2);
    EXPECT_EQ(b->editor->repaints, 1);
    EXPECT_EQ(info.GetLineState(fileA, 3, nullptr, false), 0);
    EXPECT_EQ(info.GetLineState(fileB, 7, nullptr, false), TxSynDebugInfo::LineError);
    b.reset(); // closing the editor takes its mark away
    EXPECT_FALSE(info.IsErrorLine(fileB, 7));
}

TEST_F(DebugLineWindows, DeletedAndInsertedLinesMoveTheStoredTraps) {
    auto a = Open(fileA);
    Store(fileA, 5);
    Store(fileA, 11);
    Store(fileA, 15);
    Store(fileB, 15);

    // Lines 10 to 12 selected and deleted.
    a->GoTo(10);
    a->Key(Qt::Key_Down, Qt::ShiftModifier, 3);
    a->Key(Qt::Key_Delete);
    ASSERT_EQ(a->editor->LineText(10), "line 13");
    EXPECT_EQ(Traps(), (std::vector<std::pair<int, bool>>{{5, false}, {12, true}, {15, false}}));

    // Two lines inserted at line 5.
    a->GoTo(5);
    a->Key(Qt::Key_Return, Qt::NoModifier, 2);
    ASSERT_EQ(a->editor->LineText(7), "line 5");
    EXPECT_EQ(Traps(), (std::vector<std::pair<int, bool>>{{7, true}, {14, true}, {15, false}}));
}

TEST_F(DebugLineWindows, EnterAtTheStartOfALineMovesItsTrapAtTheEndNot) {
    auto a = Open(fileA);
    Store(fileA, 3);
    a->GoTo(3);
    a->Key(Qt::Key_End);
    a->Key(Qt::Key_Return);
    EXPECT_EQ(Traps(), (std::vector<std::pair<int, bool>>{{3, false}}));
    a->GoTo(3);
    a->Key(Qt::Key_Return);
    EXPECT_EQ(Traps(), (std::vector<std::pair<int, bool>>{{4, true}}));
    // Joining the line back with the one above moves it up again.
    a->Key(Qt::Key_Backspace);
    EXPECT_EQ(Traps(), (std::vector<std::pair<int, bool>>{{3, true}}));
}

} // namespace
