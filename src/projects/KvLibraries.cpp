/*
 * Insert keeps the library list free of duplicates by making each name an absolute path before it
 * is compared or stored: both forms go through InsertAt, which calls SetAbsPath and then searches
 * with TestDupFunc, ignoring letter case. SetRelPath goes the other way, for writing names out.
 * Bare names belong to the system library folder and names with a folder to the open project, so
 * results depend on which project is current.
 */
#include "KvLibraries.h"

#include "platform/win/Files.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvPaths.h"
#include "KvProject.h"

#include <strings.h>

std::string KvLibraries::FSystemLibDir;

KvLibraries& GetCurrentLibraries() {
    static KvLibraries libraries(32, 32);
    return libraries;
}

KvLibraries::KvLibraries(int initialSize, int growBy)
    : m_nInitialSize(initialSize), m_nGrowBy(growBy), m_Libs(initialSize, growBy) {}

void KvLibraries::Clear() {
    // The collection forgets its grow step when emptied; it is given back.
    m_Libs.RemoveAll();
    m_Libs.SetSize(m_nInitialSize, m_nGrowBy);
}

// The pointer leads into the stored record, so it must not be kept across a change to the list.
const char* KvLibraries::FileAt(int index) const {
    if (index < 0 || index >= m_Libs.GetCount())
        return nullptr;
    return m_Libs.GetData()[index].FName;
}

const std::string& KvLibraries::GetSystemLibDir() {
    if (FSystemLibDir.empty()) {
        std::string dir = ExpandPathMacros("$(LIB)", GetPathMacros(0, true));
        // Callers append the "/" themselves; a lone "/" is kept.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        FSystemLibDir = dir;
    }
    return FSystemLibDir;
}

std::string KvLibraries::SetAbsPath(const char* path) const {
    std::string text = platform::ConvertStoredPath(path != nullptr ? path : "");
    if (SplitPath(text).dir.empty())
        return GetSystemLibDir() + "/" + text;
    return GetCurrentProject().SetAbsPath(text.c_str());
}

std::string KvLibraries::SetRelPath(const char* path) const {
    std::string text = platform::ConvertStoredPath(path != nullptr ? path : "");
    PathParts parts = SplitPath(text);
    if (parts.dir.empty())
        return text;
    std::string dir = parts.dir;
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    // A file directly in the library folder shrinks to its bare name, which SetAbsPath resolves
    // back to that folder; one in a subfolder goes through the project.
    if (SameFileName(dir, GetSystemLibDir()))
        return parts.name + parts.ext;
    return GetCurrentProject().SetRelPath(text.c_str());
}

bool KvLibraries::TestDupFunc(const KvLibObject& entry, const char* text) {
    return text != nullptr && strcasecmp(entry.FName, text) == 0;
}

int KvLibraries::IndexOfFile(const char* path) const {
    std::string abs = GetCurrentProject().SetAbsPath(path);
    return m_Libs.FindIf([&](const KvLibObject& e) { return TestDupFunc(e, abs.c_str()); });
}

int KvLibraries::Insert(const KvLibObject& entry) { return InsertAt(m_Libs.GetCount(), entry, true); }

int KvLibraries::Insert(int index, const KvLibObject& entry) { return InsertAt(index, entry, false); }

int KvLibraries::InsertAt(int index, const KvLibObject& entry, bool append) {
    std::string abs = SetAbsPath(entry.FName);
    int found = m_Libs.FindIf([&](const KvLibObject& e) { return TestDupFunc(e, abs.c_str()); });
    // A library already listed keeps its place and takes the new flag, so the returned index can
    // differ from the one asked for. ReadMainFileDirectives recognises a duplicate by the
    // unchanged count.
    if (found >= 0) {
        KvLibObject& present = m_Libs[found];
        if (present.IsLib() != entry.IsLib())
            ShowMessageBoxStr(GetApplicationMainWindow(),
                              "Newly included library '" + abs +
                                  "'\nalready included, but has different 'lib' flag.",
                              MB_ICONWARNING, "KvLibraries");
        present.SetLib(entry.IsLib());
        return found;
    }
    KvLibObject e(abs.c_str(), entry.IsLib());
    if (append)
        return m_Libs.Add(e);
    m_Libs.InsertAt(index, e);
    return index;
}
