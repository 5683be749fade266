/*
 * Replaces one instruction in the controller's program and then in the project. FormShow finds the
 * trace item for the editor's caret line and refuses lines that cannot be edited; OK runs Apply on
 * the new text. Apply assembles the text, patches the compiled image and its checksum, and writes
 * both to the controller. The trace item and the source line change only after that write
 * succeeded, and a failed write puts the image back, so image, trace and source keep describing
 * the same program. The editor must be set before the form is shown.
 */
#include "TKvPlcOnlineEdit.h"

#include "compiler/CompileResults.h"
#include "compiler/Compiler380.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceInfo.h"
#include "compiler/adapter/XCompiler380.h"
#include "editor/KvTextEditorOptions.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvPlcDialogRules.h"
#include "platform/vcl/QtText.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

namespace {

constexpr int kChannelTimeoutMs = 5000;
// Counts the terminating zero, so the text itself may have 999 bytes.
constexpr int kTextLimit = 1000;

QPlainTextEdit* FixedMemo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    // "Fixedsys", the system's fixed font.
    QFont font("Fixedsys");
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // QFontInfo describes the font actually found, so a system without Fixedsys falls back to its
    // own fixed font.
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    memo->setFont(font);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab enters a tab character instead of moving to the next control.
    memo->setTabChangesFocus(false);
    // Room for two lines of text plus a margin, though only the first line is used.
    memo->setFixedHeight(QFontMetrics(font).height() * 2 + 12);
    memo->setMinimumWidth(420);
    return memo;
}

// P, E, L and USI: the program's frame, which the controller's code rests on.
bool IsFrameInstruction(std::uint16_t code) {
    const XProcessInstructionCodes& codes = GetProcessInstructionCodes();
    return code == codes.p || code == codes.e || code == codes.l || code == codes.usi;
}

void ErrorBox(HWND owner, const std::string& text) { ShowMessageBoxStr(owner, text, MB_ICONERROR | MB_OK); }

} // namespace

TKvPlcOnlineEdit::TKvPlcOnlineEdit(QWidget* owner, TPlcClass& plc)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_Plc(plc) {
    setObjectName("TKvPlcOnlineEdit");
    setWindowTitle(platform::ToQString("Online editace"));
    OrigL = new QLabel("Původní text:", this);
    OrigL->setObjectName("OrigL");
    OrigMemo = FixedMemo(this, "OrigMemo");
    OrigMemo->setReadOnly(true);
    NewL = new QLabel("Nový text:", this);
    NewL->setObjectName("NewL");
    NewMemo = FixedMemo(this, "NewMemo");
    OkBtn = new QPushButton("OK", this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton("Storno", this);
    CancelBtn->setObjectName("CancelBtn");

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(OrigL);
    layout->addWidget(OrigMemo);
    layout->addWidget(NewL);
    layout->addWidget(NewMemo);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    // OK gets a handler instead of a modal result because Apply must run before the form closes.
    connect(OkBtn, &QPushButton::clicked, this, &TKvPlcOnlineEdit::OkBtnClick);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetCancelButton(CancelBtn);
    OkBtn->setDefault(true);
    Localize();
}

void TKvPlcOnlineEdit::Localize() {
    // With "0" for message 2900 the texts set in the constructor remain.
    if (GetMsgStr(2900) == "0")
        return;
    setWindowTitle(platform::ToQString(GetMsgStr(8000)));
    OrigL->setText(platform::ToQString(GetMsgStr(8001)));
    NewL->setText(platform::ToQString(GetMsgStr(8002)));
    OkBtn->setText(platform::ToQString(GetMsgStr(2902)));
    CancelBtn->setText(platform::ToQString(GetMsgStr(2904)));
}

void TKvPlcOnlineEdit::SetLineText(const std::string& text) {
    OrigMemo->setPlainText(platform::ToQString(text));
    NewMemo->setPlainText(platform::ToQString(text));
    QTextCursor cursor = NewMemo->textCursor();
    cursor.setPosition(0);
    NewMemo->setTextCursor(cursor);
}

std::string TKvPlcOnlineEdit::GetNewText() const {
    const std::string text = platform::FromQString(NewMemo->toPlainText());
    // Only the first line counts: "LD 1\nLD 2" gives "LD 1". Without a newline, find returns npos
    // and substr keeps the whole text.
    return text.substr(0, text.find('\n'));
}

void TKvPlcOnlineEdit::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    // Deferred until the show event is over, because FormShow may open a message box or end the
    // dialog. The timer is bound to this form and does not fire after its destruction, and the
    // visibility test covers a form already closed.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            FormShow();
    });
}

void TKvPlcOnlineEdit::FormShow() {
    TraceClass* trace = GetTheTraceClass();
    m_Item = m_Editor && trace ? trace->FindByLine(m_Editor->FileName().c_str(), m_Editor->CaretY(), false) : nullptr;
    // Reached when there is no editor, no trace or no instruction recorded for the caret line.
    if (!m_Item) {
        ErrorBox(Handle(), GetMsgStr(8004));
        SetModalResult(mrCancel);
        return;
    }
    // Tests the instruction being replaced; Apply makes the same test on the new one.
    if (IsFrameInstruction(m_Item->operandWord)) {
        ErrorBox(Handle(), GetMsgStr(8003));
        SetModalResult(mrCancel);
        return;
    }
    SetLineText(m_Editor->LineText(m_Editor->CaretY()));
    NewMemo->setFocus();
}

void TKvPlcOnlineEdit::OkBtnClick() {
    Apply();
    SetModalResult(mrOk);
}

bool TKvPlcOnlineEdit::Apply() {
    ProgSpaceStr* image = m_Plc.CompiledImage();
    const ProgSpaceClass* space = GetTheProgSpace();
    Compiler380* compiler = TheCompiler380;
    // All of these are dereferenced below, so one missing piece ends the edit before anything has
    // changed.
    if (!m_Item || !image || !space || !compiler || !m_Editor) {
        ErrorBox(Handle(), GetMsgStr(8004));
        return false;
    }
    // 1-2: assemble the first line for the image's central unit.
    std::string text = GetNewText().substr(0, kTextLimit - 1);
    char buffer[kTextLimit] = {};
    // The text is at most 999 bytes and the buffer starts zeroed, so it stays terminated.
    std::memcpy(buffer, text.data(), text.size());
    const int type = space->GetCpmType(0, false);
    // The compiler is shared, so its unit type is only borrowed: it is put back right after the
    // call, before the result is tested, and an assembly error cannot leave it altered.
    const std::int32_t savedType = compiler->m_nCompiledCpmType;
    compiler->m_nCompiledCpmType = type;
    std::uint8_t assembled[16] = {};
    char letter = 0;
    bool unchanged = false;
    const int rc = compiler->AssembleInstruction(buffer, kTextLimit, assembled, &letter, &unchanged);
    compiler->m_nCompiledCpmType = savedType;
    // A nonzero result is the id of the message that explains the error.
    if (rc != 0) {
        ErrorBox(Handle(), GetMsgStr(8005) + CompilerMessageText(GetMsgStr(rc)));
        return false;
    }
    // A copy, since the compiler's own trace entry is shared and may be overwritten by later use.
    const TraceInfo made = compiler->m_Trace;
    std::vector<std::uint8_t> code(assembled, assembled + std::min<std::uint32_t>(compiler->m_nCodeLength, 10));

    // 3-6: the same length, and no instruction the program's structure rests on.
    const int oldLength = OldInstructionLength(type, m_Item->descriptor);
    // The length is compared after this step because the bytes compared and sent are the
    // re-encoded ones. The edit overwrites in place, so a 6-byte instruction cannot replace a
    // 4-byte one without moving all that follows.
    ReencodeOperation(type, code);
    if (static_cast<int>(code.size()) != oldLength) {
        ErrorBox(Handle(), GetMsgStr(8006));
        return false;
    }
    if (IsFrameInstruction(made.operandWord)) {
        ErrorBox(Handle(), GetMsgStr(8007));
        return false;
    }

    // 7-8: the new bytes and checksum, kept apart until the controller took them.
    const std::size_t at = kProgramHeaderSize + m_Item->address;
    // Word 4 times the unit gives the program's length after the header: 100 units of 2 bytes end
    // 200 bytes past it. The last two bytes before this point hold the checksum.
    const std::size_t end = kProgramHeaderSize + std::size_t(image->Word(4)) * image->GetUnit();
    // Keeps the patch within the program, and the program within the image array, before any byte
    // is read or written.
    if (at + code.size() > end || end > kProgramImageSize) {
        ErrorBox(Handle(), GetMsgStr(8004));
        return false;
    }
    // Taken before the patch, so that restore can undo both the instruction and the checksum if
    // the controller does not accept them.
    const std::vector<std::uint8_t> old(image->image + at, image->image + at + code.size());
    const std::uint8_t oldCrc[2] = {image->image[end - 2], image->image[end - 2 + 1]};
    auto restore = [&] {
        std::memcpy(image->image + at, old.data(), old.size());
        image->image[end - 2] = oldCrc[0];
        image->image[end - 1] = oldCrc[1];
    };
    std::memcpy(image->image + at, code.data(), code.size());
    // The checksum is computed with the header words swapped; the second swap returns the header
    // to the order the rest of the code reads.
    SwapProgramHeaderWords(image->image);
    const std::uint16_t crc = StoreProgramCrc(image->image);
    SwapProgramHeaderWords(image->image);
    tmmap map;
    m_Plc.GetMM(map);
    const tabuol table = OnlineEditTable(map.ProgramMap().Address, image->Word(3), image->Word(4),
                                         image->GetTypeLetter(), m_Item->address, oldLength);
    std::vector<std::uint8_t> data = code;
    // The checksum follows the code high byte first: 0x1234 is sent as 0x12, 0x34. The order of
    // the data must match the areas described by the table.
    data.push_back(static_cast<std::uint8_t>(crc >> 8));
    data.push_back(static_cast<std::uint8_t>(crc));

    // 9-10: the write, in a context of its own.
    TCommContext ctx;
    ctx.FlagBit0 = true;
    m_Plc.AttachServer(ctx);
    // Nothing has been sent yet at this point, so restoring the image is enough to cancel the
    // edit.
    if (m_Plc.RequestSemaphore(ctx, kChannelTimeoutMs) != 0) {
        restore();
        ErrorBox(Handle(), GetMsgStr(5726));
        return false;
    }
    // The steps depend on each other: data go out only once the control request was accepted, and
    // the status must also be zero at the end.
    const bool written = m_Plc.writeControl('W', table, ctx) &&
                         m_Plc.WriteS(data.data(), static_cast<int>(data.size()), ctx) && ctx.Status == 0;
    // Released before the result is examined, so both outcomes give the channel back and no error
    // is reported while holding it.
    m_Plc.ReleaseSemaphore(ctx);
    if (!written) {
        restore();
        m_Plc.commError(ctx);
        return false;
    }

    // 11: the trace item and the source line follow the controller.
    m_Item->descriptor = made.descriptor;
    m_Item->operandWord = made.operandWord;
    std::memcpy(m_Item->operand, made.operand, sizeof m_Item->operand);
    // Putting the line and saving can touch the global modified flag, so its value is kept and set
    // back at the end.
    const bool globalModified = KvTextEditorOptions::GlobalModif;
    const bool readOnly = m_Editor->ReadOnly();
    // The line must be replaced even in a read-only editor; the state is restored after saving.
    m_Editor->SetReadOnly(false);
    const int line = m_Editor->CaretY();
    m_Editor->Lines().Put(line - 1, GetNewText());
    m_Editor->SetCaretXY({1, line});
    m_Editor->Save();
    if (readOnly)
        m_Editor->SetReadOnly(true);
    KvTextEditorOptions::GlobalModif = globalModified;
    return true;
}
