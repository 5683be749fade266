// The two dockable memory windows: one area of the connected controller as a grid of values read on
// every communication pass, with its value type, format, columns, byte offset and font, the value edited
// in place, the go-to-address dialog, and the window's desktop section ("memwin1", "memwin2").
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "dataviews/KvMemoryViewRules.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "plccomm/KvCommObject.h"
#include "shell/windows/TxDockForm.h"
#include "KvWatch2WindowRules.h"

#include <QPointer>

#include <map>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QScrollBar;
class QToolButton;
class TPlcClass;
class TxStringGrid;
struct TWMKey;

namespace memmsg {
constexpr UINT BuildEnded = 33819, ProjectOpened = 33842, PassDone = 33843, TextAtCursor = 33968,
               GoToMemory = 0x8992, GoToMemoryAsIndex = 0x8993;
}

class TxMemoryForm : public TxDockForm {
    Q_OBJECT
public:
    // The first window made makes the second with the same owner.
    explicit TxMemoryForm(QWidget* parent = nullptr);
    ~TxMemoryForm() override;

    void Localize() override;
    const char* GetStreamSectionName() const override { return m_bFirst ? "memwin1" : "memwin2"; }

    static TxMemoryForm* First();
    static TxMemoryForm* Second();
    bool IsFirst() const { return m_bFirst; }

    void SetArea(std::uint8_t code);
    void SetModifier(char letter);
    void SetFormat(int f);
    void SetByteOffset(int n);
    void SetContextData(bool on);
    void SetFixedColumns(bool on);
    void SetDecimalAddress(bool on);
    void SetPage(int page);
    // Reads the length of the table at that address; false when none can be read.
    bool SelectTable(std::uint16_t address);
    void ChooseTable();
    int TableNumber() const { return m_nTableNumber; }
    void GoToOperand(const std::string& text, bool asIndex, bool justify);
    void SelectItem(int item);
    void Rebuild(bool valid);
    void RefreshValues(bool valid);
    void SetRefreshActive(bool on);
    void CheckModifierForCpu();
    void SetCommunication(bool on);
    // Writes the typed text into the cell's item, as Enter in the cell's editor does.
    void WriteCell(int row, int column, const std::string& typed);

    std::uint8_t Area() const { return m_Area; }
    char Modifier() const { return m_Modifier; }
    int DisplayType() const { return m_nDisplayType; }
    int ByteOffset() const { return m_nByteOffset; }
    int ItemCount() const { return m_nItemCount; }
    int Columns() const;
    int CurrentItem() const;
    int Page() const;
    bool IsContextData() const { return m_Comm.IsContext(); }
    // The text of a cell as shown; the operand text of an item.
    std::string CellText(int row, int column) const;
    std::string ItemText(int row, int column, bool withoutName, bool withMarker) const;
    const KvCommObject& CommObject() const { return m_Comm; }
    KvCommObject& CommObject() { return m_Comm; }
    KvCommLoopChanges& CommChanges() { return m_Changes; }
    TKvTarnSink& TarnSink() { return m_TarnSink; }
    TxStringGrid* Grid() const { return m_pGrid; }
    QToolButton* AreaButton() const { return m_pRegNameBtn; }
    QToolButton* TypeButton() const { return m_pRegModifierBtn; }
    QLabel* ItemPanel() const { return m_pItemIxPanel; }
    QScrollBar* PageBar() const { return m_pPageBar; }
    QMenu* GridMenu() const { return m_pGridMenu; }
    QMenu* AreaMenu() const { return m_pAreaMenu; }
    QMenu* TypeMenu() const { return m_pTypeMenu; }
    QAction* Action(const std::string& name) const;
    // What the menus show before they open.
    void UpdateMenus();

    void SaveDesktopSection(KvOFStream& out);
    void LoadDesktopSection(SectionFileTokenizer& in);

protected:
    void WndProc(TMessage& message) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* MakeAction(const char* name, const QKeySequence& key = {});
    void BuildMenus();
    void ShortCut(TWMKey& message, bool& handled);
    void LayoutGrid();
    void FillAddressColumn();
    void RetargetRequest();
    void UpdateControls();
    void UpdateItemPanel();
    int VisibleRows() const;
    int CpuType() const;
    std::int64_t AreaBase(std::uint8_t area) const;
    int DataboxPages() const;
    KvMemoryItemName NameInput() const;
    void ChooseFont();
    void Relayout(int bytePosition);

    bool m_bFirst = false;
    QPointer<TxMemoryForm> m_pSecond;
    std::uint8_t m_Area = 'R';
    char m_Modifier = 'B';
    int m_nDisplayType = 2;
    int m_nItemCount = 0;
    int m_nValueWidth = 2;
    int m_nColumns = 5;
    int m_nRows = 1;
    bool m_bFixed = false;
    int m_nFixedCount = 4;
    int m_nByteOffset = 0;
    bool m_bDecimal = true;
    bool m_bCommOn = false;
    bool m_bCommit = false;
    bool m_bEditing = false;
    bool m_bRefreshActive = false;
    int m_nTableLength = -1;
    int m_nTableDataAddress = -1;
    int m_nTableNumber = -1;
    int m_nReadTableLength = -1;

    KvCommObject m_Comm;
    KvCommLoopChanges m_Changes;
    TKvTarnSink m_TarnSink;
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;

    QWidget* m_pInfoPanel = nullptr;
    QToolButton* m_pRegNameBtn = nullptr;
    QToolButton* m_pRegModifierBtn = nullptr;
    QLabel* m_pItemIxPanel = nullptr;
    QScrollBar* m_pPageBar = nullptr;
    TxStringGrid* m_pGrid = nullptr;
    QMenu* m_pGridMenu = nullptr;
    QMenu* m_pAreaMenu = nullptr;
    QMenu* m_pTypeMenu = nullptr;
    QMenu* m_pFormatMenu = nullptr;
    QMenu* m_pOffsetMenu = nullptr;
    std::map<std::string, QAction*> m_Actions;
    std::string m_PageHint;
};

// The memory window that was activated last, else the first.
TxMemoryForm* CurrentMemoryForm();
