/*
 * Runs the modules file generator inside a small modal window that starts by itself and closes
 * itself. The first activation posts kStartMessage, whose handler runs the whole reading and turns
 * its result into mrOk or mrCancel. During the reading the generator calls back into the dialog,
 * its host, for progress, errors and retry questions. The text may be fetched after mrOk.
 */
#include "TPlcGenModulesFileDlg.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

// The generator receives the dialog as its host while MessageL is still null, so it must not call
// back before ReadDescriptors.
TPlcGenModulesFileDlg::TPlcGenModulesFileDlg(QWidget* owner, TPlcClass* plc, std::string definitions)
    : TDialogForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_Generator(plc, *this, std::move(definitions)) {
    setObjectName("TPlcGenModulesFileDlg");
    MessageL = new QLabel(this);
    MessageL->setObjectName("MessageL");
    MessageL->setAlignment(Qt::AlignCenter);
    MessageL->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(MessageL);
    Localize();
}

void TPlcGenModulesFileDlg::Localize() {
    setWindowTitle(platform::ToQString(GetMsgStr(5900)));
    MessageL->setText(platform::ToQString(GetMsgStr(5901)));
}

bool TPlcGenModulesFileDlg::event(QEvent* e) {
    const bool handled = TDialogForm::event(e);
    // The window is activated again whenever a message box over it closes; m_Posted keeps that
    // from starting a second reading.
    if (e->type() == QEvent::WindowActivate && !m_Posted) {
        m_Posted = true;
        platform::GetWindowLayer().PostMessage(Handle(), kStartMessage, 0, 0);
    }
    return handled;
}

void TPlcGenModulesFileDlg::WndProc(TMessage& message) {
    TDialogForm::WndProc(message);
    if (message.Msg == kStartMessage)
        SetModalResult(m_Generator.ReadDescriptors() ? mrOk : mrCancel);
}

void TPlcGenModulesFileDlg::ErrorBox(const std::string& text) {
    ShowMessageBoxStr(Handle(), text, MB_ICONERROR | MB_OK);
}

bool TPlcGenModulesFileDlg::RetryBox(const std::string& text) {
    return ShowMessageBoxStr(Handle(), text, MB_ICONERROR | MB_RETRYCANCEL) == IDRETRY;
}

// The reading occupies the message handler, so the new text would not be painted without handling
// the waiting messages here.
void TPlcGenModulesFileDlg::SetProgress(const std::string& text) {
    MessageL->setText(platform::ToQString(text));
    platform::GetWindowLayer().ProcessMessages();
}
