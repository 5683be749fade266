// The POU inspector: a dockable window over one root instance of a unit while the controller runs. Its
// source lines in a read-only editor with the values of each visible line beside them, the instance
// tree of the unit and of every unit it calls, the state panel and the trap and step buttons. The
// model (debugger/model/KvPouDebugWindowModel.h) holds the instance, its trace slot and request; the
// window shows it and hands it the user's and the controller's events.
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "debugger/model/KvPouDebugWindowModel.h"
#include "debugger/model/KvSavedPouDebugWindowText.h"
#include "editor/TxSynDebugInfo.h"
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "editor/highlighters/TSynMultiIECSyn.h"
#include "platform/synedit/SynEditTypes.h"
#include "shell/windows/TxDockForm.h"

#include <QAbstractScrollArea>
#include <QPixmap>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KvInspectorVarGrids;
class QAction;
class QLabel;
class QMenu;
class QPainter;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;
class RlyBreakBuf;
class TKvTreeView;
class TMainForm;
class TxDebugSupportPlugin;
class TxFindDialog;
class TxTextFileSynEdit;

// What the inspector reads of the preferences: the window mode and the classes a new inspector shows.
class IKvInspectorPreferences {
public:
    virtual ~IKvInspectorPreferences() = default;
    // 0 docked in the central pages, 1 floating on top.
    virtual int WindowMode() const = 0;
    virtual bool ShowInputs() const = 0;
    virtual bool ShowLocals() const = 0;
    virtual bool ShowOutputs() const = 0;
};
// The main window's mode and the POU inspector page's classes.
IKvInspectorPreferences& DefaultInspectorPreferences();

// The value column: one row per visible editor line and one more, the row height the editor's line
// height. A value wider than the column widens it (it scrolls sideways) until it is sized again.
class KvInspectorValueColumn : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit KvInspectorValueColumn(QWidget* parent);

    // The row's text (row 0 is the editor's top line) and how it is drawn.
    std::function<std::string(int row)> RowText;
    std::function<bool()> DrawRed; // Frozen or the debug context paused
    std::function<void(int row)> OnRowPressed;

    void Size(int rowHeight, int rows, int topMargin);
    int ColumnWidth() const { return m_Width; }
    int RowCount() const { return m_Rows; }
    int RowHeight() const { return m_RowHeight; }
    int MarkedRow() const { return m_Marked; }
    void SetMarkedRow(int row);
    void SetColours(TColor font, TColor background);
    // Draws the rows (paintEvent's work; the tests read it back through a recording device).
    void Paint(QPainter& painter);
    // The texts as drawn, row by row.
    std::vector<std::string> DrawnTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollBar();

    int m_Width = 0;
    int m_Rows = 1;
    int m_RowHeight = 16;
    int m_TopMargin = 0;
    int m_Marked = -1;
    TColor m_Font = clWindowText;
    TColor m_Background = clWindow;
};

class TKvPouInspectorText : public TxDockForm, public IKvPouInspectorView {
    Q_OBJECT
public:
    // The private messages the inspector answers and sends.
    enum : UINT {
        kShow = 0x8400, kBuildStart = 0x841A, kPassDone = 0x8433, kOpenFileAtLine = 0x8439,
        kRefreshEditor = 0x844F, kDeferredResize = 0x8451, kTextAtCursor = 0x84B0, kCopy = 0x84B7,
        kDebugOff = 0x84C1, kDebugOn = 0x84C2, kTrap = 0x8504, kStep = 0x8505, kTrapOnOff = 0x8506,
        kFind = 0x8582, kFindNext = 0x8584, kGoToLine = 0x8585, kGoToPosition = 0x8586,
        kOptionsChanged = 0x85DC, kValuesArrived = 0x85DE, kInspectorsChanged = 0x85DF, kOpenWindows = 0x83F8,
        kFindFile = 0x8A5A,
    };
    static constexpr int kSysShowEditorAndClose = 0x8003;

    // A break buffer makes it show that break (Trace). Check IsValid afterwards: the creator destroys
    // an inspector that is not valid.
    TKvPouInspectorText(QWidget* owner, const RlyBreakBuf* buffer, TxSynDebugInfo* debugInfo,
                        const std::string& instanceName,
                        IKvInspectorPreferences& preferences = DefaultInspectorPreferences());
    ~TKvPouInspectorText() override;

    // The open inspectors: one joins when first shown or switched, leaves when it closes.
    static const std::vector<TKvPouInspectorText*>& PouInspectorList();
    // Made as the main window's create command makes it: placement 0 a tab of the central pages, 1
    // floating and on top. Null when it is not valid (it is destroyed then).
    static TKvPouInspectorText* CreatePouInspector(TMainForm& main, const std::string& instanceName,
                                                   const RlyBreakBuf* buffer = nullptr);
    // Where the next floating inspector goes: cascaded over the central pages by the open ones.
    static QRect NewInspectorBounds(TMainForm& main);

    bool IsValid() const { return m_Model.IsValid(); }
    KvPouInspectorModel& Model() { return m_Model; }
    int GetState() const { return m_Model.GetState(); }
    std::string GetCaptionText() const;
    std::uint32_t GetRootInstanceAddress() const { return m_Model.GetRootInstanceAddress(); }
    int LineOffset() const { return m_Model.GetSource().LineOffset; }

    bool TakeBreak(const RlyBreakBuf& buffer);
    bool UpdateTraceRange(bool force);
    bool ToggleTrapAtCaret(bool conditional);
    bool ToggleTrapEnabledAtCaret();
    void SizeValueColumn();
    void OpenFindDialog();
    void FindText(TxFindDialog* dialog);
    void FindNext();
    void GoToLine();
    // Show editor (Shift+Esc): the inspector hides, the file's editor window shows the caret line.
    void ShowEditor();
    void SaveState(KvSavedPouInspectorTextObject& record);
    void RestoreState(const KvSavedPouInspectorTextObject& record);
    // Applies a stored trap of this inspector's unit at its level (the debug state's trap callback).
    TxSynDebugInfo::TrapCallback StoredTrapHandler();
    void SetStayOnTopSuspended(bool on) { m_StayOnTopSuspended = on; }
    bool StayOnTopSuspended() const { return m_StayOnTopSuspended; }
    void Localize() override;

    // The tree: the model's node of an item and back.
    int NodeOfItem(QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOfNode(int node) const;
    // The tree's image of a node (the model's kind image, one more with a break condition).
    int ItemImage(QTreeWidgetItem* item);
    // The image index a trap button shows.
    static int ButtonImage(const QToolButton* button);
    // A unit kind's picture (0 program, 1 function block, 2 function), marked with a break condition.
    static QPixmap KindImage(int kind, bool condition);

    // The window's parts by the names of its form definition.
    QToolBar* ToolBar = nullptr;
    QToolButton* PauseDebugContextTB = nullptr;
    QToolButton* TrapTB = nullptr;
    QToolButton* ConditionalTrapTB = nullptr;
    QToolButton* ToggleTrapEnabledTB = nullptr;
    QAction* Step_In_Action = nullptr;
    QAction* Step_Out_Action = nullptr;
    QToolButton* EnableVarInTB = nullptr;
    QToolButton* EnableVarLocalTB = nullptr;
    QToolButton* EnableVarOutTB = nullptr;
    QLabel* WinStatusP = nullptr;
    QLabel* TopContextP = nullptr;
    TKvTreeView* ContextTree = nullptr;
    QLabel* EdCaretPosP = nullptr;
    TxTextFileSynEdit* Editor = nullptr;
    KvInspectorValueColumn* VarDebugDG = nullptr;
    QSplitter* SplitterL = nullptr;
    // The variable grids below the source (the bottom pane) and the splitter above them.
    KvInspectorVarGrids* Grids = nullptr;
    QSplitter* SplitterB = nullptr;
    QMenu* ContextTreePopupMenu = nullptr;
    QAction* LM_ContextTree_EditBreakCondition = nullptr;
    QMenu* EditorLocalMenu = nullptr;
    QAction* LM_ShowEditor = nullptr;
    TKvTarnSink TarnSink;
    TSynHighlighterIEC_STSyn SynHighlighterIEC_STSyn;
    TSynHighlighterIEC_STSyn AltSynHighlighterIEC_STSyn;
    TSynMultiIECSyn SynMultiSyn;
    std::array<QPixmap, 12> GutterImageList;

    // IKvPouInspectorView
    void StateChanged(int state) override;
    void ValuesChanged() override;
    void VisibilityChanged() override;
    void SourceLoaded(const KvPouSource& source) override;
    void SetCaret(int column, int line) override;
    int GetTopLine() const override;
    int GetLinesInWindow() const override;
    std::string GetEditorLine(int line) const override;
    bool HasCompiledProgram() const override;
    bool IsRunningCompiledProgram() const override;

protected:
    void WndProc(TMessage& message) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateImages();
    void InstallEditorHandlers();
    bool HandleMessage(TMessage& message);
    void FirstShow();
    void FormClose();
    void SetHighlighter(bool on);
    void FileNameChanged(const std::string& fileName);
    void EditorStatusChange(TSynStatusChanges changes);
    void UpdateTrapButtons();
    void CaretStatus();
    void PaintGutterGlyphs(QPainter& painter, int firstLine, int lastLine);
    bool SpecialLineColors(int line, TColor& foreground, TColor& background);
    std::uint16_t LineState(int editorLine);
    void RebuildTree();
    void SyncTree();
    void TreeClick(QTreeWidgetItem* item);
    void TreeDoubleClick();
    void EditNodeBreakCondition();
    void StepIn();
    void StepOut();
    void FreezeClick();
    void AfterSwitch();
    void JoinInspectorList();
    void LeaveInspectorList();
    void PostToSelf(UINT msg, WPARAM wParam, LPARAM lParam);
    void TellMainWindow();
    bool ValuesShown() const;
    std::string TextAtCursor() const;
    // The debug state while it lives (the main window's, which goes when it closes).
    TxSynDebugInfo* LiveDebugInfo() const;

    KvPouInspectorModel m_Model;
    TxSynDebugInfo* m_pDebugInfo = nullptr;
    IKvInspectorPreferences& m_Preferences;
    std::unique_ptr<TxDebugSupportPlugin> m_pDebugPlugin;
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
    std::array<QPixmap, 10> m_TreeImages;
    bool m_FirstShowDone = false;
    bool m_TreeClick = false;
    bool m_StayOnTopSuspended = false;
    bool m_Closing = false;
    int m_LastCaretLine = -1;
};
