// The controller operations' decisions without windows: the runner's outcome and failure texts, the
// enabled states of the commands, the status box, and the program code files.
#include "compiler/CompileResults.h"
#include "compiler/KvMemoTabSpace.h"
#include "compiler/ProgSpaceClass.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvPlcActionStates.h"
#include "operations/KvPlcCodeFiles.h"
#include "operations/KvPlcOperation.h"
#include "operations/KvPlcStatusBox.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "support/CompiledProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Loads the English message table first, because the tests compare message texts word for word.
// PlcCodeFiles builds on this fixture and calls this SetUp before adding its own window layer.
class PlcOperationRules : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    }
};

// The first line normally explains the status and the second the code. With status 255 the code
// itself picks the only line, so 5701 gives "Operation canceled." and the second line stays
// hidden. A code of zero also hides the second line, as there is nothing to add to the status.
TEST_F(PlcOperationRules, FailureWindowLinesFollowStatusAndCode) {
    struct Case {
        std::int32_t status;
        std::uint32_t code;
        bool fromHResult;
        const char* first;
        const char* second; // null: hidden
    } cases[] = {
        // The usual time-out of a refused channel, cancelled in the retry box.
        {32, 5702, true, "Error: some COM or OLE error has occured.", "Timeout error: PLC not responding."},
        // An operation that chose its own message: that message alone.
        {255, 5701, false, "Operation canceled.", nullptr},
        // A status without code: one line.
        {2, 0, false, "Timeout error: PLC not responding.", nullptr},
    };
    for (const Case& c : cases) {
        const KvFailureTexts texts = FailureTexts(c.status, c.code, c.fromHResult);
        EXPECT_EQ(texts.first, c.first) << c.status;
        EXPECT_EQ(texts.secondShown, c.second != nullptr) << c.status;
        if (c.second) {
            EXPECT_EQ(texts.second, c.second);
        }
    }
    // A code of the controller object is shown in its words.
    const KvFailureTexts own = FailureTexts(2, 3, false);
    // Code 3 is the controller object's own number and not a message number, so it goes through
    // GetErrorMsgIDS before the text is looked up.
    EXPECT_TRUE(own.secondShown);
    EXPECT_EQ(own.second, GetMsgStr(TPlcClass::GetErrorMsgIDS(3)));
}

// The status refines the outcome. A controller error with status 5 opens the failure window with a
// button for the error list, with status 0 it skips the window and shows the list at once, and
// with 255 it opens the window without the button. An aborted run shows nothing even with status
// 32, while a cancelled one with the same status still opens the window.
TEST_F(PlcOperationRules, OutcomeDecidesWhatFollowsTheRun) {
    struct Case {
        std::int32_t outcome, status;
        bool success, window, button, atOnce;
    } cases[] = {
        {plcop::Done, 0, true, false, false, false},
        {plcop::Aborted, 32, false, false, false, false},
        {plcop::Cancelled, 32, false, true, false, false},
        {plcop::Failed, 0, false, false, false, false}, // nothing shown, the caller gets false
        {plcop::Failed, 2, false, true, false, false},
        {plcop::ControllerError, 5, false, true, true, false},
        {plcop::ControllerError, 0, false, false, false, true}, // the error list at once
        {plcop::ControllerError, 255, false, true, false, false},
    };
    for (const Case& c : cases) {
        const KvOperationReport r = ReportOf(c.outcome, c.status);
        EXPECT_EQ(r.success, c.success) << c.outcome << "/" << c.status;
        EXPECT_EQ(r.failureWindow, c.window) << c.outcome << "/" << c.status;
        EXPECT_EQ(r.errorsButton, c.button) << c.outcome << "/" << c.status;
        EXPECT_EQ(r.errorsAtOnce, c.atOnce) << c.outcome << "/" << c.status;
    }
}

TEST_F(PlcOperationRules, RetryBoxNamesTheRefusalOrThePortNotReleased) {
    // A server error whose message is in the table is named directly, so the time-out gives 5702.
    // Whatever cannot be named falls back to 5727, and that includes S_FALSE, which is a success
    // code and no refusal.
    EXPECT_EQ(ChannelRefusedMessageId(CommServerError(commcode::Timeout)), 5702);
    // A failed HRESULT whose low word is no message of the table, and a non-failure.
    EXPECT_EQ(ChannelRefusedMessageId(static_cast<HRESULT>(0x80040001)), 5727);
    EXPECT_EQ(ChannelRefusedMessageId(S_FALSE), 5727);
}

TEST_F(PlcOperationRules, ServerCancelAbortsWhateverTheCallbackSet) {
    TCommContext ctx;
    // With no server error in the context the outcome set by the callback passes through
    // unchanged.
    EXPECT_EQ(FinalOutcome(plcop::ControllerError, ctx), plcop::ControllerError);
    ctx.Result = CommServerError(1); // 5701
    // FinalOutcome also writes to the context: a cancel reported by the server replaces the
    // outcome and sets Cancelled, so later code that looks only at the context sees the cancel
    // too.
    EXPECT_EQ(FinalOutcome(plcop::ControllerError, ctx), plcop::Aborted);
    EXPECT_TRUE(ctx.Cancelled);

    TCommContext timedOut;
    timedOut.Status = commcode::ComError;
    timedOut.Result = CommServerError(commcode::Timeout);
    // Both a server result and a reply code are present, so the status has to decide between them.
    // With ComError the code comes from the result, giving 5702, and with 255 the reply code 9 is
    // taken. The flag tells FailureTexts which kind of code it receives.
    timedOut.ReplyCode = 9;
    const KvOperationEnd end = OperationEnd(timedOut);
    EXPECT_EQ(end.code, 5702u);
    EXPECT_TRUE(end.codeFromHResult);
    timedOut.Status = 255;
    EXPECT_EQ(OperationEnd(timedOut).code, 9u);
    EXPECT_FALSE(OperationEnd(timedOut).codeFromHResult);
}

// Gives the state in which sending code is allowed. The cases copy it and change one or two
// fields, so that a different answer can be put down to those fields.
KvPlcActionInputs Connected() {
    KvPlcActionInputs in;
    in.offline = false;
    in.serverConnected = true;
    in.programInImage = true;
    in.initialised = true;
    in.headerCrcValid = true;
    return in;
}

TEST_F(PlcOperationRules, EnabledStatesFollowConnectionProgramAndOnlineChanges) {
    struct Case {
        const char* what;
        KvPlcActionInputs in;
        const char* action;
        bool enabled;
    };
    KvPlcActionInputs badCrc = Connected();
    badCrc.headerCrcValid = false;
    KvPlcActionInputs online = Connected();
    online.onlineChanges = true;
    KvPlcActionInputs noProgram = Connected();
    noProgram.programInImage = false;
    // A valid program map stands in for the missing image: Halt is enabled with it although
    // programInImage is still false.
    KvPlcActionInputs mapOnly = noProgram;
    mapOnly.programMapValid = true;
    // Left at its defaults, which describe the offline state; a changed default in
    // KvPlcActionInputs would alter these cases.
    KvPlcActionInputs offline;
    const Case cases[] = {
        {"connected", Connected(), "Program_SendCode_Action", true},
        {"bad header checksum", badCrc, "Program_SendCode_Action", false},
        {"bad header checksum", badCrc, "Program_SaveCode_Action", true},
        {"online changes", online, "Program_ReceiveCode_Action", false},
        {"online changes", online, "Program_LoadCode_Action", false},
        {"online changes", online, "Program_UpdatePLCProgram_Action", true},
        {"no program", noProgram, "Control_Run_Action", false},
        {"no program", noProgram, "Program_SaveCode_Action", false},
        {"program in the controller", mapOnly, "Control_Halt_Action", true},
        {"offline", offline, "Program_LoadCode_Action", false},
        {"offline", offline, "Control_Run_Action", false},
        {"offline", offline, "Debug_AddWatch_Action", true},
    };
    // A bad header checksum stops sending but not saving to a file. Online changes stop receiving
    // and loading code, while updating the controller program stays possible. Adding a watch works
    // even offline.
    for (const Case& c : cases)
        EXPECT_EQ(StateOf(PlcActionStates(c.in), c.action), c.enabled) << c.what << ": " << c.action;
    KvPlcActionInputs eeprom = Connected();
    eeprom.hasEeprom = true;
    EXPECT_EQ(PlcActionStates(eeprom).eepromVisible, true);
    // No value here is different from false: the disabled set says nothing about whether the
    // EEPROM command is visible, so a caller must not read it as a request to hide it.
    EXPECT_FALSE(DisabledPlcActionStates(eeprom).eepromVisible.has_value());
    // Without the server nothing but the disabled set.
    KvPlcActionInputs noServer = Connected();
    noServer.serverConnected = false;
    EXPECT_EQ(StateOf(PlcActionStates(noServer), "Program_SendCode_Action"), false);
    EXPECT_FALSE(PlcActionStates(noServer).compareProgram);
}

TEST_F(PlcOperationRules, MaskNamesSingleCommandsAndTheDebugContextsTraps) {
    EXPECT_EQ(MaskedPlcActions(plcgroup::Run | plcgroup::Halt, false),
              (std::vector<std::string_view>{"Control_Run_Action", "Control_Halt_Action"}));
    EXPECT_EQ(MaskedPlcActions(plcgroup::Traps, false), (std::vector<std::string_view>{"Debug_Trap_Action"}));
    // The debug context widens the traps group from one action to three, so the second argument
    // matters for this bit.
    EXPECT_EQ(MaskedPlcActions(plcgroup::Traps, true).size(), 3u);
    // Three neighbouring bits, 0x10, 0x20 and 0x40, name one action each, and the result lists
    // them in a fixed order that the comparison relies on.
    EXPECT_EQ(MaskedPlcActions(0x0070, false),
              (std::vector<std::string_view>{"Debug_Step_Action", "Debug_TraceMacro_Action",
                                             "Debug_GoUntilMacroEnd_Action"}));
    // These two groups name no single command, so the list stays empty even in the debug context.
    EXPECT_TRUE(MaskedPlcActions(plcgroup::ProgramCommands | plcgroup::ProgramChanging, true).empty());
}

// Builds one polling pass with fixed address, channel and duration, so that the tests vary the
// state word and the connection. Fields such as nowMs and programsMatch keep their defaults until
// a test sets them.
KvPlcPass Pass(std::uint16_t stateWord, bool connected = true) {
    KvPlcPass pass;
    pass.connected = connected;
    pass.stateWord = stateWord;
    pass.address = 1;
    pass.channel = 3;
    pass.passMs = 12;
    return pass;
}

// The short text is the address, a separator and the mode. Bit 0x80 means running, 0x01 an error,
// 0x40 blocked outputs and 0x0800 forced I/O. So 0x0081 gives "1:Run!", 0x00C0 turns the colon
// into "^", and 0x0880 adds an F. The EEPROM command is enabled in the two cases without the run
// bit, and an error colours the box only when the controller is not running.
TEST_F(PlcOperationRules, StatusBoxShowsModeErrorAndBlockedOutputs) {
    struct Case {
        std::uint16_t sw;
        const char* text;
        std::uint32_t colour;
        bool eeprom;
        const char* hintPart;
    } cases[] = {
        {0x0001, "1:Error", plcbox::Aqua, true, "Error\n"},
        {0x0081, "1:Run!", plcbox::Menu, false, "-with error"},
        {0x0080, "1:Run", plcbox::Menu, false, "Run"},
        {0x0000, "1:Halt", plcbox::Menu, true, "Halt"},
        {0x00C0, "1^Run", plcbox::Menu, false, ",\noutputs blocked"},
        {0x0880, "1:RunF", plcbox::Menu, false, ",\nsome I/O are forced"},
    };
    for (const Case& c : cases) {
        // A new model for each case, because it remembers the connected flag and the animation
        // from pass to pass.
        KvPlcStatusModel model;
        const KvPlcPassEffects effects = model.CommunicationStatusText(Pass(c.sw));
        EXPECT_EQ(model.box.shortText, c.text) << std::hex << c.sw;
        EXPECT_EQ(model.box.colour, c.colour) << std::hex << c.sw;
        EXPECT_EQ(effects.eepromEnabled, c.eeprom) << std::hex << c.sw;
        EXPECT_NE(model.box.hint.find(c.hintPart), std::string::npos) << model.box.hint;
        EXPECT_EQ(model.box.hint.rfind("Simulated PLC\nAddress: 1\nMode: ", 0), 0u) << model.box.hint;
    }
    KvPlcStatusModel running;
    running.CommunicationStatusText(Pass(0x0080));
    EXPECT_EQ(running.box.delayText, "12 ms");
    EXPECT_EQ(running.box.stateColumn, 3);
    KvPlcPass matching = Pass(0x0000);
    // The same state word 0x0000 gave the menu colour in the table above; matching programs turn
    // the box lime.
    matching.programsMatch = true;
    running.CommunicationStatusText(matching);
    EXPECT_EQ(running.box.colour, plcbox::Lime);
}

// The effect is an optional value: true or false asks for a switch, and no value means that the
// commands are left as they are. A repeated connected pass therefore gives nothing, which spares
// the caller from resetting the commands on every poll. Losing the connection gives false once,
// and the next good pass gives true again.
TEST_F(PlcOperationRules, CommandsChangeOnlyWhenTheConnectedFlagChanges) {
    KvPlcStatusModel model;
    EXPECT_EQ(model.CommunicationStatusText(Pass(0x80)).programCommands, true);
    EXPECT_FALSE(model.CommunicationStatusText(Pass(0x80)).programCommands.has_value());
    const KvPlcPassEffects lost = model.CommunicationStatusText(Pass(0, false));
    EXPECT_EQ(lost.programCommands, false);
    EXPECT_EQ(model.box.shortText, "Com Fail");
    EXPECT_EQ(model.box.colour, plcbox::Red);
    EXPECT_TRUE(model.box.delayText.empty());
    EXPECT_EQ(model.CommunicationStatusText(Pass(0x80)).programCommands, true);
}

// The running picture cycles through columns 3, 4 and 5. The pass at 1100 comes only 100 ms after
// the first and keeps column 3, those at 1500 and 2000 each step on, 2600 wraps back to 3, and
// 2700 is again too early. Polling faster therefore does not speed up the animation.
TEST_F(PlcOperationRules, AnimationStepsEveryHalfSecondOnly) {
    KvPlcStatusModel model;
    KvPlcPass pass = Pass(0x80);
    std::vector<int> columns;
    for (std::uint32_t t : {1000u, 1100u, 1500u, 2000u, 2600u, 2700u}) {
        pass.nowMs = t;
        model.CommunicationStatusText(pass);
        columns.push_back(model.box.stateColumn);
    }
    EXPECT_EQ(columns, (std::vector<int>{3, 3, 4, 5, 3, 3}));
}

// The first argument is the current channel and the second the remembered one, with -1 for none. A
// remembered channel gives "NoComm", while without one the text stays empty and the column is -1.
// The third argument adds the line about online changes to the hint.
TEST_F(PlcOperationRules, NoChannelShowsNoCommOnlyWithARememberedChannel) {
    KvPlcStatusModel remembered;
    remembered.PlcChannelChanged(-1, 3, false, false);
    EXPECT_EQ(remembered.box.shortText, "NoComm");
    EXPECT_EQ(remembered.box.stateColumn, 0);
    EXPECT_EQ(remembered.box.channelRow, 2);
    EXPECT_EQ(remembered.box.hint, "PLC not connected");
    EXPECT_EQ(remembered.box.colour, plcbox::Grey);

    KvPlcStatusModel never;
    never.PlcChannelChanged(-1, -1, true, false);
    EXPECT_EQ(never.box.shortText, "");
    EXPECT_EQ(never.box.stateColumn, -1);
    EXPECT_EQ(never.box.hint, "PLC not connected\n'Online changes' not active");

    KvPlcStatusModel serial;
    // The modem state is set beforehand but does not show while channel 0, the COM port, is in
    // use. It shows once that channel is lost and remembered, where "Modem" takes the place of
    // "NoComm".
    serial.ShowModemState(true);
    serial.PlcChannelChanged(0, -1, false, false);
    EXPECT_EQ(serial.box.channelRow, 4);
    EXPECT_EQ(serial.box.hint, "PLC via COM port");
    serial.PlcChannelChanged(-1, 0, false, false);
    EXPECT_EQ(serial.box.shortText, "Modem");
    EXPECT_EQ(serial.box.hint, "PLC not connected, modem off hook");
}

// The program code files of a built image.
class PlcCodeFiles : public PlcOperationRules {
protected:
    void SetUp() override {
        PlcOperationRules::SetUp();
        // The responder reads the member answer at the time of each box, so a test can change its
        // reply between two calls without setting a new responder.
        windows.SetResponder([this](HWND, const std::string&, const std::string&, UINT) { return answer; });
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& box : windows.Boxes())
            texts.push_back(box.text);
        return texts;
    }
    platform::HeadlessWindowLayer windows;
    int answer = IDOK;
};

// A table, so that a central unit C keeps a table-space file beside the code.
constexpr const char* kProgram = "#PROGRAM CODE, V1.0\n#table BYTE[4] TB = $11, $22, $33, $44\n"
                                 "P 0\n  LD R1\n  WR R2\nE\n";

// The code file takes the project's folder and base name and replaces the extension, which depends
// on the central unit's letter: C and G get .24 and the letter, D gets .38D. The message box names
// the file without its folder.
TEST_F(PlcCodeFiles, SaveCodeOfACentralUnitCImageWrites24C) {
    CompiledProgram program;
    ASSERT_TRUE(program.Compile(kProgram, 6));
    const std::string project = program.dir + "/Plc1.plc";
    std::string written;
    EXPECT_TRUE(SaveCodeFile(*GetTheProgSpace(), *GetTheMemoTabSpace(), project, &written));
    EXPECT_EQ(written, program.dir + "/Plc1.24C");
    EXPECT_TRUE(std::filesystem::exists(written));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Program code saved to file\n'Plc1.24C'."});
    EXPECT_EQ(CodeFileExtension('D'), ".38D");
    EXPECT_EQ(CodeFileExtension('G'), ".24G");
}

// Loading a code file needs its table file as well. The table file is renamed to the old
// extension, so the first box asks whether to try that one. Answering No brings a second box and
// the result 1; answering Yes loads the program with result 0 and no further box.
TEST_F(PlcCodeFiles, LoadCodeWithoutItsTableFileOffersTheOldExtension) {
    CompiledProgram program;
    ASSERT_TRUE(program.Compile(kProgram, 6));
    const std::string project = program.dir + "/Plc1.plc";
    std::string written;
    ASSERT_TRUE(SaveCodeFile(*GetTheProgSpace(), *GetTheMemoTabSpace(), project, &written));
    const std::string ktb = program.dir + "/Plc1.ktb";
    ASSERT_TRUE(std::filesystem::exists(ktb));
    std::filesystem::rename(ktb, program.dir + "/Plc1.tab");
    // Saving has already shown its own box, which would otherwise be counted among those of the
    // load.
    windows.ClearBoxes();

    answer = IDNO;
    EXPECT_EQ(LoadCodeFile(*GetTheProgSpace(), *GetTheMemoTabSpace(), written), 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Code file '" + ktb + "' not found.\nTry '.tab' extension (if code was saved by tARN V3) ?",
                           "Code file '" + ktb + "' not found."}));
    // The compiled program was in this space before the call, so a failed load leaves it empty and
    // does not bring the former program back.
    EXPECT_EQ(GetTheProgSpace()->GetLength(), 0u);

    windows.ClearBoxes();
    answer = IDYES;
    EXPECT_EQ(LoadCodeFile(*GetTheProgSpace(), *GetTheMemoTabSpace(), written), 0);
    EXPECT_EQ(Texts().size(), 1u);
    EXPECT_NE(GetTheProgSpace()->GetLength(), 0u);
}

} // namespace
