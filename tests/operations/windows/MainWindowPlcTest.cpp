// The controller commands in the main window with its project side, as a user works: a new group, F9,
// the controller connected (the connection page joins later), Shift+F9 sends, Ctrl+F9 runs, Ctrl+F2
// halts, Control > Communication Off; the compiled program file kept with the project.
#include "MainFormProjectsPlcFixture.h"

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

} // namespace
