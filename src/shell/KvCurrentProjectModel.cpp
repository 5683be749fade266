/*
 * Answers the compiler's questions by forwarding each one to the current project or its libraries
 * at the moment of the call. Nothing is cached here, so answers follow the project as it changes.
 * File numbers are positions in the project's list, from 0.
 */
#include "KvCurrentProjectModel.h"

#include "kvutils/KvPathMacros.h"
#include "projects/KvLibraries.h"
#include "projects/KvProject.h"

namespace {
// Guards the indexed accesses below; an empty project accepts no number.
bool InList(int file) { return file >= 0 && file < GetCurrentProject().GetCount(); }
} // namespace

std::string KvCurrentProjectModel::GetMainFile() { return GetCurrentProject().GetMainFile(); }

std::string KvCurrentProjectModel::GetProjectFile() { return GetCurrentProject().GetPrjFile(); }

bool KvCurrentProjectModel::IsIecProject() { return GetCurrentProject().IsIECProject(); }

// The leading "::" is needed: without it the name would find this member and not the free
// function.
std::string KvCurrentProjectModel::GetPathMacros() { return ::GetPathMacros(0, false); }

int KvCurrentProjectModel::GetFileCount() { return GetCurrentProject().GetCount(); }

std::string KvCurrentProjectModel::GetFilePath(int file) {
    const char* name = GetCurrentProject().FileAt(file);
    return name ? GetCurrentProject().SetAbsPath(name) : std::string();
}

bool KvCurrentProjectModel::IsLibraryFile(int file) {
    return InList(file) && GetCurrentProject()[file].IsIncludeToLib();
}

// Stored in the project's own file entry, where GetSymbolRange finds it again. A number outside
// the list is ignored here and reads back as 0, 0.
void KvCurrentProjectModel::SetSymbolRange(int file, int first, int count) {
    if (!InList(file))
        return;
    GetCurrentProject()[file].FFirstDecl = first;
    GetCurrentProject()[file].FDeclCount = count;
}

void KvCurrentProjectModel::GetSymbolRange(int file, int& first, int& count) {
    first = InList(file) ? GetCurrentProject()[file].FFirstDecl : 0;
    count = InList(file) ? GetCurrentProject()[file].FDeclCount : 0;
}

std::string KvCurrentProjectModel::GetProjectLibraryPath(const std::string& path, bool& listed, bool& withLibFlag) {
    KvLibraries& libraries = GetCurrentLibraries();
    const int index = libraries.IndexOfFile(path.c_str());
    listed = index >= 0;
    // The index is used only when the file is listed, since a failed search gives a negative one.
    withLibFlag = listed && libraries[index].IsLib();
    return libraries.SetRelPath(path.c_str());
}
