/*
 * Edits the properties of one panel object in a modal dialog: its expression, display format,
 * preset value, protection, and the two texts with their colours. SetObject copies an object into
 * the controls and TakeTexts writes most of them back, while the expression and format are read
 * separately through Name and FormatItem. The palettes of the two text edits hold the chosen
 * colours: the selectors write to them and TakeTexts reads them. A variable can also be picked
 * outside the dialog; the request carries this window's handle, and the answer arrives as a
 * message in WndProc.
 */
#include "TKvPanelObjectForm.h"

#include "automation/KvFireFunctions.h"
#include "kvutils/KvCellCodePage.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TKv16ColorSelector.h"
#include "panels/KvPanelWindowRules.h"
#include "panels/TKvPanelObject.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString Msg(int id) { return platform::ToQString(GetMsgStr(id)); }

TKv16ColorSelector* MakeSelector(QWidget* parent, const char* name) {
    auto* selector = new TKv16ColorSelector(parent);
    selector->setObjectName(name);
    // The chosen colour goes straight into an edit's palette and from there into the object, so an
    // undefined one is not offered.
    selector->CanHaveUndefinedColor = false;
    selector->SetSelectorStyle(ss2x8);
    selector->SetButtonSize(15);
    selector->SetButtonMargin(2);
    return selector;
}

} // namespace

TKvPanelObjectForm::TKvPanelObjectForm(QWidget* owner) : TDialogForm(owner) {
    setObjectName("KvPanelObjectForm");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);

    auto* nameRow = new QHBoxLayout;
    NameL = new QLabel(this);
    NameCB = new QComboBox(this);
    NameCB->setObjectName("NameCB");
    NameCB->setEditable(true);
    NameCB->setMinimumWidth(220);
    // The filter catches Ctrl+Down before the combo box handles the key itself.
    NameCB->installEventFilter(this);
    NameL->setBuddy(NameCB);
    SelectFromIECManagerBtn = new QToolButton(this);
    SelectFromIECManagerBtn->setObjectName("SelectFromIECManagerBtn");
    SelectFromIECManagerBtn->setText("...");
    connect(SelectFromIECManagerBtn, &QToolButton::clicked, this, [this] { SelectVariable(); });
    nameRow->addWidget(NameL);
    nameRow->addWidget(NameCB, 1);
    nameRow->addWidget(SelectFromIECManagerBtn);
    layout->addLayout(nameRow);

    auto* middle = new QHBoxLayout;
    FormatRG = new QGroupBox(this);
    FormatRG->setObjectName("FormatRG");
    auto* formats = new QVBoxLayout(FormatRG);
    FormatButtons = new QButtonGroup(this);
    // The button ids 0 to 5 are the format items that FormatItem returns and SetFormatItem
    // expects, so the order of the buttons carries meaning.
    for (int i = 0; i < 6; ++i) {
        auto* radio = new QRadioButton(FormatRG);
        formats->addWidget(radio);
        FormatButtons->addButton(radio, i);
    }
    // idClicked comes from clicks and not from setChecked, which is why SetFormatItem calls
    // FormatRGClick itself.
    connect(FormatButtons, &QButtonGroup::idClicked, this, [this](int) { FormatRGClick(); });
    middle->addWidget(FormatRG);

    auto* right = new QGridLayout;
    ProtectedCB = new QCheckBox(this);
    ProtectedCB->setObjectName("ProtectedCB");
    right->addWidget(ProtectedCB, 0, 0, 1, 3);
    PresetL = new QLabel(this);
    PresetE = new QLineEdit(this);
    PresetE->setObjectName("PresetE");
    PresetL->setBuddy(PresetE);
    right->addWidget(PresetL, 1, 0);
    right->addWidget(PresetE, 1, 1, 1, 2);
    TextIn1L = new QLabel(this);
    TextIn1E = new QLineEdit(this);
    TextIn1E->setObjectName("TextIn1E");
    TextIn1L->setBuddy(TextIn1E);
    TextIn0L = new QLabel(this);
    TextIn0E = new QLineEdit(this);
    TextIn0E->setObjectName("TextIn0E");
    TextIn0L->setBuddy(TextIn0E);
    for (QLineEdit* edit : {TextIn1E, TextIn0E}) {
        // Limits typing only; TakeTexts cuts again after converting to cell text.
        edit->setMaxLength(static_cast<int>(TKvPanelObject::MaxTextLength));
        edit->setAutoFillBackground(true);
    }
    TextIn1ForegColorSel = MakeSelector(this, "TextIn1ForegColorSel");
    TextIn1BackgColorSel = MakeSelector(this, "TextIn1BackgColorSel");
    TextIn0ForegColorSel = MakeSelector(this, "TextIn0ForegColorSel");
    TextIn0BackgColorSel = MakeSelector(this, "TextIn0BackgColorSel");
    for (int i = 0; i < 4; ++i)
        ColorLabels[static_cast<std::size_t>(i)] = new QLabel(this);
    right->addWidget(TextIn1L, 2, 0);
    right->addWidget(TextIn1E, 2, 1, 1, 2);
    right->addWidget(ColorLabels[0], 3, 1);
    right->addWidget(ColorLabels[1], 3, 2);
    right->addWidget(TextIn1ForegColorSel, 4, 1);
    right->addWidget(TextIn1BackgColorSel, 4, 2);
    right->addWidget(TextIn0L, 5, 0);
    right->addWidget(TextIn0E, 5, 1, 1, 2);
    right->addWidget(ColorLabels[2], 6, 1);
    right->addWidget(ColorLabels[3], 6, 2);
    right->addWidget(TextIn0ForegColorSel, 7, 1);
    right->addWidget(TextIn0BackgColorSel, 7, 2);
    middle->addLayout(right, 1);
    layout->addLayout(middle);

    // A colour chosen recolours its edit at once.
    auto recolour = [this](QLineEdit* edit, bool foreground) {
        // Changes one role of the edit's palette, text or base, and keeps the other colour. The
        // edit thus serves as preview and as the store TakeTexts reads.
        return [this, edit, foreground](QObject*, TColor color) {
            QPalette palette = edit->palette();
            palette.setColor(foreground ? QPalette::Text : QPalette::Base, platform::ToQColor(color));
            edit->setPalette(palette);
        };
    };
    TextIn1ForegColorSel->OnItemSelected = recolour(TextIn1E, true);
    TextIn1BackgColorSel->OnItemSelected = recolour(TextIn1E, false);
    TextIn0ForegColorSel->OnItemSelected = recolour(TextIn0E, true);
    TextIn0BackgColorSel->OnItemSelected = recolour(TextIn0E, false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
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
    // The window follows the layout's size hint and cannot be resized by the user, so longer
    // captions widen it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Needs the controls above to exist, as it sets their texts through the member pointers.
    Localize();
    // Signed is not the bit format, so both text edits start read-only. The texts below can still
    // be set from code and serve as defaults when SetObject is not called.
    SetFormatItem(PanelFormatSigned);
    TextIn1E->setText("On");
    TextIn0E->setText("Off");
}

void TKvPanelObjectForm::Localize() {
    setWindowTitle(Msg(11700));
    NameL->setText(Msg(11701));
    SelectFromIECManagerBtn->setToolTip(Msg(11702));
    FormatRG->setTitle(Msg(11703));
    // The six captions have consecutive ids, 11704 to 11709, in the order of the button ids.
    for (int i = 0; i < 6; ++i)
        FormatButtons->button(i)->setText(Msg(11704 + i));
    ProtectedCB->setText(Msg(11710));
    PresetL->setText(Msg(11711));
    TextIn1L->setText(Msg(11712));
    TextIn0L->setText(Msg(11715));
    // The foreground and background captions are used twice, once for each text's pair of
    // selectors.
    ColorLabels[0]->setText(Msg(11713));
    ColorLabels[1]->setText(Msg(11714));
    ColorLabels[2]->setText(Msg(11713));
    ColorLabels[3]->setText(Msg(11714));
    OkBtn->setText(Msg(2902));
    CancelBtn->setText(Msg(2904));
}

void TKvPanelObjectForm::SetEditColors(QLineEdit* edit, TColor foreground, TColor background) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, platform::ToQColor(foreground));
    palette.setColor(QPalette::Base, platform::ToQColor(background));
    edit->setPalette(palette);
}

void TKvPanelObjectForm::SetObject(const TKvPanelObject& object, const QFont& panelFont) {
    SetName(object.Expression);
    // Also makes the text edits writable or read-only to suit the object's format.
    SetFormatItem(PanelFormatItemOfType(object.DisplayType));
    TextIn1E->setFont(panelFont);
    TextIn0E->setFont(panelFont);
    // The object holds its texts in the cell code page, so they pass through UTF-8 on the way in
    // and back again in TakeTexts.
    TextIn1E->setText(platform::ToQString(CellTextToUtf8(object.TextIn1)));
    TextIn0E->setText(platform::ToQString(CellTextToUtf8(object.TextIn0)));
    SetEditColors(TextIn1E, object.TextIn1Foreg, object.TextIn1Backg);
    SetEditColors(TextIn0E, object.TextIn0Foreg, object.TextIn0Backg);
    // The selectors are set to the same colours as the palettes above, so the dialog opens with
    // both in agreement.
    TextIn1ForegColorSel->SetSelectedColor(object.TextIn1Foreg);
    TextIn1BackgColorSel->SetSelectedColor(object.TextIn1Backg);
    TextIn0ForegColorSel->SetSelectedColor(object.TextIn0Foreg);
    TextIn0BackgColorSel->SetSelectedColor(object.TextIn0Backg);
    ProtectedCB->setChecked(object.Protected);
    PresetE->setText(platform::ToQString(object.PresetValue));
}

void TKvPanelObjectForm::SetViewOnly() {
    // PresetE is not in the list, so the preset value can still be edited when the rest is only
    // shown.
    for (QWidget* w : std::initializer_list<QWidget*>{NameCB, SelectFromIECManagerBtn, FormatRG, ProtectedCB, TextIn1E,
                                                      TextIn0E, TextIn1ForegColorSel, TextIn1BackgColorSel,
                                                      TextIn0ForegColorSel, TextIn0BackgColorSel})
        w->setEnabled(false);
}

void TKvPanelObjectForm::TakeTexts(TKvPanelObject& object) const {
    // Converted first and cut second, so the length limit applies to the cell text as it is
    // stored. The object's expression and display type are not written here.
    object.TextIn1 = TKvPanelObject::CutText(Utf8ToCellText(platform::FromQString(TextIn1E->text())));
    object.TextIn0 = TKvPanelObject::CutText(Utf8ToCellText(platform::FromQString(TextIn0E->text())));
    // Read from the palette rather than the selector, so this also returns the colours
    // SetEditColors put there.
    object.TextIn1Foreg = platform::FromQColor(TextIn1E->palette().color(QPalette::Text));
    object.TextIn1Backg = platform::FromQColor(TextIn1E->palette().color(QPalette::Base));
    object.TextIn0Foreg = platform::FromQColor(TextIn0E->palette().color(QPalette::Text));
    object.TextIn0Backg = platform::FromQColor(TextIn0E->palette().color(QPalette::Base));
    object.Protected = ProtectedCB->isChecked();
    object.PresetValue = platform::FromQString(PresetE->text());
}

std::string TKvPanelObjectForm::Name() const { return platform::FromQString(NameCB->currentText()); }

void TKvPanelObjectForm::SetName(const std::string& name) { NameCB->setEditText(platform::ToQString(name)); }

// Gives -1 when no button is checked.
int TKvPanelObjectForm::FormatItem() const { return FormatButtons->checkedId(); }

void TKvPanelObjectForm::SetFormatItem(int item) {
    // An item without a button leaves the selection unchanged; the read-only state is still
    // brought up to date below.
    if (QAbstractButton* button = FormatButtons->button(item))
        button->setChecked(true);
    FormatRGClick();
}

void TKvPanelObjectForm::FormatRGClick() {
    // The two texts belong to the bit format. In other formats they stay visible and keep their
    // content but cannot be typed into.
    const bool bit = FormatItem() == PanelFormatBit;
    TextIn1E->setReadOnly(!bit);
    TextIn0E->setReadOnly(!bit);
}

void TKvPanelObjectForm::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    // Runs after SetObject has filled the controls, so an object with an empty text is shown with
    // the default, and TakeTexts then stores that default.
    if (TextIn1E->text().isEmpty())
        TextIn1E->setText("On");
    if (TextIn0E->text().isEmpty())
        TextIn0E->setText("Off");
    NameCB->setFocus();
}

void TKvPanelObjectForm::SelectVariable() {
    // Passes the current name with the window handle and the message number for the answer. The
    // name changes only when that message reaches WndProc.
    FireTextEditorIECVariableSelection(Name(), static_cast<ULONG>(Handle()), VariableSelectedMessage);
}

bool TKvPanelObjectForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == NameCB && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be exactly Ctrl; with Shift added the key goes on to the combo box.
        // Returning true keeps it from also moving through the list.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::ControlModifier) {
            SelectVariable();
            return true;
        }
    }
    return TDialogForm::eventFilter(watched, event);
}

void TKvPanelObjectForm::WndProc(TMessage& message) {
    if (message.Msg == VariableSelectedMessage) {
        // WParam carries a pointer to a zero-terminated name. A null pointer or an empty name
        // keeps the present text, but the field still gets the focus.
        if (message.WParam && *reinterpret_cast<const char*>(message.WParam))
            SetName(reinterpret_cast<const char*>(message.WParam));
        NameCB->setFocus();
        // The whole name is selected, so typing replaces it.
        if (NameCB->lineEdit())
            NameCB->lineEdit()->selectAll();
        return;
    }
    TDialogForm::WndProc(message);
}
