// Shows the four pages of the user's environment in the project manager (the modules grid filled, the
// folders, the preferences, the POU inspector's) and saves a picture of each:
// environment_pages_picture FOLDER [cs].
#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "kvutils/KvUserFolders.h"
#include "options/windows/KvEnvironmentPages.h"
#include "options/windows/TKvProgramModulesInfoForm.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/WindowPicture.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"

#include <QApplication>
#include <QTabBar>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

// Returns 2 when the folder or the arguments are unusable, 1 when a picture could not be saved,
// and 0 otherwise.
int main(int argc, char** argv) {
    // A registry of its own: the pictures never read nor change the user's.
    char folder[] = "/tmp/korvel-envpictures-XXXXXX";
    // mkdtemp writes the final name into the array, so folder is the real path from here on.
    if (!::mkdtemp(folder))
        return 2;
    ::setenv("KORVEL_REGISTRY_DIR", folder, 1);
    // Qt takes its own options out of argc and argv here, so ReadArguments sees only what is left.
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "environment_pages_picture");
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    DWORD services = 0, cookie = 0;
    RegisterKorvelFreeServicesClass(&services);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    // Fixed names keep the folders page from showing those of the machine it runs on.
    SetUserProjectsDir("/home/operator/VaskApp");
    SetUserArchivesDir("/home/operator/VaskArchive");
    bool ok = true;
    {
        // The block ends the life of the main window before the class object is revoked.
        auto main = std::make_unique<TMainForm>();
        auto* manager = new TKvPrjMngrForm;
        for (const char* key : kEnvironmentPageKeys)
            OptionPageHook(key) = [manager, key](TMainForm* form) { CreateEnvironmentPage(key, manager, form); };
        CreateProjectManagerPages(main.get());
        // The environment's pages stand in the tree only while a controller project is current.
        // Only the name is added; no such file is made here.
        manager->AddToProjectList(std::string(folder) + "/Line.plc");
        manager->SetCurProject(0, false);
        manager->resize(860, 480);
        manager->move(30, 30);
        manager->show();
        manager->UpdateTree(false);
        // Showing a node places the manager over the main window; the pictures want it in view.
        auto show = [manager](const char* node) {
            manager->ShowNode(node, false);
            manager->resize(860, 480);
            manager->move(30, 30);
        };
        show("PlcCommonPrjPlugins");
        // The third tab lists the environment's own libraries, so the grid has rows without any
        // plug-in.
        if (auto* modules = manager->findChild<TKvProgramModulesInfoForm*>())
            modules->TabCntrl->setCurrentIndex(2);
        // Save stands before "&& ok", so one failed picture does not keep the later ones from
        // being made.
        ok = windowpicture::Save(*manager, arguments->folder + "/program-modules" + arguments->suffix) && ok;
        show("PlcCommonPrjFolders");
        ok = windowpicture::Save(*manager, arguments->folder + "/folders-setting" + arguments->suffix) && ok;
        show("RirAzoPreferences");
        ok = windowpicture::Save(*manager, arguments->folder + "/preferences" + arguments->suffix) && ok;
        show("PlcPouInspectorPreferences");
        ok = windowpicture::Save(*manager, arguments->folder + "/pou-inspector-preferences" + arguments->suffix) && ok;
        manager->UnbindAllHolders();
        // The hooks hold the manager's bare pointer, so they are emptied before it is deleted.
        for (const char* key : kEnvironmentPageKeys)
            OptionPageHook(key) = nullptr;
        delete manager;
    }
    CoRevokeClassObject(cookie);
    std::error_code ignored;
    // The error code keeps a failed clean-up from throwing; the result depends on the pictures
    // alone.
    std::filesystem::remove_all(folder, ignored);
    return ok ? 0 : 1;
}
