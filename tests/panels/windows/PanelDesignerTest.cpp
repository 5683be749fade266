// The designer as the user works in it: typing in the pattern colours, placing the pattern character,
// objects made, moved and deleted, the read-only panel, the status line and the caption, the modes.
#include "PanelWindowFixture.h"

#include "panels/KvSemiGraphChars.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>
#include <QToolButton>

using PanelDesigner = PanelWindowTest;

// Nothing has been written under this name, so the window starts with an empty panel of 65 lines
// by 130 columns. It stays unmodified and shows no message, unlike a file that is there but holds
// no panel.
TEST_F(PanelDesigner, AFileThatCannotBeReadShowsABlankPanelUnderItsName) {
    ASSERT_TRUE(MakeForm(dir + "/panel.pnk"));
    const KvPanelData& panel = Form->Panel();
    ASSERT_EQ(panel.Lines.size(), 65u);
    for (const std::string& line : panel.Lines)
        ASSERT_EQ(line, std::string(130, ' '));
    std::uint8_t c = 0;
    // The background starts at 1 because 0 is the value expected; otherwise the check would pass
    // even if GetCell wrote nothing.
    std::uint32_t fg = 0, bg = 1;
    // The last cell of the last line, so the colours are known to reach the far corner too.
    ASSERT_TRUE(panel.GetCell(65, 130, c, fg, bg));
    EXPECT_EQ(fg, 0xC0C0C0u);
    EXPECT_EQ(bg, 0u);
    EXPECT_FALSE(Form->Document().IsModified());
    EXPECT_TRUE(Form->windowTitle().endsWith("panel.pnk")) << Form->windowTitle().toStdString();
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(PanelDesigner, ShiftSpacePlacesThePatternAndTypingStopsAtTheLastColumn) {
    ASSERT_TRUE(MakeForm());
    Form->PatternChar = 'A';
    PatternForeColor = 0x00FFFF;
    PatternBackColor = 0x800000;
    CaretAt(1, 5);
    // The key carries a space as its text as well. Only the pattern character may land, and the
    // caret moves one column.
    Key(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(Cell(1, 5), 'A');
    EXPECT_EQ(Form->Editor->CaretColumn(), 6);
    EXPECT_EQ(Cell(1, 6), ' ') << "the space of the key is swallowed";
    std::uint8_t c = 0;
    std::uint32_t fg = 0, bg = 0;
    Form->Panel().GetCell(1, 5, c, fg, bg);
    EXPECT_EQ(fg, 0x00FFFFu);
    EXPECT_EQ(bg, 0x800000u);
    // From column 6 the two characters take the caret to 8: "b" in column 6 and the space in
    // column 7.
    Type("b ");
    EXPECT_EQ(Cell(1, 6), 'b');
    EXPECT_EQ(Form->Editor->CaretColumn(), 8) << "a plain space is typed";
    EXPECT_TRUE(Form->Document().IsModified());
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Form->Editor->CaretColumn(), 7);

    CaretAt(2, 130);
    // "x" fills column 130 and leaves the caret at 131, where "y" finds no cell; the line must not
    // grow for it.
    Type("xy");
    EXPECT_EQ(Cell(2, 130), 'x');
    EXPECT_EQ(Form->Editor->CaretColumn(), 131);
    EXPECT_EQ(Form->Panel().Lines[1].size(), 130u) << "nothing past the last column";
    // End goes to the last column itself, not to the place after it where typing had left the
    // caret.
    Key(Qt::Key_End);
    EXPECT_EQ(Form->Editor->CaretColumn(), 130);
    // A character the cells cannot hold is not placed.
    CaretAt(3, 1);
    // One Chinese character, three bytes in UTF-8, while a cell holds a single byte. The event is
    // built by hand with key code 0, so the text is all it carries.
    QKeyEvent chinese(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xe4\xb8\xad"));
    QApplication::sendEvent(Form->Editor, &chinese);
    EXPECT_EQ(Cell(3, 1), ' ');
    EXPECT_EQ(Form->Editor->CaretColumn(), 1);
}

TEST_F(PanelDesigner, CtrlArrowsMoveTheSameObjectAndMarkThePanelModified) {
    ASSERT_TRUE(MakeForm());
    TKvPanelObject* o = AddObject("CNT", 3, 5, 8);
    CaretAt(3, 5);
    Key(Qt::Key_Right, Qt::ControlModifier);
    // Column 5 is Left 4 counted from 0, so one step right gives 5, and the caret goes along from
    // column 5 to 6.
    EXPECT_EQ(o->Rect.Left, 5);
    EXPECT_EQ(Form->Editor->CaretColumn(), 6);
    EXPECT_TRUE(Form->Document().IsModified());
    // The caret leaves it; Ctrl+Right goes on moving it.
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(o->Rect.Left, 6);
    EXPECT_EQ(o->Rect.Top, 2);
    EXPECT_EQ(Form->Editor->CaretLine(), 3);
    EXPECT_EQ(Form->Editor->CaretColumn(), 7);
}

TEST_F(PanelDesigner, ANewObjectOnACoveredCellIsRefusedSilently) {
    ASSERT_TRUE(MakeForm());
    AddObject("CNT", 4, 10, 14);
    CaretAt(4, 12);
    // Column 12 lies inside the object's columns 10 to 14, so Insert opens no dialog and shows no
    // message.
    Key(Qt::Key_Insert);
    EXPECT_EQ(Form->Panel().Objects.GetCount(), 1);
    EXPECT_TRUE(Boxes.empty());
    // The buttons follow the caret: on an object it can be deleted, but no new one made.
    EXPECT_FALSE(Form->NewObjectBtn->isEnabled());
    EXPECT_TRUE(Form->DeleteObjectBtn->isEnabled());
}

TEST_F(PanelDesigner, AReadOnlyPanelTakesNoEditsButObjectsStillMove) {
    ASSERT_TRUE(MakeForm());
    TKvPanelObject* o = AddObject("CNT", 2, 2, 4);
    // Set after the object is added, so the panel has something on which to try deleting, editing
    // and moving.
    Form->Document().SetReadOnlyFlag(true);
    CaretAt(1, 1);
    Type("abc");
    EXPECT_EQ(Cell(1, 1), ' ');
    Key(Qt::Key_Insert);
    EXPECT_EQ(Form->Panel().Objects.GetCount(), 1);
    CaretAt(2, 3);
    Key(Qt::Key_Delete);
    EXPECT_EQ(Form->Panel().Objects.GetCount(), 1);
    EXPECT_TRUE(Boxes.empty()) << "no delete question";
    // Called directly, editing is turned down by its result alone, with no dialog to answer.
    EXPECT_FALSE(Form->EditObject(*o, false));
    // The read-only flag does not hold for Ctrl with the arrows: Left goes from 1 to 2.
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(o->Rect.Left, 2);
    // The mode buttons still work.
    Form->ForegButtons[3]->click();
    EXPECT_EQ(Form->ForegroundMode(), 3);
}

TEST_F(PanelDesigner, DeletingAsksAndMarksModified) {
    ASSERT_TRUE(MakeForm());
    AddObject("CNT", 2, 2, 4);
    CaretAt(2, 3);
    // Answer is what the message boxes get back as the user's reply, and Boxes keeps their texts.
    // With No the object has to stay.
    Answer = IDNO;
    Key(Qt::Key_Delete);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("'CNT'"), std::string::npos) << Boxes[0];
    EXPECT_EQ(Form->Panel().Objects.GetCount(), 1);
    // The same key on the same object, now confirmed, so only the answer makes the difference.
    Answer = IDYES;
    Key(Qt::Key_Delete);
    EXPECT_EQ(Form->Panel().Objects.GetCount(), 0);
    EXPECT_TRUE(Form->Document().IsModified());
}

TEST_F(PanelDesigner, StatusLineAndCaption) {
    ASSERT_TRUE(MakeForm(dir + "/panel.pnk"));
    // One object on each line from 10 to 21. Twelve also takes the Czech plural used from five
    // upwards, "objektů".
    for (int i = 0; i < 12; ++i)
        AddObject("CNT", 10 + i, 1, 5);
    // Protected is what adds "(Read only)" after the object's name; it belongs to the object, not
    // to the panel.
    Form->Panel().Objects[0]->Protected = true;
    windowstest::UseLanguage(LANG_ID_CZECH);
    CaretAt(10, 2);
    EXPECT_EQ(Form->StatusPanelText(0), "10:2");
    EXPECT_EQ(Form->StatusPanelText(3), "12 objektů");
    EXPECT_EQ(Form->StatusPanelText(4), "CNT (Read only)");
    CaretAt(30, 2);
    EXPECT_EQ(Form->StatusPanelText(4), "");

    Form->DockStr()->SetWindowNumber(3, false);
    Form->Document().SetFileName(dir + "/panel.pnk");
    EXPECT_EQ(Form->windowTitle(), "3: panel.pnk");
    Type("x");
    // The mark for a changed panel takes the place of the colon after the window number.
    EXPECT_EQ(Form->windowTitle(), "3* panel.pnk");
    EXPECT_EQ(Form->StatusPanelText(1), "Modified");
}

TEST_F(PanelDesigner, TheObjectDialogMakesAnObjectOfTheChosenFormat) {
    ASSERT_TRUE(MakeForm());
    CaretAt(5, 10);
    // Set up before the key is sent: the dialog is modal, so Key does not return until the dialog
    // has closed. For the same reason the locals captured by reference are still alive when it
    // runs.
    windowstest::WhenModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<TKvPanelObjectForm*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->SetName("CNT");
        dialog->FormatButtons->button(1)->click();
        dialog->OkBtn->click();
    });
    Key(Qt::Key_Insert);
    ASSERT_EQ(Form->Panel().Objects.GetCount(), 1);
    const TKvPanelObject* o = Form->Panel().Objects[0];
    EXPECT_EQ(o->Expression, "CNT");
    EXPECT_EQ(o->DisplayType, 5) << "a word shown in binary";
    // The caret's column 10 counted from 0. The right edge is not chosen by the user but follows
    // from the width the format needs.
    EXPECT_EQ(o->Rect.Left, 9);
    EXPECT_EQ(o->Rect.Right, 9 + o->GetDisplayWidth());
    EXPECT_TRUE(Form->Document().IsModified());

    // An object without texts shows "On" and "Off", read-only but for Bit; OK takes them.
    TKvPanelObject* bare = AddObject("B0", 8, 1, 3);
    bare->TextIn1.clear();
    bare->TextIn0.clear();
    // Filled in while the dialog is open and checked after it has closed.
    bool shownTexts = false;
    windowstest::WhenModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<TKvPanelObjectForm*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Both texts were cleared on the object, so what the fields show comes from the dialog. OK
        // writes it back, and the object then holds it.
        shownTexts = dialog->TextIn1E->text() == "On" && dialog->TextIn0E->text() == "Off" &&
                     dialog->TextIn1E->isReadOnly();
        dialog->OkBtn->click();
    });
    // Return edits the object under the caret, so the caret is put within its columns 1 to 3.
    CaretAt(8, 2);
    Key(Qt::Key_Return);
    EXPECT_TRUE(shownTexts);
    EXPECT_EQ(bare->TextIn1, "On");
    EXPECT_EQ(bare->TextIn0, "Off");
}

TEST_F(PanelDesigner, AnUnknownNameIsTakenOnlyWhenTheUserSaysSo) {
    ASSERT_TRUE(MakeForm());
    CaretAt(6, 1);
    auto answerWith = [this](const char* name, int item) {
        // The name and button number are captured by value, because this runs only later, when a
        // key or double click opens the dialog and answerWith has already returned.
        windowstest::WhenModal([name, item](QWidget* modal) {
            auto* dialog = dynamic_cast<TKvPanelObjectForm*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->SetName(name);
            dialog->FormatButtons->button(item)->click();
            dialog->OkBtn->click();
        });
    };
    answerWith("LAMP", 5);
    // The reply to the question about the unknown name, which comes after OK in the dialog.
    Answer = IDYES;
    Key(Qt::Key_Insert);
    ASSERT_EQ(Form->Panel().Objects.GetCount(), 1);
    TKvPanelObject* o = Form->Panel().Objects[0];
    ASSERT_FALSE(Boxes.empty());
    EXPECT_NE(Boxes.back().find("Unknown name 'LAMP'"), std::string::npos) << Boxes.back();
    // Nothing is known about LAMP, so type and size can only come from the button chosen in the
    // dialog.
    EXPECT_EQ(o->DisplayType, 19);
    EXPECT_EQ(o->ItemSize, 1);

    // Cancel at the question keeps the object as it was.
    CaretAt(6, 1);
    // A different name and a different format, so either of them slipping through the cancelled
    // question would show.
    answerWith("PUMP", 2);
    Answer = IDCANCEL;
    // Outside debug mode a double click opens the dialog for the object under the caret.
    Form->EditorDblClick();
    EXPECT_EQ(o->Expression, "LAMP");
    EXPECT_EQ(o->DisplayType, 19);
}

TEST_F(PanelDesigner, ForegroundModesFromTheButtonsAndTheMenuAndNotInDebug) {
    ASSERT_TRUE(MakeForm());
    Form->ForegButtons[4]->click();
    EXPECT_EQ(Form->ForegroundMode(), 4);
    EXPECT_TRUE(Form->ForegButtons[4]->isChecked());
    // Goes from 4 to 3 by way of the menu, so both ways of choosing are seen to set the same mode.
    Form->MenuItem("LM_ShowForegroundAs_Name")->trigger();
    EXPECT_EQ(Form->ForegroundMode(), 3);
    Form->SetDebug(true);
    EXPECT_EQ(Form->ForegroundMode(), 0) << "debug starts at the values";
    EXPECT_FALSE(Form->ForegButtons[3]->isEnabled());
    // Debug mode holds the foreground at 0: even a direct call is ignored, not only the disabled
    // buttons.
    Form->SetForegroundMode(3);
    EXPECT_EQ(Form->ForegroundMode(), 0);
    EXPECT_FALSE(Form->NewObjectBtn->isEnabled());
    EXPECT_TRUE(Form->SetValueBtn->isEnabled());
}

TEST_F(PanelDesigner, TheCharacterDialogSetsThePatternAndPlacesIt) {
    ASSERT_TRUE(MakeForm());
    windowstest::UseLanguage(LANG_ID_CZECH);
    CaretAt(2, 2);
    std::string status;
    windowstest::WhenModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<TKvSemiGraphCharSelection*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->SelPanelEd->SetCaret(8, 32);
        status = dialog->SelCharNumL->text().toStdString();
        dialog->SelPanelEd->SetCaret(1, 10);
        EXPECT_EQ(dialog->GetChar(), ' ') << "code 9 gives a space";
        // Code 1, the character the place button then puts into the panel.
        dialog->SelPanelEd->SetCaret(1, 2);
        EXPECT_EQ(dialog->ExampleText(), "\x01   \x01\x01\x01");
        dialog->PlaceBtn->click();
    });
    // Ctrl+Space opens the dialog, where Shift+Space would place the pattern at once.
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(status, "Znak: $FF = 255");
    EXPECT_EQ(Form->PatternChar, SgSingleDownRight);
    EXPECT_EQ(Cell(2, 2), static_cast<char>(SgSingleDownRight)) << "the place button places it";
    // Placing from the dialog moves the caret on by one, just as Shift+Space does.
    EXPECT_EQ(Form->Editor->CaretColumn(), 3);
}

TEST_F(PanelDesigner, AFileThatIsNoPanelShowsItsNameOverAnEmptyPanel) {
    const std::string path = WriteFile("notes.pnk", "just some text\n");
    ASSERT_TRUE(MakeForm(path));
    // One message and no more: the file can be read, but its contents are no panel.
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], NotPanelFileText(path));
    EXPECT_NE(Boxes[0].find("is not panel file."), std::string::npos);
    EXPECT_EQ(Form->Panel().Lines.size(), 65u);
    EXPECT_EQ(Form->Panel().Objects.GetCount(), 0);
}

TEST_F(PanelDesigner, APanelSavedAndOpenedAgainKeepsItsCellsAndObjects) {
    const std::string path = dir + "/kept.pnk";
    ASSERT_TRUE(MakeForm(path));
    CaretAt(1, 1);
    Type("Pump");
    AddObject("CNT", 2, 1, 5);
    // A save that works answers 1.
    ASSERT_EQ(Form->Perform(panelmsg::Save, 0, 0), 1);
    EXPECT_FALSE(Form->Document().IsModified());
    // The first window is gone before the file is opened again, so what the second one shows can
    // only have come from disk.
    Form.reset();
    Form = std::make_unique<TKvPanelForm>(nullptr, path);
    EXPECT_EQ(Form->Panel().Lines[0].substr(0, 4), "Pump");
    ASSERT_EQ(Form->Panel().Objects.GetCount(), 1);
    EXPECT_EQ(Form->Panel().Objects[0]->Expression, "CNT");
    EXPECT_TRUE(Boxes.empty());
}
