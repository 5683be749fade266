// Shows the project manager with its fixed roots and a current project, and the project-folder dialog,
// and saves a picture of each as it is on the screen: project_windows_picture FOLDER [cs].
#include "automation/CKorvel.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "shell/windows/WindowPicture.h"

#include <QApplication>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "project_windows_picture");
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);

    const fs::path dir = fs::temp_directory_path() / ("korvel-picture-" + std::to_string(::getpid()));
    fs::create_directories(dir / "PROJECTS/LINE1/Boiler");
    fs::create_directories(dir / "PROJECTS/Archive");
    std::ofstream(dir / "PROJECTS/LINE1.kpr") << "[ProjectGroup]\r\n*Boiler/Boiler.plc\r\nPumps/Pumps.plc\r\n";
    std::ofstream(dir / "PROJECTS/Old.PRJ") << "x";
    bool ok = true;
    {
        TKvPrjMngrForm manager;
        manager.Group().OnOpenPlc = [](const std::string&, bool, bool& success) { success = true; };
        CreateProjectManagerPages(nullptr);
        manager.resize(640, 360);
        manager.move(30, 30);
        manager.SetCurProject(manager.LoadGroupFile((dir / "PROJECTS/LINE1.kpr").string()), true);
        manager.TheTree->setCurrentItem(manager.ItemOf(manager.SearchNodeName("PlcSw")));
        ok = windowpicture::Save(manager, arguments->folder + "/project-manager" + arguments->suffix) && ok;
        manager.UnbindAllHolders();
    }
    {
        TSelectProjectDlg dialog;
        dialog.SetCreateMode(false);
        dialog.HomeDir = (dir / "PROJECTS").string();
        dialog.SelectFolder(dialog.HomeDir);
        dialog.move(30, 30);
        ok = windowpicture::Save(dialog, arguments->folder + "/select-project" + arguments->suffix) && ok;
    }
    fs::remove_all(dir);
    CoRevokeClassObject(cookie);
    return ok ? 0 : 1;
}
