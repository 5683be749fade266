/*
 * Builds the "name=value" list that ExpandPathMacros reads, with values from replaceable source
 * functions or their defaults. The sources are shared by all threads under one mutex; readers take
 * a copy of them and call the copy.
 */
#include "KvPathMacros.h"

#include "platform/win/Files.h"
#include "KvPaths.h"
#include "KvUserFolders.h"
#include "platform/win/UserFolders.h"

#include <mutex>

namespace {

struct Sources {
    std::function<std::string()> programFile;
    std::function<std::string()> documentsDir;
    std::function<std::string(HWND)> projectsDir;
};

std::mutex g_mutex;
Sources g_sources;

// Returns a copy so that the sources run after the lock is released. A source may then call back
// into this code without blocking on the mutex, which is not recursive.
Sources Current() {
    std::lock_guard lock(g_mutex);
    return g_sources;
}

} // namespace

void SetPathMacrosProgramFile(std::function<std::string()> source) {
    std::lock_guard lock(g_mutex);
    g_sources.programFile = std::move(source);
}

void SetPathMacrosDocumentsDir(std::function<std::string()> source) {
    std::lock_guard lock(g_mutex);
    g_sources.documentsDir = std::move(source);
}

void SetUserProjectsDirSource(std::function<std::string(HWND control)> source) {
    std::lock_guard lock(g_mutex);
    g_sources.projectsDir = std::move(source);
}

std::string GetUserProjectsDir(HWND control) {
    Sources sources = Current();
    return sources.projectsDir ? sources.projectsDir(control) : GetUserProjectsDir();
}

void GetPathMacros(HWND control, bool programMacrosOnly, std::string& text) {
    Sources sources = Current();
    std::string programFile = sources.programFile ? sources.programFile() : platform::GetProgramFile();
    // SplitPath leaves the "/" at the end of the folder. It is removed because the entries below
    // add their own: "/opt/kv/app" gives "/opt/kv" and then "/opt/kv/Lib", while "/app" gives an
    // empty folder and "/Lib".
    std::string folder = SplitPath(platform::ConvertStoredPath(programFile)).dir;
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();

    text = "$(KORVEL)=" + folder;
    text += ";$(LIB)=" + folder + "/Lib";
    text += ";$(SYSTEM)=" + folder + "/System";
    std::string documents = sources.documentsDir
                                ? sources.documentsDir()
                                : platform::GetUserFolder(platform::UserFolder::Documents);
    // Without a documents folder the entry is left out, so expansion leaves "$(DOCUMENTS)"
    // standing in a path instead of replacing it with nothing.
    if (!documents.empty())
        text += ";$(DOCUMENTS)=" + documents;
    if (!programMacrosOnly) {
        text += ";$(PROJECTS)=" + GetUserProjectsDir(control);
        text += ";$(SYSGEN)=Sysgen";
        text += ";$(LOCALLIB)=LocalLib";
    }
}

std::string GetPathMacros(HWND control, bool programMacrosOnly) {
    std::string text;
    GetPathMacros(control, programMacrosOnly, text);
    return text;
}

void GetSystemFolderPath(std::string& text) {
    // Control 0 is enough here: with programMacrosOnly set, the projects source is not asked.
    text = ExpandPathMacros("$(SYSTEM)/", GetPathMacros(0, true));
}
