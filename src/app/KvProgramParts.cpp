#include "KvProgramParts.h"

#include "editor/forms/TMainFormEditors.h"
#include "operations/windows/TMainFormPlc.h"
#include "projects/windows/KvMainFormProjects.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "projects/windows/TKvProjectFilesForm.h"
#include "projects/windows/TKvProjectsForm.h"
#include "shell/windows/TMainForm.h"
#include "symbmngr/windows/TTestSymbMngr.h"

#include <QPointer>

#include <cstring>
#include <memory>
#include <string>

KvEnvironmentParts ProgramParts() {
    // The projects window opens a group through the project side, which is made after it and goes first.
    struct Shared {
        QPointer<TKvProjectFilesForm> projectFiles;
        QPointer<TKvProjectsForm> projects;
        KvMainFormProjects* side = nullptr;
        TMainFormPlc* plc = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    KvEnvironmentParts parts;
    parts.windows = RunLongWindowTable();
    for (KvRunLongWindow& row : parts.windows) {
        if (std::strcmp(row.name, "TKvPrjMngrForm") == 0)
            row.create = [](TMainForm& main) -> TForm* { return new TKvPrjMngrForm(&main); };
        else if (std::strcmp(row.name, "TKvProjectFilesForm") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                shared->projectFiles = new TKvProjectFilesForm(&main);
                return shared->projectFiles.data();
            };
        else if (std::strcmp(row.name, "TKvProjectsForm") == 0)
            row.create = [shared](TMainForm& main) -> TForm* {
                shared->projects = new TKvProjectsForm(&main);
                shared->projects->OpenProjectGroupFile = [shared](const std::string& file) {
                    if (shared->side)
                        shared->side->OpenProjectGroupFile(file, false, false);
                };
                return shared->projects.data();
            };
        else if (std::strcmp(row.name, "TTestSymbMngr") == 0)
            row.create = [](TMainForm& main) -> TForm* {
                // The symbol manager's developer window waits hidden for the Tools command ("-UseTestSymbMngr").
                auto* window = new TTestSymbMngr(&main);
                window->hide();
                return window;
            };
    }
    // The editor windows' owner.
    parts.mainWindowHelpers = [shared](TMainForm& main) -> std::shared_ptr<void> {
        auto editors = std::make_shared<TMainFormEditors>(main);
        KvMainFormOwners owners = main.Owners();
        owners.editor = editors.get();
        main.SetOwners(owners);
        // The controller's owner registers itself; it goes with the editors' owner.
        auto plc = std::make_shared<TMainFormPlc>(main);
        shared->plc = plc.get();
        return std::shared_ptr<void>(new std::pair(editors, plc), [shared](void* made) {
            auto* both = static_cast<std::pair<std::shared_ptr<TMainFormEditors>, std::shared_ptr<TMainFormPlc>>*>(made);
            shared->plc = nullptr;
            both->second.reset();
            delete both;
        });
    };
    parts.loadIdeRegistryOptions = [] { LoadIdeRegistryOptions(); };
    parts.projectCallbacks = [shared](TMainForm& main, TForm& prjMngr) -> std::shared_ptr<void> {
        auto* side = new KvMainFormProjects(main, static_cast<TKvPrjMngrForm&>(prjMngr));
        shared->side = side;
        side->OnLoadCompiledProgram = [shared] {
            if (shared->plc)
                shared->plc->LoadCompiledProgram();
        };
        side->OnSaveCompiledProgram = [shared] {
            if (shared->plc)
                shared->plc->SaveCompiledProgram();
        };
        return std::shared_ptr<void>(side, [shared](void* made) {
            shared->side = nullptr;
            delete static_cast<KvMainFormProjects*>(made);
        });
    };
    // The project's files and the groups share the left site with the open files.
    parts.placeInDefaultLayout = [shared](TMainForm& main) {
        for (TxDockForm* form : {static_cast<TxDockForm*>(shared->projectFiles.data()),
                                 static_cast<TxDockForm*>(shared->projects.data())})
            if (form)
                main.DockForm(form, main.GetLeftPane(), KvDockAlign::Client);
    };
    parts.createOptionPages = [](TMainForm& main) { CreateProjectManagerPages(&main); };
    return parts;
}
