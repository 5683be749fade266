// The dockable operator-panel designer: one panel file (or, for the first window of the program, the
// hidden clipboard panel) in a cell editor, a tool bar with the mode buttons, a status line and the
// local menu. In design mode it edits the background characters, their colours and the objects; in
// debug mode editing stops and a double click sets the value of the object under the caret. The
// objects are registered communication objects: every change of what is registered goes through the
// communication loop's lock, and waits for the next pass when the lock does not come.
#pragma once

#include "TKvTextPanelEditor.h"

#include "dataviews/windows/KvWatch2WindowRules.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "panels/KvPanelBlocks.h"
#include "panels/KvPanelData.h"
#include "shell/windows/TxDockForm.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class TKvTarnSinkServer;
class TxFindDialog;
class KvOFStream;
class SectionFileTokenizer;

// The private messages a panel window answers (the environment's numbers).
namespace panelmsg {
constexpr UINT BuildEnd = 33819, ShowClipboard = 33824, ProjectOpened = 33842, PassDone = 33843, CloseAll = 33847,
               CanCloseAll = 33848, DebugOff = 33985, DebugOn = 33986, IsModified = 33990, Save = 34168,
               SaveAll = 34170, GoToPosition = 34182, FindFile = 35418, CheckFile = 35421, SetModified = 35426,
               EvaluateModify = 33785, Cut = 33974, Copy = 33975, Paste = 33976, Delete = 33977, CutAlt = 33978,
               CopyAlt = 33979, PasteAlt = 33980, SelectAll = 33981, SaveAs = 34169, Print = 34171,
               HintText = 33855, FileName = 33856, ExpressionAtCaret = 33968, GlobalModif = 33982,
               EditorSettings = 34268, DoubleClickEnd = 35435, FileClosed = 33836, Find = 34178,
               SearchAgain = 34180, GoToLine = 34181;
}

class TKvPanelForm : public TxDockForm {
    Q_OBJECT
public:
    // The clipboard panel window: the first of the program, hidden, never asked to save.
    explicit TKvPanelForm(QWidget* owner);
    // A panel file window; an empty name makes a NONAME panel. Check NameRefused() after construction.
    TKvPanelForm(QWidget* owner, const std::string& fileName);
    ~TKvPanelForm() override;

    bool NameRefused() const { return m_NameRefused; }
    bool IsClipboardPanel() const { return m_Clipboard; }
    // The clipboard panel window, or null before it is made and after it went.
    static TKvPanelForm* ClipboardWindow();

    void Localize() override;
    std::string GetMyFileName() const override;

    KvPanelData& Panel() { return m_Panel; }
    KvPanelEditorDocument& Document() const { return Editor->Document(); }

    // LineCount lines of LineWidth blanks, silver on black, no objects.
    void ClearPanel();
    void SetCaret(int line, int column);
    TKvPanelObject* ObjectAt(int line, int column) const { return m_Panel.ObjectAt(line, column); }
    TKvPanelObject* ObjectAtCaret() const { return ObjectAt(Editor->CaretLine(), Editor->CaretColumn()); }
    // The object dialog; true when the object was changed.
    bool EditObject(TKvPanelObject& object, bool viewOnly);
    void NewObject();
    // fromControl: a tool button or menu item (the caret first goes back to where the menu opened).
    void DeleteObject(bool fromControl);
    void EditorDblClick();
    void SelectChar();
    void SetForegroundMode(int mode);
    int ForegroundMode() const { return m_ForegroundMode; }
    void SetDebug(bool on) { Document().SetDebug(on); }
    bool Debug() const { return Document().GetDebug(); }
    void UpdateToolBar();
    void PopupObjectMenu(int line, int column);

    // Live values.
    void RefreshObjects(bool force);
    void SetObjectsActive(const TKvPanelRect* rect, bool active);
    void ActivateVisibleObjects(bool on);
    void SetAllObjectsActive(bool active);
    // The communication-state events (also what the environment's sinks call).
    void CommunicationStateChanged(bool commOn);
    void CommunicationOnOff();
    // Every object resolved again against the compile results.
    void UpdateObjects();
    // What is shown of an object now: one consistent copy of its value.
    const TKvPanelObject& ShownCopy(const TKvPanelObject& object);

    // Blocks (cells from 1, inclusive): marking, dragging and the edit commands through the clipboard
    // panel window.
    void SetDragMode(bool on);
    bool GetDragMode() const { return m_DragMode; }
    void CancelBlock();
    void SetBlockSelectMode(int mode);
    int GetBlockSelectMode() const { return m_BlockSelectMode; }
    void PopupWhatAfterMenu(int line, int column);
    void CutBlock();
    void CopyBlock();
    void PasteBlock();
    void DeleteBlock();
    void SelectAll();
    // Through the clipboard panel window: the source's block into it, then it into the target's
    // BlockTarget (either may be null).
    static void TransferBlock(TKvPanelForm* source, TKvPanelForm* target);
    void EraseBlock(const KvPanelBlock& block);
    bool HasBlock() const { return Block.IsMarked(); }
    KvPanelBlock Block, BlockTarget;
    int MouseDownLine = 0, MouseDownColumn = 0;
    QMenu* WhatAfterPopupMenu = nullptr;
    QToolButton* BlockActionBtn = nullptr;
    QToolButton* PaintBlockBtn = nullptr;
    // The block dialog over the marked block (design mode, not read-only).
    void PaintBlock();
    void UpdatePaintBlock();
    QMenu* BlockActionDropDownMenu = nullptr;

    // The window's section of the desktop file; the clipboard panel window reads them all back.
    void StoreDesktopSection(KvOFStream& out);
    // The window brought forward (the one stored as active), or null.
    TKvPanelForm* LoadDesktopSections(SectionFileTokenizer& in);

    // Find (objects by expression, or the background characters), search again, go to line.
    void ShowFindDialog();
    void FindNext(TxFindDialog* dialog, bool inBackground);
    void FindAgain();
    void GoToLine();

    // The status panels' texts (0 to 4).
    std::string StatusPanelText(int panel) const;
    // The changes of the registered set that wait for the loop's lock.
    KvCommLoopChanges& CommChanges() { return m_Changes; }

    // The window's parts by the names of its form.
    TKvTextPanelEditor* Editor = nullptr;
    QToolBar* ToolBar = nullptr;
    QToolButton* DebugBtn = nullptr;
    QLabel* ShowTextColorsP = nullptr;
    std::array<QToolButton*, 5> ForegButtons{};
    QToolButton* SetValueBtn = nullptr;
    QToolButton* NewObjectBtn = nullptr;
    QToolButton* ObjectPropertiesBtn = nullptr;
    QToolButton* DeleteObjectBtn = nullptr;
    QWidget* StatusBar = nullptr;
    QMenu* ObjectLocalMenu = nullptr;
    // The local menu's items by name (LM_…), null for an unknown name.
    QAction* MenuItem(const std::string& name) const;
    TKvTarnSink TarnSink;

    std::uint8_t PatternChar = ' ';
    bool SkipNextSpace = false;
    int RememberedLine = 0, RememberedColumn = 0;
    TKvPanelObject* DragObject = nullptr;
    bool WasDebugBeforeCommOff = false;
    // Top line, left column, visible columns, visible rows at the last refresh of the objects.
    std::array<int, 4> ViewState{-1, -1, -1, -1};
    // The main window's status follows the caret through this (set by whoever opens the window).
    std::function<void(TKvTextPanelEditor& editor, int line, int column)> StatusCallback;

protected:
    void WndProc(TMessage& message) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Construct(bool clipboard);
    void CreateControls();
    void CreateMenu();
    void InstallEditorHandlers();
    void InstallSinkHandlers();
    bool HandleMessage(TMessage& message);
    void LoadFile(const std::string& fileName);
    void FileNameChanged(const std::string& fileName);
    void ShowStatus(int line, int column);
    void EditorKeyDown(WORD key, TShiftState shift, bool& handled);
    void EditorKeyPress(std::uint8_t code);
    void PlaceCharacter(std::uint8_t code);
    void DebugChanged();
    bool EditorDrawLine(QPainter& painter, int line, const std::string& text, int firstColumn, int visibleColumns,
                        const QRect& row);
    void DrawObjects(QPainter& painter, int firstColumn, int line, int visibleColumns, const QRect& row);
    void LocalMenuPopup();
    void CreateBlockControls();
    void LocalizeBlocks();
    void EditorMouseDown(int line, int column, Qt::MouseButton button, TShiftState shift);
    void EditorMouseMove(int line, int column, TShiftState shift);
    void EditorMouseUp(int line, int column, Qt::MouseButton button, TShiftState shift);
    void EditorKeyUp(WORD key, TShiftState shift);
    void AfterDrag(bool copy);
    void BlockEditDone(bool both);
    // The row's colours with the block's marks, and the dragged block's characters; false when the
    // row has no part of a block.
    bool BlockRow(int line, std::string& text, KvTarnPanelColorLine& colors) const;
    void WriteBit(TKvPanelObject& object);
    // Takes the object out of sight now; it leaves the registry under the loop's lock.
    void DiscardObject(TKvPanelObject* object);
    // Objects of windows that went while the lock was held elsewhere, removed at a pass's end.
    static void RemoveOrphans(bool wait);
    void TakeSnapshots();
    bool SaveWithQuestion(bool ask);
public:
    // The save dialog; true with the new name taken (read-only unless it ends in ".pnk"), the file
    // still to be written.
    bool AskSaveAs();
    // An old binary panel just read: the question whether to convert it to a panel file.
    void OfferConversion();
    // The window's hint, and the main window told.
    void SetHintText(const std::string& text);

private:
    bool SaveFile(const std::string& path);
    std::string CaptionOf(bool modified) const;

    KvPanelData m_Panel;
    bool m_Clipboard = false;
    bool m_NameRefused = false;
    bool m_CaptionModified = false;
    int m_ForegroundMode = 0;
    KvCommLoopChanges m_Changes;
    std::unique_ptr<TKvTarnSinkServer> m_SinkServer;
    std::array<QLabel*, 5> m_Panels{};
    std::map<std::string, QAction*> m_MenuItems;
    QActionGroup* m_ForegGroup = nullptr;
    std::map<const TKvPanelObject*, std::unique_ptr<TKvPanelObject>> m_Shown;
    // Deleted objects, out of sight, until they leave the registry under the loop's lock.
    std::vector<std::unique_ptr<TKvPanelObject>> m_Discarded;
    std::string m_OpenedName;
    bool m_DragMode = false;
    bool m_OfferConversion = false;
    TKvPanelRect m_DragObjectStart;
    int m_BlockSelectMode = 0;
    std::map<std::string, QAction*> m_BlockItems;
};
