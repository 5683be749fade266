// The relay view of an editor window's assembler source: the diagram drawn over placeholder lines of
// the window's read-only graphic editor, its caret coupled to the source editor's, bits toggled and
// operands evaluated from the element under the caret, the text searched in the source, printing, and
// in debug mode the live state of the visible rungs. All relay views of the program stand in one list
// whose first view is the monitored one: only its circuit takes part in the communication pass.
#pragma once

#include "editor/IKvEditorGraphicView.h"
#include "ladder/relay/IKvRelaySource.h"
#include "ladder/relay/KvDrawBuffer.h"
#include "ladder/relay/KvRelayMonitor.h"
#include "platform/synedit/TSynEditPlugin.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class KvRelayInstrSet;
class QPainter;
class QRect;
struct KvRelayPrintPage;
class RelayCircuit;
class RelayObject;
class TSynEdit;
class TxRelayObjectCollection;
class TxSynEditForm;
class TxTextFileSynEdit;

class TKvRelayViewer final : public QObject, public IKvEditorGraphicView, public IKvRelaySource, private TSynEditPlugin {
public:
    // Over the window's graphic editor with the instruction table; the window's editor is the source.
    TKvRelayViewer(TxSynEditForm& window, KvRelayInstrSet* instrSet);
    ~TKvRelayViewer() override;

    // IKvEditorGraphicView.
    void SetDebug(bool on) override;
    bool Debug() const override { return m_Online; }
    void Rebuild() override { RebuildDiagram(); }
    void CommDataUpdated() override;
    void ApplyOptions() override { ApplyDisplayOptions(true); }
    void UpdateTrace(bool all) override;
    bool Print(QPrinter& printer) override;
    bool Find(TxFindDialog* dialog) override;
    bool TopGetText(std::string* first, std::string* second) override;
    bool StatusCaret(int& line, int& column) const override;

    // IKvRelaySource: the source editor's lines.
    int GetLineCount() const override;
    std::string GetLineText(int index) const override;
    std::string GetShownLineText(int index) const override;

    // The line of the element under the caret before the rebuild (0 without one).
    int RebuildDiagram();
    void ApplyDisplayOptions(bool update);
    // The operand of the element under the caret as written in the source, at most 255 characters.
    std::string GetCurOperName() const;
    // Places the caret on the element of a source line; centred: that line in the middle.
    void SelectLine(int sourceLine, bool centre);
    // Double click, Space or Enter: a bit is toggled, another operand goes to the evaluate dialog.
    void ActivateElement();

    RelayObject* Current() const { return m_Current; }
    RelayCircuit* Circuit() const { return m_Circuit.get(); }
    TSynEdit* Pane() const { return m_Pane; }
    TxSynEditForm& Window() const { return m_Window; }
    // The diagram line buffers, one per pane line.
    const KvRelayLineCollection& Lines() const { return m_Lines; }
    // The view is monitored: first in the list of views.
    bool IsMonitored() const;
    // An online refresh waits for the next pass (the loop was not free).
    bool RefreshPending() const { return m_RefreshPending; }
    // The views of the program, the monitored one first.
    static int ViewCount();
    static TKvRelayViewer* ViewAt(int index);

    // Online refresh: the visible rungs selected, the monitored view's online items made.
    void RefreshOnline();
    // The visible lines drawn again from the circuit's values.
    void RedrawVisible();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AfterPaint(QPainter& painter, const QRect& clip, int firstLine, int lastLine) override;
    void Detach();
    void PaneStatusChange(int changes);
    void Entered();
    void RedrawLine(int line);
    bool IsShown() const;
    void MakeMonitored();
    void Enlist();
    void Unlist();
    void PrintPage(QPainter& painter, const KvRelayPrintPage& page, int columns, int top, int lineHeight,
                   const QRect& clip);
    void PrintHeader(QPainter& painter, const QRect& clip, int page, int depth, int headerHeight);

    TxSynEditForm& m_Window;
    TxTextFileSynEdit* m_SourceEditor;
    TSynEdit* m_Pane;
    KvRelayInstrSet* m_InstrSet;
    std::unique_ptr<TxRelayObjectCollection> m_Objects;
    std::unique_ptr<RelayCircuit> m_Circuit;
    KvRelayLineCollection m_Lines;
    RelayObject* m_Current = nullptr;
    std::function<void(TSynEdit&)> m_SavedEnter;
    std::function<void(TSynEdit&)> m_SavedPaneEnter;
    bool m_Online = false;
    bool m_CaretMoved = false;
    bool m_Activated = false;
    bool m_Synced = false;
    bool m_Listed = false;
    bool m_RefreshPending = false;
    int m_VisibleLines = 0;
    int m_LastTop = 0;
    bool m_Painting = true;
};

// The relay views' process-wide side: the monitor the communication pass calls, and the editor
// windows' view maker. Installed once by the program.
KvRelayMonitor& RelayViewsMonitor();
void InstallRelayViews();
void UninstallRelayViews();
// The channel wait of a bit toggle (the controller's semaphore), in milliseconds.
inline constexpr int kRelayToggleWaitMs = 2000;
