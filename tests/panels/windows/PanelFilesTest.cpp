// The panel window as a document: Save As and the read-only state it gives, saves that cannot be
// made, and the messages the environment sends it.
#include "PanelWindowFixture.h"

#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/TForm.h"
#include "shell/KvShellMessages.h"

#include <QPointer>

#include <filesystem>
#include <sys/stat.h>

namespace {

// A form that keeps the names announced as closed.
class ClosedCatcher : public TForm {
public:
    std::vector<std::string> Closed;

protected:
    // The name arrives as a pointer in WParam and is copied at once, as it need not outlive the
    // message; a null one is kept as an empty string. The message then goes on to TForm like any
    // other.
    void WndProc(TMessage& m) override {
        if (m.Msg == panelmsg::FileClosed)
            Closed.push_back(m.WParam ? reinterpret_cast<const char*>(m.WParam) : "");
        TForm::WndProc(m);
    }
};

// Reads in binary, so the bytes can be compared exactly. A file that cannot be opened gives an
// empty string.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Panel windows whose file dialogs are answered by the test, so Save As runs through without a
// user.
class PanelFiles : public PanelWindowTest {
protected:
    void TearDown() override {
        // The responder is not part of the fixture, so without this the answer would still be in
        // place for the next test.
        platform::ClearDialogResponders();
        PanelWindowTest::TearDown();
    }
    void SaveAsAnswer(const std::string& name) {
        // The name is captured by value because the dialog asks only later. The same answer is
        // given every time until another is set.
        platform::SetFileDialogResponder(
            [name](const platform::FileDialogRequest&) { return platform::FileDialogAnswer{true, name, 1}; });
    }
};

} // namespace

TEST_F(PanelFiles, SavingAsTextMarksThePanelReadOnlyAndAsPanelFileClearsIt) {
    ASSERT_TRUE(MakeForm(dir + "/first.pnk"));
    Type("Pump");
    SaveAsAnswer(dir + "/notes.txt");
    Form->Perform(cmdmsg::SaveAs, 0, 0);
    EXPECT_EQ(Form->Document().GetFileName(), dir + "/notes.txt");
    EXPECT_TRUE(Form->Document().GetReadOnlyFlag());
    EXPECT_FALSE(Form->Document().IsModified());
    // Read back as a panel: the type .txt changes the window's state, not the format written.
    KvPanelData written;
    ASSERT_EQ(written.LoadPanelFile(dir + "/notes.txt").Status, KvPanelLoadResult::Loaded);
    EXPECT_EQ(written.Lines[0].substr(0, 4), "Pump");
    ASSERT_FALSE(platform::FileDialogRecords().empty());
    EXPECT_EQ(platform::FileDialogRecords().back().Request.FileName, "first") << "the name without folder or type";
    // The type in capitals counts as a panel file too. Save As has to work while the flag is set,
    // since this is how it gets cleared.
    SaveAsAnswer(dir + "/second.PNK");
    Form->Perform(cmdmsg::SaveAs, 0, 0);
    EXPECT_FALSE(Form->Document().GetReadOnlyFlag());
    EXPECT_TRUE(std::filesystem::exists(dir + "/second.PNK"));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(PanelFiles, ASaveThatCannotBeMadeSaysSoAndLeavesTheFileAsItWas) {
    const std::string kept = WriteFile("kept.pnk", "not touched\n");
    ASSERT_TRUE(MakeForm(dir + "/work.pnk"));
    windowstest::UseLanguage(LANG_ID_CZECH);
    Type("x");
    struct Case {
        // Added to each check, so a failure tells which of the two targets it was.
        const char* what;
        std::string target;
    };
    // Takes the right to write away from the file, while its folder still takes new files.
    ASSERT_EQ(::chmod(kept.c_str(), 0444), 0);
    for (const Case& c : {Case{"a read-only file", kept}, Case{"a missing folder", dir + "/none/new.pnk"}}) {
        // Each round counts its own message, so the one from the round before has to go.
        Boxes.clear();
        Form->Document().SetFileName(c.target);
        EXPECT_EQ(Form->Perform(panelmsg::Save, 0, 0), 0) << c.what;
        ASSERT_EQ(Boxes.size(), 1u) << c.what;
        EXPECT_EQ(Boxes[0], "Nelze vytvořit soubor '" + c.target + "'.") << c.what;
        // The panel stays modified after a failed save, so its changes still count as unsaved.
        EXPECT_TRUE(Form->Document().IsModified()) << c.what;
    }
    EXPECT_EQ(Contents(kept), "not touched\n");
    // A missing folder is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(dir + "/none"));
    // Save As onto the read-only file refuses it and keeps the name.
    Form->Document().SetFileName(dir + "/work.pnk");
    Boxes.clear();
    SaveAsAnswer(kept);
    Form->Perform(cmdmsg::SaveAs, 0, 0);
    ASSERT_EQ(Boxes.size(), 1u);
    // The new name is taken over only when the save succeeds.
    EXPECT_EQ(Form->Document().GetFileName(), dir + "/work.pnk");
    EXPECT_EQ(Contents(kept), "not touched\n");
    ::chmod(kept.c_str(), 0644);
}

TEST_F(PanelFiles, TheEnvironmentsQuestionsAndCommands) {
    ASSERT_TRUE(MakeForm(dir + "/a.pnk"));
    // Made without a file name, as the clipboard panel is.
    TKvPanelForm clipboard(nullptr);
    EXPECT_EQ(Form->Perform(panelmsg::IsModified, 0, 0), 0);
    Type("x");
    // The answer is the window's handle, not just a yes, so the sender knows which window it is.
    EXPECT_EQ(Form->Perform(panelmsg::IsModified, 0, 0), LRESULT(Form->Handle()));
    clipboard.Document().SetModified(true);
    EXPECT_EQ(clipboard.Perform(panelmsg::IsModified, 0, 0), 0) << "the clipboard panel never answers";

    CaretAt(3, 4);
    // The line goes in WParam and the column in LParam, both from 1. A zero in either one leaves
    // the caret where it was, at 3 and 4.
    Form->Perform(panelmsg::GoToPosition, 0, 5);
    Form->Perform(panelmsg::GoToPosition, 5, 0);
    EXPECT_EQ(Form->Editor->CaretLine(), 3);
    EXPECT_EQ(Form->Editor->CaretColumn(), 4);
    Form->Perform(panelmsg::GoToPosition, 6, 7);
    EXPECT_EQ(Form->Editor->CaretLine(), 6);

    AddObject("CNT", 6, 7, 9);
    std::string expression;
    // WParam carries the address of the sender's string, which the window fills in before Perform
    // returns.
    EXPECT_EQ(Form->Perform(panelmsg::ExpressionAtCaret, reinterpret_cast<WPARAM>(&expression), 0),
              LRESULT(Form->Handle()));
    EXPECT_EQ(expression, "CNT");
    std::string name;
    Form->Perform(panelmsg::FileName, reinterpret_cast<WPARAM>(&name), 0);
    EXPECT_EQ(name, dir + "/a.pnk");
}

TEST_F(PanelFiles, CloseAllWithDropClosesAModifiedWindowWithoutAskingAndAnnouncesIt) {
    ASSERT_TRUE(MakeForm(dir + "/b.pnk"));
    // Has to exist before the window closes, as the name is announced just once.
    ClosedCatcher catcher;
    Type("x");
    // Closing frees the window itself, so the unique_ptr gives it up first, or it would be deleted
    // twice. The QPointer turns null when that happens.
    QPointer<TKvPanelForm> window = Form.release();
    // The 1 in WParam tells the window to drop its changes.
    window->Perform(panelmsg::CloseAll, 1, 0);
    // A deletion put off until later waits for the event loop, which does not run here, so it is
    // carried out now.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "closed and freed";
    EXPECT_TRUE(Boxes.empty()) << "no save question";
    EXPECT_FALSE(std::filesystem::exists(dir + "/b.pnk"));
    ASSERT_EQ(catcher.Closed.size(), 1u);
    EXPECT_EQ(catcher.Closed[0], dir + "/b.pnk");
}

TEST_F(PanelFiles, AnOldPanelFileIsConvertedOnlyWhenTheUserSaysSo) {
    std::ifstream sample(KORVEL_TEST_DATA_DIR "/panels/sample.pan", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(sample), {});
    ASSERT_FALSE(bytes.empty());
    // The test works on a copy in its own folder and keeps the bytes to compare with afterwards.
    const std::string old = WriteFile("line.pan", bytes);
    const std::string converted = dir + "/line.pnk";
    ASSERT_TRUE(CompileSource(std::string(kProgram) + "P 0\nE\n", false, 0));

    // Set before the window is made, because the constructor already asks the question.
    Answer = IDNO;
    auto declined = std::make_unique<TKvPanelForm>(nullptr, old);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], PanelConversionQuestion(old));
    // Declined, the panel is shown under its old name but read-only.
    EXPECT_TRUE(declined->Document().GetReadOnlyFlag());
    EXPECT_EQ(declined->Document().GetFileName(), old);
    EXPECT_EQ(Contents(old), bytes) << "the old file as it was";
    EXPECT_FALSE(std::filesystem::exists(converted));
    declined.reset();

    Answer = IDYES;
    Boxes.clear();
    auto accepted = std::make_unique<TKvPanelForm>(nullptr, old);
    // Accepted, the window goes on with the new file, which has the old name with the type .pnk,
    // and the old file is left alone.
    EXPECT_EQ(accepted->Document().GetFileName(), converted);
    EXPECT_FALSE(accepted->Document().GetReadOnlyFlag());
    EXPECT_TRUE(std::filesystem::exists(converted));
    EXPECT_EQ(accepted->Editor->CaretLine(), 1);
    EXPECT_EQ(Contents(old), bytes);
    accepted.reset();

    // With the new name taken already, the user names the file.
    SaveAsAnswer(dir + "/chosen.pnk");
    // Answer is still Yes from before. The file line.pnk made by the last conversion is what
    // brings up the dialog.
    auto named = std::make_unique<TKvPanelForm>(nullptr, old);
    EXPECT_EQ(named->Document().GetFileName(), dir + "/chosen.pnk");
    EXPECT_TRUE(std::filesystem::exists(dir + "/chosen.pnk"));
}
