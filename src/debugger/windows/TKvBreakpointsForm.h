// The dockable "Breakpoint list": the window over the breakpoint list, which owns every breakpoint of
// the environment and the data trap. One item per breakpoint, drawn in the header's sections; the
// local menu edits and clears; the tool bar switches all traps and the data trap.
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "debugger/model/KvBreakpointList.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "shell/windows/TxDockForm.h"

#include <QStyledItemDelegate>

#include <array>
#include <memory>
#include <string>

class QAction;
class QHeaderView;
class QMenu;
class QToolBar;
class QToolButton;
class TMainForm;
class TxListBox;

// What an item shows, column by column: file name, "*" for a used context, line, condition, action,
// pass count.
std::array<std::string, 6> BreakpointItemCells(const KvFullBreakCondition& breakpoint);

// Paints a breakpoint's item: its glyph, then the cells at the header's sections.
class KvBreakpointItemDelegate : public QStyledItemDelegate {
public:
    static constexpr int kItemHeight = 13;
    KvBreakpointItemDelegate(const KvBreakpointList& list, QHeaderView* header, QObject* parent)
        : QStyledItemDelegate(parent), m_List(list), m_pHeader(header) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const KvBreakpointList& m_List;
    QHeaderView* m_pHeader;
};

class TKvBreakpointsForm : public TxDockForm, public IKvBreakpointListView, public IKvBreakConditionEditor {
    Q_OBJECT
public:
    static constexpr UINT kMsgBuildStart = 0x841A, kMsgBuildEnd = 0x841B;

    // The main window lends its controller object, editors' debug state and the two trap actions.
    explicit TKvBreakpointsForm(TMainForm& main, QWidget* parent = nullptr);
    ~TKvBreakpointsForm() override;

    // The one window, while it lives.
    static TKvBreakpointsForm* Instance();

    KvBreakpointList& List() { return *m_pList; }
    TxListBox* ListBox() const { return m_pListBox; }
    QHeaderView* HdrCtrl() const { return m_pHeader; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    QToolButton* DataTrapButton() const { return m_pDataTrap; }
    int DataTrapImage() const { return m_DataTrapImage; }
    int LayStateImage() const { return m_LayStateImage; }
    QMenu* LocalMenu() const { return m_pLocalMenu; }
    QAction* EditAction() const { return m_pEdit; }
    QAction* ClearAction() const { return m_pClear; }
    TKvTarnSink& TarnSink() { return m_TarnSink; }
    // The breakpoint of the selected item, or none.
    KvFullBreakCondition* Selected() const;

    void Localize() override;
    // A tab of the bottom pane beside the messages windows, out of sight until it is shown.
    void PlaceInDefaultLayout();

    // IKvBreakpointListView
    void RepaintList() override;
    void RepaintFileLine(const std::string& fileName, int line) override;
    void ShowLayState(bool on) override;
    void ShowDataTrapButton(bool enabled, bool down, int image) override;
    // IKvBreakConditionEditor
    bool Edit(KvFullBreakCondition& copy, const KvInstanceContext* context, const KvTrapLocation* location,
              bool& layTraps, bool dataTrap) override;

    void EditSelected();
    void ClearSelected();
    void DataTrapEnabledClick();

protected:
    void WndProc(TMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateMenuStates();
    void ProjectOpened();
    void ControllerProjectClosed();
    void EndOfClosingProject();

    TMainForm& m_Main;
    std::unique_ptr<KvBreakpointList> m_pList;
    TKvTarnSink m_TarnSink;
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
    QToolBar* m_pToolBar = nullptr;
    QToolButton* m_pDataTrap = nullptr;
    int m_DataTrapImage = KvBreakpointList::ImageDataTrapOn;
    int m_LayStateImage = KvBreakpointList::ImageLayOff;
    QHeaderView* m_pHeader = nullptr;
    TxListBox* m_pListBox = nullptr;
    QMenu* m_pLocalMenu = nullptr;
    QAction* m_pEdit = nullptr;
    QAction* m_pClear = nullptr;
    QAction* m_pAllTraps = nullptr;
    QAction* m_pDataTrapAction = nullptr;
};
