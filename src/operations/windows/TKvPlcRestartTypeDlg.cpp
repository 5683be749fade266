/*
 * Builds the modal restart question, preselects the button that matches the controller object's
 * restart type, and stores the answer. A click on one of the three buttons runs BtnClick, which
 * writes the type and, where allowed, the question setting through the controller handling page or
 * straight into the controller object. Closing by the title bar skips BtnClick, so nothing is
 * stored then. AskPlcRestartKind drops the modal result, so its caller has to look at the
 * controller object for the choice.
 */
#include "TKvPlcRestartTypeDlg.h"

#include "automation/KvAppServicesEnvironment.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "options/KvPlcEnvironmentSettings.h"
#include "platform/vcl/QtText.h"
#include "plccomm/TPlcClass.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QString Msg(int id) {
    return platform::ToQString(GetMsgStr(id));
}

} // namespace

TKvPlcRestartTypeDlg::TKvPlcRestartTypeDlg(QWidget* owner, TPlcClass& plc)
    : TDialogForm(owner,
                  Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_Plc(plc) {
    setObjectName("TKvPlcRestartTypeDlg");
    MsgL = new QLabel(this);
    MsgL->setObjectName("MsgL");
    QFont bold = MsgL->font();
    bold.setBold(true);
    MsgL->setFont(bold);
    ColdBtn = new QPushButton(this);
    ColdBtn->setObjectName("ColdBtn");
    WarmBtn = new QPushButton(this);
    WarmBtn->setObjectName("WarmBtn");
    WithoutBtn = new QPushButton(this);
    WithoutBtn->setObjectName("WithoutBtn");
    NotDisplayCB = new QCheckBox(this);
    NotDisplayCB->setObjectName("NotDisplayCB");
    // The box says the opposite of the field: AskRestart true leaves it unticked. It is set before
    // toggled is connected below; otherwise opening the dialog with the question already off would
    // bring up the message of NotDisplayCBClick.
    NotDisplayCB->setChecked(!plc.AskRestart);

    auto* layout = new QVBoxLayout(this);
    // The window keeps to the layout's size hint, so it grows with longer texts from Localize and
    // cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(MsgL);
    layout->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {ColdBtn, WarmBtn, WithoutBtn}) {
        // With auto-default off, the focus alone does not make a button the default; FormShow
        // decides that.
        b->setAutoDefault(false);
        b->setMinimumWidth(96);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] { BtnClick(b); });
    }
    layout->addLayout(buttons);
    layout->addSpacing(4);
    layout->addWidget(NotDisplayCB);
    SetButtonModalResult(ColdBtn, kColdResult);
    SetButtonModalResult(WarmBtn, kWarmResult);
    SetButtonModalResult(WithoutBtn, kWithoutResult);
    connect(NotDisplayCB, &QCheckBox::toggled, this, [this](bool ticked) { NotDisplayCBClick(ticked); });
    Localize();
}

void TKvPlcRestartTypeDlg::Localize() {
    setWindowTitle(Msg(12600));
    MsgL->setText(Msg(12605));
    NotDisplayCB->setText(Msg(12604));
    ColdBtn->setText(Msg(12601));
    WarmBtn->setText(Msg(12602));
    WithoutBtn->setText(Msg(12603));
}

void TKvPlcRestartTypeDlg::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    FormShow();
}

void TKvPlcRestartTypeDlg::FormShow() {
    // The controller object's restart types: 0 warm, 1 cold, anything else none.
    QPushButton* current = m_Plc.RestartType == 1 ? ColdBtn : m_Plc.RestartType == 0 ? WarmBtn : WithoutBtn;
    // Set at every showing, not in the constructor, so the preselection follows the RestartType of
    // that moment.
    SetDefaultButton(current);
    current->setFocus();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The size must be final before rect() is used. For a 300 x 100 dialog on a free area of
        // 1920 x 1040 at the origin, the centres are (959, 519) and (149, 49), so the window moves
        // to (810, 470).
        adjustSize();
        move(screen->availableGeometry().center() - rect().center());
    }
}

// Only ticking brings up the message. Nothing is stored here; BtnClick reads the box when a
// restart is chosen.
void TKvPlcRestartTypeDlg::NotDisplayCBClick(bool ticked) {
    if (ticked)
        ShowMessageBoxId(Handle(), 12606, MB_ICONINFORMATION | MB_OK);
}

void TKvPlcRestartTypeDlg::BtnClick(QAbstractButton* sender) {
    // The reverse of the mapping in FormShow. Since 0 is a real type (warm), an unknown sender is
    // marked by -1.
    const std::int32_t type = sender == ColdBtn ? 1 : sender == WarmBtn ? 0 : sender == WithoutBtn ? 2 : -1;
    if (type < 0)
        return;
    // A disabled box (forced by online changes) leaves the question as it was.
    const bool setQuestion = NotDisplayCB->isEnabled();
    const bool questionOff = NotDisplayCB->isChecked();
    if (IKvPlcEnvironmentPage* page = GetKvAppServicesEnvironment().plcEnvironmentPage) {
        page->ReadPlcSettings();
        page->SelectRestartKind(type);
        if (setQuestion)
            page->SetRestartQuestionOff(questionOff);
        page->WritePlcSettings();
        return;
    }
    // Without the page (no project manager) the same rule on the controller object itself.
    KvPlcEnvironmentSettings settings = ReadPlcSettings(m_Plc);
    // Only the restart item and, if allowed, the question flag are replaced in the settings just
    // read; the other fields are written back as they came.
    settings.restartItem = RestartItemOfType(type);
    if (setQuestion)
        settings.notRequestRestart = questionOff;
    WritePlcSettings(settings, m_Plc);
}

void AskPlcRestartKind(TPlcClass& plc, HWND owner, bool forced) {
    // If the handle yields no form, or one that is not a QWidget, the pointer is null and the
    // dialog opens without a parent.
    auto* form = dynamic_cast<QWidget*>(TCustomForm::FromHandle(owner));
    TKvPlcRestartTypeDlg dialog(form, plc);
    if (forced)
        dialog.NotDisplayCB->setEnabled(false);
    dialog.ShowModal();
}
