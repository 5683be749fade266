// Shows the restart dialog, the password prompt with its box, and the controller handling page with and
// without online changes, and saves a picture of each: plc_prompts_picture FOLDER [cs].
#include "automation/CKorvel.h"
#include "automation/EventSinks.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvConnectionPoints.h"
#include "automation/KvFireFunctions.h"
#include "operations/windows/TKvAskPlcPasswForm.h"
#include "operations/windows/TKvPlcRestartTypeDlg.h"
#include "options/windows/TKvPlcEnvironmentForm.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/TPlcClass.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/WindowPicture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // The Qt application object has to exist before any widget, so it comes before the dialogs and
    // the manager.
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "plc_prompts_picture");
    // Wrong arguments end with 2; after that the program returns 0 if every picture was saved and
    // 1 if not.
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    // The process number in the name keeps two runs at the same time from sharing a folder that
    // each removes at its end.
    const fs::path dir = fs::temp_directory_path() / ("korvel-prompts-picture-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "Line.kpr") << "[ProjectGroup]\r\n*Boiler/Boiler.plc\r\n";
    const QString folder = arguments->folder + "/";
    bool ok = true;
    {
        // Declared before the dialogs and the manager, so it is destroyed after them; the page's
        // function returns its address.
        TPlcClass plc;
        // Type 0 makes the warm button the default one in the picture.
        plc.RestartType = 0;
        {
            TKvPlcRestartTypeDlg dialog(nullptr, plc);
            dialog.move(30, 30);
            // Save stands before ok in the expression, so it runs even after an earlier failure
            // and the remaining pictures are still made.
            ok = windowpicture::Save(dialog, folder + "plc-restart" + arguments->suffix) && ok;
        }
        {
            TKvAskPlcPasswForm prompt(nullptr, true);
            prompt.PasswE->setText("secret");
            prompt.move(30, 30);
            ok = windowpicture::Save(prompt, folder + "plc-password" + arguments->suffix) && ok;
        }

        TKvPrjMngrForm manager;
        // The group names Boiler/Boiler.plc, which is never created; the handler reports success
        // in its place.
        manager.Group().OnOpenPlc = [](const std::string&, bool, bool& success) { success = true; };
        // The hook creates the page, so it must be in place before CreateProjectManagerPages. The
        // page gets the manager as its owner, which is why the result of new is not kept.
        OptionPageHook("PlcPlcPreferences") = [&manager, &plc](TMainForm*) {
            new TKvPlcEnvironmentForm(&manager, [&plc] { return &plc; });
        };
        CreateProjectManagerPages(nullptr);
        // The page is found through the services environment, where its creation entered it; the
        // pointer is tested before the first picture of it is saved.
        auto* page = static_cast<TKvPlcEnvironmentForm*>(GetKvAppServicesEnvironment().plcEnvironmentPage);
        manager.resize(820, 460);
        manager.move(30, 30);
        manager.show();
        manager.SetCurProject(manager.LoadGroupFile((dir / "Line.kpr").string()), false);
        manager.SetShowValueNodes(true);
        manager.UpdateTree(false);

        // An outside component that makes online changes, a central unit that takes them.
        OpaqueSink sink({IID_IKorvelPlcOnlineChangesEvent});
        DWORD sinkCookie = 0;
        GetConnectionPoint(kPointOnlineChanges)->Advise(&sink, &sinkCookie);
        FireProjectOpened(cpm240C);
        // Set after the project event and before the page is shown, so that the page is filled
        // with the request already on.
        plc.RequestOnlineChanges = true;
        plc.HaltFlags = 0x08;
        manager.ShowNode("PlcPlcPreferences", true);
        manager.TheTree->expandAll();
        ok = page && windowpicture::Save(manager, folder + "plc-control-online" + arguments->suffix) && ok;

        // Takes away the listener and opens a project with another unit, so the second picture
        // shows the page without online changes.
        GetConnectionPoint(kPointOnlineChanges)->Unadvise(sinkCookie);
        FireProjectOpened(cpm380D);
        // Goes to another node and back, so the page is filled again for the new state.
        manager.ShowNode("PlcComnPrj", false);
        manager.ShowNode("PlcPlcPreferences", true);
        manager.TheTree->expandAll();
        ok = windowpicture::Save(manager, folder + "plc-control" + arguments->suffix) && ok;
        manager.UnbindAllHolders();
        // The hook holds references to manager and plc, which end with this block, so it is
        // emptied while both still exist.
        OptionPageHook("PlcPlcPreferences") = nullptr;
    }
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be removed does not change the
    // exit code.
    fs::remove_all(dir, ec);
    CoRevokeClassObject(cookie);
    return ok ? 0 : 1;
}
