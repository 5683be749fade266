// The controller dialogs as the user opens them from the main window's menus, against the simulated
// controller running a program the test built and sent: comparison, online edit, the controller and
// program information, the modules file and the hardware configuration.
#include "automation/CKorvelPlcCommunicationsFactory.h"
#include "automation/KorvelTypeLib.h"
#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceInfo.h"
#include "compiler/build/TCompilerForm.h"
#include "editor/KvTextEditorOptions.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "operations/IKvPlcSysCommunication.h"
#include "operations/KvPlcDialogRules.h"
#include "operations/windows/TKvPlcCompareProgs.h"
#include "operations/windows/TKvPlcCommunResult.h"
#include "operations/windows/TKvPlcOnlineEdit.h"
#include "operations/windows/TMainFormPlc.h"
#include "operations/windows/TMainFormPlcDialogs.h"
#include "operations/windows/TPlcGenModulesFileDlg.h"
#include "operations/windows/TPlcHWConfigDlg.h"
#include "operations/windows/TPlcInformationsDlg.h"
#include "operations/windows/TProgInformationsDlg.h"
#include "platform/commservers/sim/SimController.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/win/KvByteOrder.h"
#include "plccomm/TPlcCommThread.h"
#include "projects/KvLibraries.h"
#include "shell/windows/MainFormFixture.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <fstream>

namespace {

using platform::commservers::SimController;
using platform::commservers::SimModule;
using platform::commservers::SimServer;

std::string Program(const std::string& extra = "") {
    std::string s = "#PROGRAM DIALOGS, V1.0\nP 0\n  LD R1\n  WR R2\n; a comment\n  LD R3\n  WR R4\n";
    return s + extra + "E\n";
}

std::string Text(QLabel* label) { return platform::FromQString(label->text()); }

// Adds to the main window fixture a real controller connection and a temporary project that is
// already built when a test begins. A test then calls ConnectAndSend if it needs the program in
// the simulated controller.
class PlcDialogs : public MainFormTest {
protected:
    void SetUp() override {
        // A fatal assertion leaves only the function it stands in. The wrapper is what stops this
        // SetUp as well when the base fails.
        ASSERT_NO_FATAL_FAILURE(MainFormTest::SetUp());
        plc = std::make_unique<TMainFormPlc>(*main);
        dialogs = std::make_unique<TMainFormPlcDialogs>(*main, plc.get());
        // The controller part takes the first owner's place; the fixture's own owners object stays
        // in the next three, where tests read back which file and line were opened.
        main->SetOwners({plc.get(), &owners, &owners, &owners, nullptr});
        servicesFactory = platform::MakeComObject<CKorvelPlcCommunicationsFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelPlcCommunicationServices, servicesFactory.Get(),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &servicesCookie),
                  S_OK);
        std::string pattern = (fs::temp_directory_path() / "korvel-plc-dialogs-XXXXXX").string();
        // mkdtemp changes the string's own buffer and gives null on failure, so the directory name
        // is taken over only after this check.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir = pattern;
        std::ofstream(dir + "/demo.kpr") << "";
        std::ofstream(dir + "/demo.kak") << Program();
        fs::create_directory(dir + "/Lib");
        KvLibraries::SetSystemLibDir(dir + "/Lib");
        GetCurrentProject().SetPrjFile((dir + "/demo.kpr").c_str(), false);
        GetXCompiler380()->m_CpmOptions.type = 4;
        GetXCompiler380()->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        // Sent once the project file, the controller type and the path macros are set, and before
        // the first build.
        platform::GetWindowLayer().SendMessage(main->Handle(), mainmsg::ProjectActions, 0, 0);
        ASSERT_NO_FATAL_FAILURE(Build());
    }
    void TearDown() override {
        // dialogs was given a pointer to plc, so it goes first. The class object is revoked after
        // both, when neither can ask for the services any more.
        dialogs.reset();
        plc.reset();
        CoRevokeClassObject(servicesCookie);
        servicesFactory.Reset();
        KvLibraries::SetSystemLibDir("");
        GetCurrentProject().SetPrjFile(nullptr, false);
        std::error_code ec;
        // Steps out of the test's directory, should the process be in it, before that directory is
        // removed. The removal itself waits until the base has torn down, so the project's files
        // outlast the fixture's window.
        fs::current_path(fs::temp_directory_path(), ec);
        MainFormTest::TearDown();
        fs::remove_all(dir, ec);
    }
    // F9, as the user builds.
    void Build() {
        // Has to be arranged before the key press, because the build window opens while F9 is
        // being handled and would otherwise wait for a user.
        CloseBuildWindowWhenDone();
        QApplication::setActiveWindow(main.get());
        main->setFocus();
        QApplication::processEvents();
        QTest::keyClick(main.get(), Qt::Key_F9);
        ASSERT_TRUE(GetTheProgSpace() && GetTheProgSpace()->GetLength() != 0) << testing::PrintToString(BoxTexts());
    }
    // Connects, sends the built program and, if asked, starts it. It returns only when the program
    // map is valid, because the dialogs compare and compute from that map.
    void ConnectAndSend(bool run) {
        main->Plc()->OnGetProjectCpu = [](int& type) { return type = 4, true; };
        main->Plc()->AskRestart = false;
        ASSERT_EQ(main->Plc()->ConnectPort(1, 3, 1, 4), 0);
        // The connection is completed after ConnectPort has returned 0, so the status model is
        // awaited before the send command is triggered.
        ASSERT_TRUE(WaitFor([this] { return plc->StatusModel().PreviousConnected() == 1; }));
        Action("Program_SendCode_Action")->trigger();
        ASSERT_EQ(plc->LastOutcome(), plcop::Done);
        if (run) {
            Action("Control_Run_Action")->trigger();
            // Mode 2 is the state reached by the run command; tests that need a running program
            // depend on this wait.
            ASSERT_TRUE(WaitFor([this] { return main->Plc()->getMode() == 2; }));
        }
        // load() reads an atomic flag, as the map is filled in by the communication thread.
        ASSERT_TRUE(WaitFor([this] { return main->Plc()->ProgramMapValid.load(); }));
    }
    QAction* Action(const char* name) { return main->Commands()->Action(name); }
    // The dialog of that class once it shows; then the check, then the dialog closed.
    template <class Dialog> void WhenShown(std::function<void(Dialog&)> check) {
        // Must be called before the command that opens the dialog, since that command does not
        // return until the dialog closes. A failed ASSERT inside check leaves only check, so the
        // lines after it still close the dialog and the test does not hang.
        windowstest::WhenModal([check](QWidget* modal) {
            auto* dialog = qobject_cast<Dialog*>(modal);
            ASSERT_NE(dialog, nullptr) << (modal ? modal->metaObject()->className() : "none");
            check(*dialog);
            // A check that pressed OK or Close has already set a result; it is kept, and only a
            // dialog still open is cancelled.
            if (dialog->ModalResult() == mrNone)
                dialog->SetModalResult(mrCancel);
        });
    }
    // The controller's code bytes at the program's start + offset.
    std::vector<std::uint8_t> ControllerCode(std::uint32_t offset, std::uint32_t count) {
        // Reads the simulated controller's memory directly, past the communication layer, so a
        // test sees what really arrived there.
        std::vector<std::uint8_t> out;
        Sim([&](SimController& c) { c.Peek(platform::commservers::simaddr::Program + offset, count, out); });
        return out;
    }
    static void Sim(const std::function<void(SimController&)>& f) {
        // The null check is for a server without a controller; the assertion then reports it
        // instead of calling the function.
        SimServer::Instance().WithController([&](SimController* c) {
            ASSERT_NE(c, nullptr);
            f(*c);
        });
    }

    std::unique_ptr<TMainFormPlc> plc;
    std::unique_ptr<TMainFormPlcDialogs> dialogs;
    platform::ComPtr<IClassFactory> servicesFactory;
    DWORD servicesCookie = 0;
    std::string dir;
};

TEST_F(PlcDialogs, ComparingTheSentProgramFindsItEquivalentAndAfterAChangeTheDifference) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(false));
    ASSERT_TRUE(Action("Program_ComparePrograms_Action")->isEnabled());
    std::string verdict;
    // Starts as the opposite of what is expected, so the test fails if the check never ran. Other
    // tests here start their flags the same way.
    bool details = true;
    WhenShown<TKvPlcCompareProgs>([&](TKvPlcCompareProgs& d) {
        ASSERT_TRUE(WaitFor([&] { return d.Finished(); }));
        verdict = Text(d.StatusL);
        details = d.DetailsBtn->isVisible();
    });
    Action("Program_ComparePrograms_Action")->trigger();
    EXPECT_EQ(verdict, "PLC program is functionally equivalent to program in this computer.");
    EXPECT_FALSE(details);

    // The project's source gets another instruction and is built again: the code differs in size.
    std::ofstream(dir + "/demo.kak") << Program("  LD R5\n");
    // Built but not sent: the controller keeps the earlier program, and the compiled image is now
    // one instruction longer.
    ASSERT_NO_FATAL_FAILURE(Build());
    std::string memo;
    bool bold = false;
    WhenShown<TKvPlcCompareProgs>([&](TKvPlcCompareProgs& d) {
        ASSERT_TRUE(WaitFor([&] { return d.Finished(); }));
        verdict = Text(d.StatusL);
        bold = d.StatusL->font().bold();
        details = d.DetailsBtn->isVisible();
        d.DetailsBtn->click();
        EXPECT_TRUE(d.HolderP->isVisible());
        memo = platform::FromQString(d.Memo->toPlainText());
    });
    Action("Program_ComparePrograms_Action")->trigger();
    EXPECT_EQ(verdict, "PLC program and program in this computer are different.");
    EXPECT_TRUE(details);
    EXPECT_TRUE(bold);
    // The "*)" after the size difference refers to the footnote checked next, which says that such
    // a difference changes the program map.
    EXPECT_NE(memo.find("- size of user program code *)\n"), std::string::npos) << memo;
    EXPECT_NE(memo.find("\n\n*) changes program map"), std::string::npos) << memo;
}

TEST_F(PlcDialogs, ComparingInRunWithOutputsFreeAsksFirstAndNoLeavesTheFirstText) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(true));
    std::vector<std::string> questions;
    platform::SetMessageBoxResponder([&](HWND, const std::string& text, const std::string&, UINT) {
        questions.push_back(text);
        return IDNO;
    });
    std::string status;
    bool finished = true;
    WhenShown<TKvPlcCompareProgs>([&](TKvPlcCompareProgs& d) {
        // Waits for the question rather than for Finished(), which stays false when the answer is
        // No.
        ASSERT_TRUE(WaitFor([&] { return !questions.empty(); }));
        // Lets the dialog deal with the answer before its status is read.
        QApplication::processEvents();
        status = Text(d.StatusL);
        finished = d.Finished();
        d.CloseBtn->click(); // closes the dialog that gave up
    });
    Action("Program_ComparePrograms_Action")->trigger();
    // Exactly one question: the refusal must not lead to the dialog asking again.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "PLC is in RUN mode and outputs are NOT blocked.\nAre you sure you want to physically "
                            "compare programs?");
    EXPECT_EQ(status, "Communicating with PLC...");
    EXPECT_FALSE(finished);
}

// Adds an editor on the project's source and a way to run one online edit from start to end, so
// each test only names the line, the new text and the boxes it expects.
class PlcOnlineEdit : public PlcDialogs {
protected:
    // An editor on the project's source with the caret on the line, the main window's current one.
    void EditorAt(int line) {
        editor = std::make_unique<TxTextFileSynEdit>(nullptr, dir + "/demo.kak");
        // Column 3 is the first character after the two-space indent of an instruction line. Only
        // the line matters to the checks.
        editor->SetCaretXY({3, line});
        main->Commands()->SetCurrentEditor(editor.get());
    }
    // The online edit shown: its text replaced by the new one and OK pressed; the texts of the boxes on
    // the way. refusedAtOnce: the dialog closes itself when it shows, so nothing waits for it.
    std::vector<std::string> EditTo(const std::string& text, std::string* original = nullptr,
                                    bool refusedAtOnce = false) {
        // Collects every box text and answers OK. An empty result therefore means that the edit
        // went through without a message.
        std::vector<std::string> boxes;
        platform::SetMessageBoxResponder([&](HWND, const std::string& t, const std::string&, UINT) {
            boxes.push_back(t);
            return IDOK;
        });
        if (!refusedAtOnce)
            WhenShown<TKvPlcOnlineEdit>([&](TKvPlcOnlineEdit& d) {
                // The original instruction appears some time after the dialog is shown; writing
                // the new text and pressing OK before that would act on an unfinished dialog.
                ASSERT_TRUE(WaitFor([&] { return !d.OrigMemo->toPlainText().isEmpty(); }));
                if (original)
                    *original = platform::FromQString(d.OrigMemo->toPlainText());
                d.NewMemo->setPlainText(platform::ToQString(text));
                d.OkBtn->click();
            });
        // The menu offers no online edit on a line without code or of the program's frame; the command
        // itself still refuses them.
        main->StatusUpdateNeeded = true;
        // Action states are refreshed in idle processing, and the flag set above asks for that.
        // Without it the next check would see the state for the previous caret position.
        main->Commands()->ApplicationIdle();
        EXPECT_EQ(Action("Program_OnlineEdit_Action")->isEnabled(), !refusedAtOnce);
        // A disabled action does not fire when triggered, so the refusal is tested by calling the
        // command's function directly.
        if (refusedAtOnce)
            dialogs->ShowOnlineEdit();
        else
            Action("Program_OnlineEdit_Action")->trigger();
        return boxes;
    }
    TraceInfo* ItemOfLine(int line) {
        // Looks in the trace of the latest build, so it is only meaningful after Build and for the
        // lines of that source. Callers check for null before using the address.
        return GetTheTraceClass()->FindByLine((dir + "/demo.kak").c_str(), line, false);
    }
    std::unique_ptr<TxTextFileSynEdit> editor;
};

TEST_F(PlcOnlineEdit, ASameLengthInstructionGoesIntoTheRunningProgramAndTheSource) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(true));
    ASSERT_NO_FATAL_FAILURE(EditorAt(4)); // "  WR R2"
    TraceInfo* item = ItemOfLine(4);
    ASSERT_NE(item, nullptr);
    // A pointer to the live image, not a copy. The comparisons after the edit therefore use the
    // edited image.
    const ProgSpaceStr* image = main->Plc()->CompiledImage();
    // Item addresses count from offset 42 of the image and Word(4) gives the length in units, so
    // this is the end of the program. The checksum is the two bytes just before it.
    const std::uint32_t end = 42 + image->Word(4) * image->GetUnit();
    const std::vector<std::uint8_t> before = ControllerCode(42 + item->address, 3);
    // Cleared so that a true value at the end could only come from the edit.
    KvTextEditorOptions::GlobalModif = false;

    std::string original;
    const std::vector<std::string> boxes = EditTo("  WR R7", &original);
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
    EXPECT_EQ(original, "  WR R2");
    const std::vector<std::uint8_t> after = ControllerCode(42 + item->address, 3);
    // Both checks are needed: the bytes have changed, and they changed to what the image now
    // holds.
    EXPECT_NE(after, before);
    // The controller holds the image's bytes and its new checksum.
    EXPECT_EQ(after, std::vector<std::uint8_t>(image->image + 42 + item->address, image->image + 42 + item->address + 3));
    EXPECT_EQ(ControllerCode(end - 2, 2), std::vector<std::uint8_t>(image->image + end - 2, image->image + end));
    // The source line is rewritten and saved, the editors not marked modified.
    EXPECT_EQ(editor->LineText(4), "  WR R7");
    // Read from disk, because the editor's text alone would not show that the line was saved.
    std::ifstream in(dir + "/demo.kak");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("  WR R7"), std::string::npos);
    EXPECT_FALSE(KvTextEditorOptions::GlobalModif);
}

TEST_F(PlcOnlineEdit, ACommentALongerOperandAndTheProgramsFrameAreRefused) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(true));
    const ProgSpaceStr* image = main->Plc()->CompiledImage();
    // A copy of the bytes, since the image pointer would show any change on both sides of the
    // final comparison.
    const std::vector<std::uint8_t> imageBefore(image->image, image->image + 42 + image->Word(4));

    ASSERT_NO_FATAL_FAILURE(EditorAt(5)); // the comment line
    EXPECT_EQ(EditTo("  WR R7", nullptr, true), std::vector<std::string>{"There are not any information needed to complete this "
                                                          "operation.\nCompile program and try again."});
    ASSERT_NO_FATAL_FAILURE(EditorAt(2)); // "P 0"
    EXPECT_EQ(EditTo("P 1", nullptr, true), std::vector<std::string>{"This instruction cannot be edited online."});
    ASSERT_NO_FATAL_FAILURE(EditorAt(4));
    EXPECT_EQ(OldInstructionLength(4, ItemOfLine(4)->descriptor), 3) << ItemOfLine(4)->descriptor;
    EXPECT_EQ(EditTo("  LDL 100000"), std::vector<std::string>{"Entered instruction differs in code length to current one."});
    EXPECT_EQ(std::vector<std::uint8_t>(image->image, image->image + imageBefore.size()), imageBefore);
}

TEST_F(PlcOnlineEdit, ARefusedChannelLeavesTheImageAndItsChecksumAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(true));
    ASSERT_NO_FATAL_FAILURE(EditorAt(4));
    const ProgSpaceStr* image = main->Plc()->CompiledImage();
    const std::size_t size = 42 + image->Word(4);
    const std::vector<std::uint8_t> before(image->image, image->image + size);
    TraceInfo* item = ItemOfLine(4);
    const std::vector<std::uint8_t> controller = ControllerCode(42 + item->address, 3);
    TCommContext holder;
    ASSERT_TRUE(main->Plc()->AttachServer(holder));
    // Another communication context takes the channel first, so the edit finds it occupied when OK
    // is pressed. It is held until EditTo has returned and only then released and detached.
    ASSERT_EQ(main->Plc()->RequestSemaphore(holder, 5000), 0);
    const std::vector<std::string> boxes = EditTo("  WR R7");
    main->Plc()->ReleaseSemaphore(holder);
    holder.ReleaseServer();
    EXPECT_EQ(boxes, std::vector<std::string>{"Error: Communication port not released."});
    // The image, the controller's code and the source line must all be unchanged; if only one had
    // moved on, the three would no longer describe the same program.
    EXPECT_EQ(std::vector<std::uint8_t>(image->image, image->image + size), before);
    EXPECT_EQ(ControllerCode(42 + item->address, 3), controller);
    EXPECT_EQ(editor->LineText(4), "  WR R2");
}

TEST_F(PlcDialogs, TheControllerInformationShowsTheControllersFigures) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(true));
    // Pushed before the dialog opens so its first refresh already has it. The three values come
    // out in hexadecimal as "80 12 : 1234".
    Sim([](SimController& c) { c.PushError(0x80, 0x12, 0x1234); });
    std::map<std::string, std::string> seen;
    bool aboutEnabled = false, radioEnabled = false;
    int page = -1;
    WhenShown<TPlcInformationsDlg>([&](TPlcInformationsDlg& d) {
        // The labels are read only after one refresh from the controller, not with the texts they
        // have at creation.
        ASSERT_TRUE(WaitFor([&] { return d.Refreshes() > 0; }));
        page = d.PageControl->currentIndex();
        for (QLabel* l : {d.CpmTypeVal, d.PlcModeVal, d.ProgramVal, d.TargetCpmVal, d.UsedMemoryVal, d.FreeMemoryVal,
                          d.ErrorL[0], d.SystemRunTimeVal, d.DrvTypeL, d.PlcOverAllStateL, d.SucceededCommsVal})
            seen[platform::FromQString(l->objectName())] = Text(l);
        aboutEnabled = d.AboutErrBtn->isEnabled();
        radioEnabled = d.ErrorStkRG->isEnabled();
    });
    Action("Control_GetPLCErrors_Action")->trigger();
    // The errors command opens the dialog on page 1, while the clock command in the next test
    // opens page 3.
    EXPECT_EQ(page, 1);
    EXPECT_EQ(seen["ProgramVal"], "DIALOGS, 1.0");
    EXPECT_EQ(seen["TargetCpmVal"], std::string(1, GetTheProgSpace() ? ProgSpaceClass::GetProgSpace()->GetTypeLetter() : '?'));
    EXPECT_EQ(seen["PlcModeVal"], "Run");
    // rfind with position 0 matches only at the beginning, so this asks whether the type starts
    // with "SIM" and leaves the rest open.
    EXPECT_EQ(seen["CpmTypeVal"].rfind("SIM", 0), 0u) << seen["CpmTypeVal"];
    EXPECT_EQ(seen["Error1L"], "80 12 : 1234");
    EXPECT_EQ(seen["DrvTypeL"], "Simulated PLC");
    EXPECT_NE(seen["SystemRunTimeVal"].find('h'), std::string::npos);
    EXPECT_NE(seen["SucceededCommsVal"], "");
    const ProgSpaceStr* image = ProgSpaceClass::GetProgSpace();
    EXPECT_EQ(seen["UsedMemoryVal"], std::to_string(image->Word(19)));
    EXPECT_NE(seen["FreeMemoryVal"], "???");
    EXPECT_TRUE(aboutEnabled);
    EXPECT_TRUE(radioEnabled);
}

TEST_F(PlcDialogs, TheClockSetFromTheComputerReadsBack) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(false));
    QDate shownDate;
    WhenShown<TPlcInformationsDlg>([&](TPlcInformationsDlg& d) {
        ASSERT_TRUE(WaitFor([&] { return d.Refreshes() > 0; }));
        EXPECT_EQ(d.PageControl->currentIndex(), 3);
        d.PlcDateEdit->setDate(QDate(2031, 7, 9));
        d.PlcTimePick->setTime(QTime(10, 20, 30));
        d.SetPlcClockBtn->click();
        // Refreshing overwrites the fields with the controller's reading, so the values checked
        // next come from its clock and not from what was typed in.
        d.RefreshBtn->click();
        shownDate = d.PlcDateEdit->date();
        EXPECT_TRUE(d.PlcDateEdit->isEnabled());
        // Only the hour is compared because the clock may run on; from 10:20:30 it takes almost 40
        // minutes to leave hour 10.
        EXPECT_EQ(d.PlcTimePick->time().hour(), 10);
        d.ComputerTimeBtn->click();
        d.SetPlcClockBtn->click();
        d.RefreshBtn->click();
        EXPECT_EQ(d.PlcDateEdit->date(), QDate::currentDate());
    });
    Action("Control_SetPLCClock_Action")->trigger();
    EXPECT_EQ(shownDate, QDate(2031, 7, 9));
}

TEST_F(PlcDialogs, ChoosingAnErrorsLineOpensTheFileAtTheLine) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(false));
    TraceInfo* item = GetTheTraceClass()->FindByLine((dir + "/demo.kak").c_str(), 4, false);
    ASSERT_NE(item, nullptr);
    tpmap program;
    main->Plc()->GetPM(program);
    Sim([&](SimController& c) { c.PushError(0x80, 0x20, static_cast<std::uint16_t>(item->address + program.Word(6))); });
    // The first form that takes the request opens the file through the editors.
    owners.Clear();
    WhenShown<TPlcInformationsDlg>([&](TPlcInformationsDlg& d) {
        ASSERT_TRUE(WaitFor([&] { return d.Refreshes() > 0; }));
        // Clicking a disabled button does nothing in Qt, so without this check a missing source
        // position would show up only as a file that was not opened.
        ASSERT_TRUE(d.GotoBtn->isEnabled());
        d.GotoBtn->click();
    });
    Action("Control_GetPLCErrors_Action")->trigger();
    EXPECT_EQ(fs::path(owners.openedFile).filename(), "demo.kak");
    EXPECT_EQ(owners.openedLine, 4);
}

// Runs without a connection: the dialog's figures come from the compiled image that SetUp built.
TEST_F(PlcDialogs, TheProgramInformationShowsTheProjectsImage) {
    std::map<std::string, std::string> seen;
    bool memoShown = true;
    WhenShown<TProgInformationsDlg>([&](TProgInformationsDlg& d) {
        ASSERT_TRUE(WaitFor([&] { return d.Fills() > 0; }));
        for (QLabel* l : {d.ProgramVal, d.TargetCpmVal, d.UsedMemoryVal, d.FreeMemoryVal, d.TTableVal})
            seen[platform::FromQString(l->objectName())] = Text(l);
        memoShown = d.MemoTablesL->isVisible();
        // Activated again, it fills again.
        const int fills = d.Fills();
        // Called directly, as a second activation would, and must add exactly one fill.
        d.FormActivate();
        EXPECT_EQ(d.Fills(), fills + 1);
    });
    Action("Program_GetProgramInfo_Action")->trigger();
    const ProgSpaceStr* image = ProgSpaceClass::GetProgSpace();
    EXPECT_EQ(seen["ProgramVal"], "DIALOGS, 1.0");
    EXPECT_EQ(seen["UsedMemoryVal"], std::to_string(image->Word(19)));
    // Free memory is the capacity for the image's type letter less Word(19), the same number
    // expected as used memory. A capacity of 1000 with 300 used would read "700".
    EXPECT_EQ(seen["FreeMemoryVal"],
              std::to_string(ProgramCapacity(image->GetTypeLetter(), 0) - static_cast<long>(image->Word(19))));
    EXPECT_FALSE(memoShown);
}

// Two modules of one unit each; the second with extra data naming its unit.
std::vector<SimModule> TwoModules() {
    std::vector<SimModule> modules(2);
    for (int i = 0; i < 2; ++i) {
        std::vector<std::uint8_t> d(272, 0);
        d[0] = static_cast<std::uint8_t>(i);
        const std::string name = i ? "DO16" : "DI16";
        std::copy(name.begin(), name.end(), d.begin() + 1);
        KvStoreBE16(d.data() + 18, 1);
        d[23] = 16;
        d[78] = 0x7F;
        // Fills slots 0 to 31 at offsets 46 to 77, and must come before the one slot in use is
        // written.
        std::fill_n(d.begin() + 46, 32, 0x7F);
        // The first module uses slot 0, offsets 46 and 240; the second uses slot 16, offsets 62
        // and 256. The hardware dialog later shows the second as "$21" and "2".
        d[i ? 62 : 46] = i ? 0x21 : 0x11;
        d[i ? 256 : 240] = 2;
        modules[static_cast<std::size_t>(i)].descriptor = d;
    }
    // With names 8 bytes wide this is 2 + 256 + 2 = 260 bytes. "Relays" at 2 + 16 * 8 = 130
    // belongs to slot 16, the slot the second module uses. The final length stays 0, so no texts
    // follow.
    std::vector<std::uint8_t> extra(2 + 32 * 8 + 2, 0);
    KvStoreBE16(extra.data(), 8);
    std::memcpy(extra.data() + 2 + 16 * 8, "Relays", 6);
    modules[1].extra = extra;
    return modules;
}

TEST_F(PlcDialogs, TheModulesFileIsWrittenAndOpenedAndTheHardwareShowsATabPerModule) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(false));
    Sim([](SimController& c) { ASSERT_TRUE(c.SetModules(TwoModules())); });
    // The modules were changed after connecting, so the controller has to be read again before its
    // map can show them.
    plc->RequestPlcReinit();
    // The map is the communication thread's while it initialises: read between its passes.
    ASSERT_TRUE(WaitFor([this] {
        TPlcCommThread& thread = *main->Plc()->GetCommThread();
        // Paused only for the single read; the count is copied out so the thread can resume before
        // it is compared. Leaving it paused would keep the map from ever being completed.
        thread.PauseComm();
        const int modules = main->Plc()->IoMap.ModuleCount();
        thread.ResumeComm();
        return modules == 2;
    }));
    std::ofstream(dir + "/tARN.SYS") << "#scan common\n#def DI 0x10, 2\n#def DO 0x20, 0, 2\n#scan\n";
    dialogs->ModulesDefinitions = dir + "/tARN.SYS";
    owners.Clear();
    ASSERT_TRUE(Action("Control_GenerateModulesFile_Action")->isEnabled());
    Action("Control_GenerateModulesFile_Action")->trigger();
    EXPECT_EQ(owners.openedFile, dir + "/demo.hwm");
    // Opened as binary so that the "\r\n" line ends reach the comparison below unchanged.
    std::ifstream in(dir + "/demo.hwm", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("#unit\t0, 1, DI, X0, X_On\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("#unit\t1, 1, DO, Y0, Y_On"), std::string::npos) << file;

    // The hardware dialog with the environment's communication services, as the command makes it.
    TPlcHWConfigDlg d(main.get(), dialogs->HardwareFactory);
    d.show();
    ASSERT_TRUE(WaitFor([&] { return d.Read(); })) << testing::PrintToString(BoxTexts());
    const int tabs = d.TabControl->count();
    d.TabControl->setCurrentIndex(1);
    const std::string secondName = Text(d.RirAzontificationVal);
    std::vector<std::string> secondLines;
    // Joins the six columns of each row with bars, which keeps empty columns visible in the
    // comparison.
    for (int i = 0; i < d.UnitCadrsLB->topLevelItemCount(); ++i) {
        std::string line;
        for (int c = 0; c < 6; ++c)
            line += "|" + platform::FromQString(d.UnitCadrsLB->topLevelItem(i)->text(c));
        secondLines.push_back(line + "|");
    }
    EXPECT_EQ(tabs, 2);
    EXPECT_EQ(secondName, "DO16");
    // Three empty columns, then the 0x21 from offset 62, the 2 from offset 256 and the name from
    // the extra data. A single entry also shows that the slots filled with 0x7F are not listed.
    EXPECT_EQ(secondLines, std::vector<std::string>{"||||$21|2|Relays|"});
}

TEST_F(PlcDialogs, ARefusedLockKeepsTheWaitingLineAndAFailedReadingCloses) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(false));
    // Stands in for the communication services: the lock gives the chosen result and every reading
    // fails. This separates a channel that is not granted from one that is granted but yields
    // nothing.
    struct Refusing : IKvPlcSysCommunication {
        HRESULT lock;
        explicit Refusing(HRESULT l) : lock(l) {}
        HRESULT LockChannel(bool, int) override { return lock; }
        HRESULT GetLStat(tlstat&) override { return E_FAIL; }
        HRESULT GetIoMap(tiomap&) override { return E_FAIL; }
        HRESULT GetDeviceDescr(int, tdd&) override { return E_FAIL; }
        HRESULT GetBlock(std::uint32_t, int, std::uint8_t*, int*) override { return E_FAIL; }
    };
    dialogs->HardwareFactory = [] { return std::make_unique<Refusing>(E_FAIL); };
    std::string line;
    WhenShown<TPlcHWConfigDlg>([&](TPlcHWConfigDlg& d) {
        // The close button becoming enabled shows that the dialog has stopped trying. The waiting
        // line must still be there, because nothing was read to replace it.
        ASSERT_TRUE(WaitFor([&] { return d.CloseBtn->isEnabled(); }));
        line = platform::FromQString(d.UnitCadrsLB->topLevelItem(0)->text(0));
    });
    Action("Control_GetHWConfiguration_Action")->trigger();
    EXPECT_EQ(line, "Wait please, loading configuration...");

    // Now the lock succeeds and the first reading fails. No WhenShown is set up, since the dialog
    // ends itself and nothing would be left to check.
    dialogs->HardwareFactory = [] { return std::make_unique<Refusing>(S_OK); };
    // Drops the boxes of the first part, so the final comparison sees only the message of the
    // failed reading.
    platform::ClearMessageBoxRecords();
    // The dialog closes by itself: the command returns.
    Action("Control_GetHWConfiguration_Action")->trigger();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Communication failure: requested action not proceeded."});
}

TEST_F(PlcDialogs, TheRunnersControllerErrorOpensTheErrorPage) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndSend(false));
    int page = -1;
    WhenShown<TPlcInformationsDlg>([&](TPlcInformationsDlg& d) { page = d.PageControl->currentIndex(); });
    // The callback must be set before it is called on the next line. That call returns only after
    // the check has noted the page and the dialog has been cancelled.
    ASSERT_TRUE(plc->ShowPlcErrorPage);
    plc->ShowPlcErrorPage("Failed");
    EXPECT_EQ(page, 1);
}

} // namespace
