// The accumulator window against the simulated controller: its two registrations, the current operand
// handed to the pass, the formats by key and menu, and its desktop section.
#include "Watch2WindowFixture.h"

#include "compiler/TraceInfo.h"
#include "dataviews/windows/TxPlcForm.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/controls/TxListBox.h"
#include "plccomm/CommMonitor.h"
#include "plccomm/KvCommCollection.h"
#include "support/SimulatedPlc.h"

#include <QScrollBar>

#include <filesystem>
#include <unistd.h>

namespace {

TPlcClass* g_plc = nullptr;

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
        if (plc)
            Disconnect();
        Watch2WindowTest::TearDown();
    }
    void Pass() {
        ASSERT_EQ(RunPass(), KvCommCollection::PassDoneMessage);
        Acc->Perform(33843);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QApplication::setActiveWindow(Acc.get());
        Acc->List()->setFocus();
        QTest::keyClick(Acc->List(), key, modifiers);
    }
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
    KvStoreBE16(immediate.operand, 10);
    Acc->Perform(accmsg::CurrentOperand, reinterpret_cast<WPARAM>(&immediate), 0);
    EXPECT_EQ(Acc->OperandLabel(), "Imm =");
    EXPECT_EQ(Acc->OperandValue(), "$000A");
    Key(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Acc->OperandFormat(), 11);
    EXPECT_EQ(Acc->OperandValue(), "10");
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

    const std::string file = (std::filesystem::temp_directory_path() / ("accwin-" + std::to_string(getpid()))).string();
    {
        KvOFStream out(file);
        Acc->SaveDesktopSection(out);
    }
    Key(Qt::Key_1, Qt::ControlModifier);
    Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    {
        SectionFileTokenizer in(file);
        Acc->LoadDesktopSection(in);
    }
    std::filesystem::remove(file);
    EXPECT_TRUE(Acc->WideStack());
    EXPECT_EQ(Acc->StackFormats(), accfmt::Binary | accfmt::Hex);
    EXPECT_EQ(Acc->OperandFormat(), 10);
}

} // namespace
