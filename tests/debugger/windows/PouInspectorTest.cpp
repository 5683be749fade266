// The POU inspector in the main window, as a user works it: made as the create command makes it, its
// state panel, freeze button, tree, source view and value column read back as painted; end to end on
// the simulated controller.
#include "PouInspectorFixture.h"

#include "debugger/RlyBreakBuf.h"
#include "debugger/windows/KvMainFormDebug.h"
#include "debugger/model/KvInspectorSourceDisplay.h"
#include "editor/KvSearchDialogState.h"
#include "editor/windows/TxSearchDialogs.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/KvByteOrder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Each test gets its inspector from Open(), which yields null when none can be made, then acts on
// it with mouse, keys or messages sent through Perform. The outcome is read from the widgets and
// from the model's collection, so both must agree. Caret and scroll effects are checked after
// processEvents, and a closed window leaves the inspector list once its deferred deletion has been
// sent. The editor counts lines from the start of the unit, so LineOffset() is added to get a line
// of the file. SendAndRun() puts the program on the controller; an inspector opened afterwards
// starts Active, one opened before it needs kDebugOn.
std::string PanelColour(const TKvPouInspectorText& i) {
    return i.WinStatusP->palette().color(QPalette::Window).name().toStdString();
}
// Goes through the same QColor name as PanelColour, so both sides compare as "#rrggbb" strings and
// a failure prints readable colours.
std::string Colour(TColor c) { return platform::ToQColor(c).name().toStdString(); }

TEST_F(PouInspectorTest, ASourceDeletedAfterTheBuildGivesNoInspector) {
    std::filesystem::remove(source);
    // The build results still know the unit, yet its text can no longer be read. The failed
    // opening must also leave no entry behind in the inspector list.
    EXPECT_EQ(Open(), nullptr);
    EXPECT_TRUE(TKvPouInspectorText::PouInspectorList().empty());
    EXPECT_EQ(Open("NOSUCH"), nullptr);
}

TEST_F(PouInspectorTest, DockedInTheCentralPagesOrFloatingOnTop) {
    // The mode is set before each Open() because it decides how the new window is made: 0 docks it
    // in the central pages, 1 floats it. Both windows then stand in the same list.
    main->InspectorWindowMode = 0;
    TKvPouInspectorText* docked = Open();
    ASSERT_NE(docked, nullptr);
    EXPECT_EQ(docked->DockStr()->PageControl(), main->CentralDockPageCtrl);
    EXPECT_FALSE(docked->DockStr()->IsFloating());
    main->InspectorWindowMode = 1;
    TKvPouInspectorText* floating = Open();
    ASSERT_NE(floating, nullptr);
    EXPECT_TRUE(floating->DockStr()->IsFloating());
    EXPECT_TRUE(floating->DockStr()->GetStayOnTop());
    EXPECT_EQ(TKvPouInspectorText::PouInspectorList().size(), 2u);
    // The caption: its window number, then the display path.
    EXPECT_EQ(docked->windowTitle().toStdString().substr(docked->windowTitle().indexOf(':') + 2), "POU Inspector : INST");
}

TEST_F(PouInspectorTest, TwoInspectorsHoldTheirOwnSlotsUntilNoneIsFree) {
    TKvPouInspectorText* a = Open();
    TKvPouInspectorText* b = Open();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // GetSlot() returns a bit mask, not a number; MaskToIndex turns it into the slot's index for
    // the range checks below. Inspectors take slots from 8 up, apart from slots 1 to 6, where the
    // end-to-end test expects its trap.
    const DWORD slotA = a->Model().GetCollection()->GetSlot(), slotB = b->Model().GetCollection()->GetSlot();
    EXPECT_NE(slotA, slotB);
    EXPECT_GE(KvDebugContext::MaskToIndex(slotA), 8);
    EXPECT_GE(KvDebugContext::MaskToIndex(slotB), 8);
    {
        // The inner block ends the lock before Open() runs. The loop takes trace slots until
        // AllocDebugRequest returns 0, which means none is free; the masks are dropped because the
        // test only needs the slots occupied.
        KvLockUnlockDebugContext lock(*debugContext);
        while (debugContext->AllocDebugRequest(KvPouDebugCollection::kTraceSlots) != 0) {
        }
    }
    EXPECT_EQ(Open(), nullptr) << "slots 8 to 23 are taken";
    // Closing one gives its slot back.
    a->close();
    // Closing leaves the deletion of the window as a posted event. Sending it here destroys the
    // inspector now; otherwise its slot could still be held when the next Open() asks for one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(Open(), nullptr);
}

TEST_F(PouInspectorTest, ShowMessageWithAnotherCaptionDoesNothing) {
    TKvPouInspectorText* a = Open();
    TKvPouInspectorText* b = Open();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->Perform(TKvPouInspectorText::kShow, 0, 0);
    // Fixes the starting point: the window must be hidden here, or the two visibility checks below
    // would prove nothing about the caption.
    ASSERT_FALSE(a->isVisible());
    // Kept in a local string because the message carries only the raw pointer, which must stay
    // valid while Perform runs.
    const std::string other = b->GetCaptionText();
    a->Perform(TKvPouInspectorText::kShow, reinterpret_cast<WPARAM>(other.c_str()), 0);
    EXPECT_FALSE(a->isVisible());
    std::string own = a->GetCaptionText();
    // The cast to unsigned char matters: tolower on a negative char is undefined, and a caption
    // may hold characters above 127.
    for (char& c : own)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    a->Perform(TKvPouInspectorText::kShow, reinterpret_cast<WPARAM>(own.c_str()), 0);
    EXPECT_TRUE(a->isVisible()) << "the caption compares case-insensitively";
    // With a null caption and lParam 1 the message closes the window instead of showing it. The
    // deferred deletion must be sent before the list drops from two entries to one.
    a->Perform(TKvPouInspectorText::kShow, 0, 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(TKvPouInspectorText::PouInspectorList().size(), 1u) << "lParam closes";
}

TEST_F(PouInspectorTest, StatePanelFollowsTheControllerAndTheFreezeButton) {
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(Text(i->WinStatusP), "Inactive") << "the controller does not run the program";
    EXPECT_EQ(PanelColour(*i), Colour(clSilver));
    EXPECT_FALSE(i->PauseDebugContextTB->isEnabled());

    // A fatal assertion inside a helper ends only that helper, so the macro is needed to stop the
    // test here as well.
    ASSERT_NO_FATAL_FAILURE(SendAndRun());
    // The inspector was opened before the program ran, so this message is what takes it from
    // Inactive to Active and lays its request.
    i->Perform(TKvPouInspectorText::kDebugOn, 0, 0);
    EXPECT_EQ(Text(i->WinStatusP), "Active");
    EXPECT_EQ(PanelColour(*i), Colour(clLime));
    EXPECT_TRUE(i->Model().GetCollection()->IsRequestLaid());

    QTest::mouseClick(i->PauseDebugContextTB, Qt::LeftButton);
    EXPECT_EQ(Text(i->WinStatusP), "Frozen");
    EXPECT_EQ(PanelColour(*i), Colour(clFuchsia));
    EXPECT_TRUE(i->PauseDebugContextTB->isChecked());
    QTest::mouseClick(i->PauseDebugContextTB, Qt::LeftButton);
    EXPECT_EQ(Text(i->WinStatusP), "Active");
    EXPECT_FALSE(i->PauseDebugContextTB->isChecked());
    // The panel's double click acts as the button outside Trace.
    QTest::mouseDClick(i->WinStatusP, Qt::LeftButton);
    EXPECT_EQ(Text(i->WinStatusP), "Frozen");
    // Unfreezes again, so the debug-off step below starts from Active and not from Frozen.
    QTest::mouseDClick(i->WinStatusP, Qt::LeftButton);

    // Debug off: Inactive with a compiled program, the request gone.
    i->Perform(TKvPouInspectorText::kDebugOff, 0, 0);
    EXPECT_EQ(Text(i->WinStatusP), "Inactive");
    EXPECT_FALSE(i->Model().GetCollection()->IsRequestLaid());
    // No compiled program any more: Error.
    FreeCompileResults();
    // New, empty results take the place of the freed ones. Attaching to a null unit then makes the
    // model judge its state again, and with no compiled program it shows Error, not Inactive.
    NewCompileResults();
    i->Model().AttachToPou(nullptr);
    EXPECT_EQ(Text(i->WinStatusP), "Error");
    EXPECT_EQ(PanelColour(*i), Colour(clRed));
}

TEST_F(PouInspectorTest, LeavingTraceRestoresVarOut) {
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    // The click toggles, so it is made only when the button is up; the test needs outputs shown
    // before the trace in order to see them restored.
    if (!i->EnableVarOutTB->isChecked())
        QTest::mouseClick(i->EnableVarOutTB, Qt::LeftButton);
    ASSERT_TRUE(i->EnableVarOutTB->isChecked());
    ASSERT_TRUE(i->Model().GetCollection()->m_bShowOutputs);
    // Enters Trace directly through the model, without a break. Trace forces the output button up
    // and disables it, while the earlier choice has to be remembered for the way out.
    i->Model().SetState(isTrace);
    EXPECT_EQ(Text(i->WinStatusP), "Trace");
    EXPECT_EQ(PanelColour(*i), Colour(clAqua));
    EXPECT_FALSE(i->EnableVarOutTB->isChecked());
    EXPECT_FALSE(i->EnableVarOutTB->isEnabled());
    QTest::mouseDClick(i->WinStatusP, Qt::LeftButton); // leaves the trace
    // Leaving Trace falls back to the state the controller gives. No program was sent in this
    // test, so that is Inactive and not Active.
    EXPECT_EQ(Text(i->WinStatusP), "Inactive");
    EXPECT_TRUE(i->EnableVarOutTB->isChecked());
    EXPECT_TRUE(i->EnableVarOutTB->isEnabled());
}

TEST_F(PouInspectorTest, TreeClicksPutTheCaretOnEachCallsOwnName) {
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    // The root INST and its four calls INNER, OTHER, THIRD and FOURTH.
    ASSERT_EQ(i->ContextTree->NodeCount(), 5);
    EXPECT_EQ(i->ContextTree->NodeAt(0)->text(0).toStdString(), "INST : FB1");
    EXPECT_EQ(i->ItemImage(i->ContextTree->NodeAt(0)), 6);
    EXPECT_TRUE(i->ContextTree->GetBold(i->ContextTree->NodeAt(0)));
    EXPECT_TRUE(i->ContextTree->GetColored(i->ContextTree->NodeAt(0)));
    const int offset = i->LineOffset();
    EXPECT_EQ(offset, 19);
    // The expected columns count from 1. In "  INNER(); OTHER();" two blanks put INNER at 3, and
    // OTHER follows at 12, so two calls on one line must be told apart. FOURTH stands on its line
    // only inside a comment, which does not count as the call's name, so the caret goes to column
    // 1.
    struct Case {
        const char* node;
        int line, column;
    };
    // Line 22 "  INNER(); OTHER();", line 23 "  THIRD(); (* FOURTH *)".
    for (const Case& c : {Case{"INNER", 22, 3}, Case{"OTHER", 22, 12}, Case{"THIRD", 23, 3}, Case{"FOURTH", 23, 1}}) {
        SCOPED_TRACE(c.node);
        QTreeWidgetItem* item = Item(*i, c.node);
        ASSERT_NE(item, nullptr);
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and not to the tree itself.
        const QRect r = i->ContextTree->visualItemRect(item);
        QTest::mouseClick(i->ContextTree->viewport(), Qt::LeftButton, {}, r.center());
        EXPECT_EQ(i->Editor->CaretY() + offset, c.line);
        EXPECT_EQ(i->Editor->CaretX(), c.column);
    }
    // Step in on the second name selects the second call and shows its unit.
    i->Editor->SetCaretXY({13, 22 - offset});
    // Column 13 lies inside OTHER, which covers 12 to 16. The tree follows the caret only after
    // the events have run, and the step in below works on the call selected this way.
    QApplication::processEvents();
    EXPECT_EQ(i->ContextTree->currentItem(), Item(*i, "OTHER")) << "the caret selects the call";
    EXPECT_TRUE(i->Step_In_Action->isEnabled());
    QTest::keyClick(i->Editor, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(i->Model().GetCollection()->GetLevel(), 1);
    EXPECT_TRUE(i->ContextTree->GetColored(Item(*i, "OTHER")));
    EXPECT_FALSE(i->ContextTree->GetColored(Item(*i, "INNER")));
    EXPECT_EQ(i->Editor->LineText(1), "FUNCTION_BLOCK FB2");
    // Cutting at "POU" drops the window number in front, which depends on how many windows were
    // opened.
    EXPECT_EQ(i->GetCaptionText().substr(i->GetCaptionText().find("POU")), "POU Inspector : INST.OTHER");
    // A node on the inspected path does not collapse; the step out leaves the caret on the call.
    i->ContextTree->collapseItem(i->ContextTree->NodeAt(0));
    EXPECT_TRUE(i->ContextTree->NodeAt(0)->isExpanded());
    QTest::keyClick(i->Editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(i->Model().GetCollection()->GetLevel(), 0);
    // The step out puts the caret on the first letter of the call, column 12, not back on column
    // 13 where it stood before the step in.
    EXPECT_EQ(i->Editor->CaretY() + i->LineOffset(), 22);
    EXPECT_EQ(i->Editor->CaretX(), 12);
    // Out of the root: nothing.
    QTest::keyClick(i->Editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(i->Model().GetCollection()->GetLevel(), 0);
    EXPECT_EQ(i->Editor->LineText(1), "FUNCTION_BLOCK FB1");
}

TEST_F(PouInspectorTest, BreakConditionOnANodeGivesItTheOddImage) {
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    QTreeWidgetItem* inner = Item(*i, "INNER");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(i->ItemImage(inner), 6);
    i->ContextTree->setCurrentItem(inner);
    // The handler is set up before the key is pressed, because the modal dialog holds up keyClick
    // until it is closed. The dialog edits the condition of the tree's current node, hence
    // setCurrentItem first.
    windowstest::WhenModal([](QWidget* modal) {
        auto* d = qobject_cast<TKvBreakCondionDialog*>(modal);
        ASSERT_NE(d, nullptr);
        for (auto [field, text] : {std::pair{d->VarE, "n"}, {d->Relation1E, ">"}, {d->Var1E, "5"}}) {
            // Each field gets the focus before its text, so that leaving it runs whatever the
            // dialog does when an entry is finished.
            field->setFocus();
            QTest::keyClicks(field, text);
        }
        QTest::mouseClick(d->OkBtn, Qt::LeftButton);
    });
    QTest::keyClick(i->ContextTree, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(i->ItemImage(inner), 7);
}

TEST_F(PouInspectorTest, ScrollingRelaysTheRequestOnlyWhenItsEndsChange) {
    ASSERT_NO_FATAL_FAILURE(SendAndRun());
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    ASSERT_EQ(Text(i->WinStatusP), "Active");
    KvPouDebugCollection& pou = *i->Model().GetCollection();
    ASSERT_TRUE(pou.IsRequestLaid());
    // A unit shorter than the window traces its own ends.
    EXPECT_EQ(pou.GetRequestFirst(), -1);
    // An end of -1 stands for the unit's own end, so nothing has to be laid for the window's
    // lines.
    EXPECT_EQ(pou.GetRequestLast(), -1);

    // A window of two lines: the last traced line is the one below the window.
    for (int h = i->Editor->LineHeight(); h < 20 * i->Editor->LineHeight() && i->Editor->LinesInWindow() != 2; h += 2) {
        // Grows the editor by two pixels at a time until exactly two lines fit, as the height
        // needed depends on the font. The bound of 20 line heights ends the search if that never
        // happens, and the assertion below then reports it.
        i->Editor->setFixedHeight(h);
        QApplication::processEvents();
    }
    i->Editor->SetTopLine(1);
    ASSERT_EQ(i->Editor->LinesInWindow(), 2);
    // Does the delayed resize work at once, so the request already matches the new height when it
    // is read.
    i->Perform(TKvPouInspectorText::kDeferredResize, 0, 0);
    const int last = pou.GetRequestLast();
    EXPECT_EQ(last, pou.TraceItemOfLine(20 + 2 + 1));
    // Frozen: scrolling leaves the request alone.
    QTest::mouseClick(i->PauseDebugContextTB, Qt::LeftButton);
    i->Editor->SetTopLine(3);
    QApplication::processEvents();
    EXPECT_EQ(pou.GetRequestLast(), last);
    EXPECT_EQ(pou.GetRequestFirst(), -1);
    // Active again: the next scroll lays the window's ends.
    QTest::mouseClick(i->PauseDebugContextTB, Qt::LeftButton);
    i->Editor->SetTopLine(2);
    QApplication::processEvents();
    i->Editor->SetTopLine(3);
    QApplication::processEvents();
    EXPECT_EQ(pou.GetRequestFirst(), pou.TraceItemOfLine(22));
    EXPECT_EQ(pou.GetRequestLast(), -1);
}

TEST_F(PouInspectorTest, TrapButtonsLayAndRemoveTrapsAtTheCaret) {
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    const int offset = i->LineOffset();
    i->Editor->SetCaretXY({1, 21 - offset});
    QApplication::processEvents();
    // The button's image tells what a click will do: lay a trap on a line without one, clear it on
    // a line that has one. The enable button works only where a trap exists.
    EXPECT_EQ(TKvPouInspectorText::ButtonImage(i->TrapTB), kvinspector::kImageLayTrap);
    EXPECT_TRUE(i->TrapTB->isEnabled());
    EXPECT_FALSE(i->ToggleTrapEnabledTB->isEnabled());
    QTest::mouseClick(i->TrapTB, Qt::LeftButton);
    ASSERT_EQ(form->List().Count(), 1);
    KvFullBreakCondition& b = *form->List().At(0);
    EXPECT_EQ(b.Line, 21);
    // The trap belongs to this instance of the unit, not to every use of its code; the list shows
    // that as "*" in its second cell.
    EXPECT_TRUE(b.Location.UsesContext());
    EXPECT_EQ(BreakpointItemCells(b)[1], "*");
    EXPECT_EQ(TKvPouInspectorText::ButtonImage(i->TrapTB), kvinspector::kImageClearTrap);
    EXPECT_TRUE(i->ToggleTrapEnabledTB->isEnabled());
    // Its enabled state through the breakpoint list.
    i->Perform(TKvPouInspectorText::kTrapOnOff, 0, 0);
    EXPECT_FALSE(b.IsEnabled());
    // The code of the line gone (a trap laid meanwhile on a line without code): the command removes it.
    i->Editor->SetCaretXY({1, 20 - offset});
    QApplication::processEvents();
    KvTrapLocation stale;
    stale.Init(i->Handle(), KvTrapLocation::Enabled, nullptr);
    form->List().AddOrRemoveBreakpoint(i->Editor->FileName(), 20, &i->Model().GetCollection()->GetContext(), &stale, 0, "", false);
    ASSERT_EQ(form->List().Count(), 2);
    i->Perform(TKvPouInspectorText::kTrap, 0, 0);
    EXPECT_EQ(form->List().Count(), 1) << "the stale condition went";
}

TEST_F(PouInspectorTest, EscShowsTheFilesEditorAtTheCaretLine) {
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    i->Editor->SetCaretXY({3, 22 - i->LineOffset()});
    QApplication::processEvents();
    i->Editor->setFocus();
    QTest::keyClick(i->Editor, Qt::Key_Escape, Qt::ShiftModifier);
    // Held in a local string, since the query passes only a pointer to its characters. The form
    // that has the file open answers with its window handle, which is turned back into a form
    // below.
    const std::string file = i->Editor->FileName();
    auto* window = dynamic_cast<TxSynEditForm*>(TCustomForm::FromHandle(static_cast<HWND>(
        QueryAllForms(0, TKvPouInspectorText::kFindFile, reinterpret_cast<WPARAM>(file.c_str()), 0, false))));
    ASSERT_NE(window, nullptr) << "the file's editor window";
    TxTextFileSynEdit* editor = window->Editor;
    EXPECT_TRUE(TxSynDebugInfo::SameFileName(editor->FileName(), file));
    EXPECT_EQ(editor->CaretY(), 22);
    EXPECT_EQ(editor->CaretX(), 3);
    EXPECT_EQ(TKvPouInspectorText::PouInspectorList().size(), 1u) << "Shift+Esc keeps the inspector";
    EXPECT_FALSE(i->isVisible());

    // The caret of the inspector leads the file's editor along.
    ShowIdeWindow(i, i->Editor);
    i->Editor->SetCaretXY({1, 24 - i->LineOffset()});
    QApplication::processEvents();
    EXPECT_EQ(editor->CaretY(), 24);

    QTest::keyClick(i->Editor, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(TKvPouInspectorText::PouInspectorList().empty()) << "Esc closes it";
    EXPECT_EQ(editor->CaretY(), 24);
}

TEST_F(PouInspectorTest, AFailedSearchSaysSo) {
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    windowstest::WhenModal([](QWidget* modal) {
        auto* d = qobject_cast<TxFindDialog*>(modal);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->Pages->isTabVisible(1)) << "no find-in-files page";
        d->TextToFindCB->setEditText("NOWHERE");
        d->OnFind(*d);
        // Ends the modal loop; without it the kFind message below would not return.
        d->SetModalResult(mrCancel);
    });
    i->Perform(TKvPouInspectorText::kFind, 0, 0);
    // Must be fatal, as back() on an empty list is undefined.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Search string 'NOWHERE' not found.");
    boxes.clear();
    // Find next takes its text from the shared search state, so no dialog is needed to prepare it.
    GetEditorSearchState().LastSearchText = "OTHER";
    i->Editor->SetCaretXY({1, 1});
    i->Perform(TKvPouInspectorText::kFindNext, 0, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(i->Editor->CaretY() + i->LineOffset(), 22);
}

TEST_F(PouInspectorTest, TheValueColumnWidensOnceForALongValue) {
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    i->SizeValueColumn();
    const int width = i->VarDebugDG->ColumnWidth();
    std::string text(400, 'x');
    // The lambda holds the text by reference, so assigning "short" below changes what row 0 paints
    // without setting RowText again.
    i->VarDebugDG->RowText = [&text](int row) { return row == 0 ? text : std::string(); };
    RecordingPaintDevice device;
    {
        // The block ends the painter before the next one starts, since a paint device takes only
        // one active painter at a time.
        QPainter p(&device);
        i->VarDebugDG->Paint(p);
    }
    // Painting itself widens the column when a value does not fit. A later short value does not
    // narrow it, which keeps the column from jumping as values change; only SizeValueColumn()
    // resets it.
    const int wide = i->VarDebugDG->ColumnWidth();
    EXPECT_GT(wide, width);
    text = "short";
    {
        QPainter p(&device);
        i->VarDebugDG->Paint(p);
    }
    EXPECT_EQ(i->VarDebugDG->ColumnWidth(), wide) << "it stays wide";
    i->SizeValueColumn();
    EXPECT_EQ(i->VarDebugDG->ColumnWidth(), width);
}

// End to end: the values move pass by pass; a double click on INNER shows its lines; a trap laid in
// the view is listed and laid in a trap slot; its break switches the inspector to Trace on INNER.
TEST_F(PouInspectorTest, EndToEndValuesInstancesAndATrapsBreak) {
    ASSERT_NO_FATAL_FAILURE(SendAndRun());
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    ASSERT_EQ(Text(i->WinStatusP), "Active");
    const int offset = i->LineOffset();
    ASSERT_TRUE(WaitForValue(*i, 21 - offset)) << Row(*i, 21 - offset);
    const std::string first = Row(*i, 21 - offset);
    // rfind with position 0 tests the prefix only, so this means "starts with n=$".
    ASSERT_EQ(first.rfind("n=$", 0), 0u) << first;
    ASSERT_TRUE(WaitFor([&] { return Row(*i, 21 - offset) != first; })) << first;
    const std::string later = Row(*i, 21 - offset);
    // The rows hold the bytes the lines show.
    KvPouDebugCollection& pou = *i->Model().GetCollection();
    // All variable groups shown: the rows take their bytes.
    for (QToolButton* b : {i->EnableVarInTB, i->EnableVarLocalTB, i->EnableVarOutTB})
        if (!b->isChecked())
            QTest::mouseClick(b, Qt::LeftButton);
    // Switching a group on does not bring its values at once; they arrive with a later pass, so
    // the test waits for the first one.
    ASSERT_TRUE(WaitFor([&] { return pou.Locals().GetCount() == 2 && pou.Locals().At(0)->HasFirstValue(); }));
    const KvInspectorVarObject* n = pou.Locals().At(0);
    EXPECT_TRUE(n->HasFirstValue());
    ASSERT_TRUE(n->HasSecondValue());
    const std::string shown = Row(*i, 21 - offset);
    EXPECT_EQ(pou.GetLineText(21 - 1 - offset, true), shown);
    // Reads the hexadecimal digits after the "$": "n=$1F" gives 31, to be equal to the first byte
    // of the variable's second value.
    EXPECT_EQ(static_cast<unsigned>(n->GetSecondValue()[0]), std::stoul(shown.substr(shown.find('$') + 1), nullptr, 16))
        << shown;

    // INNER's lines and values.
    QTreeWidgetItem* inner = Item(*i, "INNER");
    ASSERT_NE(inner, nullptr);
    QTest::mouseClick(i->ContextTree->viewport(), Qt::LeftButton, {}, i->ContextTree->visualItemRect(inner).center());
    QTest::mouseDClick(i->ContextTree->viewport(), Qt::LeftButton, {}, i->ContextTree->visualItemRect(inner).center());
    ASSERT_EQ(i->Editor->LineText(1), "FUNCTION_BLOCK FB2");
    EXPECT_EQ(Text(i->WinStatusP), "Active");
    ASSERT_TRUE(WaitForValue(*i, 2)) << Row(*i, 2);
    EXPECT_EQ(Row(*i, 2).rfind("k=$", 0), 0u) << Row(*i, 2);

    // A trap on INNER's line: listed with "*", laid in a slot of 1 to 6.
    i->Editor->SetCaretXY({1, 2});
    QApplication::processEvents();
    QTest::mouseClick(i->TrapTB, Qt::LeftButton);
    ASSERT_EQ(form->List().Count(), 1);
    KvFullBreakCondition& b = *form->List().At(0);
    EXPECT_EQ(BreakpointItemCells(b)[1], "*");
    // The mask stays 0 until the trap is laid on the controller, so the slot can be read only
    // after this wait.
    ASSERT_TRUE(WaitFor([&] { return b.SlotMask != 0; }));
    const int slot = KvDebugContext::MaskToIndex(b.SlotMask);
    EXPECT_GE(slot, 1);
    EXPECT_LE(slot, 6);

    // Its break, handed over: Trace on INNER, the node selected.
    QTest::mouseClick(i->ContextTree->viewport(), Qt::LeftButton, {},
                      i->ContextTree->visualItemRect(i->ContextTree->NodeAt(0)).center());
    // Goes back to the root first, so that only the break can bring the inspector down to INNER
    // again.
    QTest::mouseDClick(i->ContextTree->viewport(), Qt::LeftButton, {},
                       i->ContextTree->visualItemRect(i->ContextTree->NodeAt(0)).center());
    ASSERT_EQ(i->Model().GetCollection()->GetLevel(), 0);
    // The main window's debug owner catches the break after a pass; the test hands it to the inspector.
    auto* debugOwner = dynamic_cast<KvMainFormDebug*>(main->Owners().debug);
    ASSERT_NE(debugOwner, nullptr);
    std::size_t depth = 0;
    bool taken = false;
    debugOwner->ShowBreakInPouInspector = [&](const RlyBreakBuf& buffer, KvFullBreakCondition*) {
        if (taken)
            return true;
        // Works on a copy because Rewind() moves the read position, and TakeBreak below must get
        // the buffer as it was caught.
        RlyBreakBuf copy = buffer;
        copy.Rewind();
        // Counts entries of four bytes: a size of 8 gives depth 2, for INST and INNER below it.
        depth = copy.GetCurFirstValueSize() / 4;
        taken = i->TakeBreak(buffer);
        return taken;
    };
    ASSERT_TRUE(WaitFor([&] { return taken; })) << "depth " << depth;
    // The callback refers to locals of this test, so it is removed before they go out of scope.
    debugOwner->ShowBreakInPouInspector = nullptr;
    EXPECT_EQ(depth, 2u);
    EXPECT_EQ(Text(i->WinStatusP), "Trace");
    // Compares with the node found before the break, so the tree must keep its nodes when the
    // inspector switches to Trace.
    EXPECT_EQ(i->ContextTree->currentItem(), inner);
    EXPECT_TRUE(i->ContextTree->GetColored(inner));
    EXPECT_EQ(i->Editor->LineText(1), "FUNCTION_BLOCK FB2");
    (void)later;
}

} // namespace
