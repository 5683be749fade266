// Shows the connection page in the project manager, offline on the serial line with the modem group and
// online with the simulated controller, and saves a picture of each: connection_page_picture FOLDER [cs].
#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "operations/windows/TPlcSelectionDlg.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/TPlcClass.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/WindowPicture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

// Builds the project manager with its connection page and saves two pictures of it: offline with
// the modem group in use, and after connecting to the simulated controller. The page is made by a
// hook while the manager's pages are created and is then driven by clicks on its controls. The
// exit code is 0 when both pictures were saved, 1 when one failed and 2 for arguments not
// accepted.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "connection_page_picture");
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0, simulator = 0;
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    platform::commservers::RegisterSimulatorClassObject(&simulator);
    bool ok = true;
    {
        // Declared before the manager and so destroyed after it, which keeps the controller object
        // alive for as long as the page can ask for it.
        TPlcClass plc;
        plc.OnGetProjectCpu = [](int& t) { return t = 4, true; };
        TKvPrjMngrForm manager;
        // Set before CreateProjectManagerPages, whose run fills the environment's connectionPage
        // read below.
        ConnectionPageHook() = [&manager, &plc](TMainForm*) { new TPlcSelectionDlg(&manager, [&plc] { return &plc; }); };
        CreateProjectManagerPages(nullptr);
        // The cast is unchecked and holds because the hook above creates a TPlcSelectionDlg.
        auto* page = static_cast<TPlcSelectionDlg*>(GetKvAppServicesEnvironment().connectionPage);
        manager.resize(820, 460);
        manager.move(30, 30);
        manager.show();
        manager.UpdateTree(false);
        manager.ShowNode("PlcType", false);
        page->PlcTypeItems[0]->click();
        page->UseModemCB->click();
        page->ModemInitStringE->setText("ATZ");
        ok = windowpicture::Save(manager, arguments->folder + "/connection-page-modem" + arguments->suffix) && ok;
        // The second click switches the modem off again before the connection.
        page->UseModemCB->click();
        page->PlcTypeItems[3]->click();
        page->ConnectBtn->click();
        ok = windowpicture::Save(manager, arguments->folder + "/connection-page-online" + arguments->suffix) && ok;
        plc.SetDumbPlc(true);
        manager.UnbindAllHolders();
        // The hook refers to locals of this block and must be emptied before they go.
        ConnectionPageHook() = nullptr;
    }
    CoRevokeClassObject(simulator);
    CoRevokeClassObject(cookie);
    return ok ? 0 : 1;
}
