// The dockable communication monitor: starts and stops recording into the monitor buffer (Monitor,
// Scanner, Stop, Clear), lists the records once stopped, newest first, two text lines a row, searches
// them by message type and originator, takes user notes and saves the shown rows to a text file. The
// rows are KvMonitorList's; the view asks for the visible ones only, so a long run of frames stays fast.
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "operations/KvCommunScannerRules.h"
#include "operations/KvMonitorList.h"
#include "shell/windows/TxDockForm.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <memory>

class QAction;
class QActionGroup;
class QButtonGroup;
class QFrame;
class QHeaderView;
class QLabel;
class QMenu;
class QProgressBar;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;

// The rows as the view sees them: one row with the recording text while recording, else the list's.
class KvMonitorRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColNumber, ColStation, ColType, ColLength, ColData, ColumnCount };
    KvMonitorRowsModel(const KvMonitorList& list, QObject* parent) : QAbstractTableModel(parent), m_List(list) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The cell's upper and lower line, joined by a line break.
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();
    // The cell's two lines, or the recording text in the first cell while recording.
    std::pair<std::string, std::string> CellLines(int row, int column) const;

    std::string RecordingText;

private:
    const KvMonitorList& m_List;
};

// Paints a cell: the row's colour, then the two lines, the lower one from the row's middle.
class KvMonitorRowDelegate : public QStyledItemDelegate {
public:
    KvMonitorRowDelegate(const KvMonitorList& list, const KvMonitorRowsModel& model, QObject* parent)
        : QStyledItemDelegate(parent), m_List(list), m_Model(model) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const KvMonitorList& m_List;
    const KvMonitorRowsModel& m_Model;
};

class TKvCommunScanner : public TxDockForm {
    Q_OBJECT
public:
    static constexpr UINT kMsgShow = 33789, kMsgClosing = 33832;

    explicit TKvCommunScanner(QWidget* owner);
    ~TKvCommunScanner() override;

    void Localize() override;
    const char* GetStreamSectionName() const override { return KvCommunScannerDesktop::kSection; }
    // A tab of the bottom pane, out of sight until the Tools command shows it.
    void PlaceInDefaultLayout();

    const KvMonitorList& List() const { return m_List; }
    KvMonitorList& List() { return m_List; }
    bool IsRecording() const { return m_List.IsRecording(); }
    bool ScannerMode() const { return m_bScanner; }
    KvMonitorRowsModel* Model() const { return m_pModel; }

    // The tool bar's and the menu's commands.
    void MonitorBtnClick();
    void RecBtnClick();
    void StopBtnClick();
    void ClearBtnClick();
    void InsertEventBtnClick();
    // A type item of the search menus: forward for a tag above 0, backward otherwise.
    void FindTypeClick(int tag);
    // With the last key, from the row after (forward) or before the selected one.
    void FindAgain(bool forward);
    void SearchOriginatorClick();
    void ShowWhatClick(WORD displayFilter);
    void SaveToFileClick();
    void OptionsClick();
    void FontClick();
    // The list font replaced, then ApplyFont.
    void SetListFont(const QFont& font);
    void ApplyFont();
    void UpdateBufferState();
    // The selected row, -1 without one.
    int SelectedRow() const;
    void SelectRow(int row);
    int LastKey() const { return m_nLastKey; }

    QToolBar* ToolBar = nullptr;
    QToolButton* MonitorBtn = nullptr;
    QToolButton* RecBtn = nullptr;
    QToolButton* StopBtn = nullptr;
    QToolButton* ClearBtn = nullptr;
    QToolButton* InsertEventBtn = nullptr;
    QToolButton* SearchBackwardBtn = nullptr;
    QToolButton* SearchForwardBtn = nullptr;
    QFrame* ProgressP = nullptr;
    QLabel* ProgressCounts = nullptr;
    QProgressBar* OvcMeter = nullptr;
    QHeaderView* HdrPanel = nullptr;
    QTableView* ListView = nullptr;
    QLabel* StatusBar = nullptr;
    QTimer* ScanTimer = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* LM_Monitor = nullptr;
    QAction* LM_Record = nullptr;
    QAction* LM_Stop = nullptr;
    QAction* LM_Clear = nullptr;
    QAction* LM_InsertEvent = nullptr;
    QMenu* LM_Find = nullptr;
    QMenu* LM_FindBack = nullptr;
    QAction* LM_SearchOriginator = nullptr;
    QAction* LM_FindNext = nullptr;
    QAction* LM_FindPrevious = nullptr;
    QAction* LM_ShowErrorsOnly = nullptr;
    QAction* LM_ShowEvents = nullptr;
    QAction* LM_ShowAll = nullptr;
    QAction* LM_Options = nullptr;
    QAction* LM_Font = nullptr;
    QAction* LM_SaveToFile = nullptr;
    TKvTarnSink& TarnSink() { return m_TarnSink; }

protected:
    void WndProc(TMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartMode(bool scanner);
    void RowsChanged();
    void UpdateCommandStates();
    void PopupMenuPopup();
    void ShowStatusOfSelection();
    void FindFrom(int key, int start, bool forward, bool includeStart);
    void CheckDisplayItem();
    void ProjectGroupChanged(const std::string& groupFile);
    void StoreDesktopSection(KvOFStream& out);
    void LoadDesktopSection(SectionFileTokenizer& in);
    // The key's command of the list, or null.
    QAction* ActionOfKey(int key, Qt::KeyboardModifiers modifiers) const;

    KvMonitorList m_List;
    bool m_bScanner = false;
    int m_nLastKey = -1;
    int m_nLastOriginator = 0;
    KvMonitorRowsModel* m_pModel = nullptr;
    QButtonGroup* m_pModeGroup = nullptr;
    QActionGroup* m_pShowGroup = nullptr;
    TKvTarnSink m_TarnSink;
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
};
