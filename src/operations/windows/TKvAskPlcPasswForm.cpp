/*
 * Shows a modal prompt for the controller's password and returns the typed text as UTF-8,
 * overwriting the working copies on the way. AskPlcPasswordPrompt drives it: it builds the form,
 * waits for the modal result, takes the text out whatever the result was, and fills the caller's
 * string only for OK with a non-empty text. The form can be used apart from that, since its
 * destructor also empties the field.
 */
#include "TKvAskPlcPasswForm.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/KvWipe.h"
#include "platform/vcl/QtText.h"
#include "plccomm/TPlcClass.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QString Msg(int id) {
    return platform::ToQString(GetMsgStr(id));
}

} // namespace

TKvAskPlcPasswForm::TKvAskPlcPasswForm(QWidget* owner, bool keep)
    : TDialogForm(owner,
                  Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("TKvAskPlcPasswForm");
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::StyledPanel);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Label1 = new QLabel(Bevel1);
    Label1->setObjectName("Label1");
    PasswE = new QLineEdit(Bevel1);
    PasswE->setObjectName("PasswE");
    PasswE->setEchoMode(QLineEdit::Password);
    // "*" for each character, whatever the style would draw.
    PasswE->setStyleSheet("lineedit-password-character: 42;");
    PasswE->setContextMenuPolicy(Qt::NoContextMenu);
    PasswE->setMinimumWidth(180);
    Label1->setBuddy(PasswE);
    KeepPasswCB = new QCheckBox(Bevel1);
    KeepPasswCB->setObjectName("KeepPasswCB");
    KeepPasswCB->setChecked(keep);
    auto* bevel = new QVBoxLayout(Bevel1);
    bevel->addWidget(Label1);
    bevel->addWidget(PasswE);
    bevel->addWidget(KeepPasswCB);

    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName("CancelBtn");
    auto* layout = new QVBoxLayout(this);
    // Ties the window to the size its contents ask for, so longer captions set by Localize enlarge
    // it and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(Bevel1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    SetButtonModalResult(OkBtn, mrOk);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    Localize();
}

TKvAskPlcPasswForm::~TKvAskPlcPasswForm() {
    // Whatever is still typed goes with the prompt.
    std::string left = TakePassword();
    // TakePassword clears the field but returns a copy, which needs a wipe of its own.
    WipeSecret(left);
}

void TKvAskPlcPasswForm::Localize() {
    setWindowTitle(Msg(8400));
    Label1->setText(Msg(8401));
    KeepPasswCB->setText(Msg(8402));
    OkBtn->setText(Msg(2902));
    CancelBtn->setText(Msg(2904));
}

void TKvAskPlcPasswForm::showEvent(QShowEvent* event) {
    TDialogForm::showEvent(event);
    PasswE->setFocus();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The size has to be settled before the centre is worked out, or the window would be
        // placed by its earlier dimensions.
        adjustSize();
        move(screen->availableGeometry().center() - rect().center());
    }
}

std::string TKvAskPlcPasswForm::TakePassword() {
    // Read-only access through constData keeps the buffer shared with the field; the non-const
    // data() would detach, and the wipe below would then hit a fresh copy.
    QString typed = PasswE->text();
    QByteArray bytes = typed.toUtf8();
    std::string password(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    WipeSecret(bytes.data(), static_cast<std::size_t>(bytes.size()));
    // The text shares its buffer with the field: wiping it wipes the field's copy too.
    if (!typed.isEmpty())
        WipeSecret(const_cast<QChar*>(typed.constData()),
                   static_cast<std::size_t>(typed.size()) * sizeof(QChar));
    // Comes last, because the field has to hold the shared buffer while it is overwritten.
    PasswE->clear();
    return password;
}

bool AskPlcPasswordPrompt(QWidget* owner, TPlcClass* plc, std::string& password) {
    // The caller's old content goes first, so after a false return the string holds no earlier
    // password.
    WipeSecret(password);
    TKvAskPlcPasswForm prompt(owner, plc && plc->KeepPassword);
    const bool ok = prompt.ShowModal() == mrOk;
    // Taken after Cancel too, so that what was typed is wiped in either case.
    std::string typed = prompt.TakePassword();
    // OK with an empty field counts as a refusal, and KeepPassword then stays as it was.
    if (!ok || typed.empty()) {
        WipeSecret(typed);
        return false;
    }
    // The controller object may be null: the check box then starts cleared and its final state is
    // dropped.
    if (plc)
        plc->KeepPassword = prompt.KeepPasswCB->isChecked();
    password = typed;
    WipeSecret(typed);
    return true;
}
