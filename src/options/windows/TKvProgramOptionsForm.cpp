/*
 * Fills the page's controls, mirrors each field into the page's node texts, and moves values
 * between the controls and the project's program identification. Loading goes from the
 * identification to the controls, whose change signals then update the nodes. Storing goes the
 * other way: a name clash is settled first, then StoreToMainFile fills the identification and
 * sends the message that has the directives rewritten. The constructor also installs a naming rule
 * and an identification service that refer to this page, and the destructor withdraws both. The
 * project group is asked for through group_ on each lookup and may be absent.
 */
#include "TKvProgramOptionsForm.h"

#include "KvPageControls.h"
#include "editor/KvTextEditorOptions.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "options/KvProgramNames.h"
#include "platform/vcl/QtText.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cstring>

using optionpage::Make;
using optionpage::Msg;
using optionpage::Text;

namespace {

// Node indexes of the page's list.
enum Node {
    // SetNodeText takes these values as positions, from nPage = 0 and nName = 1 to nHistory = 10.
    // Inserting or moving one shifts those behind it, so the order has to stay in step with the
    // page's list and with the keys given to Bind.
    nPage, nName, nVersion, nSubVersion, nLibName, nBuild, nActionName, nProgrammer, nFirmName, nCopyright, nHistory
};

// The editors' global options changed (the text-editor display and colour pages).
constexpr UINT kEditorOptionsChanged = 34268;
// The upper limit of BuildE. It has eight digits, which is the digit count BuildE hands to
// NumberField.
constexpr int kMaxBuild = 29991231;



// The field takes 0 to high. Its minimum width is measured with digits + 3 zeros plus 24 pixels,
// so 8 digits are measured as 11 zeros. The measure is taken once, in the font of the moment; a
// font set later does not change it.
QSpinBox* NumberField(QWidget* parent, const char* name, int high, int digits) {
    auto* field = Make<QSpinBox>(parent, name);
    field->setRange(0, high);
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QString(digits + 3, '0')) + 24);
    return field;
}

// A node shows one line, so only the text before the first line break is taken. An empty memo
// still has one block and gives an empty string.
std::string FirstLine(const QPlainTextEdit* memo) { return Text(memo->document()->firstBlock().text()); }

} // namespace

TKvProgramOptionsForm::TKvProgramOptionsForm(QWidget* owner, std::function<const KvProjectGroup*()> group)
    : TKvOptionPage(owner), group_(std::move(group)) {
    setObjectName("KvProgramOptionsForm");
    // Has to come first: the panel, the checkbox and the fields used in the rest of the
    // constructor are null until this call.
    BuildControls();
    SetButtonRowPanel(SubCheckBoxP);
    TarnSink.Use_TarnProject = true;
    // Applies the editor font again when a project opens, whatever kind of opening is reported,
    // unless the user has unchecked the box.
    TarnSink.On_Project_ProjectOpened = [this](tagEnumCpmType) {
        if (UseEditorFontCB->isChecked())
            UseEditorFontCBClick();
    };
    UsesMainFileDirectives = true;
    // The identification's setter keeps names unique in the group; the library export reads the
    // identification through the page.
    ProgramNameRule() = [this](const std::string& name) { return MakeUniqueProgramName(name); };
    // The service is a member, so the address handed out here is valid only while the page lives.
    ServeProgramIdentification(&service_);
    // setChecked in BuildControls does not emit clicked, so the first font change has to be made
    // by hand.
    UseEditorFontCBClick();
    // Eleven keys lead to ten fields: the page's own key and SwProgramName both lead to PrgNameE.
    // The keys stand in the order of the Node values.
    Bind("PlcSw", {{"PlcSwProgram", PrgNameE},
                   {"SwProgramName", PrgNameE},
                   {"SwProgramVersion", PrgVerE},
                   {"SwProgramSubVersion", PrgSubVerE},
                   {"SwProgramLibname", LibnameE},
                   {"SwProgramBuild", BuildE},
                   {"SwProgramActionName", ActionNameE},
                   {"SwProgramProgrammer", ProgrammerNameE},
                   {"SwProgramFirmName", FirmNameE},
                   {"SwProgramCopyright", CopyrightE},
                   {"SwProgramHistory", HistoryMemo}});
}

// Both hooks refer to this object, the rule through its captured this and the service as a member.
// Left in place they would point at a destroyed page.
TKvProgramOptionsForm::~TKvProgramOptionsForm() {
    ProgramNameRule() = nullptr;
    ServeProgramIdentification(nullptr);
}

// Creates and lays out the widgets and connects their signals at the end, so the starting values
// set here do not reach the node list. Captions are left to Localize.
void TKvProgramOptionsForm::BuildControls() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->addWidget(HolderPanel);
    auto* holder = new QVBoxLayout(HolderPanel);
    holder->setContentsMargins(0, 0, 0, 0);

    // The name, version and sub-version, with the length warning beneath.
    SubPanel = Make<QFrame>(HolderPanel, "SubPanel");
    auto* top = new QGridLayout(SubPanel);
    top->setContentsMargins(4, 4, 4, 4);
    PrgNameL = Make<QLabel>(SubPanel, "PrgNameL");
    PrgNameE = Make<QLineEdit>(SubPanel, "PrgNameE");
    PrgVerL = Make<QLabel>(SubPanel, "PrgVerL");
    PrgVerE = NumberField(SubPanel, "PrgVerE", 9, 1);
    PrgSubVerL = Make<QLabel>(SubPanel, "PrgSubVerL");
    PrgSubVerE = NumberField(SubPanel, "PrgSubVerE", 9, 1);
    NameLenWarningL = Make<QLabel>(SubPanel, "NameLenWarningL");
    // The selector goes by object name, so this string and the label's name have to change
    // together.
    NameLenWarningL->setStyleSheet("#NameLenWarningL { color: white; background: #d00000; padding: 2px; }");
    NameLenWarningL->setVisible(false);
    ProgNameSample = Make<QLabel>(SubPanel, "ProgNameSample");
    ProgNameSample->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ProgNameSample->setVisible(false);
    PrgNameL->setBuddy(PrgNameE);
    PrgVerL->setBuddy(PrgVerE);
    PrgSubVerL->setBuddy(PrgSubVerE);
    top->addWidget(PrgNameL, 0, 0);
    top->addWidget(PrgNameE, 0, 1);
    top->addWidget(PrgVerL, 0, 2);
    top->addWidget(PrgVerE, 0, 3);
    top->addWidget(PrgSubVerL, 0, 4);
    top->addWidget(PrgSubVerE, 0, 5);
    top->addWidget(NameLenWarningL, 1, 1, 1, 5);
    top->addWidget(ProgNameSample, 2, 1, 1, 5);
    top->setColumnStretch(1, 1);
    holder->addWidget(SubPanel);

    auto* fields = new QGridLayout;
    // Writes the new label through the reference into the page's member, then places label and
    // field in columns 0 and 1 of the given grid row.
    auto row = [&](int at, QLabel*& label, const char* labelName, QWidget* field) {
        label = Make<QLabel>(HolderPanel, labelName);
        label->setBuddy(field);
        fields->addWidget(label, at, 0);
        fields->addWidget(field, at, 1);
    };
    LibnameE = Make<QLineEdit>(HolderPanel, "LibnameE");
    BuildE = NumberField(HolderPanel, "BuildE", kMaxBuild, 8);
    ActionNameE = Make<QLineEdit>(HolderPanel, "ActionNameE");
    ProgrammerNameE = Make<QLineEdit>(HolderPanel, "ProgrammerNameE");
    FirmNameE = Make<QLineEdit>(HolderPanel, "FirmNameE");
    CopyrightE = Make<QLineEdit>(HolderPanel, "CopyrightE");
    HistoryMemo = Make<QPlainTextEdit>(HolderPanel, "HistoryMemo");
    HistoryMemo->setTabChangesFocus(false);
    // This container lets the library name and the build number share one grid row.
    auto* libRow = new QWidget(HolderPanel);
    auto* lib = new QHBoxLayout(libRow);
    lib->setContentsMargins(0, 0, 0, 0);
    lib->addWidget(LibnameE, 1);
    BuildL = Make<QLabel>(libRow, "BuildL");
    BuildL->setBuddy(BuildE);
    lib->addWidget(BuildL);
    lib->addWidget(BuildE);
    row(0, LibnameL, "LibnameL", libRow);
    // row() has just made the container the label's buddy. The label's shortcut has to reach the
    // edit field instead, so the buddy is set again.
    LibnameL->setBuddy(LibnameE);
    row(1, ActionNameL, "ActionNameL", ActionNameE);
    row(2, ProgrammerNameL, "ProgrammerNameL", ProgrammerNameE);
    row(3, FirmNameL, "FirmNameL", FirmNameE);
    row(4, CopyrightL, "CopyrightL", CopyrightE);
    row(5, HistoryL, "HistoryL", HistoryMemo);
    fields->setAlignment(HistoryL, Qt::AlignTop);
    // The history row takes the spare height, which is why its label is aligned to the top.
    fields->setRowStretch(5, 1);
    holder->addLayout(fields, 1);
    IECInfoL = Make<QLabel>(HolderPanel, "IECInfoL");
    QFont bold = IECInfoL->font();
    bold.setBold(true);
    IECInfoL->setFont(bold);
    IECInfoL->setWordWrap(true);
    IECInfoL->setVisible(false);
    holder->addWidget(IECInfoL);

    // Beside the Apply button while the page is shown.
    SubCheckBoxP = Make<QWidget>(this, "SubCheckBoxP");
    auto* panel = new QHBoxLayout(SubCheckBoxP);
    panel->setContentsMargins(4, 0, 4, 0);
    UseEditorFontCB = Make<QCheckBox>(SubCheckBoxP, "UseEditorFontCB");
    UseEditorFontCB->setChecked(true);
    panel->addWidget(UseEditorFontCB);
    SubCheckBoxP->adjustSize();
    SubCheckBoxP->hide();

    // Without these two calls eventFilter would not see the fields' key presses, and the character
    // rules would not apply while typing.
    PrgNameE->installEventFilter(this);
    LibnameE->installEventFilter(this);
    connect(PrgNameE, &QLineEdit::textChanged, this, [this] { PrgNameEChange(); });
    connect(PrgVerE, &QSpinBox::valueChanged, this, [this] { SetNodeText(nVersion, FieldText(PrgVerL, Text(PrgVerE->text()))); });
    connect(PrgSubVerE, &QSpinBox::valueChanged, this,
            [this] { SetNodeText(nSubVersion, FieldText(PrgSubVerL, Text(PrgSubVerE->text()))); });
    connect(BuildE, &QSpinBox::valueChanged, this, [this] { SetNodeText(nBuild, FieldText(BuildL, Text(BuildE->text()))); });
    // The inner lambda copies e, node and label because it runs long after this function has
    // returned.
    auto edit = [this](QLineEdit* e, int node, QLabel* label) {
        connect(e, &QLineEdit::textChanged, this, [this, e, node, label] { SetNodeText(node, FieldText(label, Text(e->text()))); });
    };
    edit(LibnameE, nLibName, LibnameL);
    edit(ActionNameE, nActionName, ActionNameL);
    edit(ProgrammerNameE, nProgrammer, ProgrammerNameL);
    edit(FirmNameE, nFirmName, FirmNameL);
    edit(CopyrightE, nCopyright, CopyrightL);
    connect(HistoryMemo, &QPlainTextEdit::textChanged, this, [this] { SetNodeText(nHistory, FieldText(HistoryL, FirstLine(HistoryMemo))); });
    connect(UseEditorFontCB, &QCheckBox::clicked, this, [this] { UseEditorFontCBClick(); });
}

// The node texts are built from these labels through FieldText but are not renewed here;
// RefreshNodeTexts does that.
void TKvProgramOptionsForm::Localize() {
    setWindowTitle(Msg(10106));
    PrgNameL->setText(Msg(10107));
    PrgVerL->setText(Msg(10108));
    PrgSubVerL->setText(Msg(10109));
    LibnameL->setText(Msg(10110));
    BuildL->setText(Msg(10111));
    ActionNameL->setText(Msg(10115));
    ProgrammerNameL->setText(Msg(10116));
    FirmNameL->setText(Msg(10117));
    CopyrightL->setText(Msg(10118));
    HistoryL->setText(Msg(10119));
    NameLenWarningL->setText(" " + Msg(10112));
    IECInfoL->setText(Msg(10114));
    UseEditorFontCB->setText(Msg(10113));
    // The new caption may be wider or narrower, so the panel's size is worked out again.
    SubCheckBoxP->adjustSize();
}

// An empty callback or a null group counts as no clash and gives an empty string. The leading ::
// selects the free function; without it the name would resolve to this class's members.
std::string TKvProgramOptionsForm::FindProgramNameOwner(const std::string& name) const {
    const KvProjectGroup* group = group_ ? group_() : nullptr;
    return group ? ::FindProgramNameOwner(*group, name) : std::string();
}

// Without a group there are no other names to compare with, so the name is only normalised.
std::string TKvProgramOptionsForm::MakeUniqueProgramName(const std::string& name) const {
    const KvProjectGroup* group = group_ ? group_() : nullptr;
    return group ? ::MakeUniqueProgramName(*group, name) : KvProgramIdentification::NormalizeProgramName(name);
}

// A space becomes an underscore; digits, ASCII letters, '_', '?' and '@' stay as they are; other
// characters from 32 to 127 give 0. Control characters and bytes from 128 up come back unchanged.
// So ' ' gives '_', 'a' gives 'a' and '-' gives 0.
char TKvProgramOptionsForm::FilterNameKey(char key) {
    const auto c = static_cast<unsigned char>(key);
    if (c == ' ')
        return '_';
    if (c < 32 || c >= 128)
        return key;
    const bool passes = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                        c == '?' || c == '@';
    return passes ? key : 0;
}

bool TKvProgramOptionsForm::LibraryNameKeyPasses(char key) {
    // char may be signed. Without the cast a byte from 128 up could be negative and fail the first
    // test below.
    const auto c = static_cast<unsigned char>(key);
    // strchr also finds the string's terminating zero, hence the separate test for c != 0. A space
    // or '.' passes, while '*' and '/' do not.
    return c >= 128 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\b' ||
           (c != 0 && std::strchr(" .$%'-_@~`!(){}^#&+,;=[]", c) != nullptr);
}

bool TKvProgramOptionsForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == PrgNameE || watched == LibnameE)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Editing keys (no text, or control characters) and characters beyond ASCII pass.
        if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() < 128 &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // The range test above leaves only 32 to 127, so nothing is lost in the cast.
            const char c = static_cast<char>(text[0].unicode());
            if (watched == PrgNameE) {
                const char put = FilterNameKey(c);
                // A changed character means the original press must not reach the field. For a
                // space, '_' is inserted at the cursor in place of any selection and the press is
                // swallowed; for '-' the result is 0 and the press is just swallowed. An unchanged
                // 'A' goes on to the base class.
                if (put != c) {
                    if (put)
                        PrgNameE->insert(QString(QChar(put)));
                    return true;
                }
            } else if (!LibraryNameKeyPasses(c)) {
                // The library name has no substitute characters: a key either passes or is
                // dropped.
                return true;
            }
        }
    }
    return TKvOptionPage::eventFilter(watched, event);
}

// Runs on each change of the name and from RefreshNodeTexts. The sample text is set even while it
// is hidden, so it is current once the warning appears.
void TKvProgramOptionsForm::PrgNameEChange() {
    const std::string name = Text(PrgNameE->text());
    SetNodeText(nName, FieldText(PrgNameL, name));
    // The length is that of the text as typed, not of the normalised name: 17 characters bring no
    // warning, 18 do.
    const bool tooLong = PrgNameE->text().size() > 17;
    NameLenWarningL->setVisible(tooLong);
    ProgNameSample->setText(platform::ToQString(KvProgramIdentification::NormalizeProgramName(name)));
    ProgNameSample->setVisible(tooLong);
    SubPanel->setFrameStyle(tooLong ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
}

// Starts from the page's own font, so unchecking the box gives the fields that font back. When
// checked, the editor's family and size replace it, with 10 points standing in for a size of zero
// or less.
void TKvProgramOptionsForm::UseEditorFontCBClick() {
    QFont font = this->font();
    if (UseEditorFontCB->isChecked()) {
        font.setFamily(platform::ToQString(KvTextEditorOptions::GlobalFontNameST));
        font.setPointSize(KvTextEditorOptions::GlobalFontSizeST > 0 ? KvTextEditorOptions::GlobalFontSizeST : 10);
    }
    // A new input field has to be added to this list to follow the checkbox.
    for (QWidget* w : std::initializer_list<QWidget*>{PrgNameE, PrgVerE, PrgSubVerE, ProgNameSample, LibnameE, BuildE,
                                                      ActionNameE, ProgrammerNameE, FirmNameE, CopyrightE, HistoryMemo})
        w->setFont(font);
}

void TKvProgramOptionsForm::ShowIecInfo() { IECInfoL->setVisible(GetCurrentProject().IsIECProject()); }

// A setter that changes a value fires the field's signal and so updates its node; one given the
// value already shown fires nothing. The spin boxes clamp to their range, so a version of 12 would
// show as 9.
void TKvProgramOptionsForm::LoadControls() {
    const KvProgramIdentification& id = GetProgramIdentification();
    PrgNameE->setText(platform::ToQString(id.ProgramName));
    PrgVerE->setValue(id.Version);
    PrgSubVerE->setValue(id.SubVersion);
    LibnameE->setText(platform::ToQString(id.LibName));
    BuildE->setValue(id.Build);
    ActionNameE->setText(platform::ToQString(id.ActionName));
    ProgrammerNameE->setText(platform::ToQString(id.Programmer));
    FirmNameE->setText(platform::ToQString(id.FirmName));
    CopyrightE->setText(platform::ToQString(id.Copyright));
    QStringList history;
    for (const std::string& line : id.History)
        history << platform::ToQString(line);
    HistoryMemo->setPlainText(history.join('\n'));
    ShowIecInfo();
}

// Rebuilds the node texts from the labels and controls even where no value has changed.
// PrgNameEChange covers the name node and renews the length warning with it; nPage is not set
// here.
void TKvProgramOptionsForm::RefreshNodeTexts() {
    PrgNameEChange();
    SetNodeText(nVersion, FieldText(PrgVerL, Text(PrgVerE->text())));
    SetNodeText(nSubVersion, FieldText(PrgSubVerL, Text(PrgSubVerE->text())));
    SetNodeText(nLibName, FieldText(LibnameL, Text(LibnameE->text())));
    SetNodeText(nBuild, FieldText(BuildL, Text(BuildE->text())));
    SetNodeText(nActionName, FieldText(ActionNameL, Text(ActionNameE->text())));
    SetNodeText(nProgrammer, FieldText(ProgrammerNameL, Text(ProgrammerNameE->text())));
    SetNodeText(nFirmName, FieldText(FirmNameL, Text(FirmNameE->text())));
    SetNodeText(nCopyright, FieldText(CopyrightL, Text(CopyrightE->text())));
    SetNodeText(nHistory, FieldText(HistoryL, FirstLine(HistoryMemo)));
}

// Makes no check of the name; StoreControls looks for a clash before it calls this.
void TKvProgramOptionsForm::StoreToMainFile() {
    KvProgramIdentification& id = GetProgramIdentification();
    id.ProgramName = Text(PrgNameE->text());
    id.Version = PrgVerE->value();
    id.SubVersion = PrgSubVerE->value();
    id.LibName = Text(LibnameE->text());
    id.Build = BuildE->value();
    id.ActionName = Text(ActionNameE->text());
    id.Programmer = Text(ProgrammerNameE->text());
    id.FirmName = Text(FirmNameE->text());
    id.Copyright = Text(CopyrightE->text());
    id.History.clear();
    // Each line break starts a new entry, so a text ending in one gets an empty last entry.
    // LoadControls joins the entries the same way.
    for (const QString& line : HistoryMemo->toPlainText().split('\n'))
        id.History.push_back(Text(line));
    // Splitting an empty text gives one empty string, which would be kept as a blank history line.
    // An empty memo has to mean no history.
    if (HistoryMemo->toPlainText().isEmpty())
        id.History.clear();
    // The message carries no data, so the identification has to be filled completely before it
    // goes out.
    SendMessageToAllForms(Handle(), WM_KV_WRITE_MAIN_FILE_DIRECTIVES, 0, 0);
    ShowIecInfo();
}

void TKvProgramOptionsForm::StoreControls() {
    const std::string typed = Text(PrgNameE->text());
    std::string owner;
    try {
        owner = FindProgramNameOwner(typed);
    } catch (const EKvProgramName& e) {
        // A main file of the group that cannot be read ends the step: nothing is stored.
        ShowMessageBoxStr(Handle(), e.what(), MB_ICONERROR);
        return;
    }
    if (!owner.empty()) {
        // The text is begun before the field changes because it quotes the typed name; the new
        // name is read from the field afterwards.
        std::string message = GetMsgStr(10101) + KvProgramIdentification::NormalizeProgramName(typed) +
                              GetMsgStr(10102) + owner + GetMsgStr(10103);
        try {
            PrgNameE->setText(platform::ToQString(MakeUniqueProgramName(typed)));
        } catch (const EKvProgramName& e) {
            ShowMessageBoxStr(0, e.what(), MB_ICONERROR);
        }
        message += GetMsgStr(10104) + Text(PrgNameE->text()) + GetMsgStr(10105);
        // A rename is stored whatever the state of the store button, and before the message box
        // opens.
        StoreToMainFile();
        ShowMessageBoxStr(Handle(), message, MB_ICONWARNING);
    }
    // Reached with or without a rename. No manager, a failed call or a zero answer means no store
    // here. The flag is tested for non-zero because VARIANT_TRUE is -1.
    VARIANT_BOOL enabled = 0;
    if (ITarnProjectManager* manager = PrjMngr(); manager && SUCCEEDED(manager->GetEnableStoreButton(&enabled)) && enabled)
        StoreToMainFile();
}

// The base class sees the message first. With the box unchecked the fields carry the page's font,
// so a change of the editor's options does not concern them.
void TKvProgramOptionsForm::WndProc(TMessage& message) {
    TKvOptionPage::WndProc(message);
    if (message.Msg == kEditorOptionsChanged && UseEditorFontCB->isChecked())
        UseEditorFontCBClick();
}
