/*
 * Builds the find, replace, replacement question and go to line dialogs in code, and translates
 * their controls to and from option bytes. The find and replace dialogs share a base whose methods
 * reach the text box through the virtual TextBox(), so the same code serves either page of the
 * find dialog. Showing such a dialog fills in the text and enables the tool buttons; confirming it
 * writes histories and options to the shared dialog states, sets the modal result and then runs
 * the callback. Callers therefore set CaretText, SelectedText and the callbacks before showing it.
 * The two smaller dialogs just return a modal result.
 */
#include "TxSearchDialogs.h"

#include "editor/KvSearchDialogState.h"
#include "kvutils/KvMsgTable.h"
#include "platform/synedit/SynEditTypes.h"
#include "platform/vcl/QtText.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString Msg(int id) { return platform::ToQString(GetMsgStr(id)); }

// An editable combo box that opens empty with the history in its list. The history is read once,
// here, so a later AddToHistory does not reach a box that already exists.
QComboBox* NewTextBox(QWidget* parent, const std::vector<std::string>& history) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // Enter must not add the typed text to the list by itself; what enters a history is decided in
    // the Confirm methods.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(260);
    box->setMaxVisibleItems(16);
    for (const std::string& text : history)
        box->addItem(platform::ToQString(text));
    // Adding the first item to an empty combo box makes that item current and puts it in the edit
    // field. Both are cleared so that the newest history entry does not look like the text to
    // find.
    box->setCurrentIndex(-1);
    box->setEditText(QString());
    return box;
}

std::string TextOf(const QComboBox* box) { return platform::FromQString(box->currentText()); }

// Selects the new text so that typing replaces it at once. Focus is left alone; SetTextToFind adds
// that for the text to find.
void SetText(QComboBox* box, const std::string& text) {
    box->setEditText(platform::ToQString(text));
    if (QLineEdit* edit = box->lineEdit())
        edit->selectAll();
}

// Two radio buttons in a titled group.
QGroupBox* ChoiceGroup(QWidget* parent, int title, int first, int second, QRadioButton*& a, QRadioButton*& b) {
    // Qt makes radio buttons exclusive among siblings with the same parent, so each pair needs a
    // group box of its own. Without it, choosing a direction would also uncheck the scope or the
    // origin.
    auto* group = new QGroupBox(Msg(title), parent);
    auto* layout = new QVBoxLayout(group);
    a = new QRadioButton(Msg(first), group);
    b = new QRadioButton(Msg(second), group);
    layout->addWidget(a);
    layout->addWidget(b);
    // The first button is the default, so one of the pair is checked from the start, and code that
    // reads just the second button knows the state of both.
    a->setChecked(true);
    return group;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget* button : buttons)
        row->addWidget(button);
    return row;
}

// Sets or clears one bit and leaves the others. The complement is computed as int and has to be
// cast back to a byte: clearing 0x04 in 0x05 masks with 0xFB and leaves 0x01.
void SetBit(std::uint8_t& options, std::uint8_t bit, bool on) {
    if (on)
        options |= bit;
    else
        options &= static_cast<std::uint8_t>(~bit);
}

} // namespace

// ---- what the find and replace dialogs share ----

TxSearchDialogBase::TxSearchDialogBase(QWidget* owner)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(Msg(11100));
    TakeSelTextCB = new QCheckBox(Msg(11124), this);
    // The setting lives in the find dialog's state even for the replace dialog, so a choice
    // confirmed in one of them is the starting value in the other.
    TakeSelTextCB->setChecked(GetFindDialogState().ImplicitSelText);
    OkBtn = new QPushButton(Msg(2902), this);
    CancelBtn = new QPushButton(Msg(2904), this);
    // OK gets no modal result here, unlike Cancel. The derived dialogs connect it to their
    // Confirm, which has to store the state before it sets mrOk. This constructor makes no layout
    // either; the derived one places these widgets.
    SetDefaultButton(OkBtn);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetCancelButton(CancelBtn);
}

// Derived constructors must call this and CreateOptionGroups before the dialog is used: showEvent
// and the option methods dereference the pointers set here without a null check.
void TxSearchDialogBase::CreateToolBar() {
    ToolBar = new QToolBar(this);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    OnCursorBtn = ToolBar->addAction(Msg(11101));
    OnCursorBtn->setToolTip(Msg(11102));
    SelectedBtn = ToolBar->addAction(Msg(11103));
    SelectedBtn->setToolTip(Msg(11104));
    ClipboardSeparator = ToolBar->addSeparator();
    ClipboardBtn = ToolBar->addAction(Msg(11105));
    ClipboardBtn->setToolTip(Msg(11106));
    // The lambdas read CaretText and SelectedText at the click, not now, because the caller fills
    // them in after construction.
    connect(OnCursorBtn, &QAction::triggered, this, [this] { SetTextToFind(CaretText); });
    connect(SelectedBtn, &QAction::triggered, this, [this] { SetTextToFind(SelectedText); });
    connect(ClipboardBtn, &QAction::triggered, this, [this] {
        if (QClipboard* clipboard = QApplication::clipboard())
            SetTextToFind(platform::FromQString(clipboard->text()));
    });
}

// Returns the grid for the caller to put into its own layout. extraOption may be null; otherwise
// it moves into the options group, which then owns it. The replace dialog passes its prompt check
// box this way.
QWidget* TxSearchDialogBase::CreateOptionGroups(QCheckBox* extraOption) {
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    OptionsGroup = new QGroupBox(Msg(11111), area);
    auto* options = new QVBoxLayout(OptionsGroup);
    CaseSensitiveCB = new QCheckBox(Msg(11112), OptionsGroup);
    WholeWordsCB = new QCheckBox(Msg(11113), OptionsGroup);
    options->addWidget(CaseSensitiveCB);
    options->addWidget(WholeWordsCB);
    if (extraOption != nullptr) {
        extraOption->setParent(OptionsGroup);
        options->addWidget(extraOption);
    }
    // Keeps the check boxes at the top when the group is stretched to the height of its neighbour
    // in the grid.
    options->addStretch(1);
    DirectionGroup = ChoiceGroup(area, 11115, 11116, 11117, ForwardRB, BackwardRB);
    ScopeGroup = ChoiceGroup(area, 11118, 11119, 11120, GlobalRB, SelectedTextRB);
    OriginGroup = ChoiceGroup(area, 11121, 11122, 11123, FromCursorRB, EntireScopeRB);
    grid->addWidget(OptionsGroup, 0, 0);
    grid->addWidget(DirectionGroup, 0, 1);
    grid->addWidget(ScopeGroup, 1, 0);
    grid->addWidget(OriginGroup, 1, 1);
    return area;
}

std::string TxSearchDialogBase::GetTextToFind() const { return TextOf(TextBox()); }

void TxSearchDialogBase::SetTextToFind(const std::string& text) {
    SetText(TextBox(), text);
    TextBox()->setFocus();
}

// With the box checked, SelectedText empty and CaretText "foo", the text becomes "foo". If both
// are empty, the text box is cleared, whatever it held before.
void TxSearchDialogBase::TakeInitialText() {
    const bool selected = TakeSelTextCB->isChecked();
    std::string text = selected ? SelectedText : CaretText;
    if (text.empty())
        text = selected ? CaretText : SelectedText;
    SetTextToFind(text);
}

// Reads the controls even where their group is hidden or disabled, so a value set earlier through
// SetControlsFromEditorBits still counts. Replace and prompt bits are not included; the replace
// dialog adds them itself.
std::uint8_t TxSearchDialogBase::EditorBitsOfControls() const {
    std::uint8_t options = 0;
    SetBit(options, ssoMatchCase, CaseSensitiveCB->isChecked());
    SetBit(options, ssoWholeWord, WholeWordsCB->isChecked());
    SetBit(options, ssoSelectedOnly, SelectedTextRB->isChecked());
    SetBit(options, ssoBackwards, BackwardRB->isChecked());
    SetBit(options, ssoEntireScope, EntireScopeRB->isChecked());
    return options;
}

// The same five choices in the Panel encoding. The bits that tell find, replace and replace all
// apart are added by the derived dialogs.
std::uint8_t TxSearchDialogBase::PanelBitsOfControls() const {
    std::uint8_t options = 0;
    SetBit(options, PanelSearchMatchCase, CaseSensitiveCB->isChecked());
    SetBit(options, PanelSearchWholeWords, WholeWordsCB->isChecked());
    SetBit(options, PanelSearchSelectedOnly, SelectedTextRB->isChecked());
    SetBit(options, PanelSearchBackward, BackwardRB->isChecked());
    SetBit(options, PanelSearchFromStart, EntireScopeRB->isChecked());
    return options;
}

// Of each radio pair the wanted button is checked, rather than the other one unchecked: unchecking
// the checked button of an exclusive group does not select its sibling. Bits without a control
// here are ignored.
void TxSearchDialogBase::SetControlsFromEditorBits(std::uint8_t options) {
    CaseSensitiveCB->setChecked(options & ssoMatchCase);
    WholeWordsCB->setChecked(options & ssoWholeWord);
    (options & ssoBackwards ? BackwardRB : ForwardRB)->setChecked(true);
    (options & ssoSelectedOnly ? SelectedTextRB : GlobalRB)->setChecked(true);
    (options & ssoEntireScope ? EntireScopeRB : FromCursorRB)->setChecked(true);
}

void TxSearchDialogBase::SetControlsFromPanelBits(std::uint8_t options) {
    CaseSensitiveCB->setChecked(options & PanelSearchMatchCase);
    WholeWordsCB->setChecked(options & PanelSearchWholeWords);
    (options & PanelSearchBackward ? BackwardRB : ForwardRB)->setChecked(true);
    (options & PanelSearchSelectedOnly ? SelectedTextRB : GlobalRB)->setChecked(true);
    (options & PanelSearchFromStart ? EntireScopeRB : FromCursorRB)->setChecked(true);
}

// Runs at each showing, so a dialog that is kept and shown again picks up the current caret text,
// selection and clipboard.
void TxSearchDialogBase::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    // Hiding this check box also switches off the automatic text. A caller that wants its own
    // SetTextToFind to survive the showing hides it with fdoHideTakeSelText. isHidden() tells the
    // widget's own state, independent of whether its parents are visible.
    if (!TakeSelTextCB->isHidden())
        TakeInitialText();
    if (!ToolBar->isHidden()) {
        // A button is enabled when its source has text and its disable bit is clear. The clipboard
        // is looked at now and not followed while the dialog stays open.
        const std::uint32_t disabled = ToolDisableBits();
        const QClipboard* clipboard = QApplication::clipboard();
        OnCursorBtn->setEnabled(!CaretText.empty() && !(disabled & fdoDisableOnCursor));
        SelectedBtn->setEnabled(!SelectedText.empty() && !(disabled & fdoDisableSelected));
        ClipboardBtn->setEnabled(clipboard != nullptr && !clipboard->text().isEmpty() &&
                                 !(disabled & fdoDisableClipboard));
    }
    // Needed even after TakeInitialText, which sets the focus too but is skipped when the check
    // box is hidden.
    TextBox()->setFocus();
}

void TxSearchDialogBase::SetShownResizing(QWidget* widget, bool shown) {
    // Nothing to do if the widget is already in the wanted state. Without this, calling SetOptions
    // twice with the same bits would shrink the dialog twice.
    if (widget->isHidden() != shown)
        return;
    const int step = widget->sizeHint().height();
    // Computed before the visibility changes, since the layout may alter the height afterwards.
    // With a height of 300 and a hint of 30, hiding gives 270 and showing again gives 300.
    const int target = height() + (shown ? step : -step);
    widget->setVisible(shown);
    // The layout has to recompute its minimum size first; the old minimum, which still counts the
    // hidden widget, could stop the dialog from shrinking.
    if (QLayout* own = layout())
        own->activate();
    resize(width(), target);
}

// ---- find ----

TxFindDialog::TxFindDialog(QWidget* owner, bool findInFilesOnly) : TxSearchDialogBase(owner) {
    setObjectName("TxFindDialog");
    const KvFindDialogState& state = GetFindDialogState();
    CreateToolBar();
    Pages = new QTabWidget(this);

    auto* findPage = new QWidget(Pages);
    auto* findLayout = new QVBoxLayout(findPage);
    auto* textLabel = new QLabel(Msg(11109), findPage);
    TextToFindCB = NewTextBox(findPage, state.FindHistory);
    textLabel->setBuddy(TextToFindCB);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(textLabel);
    textRow->addWidget(TextToFindCB, 1);
    findLayout->addLayout(textRow);
    findLayout->addWidget(CreateOptionGroups(nullptr));
    findLayout->addStretch(1);
    // The order of the two addTab calls fixes the page numbers: 0 is find and 1 is find in files.
    // IsFindInFilesPage, PageChanged and the constructor's last part rely on them.
    Pages->addTab(findPage, Msg(11107));

    auto* fifPage = new QWidget(Pages);
    auto* fifLayout = new QVBoxLayout(fifPage);
    auto* fifLabel = new QLabel(Msg(11125), fifPage);
    FifTextCB = NewTextBox(fifPage, state.FindHistory);
    fifLabel->setBuddy(FifTextCB);
    auto* fifRow = new QHBoxLayout;
    fifRow->addWidget(fifLabel);
    fifRow->addWidget(FifTextCB, 1);
    fifLayout->addLayout(fifRow);
    auto* fifGroups = new QHBoxLayout;
    auto* fifOptions = new QGroupBox(Msg(11126), fifPage);
    auto* fifOptionsLayout = new QVBoxLayout(fifOptions);
    FifCaseCB = new QCheckBox(Msg(11127), fifOptions);
    FifWholeWordsCB = new QCheckBox(Msg(11128), fifOptions);
    FifOutputOnlyCB = new QCheckBox(Msg(11129), fifOptions);
    for (QCheckBox* box : {FifCaseCB, FifWholeWordsCB, FifOutputOnlyCB})
        fifOptionsLayout->addWidget(box);
    WhereGroup = new QGroupBox(Msg(11130), fifPage);
    auto* whereLayout = new QVBoxLayout(WhereGroup);
    ProjectFilesRB = new QRadioButton(Msg(11131), WhereGroup);
    OpenFilesRB = new QRadioButton(Msg(11132), WhereGroup);
    FoldersRB = new QRadioButton(Msg(11133), WhereGroup);
    for (QRadioButton* button : {ProjectFilesRB, OpenFilesRB, FoldersRB})
        whereLayout->addWidget(button);
    ProjectFilesRB->setChecked(true);
    fifGroups->addWidget(fifOptions);
    fifGroups->addWidget(WhereGroup);
    fifLayout->addLayout(fifGroups);
    FolderGroup = new QGroupBox(Msg(11134), fifPage);
    auto* folderGrid = new QGridLayout(FolderGroup);
    DirLabel = new QLabel(Msg(11135), FolderGroup);
    DirCB = NewTextBox(FolderGroup, state.DirHistory);
    DirLabel->setBuddy(DirCB);
    BrowseBtn = new QPushButton(QStringLiteral("..."), FolderGroup);
    BrowseBtn->setToolTip(Msg(11136));
    connect(BrowseBtn, &QPushButton::clicked, this, [this] { Browse(); });
    SubdirsCB = new QCheckBox(Msg(11137), FolderGroup);
    MaskLabel = new QLabel(Msg(11138), FolderGroup);
    MaskCB = NewTextBox(FolderGroup, state.MaskHistory);
    MaskLabel->setBuddy(MaskCB);
    folderGrid->addWidget(DirLabel, 0, 0);
    folderGrid->addWidget(DirCB, 0, 1);
    folderGrid->addWidget(BrowseBtn, 0, 2);
    folderGrid->addWidget(SubdirsCB, 1, 1, 1, 2);
    folderGrid->addWidget(MaskLabel, 2, 0);
    folderGrid->addWidget(MaskCB, 2, 1, 1, 2);
    fifLayout->addWidget(FolderGroup);
    SecondMsgCB = new QCheckBox(Msg(11139), fifPage);
    SecondMsgCB->setChecked(true);
    fifLayout->addWidget(SecondMsgCB);
    fifLayout->addStretch(1);
    Pages->addTab(fifPage, Msg(11108));

    HelpBtn = new QPushButton(Msg(3281), this);
    // Hidden until SetOptions is called with fdoShowHelp.
    HelpBtn->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ToolBar);
    layout->addWidget(Pages);
    layout->addWidget(TakeSelTextCB);
    layout->addLayout(ButtonRow({OkBtn, CancelBtn, HelpBtn}));

    connect(OkBtn, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(Pages, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
    // Changing the page here already runs PageChanged, which uses the text boxes of both pages, so
    // this has to come after both are built. The page is switched before the find tab is hidden,
    // so the hidden tab is not the current one.
    if (findInFilesOnly) {
        Pages->setCurrentIndex(1);
        Pages->setTabVisible(0, false);
    }
    m_ShownPage = Pages->currentIndex();
    // Switching from one button to another emits toggled twice, once for each.
    // EnableFolderControls just reads the current state, so the repeated call does no harm.
    for (QRadioButton* button : {ProjectFilesRB, OpenFilesRB, FoldersRB})
        connect(button, &QRadioButton::toggled, this, [this] { EnableFolderControls(); });
    // No toggled signal has arrived yet. Project files is checked by default, so the folder
    // controls start disabled.
    EnableFolderControls();
    adjustSize();
}

// Follows the current tab, so GetTextToFind, SetTextToFind and the tool buttons act on the visible
// page.
QComboBox* TxFindDialog::TextBox() const { return IsFindInFilesPage() ? FifTextCB : TextToFindCB; }

bool TxFindDialog::IsFindInFilesPage() const { return Pages->currentIndex() == 1; }

std::uint8_t TxFindDialog::GetSearchOptions() const { return EditorBitsOfControls(); }

void TxFindDialog::SetSearchOptions(std::uint8_t options) {
    // Replace, replace all and prompt bits are dropped, so option bytes taken from a replace
    // cannot leave them in the find state.
    GetFindDialogState().LastEditorOptions = options & ~(ssoReplace | ssoReplaceAll | ssoPrompt);
    SetControlsFromEditorBits(options);
}

std::uint8_t TxFindDialog::GetPanelSearchOptions() const { return PanelSearchFind | PanelBitsOfControls(); }

void TxFindDialog::SetPanelSearchOptions(std::uint8_t options) {
    GetFindDialogState().LastPanelOptions = options | PanelSearchFind;
    SetControlsFromPanelBits(options);
}

// The three radio buttons become one number (0 project files, 1 open files, 2 folders), which
// FindInFilesScopeOfWhere turns into bits of the same byte. With open files checked, 1 is passed.
// SetFindInFilesOptions goes the opposite way through FindInFilesWhere.
std::uint8_t TxFindDialog::GetFindInFilesOptions() const {
    std::uint8_t options = 0;
    SetBit(options, fifMatchCase, FifCaseCB->isChecked());
    SetBit(options, fifWholeWords, FifWholeWordsCB->isChecked());
    SetBit(options, fifOutputOnly, FifOutputOnlyCB->isChecked());
    options |= FindInFilesScopeOfWhere(ProjectFilesRB->isChecked() ? 0 : OpenFilesRB->isChecked() ? 1 : 2);
    SetBit(options, fifSubfolders, SubdirsCB->isChecked());
    SetBit(options, fifSecondMessages, SecondMsgCB->isChecked());
    return options;
}

void TxFindDialog::SetFindInFilesOptions(std::uint8_t options) {
    GetFindDialogState().LastFindInFilesOptions = options;
    FifCaseCB->setChecked(options & fifMatchCase);
    FifWholeWordsCB->setChecked(options & fifWholeWords);
    FifOutputOnlyCB->setChecked(options & fifOutputOnly);
    SubdirsCB->setChecked(options & fifSubfolders);
    SecondMsgCB->setChecked(options & fifSecondMessages);
    // A result other than 0 or 1 selects the folders button.
    const int where = FindInFilesWhere(options);
    (where == 0 ? ProjectFilesRB : where == 1 ? OpenFilesRB : FoldersRB)->setChecked(true);
    // Checking a button that is already checked emits no signal, so the folder controls are
    // brought up to date explicitly.
    EnableFolderControls();
}

std::string TxFindDialog::GetDirectory() const { return TextOf(DirCB); }
void TxFindDialog::SetDirectory(const std::string& text) { SetText(DirCB, text); }
std::string TxFindDialog::GetFileMask() const { return TextOf(MaskCB); }
void TxFindDialog::SetFileMask(const std::string& text) { SetText(MaskCB, text); }

// Disabling does not clear the texts: GetDirectory and GetFileMask still return them, and they are
// back when the folders button is checked again.
void TxFindDialog::EnableFolderControls() {
    const bool folders = FoldersRB->isChecked();
    // The element type is spelled out because the list mixes widget classes, from which no common
    // type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{FolderGroup, DirLabel, DirCB, BrowseBtn, SubdirsCB, MaskLabel, MaskCB})
        w->setEnabled(folders);
}

// Applies the whole appearance at once: a bit that is absent shows or enables its control again,
// so pass the full set, not a change. Only the tool bar and the take-selected-text box change the
// dialog's height.
void TxFindDialog::SetOptions(std::uint32_t options) {
    m_Options = options;
    CaseSensitiveCB->setVisible(!(options & fdoHideCase));
    WholeWordsCB->setVisible(!(options & fdoHideWholeWords));
    // The group goes away when both its check boxes are hidden. isHidden() is used because
    // isVisible() would be false for both before the dialog is shown.
    OptionsGroup->setVisible(!CaseSensitiveCB->isHidden() || !WholeWordsCB->isHidden());
    CaseSensitiveCB->setEnabled(!(options & fdoDisableCase));
    WholeWordsCB->setEnabled(!(options & fdoDisableWholeWords));
    const std::pair<QGroupBox*, std::pair<std::uint32_t, std::uint32_t>> groups[] = {
        {DirectionGroup, {fdoHideDirection, fdoDisableDirection}},
        {ScopeGroup, {fdoHideScope, fdoDisableScope}},
        {OriginGroup, {fdoHideOrigin, fdoDisableOrigin}}};
    for (const auto& [group, bits] : groups) {
        group->setVisible(!(options & bits.first));
        group->setEnabled(!(options & bits.second));
    }
    HelpBtn->setVisible(options & fdoShowHelp);
    if (options & fdoHideToolBar) {
        SetShownResizing(ToolBar, false);
    } else {
        SetShownResizing(ToolBar, true);
        // These bits are applied just while the tool bar is shown. showEvent later narrows the
        // enabled state further, by whether there is text to take.
        OnCursorBtn->setVisible(!(options & fdoHideOnCursor));
        SelectedBtn->setVisible(!(options & fdoHideSelected));
        ClipboardBtn->setVisible(!(options & fdoHideClipboard));
        ClipboardSeparator->setVisible(!(options & fdoHideClipboard));
        OnCursorBtn->setEnabled(!(options & fdoDisableOnCursor));
        SelectedBtn->setEnabled(!(options & fdoDisableSelected));
        ClipboardBtn->setEnabled(!(options & fdoDisableClipboard));
    }
    ToolBar->setEnabled(!(options & fdoDisableToolBar));
    SetShownResizing(TakeSelTextCB, !(options & fdoHideTakeSelText));
    TakeSelTextCB->setEnabled(!(options & fdoDisableTakeSelText));
}

// Carries the text from the page being left to the one being entered. The signal arrives after the
// tab has changed, so m_ShownPage still holds the old page: going from 0 to 1, the text is read
// from TextToFindCB, and SetTextToFind then writes to FifTextCB.
void TxFindDialog::PageChanged() {
    QComboBox* from = m_ShownPage == 1 ? FifTextCB : TextToFindCB;
    m_ShownPage = Pages->currentIndex();
    SetTextToFind(TextOf(from));
}

void TxFindDialog::Browse() {
    // The editor works on a copy. Unless it returns true, the folder box keeps its text; without a
    // callback the button does nothing.
    std::string folders = GetDirectory();
    if (OnBrowseFolders && OnBrowseFolders(folders)) {
        SetDirectory(folders);
        DirCB->setFocus();
    }
}

// Stores the options of the shown page alone, so confirming a plain find leaves the last
// find-in-files options as they were. The state is complete before the callback runs, and nothing
// touches the dialog after it, so the callback can read the state or hide the dialog.
void TxFindDialog::Confirm() {
    KvFindDialogState& state = GetFindDialogState();
    const bool fif = IsFindInFilesPage();
    AddToHistory(state.FindHistory, GetTextToFind());
    if (fif) {
        // Folder and mask go into their histories whichever place to search is chosen, even while
        // their boxes are disabled.
        AddToHistory(state.DirHistory, GetDirectory());
        AddToHistory(state.MaskHistory, GetFileMask());
    }
    state.ImplicitSelText = TakeSelTextCB->isChecked();
    SetModalResult(mrOk);
    if (fif) {
        state.LastFindInFilesOptions = GetFindInFilesOptions();
        if (OnFindInFiles)
            OnFindInFiles(*this);
    } else {
        state.LastPanelOptions = GetPanelSearchOptions();
        state.LastEditorOptions = GetSearchOptions();
        if (OnFind)
            OnFind(*this);
    }
}

// ---- replace ----

TxReplaceDialog::TxReplaceDialog(QWidget* owner) : TxSearchDialogBase(owner) {
    setObjectName("TxReplaceDialog");
    const KvReplaceDialogState& state = GetReplaceDialogState();
    CreateToolBar();
    auto* texts = new QGridLayout;
    auto* findLabel = new QLabel(Msg(11109), this);
    TextToFindCB = NewTextBox(this, state.FindHistory);
    findLabel->setBuddy(TextToFindCB);
    auto* replaceLabel = new QLabel(Msg(11110), this);
    ReplaceCB = NewTextBox(this, state.ReplaceHistory);
    replaceLabel->setBuddy(ReplaceCB);
    texts->addWidget(findLabel, 0, 0);
    texts->addWidget(TextToFindCB, 0, 1);
    texts->addWidget(replaceLabel, 1, 0);
    texts->addWidget(ReplaceCB, 1, 1);
    // Created before the option groups because CreateOptionGroups takes it over and places it
    // under the two check boxes.
    PromptCB = new QCheckBox(Msg(11114), this);
    PromptCB->setChecked(true);
    ReplaceAllBtn = new QPushButton(Msg(11140), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ToolBar);
    layout->addLayout(texts);
    layout->addWidget(CreateOptionGroups(PromptCB));
    layout->addWidget(TakeSelTextCB);
    layout->addLayout(ButtonRow({OkBtn, ReplaceAllBtn, CancelBtn}));
    // Both buttons take the same path and differ in the flag alone, which Confirm turns into the
    // replace or the replace-all bit.
    connect(OkBtn, &QPushButton::clicked, this, [this] { Confirm(false); });
    connect(ReplaceAllBtn, &QPushButton::clicked, this, [this] { Confirm(true); });
    adjustSize();
}

std::string TxReplaceDialog::GetReplaceText() const { return TextOf(ReplaceCB); }

std::uint8_t TxReplaceDialog::GetSearchOptions() const {
    std::uint8_t options = EditorBitsOfControls();
    // No control shows whether one or all are to be replaced; it comes from the last stored
    // options. Confirm stores the bit before calling OnReplace, so a callback that calls this gets
    // the button that was pressed.
    options |= (GetReplaceDialogState().LastEditorOptions & ssoReplace) ? ssoReplace : ssoReplaceAll;
    SetBit(options, ssoPrompt, PromptCB->isChecked());
    return options;
}

void TxReplaceDialog::SetSearchOptions(std::uint8_t options) {
    // With ssoReplace set, GetSearchOptions reports a single replace until Confirm stores another
    // choice.
    GetReplaceDialogState().LastEditorOptions = options | ssoReplace;
    SetControlsFromEditorBits(options);
    SetPromptOnReplace(options & ssoPrompt);
}

// Takes replace or replace all from the stored options, as GetSearchOptions does. The prompt
// setting is not part of this byte; GetPromptOnReplace gives it.
std::uint8_t TxReplaceDialog::GetPanelSearchOptions() const {
    const bool replace = GetReplaceDialogState().LastPanelOptions & PanelSearchReplace;
    return (replace ? PanelSearchReplace : PanelSearchReplaceAll) | PanelBitsOfControls();
}

bool TxReplaceDialog::GetPromptOnReplace() const { return PromptCB->isChecked(); }

void TxReplaceDialog::SetPromptOnReplace(bool on) {
    PromptCB->setChecked(on);
    GetReplaceDialogState().LastPromptOnReplace = on;
}

void TxReplaceDialog::Confirm(bool all) {
    KvReplaceDialogState& state = GetReplaceDialogState();
    const std::uint8_t panelBits = all ? PanelSearchReplaceAll : PanelSearchReplace;
    const std::uint8_t editorBits = all ? ssoReplaceAll : ssoReplace;
    // The getters still return the kind of the previous confirmation, so both kind bits are
    // cleared before the new one goes in. After an earlier replace all, pressing OK drops
    // PanelSearchReplaceAll and adds PanelSearchReplace.
    state.LastPanelOptions = (GetPanelSearchOptions() & ~(PanelSearchReplace | PanelSearchReplaceAll)) | panelBits;
    state.LastEditorOptions = (GetSearchOptions() & ~(ssoReplace | ssoReplaceAll)) | editorBits;
    state.LastPromptOnReplace = PromptCB->isChecked();
    AddToHistory(state.FindHistory, GetTextToFind());
    AddToHistory(state.ReplaceHistory, GetReplaceText());
    // Goes to the find dialog's state, from which the shared base constructor reads it for both
    // dialogs.
    GetFindDialogState().ImplicitSelText = TakeSelTextCB->isChecked();
    SetModalResult(mrOk);
    if (OnReplace)
        OnReplace(*this);
}

// ---- verify ----

TxVerifyReplaceDialog::TxVerifyReplaceDialog(QWidget* owner, const std::string& searchText,
                                             const std::string& question)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TxVerifyReplaceDialog");
    // The form's own texts are the Czech ones; another language's table replaces them.
    const bool own = GetMsgStr(2900) == "0";
    setWindowTitle(own ? QString::fromUtf8("Potvrzen\xC3\xAD") : Msg(2911));
    // The question comes without its end: "Replace" and the text "abc" give "Replace 'abc'?".
    MessageLabel = new QLabel(platform::ToQString(question + " '" + searchText + "'?"), this);
    MessageLabel->setMinimumWidth(220);
    YesBtn = new QPushButton(own ? QStringLiteral("&Ano") : Msg(2908), this);
    NoBtn = new QPushButton(own ? QStringLiteral("&Ne") : Msg(2909), this);
    CancelBtn = new QPushButton(own ? QStringLiteral("Storno") : Msg(2904), this);
    // The literal is split before the "e" because e is a hexadecimal digit and would otherwise be
    // read as part of the \xA1 escape.
    AllBtn = new QPushButton(own ? QString::fromUtf8("&V\xC5\xA1" "e") : Msg(2910), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MessageLabel);
    layout->addSpacing(8);
    layout->addLayout(ButtonRow({YesBtn, NoBtn, CancelBtn, AllBtn}));
    // There is no callback here: the caller learns the answer from the modal result, with mrAll
    // for the fourth button.
    SetButtonModalResult(YesBtn, mrYes);
    SetButtonModalResult(NoBtn, mrNo);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetButtonModalResult(AllBtn, mrAll);
    SetDefaultButton(YesBtn);
    SetCancelButton(CancelBtn);
    // The layout widens the dialog as far as the message needs.
    adjustSize();
}

// ---- go to line ----

TxGotoLineDialog::TxGotoLineDialog(QWidget* owner)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TxGotoLineDialog");
    setWindowTitle(Msg(10900));
    LineLabel = new QLabel(Msg(10901), this);
    LineEdit = new QSpinBox(this);
    LineEdit->setRange(0, 65535);
    LineEdit->setSingleStep(1);
    // Stepping up from the maximum continues at 0, and stepping down from 0 at the maximum.
    LineEdit->setWrapping(true);
    LineEdit->setAccelerated(true);
    LineEdit->setMinimumWidth(100);
    LineLabel->setBuddy(LineEdit);
    OkBtn = new QPushButton(Msg(2902), this);
    CancelBtn = new QPushButton(Msg(2904), this);
    auto* row = new QHBoxLayout;
    row->addWidget(LineLabel);
    row->addWidget(LineEdit, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(ButtonRow({OkBtn, CancelBtn}));
    // Nothing is stored on confirmation, so OK can carry its modal result directly; the caller
    // then reads GetLineNumber.
    SetButtonModalResult(OkBtn, mrOk);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    adjustSize();
}

int TxGotoLineDialog::GetLineNumber() const { return LineEdit->value(); }

// Clamps to the bounds in force at the call, so set the maximum first: SetMaxLineNumber(200) and
// then SetLineNumber(500) leaves 200.
void TxGotoLineDialog::SetLineNumber(int line) {
    // A wrapping spin box would wrap a number out of its bounds too.
    LineEdit->setValue(std::clamp(line, LineEdit->minimum(), LineEdit->maximum()));
    LineEdit->selectAll();
}

// The argument is clamped too: 70000 becomes 65535, and a negative count becomes 0, which leaves 0
// as the sole value.
void TxGotoLineDialog::SetMaxLineNumber(int line) { LineEdit->setMaximum(std::clamp(line, 0, 65535)); }

// The shared state itself keeps the entire scope bit; it is removed from the returned copy alone.
// In SynEdit that bit starts a search at the edge of the scope instead of the caret, so a repeated
// search with it would begin again from there. LastSearchText is left for the repeat to use.
std::uint8_t TxFindDialog::TakeSearch(TxFindDialog* dialog) {
    KvEditorSearchState& state = GetEditorSearchState();
    if (!dialog)
        return state.SearchOptions & ~ssoEntireScope;
    // Options and text are stored together, so a later call with a null dialog repeats this same
    // search.
    state.SearchOptions = dialog->GetSearchOptions();
    state.LastSearchText = dialog->GetTextToFind();
    dialog->hide();
    return state.SearchOptions;
}
