// The main window's side of a build: prepares the environment, asks the windows whether the build
// may start, shows the build window modally while the compiler thread compiles, then tells the
// windows the result and enables what needs a compiled program; and writes the compiled project
// as a library. User-interface thread only.
#pragma once

#include "IKvBuildHost.h"

#include "shell/IKvBuildCommands.h"

#include <ctime>
#include <functional>
#include <string>
#include <vector>

class TCompilerForm;
struct XUsedLibrary;

class KvBuildDriver : public IKvBuildCommands {
public:
    KvBuildDriver(IKvBuildHost& host, TCompilerForm& form);

    bool CompileOrBuild(bool rebuild, bool libraryBuild, bool closeWhenDone) override;
    void SaveProjectAsLibrary(bool hadErrors, bool report) override;
    void DecompileProgram() override;

    // The library file the identification page names in the folder ("<folder>/MOTORS_V12_00000007.klb").
    static std::string LibraryFileName(const std::string& folder);
    // The text of the status box after a library was written: where it went and what it depends on.
    static std::string LibraryStatusText(const std::string& folder, const std::string& fileName,
                                         const std::vector<XUsedLibrary>& used);
    // The folder for new libraries: the project group's when chosen and given, else the system's.
    std::string LibraryFolder();

    // Today's date for the build number; tests set another clock.
    std::function<std::time_t()> Clock = [] { return std::time(nullptr); };
    // The build window's modal result of the last build (0 when none was shown).
    int LastModalResult() const { return m_ModalResult; }

private:
    void DeleteTemporaryFiles();
    void FillLibraryIdentification();

    IKvBuildHost& m_Host;
    TCompilerForm& m_Form;
    int m_ModalResult = 0;
};
