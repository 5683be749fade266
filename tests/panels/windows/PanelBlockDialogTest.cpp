// The block dialog as the user works in it: frames and fills written into the marked block, the
// sample, and the characters chosen kept for the next time.
#include "PanelWindowFixture.h"

#include "kvutils/controls/TKv16ColorSelector.h"
#include "panels/KvPanelFrame.h"
#include "panels/KvSemiGraphChars.h"
#include "panels/windows/TKvWhatWithPanelSelection.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace {

class PanelBlockDialog : public PanelWindowTest {
protected:
    // The dialog keeps the chosen characters in these two globals, which outlive a test. Without
    // the reset, the '#' chosen in the last test would become the starting frame character of
    // whichever test runs next.
    void TearDown() override {
        PanelFrameChar = '*';
        PanelFillChar = ' ';
        PanelWindowTest::TearDown();
    }
    // Where char is signed, a code above 127 would be negative and never equal the unsigned code
    // it is compared with.
    std::uint8_t Code(int line, int column) const { return static_cast<std::uint8_t>(Cell(line, column)); }
    // GetCell's result is ignored and 0 is also the colour black, so ask only for cells inside the
    // panel.
    std::uint32_t Fore(int line, int column) const {
        std::uint8_t c = 0;
        std::uint32_t fg = 0, bg = 0;
        Form->Panel().GetCell(line, column, c, fg, bg);
        return fg;
    }
    std::uint32_t Back(int line, int column) const {
        std::uint8_t c = 0;
        std::uint32_t fg = 0, bg = 0;
        Form->Panel().GetCell(line, column, c, fg, bg);
        return bg;
    }
};

} // namespace

TEST_F(PanelBlockDialog, AOneLineBlockGetsALineTheDialogStaysOpenAfterUse) {
    ASSERT_TRUE(MakeForm());
    windowstest::UseLanguage(LANG_ID_CZECH);
    Form->Localize();
    EXPECT_FALSE(Form->PaintBlockBtn->isEnabled()) << "no block, no dialog";
    Form->Block = {3, 2, 7, 2};
    Form->UpdateToolBar();
    ASSERT_TRUE(Form->PaintBlockBtn->isEnabled());
    bool stayed = false, fillOff = false;
    int rows = 0;
    std::string title;
    // Has to be set up before the click on PaintBlockBtn, which returns only once the modal dialog
    // is closed. The results go into locals and are compared after that.
    windowstest::WhenModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<TKvWhatWithPanelSelection*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle().toStdString();
        rows = dialog->SampleRows();
        fillOff = !dialog->HowFillGB->isEnabled();
        // Visibility is read between the two clicks, since Cancel closes the dialog. Without the
        // Cancel click the test would hang in the modal loop.
        dialog->UseBtn->click();
        stayed = dialog->isVisible();
        dialog->CancelBtn->click();
    });
    Form->PaintBlockBtn->click();
    EXPECT_EQ(title, "Vykreslení označeného bloku ");
    EXPECT_TRUE(stayed) << "Po&užít keeps the dialog open";
    EXPECT_EQ(rows, 1) << "a one-row sample";
    EXPECT_TRUE(fillOff);
    for (int column = 3; column <= 7; ++column)
        EXPECT_EQ(Code(2, column), SgSingleHorz) << column;
    EXPECT_EQ(Code(2, 8), ' ');
    EXPECT_TRUE(Form->Document().IsModified());
}

TEST_F(PanelBlockDialog, RecolouringKeepsTheCharactersAndAsFrameFillsInTheColoursOfThatMoment) {
    ASSERT_TRUE(MakeForm());
    // Each column gets its own letter, 'b' in column 1 to 'f' in column 5, so a character moved or
    // overwritten by recolouring would show.
    for (int line = 1; line <= 4; ++line)
        for (int column = 1; column <= 5; ++column)
            Form->Panel().SetCell(line, column, static_cast<std::uint8_t>('a' + column), 0xC0C0C0, 0);
    Form->Block = {1, 1, 5, 4};
    {
        // Used without being shown: Init takes over the form's block and Use writes into its
        // panel. The inner scope destroys this dialog before the second one is made.
        TKvWhatWithPanelSelection dialog(Form.get());
        dialog.Init(*Form);
        dialog.HowPaintButtons->button(FrameRecolour)->click();
        dialog.FramePenColorSel->SetSelectedColor(0x0000FF);
        dialog.FrameBrushColorSel->SetSelectedColor(0xFFFF00);
        dialog.Use();
    }
    EXPECT_EQ(Cell(1, 1), 'b') << "only the colours change";
    EXPECT_EQ(Cell(2, 5), 'f');
    EXPECT_EQ(Fore(1, 1), 0x0000FFu);
    EXPECT_EQ(Back(2, 5), 0xFFFF00u);
    EXPECT_EQ(Back(2, 3), 0u) << "no fill: the inside as it was";

    TKvWhatWithPanelSelection dialog(Form.get());
    dialog.Init(*Form);
    dialog.FramePenColorSel->SetSelectedColor(0x00FF00);
    dialog.FrameBrushColorSel->SetSelectedColor(0x800000);
    // The click copies the frame colours of this moment, 0x00FF00 and 0x800000, into the fill, so
    // it must come after those two are set and before the brush changes. The inside then ends with
    // 0x800000 and the edge with 0x000080.
    dialog.HowFill_AsFrame->click();
    // A later frame colour does not reach the fill.
    dialog.FrameBrushColorSel->SetSelectedColor(0x000080);
    // A QImage copy keeps its pixels when the original is painted on later, so this still holds
    // the earlier sample at the final comparison.
    const QImage before = dialog.SampleImage();
    dialog.DrawExample();
    dialog.Use();
    EXPECT_EQ(Code(1, 1), SgSingleDownRight);
    EXPECT_EQ(Code(4, 5), SgSingleUpLeft);
    EXPECT_EQ(Cell(2, 3), ' ') << "filled with the fill character";
    EXPECT_EQ(Fore(2, 3), 0x00FF00u);
    EXPECT_EQ(Back(2, 3), 0x800000u);
    EXPECT_EQ(Back(1, 3), 0x000080u);
    EXPECT_NE(before, dialog.SampleImage()) << "the sample follows the colours";
}

TEST_F(PanelBlockDialog, TheChosenFrameCharacterIsOfferedAgainInAnotherWindow) {
    ASSERT_TRUE(MakeForm());
    Form->Block = {2, 2, 6, 5};
    {
        TKvWhatWithPanelSelection dialog(Form.get());
        dialog.Init(*Form);
        // Choosing a plain character as frame enables its button and disables the joining of
        // lines, which applies to line characters.
        dialog.HowPaintButtons->button(FrameCharacter)->click();
        ASSERT_TRUE(dialog.FrameCharBtn->isEnabled());
        EXPECT_FALSE(dialog.ConnectLinesCB->isEnabled());
        // Answers the character window that FrameCharBtn opens, so it must be set before that
        // click.
        windowstest::WhenModal([](QWidget* modal) {
            auto* characters = dynamic_cast<TKvSemiGraphCharSelection*>(modal);
            ASSERT_NE(characters, nullptr);
            characters->SetChar('#');
            characters->OkBtn->click();
        });
        dialog.FrameCharBtn->click();
        dialog.Use();
    }
    EXPECT_EQ(Cell(2, 2), '#');
    EXPECT_EQ(Cell(3, 6), '#');
    // This form has its own panel and its own dialog, and the first dialog is already destroyed,
    // so '#' can reach it only through the remembered global character.
    TKvPanelForm other(nullptr, dir + "/other.pnk");
    other.Block = {1, 1, 3, 3};
    TKvWhatWithPanelSelection again(&other);
    again.Init(other);
    EXPECT_EQ(again.Settings().FrameChar, '#');
}
