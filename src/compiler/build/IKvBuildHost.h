// What the build driver needs of the main window and of the subsystems it owns: the windows a
// build involves, the commands it enables, the preferences, and the parts that come with later
// subsystems (POU inspectors, option pages, central-unit sinks, public symbol export). Each call
// does what the main window does; tests answer them with a fake.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class TPlcClass;

// The environment preferences a build reads (all on by default).
struct KvBuildPreferences {
    bool beep = true;            // "compsnd"
    bool reloadNewer = true;     // "autorld"
    bool saveAll = true;         // "savbco"
    bool deleteTemporary = true; // "delbco"
};

class IKvBuildHost {
public:
    virtual ~IKvBuildHost() = default;

    virtual HWND MainWindow() = 0;
    // The first messages window, 0 when none.
    virtual HWND FirstMessagesWindow() = 0;
    virtual KvBuildPreferences Preferences() = 0;
    // The controller object, null when none.
    virtual TPlcClass* Plc() = 0;

    // POU inspectors: hidden and recorded before the build, the menu rebuilt after it (the program
    // units offered only without errors), the recorded ones made again after a build without errors.
    virtual void HideInspectors() = 0;
    virtual void RebuildInspectorMenu(bool withProgramUnits) = 0;
    virtual void RecreateInspectors() = 0;

    // The main window's hooks and commands.
    virtual void ProgramChanging() = 0;
    virtual void ProgramLoaded() = 0;
    virtual void SaveAll() = 0;
    virtual void UpdatePlcCommands() = 0;
    virtual void UpdateProgramCommands() = 0;
    virtual void EnablePrintProject(bool enable) = 0;
    virtual void EnableSaveAsLibrary(bool enable) = 0;
    // The last active dockable window (0: none) and showing a window of the environment.
    virtual HWND LastActiveDockWindow() = 0;
    virtual void ShowIdeWindow(HWND window) = 0;

    // The central-unit sinks' answer whether memo tables are enabled.
    virtual bool MemoTablesEnabled() = 0;
    // The public IEC symbols of the compiled program into the project's public list.
    virtual void ExportIecPublicSymbols() = 0;
    // The compiler options page's choice of the project group folder for new libraries, and that
    // folder as the project manager gives it (empty when it cannot).
    virtual bool LibrariesInGroupFolder() = 0;
    virtual std::string ProjectGroupFolder() = 0;

    // The decompiled text opens in an editor docked in the central page control; afterwards the
    // communication thread re-initialises the controller connection on its next pass.
    virtual void OpenFileInEditor(const std::string& fileName) = 0;
    virtual void RequestPlcReinit() = 0;
};
