/*
 * Shows the figures of the compiled program: its type letter, its identification texts and its
 * memory use. The constructor builds the label grid and Localise sets the captions, the units and
 * the memo table row. The other values are filled by FormActivate, which event queues at each
 * window activation, so the figures are read again whenever the user comes back to the dialog.
 * Length and id block come from the image passed in, while letter and memory words come from the
 * global program space; without either one FormActivate reports an error and ends the dialog with
 * mrCancel.
 */
#include "TProgInformationsDlg.h"

#include "KvDialogLabels.h"

#include "compiler/CompileResults.h"
#include "compiler/KvMemoTabSpace.h"
#include "compiler/ProgSpaceClass.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvPlcDialogRules.h"
#include "platform/vcl/QtText.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {


} // namespace

// The image is kept as a pointer and read again at later activations, so it has to outlive the
// dialog.
TProgInformationsDlg::TProgInformationsDlg(QWidget* owner, const ProgSpaceClass* image)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_Image(image) {
    setObjectName("TProgInformationsDlg");
    auto* grid = new QGridLayout;
    // The row index here is also the grid row, and names below must keep the same order. A null
    // third entry marks a row without a unit.
    QLabel** rows[][3] = {
        {&ProgramL, &ProgramVal, nullptr},           {&TargetCpmL, &TargetCpmVal, nullptr},
        {&CompilerL, &CompilerVal, nullptr},         {&DateTimeL, &DateTimeVal, nullptr},
        {&UsedMemoryL, &UsedMemoryVal, &UsedMemoryUnits}, {&DTableL, &DTableVal, &DTableUnits},
        {&TTableL, &TTableVal, &TTableUnits},        {&FreeMemoryL, &FreeMemoryVal, &FreeMemoryUnits},
        {&FreeTabMemoryL, &FreeTabMemoryVal, &FreeTabMemoryUnits}, {&MemoTablesL, &MemoTablesVal, &MemoTablesUnits},
    };
    const char* names[][3] = {
        {"ProgramL", "ProgramVal", ""},       {"TargetCpmL", "TargetCpmVal", ""},
        {"CompilerL", "CompilerVal", ""},     {"DateTimeL", "DateTimeVal", ""},
        {"UsedMemoryL", "UsedMemoryVal", "UsedMemoryUnits"}, {"DTableL", "DTableVal", "DTableUnits"},
        {"TTableL", "TTableVal", "TTableUnits"}, {"FreeMemoryL", "FreeMemoryVal", "FreeMemoryUnits"},
        {"FreeTabMemoryL", "FreeTabMemoryVal", "FreeTabMemoryUnits"},
        {"MemoTablesL", "MemoTablesVal", "MemoTablesUnits"},
    };
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 3; ++c) {
            if (!rows[r][c]) {
                continue;
            }
            *rows[r][c] = NamedLabel(this, names[r][c]);
            grid->addWidget(*rows[r][c], r, c);
        }
    for (QLabel* v : {UsedMemoryVal, DTableVal, TTableVal, FreeMemoryVal, FreeTabMemoryVal, MemoTablesVal})
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->setColumnMinimumWidth(1, 180);
    for (QLabel* w : {MemoTablesL, MemoTablesVal, MemoTablesUnits})
        w->hide();
    OkBtn = new QPushButton("OK", this);
    OkBtn->setObjectName("OkBtn");
    auto* layout = new QVBoxLayout(this);
    // The window follows its layout's size, so it adapts when Localise shows or hides rows, and
    // the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    SetButtonModalResult(OkBtn, mrOk);
    SetDefaultButton(OkBtn);
    SetCancelButton(OkBtn);
    // Has to come last, since Localise writes to the labels and to OkBtn.
    Localise();
}

// Gives 0 when there is no image, its length is zero or no program space exists, so Localise can
// run without a program.
char TProgInformationsDlg::Letter() const {
    const ProgSpaceStr* image = ProgSpaceClass::GetProgSpace();
    return m_Image && m_Image->GetLength() && image ? image->GetTypeLetter() : 0;
}

void TProgInformationsDlg::Localise() {
    setWindowTitle(platform::ToQString(GetMsgStr(6200)));
    SetLabelText(ProgramL, GetMsgStr(6201));
    SetLabelText(TargetCpmL, GetMsgStr(6202));
    SetLabelText(CompilerL, GetMsgStr(6203));
    SetLabelText(DateTimeL, GetMsgStr(6204));
    // The letter picks one of two captions for three rows, for example 6207 instead of 6206 for
    // used memory, and decides whether the free table memory row is visible.
    const bool extra = HasExtraDataLetter(Letter());
    SetLabelText(UsedMemoryL, GetMsgStr(extra ? 6207 : 6206));
    SetLabelText(TTableL, GetMsgStr(extra ? 6210 : 6209));
    SetLabelText(FreeMemoryL, GetMsgStr(extra ? 6212 : 6211));
    SetLabelText(FreeTabMemoryL, GetMsgStr(6213));
    for (QLabel* w : {FreeTabMemoryL, FreeTabMemoryVal, FreeTabMemoryUnits})
        w->setVisible(extra);
    // This value is set here and not in FormActivate: a length of 120 shows "120", while a missing
    // or empty memo space hides the row.
    const KvMemoTabSpace* memo = GetTheMemoTabSpace();
    const bool memoShown = memo && memo->GetLength() != 0;
    if (memoShown) {
        SetLabelText(MemoTablesL, GetMsgStr(6215));
        SetLabelText(MemoTablesVal, std::to_string(memo->GetLength()));
    }
    for (QLabel* w : {MemoTablesL, MemoTablesVal, MemoTablesUnits})
        w->setVisible(memoShown);
    SetLabelText(DTableL, GetMsgStr(6208));
    for (QLabel* unit : {UsedMemoryUnits, DTableUnits, TTableUnits, FreeMemoryUnits, FreeTabMemoryUnits, MemoTablesUnits})
        SetLabelText(unit, GetMsgStr(6205));
    OkBtn->setText(platform::ToQString(GetMsgStr(2902)));
}

bool TProgInformationsDlg::event(QEvent* e) {
    const bool handled = TDialogForm::event(e);
    // The zero timer runs the fill after this event has been handled, so a message box doesn't
    // open inside it. The dialog may be hidden by then, hence the visibility check; if it is
    // destroyed first, Qt drops the call.
    if (e->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                FormActivate();
        });
    return handled;
}

void TProgInformationsDlg::FormActivate() {
    ++m_Fills;
    const ProgSpaceStr* image = ProgSpaceClass::GetProgSpace();
    if (!m_Image || m_Image->GetLength() == 0 || !image) {
        // Values of an earlier activation must not stay on view behind the error message.
        for (QLabel* v : {ProgramVal, TargetCpmVal, CompilerVal, DateTimeVal, UsedMemoryVal, DTableVal, TTableVal,
                          FreeMemoryVal, FreeTabMemoryVal, MemoTablesVal})
            v->clear();
        ShowMessageBoxId(Handle(), 6214, MB_ICONERROR | MB_OK);
        SetModalResult(mrCancel);
        return;
    }
    const char letter = image->GetTypeLetter();
    // A letter of 0 gives an empty text; otherwise the string would hold a NUL character.
    SetLabelText(TargetCpmVal, letter ? std::string(1, letter) : std::string());
    const KvProgramIdTexts id = ProgramIdTexts(m_Image->GetIdBlock(), m_Image->GetIdBlock() ? 58 : 0);
    SetLabelText(ProgramVal, id.program);
    SetLabelText(CompilerVal, id.compiler);
    SetLabelText(DateTimeVal, id.dateTime);
    const KvMemoryFigures f =
        ProgramMemoryFigures(letter, image->Word(3), image->Word(4), image->Word(12), image->Word(19), ProjectMemorySize);
    SetLabelText(UsedMemoryVal, std::to_string(f.used));
    SetLabelText(DTableVal, std::to_string(f.d));
    SetLabelText(TTableVal, std::to_string(f.t));
    // A missing free figure is shown as 0, whereas a missing table figure leaves its label
    // untouched.
    SetLabelText(FreeMemoryVal, std::to_string(f.free.value_or(0)));
    if (f.freeTables)
        SetLabelText(FreeTabMemoryVal, std::to_string(*f.freeTables));
}
