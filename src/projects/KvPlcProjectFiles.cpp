/*
 * Creates the files of a new controller project and sets the current project, the program
 * identification and the compiler options to match. The order matters: the model is cleared first,
 * the project and main files are written next, and only then is the model bound to the path,
 * because that step looks for the main file on disk. The source is inserted after that, since its
 * stored name depends on the project's folder. A false return leaves the steps already done in
 * place.
 */
#include "KvPlcProjectFiles.h"

#include "KvMainFileDirectives.h"
#include "KvPrjObject.h"
#include "KvProgramIdentification.h"
#include "KvProject.h"
#include "KvTextLines.h"
#include "compiler/Compiler380.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "PlcProjectFile.h"

#include <cstdio>
#include <exception>
#include <vector>

namespace {

bool AskOverwrite(HWND owner, int introId, const std::string& file) {
    return ShowMessageBoxStr(owner, GetMsgStr(introId) + file + GetMsgStr(2918), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Asks before an existing file goes; false when the user keeps it or it cannot be deleted.
bool ReplaceExisting(HWND owner, const std::string& file) {
    if (!platform::FileExists(file))
        return true;
    if (!AskOverwrite(owner, 2917, file))
        return false;
    // The path is resolved to the name on disk first, because std::remove matches case exactly on
    // Linux.
    if (std::remove(platform::ResolveExistingPath(file).c_str()) != 0) {
        ShowMessageBoxStr(owner, GetMsgStrWith(2919, file), MB_ICONERROR);
        return false;
    }
    return true;
}

} // namespace

// With base "/p/Prj" and ".prj", an existing file Prj1.prj and an existing folder Prj2 give
// "/p/Prj3.prj". Nothing is created here, so the name is not reserved.
std::string FirstFreeNumberedName(const std::string& base, const std::string& extension) {
    for (unsigned long n = 1;; ++n) {
        const std::string numbered = base + std::to_string(n);
        if (!platform::FileExists(numbered + extension) && !platform::DirectoryExists(numbered))
            return numbered + extension;
    }
}

bool CreatePlcProjectFiles(HWND owner, const std::string& projectFile) {
    KvProject& project = GetCurrentProject();
    // This happens before the first question, so a No there already leaves no project open and the
    // libraries emptied.
    project.Clear(true);
    if (!ReplaceExisting(owner, projectFile))
        return false;
    // The header writer reports its own failure and leaves no file behind.
    if (!WritePlcFileHeader(owner, projectFile))
        return false;

    std::string mainFile = projectFile;
    ChangeFileExtension(mainFile, ".kak");
    if (!ReplaceExisting(owner, mainFile))
        return false;
    const PathParts parts = SplitPath(projectFile);
    KvProgramIdentification& identification = GetProgramIdentification();
    // Without the reset, version, history and author texts of the project open before would carry
    // over.
    identification.Reset();
    try {
        // An installed naming rule may throw. The name then stays as Reset left it, empty, which
        // is why the handler sets one itself.
        identification.SetProgramName(parts.name);
    } catch (const std::exception& e) {
        // No unique variant: the user is told, and the project keeps its file's name.
        identification.ProgramName = KvProgramIdentification::NormalizeProgramName(parts.name);
        ShowMessageBoxStr(owner, e.what(), MB_ICONERROR);
    }
    if (!WriteFileAtomically(mainFile, JoinTextLines(NewMainFileLines(identification.ProgramName)))) {
        ShowMessageBoxStr(owner, GetMsgStr(10011) + mainFile + "'.", MB_ICONERROR);
        return false;
    }

    // The main file has to exist by now, as SetPrjFile takes it over only when readable. The false
    // keeps the process's current folder.
    project.SetPrjFile(projectFile.c_str(), false);
    Compiler380::GetDefaultCpmOptions(GetProjectCpmOptions());

    std::string source = projectFile;
    ChangeFileExtension(source, ".kor");
    // On No the existing source is kept and becomes the project's first file.
    if (platform::FileExists(source) && AskOverwrite(owner, 10017, source))
        std::remove(platform::ResolveExistingPath(source).c_str());
    // After a Yes the old source is gone and the empty frame is written; after a No the file still
    // exists and this write is skipped.
    if (!platform::FileExists(source) && !WriteFileAtomically(source, "P 0\r\nE 0\r\n")) {
        ShowMessageBoxStr(owner, GetMsgStr(10018) + source + "'!", MB_ICONERROR);
        return false;
    }
    // Insert turns the absolute path into one relative to the project folder.
    project.Insert(KvPrjObject(source.c_str(), false, false));
    WriteMainFileDirectives(owner);
    return true;
}
