// The memory windows and the go-to-address dialog against the simulated controller running a compiled
// program: values per pass, keys, a value typed into a cell, going to operands, and the errors a user sees.
#include "Watch2WindowFixture.h"

#include "dataviews/windows/TKvAvailableTablesForm.h"
#include "dataviews/windows/TKvGotoAddressForm.h"
#include "dataviews/windows/TxMemoryForm.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/controls/TxStringGrid.h"
#include "plccomm/CommMonitor.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TKvWatchObject.h"
#include "support/SimulatedPlc.h"

#include <QComboBox>
#include <QScrollBar>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

TPlcClass* g_plc = nullptr;

class MemorySimTest : public Watch2WindowTest, protected SimulatedPlc {
protected:
    void SetUp() override {
        Watch2WindowTest::SetUp();
        MonitorRelease();
        TKvGotoAddressForm::ChannelTimeoutMs = 300;
    }
    void TearDown() override {
        Memory.reset();
        TKvGotoAddressForm::ChannelTimeoutMs = 5000;
        ReleaseChannel();
        KvDataViewsHost::GetCurrentPlc = nullptr;
        g_plc = nullptr;
        if (plc)
            Disconnect();
        Watch2WindowTest::TearDown();
    }
    // The program counts CNT up in every cycle and runs; Memory 1 shows R.
    void StartCounting(int cpuType = 4, const std::string& more = {}, std::int32_t databox = 0) {
        auto compiled =
            CompileSource(std::string(kProgram) + more + "P 0\n  LD CNT\n  ADD 1\n  WR CNT\nE\n", false, cpuType);
        ASSERT_TRUE(compiled);
        ASSERT_NO_FATAL_FAILURE(Connect(true, cpuType, databox));
        g_plc = plc.get();
        KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
        ASSERT_NO_FATAL_FAILURE(TakeChannel());
        plc->AskRestart = false;
        ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
        ASSERT_TRUE(plc->run(ctx)) << ctx.Status << " " << ctx.ReplyCode;
        Memory = std::make_unique<TxMemoryForm>();
        Memory->resize(520, 260);
        Memory->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Memory.get()));
        Memory->SetCommunication(true);
        Boxes.clear();
    }
    void Pass() {
        ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
        Memory->Perform(memmsg::PassDone);
    }
    std::string Current() const {
        return Memory->CellText(Memory->Grid()->currentRow(), Memory->Grid()->currentColumn());
    }
    void FocusMemory() {
        QApplication::setActiveWindow(Memory.get());
        Memory->Grid()->setFocus();
        QApplication::processEvents();
    }
    void CtrlKey(Qt::Key key, Qt::KeyboardModifiers more = Qt::NoModifier) {
        QTest::keyClick(Memory->Grid(), key, Qt::ControlModifier | more);
    }
    // Types the text into the current cell's editor and presses Enter, the channel free meanwhile.
    void TypeIntoCell(const std::string& text, bool freeChannel = true) {
        if (freeChannel)
            ReleaseChannel();
        QTest::keyClick(Memory->Grid(), Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor, Memory->Grid()) << "no cell editor";
        QTest::keyClicks(editor, QString::fromStdString(text));
        QTest::keyClick(editor, Qt::Key_Return);
        // The item view commits what Enter confirmed from its event loop.
        QApplication::processEvents();
        if (freeChannel) {
            ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
        }
    }
    // The go-to message another window sends the first memory window.
    void SendGoTo(const std::string& operand, bool asIndex, bool justify, TxMemoryForm* to = nullptr) {
        (to ? to : Memory.get())
            ->Perform(asIndex ? memmsg::GoToMemoryAsIndex : memmsg::GoToMemory,
                      reinterpret_cast<WPARAM>(operand.c_str()), justify ? 1 : 0);
    }

    std::unique_ptr<TxMemoryForm> Memory;
};

TEST_F(MemorySimTest, TheCounterChangesPerPassAndATypedValueReadsBack) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    EXPECT_EQ(Memory->windowTitle(), "Memory 1");
    ASSERT_NE(TxMemoryForm::Second(), nullptr);
    EXPECT_EQ(TxMemoryForm::Second()->windowTitle(), "Memory 2");
    EXPECT_EQ(Memory->AreaButton()->text(), "R");
    EXPECT_TRUE(Memory->CommObject().IsRegistered());

    // Ctrl+W shows words; Ctrl+X switches to X, the main window's Cut never sees it.
    FocusMemory();
    CtrlKey(Qt::Key_W);
    EXPECT_EQ(Memory->Modifier(), 'W');
    EXPECT_EQ(Memory->TypeButton()->text(), "Word");
    CtrlKey(Qt::Key_X);
    EXPECT_EQ(Memory->AreaButton()->text(), "X");
    CtrlKey(Qt::Key_R);
    EXPECT_EQ(Memory->Area(), 'R');

    // Go to the counter: its cell changes from pass to pass.
    windowstest::WhenModal([](QWidget* modal) {
        if (auto* dialog = dynamic_cast<TKvGotoAddressForm*>(modal)) {
            dialog->SetOperandText("CNT");
            dialog->UseAddressBtn->click();
        }
    });
    CtrlKey(Qt::Key_G);
    TKvWatchObject counter("CNT");
    int cpu = -1;
    ASSERT_TRUE(counter.ResolveType(true, &cpu));
    EXPECT_EQ(Memory->ItemPanel()->text().toStdString(), "  RW" + std::to_string(counter.Address - 640));
    Pass();
    const std::string first = Current();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Pass();
    const std::string second = Current();
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first.find_first_not_of(" :"), std::string::npos) << "a value, not a placeholder: " << first;
    EXPECT_NE(first, second);

    // A register typed in place: 1234 in a hexadecimal cell writes $1234, read back at the next pass.
    SendGoTo("RW20", false, false);
    EXPECT_EQ(Memory->ItemPanel()->text().toStdString(), "  RW20");
    FocusMemory();
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell("1234"));
    EXPECT_EQ(Boxes, std::vector<std::string>{});
    Pass();
    EXPECT_EQ(Current(), "1234");
    std::uint8_t bytes[2] = {};
    ASSERT_TRUE(plc->getData('R', 660, 2, bytes, ctx));
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x1234);

    // A bad number: the evaluator's words, nothing written.
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell("12x"));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].rfind("Chyba - ", 0), 0u) << Boxes[0];
    EXPECT_EQ(Boxes[0].back(), '.');
    Pass();
    EXPECT_EQ(Current(), "1234");

    // The channel held elsewhere: the write says so.
    Boxes.clear();
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell("99", false));
    EXPECT_EQ(Boxes, std::vector<std::string>{"Error: Communication port not released."});
    Pass();
    EXPECT_EQ(Current(), "1234");
}

TEST_F(MemorySimTest, GoToResultsAndErrors) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    // An unknown operand: the error, and the dialog stays open until cancelled.
    bool stayedOpen = false;
    windowstest::WhenModal([&stayedOpen](QWidget* modal) {
        auto* dialog = dynamic_cast<TKvGotoAddressForm*>(modal);
        if (!dialog)
            return;
        dialog->SetOperandText("FOO");
        dialog->UseAddressBtn->click();
        stayedOpen = dialog->isVisible();
        dialog->CancelBtn->click();
    });
    FocusMemory();
    CtrlKey(Qt::Key_G);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(Boxes, std::vector<std::string>{"Error, unknown operand 'FOO'."});

    // R101 as words with justify: the selected cell starts at R101.
    Boxes.clear();
    SendGoTo("RW101", false, true);
    EXPECT_EQ(Memory->Modifier(), 'W');
    EXPECT_EQ(Memory->ByteOffset(), 1);
    EXPECT_EQ(Memory->ItemPanel()->text().toStdString(), ">  RW101");
    // A bit: the window shows binary bytes.
    SendGoTo("R100.3", false, false);
    EXPECT_EQ(Memory->Modifier(), 'B');
    EXPECT_EQ(Memory->DisplayType(), 1);
    EXPECT_EQ(Memory->ItemPanel()->text().toStdString(), "  R100");

    // A data-box index in a register that is no long: 9111, nothing changes.
    SendGoTo("RW10", true, false);
    EXPECT_EQ(Boxes, std::vector<std::string>{"Error, operand must be LONG type."});
    EXPECT_EQ(Memory->Area(), 'R');
    EXPECT_EQ(Memory->DisplayType(), 1);
    // The second window takes no go-to message.
    TxMemoryForm* second = TxMemoryForm::Second();
    const std::uint8_t area = second->Area();
    SendGoTo("X3", false, false, second);
    EXPECT_EQ(second->Area(), area);
    EXPECT_EQ(Boxes.size(), 1u);

    // A long index pointing beyond the controller's data box shows no page.
    TKvWatchObject index("RL40");
    int cpu = -1;
    ASSERT_TRUE(index.ResolveType(true, &cpu));
    const std::uint8_t far[4] = {0, 0, 0x10, 0}; // 0x100000
    ASSERT_TRUE(plc->setData('R', index.Address, 4, far, ctx));
    ReleaseChannel();
    SendGoTo("RL40", true, false);
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Memory->Area(), 'R');
}

TEST_F(MemorySimTest, ATableChosenInTheTableDialogShowsItsValues) {
    ASSERT_NO_FATAL_FAILURE(StartCounting(4, "#TABLE WORD CURVE = 10, 20, 30\n"));
    ASSERT_GT(plc->TableCount, 0u);
    int chosen = -1;
    windowstest::WhenModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<TKvAvailableTablesForm*>(modal);
        if (!dialog)
            return;
        for (int n = 0; n < int(plc->TableCount); ++n) {
            if (dialog->Entry(n) == 0) {
                // A table that does not exist cannot be chosen.
                dialog->PreSelect(n);
                QTest::keyClick(dialog->Grid, Qt::Key_Return);
                if (!dialog->isVisible())
                    return;
            } else if (chosen < 0) {
                chosen = n;
            }
        }
        dialog->PreSelect(chosen);
        QTest::keyClick(dialog->Grid, Qt::Key_Return);
    });
    FocusMemory();
    ReleaseChannel();
    CtrlKey(Qt::Key_T);
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(Memory->Area(), 'T');
    EXPECT_EQ(Memory->TableNumber(), chosen);
    EXPECT_EQ(Memory->AreaButton()->text().toStdString(), "T" + std::to_string(chosen));
    FocusMemory();
    CtrlKey(Qt::Key_W);
    CtrlKey(Qt::Key_U);
    EXPECT_EQ(Memory->ItemCount(), 3);
    Pass();
    EXPECT_EQ(Memory->CellText(0, 1), "   10");
    EXPECT_EQ(Memory->CellText(0, 2), "   20");
    EXPECT_EQ(Memory->CellText(0, 3), "   30");
    EXPECT_EQ(Memory->CellText(0, 4), "");
    // Another area and back keeps the table's number for the dialog.
    CtrlKey(Qt::Key_R);
    EXPECT_EQ(Memory->TableNumber(), chosen);
}

TEST_F(MemorySimTest, ChangesWaitForTheLockHeldElsewhereAndTheSectionRoundTrips) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    Memory->CommChanges().TimeoutMs = 20;
    // A new area while another holder keeps the loop: shown at once, read from the first free pass on.
    ASSERT_TRUE(registry.LockCommLoop(100));
    Memory->SetArea('S');
    EXPECT_EQ(Memory->AreaButton()->text(), "S");
    EXPECT_TRUE(Memory->CommChanges().HasPending());
    EXPECT_EQ(Memory->CommObject().Area, 'R') << "the pass's target is not touched without the lock";
    Memory->SetRefreshActive(false);
    Memory->SetRefreshActive(true);
    EXPECT_EQ(Memory->CommChanges().PendingCount(), 3u);
    registry.UnlockCommLoop();
    Pass();
    EXPECT_FALSE(Memory->CommChanges().HasPending());
    EXPECT_EQ(Memory->CommObject().Area, 'S');
    EXPECT_TRUE(Memory->CommObject().IsActive());
    Pass();
    EXPECT_EQ(Memory->CellText(0, 1).find(':'), std::string::npos) << Memory->CellText(0, 1);

    // The window's section written and read back, as over a restart.
    Memory->SetArea('R');
    Memory->SetModifier('W');
    Memory->SetFormat(3);
    Memory->SetByteOffset(1);
    const std::string file = (std::filesystem::temp_directory_path() / ("memwin-r-" + std::to_string(getpid()))).string();
    {
        KvOFStream out(file);
        Memory->SaveDesktopSection(out);
    }
    Memory->SetArea('X');
    Memory->SetModifier('B');
    Memory->SetByteOffset(0);
    {
        SectionFileTokenizer in(file);
        Memory->LoadDesktopSection(in);
    }
    std::filesystem::remove(file);
    EXPECT_EQ(Memory->Area(), 'R');
    EXPECT_EQ(Memory->Modifier(), 'W');
    EXPECT_EQ(Memory->DisplayType(), 7);
    EXPECT_EQ(Memory->ByteOffset(), 1);
}

TEST_F(MemorySimTest, AnOperandEnteredWithOkJoinsTheHistoryOnce) {
    ASSERT_NO_FATAL_FAILURE(StartCounting());
    TKvGotoAddressForm::History().clear();
    for (const char* operand : {"RW4", "RW6", "RW4"}) {
        windowstest::WhenModal([operand](QWidget* modal) {
            if (auto* dialog = dynamic_cast<TKvGotoAddressForm*>(modal)) {
                dialog->SetOperandText(operand);
                dialog->UseAddressBtn->click();
            }
        });
        FocusMemory();
        CtrlKey(Qt::Key_G);
    }
    EXPECT_EQ(TKvGotoAddressForm::History(), (std::vector<std::string>{"RW6", "RW4"}));
    TKvGotoAddressForm dialog;
    EXPECT_EQ(dialog.OperandE->count(), 2);
    EXPECT_EQ(dialog.OperandE->itemText(0).toStdString(), "RW6");
    EXPECT_EQ(Memory->ItemPanel()->text().toStdString(), "  RW4");
}

TEST_F(MemorySimTest, ALongRegisterIndexesTheDataBox) {
    ASSERT_NO_FATAL_FAILURE(StartCounting(4, {}, 24));
    ASSERT_EQ(plc->NotepadSize, 3u * 8192u);
    TKvWatchObject index("RL40");
    int cpu = -1;
    ASSERT_TRUE(index.ResolveType(true, &cpu));
    const std::uint8_t at[4] = {0x10, 0x40, 0, 0}; // 0x4010: page 2, byte 16
    ASSERT_TRUE(plc->setData('R', index.Address, 4, at, ctx));
    const std::uint8_t mark[2] = {0xAB, 0xCD};
    ASSERT_TRUE(plc->setData(char(0x80), 0x4010, 2, mark, ctx));
    ReleaseChannel();
    SendGoTo("RL40", true, false);
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    EXPECT_EQ(Boxes, std::vector<std::string>{});
    EXPECT_EQ(Memory->Area(), 0x80);
    EXPECT_EQ(Memory->AreaButton()->text(), "D-Box");
    EXPECT_EQ(Memory->Page(), 2);
    EXPECT_TRUE(Memory->PageBar()->isVisible());
    EXPECT_EQ(Memory->PageBar()->maximum(), 2);
    EXPECT_EQ(Memory->CurrentItem(), 16);
    Pass();
    EXPECT_EQ(Current(), "AB");
    // Ctrl+Left and Ctrl+Right turn the pages.
    FocusMemory();
    QTest::keyClick(Memory->Grid(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(Memory->Page(), 1);
    // An index at or beyond the data box shows no page outside it.
    const std::uint8_t beyond[4] = {0, 0x60, 0, 0}; // 0x6000: page 3
    ASSERT_TRUE(plc->setData('R', index.Address, 4, beyond, ctx));
    ReleaseChannel();
    SendGoTo("RL40", true, false);
    ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    EXPECT_EQ(Memory->Page(), 1);
}

TEST_F(MemorySimTest, AType1ControllerHasNoQuadTypes) {
    ASSERT_NO_FATAL_FAILURE(StartCounting(1));
    // A desktop that stored a double shows a float once communication is on.
    const std::string file = (std::filesystem::temp_directory_path() / ("memwin-t-" + std::to_string(getpid()))).string();
    {
        KvMemoryWinSettings s;
        s.Modifier = 'D';
        s.Format = 18;
        KvOFStream out(file);
        WriteMemoryWinSection(out, "memwin1", s, nullptr);
    }
    SectionFileTokenizer in(file);
    Memory->LoadDesktopSection(in);
    std::filesystem::remove(file);
    Memory->SetCommunication(true);
    EXPECT_EQ(Memory->Modifier(), 'F');
    Memory->UpdateMenus();
    EXPECT_FALSE(Memory->Action("Type_Quad")->isEnabled());
    EXPECT_FALSE(Memory->Action("Type_Double")->isEnabled());
    EXPECT_EQ(Memory->TypeButton()->text(), "Float");
    // Area sizes of this type: 512 bytes of R as bytes.
    FocusMemory();
    CtrlKey(Qt::Key_B);
    EXPECT_EQ(Memory->ItemCount(), 512);
    // A grid cell reads the area's bytes once the pass delivers them.
    Pass();
    EXPECT_NE(Memory->CellText(0, 1).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(Memory->CellText(0, 1).find(':'), std::string::npos);
}

} // namespace
