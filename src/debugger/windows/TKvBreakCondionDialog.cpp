/*
 * Edits one breakpoint's options and condition in a modal dialog. Execute takes a snapshot and
 * fills the controls from Breakpoint; the option boxes and action buttons write to Breakpoint on
 * the click, while a text field is parsed and stored by ValidateField once it loses focus or gets
 * a value from a menu or the variable selection. A refused field is marked and gets the focus back
 * through a posted message. OK validates the visible fields again, and CollectCondition parses the
 * operands together before the dialog closes. While FillControls runs, m_Filling keeps its changes
 * from counting as the user's.
 */
#include "TKvBreakCondionDialog.h"

#include "automation/KvFireFunctions.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Beep.h"
#include "platform/win/KvAssert.h"
#include "shell/KvStartSwitches.h"
#include "shell/windows/KvDialogLayout.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString Text(int id) { return platform::ToQString(GetMsgStr(id)); }

// 0x00BBGGRR as Qt's colour.
QColor FromColorRef(DWORD ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

// A printed table text, empty where the table has none for the code.
QString Printed(const char* text) { return std::string(text) == "???" ? QString() : QString::fromLatin1(text); }

// A variable whose type the operator does not allow reports the same number as one that does not
// parse.
constexpr int kWideVariableError = TKvBreakCondionDialog::VariableField;

// The part before the first blank goes into the field, so it has to be a text
// ParseConditionOperator accepts, or the assertion in OperatorChosen fails. A null makes a
// separator in the menu.
const char* const kOperatorItems[] = {
    "= .. Equivalent",  "<> .. Not equivalent", "> .. Greater then", "< .. Less then", ">= .. Greater or equivalent",
    "<= .. Less or equivalent", nullptr, "+ .. Plus", "- .. Minus", "* .. Multiply", "/ .. Divide",
    "MOD .. Modulo", nullptr, ".AND. .. Bitwise AND", ".OR. .. Bitwise OR", ".XOR. .. Bitwise XOR",
};
const char* const kRelationItems[] = {
    "= .. Equivalent",  "<> .. Not equivalent", "> .. Greater then", "< .. Less then", ">= .. Greater or equivalent",
    "<= .. Less or equivalent",
};
const char* const kJoiningItems[] = {"AND .. Logical AND", "OR .. Logical OR"};
const char* const kNothing = "Nic";
const char* const kOnChange = "On change";

} // namespace

TKvBreakCondionDialog::TKvBreakCondionDialog(QWidget* owner)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("KvBreakCondionDialog");

    EnabledCB = new QCheckBox(this);
    EnabledCB->setObjectName("EnabledCB");
    UseContextCB = new QCheckBox(this);
    UseContextCB->setObjectName("UseContextCB");
    PassCountLabel = new QLabel(this);
    PassCountNF = new QSpinBox(this);
    PassCountNF->setObjectName("PassCountNF");
    // Negative counts can be typed, so that validation refuses them visibly.
    PassCountNF->setRange(-65535, 65535);
    PassCountLabel->setBuddy(PassCountNF);

    BreakActionRG = new QGroupBox(this);
    BreakActionRG->setObjectName("BreakActionRG");
    auto* actions = new QVBoxLayout(BreakActionRG);
    for (int i = 0; i < 3; ++i) {
        ActionItems[i] = new QRadioButton(BreakActionRG);
        ActionItems[i]->setObjectName(QString("BreakActionRG%1").arg(i));
        actions->addWidget(ActionItems[i]);
    }
    TraceToSubroutinesCB = new QCheckBox(this);
    TraceToSubroutinesCB->setObjectName("TraceToSubroutinesCB");
    UntilReturnCB = new QCheckBox(this);
    UntilReturnCB->setObjectName("UntilReturnCB");
    GenerTraceListCB = new QCheckBox(this);
    GenerTraceListCB->setObjectName("GenerTraceListCB");
    AssemblerTraceCB = new QCheckBox(this);
    AssemblerTraceCB->setObjectName("AssemblerTraceCB");

    ConditionGB = new QGroupBox(this);
    ConditionGB->setObjectName("ConditionGB");
    // The filter on each of these fields is what brings their focus changes, keys and double
    // clicks to eventFilter, where validation and the menus start.
    auto field = [this](const char* name, int width) {
        auto* edit = new QLineEdit(ConditionGB);
        edit->setObjectName(name);
        edit->setMinimumWidth(width);
        edit->installEventFilter(this);
        return edit;
    };
    auto button = [this](const char* name) {
        auto* b = new QToolButton(ConditionGB);
        b->setObjectName(name);
        b->setText("...");
        // A button that took the focus on a click would make the field beside it lose it, and
        // eventFilter would validate half-entered text.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    VarE = field("VarE", 120);
    VarBtn = button("VarBtn");
    Relation1E = field("Relation1E", 50);
    Relation1Btn = button("Relation1Btn");
    Var1E = field("Var1E", 100);
    Var1Btn = button("Var1Btn");
    RelationBetweenE = field("RelationBetweenE", 50);
    RelationBetweenBtn = button("RelationBetweenBtn");
    // Only a mirror of VarE, kept up by ShowJoining and ValidateField; it is made without the
    // event filter, so it is not validated.
    VarCopyE = new QLineEdit(ConditionGB);
    VarCopyE->setObjectName("VarCopyE");
    VarCopyE->setReadOnly(true);
    VarCopyE->setFocusPolicy(Qt::NoFocus);
    Relation2E = field("Relation2E", 50);
    Relation2Btn = button("Relation2Btn");
    Var2E = field("Var2E", 100);
    Var2Btn = button("Var2Btn");
    ConditionText = new QLabel(ConditionGB);
    ConditionText->setObjectName("ConditionText");
    ConditionText->setFrameShape(QFrame::StyledPanel);
    ConditionText->setMinimumHeight(ConditionText->fontMetrics().height() + 6);
    ChangeFlag = new QLabel(ConditionGB);
    ChangeFlag->setObjectName("ChangeFlag");
    ChangeFlag->setFixedWidth(12);

    auto* grid = new QGridLayout(ConditionGB);
    auto pair = [](QLineEdit* edit, QToolButton* b) {
        auto* row = new QHBoxLayout;
        row->setSpacing(1);
        row->addWidget(edit, 1);
        row->addWidget(b);
        return row;
    };
    grid->addLayout(pair(VarE, VarBtn), 0, 0);
    grid->addLayout(pair(Relation1E, Relation1Btn), 0, 1);
    grid->addLayout(pair(Var1E, Var1Btn), 0, 2);
    auto* secondRow = new QHBoxLayout;
    secondRow->addLayout(pair(RelationBetweenE, RelationBetweenBtn));
    secondRow->addWidget(VarCopyE, 1);
    grid->addLayout(secondRow, 1, 0);
    grid->addLayout(pair(Relation2E, Relation2Btn), 1, 1);
    grid->addLayout(pair(Var2E, Var2Btn), 1, 2);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(ConditionText, 1);
    textRow->addWidget(ChangeFlag);
    grid->addLayout(textRow, 2, 0, 1, 3);

    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName("CancelBtn");
    RestoreBtn = new QPushButton(this);
    RestoreBtn->setObjectName("RestoreBtn");
    BreakpointsOnCB = new QCheckBox(this);
    BreakpointsOnCB->setObjectName("BreakpointsOnCB");

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(EnabledCB);
    left->addWidget(UseContextCB);
    auto* count = new QHBoxLayout;
    count->addWidget(PassCountLabel);
    count->addWidget(PassCountNF);
    count->addStretch();
    left->addLayout(count);
    left->addWidget(TraceToSubroutinesCB);
    left->addWidget(UntilReturnCB);
    left->addWidget(GenerTraceListCB);
    left->addWidget(AssemblerTraceCB);
    left->addStretch();
    top->addLayout(left, 1);
    top->addWidget(BreakActionRG);
    layout->addLayout(top);
    layout->addWidget(ConditionGB);
    QHBoxLayout* buttons = AddButtonRow(layout, {OkBtn, CancelBtn, RestoreBtn});
    buttons->insertWidget(0, BreakpointsOnCB);

    // The operator menus; their items carry the captions from which the field's text is cut.
    auto menu = [this](const char* name, const char* const* items, std::size_t n, bool onChange) {
        auto* m = new QMenu(this);
        m->setObjectName(name);
        m->addAction(kNothing);
        m->addSeparator();
        for (std::size_t i = 0; i < n; ++i) {
            if (items[i])
                m->addAction(items[i]);
            else
                m->addSeparator();
        }
        if (onChange)
            m->addAction(kOnChange)->setVisible(false);
        return m;
    };
    Relation1PopupMenu = menu("Relation1PopupMenu", kOperatorItems, std::size(kOperatorItems), true);
    RelationBetweenPopupMenu = menu("RelationBetweenPopupMenu", kJoiningItems, std::size(kJoiningItems), false);
    Relation2PopupMenu = menu("Relation2PopupMenu", kRelationItems, std::size(kRelationItems), false);
    // The init capture copies the pointer out of the structured binding, which a lambda cannot
    // capture by its plain name before C++20.
    for (auto [edit, m] : {std::pair{Relation1E, Relation1PopupMenu}, {RelationBetweenE, RelationBetweenPopupMenu},
                           {Relation2E, Relation2PopupMenu}})
        connect(m, &QMenu::triggered, this,
                [this, edit = edit](QAction* item) { OperatorChosen(edit, item->text()); });
    connect(Relation1Btn, &QToolButton::clicked, this, [this] { ChooseOperator(Relation1E, Relation1PopupMenu); });
    connect(RelationBetweenBtn, &QToolButton::clicked, this,
            [this] { ChooseOperator(RelationBetweenE, RelationBetweenPopupMenu); });
    connect(Relation2Btn, &QToolButton::clicked, this, [this] { ChooseOperator(Relation2E, Relation2PopupMenu); });
    connect(VarBtn, &QToolButton::clicked, this, [this] { AskVariable(VarE); });
    connect(Var1Btn, &QToolButton::clicked, this, [this] { AskVariable(Var1E); });
    connect(Var2Btn, &QToolButton::clicked, this, [this] { AskVariable(Var2E); });

    // textEdited comes only from the user's editing, not from setText, so the code that puts in a
    // chosen operator or variable calls SomeValueChanged itself.
    for (QLineEdit* edit : {VarE, Relation1E, Var1E, RelationBetweenE, Relation2E, Var2E})
        connect(edit, &QLineEdit::textEdited, this, [this] { SomeValueChanged(); });
    // valueChanged also comes from the setValue in FillControls; m_Filling makes SomeValueChanged
    // ignore that one.
    connect(PassCountNF, &QSpinBox::valueChanged, this, [this] { SomeValueChanged(); });
    PassCountNF->installEventFilter(this);
    // clicked, unlike toggled, is not sent by setChecked, so filling the controls does not write
    // back into Breakpoint.
    connect(EnabledCB, &QCheckBox::clicked, this, [this](bool on) {
        Breakpoint.Location.SetEnabled(on);
        SomeValueChanged();
    });
    connect(UseContextCB, &QCheckBox::clicked, this, [this](bool on) {
        Breakpoint.Location.SetUseContext(on);
        SomeValueChanged();
    });
    connect(TraceToSubroutinesCB, &QCheckBox::clicked, this, [this](bool on) {
        Breakpoint.Location.SetTraceToSubroutines(on);
        SomeValueChanged();
    });
    connect(UntilReturnCB, &QCheckBox::clicked, this, [this](bool on) {
        Breakpoint.Location.SetUntilReturn(on);
        SomeValueChanged();
    });
    // Action counts from 1: the second button, i = 1, stores 2. FillControls maps it back the same
    // way.
    for (int i = 0; i < 3; ++i)
        connect(ActionItems[i], &QRadioButton::clicked, this, [this, i] {
            Breakpoint.Action = static_cast<std::uint16_t>(i + 1);
            UpdateListBoxes();
            SomeValueChanged();
        });
    connect(GenerTraceListCB, &QCheckBox::clicked, this, [this](bool on) {
        Breakpoint.GenerateTraceList = on;
        AssemblerTraceCB->setEnabled(on && GenerTraceListCB->isEnabled());
        SomeValueChanged();
    });
    connect(AssemblerTraceCB, &QCheckBox::clicked, this, [this](bool on) {
        Breakpoint.DetailList = on;
        SomeValueChanged();
    });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(RestoreBtn, &QPushButton::clicked, this, [this] { RestoreBtnClick(); });
    // Cancel closes on the press of the mouse, so that a field that fails validation does not hold the
    // dialog open.
    CancelBtn->installEventFilter(this);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    Localize();
}

void TKvBreakCondionDialog::Localize() {
    EnabledCB->setText(Text(12801));
    UseContextCB->setText(Text(12802));
    BreakActionRG->setTitle(Text(12803));
    for (int i = 0; i < 3; ++i)
        ActionItems[i]->setText(Text(12804 + i));
    TraceToSubroutinesCB->setText(Text(12807));
    UntilReturnCB->setText(Text(12808));
    GenerTraceListCB->setText(Text(12809));
    AssemblerTraceCB->setText(Text(12810));
    PassCountLabel->setText(Text(12811));
    ConditionGB->setTitle(" " + Text(12812) + " ");
    BreakpointsOnCB->setText(Text(12813));
    OkBtn->setText(Text(2903));
    CancelBtn->setText(Text(2904));
    RestoreBtn->setText(Text(12814));
    const QString hint = Text(8917);
    for (QToolButton* b : {VarBtn, Relation1Btn, Var1Btn, RelationBetweenBtn, Relation2Btn, Var2Btn})
        b->setToolTip(hint);
    // Only the first action is the controller's.
    ActionItems[1]->setEnabled(false);
    ActionItems[2]->setEnabled(false);
}

void TKvBreakCondionDialog::HideLayAndContext() {
    UseContextCB->setEnabled(false);
    BreakpointsOnCB->hide();
}

// True only for OK. The edits are made in Breakpoint itself, so after false it may hold values the
// user gave up. The snapshot is what RestoreBtnClick goes back to and is taken before a control
// can write to Breakpoint.
bool TKvBreakCondionDialog::Execute() {
    m_Saved = Breakpoint;
    FillControls();
    // A cancel in an earlier run may have left this set, and ReportError would then stay silent
    // for the whole run.
    m_Cancel = false;
    PassCountNF->setFocus();
    return ShowModal() == mrOk;
}

QString TKvBreakCondionDialog::WithoutInstance(const std::string& text) const {
    const std::string& instance = Breakpoint.InstanceName;
    if (!instance.empty() && text.size() > instance.size() + 1 && text.compare(0, instance.size(), instance) == 0 &&
        text[instance.size()] == '.')
        return platform::ToQString(text.substr(instance.size() + 1));
    return platform::ToQString(text);
}

void TKvBreakCondionDialog::FillControls() {
    m_Filling = true;
    KvFullBreakCondition& b = Breakpoint;
    if (b.AtLine) {
        setWindowTitle(Text(12800) + ": " + platform::ToQString(b.InstanceName));
        UseContextCB->setChecked(b.Location.Flags & KvTrapLocation::UseContext);
        // Actions 1 to 3 have a button; with another value none is checked and the whole group is
        // disabled.
        const bool known = b.Action >= 1 && b.Action <= 3;
        for (int i = 0; i < 3; ++i) {
            // The checked button of an exclusive group cannot be unchecked by code, so exclusivity
            // is lifted for the change. Otherwise an unknown action would leave the previous
            // button checked.
            ActionItems[i]->setAutoExclusive(false);
            ActionItems[i]->setChecked(known && b.Action == i + 1);
            ActionItems[i]->setAutoExclusive(true);
        }
        BreakActionRG->setEnabled(known);
        BreakActionRG->show();
        TraceToSubroutinesCB->show();
        UntilReturnCB->show();
        TraceToSubroutinesCB->setChecked(b.Location.Flags & KvTrapLocation::TraceToSubroutines);
        UntilReturnCB->setChecked(b.Location.Flags & KvTrapLocation::UntilReturn);
        GenerTraceListCB->setChecked(b.GenerateTraceList);
        AssemblerTraceCB->setChecked(b.DetailList);
        const bool kas = HasCmdLineSwitch("EnableKas");
        GenerTraceListCB->setVisible(kas);
        AssemblerTraceCB->setVisible(kas);
        UpdateListBoxes();
    } else {
        setWindowTitle(Text(12800) + ": " + platform::ToQString(b.Title));
        // For a breakpoint that is not at a line the box is shown checked and locked; the flag in
        // Location is not changed here.
        UseContextCB->setChecked(true);
        UseContextCB->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{BreakActionRG, TraceToSubroutinesCB, UntilReturnCB,
                                                         GenerTraceListCB, AssemblerTraceCB})
            w->hide();
    }
    EnabledCB->setChecked(b.Location.Flags & KvTrapLocation::Enabled);
    PassCountNF->setValue(b.Condition.PassCount);
    Var1E->setText(WithoutInstance(b.Value1Text));
    VarE->setText(WithoutInstance(b.VariableText));
    Var2E->setText(WithoutInstance(b.Value2Text));
    Relation1E->setText(b.Condition.Operator == 0 ? QString() : Printed(ConditionOperatorText(b.Condition.Operator)));
    // One byte holds both parts: the JoinOr bit and, under RelationMask, the second relation. 0
    // means no second comparison and shows an empty field; another value without JoinOr reads as
    // AND.
    const std::uint8_t join = b.Condition.JoiningCode;
    RelationBetweenE->setText(join == 0 ? QString() : (join & kvcond::JoinOr) ? "OR" : "AND");
    Relation2E->setText(Printed(ConditionRelationText(join & kvcond::RelationMask)));
    for (QWidget* w : std::initializer_list<QWidget*>{VarE, Relation1E, Var1E, RelationBetweenE, Relation2E, Var2E,
                                                     PassCountNF})
        Mark(w, false);
    ShowJoining();
    m_Changed = false;
    m_Invalid = false;
    m_LastError = 0;
    m_Filling = false;
    RefreshConditionText();
}

// A trace list is offered only for the first action and an IEC source file. IsIecSourceFile is a
// hook that may be unset; no file then counts as IEC and both boxes are disabled. The second box
// depends on the state just given to the first, so the order matters.
void TKvBreakCondionDialog::UpdateListBoxes() {
    const bool first = ActionItems[0]->isChecked();
    const bool iec = KvFullBreakCondition::IsIecSourceFile && KvFullBreakCondition::IsIecSourceFile(Breakpoint.FileName);
    GenerTraceListCB->setEnabled(first && iec);
    AssemblerTraceCB->setEnabled(GenerTraceListCB->isEnabled() && GenerTraceListCB->isChecked());
}

// Operator codes from 16 up count as arithmetic, with OperatorOnChange as the exception. The
// result in m_JoiningHidden also makes ValidateField pass over the joining field, so this has to
// run after the operator changes.
void TKvBreakCondionDialog::ShowJoining() {
    // An arithmetic first operator compares its result with value 2: no joining, no copy of the variable.
    m_JoiningHidden = Breakpoint.Condition.Operator >= 16 && Breakpoint.Condition.Operator != kvcond::OperatorOnChange;
    RelationBetweenE->setVisible(!m_JoiningHidden);
    RelationBetweenBtn->setVisible(!m_JoiningHidden);
    VarCopyE->setVisible(!m_JoiningHidden);
    VarCopyE->setText(VarE->text());
}

// The text is built from Breakpoint, not from the fields, so typed text can appear in it only
// after ValidateField has accepted it, while the asterisk shows at the first keystroke.
void TKvBreakCondionDialog::RefreshConditionText() {
    ChangeFlag->setText(m_Changed ? "*" : "");
    ConditionText->setText(platform::ToQString(Breakpoint.GetConditionText()));
}

void TKvBreakCondionDialog::SomeValueChanged() {
    if (m_Filling)
        return;
    m_Changed = true;
    RefreshConditionText();
}

bool TKvBreakCondionDialog::IsMarkedInvalid(const QWidget* field) const {
    return field->property("kvInvalid").toBool();
}

// The property is the state that IsMarkedInvalid reads; the colour only shows it. The normal
// colour comes from a fresh widget, because the field's own palette may already hold the invalid
// one.
void TKvBreakCondionDialog::Mark(QWidget* field, bool invalid) {
    field->setProperty("kvInvalid", invalid);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, invalid ? FromColorRef(kInvalidColour)
                                             : QWidget().palette().color(QPalette::Base));
    field->setPalette(palette);
}

// Gives 0 and stores the field's value in Breakpoint, or gives the field's error number and leaves
// Breakpoint as it was. Either way the mark follows the result. An empty operand is accepted here;
// whether it may be missing is settled in CollectCondition.
int TKvBreakCondionDialog::ValidateField(QWidget* field) {
    KvFullBreakCondition& b = Breakpoint;
    int error = 0;
    if (field == PassCountNF) {
        // The spin box ends at 65535, so a value that is not negative fits the 16-bit count.
        const int value = PassCountNF->value();
        if (value < 0)
            error = PassCountField;
        else
            b.Condition.PassCount = static_cast<std::uint16_t>(value);
    } else if (field == Var1E || field == VarE || field == Var2E) {
        auto* edit = static_cast<QLineEdit*>(field);
        const std::string text = platform::FromQString(edit->text().trimmed());
        const int number = field == Var1E ? Value1Field : field == VarE ? VariableField : Value2Field;
        if (!text.empty()) {
            // Parsed only as a test: the operand is dropped and just the text is stored;
            // CollectCondition parses it again for the condition.
            KvConditionOperand operand;
            if (ParseConditionOperand(text, b.InstanceName, field != VarE, operand) != 0)
                error = number;
            else if (field == VarE && !IsConditionVariableAllowed(operand.Type, b.Condition.Operator))
                error = kWideVariableError;
        }
        if (!error) {
            (field == Var1E ? b.Value1Text : field == VarE ? b.VariableText : b.Value2Text) = text;
            if (field == VarE)
                VarCopyE->setText(edit->text());
        }
    } else if (field == Relation1E) {
        const int code = ParseConditionOperator(platform::FromQString(Relation1E->text()));
        if (code < 0) {
            error = Operator1Field;
        } else {
            b.Condition.Operator = static_cast<std::uint8_t>(code);
            ShowJoining();
        }
    } else if (field == RelationBetweenE) {
        if (!m_JoiningHidden) {
            // The joining and the relation share JoiningCode, so the new code is combined with the
            // relation bits already there. Choosing OR beside > leaves the relation as it was; the
            // Relation2E branch keeps JoinOr in turn.
            const int code = ParseConditionJoining(platform::FromQString(RelationBetweenE->text()));
            if (code < 0)
                error = JoiningField;
            else
                b.Condition.JoiningCode = static_cast<std::uint8_t>(code | (b.Condition.JoiningCode & kvcond::RelationMask));
        }
    } else if (field == Relation2E) {
        const int code = ParseConditionRelation(platform::FromQString(Relation2E->text()));
        if (code < 0)
            error = Relation2Field;
        else
            b.Condition.JoiningCode = static_cast<std::uint8_t>(code | (b.Condition.JoiningCode & kvcond::JoinOr));
    }
    Mark(field, error != 0);
    if (error)
        m_LastError = error;
    else
        RefreshConditionText();
    return error;
}

void TKvBreakCondionDialog::ReportError(QWidget* field, int error) {
    // The dialog is being cancelled; a beep and a return of the focus would get in its way.
    if (m_Cancel)
        return;
    m_Invalid = error != 0;
    if (!error)
        return;
    Beep(220, 100);
    // Posted, because this can run inside the field's focus-out event; the focus is set once that
    // change is finished.
    platform::GetWindowLayer().PostMessage(Handle(), kMsgRefocus, reinterpret_cast<WPARAM>(field), 0);
}

// Turns the three texts into the condition. Value 1 and the variable go through the parser even
// when empty, value 2 only when it has text. Results stay in locals until all have passed, so a
// refusal keeps the earlier texts and operands.
bool TKvBreakCondionDialog::CollectCondition() {
    KvFullBreakCondition& b = Breakpoint;
    b.SlotMask = 0;
    const std::string value1 = platform::FromQString(Var1E->text().trimmed());
    const std::string variable = platform::FromQString(VarE->text().trimmed());
    const std::string value2 = platform::FromQString(Var2E->text().trimmed());
    // Three empty fields mean a breakpoint without a condition; the operator and joining go as
    // well, and the pass count stays.
    if (variable.empty() && value1.empty() && value2.empty()) {
        b.VariableText.clear();
        b.Value1Text.clear();
        b.Value2Text.clear();
        b.Condition.Variable = b.Condition.Value1 = b.Condition.Value2 = KvConditionOperand();
        b.Condition.Operator = b.Condition.JoiningCode = 0;
        return true;
    }
    KvConditionOperand v1, var, v2;
    if (ParseConditionOperand(value1, b.InstanceName, true, v1) != 0) {
        Mark(Var1E, true);
        m_LastError = Value1Field;
        Var1E->setFocus();
        return false;
    }
    if (ParseConditionOperand(variable, b.InstanceName, false, var) != 0 ||
        !IsConditionVariableAllowed(var.Type, b.Condition.Operator)) {
        Mark(VarE, true);
        m_LastError = VariableField;
        VarE->setFocus();
        return false;
    }
    if (!value2.empty() && ParseConditionOperand(value2, b.InstanceName, true, v2) != 0) {
        Mark(Var2E, true);
        m_LastError = Value2Field;
        Var2E->setFocus();
        return false;
    }
    b.Value1Text = value1;
    b.VariableText = variable;
    b.Value2Text = value2;
    b.Condition.Value1 = v1;
    b.Condition.Variable = var;
    // Without a second value there is nothing to join, so the second relation and the joining are
    // cleared along with it.
    if (value2.empty()) {
        b.Condition.Value2 = KvConditionOperand();
        b.Condition.JoiningCode = 0;
    } else {
        b.Condition.Value2 = v2;
    }
    return true;
}

void TKvBreakCondionDialog::OkBtnClick() {
    m_Invalid = false;
    // The operator comes before VarE, because the variable's type is checked against
    // Condition.Operator. Visibility is asked anew for each field, so a joining field that
    // Relation1E has just hidden is skipped.
    for (QWidget* field : std::initializer_list<QWidget*>{PassCountNF, Relation1E, RelationBetweenE, Relation2E, VarE,
                                                         Var1E, Var2E})
        if (field->isVisible() || field == PassCountNF)
            if (ValidateField(field) != 0) {
                m_Invalid = true;
                field->setFocus();
                return;
            }
    if (!CollectCondition())
        return;
    SetModalResult(mrOk);
}

// Goes back to the snapshot Execute took; refilling also clears the marks and the change flag.
void TKvBreakCondionDialog::RestoreBtnClick() {
    Breakpoint = m_Saved;
    FillControls();
    PassCountNF->setFocus();
}

// Cuts the field's text from a menu caption: ">= .. Greater or equivalent" gives >=, and "MOD ..
// Modulo" gives MOD. The two fixed captions are handled first, since "On change" would otherwise
// be cut to "On", and the first menu item has to give an empty text. Mnemonic marks are removed
// before the cut.
std::string TKvBreakCondionDialog::MenuItemText(const QString& caption) {
    if (caption == kOnChange)
        return "#";
    if (caption == kNothing)
        return {};
    QString text = caption;
    text.remove('&');
    text = text.trimmed();
    const int blank = text.indexOf(' ');
    return platform::FromQString(blank < 0 ? text : text.left(blank));
}

void TKvBreakCondionDialog::ChooseOperator(QLineEdit* field, QMenu* menu) {
    field->setFocus();
    menu->popup(field->mapToGlobal(QPoint(0, field->height())));
}

void TKvBreakCondionDialog::OperatorChosen(QLineEdit* field, const QString& caption) {
    const std::string text = MenuItemText(caption);
    // The code serves only the assertion that menu and parser agree; ValidateField parses the
    // field's text again and stores the result.
    const int code = field == Relation1E ? ParseConditionOperator(text)
                     : field == Relation2E ? ParseConditionRelation(text)
                                           : ParseConditionJoining(text);
    KV_ASSERT(code >= 0, "Debugger/BreakCondionDialog");
    field->setText(platform::ToQString(text));
    SomeValueChanged();
    ReportError(field, ValidateField(field));
}

void TKvBreakCondionDialog::AskVariable(QLineEdit* field) {
    // Remembered before the request, since the answer comes back as kMsgVariableChosen and does
    // not name the field.
    m_AskingField = field;
    FireTextEditorIECVariableSelection(Breakpoint.InstanceName, static_cast<ULONG>(Handle()), kMsgVariableChosen);
}

bool TKvBreakCondionDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == CancelBtn && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Set before the dialog closes, so that a focus loss on the way out reports no error.
        m_Cancel = true;
        SetModalResult(mrCancel);
        return true;
    }
    auto* field = qobject_cast<QWidget*>(watched);
    // A field is validated when the user leaves it. Opening a popup menu or switching to another
    // window also takes the focus, but is not leaving, so those two reasons are left out. The
    // false result below lets the field handle the event too.
    if (event->type() == QEvent::FocusOut && field && field != CancelBtn && isVisible() && !m_Filling &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
        if (field == PassCountNF || field->isVisible())
            ReportError(field, ValidateField(field));
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        // Down opens the operator menus; an operand field asks for a variable on Down or the menu
        // key. The true result consumes the key so that the field does not act on it.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool down = key->key() == Qt::Key_Down;
        if (watched == Relation1E && down)
            return ChooseOperator(Relation1E, Relation1PopupMenu), true;
        if (watched == RelationBetweenE && down)
            return ChooseOperator(RelationBetweenE, RelationBetweenPopupMenu), true;
        if (watched == Relation2E && down)
            return ChooseOperator(Relation2E, Relation2PopupMenu), true;
        if ((watched == VarE || watched == Var1E || watched == Var2E) && (down || key->key() == Qt::Key_Menu))
            return AskVariable(static_cast<QLineEdit*>(watched)), true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == Relation1E)
            return ChooseOperator(Relation1E, Relation1PopupMenu), true;
        if (watched == RelationBetweenE)
            return ChooseOperator(RelationBetweenE, RelationBetweenPopupMenu), true;
        if (watched == Relation2E)
            return ChooseOperator(Relation2E, Relation2PopupMenu), true;
        if (watched == VarE || watched == Var1E || watched == Var2E)
            return AskVariable(static_cast<QLineEdit*>(watched)), true;
    }
    return TDialogForm::eventFilter(watched, event);
}

void TKvBreakCondionDialog::WndProc(TMessage& message) {
    switch (message.Msg) {
    case kMsgRefocus:
        // The posted message can arrive after the dialog has closed. The address is only compared
        // with the known fields, not used as a pointer, so an unknown value does nothing.
        if (isVisible())
            for (QWidget* w : std::initializer_list<QWidget*>{VarE, Relation1E, Var1E, RelationBetweenE, Relation2E,
                                                             Var2E, PassCountNF})
                if (reinterpret_cast<WPARAM>(w) == message.WParam)
                    w->setFocus();
        return;
    case kMsgVariableChosen:
        // The name comes as an address in WPARAM; null leaves the field unchanged. It is shown
        // without the dialog's instance and then validated like typed text.
        if (message.WParam && m_AskingField) {
            std::string name = reinterpret_cast<const char*>(message.WParam);
            m_AskingField->setText(WithoutInstance(name));
            SomeValueChanged();
            ReportError(m_AskingField, ValidateField(m_AskingField));
        }
        return;
    default:
        TDialogForm::WndProc(message);
    }
}
