// The panel window's find, search again and go to line: objects by their expressions, or, on request,
// the background characters.
#include "TKvPanelForm.h"

#include "editor/windows/TxSearchDialogs.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "panels/KvPanelSearch.h"
#include "platform/vcl/QtText.h"

#include <QCheckBox>
#include <QLayout>
#include <QTabWidget>

void TKvPanelForm::ShowFindDialog() {
    if (m_Panel.Lines.empty())
        return;
    TxFindDialog dialog(this);
    QWidget* page = dialog.Pages->widget(0);
    auto* background = new QCheckBox(platform::ToQString(GetMsgStrOr(19683, "&Hledat na pozadí")), page);
    background->setObjectName("SearchInBackgroundCB");
    background->setChecked(KvPanelSearchState::SearchInBackground);
    if (page->layout())
        page->layout()->addWidget(background);
    // The direction counts only for the characters.
    connect(background, &QCheckBox::clicked, &dialog, [&dialog, background] {
        // The handler changes the direction bit alone and keeps the dialog's other options.
        std::uint32_t options = dialog.GetOptions();
        options = background->isChecked() ? options & ~std::uint32_t(fdoHideDirection) : options | fdoHideDirection;
        dialog.SetOptions(options);
    });
    dialog.OnFind = [this, background](TxFindDialog& d) { FindNext(&d, background->isChecked()); };
    std::string expression;
    // Perform returns after the message is handled, so the window can fill the local string
    // through the pointer.
    Perform(panelmsg::ExpressionAtCaret, reinterpret_cast<WPARAM>(&expression), 0);
    dialog.CaretText = expression;
    dialog.SelectedText.clear();
    // The option for searching a selection is dropped, matching the scope choice hidden on the
    // next line.
    dialog.SetPanelSearchOptions(KvPanelSearchState::SearchOptions & ~PanelSearchSelectedOnly);
    dialog.SetOptions(fdoHideScope | (background->isChecked() ? 0u : std::uint32_t(fdoHideDirection)));
    dialog.ShowModal();
}

void TKvPanelForm::FindNext(TxFindDialog* dialog, bool inBackground) {
    // Without a dialog this is a repeated search: it goes on from the caret, because starting from
    // the beginning would find the same place again.
    int options = KvPanelSearchState::SearchOptions & ~PanelSearchFromStart;
    if (dialog) {
        // The choices are kept in static state, so another panel window's search again uses them
        // too. The first search honours the option to start from the beginning.
        KvPanelSearchState::SearchOptions = dialog->GetPanelSearchOptions();
        KvPanelSearchState::SearchText = dialog->GetTextToFind();
        KvPanelSearchState::SearchInBackground = inBackground;
        options = KvPanelSearchState::SearchOptions;
        dialog->hide();
    }
    if (!(options & PanelSearchFind))
        return;
    const std::string& text = KvPanelSearchState::SearchText;
    const int l = Editor->CaretLine(), c = Editor->CaretColumn();
    bool found = false;
    if (KvPanelSearchState::SearchInBackground) {
        // FindPanelText takes the starting position in these variables and returns the found one
        // in them.
        std::int32_t line = l, column = c;
        found = FindPanelText(m_Panel, line, column, text, options);
        if (found) {
            SetCaret(line, column);
            // The last column is inclusive: a text of 4 characters found at column 10 selects 10
            // to 13.
            Document().Selection = {line, column, line, column + static_cast<std::int32_t>(text.size()) - 1};
        }
    } else if (const TKvPanelObject* o = FindPanelObject(m_Panel.Objects, l, c, text, options)) {
        found = true;
        // Object rectangles count from 0, the caret from 1.
        SetCaret(o->Rect.Top + 1, o->Rect.Left + 1);
    }
    if (!found) {
        AppMessageBoxStr(PanelSearchNotFoundText(text), MB_OK | MB_ICONINFORMATION);
        // A failed search leaves the caret where it began.
        SetCaret(l, c);
    }
    ShowStatus(Editor->CaretLine(), Editor->CaretColumn());
}

void TKvPanelForm::FindAgain() {
    // Does nothing until a search has stored its options with the find bit set.
    if (!m_Panel.Lines.empty() && (KvPanelSearchState::SearchOptions & PanelSearchFind))
        FindNext(nullptr, KvPanelSearchState::SearchInBackground);
}

void TKvPanelForm::GoToLine() {
    if (m_Panel.Lines.empty())
        return;
    TxGotoLineDialog dialog(this);
    // The panel's line count is the dialog's upper limit, and an empty panel has returned above.
    dialog.SetMaxLineNumber(static_cast<int>(m_Panel.Lines.size()));
    dialog.SetLineNumber(Editor->CaretLine());
    if (dialog.ShowModal() == mrOk)
        SetCaret(dialog.GetLineNumber(), 1);
}
