// The builds the main window offers to its commands: Compile, Build, Save as library and Decompile call
// these, as do the automation object's Compile and the send command.
#pragma once

class IKvBuildCommands {
public:
    virtual ~IKvBuildCommands() = default;
    // One build; true when it reported errors. False without errors and also when a window
    // refused the start.
    //   Compile (false, false, false), Build (true, false, false), Save as library (true, true, true),
    //   the automation object's Compile (false, false, true).
    virtual bool CompileOrBuild(bool rebuild, bool libraryBuild, bool closeWhenDone) = 0;
    // After a library build: writes the library file, or after errors removes it, and with report
    // tells the outcome.
    virtual void SaveProjectAsLibrary(bool hadErrors, bool report) = 0;
    // The program image of the last build back to assembler text, opened in an editor.
    virtual void DecompileProgram() = 0;
};
