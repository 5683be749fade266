// Shows the program's pages in the project manager for a project of type C: the identification page
// with the name-length warning, the central-unit page with its summer-time box, the compiler page
// with the library group; saves a picture of each: program_pages_picture FOLDER [cs].
#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "compiler/adapter/XCompiler380.h"
#include "options/windows/TKvCompilerOptionsDlg.h"
#include "options/windows/TKvCpmOptionsDlg.h"
#include "options/windows/TKvProgramOptionsForm.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/WindowPicture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

// Returns 0 when all pictures were saved, 1 when one of them failed and 2 when the arguments could
// not be read.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "program_pages_picture");
    if (!arguments)
        return 2;
    // COM has to be initialised on this thread before a class object can be registered.
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    // The compiler object is created before the block with the pages and deleted after it, because
    // the compiler page works on it.
    NewXCompiler380(false);
    Compiler380::GetDefaultCpmOptions(GetProjectCpmOptions());
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::filesystem::create_directories(root + "/Line/Press");
    // The entry is relative to the folder that has the group's name: Press/Press.plc in Line.kpr
    // means Line/Press/Press.plc beside that file.
    std::ofstream(root + "/Line.kpr", std::ios::binary) << "[ProjectGroup]\r\nPress/Press.plc\r\n";
    std::ofstream(root + "/Line/Press/Press.plc", std::ios::binary) << "";
    std::ofstream(root + "/Line/Press/Press.kak", std::ios::binary) << "#program PRESS , V1.0\r\n";
    bool ok = true;
    {
        // Declared before the manager and therefore destroyed after it, since the compiler page's
        // callback hands out its address.
        TPlcClass plc;
        TKvPrjMngrForm manager;
        CreateProjectManagerPages(nullptr); // the fixed roots first: the pages' nodes go under them
        // The page gets a callback instead of a copy, so it sees the group that is loaded only
        // afterwards.
        auto* program = new TKvProgramOptionsForm(&manager, [&manager]() -> const KvProjectGroup* { return &manager.Group(); });
        auto* cpm = new TKvCpmOptionsDlg(&manager);
        auto* compiler = new TKvCompilerOptionsDlg(&manager, [&plc] { return &plc; });
        manager.Group().LoadGroupFile(root + "/Line.kpr");
        manager.Group().SetCurProject(0, false);
        GetCurrentProject().SetPrjFile((root + "/Line/Press/Press.plc").c_str(), false);
        KvProgramIdentification& id = GetProgramIdentification();
        // Eighteen characters, one more than the seventeen that fit, so the length warning shows
        // in the picture.
        id.ProgramName = "PRESS_LINE_CONTROL";
        id.Version = 2;
        id.SubVersion = 1;
        id.LibName = "PRESSLIB";
        id.Build = 20240105;
        id.ActionName = "Press line 3";
        id.Programmer = "J. Novak";
        id.FirmName = "Ordanix Works";
        id.Copyright = "(c) 2024";
        id.History = {"2024-01-05 first version", "2024-02-11 safety stop"};
        // The options are filled in before a page is selected, because entering a page loads its
        // controls from them.
        GetProjectCpmOptions().autoSummerTime = 1;
        GetProjectCpmOptions().remanentZone = 128;
        manager.resize(900, 560);
        manager.move(30, 30);
        manager.show();
        manager.UpdateTree(false);
        // Making the page's node current is what enters the page and brings it into the window.
        manager.TheTree->setCurrentItem(manager.ItemOf(manager.FindNodeWithData(program->NodeCookie(0))));
        manager.TheTree->expandAll();
        // Save stands to the left of ok, so a picture that failed does not keep the next ones from
        // being tried, while ok still remembers the failure.
        ok = windowpicture::Save(manager, arguments->folder + "/program-page" + arguments->suffix) && ok;
        manager.show();
        manager.TheTree->setCurrentItem(manager.ItemOf(manager.FindNodeWithData(cpm->NodeCookie(0))));
        ok = windowpicture::Save(manager, arguments->folder + "/cpm-page" + arguments->suffix) && ok;
        manager.show();
        manager.TheTree->setCurrentItem(manager.ItemOf(manager.FindNodeWithData(compiler->NodeCookie(0))));
        ok = windowpicture::Save(manager, arguments->folder + "/compiler-page" + arguments->suffix) && ok;
        // The pages are unbound while they and the manager still exist, and before the compiler is
        // deleted and the class object revoked.
        manager.UnbindAllHolders();
    }
    DeleteXCompiler380();
    CoRevokeClassObject(cookie);
    return ok ? 0 : 1;
}
