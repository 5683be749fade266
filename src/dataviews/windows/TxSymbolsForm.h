// The dockable symbol-table window: the last build's symbols and absolute operands in five columns,
// sorted by name or by operand, with the definition of a line shown in its file and a symbol's name
// dragged onto the watch window; its desktop section "symbwin".
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "dataviews/KvSymbolList.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "shell/windows/TxDockForm.h"

#include <QPoint>

#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QTreeView;

namespace symbmsg {
constexpr UINT BuildStarting = 0x841A, BuildEnded = 0x841B, ProjectClosed = 0x8426, TextAtCursor = 0x84B0,
               OpenFileAtLine = 0x8439, Selection = 0x8898;
}

class TxSymbolsForm : public TxDockForm {
    Q_OBJECT
public:
    explicit TxSymbolsForm(QWidget* parent = nullptr);
    ~TxSymbolsForm() override;

    void Localize() override;
    const char* GetStreamSectionName() const override { return "symbwin"; }

    void Refresh();
    void ClearList();
    void SetSortAlpha(bool alpha);
    void LocateDefinition(int line);
    void ToggleOption(bool KvSymbolListOptions::*option);
    void RemoveSymbol();
    void AddSymbol();

    const KvSymbolListOptions& Options() const { return m_Options; }
    int LineCount() const { return int(m_Entries.size()); }
    int SelectedLine() const;
    void SelectLine(int line);
    // The texts of a line's columns: Type, Public, Name, Absolute, Comment.
    std::vector<std::string> LineTexts(int line) const;
    std::string HeaderText(int section) const;
    // What a drag of the selected line carries: the watch window's prefix and the name (empty for an
    // absolute operand); empty without a record.
    std::string DragText() const;
    QTreeView* List() const { return m_pList; }
    QAction* Action(const std::string& name) const;
    QMenu* ListMenu() const { return m_pMenu; }
    void UpdateControls();

    void SaveDesktopSection(KvOFStream& out);
    void LoadDesktopSection(SectionFileTokenizer& in);

protected:
    void WndProc(TMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* MakeAction(const char* name, const QKeySequence& key = {});
    class LineModel;
    void UpdateHeader();

    KvSymbolListOptions m_Options;
    std::vector<KvSymbolEntry> m_Entries;
    QTreeView* m_pList = nullptr;
    LineModel* m_pModel = nullptr;
    QPoint m_DragFrom;
    QMenu* m_pMenu = nullptr;
    std::map<std::string, QAction*> m_Actions;
    TKvTarnSink m_TarnSink;
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
};
