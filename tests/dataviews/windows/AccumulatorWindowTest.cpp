// The accumulator window against the simulated controller: its two registrations, the current operand
// handed to the pass, the formats by key and menu, and its desktop section.
#include "Watch2WindowFixture.h"

#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "compiler/TraceInfo.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "dataviews/windows/TxMemoryForm.h"
#include "dataviews/windows/TxPlcForm.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/controls/TxListBox.h"
#include "kvutils/controls/TxStringGrid.h"
#include "plccomm/TKvWatchObject.h"
#include "plccomm/CommMonitor.h"
#include "plccomm/KvCommCollection.h"
#include "support/SimulatedPlc.h"

#include <QScrollBar>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

// The hook installed in SetUp captures nothing and reads this pointer on each call, so the pointer
// decides which controller the windows get.
TPlcClass* g_plc = nullptr;

// Joins the window fixture to the simulated controller. The order in SetUp matters: the program is
// compiled, the connection made and the channel taken before the window is created, so the window
// finds a current controller from its first moment. TearDown undoes this in reverse, with the
// window going first.
class AccumulatorTest : public Watch2WindowTest, protected SimulatedPlc {
protected:
    void SetUp() override {
        Watch2WindowTest::SetUp();
        MonitorRelease();
        ASSERT_TRUE(CompileSource(std::string(kProgram) + "P 0\n  LD CNT\n  ADD 1\n  WR CNT\nE\n", false, 4));
        ASSERT_NO_FATAL_FAILURE(Connect(true));
        g_plc = plc.get();
        KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
        ASSERT_NO_FATAL_FAILURE(TakeChannel());
        Acc = std::make_unique<TxPlcForm>();
        Acc->resize(300, 240);
        Acc->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Acc.get()));
    }
    void TearDown() override {
        Acc.reset();
        ReleaseChannel();
        KvDataViewsHost::GetCurrentPlc = nullptr;
        g_plc = nullptr;
        // TearDown also runs when an assertion in SetUp failed, so there may be no connection to
        // close.
        if (plc)
            Disconnect();
        Watch2WindowTest::TearDown();
    }
    // One round of data as the window sees it: the pass must end with its done message, then the
    // test delivers the window's message itself. A failed assertion leaves only this helper, not
    // the calling test.
    void Pass() {
        ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
        Acc->Perform(33843);
    }
    // Activation and focus are set again before each key, since a test may have shown or used
    // another window in between.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QApplication::setActiveWindow(Acc.get());
        Acc->List()->setFocus();
        QTest::keyClick(Acc->List(), key, modifiers);
    }
    // The operand is stored high byte first: address 644 is 0x0284 and becomes the bytes 02 84.
    static TraceInfo Word(std::uint16_t address) {
        TraceInfo item;
        item.descriptor = 3;
        KvStoreBE16(item.operand, address);
        return item;
    }

    std::unique_ptr<TxPlcForm> Acc;
};

TEST_F(AccumulatorTest, ShowsPlaceholdersUntilABreakAndHandsTheOperandToThePass) {
    EXPECT_EQ(Acc->windowTitle(), "Acc");
    EXPECT_EQ(IdeWindows().plc, Acc.get());
    EXPECT_TRUE(Acc->S0Object().IsRegistered());
    EXPECT_EQ(registry.CurrentOperand.Object, &Acc->OperandObject());
    Pass();
    // No break, so no context data: the placeholders.
    EXPECT_EQ(Acc->S0Value(), ":::: ::::");
    EXPECT_EQ(Acc->S0Flags(), "::::");
    EXPECT_EQ(Acc->Lines(), (std::vector<std::string>{"A0:", "A1:", "A2:", "A3:", "A4:", "A5:", "A6:", "A7:"}));
    EXPECT_FALSE(Acc->OperandObject().IsRegistered()) << "no operand yet: the pass lets it go";

    // The editor's debug position: a word of R; the next pass takes it over once.
    const TraceInfo item = Word(644);
    // The message carries a bare pointer to the item, which lives to the end of the test. The
    // label changes at once, while the object to be read only waits as Pending until the next pass
    // applies it.
    Acc->Perform(accmsg::CurrentOperand, reinterpret_cast<WPARAM>(&item), 0);
    EXPECT_EQ(Acc->OperandLabel(), "RW4");
    EXPECT_TRUE(registry.CurrentOperand.Pending);
    Pass();
    EXPECT_TRUE(registry.CurrentOperand.Applied);
    EXPECT_FALSE(registry.CurrentOperand.Pending);
    EXPECT_TRUE(Acc->OperandObject().IsRegistered());
    EXPECT_EQ(Acc->OperandObject().Address, 644);
    EXPECT_EQ(Acc->OperandObject().Area, 'R');

    // An immediate shows at once and follows the operand format's keys.
    TraceInfo immediate;
    immediate.descriptor = 6;
    // 10 is stored as 00 0A, which the starting format shows as $000A and the unsigned one as 10.
    KvStoreBE16(immediate.operand, 10);
    Acc->Perform(accmsg::CurrentOperand, reinterpret_cast<WPARAM>(&immediate), 0);
    EXPECT_EQ(Acc->OperandLabel(), "Imm =");
    EXPECT_EQ(Acc->OperandValue(), "$000A");
    // With Shift the key sets the operand's format; with Ctrl alone it acts on the stack's.
    Key(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Acc->OperandFormat(), 11);
    EXPECT_EQ(Acc->OperandValue(), "10");
    // The object is still registered for RW4 from the earlier pass, so this pass has to release
    // it.
    Pass();
    EXPECT_FALSE(Acc->OperandObject().IsRegistered()) << "an immediate is not read";

    // No position: label and value go.
    Acc->Perform(accmsg::CurrentOperand, 0, 0);
    EXPECT_EQ(Acc->OperandLabel(), "");
    EXPECT_EQ(Acc->OperandValue(), "");
}

TEST_F(AccumulatorTest, FormatsWidthsAndTheDesktopSection) {
    // Ctrl+B adds binary; the formats never become empty.
    Key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(Acc->StackFormats(), accfmt::Binary | accfmt::Hex | accfmt::Unsigned);
    // Each key toggles its own format: B leaves hex and unsigned, X leaves unsigned, and U would
    // leave nothing, so hex comes back.
    for (Qt::Key key : {Qt::Key_B, Qt::Key_X, Qt::Key_U})
        Key(key, Qt::ControlModifier);
    EXPECT_EQ(Acc->StackFormats(), accfmt::Hex);
    Key(Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(Acc->WideStack());
    Acc->UpdateMenus();
    EXPECT_EQ(Acc->Action("Stack_Narrow")->text(), "16 bits stack");
    EXPECT_EQ(Acc->Action("Stack_Wide")->text(), "32 bits stack");
    EXPECT_FALSE(Acc->Action("Stack_Float")->isVisible()) << "floats only on the largest controllers";

    // A narrow window scrolls its lines.
    Key(Qt::Key_B, Qt::ControlModifier);
    Acc->resize(80, 240);
    QApplication::processEvents();
    Acc->UpdateScrollExtent();
    EXPECT_TRUE(Acc->ScrollBar()->isVisible());

    // The process number keeps test runs at the same time from sharing a file.
    const std::string file = (std::filesystem::temp_directory_path() / ("accwin-" + std::to_string(getpid()))).string();
    {
        // The stream lives only in this block, so the file is closed before it is read back.
        KvOFStream out(file);
        Acc->SaveDesktopSection(out);
    }
    // Width and operand format are moved away from the saved state, otherwise the checks after
    // loading would pass even if nothing was loaded.
    Key(Qt::Key_1, Qt::ControlModifier);
    Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    {
        SectionFileTokenizer in(file);
        Acc->LoadDesktopSection(in);
    }
    std::filesystem::remove(file);
    EXPECT_TRUE(Acc->WideStack());
    EXPECT_EQ(Acc->StackFormats(), accfmt::Binary | accfmt::Hex);
    // No operand format key came before the save, so 10 is the format the window started with.
    EXPECT_EQ(Acc->OperandFormat(), 10);
}

// At a breakpoint laid in slot 1 through the debug context: S0's flags, the eight stack lines, and a
// memory window on the context data shows the trap's value of the counter.
TEST_F(AccumulatorTest, AtABreakShowsS0TheStackAndTheTrapsData) {
    KvDebugContext debug;
    plc->AskRestart = false;
    ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    ASSERT_TRUE(plc->run(ctx)) << ctx.Status << " " << ctx.ReplyCode;
    TxMemoryForm memory;
    memory.resize(420, 200);
    memory.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memory));
    memory.SetCommunication(true);
    memory.Perform(memmsg::GoToMemory, reinterpret_cast<WPARAM>("CNT"), 0);
    // The cell is read back with std::stoi at the end, so the format has to give plain decimal
    // text.
    memory.SetFormat(3);
    memory.SetContextData(true);
    memory.Perform(33843);
    EXPECT_TRUE(memory.IsContextData());
    // Repeats passes until the condition holds, for at most five seconds. Pass serves the
    // accumulator window only, so the memory window gets its message here. The condition is tested
    // after a pass, never before the first.
    auto passUntil = [this, &memory](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            Pass();
            memory.Perform(33843);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    const std::uint32_t wr = ProcessInstructionAddress(3, 4);
    ASSERT_NE(wr, 0u);
    {
        // The lock covers both allocating and filling the slot, and ends with the block so that
        // the passes below run without it.
        KvLockUnlockDebugContext lock(debug);
        // The slot comes back as a mask, not an index; SetDebugRequest takes the same mask, and
        // MaskToIndex is needed to see that it is slot 1.
        const DWORD slot = debug.AllocDebugRequest(KvDebugContext::BREAKPOINT_MASK);
        ASSERT_EQ(KvDebugContext::MaskToIndex(slot), 1);
        tbrkcfg request;
        request.Flags = tbrkcfg::ENABLED | tbrkcfg::STAYS_LAID;
        request.Action = 2;
        // The request's address counts from the value in word 3 of the program space, so that base
        // is taken off.
        request.CodeAddress = wr - ProgSpaceClass::GetProgSpace()->Word(3);
        debug.SetDebugRequest(slot, &request);
    }
    ASSERT_TRUE(passUntil([this] { return Acc->S0Flags() != "::::"; })) << "the program stops at the trap";
    EXPECT_EQ(Acc->S0Flags().size(), 4u);
    EXPECT_EQ(Acc->S0Value().size(), 9u);
    // The placeholder is nine characters long too, but has a space here; the underscore proves a
    // real value.
    EXPECT_EQ(Acc->S0Value()[4], '_');
    const std::vector<std::string> lines = Acc->Lines();
    ASSERT_EQ(lines.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        // A placeholder line ends at the colon, so the space after it already shows that a value
        // follows.
        EXPECT_EQ(lines[std::size_t(i)].substr(0, 4), std::string("A") + char('0' + i) + ": ") << lines[std::size_t(i)];
        EXPECT_NE(lines[std::size_t(i)].find('$'), std::string::npos) << lines[std::size_t(i)];
    }
    // The context memory window: the counter as the trap recorded it.
    ASSERT_TRUE(passUntil([&memory] {
        // GoToMemory made the counter's cell the current one; until it holds a digit, no value has
        // arrived.
        const std::string cell = memory.CellText(memory.Grid()->currentRow(), memory.Grid()->currentColumn());
        return cell.find_first_of("0123456789") != std::string::npos;
    }));
    TKvWatchObject counter("CNT");
    int cpu = -1;
    ASSERT_TRUE(counter.ResolveType(true, &cpu));
    std::uint8_t bytes[2] = {};
    ASSERT_TRUE(plc->getData('R', counter.Address, 2, bytes, ctx));
    const std::string cell = memory.CellText(memory.Grid()->currentRow(), memory.Grid()->currentColumn());
    // The low byte comes first in the controller's reply: 2C 01 would be 44 + 256 = 300.
    EXPECT_EQ(std::stoi(cell), bytes[0] | bytes[1] << 8) << "stopped at the trap, the unit keeps the value";
}

} // namespace
