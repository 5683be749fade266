/*
 * Builds two frameless windows, an About box with an animated background and a splash window, both
 * showing a logo. Each constructor first gives the logo a painted picture and then tries the
 * bitmap of the loaded language, so a missing file leaves the painted one. In the About box a
 * timer tick draws a plasma frame and the logo into one shared image and requests a repaint, and
 * the paint handler copies that image to the window. The timer runs only while the box is visible.
 */
#include "TAboutBox.h"

#include "kvutils/KvMsgTable.h"
#include "platform/vcl/TTimer.h"
#include "platform/win/Files.h"
#include "platform/win/UserFolders.h"

#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// Has no alpha byte; the QColor constructor taking a QRgb ignores alpha and makes the colour
// opaque.
constexpr QRgb kFormColour = 0xC0DCC0; // the boxes' own green-grey

// The design picture: the product's name over a dark gradient with a stylised controller rack.
QPixmap DesignPicture(int width, int height) {
    QPixmap picture(width, height);
    QPainter p(&picture);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(16, 40, 88));
    g.setColorAt(1, QColor(8, 96, 112));
    p.fillRect(picture.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    // All measures follow from the picture's size, in whole numbers. For 171 x 241 the rack is 102
    // wide and 60 high, with its corner at (34, 120).
    const int rackW = width * 3 / 5;
    const int rackH = height / 4;
    const QRect rack((width - rackW) / 2, height / 2, rackW, rackH);
    p.setPen(QPen(QColor(220, 230, 240), 2));
    p.setBrush(QColor(40, 60, 80));
    p.drawRoundedRect(rack, 4, 4);
    for (int i = 0; i < 5; ++i) {
        // Five modules share the rack's width less a margin of 6 on either side. With a rack 102
        // wide starting at 34, x runs 40, 58, 76, 94, 112 and each module is 14 wide, which leaves
        // gaps of 4.
        const int x = rack.left() + 6 + i * (rack.width() - 12) / 5;
        p.setBrush(i % 2 ? QColor(80, 200, 120) : QColor(240, 190, 60));
        p.drawEllipse(QPoint(x + 6, rack.top() + 10), 3, 3);
        p.setBrush(QColor(70, 90, 110));
        p.drawRect(x, rack.top() + 18, (rack.width() - 12) / 5 - 4, rack.height() - 26);
    }
    QFont font("Sans", width / 8, QFont::Bold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, height / 8, width, height / 4), Qt::AlignCenter, "Korvel");
    return picture;
}

// Touches the label only after a successful load, so the caller must have set a fallback picture
// before.
bool LoadIntro(QLabel* logo, bool big) {
    const std::string path = platform::ResolveExistingPath(IntroBitmapPath(big));
    QPixmap intro;
    if (path.empty() || !intro.load(QString::fromStdString(path)))
        return false;
    logo->setPixmap(intro);
    return true;
}

// Uses the window's present size, so it has to run after the size is final. Without a screen the
// window stays where it is.
void CentreOnDesktop(QWidget* w) {
    if (QScreen* screen = w->screen())
        w->move(screen->availableGeometry().center() - w->rect().center());
}

} // namespace

std::string IntroBitmapPath(bool big) {
    // Message 2901 holds the language identifier as hexadecimal text; text that does not start
    // with a hexadecimal number gives 0.
    const LANGID lang = static_cast<LANGID>(std::strtoul(GetMsgStr(2901).c_str(), nullptr, 16));
    std::string folder = platform::GetProgramFolder();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + (big ? "Bmp/IntroBig_" : "Bmp/Intro_") + GetLanguageAbbreviation(lang) + ".bmp";
}

TAboutBox::TAboutBox(QWidget* owner) : TForm(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("AboutBox");
    setWindowTitle(QString::fromStdString(GetMsgStr(8300)));
    // The geometry below is written as border plus design position, so 4 + 7 puts the logo at 11.
    setFixedSize(476 + 8, 254 + 8); // the client area and the border of 4
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(kFormColour));
    setPalette(palette);

    m_pLogo = new QLabel(this);
    m_pLogo->setObjectName("Logo");
    m_pLogo->setGeometry(4 + 7, 4 + 7, 171, 241);
    m_pLogo->setPixmap(DesignPicture(171, 241));
    m_bIntro = LoadIntro(m_pLogo, false);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setGeometry(4 + 186, 4 + 10, 281, 194);
    auto* column = new QVBoxLayout(panel);
    auto* icon = new QLabel(panel);
    icon->setObjectName("ProgramIcon");
    icon->setFixedSize(32, 32);
    icon->setPixmap(DesignPicture(32, 32));
    column->addWidget(icon);
    auto* product = new QLabel("Korvel", panel);
    product->setObjectName("ProductName");
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    column->addWidget(product);
    m_pVersion = new QLabel(panel);
    m_pVersion->setObjectName("Version");
    m_pVersion->setFixedWidth(201);
    column->addWidget(m_pVersion);
    auto* notice1 = new QLabel(QString::fromStdString(GetMsgStr(19602)), panel);
    auto* notice2 = new QLabel(QString::fromStdString(GetMsgStr(19603)), panel);
    notice2->setWordWrap(true);
    column->addWidget(notice1);
    column->addWidget(notice2);
    column->addStretch();

    m_pOK = new QPushButton(QString::fromStdString(GetMsgStr(2902)), this);
    m_pOK->setObjectName("OKButton");
    m_pOK->setDefault(true);
    // Centres the button under the panel: the panel spans 281 from x 190, and 190 + 140 - 40 = 290
    // is the left edge of a button 80 wide.
    m_pOK->setGeometry(4 + 186 + 281 / 2 - 40, 4 + 215, 80, 28);
    connect(m_pOK, &QPushButton::clicked, this, [this] {
        // The result is set before closing, so it is already in place when the window goes.
        SetModalResult(mrOk);
        close();
    });

    std::string version = GetMsgStr(8303) + " ";
    const std::string program = platform::GetProgramFile();
    version += AboutVersionText(platform::GetFileVersionValue(program, "\\StringFileInfo\\040504E2\\FileVersion"),
                                platform::GetFileVersionValue(program, "\\StringFileInfo\\040504E2\\ProductVersion"));
    m_pVersion->setText(QString::fromStdString(version));

    m_Bitmap = QImage(width(), height(), QImage::Format_RGB32);
    m_pTimer = new TTimer(this);
    m_pTimer->SetInterval(40);
    m_pTimer->SetEnabled(false);
    m_pTimer->OnTimer = [this] { Timer1Timer(); };
    CentreOnDesktop(this);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::Timer1Timer() {
    // The frame must match the window's size, since paintEvent copies it without scaling.
    if (m_Bitmap.size() != size())
        m_Bitmap = QImage(size(), QImage::Format_RGB32);
    // RGB32 takes four bytes a pixel, so rows follow each other without padding and the buffer can
    // be handed over as one array of width times height values.
    m_Plasma.DrawFrame(reinterpret_cast<std::uint32_t*>(m_Bitmap.bits()), m_Bitmap.width(), m_Bitmap.height());
    QPainter p(&m_Bitmap);
    p.drawPixmap(m_pLogo->geometry().topLeft(), m_pLogo->pixmap());
    update();
}

void TAboutBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_Bitmap.isNull())
        return;
    p.drawImage(0, 0, m_Bitmap);
}

void TAboutBox::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // Draws a frame before the timer starts, because a new QImage holds uninitialised pixels that
    // would otherwise be painted first.
    Timer1Timer();
    m_pTimer->SetEnabled(true);
}

void TAboutBox::hideEvent(QHideEvent* event) {
    m_pTimer->SetEnabled(false);
    TForm::hideEvent(event);
}

TKvSplashForm::TKvSplashForm(QWidget* owner)
    : TForm(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("KvSplashForm");
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(kFormColour));
    setPalette(palette);
    m_pLogo = new QLabel(this);
    m_pLogo->setObjectName("Logo");
    m_pLogo->setPixmap(DesignPicture(280, 300));
    m_bIntro = LoadIntro(m_pLogo, true);
    // The label takes its picture's size first, then the form takes the label's, and only then can
    // the window be centred.
    m_pLogo->adjustSize();
    setCentralWidget(m_pLogo);
    adjustSize();
    CentreOnDesktop(this);
}
