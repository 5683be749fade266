// The project model's scratch for the targets that read a project's files from disk.
#pragma once

#include "FuzzSupport.h"

#include "platform/vcl/HeadlessWindowLayer.h"
#include "projects/KvLibraries.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"
#include "projects/PlcProjectFile.h"

namespace korvel_fuzz {

// A project folder with its library folder, and the window layer the model's messages go to.
struct ProjectScratch {
    explicit ProjectScratch(const char* prefix) : folder(prefix)
    {
        std::filesystem::create_directory(folder.dir + "/Lib");
    }
    // Other targets of the replay share the model's globals: the folder and the library folder are
    // this target's only while an input runs. Empties the folder but for the library folder.
    void Reset()
    {
        std::filesystem::current_path(folder.dir);
        KvLibraries::SetSystemLibDir(folder.dir + "/Lib");
        folder.Empty("Lib");
        windows.ClearBoxes();
        windows.ClearDeliveries();
        GetCurrentProject().Clear(true);
        GetProgramIdentification().Reset();
        ResetProjectFileOwners();
    }
    ScratchFolder folder;
    // Never destroyed: it would outlive the model's own statics at exit.
    platform::HeadlessWindowLayer& windows = *new platform::HeadlessWindowLayer;
};

} // namespace korvel_fuzz
