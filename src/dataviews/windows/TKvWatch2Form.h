// The dockable watch window: the watches of the current bank in a grid with their values read on
// every communication pass, their formats, the banks with their hot keys and editor binding, and the
// window's desktop section.
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "dataviews/KvFormatRules.h"
#include "dataviews/KvWatch2BankFile.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "shell/windows/TxDockForm.h"
#include "KvWatch2GridParts.h"
#include "KvWatch2WindowRules.h"

#include <QFontMetrics>
#include <QPixmap>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Only pointers and references to these types appear below, so their names are enough here. Code
// that calls their members has to include their headers itself.
class QAction;
class QHeaderView;
class QLabel;
class QMenu;
class QScrollBar;
class QToolBar;
class QToolButton;
class QStandardItemModel;
class TKvWatch2Collection;
class TKvWatch2Grid;
class TKvWatch2Object;
class TxComboBox;

// Messages of the watch window.
namespace watchmsg {
// Each number is distinct and lies in the WM_APP range 0x8000 to 0xBFFF, for example 32771 is
// 0x8003, so none can be mistaken for a system message. Senders must use the same values, so
// renumbering one means changing both ends.
constexpr UINT ShowAndFocus = 32771, BuildStarting = 33818, BuildEnded = 33819, ProjectClosed = 33830,
               ProjectOpened = 33842, PassDone = 33843, ProgramToBeSent = 33846, AddWatch = 33858,
               DeleteWatch = 33859, EditWatch = 33862, ProjectClosed2 = 33870, TextAtCursor = 33968,
               TrapMode = 33986, Evaluate = 33785, EvaluateModify = 33786, GoToMemory = 35218,
               OpenFile = 33849, VariableSelected = 35434;
}

// The bank names interface is a private base, so only the form's own code can pass the form on as
// an IKvWatch2BankNames. Its overrides further down are private too.
class TKvWatch2Form : public TxDockForm, private IKvWatch2BankNames {
    Q_OBJECT
public:
    explicit TKvWatch2Form(QWidget* parent = nullptr);
    ~TKvWatch2Form() override;

    void Localize() override;
    const char* GetStreamSectionName() const override { return KvWatch2WinSettings::kSection; }

    // Rows and watches.
    TKvWatch2Object* WatchOfRow(int row, int* visibleRow = nullptr) const;
    int WatchIndexOfRow(int row) const;
    std::string GetCurrentRowName() const;
    void EditWatch(bool add, const std::string& text, HWND answering, bool quiet);
    void AddWatch(const std::string& text);
    void EditWatchAtRow(int row);
    void DeleteCurrentWatch();
    void MoveCurrentWatch(bool up);
    // Takes the watch by reference, so a caller holding a pointer from WatchOfRow has to rule out
    // null first.
    bool ActivateWatch(TKvWatch2Object& watch, bool on, bool registration);
    void ActivateBank(bool on, bool registration);
    void RefreshWatches();
    void SaveRowStates();
    void RestoreRowStates();
    void RebuildGrid();
    void UpdateActions(int row = -1);
    void UpdateFormatActions(int row);
    // '-' on an expanded row's box, '+' on a collapsed one's, 0 elsewhere.
    char HitExpandBox(int x, int y) const;
    enum class CollapseMode { Toggle, Expand, Collapse };
    void CollapseAll(CollapseMode mode);
    void ApplyFormat(KvFormatCommand command);
    void GoToMemory();
    void GoToMemoryAsIndex();
    void GoToMemoryAsPointer();
    void ModifyValue();

    // Banks.
    void ResetBanks(bool deactivate);
    void SelectBank(int index);
    void NewBank(bool cloning = false);
    void CloneBank();
    void RenameBank();
    void RemoveBank();
    void LoadBanks();
    void PreviousBank();
    void AssignHotKey(int digit);
    void SelectBankByHotKey(int digit);
    void Bind();
    void Unbind();
    void ShowBoundFile();
    void CurrentEditorChanged(const std::string& fileName);
    void RebuildBankMenus();

    // Events.
    void ProjectOpened();
    void SetCommunication(bool on);
    void SaveDesktopSection(KvOFStream& out);
    void LoadDesktopSection(SectionFileTokenizer& in);

    // -1 stands for no bank and is the value both indices start with, so test the result before
    // indexing with it. PreviousBank() further up is a command, not the getter of the second
    // index.
    int CurrentBankIndex() const { return m_nCurrentBank; }
    int PreviousBankIndex() const { return m_nPreviousBank; }
    TKvWatch2Collection* CurrentBank() const;
    // Handed out unchecked, like the other widget getters below: the result is null until the
    // widget has been made.
    TKvWatch2Grid* Grid() const { return m_pGrid; }
    QHeaderView* Header() const { return m_pHeader; }
    TxComboBox* BankBox() const { return m_pBankCB; }
    QLabel* ShortCutPanel() const { return m_pShortCutPanel; }
    QScrollBar* HScrollBar() const { return m_pHScroll; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    QWidget* BottomCorner() const { return m_pBottomRight; }
    QMenu* ListMenu() const { return m_pListMenu; }
    QMenu* FormatMenu() const { return m_pFormatMenu; }
    QMenu* SelectBankMenu() const { return m_pSelectBankMenu; }
    QMenu* HotKeyMenu() const { return m_pHotKeyMenu; }
    QToolButton* GotoMemoryButton() const { return m_pGotoMemoryTB; }
    // An action or menu item by its name (AddWatch_Action, LM_Font ...); null when none.
    QAction* Action(const std::string& name) const;
    // This and the next two hand out the form's own objects by reference, so changes made through
    // them act on the form and the references end with it.
    std::vector<std::string>& NameHistory() { return m_NameHistory; }
    KvCommLoopChanges& CommChanges() { return m_Changes; }
    TKvTarnSink& TarnSink() { return m_TarnSink; }
    // Only the bank index decides. Clearing the target therefore means setting Watch to -1,
    // whatever the two row numbers hold.
    bool HasFormatTarget() const { return m_FormatTarget.Watch >= 0; }
    // The text of a grid row as drawn (with data when there is a value), "" for none.
    std::string RowText(int row, int size = 1000) const;
    // The value column's text as the grid draws it.
    std::string ValueColumnText(int row) const;
    std::string ValueText(const TKvWatch2Object& watch, const KvWatch2RowParts& parts) const;
    int TreeUnit() const;
    // The cell pictures by their image-list number.
    const QPixmap& IecIcon(int picture) const;

protected:
    void WndProc(TMessage& message) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // IKvWatch2BankNames: the combo box.
    void AddBankName(const std::string& name) override;
    void RemoveBankName(int index) override;

    QAction* MakeAction(const char* name, const QKeySequence& key = {});
    void BuildMenus();
    // Takes what the grid passes to OnDrawCell. There, focused implies selected, because the grid
    // sets it just for the current row while it has the keyboard. The grid's viewport is marked
    // opaque, so the whole of rect has to be painted or old pixels stay.
    void DrawCell(QPainter& painter, int row, const QRect& rect, bool focused, bool selected);
    // Fits the grid's OnMouseDown, which runs after the clicked row has become current. It also
    // runs for a click below the last row, so the position has to be checked before it is taken
    // for a row.
    void GridMouseDown(Qt::MouseButton button, const QPoint& at);
    // Fits the grid's OnKey: true means the key is used up and the grid skips its own row
    // movement, false lets the grid handle it.
    bool GridKey(QKeyEvent* event);
    void ShortCut(TWMKey& message, bool& handled);
    void BankChanged();
    void ProjectChanged();
    void UpdateFormatChecks();
    void ApplyRowHeight();
    void SetHeaderWidths(int name, int type, int value);
    void ClampSection(int section);
    void ShowCorner();
    void RetireWatch(TKvWatch2Object* watch);
    void RetireAllBanks();
    void ApplyDisplayOptions(TKvWatch2Object& watch) const;
    bool CommConnected() const;

    int m_nCurrentBank = -1;
    int m_nPreviousBank = -1;
    bool m_bCommOn = false;
    // An expanded watch can fill several rows, so bank index and grid row drift apart. If the
    // first watch takes three rows, the second has bank index 1 but starts at grid row 3. -1 means
    // none in each field.
    struct FormatTarget {
        int Watch = -1; // bank index
        int VisibleRow = -1;
        int Row = -1; // grid row
    } m_FormatTarget;
    // The map is not mutable, so a const method such as IecIcon can look pictures up here but
    // cannot add one. References to entries stay valid while others are added.
    std::map<int, QPixmap> m_IecIcons;
    int m_nFontHeight = 12;
    // QFontMetrics has no default constructor, hence the explicit QFont(). It is a snapshot of one
    // font and has to be assigned again when the grid's font changes.
    QFontMetrics m_GridMetrics{QFont()};
    KvLaidOutTexts m_LaidOut;
    std::vector<std::string> m_NameHistory;
    int m_nDefaultItemCount = 1;
    bool m_bDefaultContext = false;
    std::string m_IndexErrorText, m_TableErrorText;
    // The file of the main window's current text editor, "" none.
    std::string m_CurrentEditorFile;
    KvWatch2BankFileLoss m_LoadLoss;

    KvCommLoopChanges m_Changes;
    TKvTarnSink m_TarnSink;
    // Declared after m_TarnSink: members are destroyed in reverse order, so the server goes first,
    // while the sink still exists.
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;

    // Raw pointers from here to the menus: destroying these members frees no widget, so each
    // widget needs another owner, such as a Qt parent.
    QToolBar* m_pToolBar = nullptr;
    QToolButton* m_pPrevBankTB = nullptr;
    TxComboBox* m_pBankCB = nullptr;
    QLabel* m_pShortCutPanel = nullptr;
    QToolButton* m_pGotoMemoryTB = nullptr;
    QWidget* m_pPanel = nullptr;
    QHeaderView* m_pHeader = nullptr;
    QStandardItemModel* m_pHeaderModel = nullptr;
    TKvWatch2Grid* m_pGrid = nullptr;
    QWidget* m_pBottom = nullptr;
    QWidget* m_pBottomRight = nullptr;
    QScrollBar* m_pHScroll = nullptr;
    QMenu* m_pListMenu = nullptr;
    QMenu* m_pFormatMenu = nullptr;
    QMenu* m_pFormatSubMenu = nullptr;
    QMenu* m_pToolbarMenu = nullptr;
    QMenu* m_pBankMenu = nullptr;
    QMenu* m_pSelectBankMenu = nullptr;
    QMenu* m_pHotKeyMenu = nullptr;
    QMenu* m_pSettingsMenu = nullptr;
    QMenu* m_pBindingMenu = nullptr;
    QMenu* m_pGotoMemoryMenu = nullptr;
    std::map<std::string, QAction*> m_Actions;
    // The format items of the list menu's submenu, by command.
    std::map<int, QAction*> m_FormatSubItems;
};

// Shows the form; created once by the program.
TKvWatch2Form* GetTheWatch2Form();
