// The Decompile command with its window and thread, on a program the real compiler built: the
// question, the outcomes and their boxes, the editor that opens the text, the progress bar.
#include "BuildFixture.h"

#include "compiler/build/TDecompilerForm.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/decompiler/KvDecompiler.h"
#include "platform/vcl/MessageBoxes.h"

#include <QProgressBar>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char* const kProgram = "#PROGRAM DEMO, V1.0\n#DEF SPEED RW12\nP 0\n  LD SPEED\n  WR Y1\nE\n";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DecompileCommandTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        platform::ClearMessageBoxRecords();
        answer = IDYES;
        // The lambda reads answer through this at the moment the question opens, so a test may set
        // it after SetUp, and between two runs. Other boxes get IDOK, so none waits for a user.
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT) {
            return text == "Use current symbol table for absolute operands?" ? answer : IDOK;
        });
        // The hook outlives the fixture and captures this, so TearDown has to reset it; otherwise
        // a window created later would call into a destroyed test object.
        TDecompilerForm::CreatedHook() = [this](TDecompilerForm& form) { Watch(form); };
    }
    void TearDown() override {
        TDecompilerForm::CreatedHook() = nullptr;
        platform::ClearMessageBoxResponder();
        BuildTest::TearDown();
    }

    void Build(const char* program) {
        WriteProject(program);
        WhenDone([this] { form->Button->click(); });
        ASSERT_FALSE(driver->CompileOrBuild(false, false, false)) << MessageLines();
        ASSERT_GT(GetTheProgSpace()->GetLength(), 0u);
        fs::current_path(dir);
        log.entries.clear();
        platform::ClearMessageBoxRecords();
    }

    // Records what the window shows when the thread's result comes; with pressBreak the user presses
    // Break before the thread gets going.
    void Watch(TDecompilerForm& window) {
        ++windows;
        // The old procedure is copied into the new one and called last. The readings in between
        // therefore show the window as it stood before it handled the message itself.
        TWndMethod previous = window.WindowProc();
        window.SetWindowProc([this, previous, &window](TMessage& m) {
            if (m.Msg == decompilemsg::Resume && pressBreak)
                window.BreakButton->click();
            if (m.Msg == decompilemsg::Ended) {
                barMaximum = window.ProgressBar->maximum();
                barValue = window.ProgressBar->value();
                caption = window.windowTitle().toStdString();
                button = window.BreakButton->text().toStdString();
            }
            previous(m);
        });
    }

    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const platform::MessageBoxRecord& r : platform::MessageBoxRecords())
            out.push_back(r.text);
        return out;
    }

    int answer = IDYES;
    bool pressBreak = false;
    int windows = 0;
    // -1 remains when no Ended message arrives, so a missing result fails the comparison with 0 in
    // the success test.
    int barMaximum = -1, barValue = -1;
    std::string caption, button;
};

using Texts = std::vector<std::string>;

} // namespace

TEST_F(DecompileCommandTest, WithoutAProgramOnlyTheBoxShows) {
    GetTheProgSpace()->Clear();
    // Asked with an empty program space, the command stops at the error box: the symbol table
    // question is missing from the records, no window is counted and the host gets no call.
    driver->DecompileProgram();
    EXPECT_EQ(Boxes(), Texts{"Program code not available."});
    EXPECT_EQ(platform::MessageBoxRecords().at(0).Icon(), UINT(MB_ICONERROR));
    EXPECT_EQ(windows, 0);
    EXPECT_TRUE(log.Of("host").empty());
}

TEST_F(DecompileCommandTest, CancelAtTheQuestionDoesNothing) {
    Build(kProgram);
    answer = IDCANCEL;
    driver->DecompileProgram();
    EXPECT_EQ(Boxes(), Texts{"Use current symbol table for absolute operands?"});
    const platform::MessageBoxRecord question = platform::MessageBoxRecords().at(0);
    EXPECT_EQ(question.Buttons(), UINT(MB_YESNOCANCEL));
    EXPECT_EQ(question.Icon(), UINT(MB_ICONQUESTION));
    EXPECT_EQ(windows, 0);
    EXPECT_TRUE(log.Of("host").empty());
    EXPECT_FALSE(fs::exists(Path(KvDecompiler::kMainFile)));
}

TEST_F(DecompileCommandTest, SuccessOpensTheTextWithTheBarAtItsEnd) {
    Build(kProgram);
    driver->DecompileProgram();
    EXPECT_EQ(Boxes(), Texts{"Use current symbol table for absolute operands?"});
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(caption, "Decompilation in progress...");
    EXPECT_EQ(button, "Break");
    // Checked before the equality below, which two untouched values of -1 would also satisfy.
    EXPECT_GT(barMaximum, 0);
    EXPECT_EQ(barValue, barMaximum);
    const std::string file = (fs::path(dir) / KvDecompiler::kMainFile).string();
    EXPECT_EQ(log.Of("host"), (Texts{"OpenFileInEditor:" + file, "RequestPlcReinit"}));
    EXPECT_NE(ReadAll(file).find("LD"), std::string::npos);
}

TEST_F(DecompileCommandTest, YesNamesOperandsAndNoLeavesThemAbsolute) {
    Build(kProgram);
    // Both runs write the same file, so the second pass also needs the first text to be replaced.
    // With Yes both comparisons below must be true: SPEED is there and RW12 is not. With No both
    // must be false.
    for (const auto& [reply, named] : {std::pair{IDYES, true}, std::pair{IDNO, false}}) {
        SCOPED_TRACE(named ? "Yes" : "No");
        answer = reply;
        driver->DecompileProgram();
        const std::string text = ReadAll(Path(KvDecompiler::kMainFile));
        EXPECT_EQ(text.find("SPEED") != std::string::npos, named) << text;
        EXPECT_EQ(text.find("RW12") == std::string::npos, named) << text;
    }
}

TEST_F(DecompileCommandTest, OutcomesGiveTheirBoxesAfterTheWindowClosed) {
    Build(kProgram);
    struct Case {
        const char* name;
        bool pressBreak;
        bool blockDefinitions; // a folder where DECOMPIL.DEF stands makes the file impossible
        const char* box;
    } cases[] = {
        {"break", true, false, "Decompilation broken by user."},
        {"no file", false, true, "Cannot create file DECOMPIL.380."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pressBreak = c.pressBreak;
        if (c.blockDefinitions)
            fs::create_directory(Path(KvDecompiler::kDefFile));
        // Records of the previous case are dropped here, since the expected lists below hold one
        // question, one outcome box and one host call.
        platform::ClearMessageBoxRecords();
        log.entries.clear();
        driver->DecompileProgram();
        EXPECT_EQ(Boxes(), (Texts{"Use current symbol table for absolute operands?", c.box}));
        EXPECT_EQ(platform::MessageBoxRecords().back().owner, mainForm->Handle());
        // No editor opens; the connection is re-initialised all the same.
        EXPECT_EQ(log.Of("host"), Texts{"RequestPlcReinit"});
        // Removes the blocking folder, or a definitions file left by the first case, over which
        // create_directory could not make its folder. remove_all accepts a path that does not
        // exist.
        fs::remove_all(Path(KvDecompiler::kDefFile));
        pressBreak = false;
    }
}
