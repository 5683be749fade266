// The controller commands in the main window with its project side, as a user works: a new group, F9,
// the controller connected (the connection page joins later), Shift+F9 sends, Ctrl+F9 runs, Ctrl+F2
// halts, Control > Communication Off; the compiled program file kept with the project.
#include "MainFormProjectsPlcFixture.h"
#include "projects/windows/ProjectDockFormsFixture.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/build/TCompilerForm.h"
#include "operations/windows/TKvCommunScanner.h"
#include "operations/windows/TMainFormPlc.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Registry.h"
#include "plccomm/CommMonitor.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvProjectLifecycle.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/SimulatedPlc.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace fs = std::filesystem;

namespace {

TEST_F(MainFormProjectsPlc, SendRunHaltAndCommunicationOffFromTheKeysAndMenus) {
    ASSERT_NO_FATAL_FAILURE(NewGroupBuilt());
    const std::string project = GetCurrentProject().GetPrjFile();

    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_TRUE(Action("Program_SendCode_Action")->isEnabled());
    Key(Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
    EXPECT_TRUE(main->Plc()->ProgramVerified);

    Key(Qt::Key_F9, Qt::ControlModifier);
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
    ASSERT_TRUE(WaitFor([this] { return BoxText().rfind("1:Run", 0) == 0; })) << BoxText();

    Key(Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
    ASSERT_TRUE(WaitFor([this] { return BoxText().find("Halt") != std::string::npos; })) << BoxText();

    // Control > Communication Off.
    ASSERT_TRUE(Action("Control_CommunicationOff_Action")->isVisible());
    Action("Control_CommunicationOff_Action")->trigger();
    EXPECT_EQ(BoxText(), "NoComm");
    EXPECT_TRUE(Action("Control_CommunicationOn_Action")->isVisible());
    EXPECT_FALSE(Action("Program_SendCode_Action")->isEnabled());
    // And on again: the remembered channel.
    Action("Control_CommunicationOn_Action")->trigger();
    ASSERT_TRUE(WaitFor([this] { return BoxText().rfind("1", 0) == 0; })) << BoxText();
    Key(Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);

    // Closing keeps the compiled program beside the project; reopening loads it into the image.
    const std::string prg = project.substr(0, project.size() - 4) + ".prg";
    const std::uint32_t length = GetTheProgSpace()->GetLength();
    const std::vector<std::uint8_t> image(ProgSpaceClass::GetProgSpace()->image,
                                          ProgSpaceClass::GetProgSpace()->image + length);
    ASSERT_TRUE(projects->Lifecycle().ClosePlcProject(true));
    EXPECT_TRUE(fs::exists(prg)) << prg;
    ClearCompileResults();
    ASSERT_EQ(GetTheProgSpace()->GetLength(), 0u);
    ASSERT_TRUE(projects->Lifecycle().OpenPlcProject(project, false));
    ASSERT_EQ(GetTheProgSpace()->GetLength(), length);
    EXPECT_EQ(std::vector<std::uint8_t>(ProgSpaceClass::GetProgSpace()->image,
                                        ProgSpaceClass::GetProgSpace()->image + length),
              image);
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_TRUE(Action("Program_SendCode_Action")->isEnabled());
    // Sent without a build.
    Key(Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
}

// The communication monitor during a send: Scanner lists the text lines and the transfer's frames
// between them, newest first; Monitor keeps only the text lines (and frames that failed).
TEST_F(MainFormProjectsPlc, TheCommunicationMonitorRecordsASend) {
    ASSERT_NO_FATAL_FAILURE(NewGroup());
    if (XCompiler380* compiler = GetXCompiler380())
        compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
    CloseBuildWindowWhenDone();
    Key(Qt::Key_F9);
    ASSERT_TRUE(GetTheProgSpace() && GetTheProgSpace()->GetLength() != 0);
    ASSERT_NO_FATAL_FAILURE(Connect());
    TKvCommunScanner scanner(main.get());
    const auto rows = [&scanner] {
        std::vector<std::pair<std::string, std::string>> out; // type, data
        for (int row = 0; row < scanner.List().GetRowCount(); ++row) {
            const KvMonitorRowTexts t = scanner.List().RowTexts(row);
            out.emplace_back(t.type, t.sent);
        }
        return out;
    };
    const auto rowOf = [](const std::vector<std::pair<std::string, std::string>>& list, const std::string& text) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].first.empty() && list[i].second == text)
                return static_cast<int>(i);
        return -1;
    };

    scanner.RecBtn->click();
    Key(Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
    scanner.StopBtn->click();
    auto listed = rows();
    const int sentOk = rowOf(listed, "Program sent OK.");
    const int trying = rowOf(listed, "Trying to send program...");
    ASSERT_GE(sentOk, 0);
    ASSERT_GT(trying, sentOk + 1) << "the transfer's frames lie between, newest first";
    int writes = 0;
    for (int row = sentOk + 1; row < trying; ++row)
        writes += listed[static_cast<std::size_t>(row)].first == "03";
    EXPECT_GT(writes, 0);

    scanner.MonitorBtn->click();
    Key(Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(plc->LastOutcome(), plcop::Done);
    scanner.StopBtn->click();
    listed = rows();
    EXPECT_LT(rowOf(listed, "Program sent OK."), rowOf(listed, "Trying to send program..."));
    EXPECT_GE(rowOf(listed, "Program sent OK."), 0);
    // Only text lines, and the frames that failed.
    for (int row = 0; row < scanner.List().GetRowCount(); ++row)
        EXPECT_TRUE(listed[static_cast<std::size_t>(row)].first.empty() ||
                    MonitorRecordHeader(scanner.List().RowRecord(row)).ErrorCode != 0)
            << listed[static_cast<std::size_t>(row)].second;
}

} // namespace
