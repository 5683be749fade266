// Shows the communication monitor over the simulated controller: recording, stopped with rows of every
// colour (frames, refused frames, text lines, a selected error row) and its options dialog, and saves a
// picture of each: commun_scanner_picture FOLDER [cs].
#include "automation/CKorvel.h"
#include "operations/KvMonitorList.h"
#include "operations/windows/TKvCommunScanner.h"
#include "operations/windows/TKvCommunScannerDlg.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/CommMonitor.h"
#include "plccomm/TPlcClass.h"
#include "shell/windows/WindowPicture.h"

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <iostream>
#include <string>

using platform::commservers::SimServer;

// Runs the communication monitor window against the simulated controller and saves a picture of it
// recording, stopped and with its options dialog open. Recording starts before the port is
// connected, so the traffic of the connection is listed too; notes and refused requests then add
// the other kinds of rows. The result of each save is folded into one flag that becomes the exit
// code: 0 when the three pictures were saved, 1 when one failed or no connection came, 2 when the
// arguments were not accepted.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "commun_scanner_picture");
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0, simulator = 0;
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    platform::commservers::RegisterSimulatorClassObject(&simulator);
    SimServer::Instance().Reset();
    bool ok = true;
    {
        TKvCommunScanner window(nullptr);
        window.resize(760, 420);
        window.move(30, 30);
        window.show();
        const QString folder = arguments->folder + "/commscan-";

        // Scanner from before the connection: its text lines, then the passes' frames.
        window.RecBtnClick();
        TPlcClass plc;
        // The comma expression writes 4 into the reference and then returns true, so the callback
        // both delivers a type and reports success. The 4 matches the last argument of ConnectPort
        // below.
        plc.OnGetProjectCpu = [](int& t) { return t = 4, true; };
        plc.AskRestart = false;
        if (plc.ConnectPort(1, 3, 1, 4) != 0) {
            std::cerr << "commun_scanner_picture: no connection\n";
            return 1;
        }
        // qWait keeps the event loop running, so timers and queued events go on during the pause;
        // a plain sleep would stop them.
        QTest::qWait(600);
        // The shift's notes fill a third of the buffer.
        for (int i = 0; i < 400; ++i)
            KvMonitorList::InsertNote("Shift check " + std::to_string(i) + ": pumps P1-P4 running");
        KvMonitorList::InsertNote("Valve V3 opened by hand");
        platform::commservers::SimFault fault;
        fault.kind = platform::commservers::SimFault::Kind::Reject;
        fault.code = 2;
        fault.count = 2;
        // Injected after the connection is up, so the refusals cannot hit ConnectPort.
        SimServer::Instance().InjectFault(fault);
        QTest::qWait(500);
        // Called directly so that the picture does not depend on when the window next refreshes
        // its meter and counts.
        window.UpdateBufferState();
        // Save stands left of &&, so it runs even when an earlier picture failed. With the
        // operands swapped, one failure would skip the later pictures.
        ok = windowpicture::Save(window, folder + "recording" + arguments->suffix) && ok;

        window.StopBtnClick();
        // An error row selected, among frames and text lines.
        for (int row = 0; row < window.List().GetRowCount(); ++row)
            if (window.List().RowColour(row, false) == 0x00A6CAF0) {
                // Tries the row below the first error row and goes back if that one has another
                // colour. With errors at rows 5 and 6 it selects 6; with an error at 5 alone it
                // selects 6, sees the other colour and returns to 5.
                window.SelectRow(row + 1 < window.List().GetRowCount() ? row + 1 : row);
                if (window.List().RowColour(window.SelectedRow(), false) != 0x00A6CAF0)
                    window.SelectRow(row);
                break;
            }
        window.show();
        ok = windowpicture::Save(window, folder + "stopped" + arguments->suffix) && ok;

        bool dialogShown = false;
        // Armed before OptionsClick, because the dialog is modal and this code gets no other turn
        // until it closes. If no such dialog is up when the timer fires, dialogShown stays false
        // and the program ends with 1.
        QTimer::singleShot(300, [&] {
            if (auto* dialog = qobject_cast<TKvCommunScannerDlg*>(QApplication::activeModalWidget())) {
                dialogShown = windowpicture::Save(*dialog, folder + "options" + arguments->suffix);
                dialog->CancelBtn->click();
            }
        });
        window.show();
        window.OptionsClick();
        ok = dialogShown && ok;
        window.ClearBtnClick();
        plc.SetDumbPlc(true);
    }
    // The block above has ended, so the window and the controller object are gone before the
    // monitor and the class objects are released.
    MonitorRelease();
    CoRevokeClassObject(simulator);
    CoRevokeClassObject(cookie);
    return ok ? 0 : 1;
}
