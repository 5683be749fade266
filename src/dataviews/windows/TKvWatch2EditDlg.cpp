/*
 * Collects a watch expression, an item count and a context flag, and offers ways to fill in the
 * expression or pass it on. On its first show the dialog asks the main window for the text at the
 * cursor and, if no name was set beforehand, fills the name from the reply. The IEC variable
 * browser answers later, through a VariableSelected message to WndProc. Evaluate and SetToMemory
 * leave their work to m_HandOff, so callers run the dialog with RunModal. The two option boxes are
 * read from KvWatchDialogOptions on construction and written back on destruction.
 */
#include "TKvWatch2EditDlg.h"

#include "automation/KvFireFunctions.h"
#include "dataviews/TKvWatch2Object.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/WindowLayer.h"
#include "shell/windows/IKvShellMainWindow.h"
#include "shell/windows/KvIdeAccessors.h"
#include "TKvWatch2Form.h"
#include "KvSourceEditorState.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString Text(int id) { return QString::fromStdString(GetMsgStr(id)); }

} // namespace

TKvWatch2EditDlg::TKvWatch2EditDlg(QWidget* owner)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("KvWatch2EditDlg");
    auto* layout = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    // Takes the member pointer by reference, so the call both creates the button and fills the
    // field. The order of the calls is the order on the tool row.
    auto tool = [this, tools](QToolButton*& button, const char* name) {
        button = new QToolButton(this);
        button->setObjectName(name);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        tools->addWidget(button);
    };
    tool(EvaluateBtn, "EvaluateBtn");
    tool(SetToMemoryBtn, "SetToMemoryBtn");
    tool(GetTextOnCursorBtn, "GetTextOnCursorBtn");
    tool(GetSelTextBtn, "GetSelTextBtn");
    tool(GetClipboardBtn, "GetClipboardBtn");
    tools->addStretch();
    MemoryMenu = new QMenu(this);
    QAction* useIndex = MemoryMenu->addAction("");
    useIndex->setObjectName("LM_UseIndex");
    // Localize reaches these two entries by position, 0 for the index and 1 for the value, so a
    // new entry must go after them or change the numbers there too.
    QAction* useValue = MemoryMenu->addAction("");
    useValue->setObjectName("LM_UseValueAsIndex");
    useValue->setEnabled(false);
    SetToMemoryBtn->setMenu(MemoryMenu);
    SetToMemoryBtn->setPopupMode(QToolButton::MenuButtonPopup);
    layout->addLayout(tools);

    auto* grid = new QGridLayout;
    NameL = new QLabel(this);
    NameCB = new QComboBox(this);
    NameCB->setObjectName("NameCB");
    NameCB->setEditable(true);
    NameCB->setInsertPolicy(QComboBox::NoInsert);
    NameCB->setMinimumWidth(320);
    NameL->setBuddy(NameCB);
    NameBrowseBtn = new QToolButton(this);
    NameBrowseBtn->setObjectName("NameBrowseBtn");
    NameBrowseBtn->setText("...");
    grid->addWidget(NameL, 0, 0);
    grid->addWidget(NameCB, 0, 1);
    grid->addWidget(NameBrowseBtn, 0, 2);
    ItemCntL = new QLabel(this);
    ItemCntV = new QSpinBox(this);
    ItemCntV->setObjectName("ItemCntV");
    ItemCntV->setRange(0, 999);
    // Wrapping joins the ends of the range: a step up from 999 gives 0, and a step down from 0
    // gives 999.
    ItemCntV->setWrapping(true);
    ItemCntV->setAccelerated(true);
    ItemCntV->setValue(1);
    ItemCntL->setBuddy(ItemCntV);
    ContextCB = new QCheckBox(this);
    ContextCB->setObjectName("ContextCB");
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(ItemCntV);
    countRow->addSpacing(16);
    countRow->addWidget(ContextCB);
    countRow->addStretch();
    grid->addWidget(ItemCntL, 1, 0);
    grid->addLayout(countRow, 1, 1, 1, 2);
    layout->addLayout(grid);
    SelTextImplicitCB = new QCheckBox(this);
    SelTextImplicitCB->setObjectName("SelTextImplicitCB");
    AskIECManForInstanceFirstCB = new QCheckBox(this);
    AskIECManForInstanceFirstCB->setObjectName("AskIECManForInstanceFirstCB");
    layout->addWidget(SelTextImplicitCB);
    layout->addWidget(AskIECManForInstanceFirstCB);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    SetButtonModalResult(OkBtn, mrOk);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    setTabOrder(NameCB, NameBrowseBtn);

    connect(EvaluateBtn, &QToolButton::clicked, this, [this] { Evaluate(); });
    connect(SetToMemoryBtn, &QToolButton::clicked, this, [this] { SetToMemory(); });
    connect(useIndex, &QAction::triggered, this, [this] { SetToMemory(); });
    connect(GetTextOnCursorBtn, &QToolButton::clicked, this, [this] {
        SetName(CursorText);
        FocusName();
    });
    connect(GetSelTextBtn, &QToolButton::clicked, this, [this] {
        SetName(SelectedText);
        FocusName();
    });
    connect(GetClipboardBtn, &QToolButton::clicked, this, [this] {
        const QString text = QApplication::clipboard()->text();
        // An empty clipboard, or one without text, leaves the typed name as it is.
        if (!text.isEmpty()) {
            SetName(text.toStdString());
            FocusName();
        }
    });
    connect(NameBrowseBtn, &QToolButton::clicked, this, [this] { Browse(); });
    // An event filter sees the events of just the object it is installed on. In an editable combo
    // box the keys go to the inner line edit, so both objects need it for Ctrl+Down.
    NameCB->installEventFilter(this);
    if (NameCB->lineEdit())
        NameCB->lineEdit()->installEventFilter(this);

    // The captions must be in place before setFixedSize below, because the size hint is computed
    // from them.
    Localize();
    SelTextImplicitCB->setChecked(KvWatchDialogOptions::SelectedTextByDefault);
    // Outside an IEC project the second box stays unchecked and disabled. PrepareNames reads the
    // unchecked box as "do not ask", and the destructor reads the disabled state as "do not
    // store".
    if (IsIecProject())
        AskIECManForInstanceFirstCB->setChecked(KvWatchDialogOptions::AskPouInstanceFirst);
    else
        AskIECManForInstanceFirstCB->setEnabled(false);
    setFixedSize(sizeHint());
}

TKvWatch2EditDlg::~TKvWatch2EditDlg() {
    // The options are stored however the dialog was closed, with Cancel as well as with OK. A
    // disabled box is skipped, so working in a project without IEC does not wipe out the choice
    // made in one with it.
    KvWatchDialogOptions::SelectedTextByDefault = SelTextImplicitCB->isChecked();
    if (AskIECManForInstanceFirstCB->isEnabled())
        KvWatchDialogOptions::AskPouInstanceFirst = AskIECManForInstanceFirstCB->isChecked();
}

void TKvWatch2EditDlg::Localize() {
    setWindowTitle(Text(11200));
    EvaluateBtn->setText(Text(11201));
    EvaluateBtn->setToolTip(Text(11202));
    SetToMemoryBtn->setText(Text(11203));
    SetToMemoryBtn->setToolTip(Text(11204));
    MemoryMenu->actions()[0]->setText(Text(11211));
    MemoryMenu->actions()[1]->setText(Text(11212));
    GetTextOnCursorBtn->setText(Text(11205));
    GetTextOnCursorBtn->setToolTip(Text(11206));
    GetSelTextBtn->setText(Text(11207));
    GetSelTextBtn->setToolTip(Text(11208));
    GetClipboardBtn->setText(Text(11209));
    GetClipboardBtn->setToolTip(Text(11210));
    NameL->setText(Text(11213));
    NameBrowseBtn->setToolTip(Text(11214));
    ItemCntL->setText(Text(11223));
    ContextCB->setText(Text(11224));
    SelTextImplicitCB->setText(Text(11226));
    AskIECManForInstanceFirstCB->setText(Text(11227));
    OkBtn->setText(Text(2902));
    CancelBtn->setText(Text(2904));
}

void TKvWatch2EditDlg::SetNames(const std::vector<std::string>& names) {
    // Clearing the list and adding the first item both change the edit text of the combo box, so
    // the text is kept aside and put back at the end. SetNames can therefore be called before or
    // after SetName.
    const QString text = NameCB->currentText();
    NameCB->clear();
    for (const std::string& name : names)
        NameCB->addItem(QString::fromStdString(name));
    NameCB->setEditText(text);
}

std::string TKvWatch2EditDlg::GetName() const { return NameCB->currentText().toStdString(); }
void TKvWatch2EditDlg::SetName(const std::string& name) { NameCB->setEditText(QString::fromStdString(name)); }
int TKvWatch2EditDlg::GetItemCount() const { return ItemCntV->value(); }
void TKvWatch2EditDlg::SetItemCount(int count) { ItemCntV->setValue(count); }
bool TKvWatch2EditDlg::GetContext() const { return ContextCB->isChecked(); }
void TKvWatch2EditDlg::SetContext(bool on) { ContextCB->setChecked(on); }

void TKvWatch2EditDlg::FocusName() {
    NameCB->setFocus();
    if (NameCB->lineEdit())
        NameCB->lineEdit()->selectAll();
}

bool TKvWatch2EditDlg::AnsweringEditor(std::string& file, unsigned& line) const {
    return SourceEditorState(AnsweringWindow, file, line);
}

// Fills CursorText and SelectedText, the sources of the two "get text" buttons. With a name
// already set, that name counts as the cursor text and the word from the main window goes into
// SelectedText: name "A" and word "B" let the user switch between both. With no name, the main
// window fills both strings and one of them becomes the name.
void TKvWatch2EditDlg::PrepareNames() {
    const HWND main = ShellMainWindowHandle();
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    std::string name = GetName();
    if (!name.empty()) {
        CursorText = name;
        SelectedText.clear();
        if (main)
            layer.SendMessage(main, watchmsg::TextAtCursor, reinterpret_cast<WPARAM>(&SelectedText), 0);
        // With equal texts the second button would do the same as the first, so it is left without
        // a text and UpdateButtons disables it.
        if (SelectedText == CursorText)
            SelectedText.clear();
    } else {
        if (main)
            layer.SendMessage(main, watchmsg::TextAtCursor, reinterpret_cast<WPARAM>(&CursorText),
                              reinterpret_cast<LPARAM>(&SelectedText));
        // The option decides which text comes first; the other one steps in when the preferred one
        // is empty.
        name = SelTextImplicitCB->isChecked() ? SelectedText : CursorText;
        if (name.empty())
            name = SelTextImplicitCB->isChecked() ? CursorText : SelectedText;
        SetName(name);
    }
    std::string file;
    unsigned line = 0;
    // Asks only with a name, the option on and a source editor behind AnsweringWindow. The answer
    // arrives in WndProc as VariableSelected and may replace the name.
    if (!name.empty() && AskIECManForInstanceFirstCB->isChecked() && AnsweringEditor(file, line))
        // The negated line asks for the POU instance at once.
        FireTextEditorFileIECVariableSelection(name, file, ULONG(-std::int64_t(line)), ULONG(Handle()),
                                               watchmsg::VariableSelected);
    UpdateButtons();
}

void TKvWatch2EditDlg::UpdateButtons() {
    const bool named = !GetName().empty();
    EvaluateBtn->setEnabled(named);
    SetToMemoryBtn->setEnabled(named);
    GetTextOnCursorBtn->setEnabled(!CursorText.empty());
    GetSelTextBtn->setEnabled(!SelectedText.empty());
    GetClipboardBtn->setEnabled(!QApplication::clipboard()->text().isEmpty());
}

void TKvWatch2EditDlg::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    // Later show events must not run PrepareNames again, or the texts collected for the two
    // buttons would change while the user is editing.
    if (m_bShown)
        return;
    m_bShown = true;
    PrepareNames();
    FocusName();
}

TModalResult TKvWatch2EditDlg::RunModal() { return m_HandOff.Run(*this); }

// Both close the dialog first: the evaluate dialog opens once this one's run is over.
void TKvWatch2EditDlg::Evaluate() {
    // The name and the handle are copied into the closure because it runs after the dialog has
    // closed. The closure owns the string, so the pointer in the message stays valid during the
    // send.
    m_HandOff.CloseAndHandOff(*this, [name = GetName(), sender = Handle()] {
        SendMessageToAllForms(sender, watchmsg::Evaluate, reinterpret_cast<WPARAM>(name.c_str()), 0);
    });
}

void TKvWatch2EditDlg::SetToMemory() {
    m_HandOff.CloseAndHandOff(*this, [name = GetName()] {
        // A temporary watch turns the expression into an operand. An invalid expression or an
        // absent memory window ends the action without a message.
        TKvWatch2Object watch(name.c_str(), 1);
        if (watch.IsValid())
            if (TForm* memory = GetMemoryForm(1)) {
                const std::string operand = watch.m_OperandText;
                platform::GetWindowLayer().SendMessage(memory->Handle(), watchmsg::GoToMemory,
                                                       reinterpret_cast<WPARAM>(operand.c_str()), 1);
            }
    });
}

void TKvWatch2EditDlg::Browse() {
    const std::string name = GetName();
    std::string file;
    unsigned line = 0;
    // Passes the caret line as it is, where PrepareNames passes it negated. With no source editor
    // to name a file and line, the variant without them is used.
    if (AnsweringEditor(file, line))
        FireTextEditorFileIECVariableSelection(name, file, line, ULONG(Handle()), watchmsg::VariableSelected);
    else
        FireTextEditorIECVariableSelection(name, ULONG(Handle()), watchmsg::VariableSelected);
}

void TKvWatch2EditDlg::WndProc(TMessage& message) {
    if (message.Msg == watchmsg::VariableSelected) {
        // A zero WParam changes neither name nor focus. An empty string keeps the name but still
        // returns the focus to it. In each case the message ends here and does not reach the base
        // class.
        if (message.WParam) {
            const char* text = reinterpret_cast<const char*>(message.WParam);
            if (*text)
                SetName(text);
            FocusName();
        }
        return;
    }
    TDialogForm::WndProc(message);
}

bool TKvWatch2EditDlg::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == NameCB || watched == NameCB->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+Down opens the variable browser. Returning true keeps the key from the combo box,
        // which has its own use for the Down key.
        if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::ControlModifier)) {
            Browse();
            return true;
        }
    }
    return TDialogForm::eventFilter(watched, event);
}
