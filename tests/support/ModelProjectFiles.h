// The application object's project interface over the current project model, as the project files
// window keeps it: for fakes of the lifecycle's host in tests and fuzz targets. Header only, so that the
// fuzz targets need no test library.
#pragma once

#include "platform/com/HResult.h"
#include "projects/KvProject.h"

#include <string>
#include <vector>

namespace model_project_files {

// S_OK when the file came in, S_FALSE when the project lists it already.
inline HRESULT Add(const std::string& file) {
    KvProject& project = GetCurrentProject();
    const int before = project.GetCount();
    if (project.IndexOfFile(project.SetRelPath(file.c_str()).c_str()) < 0)
        project.Insert(KvPrjObject(file.c_str(), false, false));
    return project.GetCount() > before ? S_OK : S_FALSE;
}

// The project's files, absolute.
inline HRESULT List(std::vector<std::string>& files) {
    files.clear();
    const KvProject& project = GetCurrentProject();
    for (int i = 0; i < project.GetCount(); ++i)
        files.push_back(project.SetAbsPath(project.FileAt(i)));
    return S_OK;
}

// The extensions of the file types the lifecycle asks its host for, as the environment registers them.
inline std::string FileTypeExt(int type) {
    switch (type) {
    case 3: return ".kak";
    case 7: return ".sym";
    case 12: return ".prg";
    case 14: return ".dsk";
    case 20: return ".kpr";
    case 21: return ".plc";
    case 22: return ".prj";
    default: return {};
    }
}

inline bool ValidIndex(int index) { return index >= 0 && index < GetCurrentProject().GetCount(); }

} // namespace model_project_files
