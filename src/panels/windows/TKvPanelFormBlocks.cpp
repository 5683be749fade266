// The panel window's blocks: marking and dragging with the mouse, dragging an object with Ctrl, the
// after-drag menu, the edit commands and the block marks painted into a row. Every transfer passes
// through the clipboard panel window; what registers or unregisters objects runs under the
// communication loop's lock.
#include "TKvPanelForm.h"

#include "TKvWhatWithPanelSelection.h"

#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtText.h"
#include "plccomm/KvCommCollection.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <array>

namespace {

QString QText(int id, const char* withoutTable) { return platform::ToQString(GetMsgStrOr(id, withoutTable)); }

// The block's edges count as inside, and lines and columns count from 1. An unmarked block
// contains nothing, so callers need no check of their own.
bool Inside(const KvPanelBlock& b, int line, int column) {
    return b.IsMarked() && column >= b.Left && column <= b.Right && line >= b.Top && line <= b.Bottom;
}

// The block selection modes' items: tool button menu, local menu, caption ids.
struct SelectItem {
    const char* button;
    const char* local;
    int buttonText;
    const char* buttonDefault;
    int localText;
    const char* localDefault;
};
// The row index is the selection mode handed to SetBlockSelectMode, so reordering the rows would
// change what the menu items do.
constexpr std::array<SelectItem, 3> kSelectItems{{
    {"BlockAction_Select_All", "LM_BlockAction_All", 19671, "Vybírat vše", 19674, "Vše"},
    {"BlockAction_Select_Backg", "LM_BlockAction_Backg", 19672, "Vybírat jen pozadí", 19675, "Jen pozadí"},
    {"BlockAction_Select_Foreg", "LM_BlockAction_Foreg", 19673, "Vybírat jen popředí", 19676, "Jen popředí"},
}};

} // namespace

// Makes the controls without texts. LocalizeBlocks fills them in afterwards and finds the actions
// in m_BlockItems by the names stored here, so a name must be spelled the same in both methods.
void TKvPanelForm::CreateBlockControls() {
    ToolBar->addSeparator();
    BlockActionBtn = new QToolButton(ToolBar);
    BlockActionBtn->setObjectName("BlockActionBtn");
    BlockActionBtn->setAutoRaise(true);
    // A click on the button itself drops the mark; the arrow beside it opens the menu of modes.
    BlockActionBtn->setPopupMode(QToolButton::MenuButtonPopup);
    BlockActionDropDownMenu = new QMenu(BlockActionBtn);
    BlockActionDropDownMenu->setObjectName("BlockActionDropDownMenu");
    BlockActionBtn->setMenu(BlockActionDropDownMenu);
    ToolBar->addWidget(BlockActionBtn);
    connect(BlockActionBtn, &QToolButton::clicked, this, [this] { CancelBlock(); });

    PaintBlockBtn = new QToolButton(ToolBar);
    PaintBlockBtn->setObjectName("PaintBlockBtn");
    PaintBlockBtn->setAutoRaise(true);
    ToolBar->addWidget(PaintBlockBtn);
    connect(PaintBlockBtn, &QToolButton::clicked, this, [this] { PaintBlock(); });

    ObjectLocalMenu->addSeparator();
    QAction* paint = ObjectLocalMenu->addAction(QString());
    paint->setObjectName("LM_PaintBlock");
    m_BlockItems["LM_PaintBlock"] = paint;
    connect(paint, &QAction::triggered, this, [this] { PaintBlock(); });
    QMenu* local = ObjectLocalMenu;
    // One group per menu: an action group keeps a single item checked, so with a shared group the
    // two menus could not both show the current mode.
    auto* buttonGroup = new QActionGroup(this);
    auto* localGroup = new QActionGroup(this);
    for (int mode = 0; mode < 3; ++mode) {
        const SelectItem& s = kSelectItems[static_cast<std::size_t>(mode)];
        for (auto [name, menu, group] : {std::tuple{s.button, BlockActionDropDownMenu, buttonGroup},
                                         std::tuple{s.local, local, localGroup}}) {
            QAction* a = menu->addAction(QString());
            a->setObjectName(name);
            a->setCheckable(true);
            a->setChecked(mode == 0);
            group->addAction(a);
            m_BlockItems[name] = a;
            connect(a, &QAction::triggered, this, [this, mode] { SetBlockSelectMode(mode); });
        }
    }

    WhatAfterPopupMenu = new QMenu(this);
    WhatAfterPopupMenu->setObjectName("WhatAfterPopupMenu");
    auto item = [this](const char* name) {
        QAction* a = WhatAfterPopupMenu->addAction(QString());
        a->setObjectName(name);
        m_BlockItems[name] = a;
        return a;
    };
    connect(item("WhatAfter_Copy"), &QAction::triggered, this, [this] { AfterDrag(true); });
    connect(item("WhatAfter_Move"), &QAction::triggered, this, [this] { AfterDrag(false); });
    WhatAfterPopupMenu->addSeparator();
    // Goes back to the marked block without transferring anything. The block stays marked and the
    // caret returns to its top left corner, ready for another drag.
    connect(item("WhatAfrer_Again"), &QAction::triggered, this, [this] {
        if (m_DragMode)
            SetDragMode(false);
        else
            Editor->Refresh();
        if (Block.IsMarked())
            SetCaret(Block.Top, Block.Left);
    });
    WhatAfterPopupMenu->addSeparator();
    connect(item("WhatAfter_Cancel"), &QAction::triggered, this, [this] { CancelBlock(); });
}

void TKvPanelForm::LocalizeBlocks() {
    BlockActionBtn->setText(QText(19670, "Zrušit označení"));
    PaintBlockBtn->setText(QText(19681, "Vybarvit blok..."));
    m_BlockItems["LM_PaintBlock"]->setText(QText(19681, "Vybarvit blok..."));
    for (const SelectItem& s : kSelectItems) {
        m_BlockItems[s.button]->setText(QText(s.buttonText, s.buttonDefault));
        m_BlockItems[s.local]->setText(QText(s.localText, s.localDefault));
    }
    m_BlockItems["WhatAfter_Copy"]->setText(QText(19677, "Zkopírovat"));
    m_BlockItems["WhatAfter_Move"]->setText(QText(19678, "Přesunout"));
    m_BlockItems["WhatAfrer_Again"]->setText(QText(19679, "Znovu"));
    m_BlockItems["WhatAfter_Cancel"]->setText(QText(19680, "Zrušit oznažení bloku"));
}

// ---- state ----

void TKvPanelForm::SetDragMode(bool on) {
    // The start of a drag settles which of three kinds it is: moving the marked block, moving
    // DragObject or marking a new block. A call that repeats the current mode leaves marks, cursor
    // and DragObject alone.
    if (on != m_DragMode) {
        m_DragMode = on;
        QWidget* view = Editor->viewport();
        // A press inside the marked block drags that block. The target starts equal to it, by
        // which EditorKeyUp can tell that nothing has moved yet.
        if (on && Inside(Block, MouseDownLine, MouseDownColumn)) {
            BlockTarget = Block;
            view->setCursor(Qt::DragMoveCursor);
        } else if (on) {
            const bool marked = Block.IsMarked();
            Block = {};
            if (!DragObject)
                BlockTarget = {MouseDownColumn, MouseDownLine, MouseDownColumn + 1, MouseDownLine};
            if (marked)
                Editor->Refresh();
            view->setCursor(DragObject ? Qt::PointingHandCursor : Qt::CrossCursor);
        } else {
            // BlockTarget is left as it is, because the drag ends while the after-drag menu is
            // open and AfterDrag still needs the target.
            DragObject = nullptr;
            Editor->Refresh();
            view->unsetCursor();
        }
    }
    // Done even when the mode was already off. A zero line tells EditorMouseMove that no press is
    // pending, so a caller that wants to keep the press has to store it after this call.
    if (!m_DragMode)
        MouseDownLine = MouseDownColumn = 0;
    UpdatePaintBlock();
}

void TKvPanelForm::UpdatePaintBlock() {
    if (!PaintBlockBtn)
        return;
    // These are the conditions PaintBlock checks, plus that no drag is running, since a drag may
    // still change the block.
    const bool enabled = !m_DragMode && Block.IsMarked() && !Document().GetReadOnlyFlag() && !Debug();
    PaintBlockBtn->setEnabled(enabled);
    m_BlockItems["LM_PaintBlock"]->setEnabled(enabled);
}

void TKvPanelForm::PaintBlock() {
    if (Debug() || Document().GetReadOnlyFlag() || !Block.IsMarked())
        return;
    TKvWhatWithPanelSelection dialog(this);
    dialog.Init(*this);
    dialog.ShowModal();
}

void TKvPanelForm::CancelBlock() {
    // Worked out before the two calls below change both values. When a drag is running,
    // SetDragMode repaints by itself, so the extra refresh is needed only outside a drag.
    const bool repaint = Block.IsMarked() && !m_DragMode;
    Block = {};
    SetDragMode(false);
    if (repaint)
        Editor->Refresh();
    UpdateToolBar();
}

void TKvPanelForm::SetBlockSelectMode(int mode) {
    // The mode indexes kSelectItems below, so anything outside 0 to 2 is ignored.
    if (mode < 0 || mode > 2)
        return;
    m_BlockSelectMode = mode;
    const SelectItem& s = kSelectItems[static_cast<std::size_t>(mode)];
    // The choice may come from either menu, so both are brought into line. setChecked does not
    // emit triggered, so this does not call the method again.
    m_BlockItems[s.button]->setChecked(true);
    m_BlockItems[s.local]->setChecked(true);
}

// ---- mouse and keys ----

void TKvPanelForm::EditorMouseDown(int line, int column, Qt::MouseButton button, TShiftState shift) {
    Editor->ForceNotToSelectWord();
    // Also clears the press position, so after a press of another button a mouse move cannot start
    // a drag.
    SetDragMode(false);
    if (button != Qt::LeftButton)
        return;
    RememberedLine = line;
    RememberedColumn = column;
    MouseDownLine = line;
    MouseDownColumn = column;
    // A press inside the marked block keeps the block, because the next move may drag it. In debug
    // mode the press changes no marks.
    if (Debug() || Inside(Block, line, column))
        return;
    CancelBlock();
    // Stored a second time because CancelBlock goes through SetDragMode(false), which sets both to
    // zero.
    MouseDownLine = line;
    MouseDownColumn = column;
    if (shift & ssCtrl) {
        // DragObject has to be set before SetDragMode(true), which chooses the cursor and skips
        // the block target by it. The starting rectangle is kept so that EditorMouseUp can put the
        // object back or see whether it moved.
        DragObject = ObjectAt(line, column);
        if (DragObject) {
            m_DragObjectStart = DragObject->Rect;
            SetDragMode(true);
        }
    }
}

void TKvPanelForm::EditorMouseMove(int line, int column, TShiftState) {
    if (!m_DragMode) {
        // A drag starts only when the mouse reaches another cell than the pressed one, so a plain
        // click marks nothing.
        if (Debug() || MouseDownLine <= 0 || (line == MouseDownLine && column == MouseDownColumn))
            return;
        SetDragMode(true);
        // The move that starts the drag also takes it where the mouse is.
    }
    // A moved object or block is kept within the panel's last line and column. An area being newly
    // marked is limited only at 1, by the lines below.
    if (DragObject || Block.IsMarked()) {
        line = std::min(line, static_cast<int>(m_Panel.Lines.size()));
        column = std::min(column, static_cast<int>(m_Panel.LineWidth));
    }
    // The lower limit comes after the upper one, so a panel without lines still gives 1: min(5, 0)
    // is 0, then max(1, 0) is 1.
    line = std::max(1, line);
    column = std::max(1, column);
    SetCaret(line, column);
    if (DragObject) {
        if (Document().GetReadOnlyFlag())
            return;
        // MoveTo counts from 0 while the mouse and caret positions count from 1. The object's top
        // left corner goes to the mouse cell, wherever in the object it was pressed.
        DragObject->MoveTo(column - 1, line - 1);
        Editor->Refresh();
        return;
    }
    KvPanelBlock target;
    if (Block.IsMarked())
        target = ShiftBlockTarget(Block, column - MouseDownColumn, line - MouseDownLine, m_Panel.LineWidth,
                                  static_cast<std::int32_t>(m_Panel.Lines.size()));
    else
        target = {std::min(MouseDownColumn, column), std::min(MouseDownLine, line),
                  std::max(MouseDownColumn, column), std::max(MouseDownLine, line)};
    // The mouse reports many moves that leave the target the same; those cause no repaint.
    if (!(target == BlockTarget)) {
        BlockTarget = target;
        Editor->Refresh();
    }
}

void TKvPanelForm::EditorMouseUp(int line, int column, Qt::MouseButton, TShiftState shift) {
    // A release with neither coordinate above 0 has no position in the text: the drag ends below
    // and no new block is taken over.
    if (m_DragMode && (line > 0 || column > 0)) {
        line = std::clamp(line, 1, static_cast<int>(m_Panel.Lines.size()));
        column = std::clamp(column, 1, static_cast<int>(m_Panel.LineWidth));
        RememberedLine = line;
        RememberedColumn = column;
        SetCaret(line, column);
        if (line != MouseDownLine || column != MouseDownColumn) {
            if (!DragObject) {
                // A block that was marked before the drag asks through the menu what to do with
                // it; otherwise the dragged area itself becomes the marked block.
                if (Block.IsMarked())
                    PopupWhatAfterMenu(line, column);
                else
                    Block = BlockTarget;
            } else if (!Document().GetReadOnlyFlag()) {
                if (shift & ssCtrl)
                    DragObject->MoveTo(column - 1, line - 1);
                else
                    DragObject->MoveTo(MouseDownColumn - 1, MouseDownLine - 1);
                // A moved object is an edit that a save must keep.
                if (!(DragObject->Rect == m_DragObjectStart))
                    Document().SetModified(true);
            }
        } else if (DragObject && !Document().GetReadOnlyFlag()) {
            // Released on the pressed cell, the object returns to where it was, since moves on the
            // way may have shifted it. An object with Left 4 pressed at column 7 gets Left 6 from
            // a move back to that cell; here it gets 4 again, and the document is not marked as
            // modified.
            DragObject->MoveTo(m_DragObjectStart.Left, m_DragObjectStart.Top);
        }
    }
    SetDragMode(false);
    ShowStatus(Editor->CaretLine(), Editor->CaretColumn());
}

void TKvPanelForm::EditorKeyUp(WORD key, TShiftState shift) {
    // Letting go of Ctrl, or of Shift while Ctrl is held, ends a block drag like a mouse release,
    // provided the target has left the block. The zeros make the menu open at the caret.
    if (m_DragMode && Block.IsMarked() && !(BlockTarget == Block) &&
        (key == VK_CONTROL || (key == VK_SHIFT && (shift & ssCtrl))))
        PopupWhatAfterMenu(0, 0);
}

void TKvPanelForm::PopupWhatAfterMenu(int line, int column) {
    // In a read-only document no menu appears and the drag simply ends.
    if (!Document().GetReadOnlyFlag()) {
        if (line <= 0 || column <= 0) {
            line = Editor->CaretLine();
            column = Editor->CaretColumn();
        }
        // Lines and columns are taken relative to the scrolled view: column 8 with LeftColumn 3
        // lies 5 cells to the right of the row's left edge.
        const QRect row = Editor->GetRowRect(line - Editor->TopLine());
        const QPoint point(row.left() + Editor->CellWidth() * (column - Editor->LeftColumn()), row.center().y());
        // popup returns at once, so the drag mode is switched off while the menu is still open.
        // The chosen action runs later and relies on Block and BlockTarget.
        WhatAfterPopupMenu->popup(Editor->viewport()->mapToGlobal(point));
    }
    SetDragMode(false);
}

void TKvPanelForm::AfterDrag(bool copy) {
    if (copy) {
        TransferBlock(this, this);
    } else {
        // The order matters because block and target may overlap. Moving columns 1 to 4 onto 3 to
        // 6 and erasing last would wipe the new columns 3 and 4, so the block is saved to the
        // clipboard, erased and then pasted from there.
        TransferBlock(this, nullptr);
        EraseBlock(Block);
        TransferBlock(ClipboardWindow(), this);
    }
    // TransferBlock has narrowed BlockTarget to the area really written, so the mark lands on
    // that.
    Block = BlockTarget;
    BlockTarget = {};
    if (m_DragMode)
        SetDragMode(false);
    else
        Editor->Refresh();
    ShowStatus(Editor->CaretLine(), Editor->CaretColumn());
}

// ---- transfers ----

void TKvPanelForm::TransferBlock(TKvPanelForm* source, TKvPanelForm* target) {
    TKvPanelForm* clip = ClipboardWindow();
    if (!clip)
        return;
    // The clipboard receives cells and objects whatever the source's mode is; the mode of the
    // target decides at the paste. When the source is the clipboard window itself, its content is
    // used as it stands.
    if (source && source != clip && source->Block.IsMarked()) {
        // The clipboard's own copies are not registered: no lock is needed to replace them.
        clip->DragObject = nullptr;
        // Emptied, like DragObject above, before the transfer replaces the clipboard's objects.
        clip->m_Shown.clear();
        KvPanelBlock none;
        ::TransferBlock(&source->m_Panel, source->Block, clip->m_Panel, nullptr, none, BlockSelectAll);
        // The clipboard panel takes the block's size, which PasteBlock later reads as the size of
        // the area to fill.
        clip->Editor->PanelResized();
        clip->Editor->Refresh();
    }
    // Copy and cut pass no target and stop here. For a paste the caller must have set the target's
    // BlockTarget beforehand.
    if (!target || target == clip || !target->BlockTarget.IsMarked())
        return;
    const KvPanelBlock area = target->BlockTarget;
    const int mode = target->m_BlockSelectMode;
    // With objects only, no cells are pasted that would report the written area, so it is the
    // target cut to the panel: columns 75 to 84 in a panel 80 wide become 75 to 80.
    KvPanelBlock written = area;
    written.Left = std::max(written.Left, 1);
    written.Top = std::max(written.Top, 1);
    written.Right = std::min(written.Right, target->m_Panel.LineWidth);
    written.Bottom = std::min(written.Bottom, static_cast<std::int32_t>(target->m_Panel.Lines.size()));
    // The cells at once; the objects, which are registered, under the loop's lock.
    if (mode != BlockSelectObjects)
        written = PasteClip(clip->m_Panel, target->m_Panel, area, BlockSelectBackground);
    // In the mode for everything, both pastes run. They get the same uncut area, so objects and
    // cells stay aligned when part of the target lies outside the panel.
    if (mode != BlockSelectBackground) {
        KvPanelData* from = &clip->m_Panel;
        target->m_Changes.Apply([target, from, area] {
            PasteClip(*from, target->m_Panel, area, BlockSelectObjects);
            MarkCommCollectionChanged();
        });
        if (target->Debug())
            target->ActivateVisibleObjects(true);
    }
    // Handed back through BlockTarget, from which AfterDrag and PasteBlock take the new mark.
    target->BlockTarget = written;
    target->Document().SetModified(true);
    target->RefreshObjects(true);
}

void TKvPanelForm::EraseBlock(const KvPanelBlock& block) {
    if (m_BlockSelectMode != BlockSelectObjects)
        ::EraseBlock(m_Panel, block, BlockSelectBackground);
    // Columns 3 to 5 of the block are passed as 2 and 5, since object rectangles count from 0. The
    // search starts anew after each discard, so DiscardObject must take the object out of the list
    // or the loop would not end.
    if (m_BlockSelectMode != BlockSelectBackground)
        while (TKvPanelObject* o = m_Panel.Objects.FindInRect(block.Left - 1, block.Top - 1, block.Right, block.Bottom))
            DiscardObject(o);
    Document().SetModified(true);
}

// ---- edit commands ----

void TKvPanelForm::BlockEditDone(bool both) {
    if (m_DragMode)
        SetDragMode(false);
    Editor->Refresh();
    // The clipboard window is repainted too when asked for, unless it is this window, which has
    // just been done.
    if (TKvPanelForm* clip = ClipboardWindow(); both && clip && clip != this)
        clip->Editor->Refresh();
    UpdateToolBar();
    ShowStatus(Editor->CaretLine(), Editor->CaretColumn());
}

void TKvPanelForm::CutBlock() {
    if (Block.IsMarked()) {
        // The copy has to come before the erase, which removes the objects it is made from.
        TransferBlock(this, nullptr);
        EraseBlock(Block);
        Block = BlockTarget = {};
    }
    BlockEditDone(true);
}

void TKvPanelForm::CopyBlock() {
    if (Block.IsMarked())
        TransferBlock(this, nullptr);
    BlockEditDone(true);
}

void TKvPanelForm::PasteBlock() {
    TKvPanelForm* clip = ClipboardWindow();
    // The clipboard window does not paste into itself, and an empty clipboard leaves the marks
    // unchanged.
    if (clip && clip != this && clip->m_Panel.LineWidth > 0 && !clip->m_Panel.Lines.empty()) {
        const int line = Editor->CaretLine(), column = Editor->CaretColumn();
        // The caret is the top left corner and both ends are inclusive: caret column 5 and a
        // clipboard 10 wide give columns 5 to 14. TransferBlock cuts off what does not fit.
        BlockTarget = {column, line, column + clip->m_Panel.LineWidth - 1,
                       line + static_cast<std::int32_t>(clip->m_Panel.Lines.size()) - 1};
        TransferBlock(clip, this);
        Block = BlockTarget;
        BlockTarget = {};
    }
    BlockEditDone(false);
}

void TKvPanelForm::DeleteBlock() {
    if (Block.IsMarked()) {
        EraseBlock(Block);
        Block = BlockTarget = {};
    }
    BlockEditDone(true);
}

void TKvPanelForm::SelectAll() {
    Block = {1, 1, m_Panel.LineWidth, static_cast<std::int32_t>(m_Panel.Lines.size())};
    BlockTarget = {};
    BlockEditDone(false);
}

// ---- painting ----

bool TKvPanelForm::BlockRow(int line, std::string& text, KvTarnPanelColorLine& colors) const {
    // During a block drag the target is painted instead of the block; outside a drag it is the
    // marked block. While an object is dragged neither is painted.
    const bool dragging = m_DragMode && !DragObject;
    const KvPanelBlock* area = dragging ? &BlockTarget : !m_DragMode && Block.IsMarked() ? &Block : nullptr;
    if (!area || line < area->Top || line > area->Bottom)
        return false;
    const int left = std::max(1, area->Left);
    const int right = std::min(static_cast<int>(m_Panel.LineWidth), area->Right);
    if (left > right)
        return false;
    const QPalette& palette = Editor->palette();
    const std::uint32_t selFore = platform::FromQColor(platform::ToQColor(Document().SelColor, palette));
    const std::uint32_t selBack = platform::FromQColor(platform::ToQColor(Document().SelBackg, palette));
    // While a new block is selected the characters keep their own colours.
    const bool ownForeground = dragging && !Block.IsMarked();
    // The colour line may be shorter than the area, so it is extended before its cells are read
    // and set. Its index counts from 0, hence c - 1.
    colors.Grow(right);
    for (int c = left; c <= right; ++c)
        colors.SetColors(c - 1, ownForeground ? colors.GetForeground(c - 1) : selFore, 1, selBack);
    // Only the drag of a marked block previews characters, and not when the mode moves objects
    // alone.
    if (dragging && Block.IsMarked() && m_BlockSelectMode != BlockSelectObjects) {
        // The block's characters where it would land; a target cut at the top or left edge shows the
        // block's lowest lines or rightmost columns, as the paste takes them.
        const int dy = area->Top == 1 && area->Height() < Block.Height() ? Block.Height() - area->Height() : 0;
        // A block in columns 10 to 15 dragged to a target cut to columns 1 to 4 gives dx = 6 - 4 =
        // 2, so column 1 shows the character from column 12.
        const int dx = area->Left == 1 && area->Width() < Block.Width() ? Block.Width() - area->Width() : 0;
        const int from = Block.Top + dy + (line - area->Top);
        if (from >= 1 && from <= static_cast<int>(m_Panel.Lines.size())) {
            const std::string& source = m_Panel.Lines[static_cast<std::size_t>(from - 1)];
            // The row may be shorter than the target; blanks make every index up to right valid.
            if (text.size() < static_cast<std::size_t>(right))
                text.resize(static_cast<std::size_t>(right), ' ');
            for (int c = left; c <= right; ++c) {
                // Where the source line is shorter than the block, the row keeps its own
                // character.
                const int s = Block.Left + dx + (c - area->Left);
                if (s >= 1 && s <= static_cast<int>(source.size()))
                    text[static_cast<std::size_t>(c - 1)] = source[static_cast<std::size_t>(s - 1)];
            }
        }
    }
    return true;
}
