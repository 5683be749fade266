// The POU inspector's bottom pane: the variables of the inspected instance in two grids side by side,
// the input grid with each value at the unit's entry and the output grid with the value at its exit.
// Rows come from the inspector's POU debug collection; the watcher of each variable gives its member
// rows, its text and its formats. The values are the break buffer's (the model decodes them), so the
// grids only repaint when they arrive.
#pragma once

#include "dataviews/KvFormatRules.h"
#include "dataviews/windows/KvWatch2GridParts.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class KvInspectorVarObject;
class KvPouDebugCollection;
class KvPouInspectorModel;
class QAction;
class QActionGroup;
class QHeaderView;
class QKeyEvent;
class QMenu;
class QPainter;
class QScrollBar;
class QSplitter;
class QStandardItemModel;
class QToolButton;
class TKvWatch2Grid;

class KvInspectorVarGrids : public QWidget {
    Q_OBJECT
public:
    // The variable classes as the visibility commands name them.
    enum VarClass { VarIn = 0, VarLocal = 1, VarOut = 2 };

    KvInspectorVarGrids(KvPouInspectorModel& model, QWidget* parent);
    ~KvInspectorVarGrids() override;

    // One side: its header, grid, value scroll bar and the pad at the bar's right.
    struct Side {
        bool Entry = true;
        QWidget* Panel = nullptr;
        QStandardItemModel* HeaderModel = nullptr;
        QHeaderView* Header = nullptr;
        TKvWatch2Grid* Grid = nullptr;
        QScrollBar* ValueBar = nullptr;
        QWidget* Pad = nullptr;
        int Rows = 0;
    };
    Side& In() { return m_Sides[0]; }
    Side& Out() { return m_Sides[1]; }
    Side& SideOf(const TKvWatch2Grid* grid);

    // The inspector's three visibility buttons, kept in step with the classes shown.
    void SetVisibilityButtons(QToolButton* in, QToolButton* local, QToolButton* out);
    void Localize();

    void LayoutGrid(Side& side);
    void LayoutBoth();
    void UpdateGridActions(Side& side);
    void UpdateFormatActions(Side& side);
    // '+', '-' or 0: the expand box under a viewport point of the grid.
    char HitExpandBox(Side& side, int x, int y) const;
    void UpdateSyncScroll();
    std::string GetRowExpression(Side& side) const;
    int GetInstancePrefixLength(const std::string& name) const;
    void SetShowVarIn(bool on) { SetShow(VarIn, on); }
    void SetShowVar(bool on) { SetShow(VarLocal, on); }
    void SetShowVarOut(bool on) { SetShow(VarOut, on); }
    bool GetShowVarIn() const { return GetShow(VarIn); }
    bool GetShowVar() const { return GetShow(VarLocal); }
    bool GetShowVarOut() const { return GetShow(VarOut); }
    // Inverts one class (the buttons and both menus' items).
    void EnableVarTBClick(VarClass which);
    void EnableVisibilityControls(bool on);
    // The collection's flags changed: buttons, menu items and both grids follow.
    void VisibilityChanged();
    void CollapseAll(KvCollapseMode mode);
    void ApplyFormat(KvFormatCommand command);
    void UpdateFormatChecks();
    void GoToMemoryAsIndex();
    void GoToMemoryAsPointer();
    // The grid that asks, else the input grid when it has the focus, else the output grid.
    void ModifyValue(const TKvWatch2Grid* sender = nullptr);
    // The current row's expression of the grid that has the focus; empty when neither has it.
    std::string TextAtCursor() const;
    // Values arrived or the state changed: both grids repaint.
    void Repaint();

    // A grid row's text as drawn (with its value in Active, Trace and Frozen), "" for none.
    std::string RowText(const Side& side, int row) const;
    // Draws one cell (the grid's paint work; tests paint rows on a recording device).
    void DrawCell(const Side& side, QPainter& painter, int row, const QRect& rect, bool focused, bool selected);
    QAction* Action(const std::string& name) const;
    // The command of a key the inspector takes before the main window (Ctrl+I, Ctrl+L, Ctrl+O anywhere
    // in it; Ctrl+Enter, Ctrl+E, Ctrl+M in a grid); null for others.
    QAction* KeyAction(const QKeyEvent& event) const;
    bool HasFormatTarget() const;

    // The pane's widgets and menus, each named as its object name.
    QSplitter* BottomP = nullptr;
    QScrollBar* SyncScrollBar = nullptr;
    QWidget* SyncScrollP = nullptr;
    QMenu* DrawGridLocalMenu = nullptr;
    QMenu* FormatPopupMenu = nullptr;
    QMenu* VisibilityMenu = nullptr;
    QMenu* LM_Format = nullptr;
    QMenu* LM_Format_GotoMemory = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildSide(Side& side, bool entry, QWidget* parent);
    void BuildMenus();
    QAction* MakeAction(const char* name, const QKeySequence& key = {});
    void SetShow(VarClass which, bool on);
    bool GetShow(VarClass which) const;
    bool ValuesShown() const;
    KvPouDebugCollection* Collection() const;
    KvInspectorVarObject* RowObject(const Side& side, int row, int& offset) const;
    bool GridKey(Side& side, QKeyEvent* event);
    void GridMouseDown(Side& side, Qt::MouseButton button, const QPoint& at);
    void Toggle(Side& side, KvInspectorVarObject& var, int offset, char how);
    Side* FocusedSide();
    const Side* FocusedSide() const;
    void ClearFormatTarget();
    void ShowMenu(Side& side, const QPoint& global);
    int KindPicture(const KvInspectorVarObject& var) const;

    KvPouInspectorModel& m_Model;
    Side m_Sides[2];
    std::vector<QAction*> m_Actions;
    // VAR_IN, VAR, VAR_OUT: in the grids' menu and the source's local menu.
    QAction* m_ShowActions[3] = {};
    QToolButton* m_Buttons[3] = {};
    QActionGroup* m_FormatGroup = nullptr;
    bool m_bAutoSize = false;
    bool m_bPackedPrint = true;
    int m_nFontHeight = 12;
    QFontMetrics m_Metrics{QFont()};
    std::map<int, QPixmap> m_KindIcons;
    KvLaidOutTexts m_LaidOut;
};
