/*
 * Loads and saves the binary program files around ReadProgramFiles and WriteProgramFiles, and
 * tells the user the outcome in message boxes. Loading may make a second attempt with the older
 * table extension, and the file name in the error box follows the attempt that failed last. Saving
 * derives the file name from the project's path and the image's central-unit letter.
 */
#include "KvPlcCodeFiles.h"

#include "compiler/CpmOptions.h"
#include "compiler/KvMemoTabSpace.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgramFiles.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "platform/win/Files.h"

namespace {

// The path is taken by value, so the caller's string keeps its own extension.
std::string WithExtension(std::string path, const char* extension) {
    ChangeFileExtension(path, extension);
    return path;
}

std::string NameOnly(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string CodeFileExtension(char cpuLetter) {
    // The empty result is what SaveCodeFile takes as a refusal. Otherwise 'A' gives ".38A" and 'G'
    // gives ".24G".
    if (cpuLetter == 0)
        return {};
    return std::string(cpuLetter == 'C' || cpuLetter == 'G' ? ".24" : ".38") + cpuLetter;
}

int LoadCodeFile(ProgSpaceClass& image, KvMemoTabSpace& memo, const std::string& chosen) {
    int result = ReadProgramFiles(image, memo, chosen.c_str(), ".ktb", ".mem");
    std::string missing = chosen;
    if (result == kProgramFilesCannotOpen && platform::FileExists(chosen)) {
        // The program file is there: its table space is not.
        missing = WithExtension(chosen, ".ktb");
        if (ShowMessageBoxStr(0, GetMsgStrWith(3318, missing), MB_ICONWARNING | MB_YESNO) == IDYES) {
            // The second attempt names no memo companion. Its result replaces the first one, so
            // damage found here leads to box 3320; answering No keeps the first result and leads
            // to 3319 with the ".ktb" name.
            result = ReadProgramFiles(image, memo, chosen.c_str(), ".tab", nullptr);
            if (result == kProgramFilesCannotOpen)
                missing = WithExtension(chosen, ".tab");
        }
    }
    if (result == kProgramFilesCannotOpen)
        ShowMessageBoxStr(0, GetMsgStrWith(3319, missing), MB_ICONERROR);
    else if (result == kProgramFilesDamaged)
        ShowMessageBoxId(0, 3320, MB_ICONERROR);
    return result;
}

bool SaveCodeFile(const ProgSpaceClass& image, const KvMemoTabSpace& memo, const std::string& projectFile,
                  std::string* written) {
    const std::string extension = CodeFileExtension(GetCpmTypeLetter(image.GetCpmType(0, false)));
    const std::string file = WithExtension(projectFile, extension.c_str());
    // Handed out before writing, so the caller gets the name even when the save fails.
    if (written)
        *written = file;
    // The two emptiness tests come first so that nothing is written without a central-unit letter
    // or a project file. An empty memo table passes no ".mem" extension.
    const bool ok = !extension.empty() && !projectFile.empty() &&
                    WriteProgramFiles(image, memo, file.c_str(), ".ktb", memo.GetLength() ? ".mem" : nullptr) ==
                        kProgramFilesOk;
    ShowMessageBoxStr(0, GetMsgStrWith(ok ? 3322 : 3321, NameOnly(file)), ok ? MB_ICONINFORMATION : MB_ICONERROR);
    return ok;
}
