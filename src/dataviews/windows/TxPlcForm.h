// The dockable accumulator window: the status register S0 with its flags, the operand of the
// instruction at the debug position with its value, and the eight entries of the active accumulator
// stack in the chosen formats, all read through the debug context on every communication pass; its
// desktop section "accwin".
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "compiler/TraceInfo.h"
#include "dataviews/KvAccumulatorText.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "plccomm/KvCommObject.h"
#include "shell/windows/TxDockForm.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QScrollBar;
class TxListBox;
// A forward declaration is enough here because ShortCut takes the message by reference only.
struct TWMKey;

namespace accmsg {
// A message number, not a bit flag; a sender and the window have to use the same constant.
constexpr UINT CurrentOperand = 0x84C9;
}

class TxPlcForm : public TxDockForm {
    Q_OBJECT
public:
    explicit TxPlcForm(QWidget* parent = nullptr);
    ~TxPlcForm() override;

    void Localize() override;
    const char* GetStreamSectionName() const override { return "accwin"; }

    void SetCurrentOperand(const TraceInfo* item);
    void SetOperandFormat(int f);
    // Takes the format as unsigned, like the set in m_Formats that StackFormats returns, while the
    // operand has one separate int format.
    void ToggleStackFormat(unsigned format);
    void SetWideStack(bool wide);
    void RefreshAccumulator(bool valid);
    void ShowOperandValue(bool valid);
    void UpdateScrollExtent();
    void SetScrollPosition(int position);

    unsigned StackFormats() const { return m_Formats; }
    bool WideStack() const { return m_bWide; }
    int OperandFormat() const { return m_nOperandFormat; }
    std::string S0Value() const;
    std::string S0Flags() const;
    std::string OperandLabel() const;
    std::string OperandValue() const;
    // Returns the lines by value, so a caller's vector keeps its contents when the window
    // refreshes later.
    std::vector<std::string> Lines() const;
    TxListBox* List() const { return m_pList; }
    QScrollBar* ScrollBar() const { return m_pScroll; }
    QMenu* ListMenu() const { return m_pListMenu; }
    QMenu* OperandMenu() const { return m_pOperandMenu; }
    QAction* Action(const std::string& name) const;
    // The const overload lets a const form hand out the object for reading; changing it needs the
    // overload below.
    const KvCommObject& S0Object() const { return m_S0; }
    KvCommObject& S0Object() { return m_S0; }
    KvCommObject& OperandObject() { return m_Operand; }
    TKvTarnSink& TarnSink() { return m_TarnSink; }
    void UpdateMenus();

    void SaveDesktopSection(KvOFStream& out);
    void LoadDesktopSection(SectionFileTokenizer& in);

protected:
    void WndProc(TMessage& message) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* MakeAction(const char* name, const QKeySequence& key = {});
    void BuildMenus();
    // The outcome goes back through the handled reference, since the method returns nothing.
    void ShortCut(TWMKey& message, bool& handled);
    void RefreshStack(bool valid);
    int CpuType() const;
    int CharWidth() const;

    unsigned m_Formats = accfmt::Default;
    bool m_bWide = false;
    bool m_bFloatVisible = false;
    int m_nOperandFormat = 10;
    // Holds a TraceInfo by value, so the item does not depend on the lifetime of the pointer given
    // to SetCurrentOperand; empty until one is stored.
    std::optional<TraceInfo> m_CurrentItem;
    KvCurrentOperandTarget m_Target;
    std::vector<std::string> m_Lines;
    int m_nScroll = 0;
    // Starts at -1, which is no valid list index.
    int m_nKeptIndex = -1;

    KvCommObject m_Operand{true};
    KvCommObject m_S0{true};
    TKvTarnSink m_TarnSink;
    // Declared after m_TarnSink and so destroyed before it, which means the server never outlives
    // the sink member. Keep this order when adding members.
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;

    // The widget, menu and action pointers from here on are plain pointers: destroying these
    // members deletes nothing, and they are null until set.
    QLabel* m_pS0Label = nullptr;
    QLabel* m_pS0Value = nullptr;
    QLabel* m_pS0Flags = nullptr;
    QLabel* m_pOperandLabel = nullptr;
    QLabel* m_pOperandValue = nullptr;
    TxListBox* m_pList = nullptr;
    QScrollBar* m_pScroll = nullptr;
    QMenu* m_pListMenu = nullptr;
    QMenu* m_pOperandMenu = nullptr;
    QMenu* m_pOperandSubMenu = nullptr;
    std::map<std::string, QAction*> m_Actions;
};
