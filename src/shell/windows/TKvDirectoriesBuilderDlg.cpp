/*
 * Edits a semicolon-separated folder list as rows of a list box. SetDirectories splits the string
 * into rows, the buttons and actions change them, and GetDirectories joins them again, so the list
 * box is the only store of the list. CurLine holds a text that is typed or browsed for until
 * Replace or Add takes it; its modified flag tells such a text from one copied out of the selected
 * row. Handlers that have changed something finish with UpdateButtons, which works out the enabled
 * states afresh.
 */
#include "TKvDirectoriesBuilderDlg.h"

#include "KvDialogLayout.h"
#include "TBrowseForDialog.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "kvutils/controls/TxListBox.h"
#include "kvutils/controls/TxPanel.h"
#include "platform/vcl/QtText.h"
#include "platform/win/AsciiText.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using platform::FromQString;
using platform::ToQString;

TKvDirectoriesBuilderDlg::TKvDirectoriesBuilderDlg(QWidget* owner) : TDialogForm(owner) {
    setObjectName("TKvDirectoriesBuilderDlg");
    // The design-time texts; Localize replaces them from the message table.
    setWindowTitle(QString::fromUtf8("Adresáře"));
    Label = new QLabel(QString::fromUtf8("Řazený seznam prohledávaných adresářů:"), this);
    ListPanel = new TxPanel(this);
    ListBox = new TxListBox(ListPanel);
    auto* panelLayout = new QVBoxLayout(ListPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(ListBox);
    CurLine = new QLineEdit(this);

    MoveUp_Action = new QAction(style()->standardIcon(QStyle::SP_ArrowUp), QString::fromUtf8("Posunout nahoru"), this);
    MoveUp_Action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    MoveDown_Action =
        new QAction(style()->standardIcon(QStyle::SP_ArrowDown), QString::fromUtf8("Posunout dolů"), this);
    MoveDown_Action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    Browse_Action = new QAction("...", this);
    Browse_Action->setIconText("..."); // set, so that the button shows the dots as they are
    Browse_Action->setToolTip(QString::fromUtf8("Vyhledat adresář"));
    Browse_Action->setShortcut(QKeySequence(Qt::Key_Insert));
    // The actions are added to the dialog itself with a window-wide context, so the shortcuts work
    // from the list as well as from the edit line, not just from the tool buttons.
    for (QAction* action : {MoveUp_Action, MoveDown_Action, Browse_Action}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    UpBtn = new QToolButton(this);
    // A default action lends the button its icon, text, tool tip and enabled state. That is why
    // Localize and UpdateButtons change only the actions and not UpBtn, DownBtn or BrowseBtn.
    UpBtn->setDefaultAction(MoveUp_Action);
    DownBtn = new QToolButton(this);
    DownBtn->setDefaultAction(MoveDown_Action);
    BrowseBtn = new QToolButton(this);
    BrowseBtn->setDefaultAction(Browse_Action);
    BrowseBtn->setToolButtonStyle(Qt::ToolButtonTextOnly);

    ReplaceBtn = new QPushButton(QString::fromUtf8("&Nahradit"), this);
    AddBtn = new QPushButton(QString::fromUtf8("&Přidat"), this);
    DeleteBtn = new QPushButton(QString::fromUtf8("&Vypustit"), this);
    OkBtn = new QPushButton(platform::ToQString(GetMsgStr(2902)), this);
    CancelBtn = new QPushButton(platform::ToQString(GetMsgStr(2904)), this);

    auto* grid = new QGridLayout;
    grid->addWidget(Label, 0, 0, 1, 2);
    grid->addWidget(ListPanel, 1, 0);
    auto* arrows = new QVBoxLayout;
    arrows->addWidget(UpBtn);
    arrows->addWidget(DownBtn);
    arrows->addStretch();
    grid->addLayout(arrows, 1, 1);
    auto* line = new QHBoxLayout;
    line->addWidget(CurLine, 1);
    line->addWidget(BrowseBtn);
    grid->addLayout(line, 2, 0);
    auto* edits = new QHBoxLayout;
    edits->addWidget(ReplaceBtn);
    edits->addWidget(AddBtn);
    edits->addWidget(DeleteBtn);
    edits->addStretch();
    grid->addLayout(edits, 3, 0, 1, 2);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    AddButtonRow(outer, {OkBtn, CancelBtn});

    SetButtonModalResult(OkBtn, mrOk);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetCancelButton(CancelBtn);

    // A line the user selects goes into the edit line; selections made here leave it alone.
    ListBox->OnItemChanged = [this](QObject*) {
        QListWidgetItem* item = ListBox->currentItem();
        // setText clears the modified flag, so a text copied from a row leaves Replace and Add
        // disabled until the user edits it. Without a current row the line is emptied.
        CurLine->setText(item ? item->text() : QString());
        // Needed besides the textChanged connection: when the new row's text equals the line's, no
        // textChanged comes, yet the row and with it the move buttons may differ.
        UpdateButtons();
    };
    connect(CurLine, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(MoveUp_Action, &QAction::triggered, this, [this] { MoveSelected(-1); });
    connect(MoveDown_Action, &QAction::triggered, this, [this] { MoveSelected(1); });
    connect(Browse_Action, &QAction::triggered, this, &TKvDirectoriesBuilderDlg::Browse);
    connect(ReplaceBtn, &QPushButton::clicked, this, &TKvDirectoriesBuilderDlg::Replace);
    connect(AddBtn, &QPushButton::clicked, this, &TKvDirectoriesBuilderDlg::Add);
    connect(DeleteBtn, &QPushButton::clicked, this, &TKvDirectoriesBuilderDlg::Delete);

    // Comes after the widgets and actions are made, because it writes to them through their
    // pointers.
    Localize();
    UpdateButtons();
    resize(420, 320);
}

// The window title is taken from the message table in every case. At language index "0" the
// remaining texts stay as the constructor set them.
void TKvDirectoriesBuilderDlg::Localize() {
    setWindowTitle(ToQString(GetMsgStr(7700)));
    if (GetMsgStr(MSG_LANGUAGE_INDEX) == "0")
        return;
    Label->setText(ToQString(GetMsgStr(7701)));
    ReplaceBtn->setText(ToQString(GetMsgStr(7702)));
    AddBtn->setText(ToQString(GetMsgStr(7703)));
    DeleteBtn->setText(ToQString(GetMsgStr(7704)));
    MoveUp_Action->setText(ToQString(GetMsgStr(7705)));
    MoveDown_Action->setText(ToQString(GetMsgStr(7706)));
    Browse_Action->setToolTip(ToQString(GetMsgStr(7707)));
    OkBtn->setText(ToQString(GetMsgStr(2902)));
    CancelBtn->setText(ToQString(GetMsgStr(2904)));
}

// Replaces the rows with the parts between semicolons. "a;;b" gives three rows, the middle one
// empty, while "a;b;" gives two, because the rest after the last semicolon is added only when it
// is not empty. An empty string leaves the list empty.
void TKvDirectoriesBuilderDlg::SetDirectories(const std::string& directories) {
    ListBox->clear();
    std::size_t start = 0;
    for (std::size_t at = directories.find(';'); at != std::string::npos; at = directories.find(';', start)) {
        ListBox->addItem(ToQString(directories.substr(start, at - start)));
        start = at + 1;
    }
    if (start < directories.size())
        ListBox->addItem(ToQString(directories.substr(start)));
    if (ListBox->count() > 0)
        ListBox->setCurrentRow(0);
    UpdateButtons();
}

// Puts a semicolon before each row but the first, so an empty list gives an empty string and
// "a;b;" given to SetDirectories comes back as "a;b".
std::string TKvDirectoriesBuilderDlg::GetDirectories() const {
    std::string out;
    for (int i = 0; i < ListBox->count(); ++i)
        out += (i ? ";" : "") + FromQString(ListBox->item(i)->text());
    return out;
}

// Derives the states from the current row and the edit line. currentRow is -1 without a selection,
// which disables all but Add. With three rows, row 0 can only move down and row 2 only up, since 2
// < 3 - 1 is false. Replace needs both an edited text and a row to put it in, Add only the text.
void TKvDirectoriesBuilderDlg::UpdateButtons() {
    const int count = ListBox->count();
    const int row = ListBox->currentRow();
    const bool selected = row >= 0 && row < count;
    const bool edited = CurLine->isModified() && !CurLine->text().isEmpty();
    ReplaceBtn->setEnabled(edited && selected);
    AddBtn->setEnabled(edited);
    DeleteBtn->setEnabled(selected);
    MoveUp_Action->setEnabled(count >= 2 && selected && row > 0);
    MoveDown_Action->setEnabled(count >= 2 && selected && row < count - 1);
}

// UpdateButtons is called outright because setCurrentRow signals nothing when the row is already
// current, as when Add finds its duplicate in the selected row.
void TKvDirectoriesBuilderDlg::Select(int row) {
    ListBox->setCurrentRow(row);
    UpdateButtons();
}

// Moves the current row by -1 or 1 and keeps it selected.
void TKvDirectoriesBuilderDlg::MoveSelected(int by) {
    const int row = ListBox->currentRow();
    const int target = row + by;
    // The test of row is not covered by those of target: with no selection, -1 + 1 gives target 0,
    // which would pass as a valid row.
    if (row < 0 || target < 0 || target >= ListBox->count())
        return;
    // takeItem hands the item to this method and insertItem gives it back to the list. Target is
    // right in both directions although the list is one shorter in between: taking a from a, b, c
    // leaves b, c, and inserting at 1 gives b, a, c.
    QListWidgetItem* item = ListBox->takeItem(row);
    ListBox->insertItem(target, item);
    Select(target);
}

// Overwrites the current row where it stands, so the order of the list is kept. Without a current
// row or with an empty edit line nothing changes.
void TKvDirectoriesBuilderDlg::Replace() {
    QListWidgetItem* item = ListBox->currentItem();
    if (!item || CurLine->text().isEmpty())
        return;
    item->setText(CurLine->text());
    UpdateButtons();
}

// Appends the edit line's text and selects the new row. If a row already equals it ignoring case,
// the list is left alone.
void TKvDirectoriesBuilderDlg::Add() {
    const QString text = CurLine->text();
    if (text.isEmpty())
        return;
    const std::string wanted = FromQString(text);
    for (int i = 0; i < ListBox->count(); ++i) {
        if (platform::EqualsNoCase(FromQString(ListBox->item(i)->text()), wanted)) {
            // Selected before the message box opens, so the user sees which row the message is
            // about.
            Select(i);
            ShowMessageBoxStr(Handle(), "'" + wanted + "' " + GetMsgStr(7709), MB_OK | MB_ICONERROR);
            return;
        }
    }
    ListBox->addItem(text);
    Select(ListBox->count() - 1);
}

void TKvDirectoriesBuilderDlg::Delete() {
    const int row = ListBox->currentRow();
    if (row < 0)
        return;
    // takeItem only detaches the item and passes its ownership on, so it has to be deleted here.
    delete ListBox->takeItem(row);
    CurLine->clear();
    if (ListBox->count() > 0)
        Select(std::min(row, ListBox->count() - 1));
    else
        UpdateButtons();
}

// Puts the chosen folder into the edit line only; the list changes when the user then presses Add
// or Replace. Cancelling leaves the line as it was.
void TKvDirectoriesBuilderDlg::Browse() {
    TBrowseForDialog browser(this);
    browser.Title = GetMsgStr(7708);
    if (!browser.Execute())
        return;
    const std::string folder = BaseFolder.empty() ? browser.Folder : GetRelativePath(browser.Folder, BaseFolder);
    CurLine->setText(ToQString(folder));
    // A folder browsed for counts as typed: it can be added or put in place.
    CurLine->setModified(true);
    // setModified sends no signal, and the update that setText may have caused still saw an
    // unmodified line, so Replace and Add would stay disabled without this call.
    UpdateButtons();
}
