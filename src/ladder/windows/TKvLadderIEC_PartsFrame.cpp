/*
 * Lists the known IEC parts in a window that fills itself when it is shown or activated with an
 * empty list. Project events arrive through a sink advised from the constructor until the
 * destructor, and shell messages arrive in WndProc. Both lead back to the same rule: an emptied
 * list is filled again at the next occasion.
 */
#include "TKvLadderIEC_PartsFrame.h"

#include "kvutils/KvMsgTable.h"
#include "ladder/iec/KvIECGraphicPart.h"
#include "ladder/iec/KvIECPartListText.h"
#include "platform/vcl/QtText.h"
#include "shell/KvShellMessages.h"
#include "shell/windows/KvIdeAccessors.h"

#include <QEvent>
#include <QFontDatabase>
#include <QListWidget>

namespace {
constexpr UINT kMainWindowClosing = 33832;
constexpr int kCaption = 19725;
} // namespace

TKvLadderIEC_PartsFrame::TKvLadderIEC_PartsFrame(QWidget* parent) : TForm(parent, Qt::Window) {
    setObjectName("KvLadderIEC_PartsFrame");
    setWindowTitle(platform::ToQString(GetMsgStr(kCaption)));
    resize(600, 450);
    move(322, 142);
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    ListBox->setFont(font);
    ListBox->setUniformItemSizes(true);
    setCentralWidget(ListBox);
    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnProject = true;
    m_TarnSink.On_Project_ClosePlc = [this](void*) { ListBox->clear(); };
    // A hidden window is skipped, as showEvent fills an empty list later.
    m_TarnSink.On_Project_ProjectOpened = [this](tagEnumCpmType) {
        if (!isVisible())
            return;
        ListBox->clear();
        Fill();
    };
    m_SinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    m_SinkServer->Advise();
    IdeWindows().iecParts = this;
}

TKvLadderIEC_PartsFrame::~TKvLadderIEC_PartsFrame() {
    if (IdeWindows().iecParts == this)
        IdeWindows().iecParts = nullptr;
    // The sink's callbacks hold this window's address, so the sink is unadvised before the
    // window's members go.
    if (m_SinkServer)
        m_SinkServer->Unadvise();
    m_SinkServer.reset();
}

// Appends without clearing, so callers must make sure that the list is empty.
void TKvLadderIEC_PartsFrame::Fill() {
    // Lines, not references: the part list may change under the window.
    for (const std::string& line : IECPartListLines(TheIECGraphicParts()))
        ListBox->addItem(platform::ToQString(line));
}

void TKvLadderIEC_PartsFrame::changeEvent(QEvent* event) {
    // Showing and activating may both happen for one opening; the count test keeps the lines from
    // being added twice.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && ListBox->count() == 0)
        Fill();
    if (event->type() == QEvent::LanguageChange)
        setWindowTitle(platform::ToQString(GetMsgStr(kCaption)));
    TForm::changeEvent(event);
}

void TKvLadderIEC_PartsFrame::showEvent(QShowEvent* event) {
    // Offscreen a shown window need not become active: showing counts as activation.
    if (ListBox->count() == 0)
        Fill();
    TForm::showEvent(event);
}

void TKvLadderIEC_PartsFrame::WndProc(TMessage& message) {
    // The base class handles each message first, the two below included.
    TForm::WndProc(message);
    if (message.Msg == cmdmsg::ShowIecPartList) {
        if (message.WParam) {
            showMaximized();
            raise();
            activateWindow();
        } else {
            hide();
        }
    } else if (message.Msg == kMainWindowClosing) {
        FreeIECGraphicParts(true);
    }
}
