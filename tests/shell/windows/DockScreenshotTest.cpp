// A picture of the docking windows: windows in the three panes and the central area, two floating
// windows in a tab host. Saved as docking.png beside the test program (or to KORVEL_DOCK_SCREENSHOT);
// under a real display (xvfb-run with QT_QPA_PLATFORM=xcb) it shows the real windows.
#include "DockDesk.h"

#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

using namespace docktest;

TEST(DockScreenshot, PanesAndATabHost) {
    Desk desk;
    desk.main->setGeometry(10, 10, 900, 560);
    for (const char* caption : {"Project manager", "Project files"})
        desk.Docked(caption, KvMainSite::LeftPageCtrl);
    desk.Docked("Messages 1", KvMainSite::Bottom);
    desk.Docked("Messages 2", KvMainSite::Bottom);
    desk.Docked("Watch", KvMainSite::Right);
    desk.Docked("Symbols", KvMainSite::Right);
    ToolWindow* editor = desk.Docked("main.kas", KvMainSite::Central);
    auto* text = new QTextEdit(editor);
    text->setPlainText("; main program\nLD X0\nAND X1\nWR Y0\n");
    editor->setCentralWidget(text);
    desk.Docked("prog.st", KvMainSite::Central);
    desk.main->SetPaneSize(KvPane::Left, 200);
    desk.main->SetPaneSize(KvPane::Bottom, 130);
    desk.main->SetPaneSize(KvPane::Right, 210);
    editor->DockStr()->SetWindowNumber(1, true);
    ShowIdeWindow(editor);

    ToolWindow* memory = desk.Floating("Memory", QRect(560, 420, 320, 190));
    ToolWindow* accumulator = desk.Floating("Accumulator", QRect(100, 640, 240, 150));
    DragStrip(accumulator, At(memory, 0.5, 0.5));
    ASSERT_FALSE(desk.main->Hosts().empty());
    auto* host = qobject_cast<TTabDockHost*>(desk.main->Hosts().front());
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->PageControl1->count(), 2);
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }

    // The main window with the floating host over it, as on the screen.
    const QRect mainFrame = desk.main->frameGeometry();
    const QRect hostFrame = host->Carrier()->frameGeometry();
    const QRect all = mainFrame.united(hostFrame).adjusted(-10, -10, 10, 10);
    QPixmap picture(all.size());
    picture.fill(QColor(0x30, 0x50, 0x70));
    QPainter painter(&picture);
    painter.drawPixmap(desk.main->geometry().topLeft() - all.topLeft(), desk.main->grab());
    painter.drawPixmap(host->Carrier()->geometry().topLeft() - all.topLeft(), host->Carrier()->grab());
    painter.end();
    const QByteArray target = qgetenv("KORVEL_DOCK_SCREENSHOT");
    const QString path = target.isEmpty() ? QString(KORVEL_TEST_BINARY_DIR "/docking.png") : QString::fromLocal8Bit(target);
    // Written whole under its name: copies of the program running side by side save the same picture.
    QSaveFile saved(path);
    EXPECT_TRUE(saved.open(QIODevice::WriteOnly) && picture.save(&saved, "PNG") && saved.commit()) << path.toStdString();
}

} // namespace
