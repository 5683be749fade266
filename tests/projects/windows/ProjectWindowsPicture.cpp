// Shows the project manager with its fixed roots and a current project, the project-folder dialog, the
// main window with a new group and its first project, and the Project menu's two lists, and saves a
// picture of each as it is on the screen: project_windows_picture FOLDER [cs].
#include "automation/CKorvel.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "automation/KvAppEnvironment.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/FileDialogs.h"
#include "projects/KvProject.h"
#include "projects/windows/KvMainFormProjects.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "shell/windows/TKvSelectFromListDlg.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/WindowPicture.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"

#include <QApplication>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <memory>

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
    {
        DWORD services = 0;
        RegisterKorvelFreeServicesClass(&services);
        auto main = std::make_unique<TMainForm>();
        auto* prjMngr = new TKvPrjMngrForm(main.get());
        auto projects = std::make_unique<KvMainFormProjects>(*main, *prjMngr);
        CreateProjectManagerPages(main.get());
        KvAppEnvironment environment = GetKvAppEnvironment();
        environment.userProjectsDir = [&dir] { return (dir / "PROJECTS").string(); };
        SetKvAppEnvironment(environment);
        // The new project keeps the name proposed.
        platform::SetFileDialogResponder([](const platform::FileDialogRequest& request) {
            return platform::FileDialogAnswer{true, request.FileName + ".plc", 1};
        });
        main->resize(900, 600);
        main->move(0, 0);
        main->show();
        main->BuildDefaultLayout();
        projects->Lifecycle().OpenProjectGroupFile((dir / "PROJECTS/Hall.kpr").string(), true, true);
        ok = windowpicture::Save(*main, arguments->folder + "/main-window-project" + arguments->suffix, 1, 500) && ok;
        main->show();
        const std::string group = (dir / "PROJECTS/Hall").string();
        {
            TKvSelectFromListDlg remove(main.get());
            SetUpProjectGridList(remove, GetMsgStr(10029),
                                 {GetMsgStr(10032), "Boiler|" + group + "/Boiler/Boiler.plc",
                                  "Plc1|" + group + "/Plc1/Plc1.plc"},
                                 1, false);
            remove.move(60, 60);
            ok = windowpicture::Save(remove, arguments->folder + "/remove-project" + arguments->suffix) && ok;
        }
        {
            TKvSelectFromListDlg groups(main.get());
            SetUpProjectGridList(groups, GetMsgStr(10030),
                                 {" Seznam existujicích projektových skupin", "Hall", "LINE1"}, 0, true);
            groups.move(60, 60);
            ok = windowpicture::Save(groups, arguments->folder + "/group-list" + arguments->suffix) && ok;
        }
        platform::ClearDialogResponders();
        prjMngr->UnbindAllHolders();
        projects.reset();
        delete prjMngr;
        main.reset();
        GetCurrentProject().Clear(true);
    }
    fs::remove_all(dir);
    CoRevokeClassObject(cookie);
    return ok ? 0 : 1;
}
