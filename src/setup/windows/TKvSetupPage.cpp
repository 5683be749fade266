/*
 * Lays out the common frame of a wizard page and gives derived pages the means to fill it. The
 * constructor makes an optional picture, a body column and a button row; AddLabel, AddList and
 * AddButton then append to these, so the order of calls in a derived constructor is the order on
 * screen. Texts come in a second pass, when LoadTexts overrides go through SetTitle and
 * SetCaption. LoadTextFile stands apart and fills such a list from disk.
 */
#include "TKvSetupPage.h"

#include "setup/KvSetupLanguages.h"

#include "platform/vcl/QtText.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {
constexpr int kPageWidth = 620;
constexpr int kPageHeight = 420;
constexpr int kPictureWidth = 160;
} // namespace

TKvSetupPage::TKvSetupPage(const char* name, const QString& caption, bool picture, QWidget* parent)
    : TDialogForm(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint) {
    setObjectName(name);
    setWindowTitle(caption);
    setFixedSize(kPageWidth, kPageHeight);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    if (picture) {
        // Without a picture m_pImage stays null, which SetIntroPicture checks for.
        m_pImage = new QLabel(this);
        m_pImage->setObjectName("Image1");
        m_pImage->setFixedWidth(kPictureWidth);
        m_pImage->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        m_pImage->setFrameShape(QFrame::StyledPanel);
        top->addWidget(m_pImage);
    }
    m_pBody = new QVBoxLayout;
    top->addLayout(m_pBody, 1);
    outer->addLayout(top, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);
    m_pButtons = new QHBoxLayout;
    // The stretch goes in before any button, so the buttons are pushed to the right edge in the
    // order they are added.
    m_pButtons->addStretch(1);
    outer->addLayout(m_pButtons);
}

void TKvSetupPage::LoadTexts(const KvSetupStrings&) {}

void TKvSetupPage::SetIntroPicture(const QPixmap& picture) {
    if (m_pImage == nullptr)
        return;
    // The picture is scaled to 160 - 4 = 156 pixels, which leaves room for the label's frame. A
    // null pixmap is passed on unscaled, because Qt warns when asked to scale one, and it empties
    // the label.
    m_pImage->setPixmap(picture.isNull() ? picture
                                         : picture.scaledToWidth(kPictureWidth - 4, Qt::SmoothTransformation));
}

QPushButton* TKvSetupPage::AddButton(const char* name, const QString& text, TModalResult result) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    // Qt makes push buttons in a dialog auto-default, so a focused one would take over Enter from
    // the button named in SetDefaultButton.
    button->setAutoDefault(false);
    button->setMinimumWidth(96);
    m_pButtons->addWidget(button);
    SetButtonModalResult(button, result);
    return button;
}

QLabel* TKvSetupPage::AddLabel(const char* name, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setWordWrap(true);
    m_pBody->addWidget(label);
    return label;
}

QPlainTextEdit* TKvSetupPage::AddList(const char* name) {
    auto* list = new QPlainTextEdit(this);
    list->setObjectName(name);
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pBody->addWidget(list, 1);
    return list;
}

void TKvSetupPage::SetCaption(const KvSetupStrings& strings, QWidget* widget, int captionId, int hintId) {
    const std::string caption = strings.Text(captionId);
    if (!caption.empty()) {
        // Check boxes and radio buttons are QAbstractButtons too, so this branch serves them as
        // well as push buttons.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(platform::ToQString(caption));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(platform::ToQString(caption));
        else if (auto* box = qobject_cast<QGroupBox*>(widget))
            box->setTitle(platform::ToQString(caption));
    }
    // A hint id of 0 means that the widget has no hint, so the table isn't asked.
    if (hintId != 0) {
        const std::string hint = strings.Text(hintId);
        if (!hint.empty())
            widget->setToolTip(platform::ToQString(hint));
    }
}

void TKvSetupPage::SetTitle(const KvSetupStrings& strings, int id) {
    const std::string caption = strings.Text(id);
    if (!caption.empty())
        setWindowTitle(platform::ToQString(caption));
}

bool LoadTextFile(QPlainTextEdit* list, const std::string& path, std::string& error) {
    // Clearing before the file is opened keeps an earlier text from staying on view after a
    // failure.
    list->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // With errno at 0 strerror would name no failure, so ENOENT stands in.
        error = path + ": " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::string lines;
    // Binary mode leaves the carriage returns in the text, and they are dropped here: "a\r\nb"
    // becomes "a\nb".
    for (char c : text)
        if (c != '\r')
            lines += c;
    list->setPlainText(platform::ToQString(lines));
    return true;
}
