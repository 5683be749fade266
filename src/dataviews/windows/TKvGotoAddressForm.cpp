/*
 * Lets the user enter an operand and turns it into a target that the caller reads from m_Result
 * after the dialog ends. One button resolves the operand's own address; the other reads four bytes
 * from the controller at that address and uses their content as the target. Both handlers clear
 * m_Result first and fill it just before closing with mrOk, so a cancelled or failed attempt
 * leaves it empty. Confirmed operands go into a history shared by all instances, which fills the
 * drop-down of the next dialog. Variable selection runs through a window message: the request
 * carries this window's handle, and WndProc puts the reply into the operand field.
 */
#include "TKvGotoAddressForm.h"

#include "automation/KvFireFunctions.h"
#include "compiler/CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TKvWatchObject.h"
#include "plccomm/TPlcClass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Message id passed along with the selection request and matched again in WndProc; both sides must
// use the same value.
constexpr UINT kVariableSelected = 0x8A6A;

QString Text(int id) { return QString::fromStdString(GetMsgStr(id)); }

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// characters above 127 can have.
std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Replaces only the first "%s"; a message without one is returned unchanged, so the text is then
// not shown. The text is inserted literally, so percent signs in an operand are harmless here.
std::string Replaced(int id, const std::string& text) {
    std::string message = GetMsgStr(id);
    if (const std::size_t at = message.find("%s"); at != std::string::npos)
        message.replace(at, 2, text);
    return message;
}

} // namespace

// The function-local static lives until the program ends. Callers get a reference, so Close
// changes the same list that the constructor reads.
std::vector<std::string>& TKvGotoAddressForm::History() {
    static std::vector<std::string> history;
    return history;
}

TKvGotoAddressForm::TKvGotoAddressForm(QWidget* owner)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("KvGotoAddressForm");
    setWindowTitle(Text(9100));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    OperandL = new QLabel(Text(9101), this);
    OperandE = new QComboBox(this);
    OperandE->setObjectName("OperandE");
    OperandE->setEditable(true);
    // Pressing Enter must not add items by itself; entries come from History(), which Close
    // extends.
    OperandE->setInsertPolicy(QComboBox::NoInsert);
    OperandE->setMinimumWidth(240);
    OperandL->setBuddy(OperandE);
    for (const std::string& text : History())
        OperandE->addItem(QString::fromStdString(text));
    // Qt selects the first item added to an empty combo box, so without this the dialog would open
    // with the newest history entry as its operand.
    OperandE->setCurrentIndex(-1);
    // The editable combo box and its inner line edit are separate widgets that can each receive
    // keys, so the filter is installed on both.
    OperandE->installEventFilter(this);
    if (OperandE->lineEdit())
        OperandE->lineEdit()->installEventFilter(this);
    SelectVarBtn = new QToolButton(this);
    SelectVarBtn->setObjectName("SelectVarBtn");
    SelectVarBtn->setText("...");
    // Only the part of the message before the first '|' becomes the tooltip; the same applies to
    // the two button hints below.
    SelectVarBtn->setToolTip(Text(9102).section('|', 0, 0));
    row->addWidget(OperandL);
    row->addWidget(OperandE, 1);
    row->addWidget(SelectVarBtn);
    layout->addLayout(row);
    ByteOffsetCB = new QCheckBox(Text(9103), this);
    ByteOffsetCB->setObjectName("ByteOffsetCB");
    layout->addWidget(ByteOffsetCB);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    UseAddressBtn = new QPushButton(Text(9104), this);
    UseAddressBtn->setObjectName("UseAddressBtn");
    UseAddressBtn->setToolTip(Text(9105).section('|', 0, 0));
    DataBoxIxBtn = new QPushButton(Text(9106), this);
    DataBoxIxBtn->setObjectName("DataBoxIxBtn");
    DataBoxIxBtn->setToolTip(Text(9107).section('|', 0, 0));
    CancelBtn = new QPushButton(Text(2904), this);
    CancelBtn->setObjectName("CancelBtn");
    for (QPushButton* b : {UseAddressBtn, DataBoxIxBtn, CancelBtn})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    SetDefaultButton(UseAddressBtn);
    SetButtonModalResult(CancelBtn, mrCancel);
    connect(UseAddressBtn, &QPushButton::clicked, this, [this] { UseAddressBtnClick(); });
    connect(DataBoxIxBtn, &QPushButton::clicked, this, [this] { DataBoxIxBtnClick(); });
    connect(SelectVarBtn, &QToolButton::clicked, this, [this] { SelectVarBtnClick(); });
}

std::string TKvGotoAddressForm::OperandText() const { return OperandE->currentText().trimmed().toStdString(); }

void TKvGotoAddressForm::SetOperandText(const std::string& text) {
    OperandE->setEditText(QString::fromStdString(text));
}

bool TKvGotoAddressForm::Justify() const { return ByteOffsetCB->isChecked(); }
void TKvGotoAddressForm::SetJustify(bool on) { ByteOffsetCB->setChecked(on); }
// Disabling leaves the check mark as it is, so Justify() still returns the last state set.
void TKvGotoAddressForm::DisableJustify() { ByteOffsetCB->setEnabled(false); }

// Both handlers end through here. With a history of A, B, confirming C gives C, A, B, while
// confirming B again leaves the order unchanged. A handler run while the dialog is hidden still
// sets its result but adds nothing to the history.
void TKvGotoAddressForm::Close(TModalResult result) {
    // Only what the user confirmed in the shown dialog joins the history, once, at the top.
    const std::string text = OperandText();
    if (result == mrOk && isVisible() && !text.empty()) {
        std::vector<std::string>& history = History();
        if (std::find(history.begin(), history.end(), text) == history.end())
            history.insert(history.begin(), text);
    }
    SetModalResult(result);
}

void TKvGotoAddressForm::ErrorBox(const std::string& text) {
    ShowMessageBoxStr(Handle(), text, MB_OK | MB_ICONERROR);
}

// An empty operand counts as cancel. If the operand can't be resolved, the dialog stays open after
// the error box so that the text can be corrected.
void TKvGotoAddressForm::UseAddressBtnClick() {
    m_Result = {};
    const std::string text = OperandText();
    if (text.empty()) {
        Close(mrCancel);
        return;
    }
    TKvWatchObject watch(text);
    int cpu = -1;
    if (watch.ResolveType(true, &cpu)) {
        m_Result = GotoAddressResult(watch.Area, watch.Address, watch.ItemSize, watch.DisplayType, watch.BitMask);
        Close(mrOk);
        return;
    }
    // A table operand: 'T', a width letter or none, then its number.
    std::size_t at = text.size() > 1 && std::toupper(static_cast<unsigned char>(text[0])) == 'T' ? 1 : text.size();
    if (at < text.size() && std::strchr("WLFwlf", text[at]))
        ++at;
    const bool table = watch.Area == 'T' || (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])));
    ErrorBox(Replaced(table ? 9108 : 9109, text));
}

// Follows a pointer held in the controller: the operand must resolve to a four-byte item in area
// 'R', whose content is then read and passed to GotoDataboxResult. An unresolved operand keeps the
// dialog open, while a wrong area or size, or a failed read, closes it as cancelled.
void TKvGotoAddressForm::DataBoxIxBtnClick() {
    m_Result = {};
    const std::string text = OperandText();
    if (text.empty()) {
        Close(mrCancel);
        return;
    }
    // Symbols become their operands; the buffer takes the whole text, however long.
    std::string expanded = Upper(text);
    if (KvLookupTable* symbols = GetTheLookupTable()) {
        // The expansion is written back in place, so the buffer has 512 bytes beyond the input. It
        // is zero-filled, which also terminates the copied text, as memcpy leaves out the
        // terminator.
        std::vector<char> buffer(expanded.size() + 512, '\0');
        std::memcpy(buffer.data(), expanded.c_str(), expanded.size());
        // Clears any earlier message, so that a nonzero value after the call means this expansion
        // failed. In that case, or without a lookup table, the upper-case input is used as it is.
        symbols->SetLastMessage(0);
        symbols->ExpandExpression(buffer.data(), int(buffer.size()), false, false, true);
        if (symbols->GetLastMessage() == 0)
            expanded = buffer.data();
    }
    TKvWatchObject watch(expanded);
    int cpu = -1;
    if (!watch.ResolveType(true, &cpu)) {
        // Reports the text as typed, not its expanded form, so the user recognises it.
        ErrorBox(Replaced(9109, text));
        OperandE->setFocus();
        return;
    }
    if (watch.Area != 'R') {
        ErrorBox(GetMsgStr(9110));
        Close(mrCancel);
        return;
    }
    if (watch.ItemSize != 4) {
        ErrorBox(GetMsgStr(9111));
        Close(mrCancel);
        return;
    }
    TPlcClass* plc = DataViewsCurrentPlc();
    TCommContext ctx;
    if (plc)
        plc->AttachServer(ctx);
    // The test for a missing controller comes first, so the semaphore is requested only on an
    // existing one, after its context has been attached. A nonzero return counts as failure, and
    // nothing is released on that path.
    if (!plc || plc->RequestSemaphore(ctx, ChannelTimeoutMs) != 0) {
        ErrorBox(GetMsgStr(5727));
        Close(mrCancel);
        return;
    }
    std::uint8_t bytes[4] = {};
    const bool read = plc->getData('R', watch.Address, 4, bytes, ctx);
    // Released before the read result is checked, so the failure path gives the semaphore back
    // too, and it isn't held while the error box waits for the user.
    plc->ReleaseSemaphore(ctx);
    if (!read) {
        ErrorBox(GetMsgStr(9112));
        Close(mrCancel);
        return;
    }
    m_Result = GotoDataboxResult(bytes);
    Close(mrOk);
}

void TKvGotoAddressForm::SelectVarBtnClick() {
    FireTextEditorIECVariableSelection(OperandText(), ULONG(Handle()), kVariableSelected);
}

// A null or empty reply keeps the current operand. Focus returns to the field with its text
// selected in either case, so typing replaces it.
void TKvGotoAddressForm::WndProc(TMessage& message) {
    if (message.Msg == kVariableSelected) {
        if (message.WParam) {
            const char* text = reinterpret_cast<const char*>(message.WParam);
            if (*text)
                SetOperandText(text);
        }
        OperandE->setFocus();
        if (OperandE->lineEdit())
            OperandE->lineEdit()->selectAll();
        return;
    }
    TDialogForm::WndProc(message);
}

// Ctrl+Down opens the variable selection from the keyboard. Returning true consumes the key, so
// the combo box doesn't also act on it; other events go to the base class.
bool TKvGotoAddressForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::ControlModifier)) {
            SelectVarBtnClick();
            return true;
        }
    }
    return TDialogForm::eventFilter(watched, event);
}
