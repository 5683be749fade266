// The IEC ladder view of an editor window's Instruction List source: the networks drawn as ladder
// diagrams over the rows of the window's read-only graphic editor, the declaration part in the window's
// interface editor, the font size in the window's size box, and, after the interface was edited, the
// text that replaces the source before it is saved. Its debug mode follows the window's but shows no
// live values.
#pragma once

#include "editor/IKvEditorGraphicView.h"
#include "platform/synedit/SynEditTypes.h"
#include "platform/synedit/TSynEditPlugin.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class KvLadderScheme;
class QComboBox;
class QPainter;
class QRect;
class TSynEdit;
class TxSynEditForm;
class TxTextFileSynEdit;

class TKvLadderEditor final : public QObject, public IKvEditorGraphicView, private TSynEditPlugin {
public:
    explicit TKvLadderEditor(TxSynEditForm& window);
    ~TKvLadderEditor() override;

    // IKvEditorGraphicView.
    void SetDebug(bool on) override;
    bool Debug() const override { return m_Online; }
    bool GetModified() const override;
    void SetModified(bool on) override { m_OwnModified = on; }
    bool BuildSourceText(std::string& text) override;
    void Rebuild() override;
    void CommDataUpdated() override;
    void ApplyOptions() override { ApplyDisplayOptions(true); }
    bool Print(QPrinter& printer) override;
    bool Find(TxFindDialog* dialog) override;
    bool TopGetText(std::string* first, std::string* second) override;
    bool StatusCaret(int& line, int& column) const override;

    void ApplyDisplayOptions(bool repaint);
    // Repaints the visible lines.
    void Invalidate();
    // Resets the trace state under the communication loop's hold; after a time-out at the next pass.
    void RefreshTrace();

    KvLadderScheme* Scheme() const { return m_Scheme.get(); }
    TSynEdit* Pane() const { return m_Pane; }
    bool TracePending() const { return m_TracePending; }
    int TraceAddress() const { return m_TraceAddress; }
    // The view entered last (none before the first).
    static TKvLadderEditor* Current();

    // The fixed display options.
    static constexpr int kFontSize = 10, kGutterWidth = 18, kGuideColumns = 13;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AfterPaint(QPainter& painter, const QRect& clip, int firstLine, int lastLine) override;
    void Enter(bool withSender);
    void Activate();
    bool IsShown() const;
    void PaneStatusChange(int changes);

    TxSynEditForm& m_Window;
    TxTextFileSynEdit* m_SourceEditor;
    TSynEdit* m_Pane;
    TSynEdit* m_Interface;
    QComboBox* m_SizeBox;
    std::unique_ptr<KvLadderScheme> m_Scheme;
    std::function<void(TSynEdit&)> m_SavedEnter;
    std::function<void(TSynEdit&)> m_SavedPaneEnter;
    std::function<void(TSynEdit&)> m_SavedInterfaceEnter;
    std::function<void(TSynEdit&, TSynStatusChanges)> m_SavedInterfaceStatus;
    bool m_OwnModified = false;
    bool m_Online = false;
    bool m_Activated = false;
    bool m_Entered = false;
    bool m_Painting = true;
    bool m_TracePending = false;
    int m_VisibleLines = 0;
    int m_TraceAddress = -1;
    int m_TraceCount = 0;
};

// The editor windows' maker of ladder views, kept beside the relay views' (install it first).
void InstallLadderViews();
void UninstallLadderViews();
