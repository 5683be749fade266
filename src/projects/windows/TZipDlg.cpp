/*
 * Runs one pack or unpack job behind a small frameless modal window laid over the main window's
 * status bar. Zip and Unzip check their input, store the two paths and the direction, and go
 * through RunModal; showEvent then queues Run, which does the work on this same thread and sets
 * the modal result. The object hands itself to the archive functions as their progress receiver,
 * and its progress methods draw in the main window's hint panel and bar. The direction is held in
 * m_bZipLoaded, which must be set before RunModal because Run and Total both read it.
 */
#include "TZipDlg.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/controls/TKvPanelWithCanvas.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"
#include "platform/win/Files.h"
#include "projects/KvGroupArchive.h"
#include "shell/windows/TMainForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>

namespace {

// A closed box with a zip running down its front, side pixels square (drawn on a 40-pixel grid).
QPixmap ArchivePicture(int side)
{
    QPixmap picture(side, side);
    picture.fill(QColor(236, 233, 216));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is in grid units: with side 20 the scale is 0.5, so the box body from 6 to
    // 34 covers pixels 3 to 17.
    p.scale(side / 40.0, side / 40.0);
    p.setPen(QPen(QColor(90, 70, 30), 1.5));
    p.setBrush(QColor(214, 176, 98));
    p.drawRoundedRect(QRectF(6, 10, 28, 24), 2, 2);
    p.setBrush(QColor(190, 150, 70));
    p.drawRect(QRectF(6, 6, 28, 6));
    p.setPen(QPen(QColor(60, 60, 60), 1));
    // Nine rows of teeth, y from 8 to 32; the right tooth sits half a step lower than the left
    // one, so the two sides interlock.
    for (int y = 8; y < 33; y += 3) {
        p.drawLine(QPointF(18, y), QPointF(20, y));
        p.drawLine(QPointF(20, y + 1.5), QPointF(22, y + 1.5));
    }
    // The slider is drawn last because it has to cover the teeth between 20 and 26.
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(18, 20, 4, 6));
    return picture;
}

} // namespace

TZipDlg::TZipDlg(TMainForm* owner)
    : TDialogForm(owner, Qt::Dialog | Qt::FramelessWindowHint), m_pMain(owner)
{
    setObjectName("ZipDlg");
    setWindowTitle("Zipping or unzipping...");
    auto* layout = new QHBoxLayout(this);
    // These margins give back the 2 pixels taken off the picture: a status bar 24 high gets a
    // picture of 22 and a window of 24.
    layout->setContentsMargins(1, 1, 1, 1);
    Image = new QLabel(this);
    Image->setObjectName("Image");
    // As high as the status bar it covers.
    const int side = owner && owner->StatusBarPanel && owner->StatusBarPanel->height() > 8
                         ? owner->StatusBarPanel->height() - 2
                         : 20;
    Image->setPixmap(ArchivePicture(side));
    layout->addWidget(Image);
    setFixedSize(layout->sizeHint());
    if (owner && owner->StatusBarPanel)
        move(owner->StatusBarPanel->mapToGlobal(QPoint(0, 0)));
}

TZipDlg::~TZipDlg()
{
    SetZipLoaded(false);
    SetUnzipLoaded(false);
}

TModalResult TZipDlg::Zip(const std::string& zipFile, const std::string& folder)
{
    if (!platform::DirectoryExists(folder)) {
        ShowMessageBoxStr(Handle(), "Error: directory not found: " + folder, MB_ICONERROR);
        return mrCancel;
    }
    m_ZipFile = zipFile, m_Folder = folder;
    SetZipLoaded(true);
    return RunModal();
}

TModalResult TZipDlg::Unzip(const std::string& zipFile, const std::string& folder)
{
    if (!platform::FileExists(zipFile)) {
        ShowMessageBoxStr(Handle(), "Error: file not found: " + zipFile, MB_ICONERROR);
        return mrCancel;
    }
    m_ZipFile = zipFile, m_Folder = folder;
    // Cleared because the same dialog may have packed before, and Run picks the direction from
    // this flag alone.
    SetZipLoaded(false);
    SetUnzipLoaded(true);
    return RunModal();
}

bool TZipDlg::ContainsFile(const std::string& zipFile, const std::string& name)
{
    if (!platform::FileExists(zipFile)) {
        ShowMessageBoxStr(Handle(), "Error: file not found: " + zipFile, MB_ICONERROR);
        return false;
    }
    return platform::KvZipContainsFile(zipFile, name);
}

TModalResult TZipDlg::RunModal()
{
    // Must be set before ShowModal, since the show event looks at it to decide whether there is
    // work to start.
    m_bPending = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TModalResult result = ShowModal();
    QApplication::restoreOverrideCursor();
    return result;
}

void TZipDlg::showEvent(QShowEvent* event)
{
    TDialogForm::showEvent(event);
    if (!m_bPending)
        return;
    // Cleared before the work is queued, so a further show event of the same window can't start
    // the job twice.
    m_bPending = false;
    // The work starts once the window is on the screen.
    QTimer::singleShot(0, this, [this] { Run(); });
}

void TZipDlg::Run()
{
    const bool packing = m_bZipLoaded;
    const platform::KvZipStatus status = packing ? platform::KvZipPackFolder(m_ZipFile, m_Folder, this)
                                                 : platform::KvZipExtract(m_ZipFile, m_Folder, this);
    if (!status) {
        // A restore names the entry and says nothing was restored; a pack keeps its own words.
        const std::string text =
            !packing ? RestoreFaultText(status)
                     : "Error in Add; Fatal DLL Exception in Main\n" + status.Name +
                           (status.Detail.empty() ? "" : ": " + status.Detail);
        ShowMessageBoxStr(Handle(), text, MB_ICONERROR);
    }
    // Set after the work and any error box; this is the value that RunModal gets from ShowModal
    // and hands to the caller.
    SetModalResult(status ? mrOk : mrNo);
}

void TZipDlg::SetHintText(const QString& text)
{
    // The guarded pointer turns null when the main window is destroyed; the text is then dropped.
    if (!m_pMain || !m_pMain->HintPanel)
        return;
    if (auto* line = m_pMain->HintPanel->findChild<QLabel*>("HintLine"))
        line->setText(text);
}

void TZipDlg::Total(std::uint64_t bytes)
{
    m_nTotal = bytes;
    m_nProcessed = 0;
    if (!m_pMain || !m_pMain->HintPanel || !m_pMain->ProgressBar)
        return;
    QProgressBar* bar = m_pMain->ProgressBar;
    // A fixed scale of 10000 steps, because a 64-bit byte count need not fit the bar's int range.
    bar->setRange(0, 10000);
    bar->setValue(1);
    // The text starts right of this window, which covers the panel's left end.
    const QFontMetrics metrics(m_pMain->HintPanel->font());
    // Enough blanks to clear this window: with a width of 24 and a blank of 4 pixels, 32 / 4 + 1 =
    // 9 blanks, or 36 pixels. The lower limit of 1 keeps the division valid.
    const int blanks = (width() + 8) / std::max(1, metrics.horizontalAdvance(' ')) + 1;
    const QString text = QString(blanks, ' ') + platform::ToQString(GetMsgStr(m_bZipLoaded ? 11600 : 11601));
    SetHintText(text);
    const int left = metrics.horizontalAdvance(text) + 8;
    const int room = m_pMain->HintPanel->width() - 5 - left;
    // At most 204 pixels wide, less when the panel is short: a panel of 300 with the text ending
    // at 150 leaves 145, and negative room becomes 0.
    bar->setGeometry(left, 1, std::max(0, std::min(204, room)), std::max(4, m_pMain->HintPanel->height() - 2));
    bar->show();
    bar->raise();
    // Painted at once, because the work holds the user-interface thread and a queued paint would
    // wait for the event loop.
    bar->repaint();
}

void TZipDlg::Processed(std::uint64_t bytes)
{
    m_nProcessed += bytes;
    if (m_nTotal == 0 || !m_pMain || !m_pMain->ProgressBar)
        return;
    // The 1 matches the starting position: 1000 of 2000 bytes gives 5001, and the full count gives
    // 10001, cut to 10000.
    const auto position = static_cast<int>(std::min<std::uint64_t>(m_nProcessed * 10000 / m_nTotal + 1, 10000));
    m_pMain->ProgressBar->setValue(position);
    m_pMain->ProgressBar->repaint();
}

void TZipDlg::EndOfBatch()
{
    SetHintText(QString());
    if (m_pMain && m_pMain->ProgressBar)
        m_pMain->ProgressBar->hide();
}
