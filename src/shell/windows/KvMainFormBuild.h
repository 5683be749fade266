// The main window's side of the build driver: what a build asks of the main window, and the build
// objects the main window owns (the build window with its compiler thread, the compiler's build
// windows, the driver).
#pragma once

#include "compiler/build/IKvBuildHost.h"

class IXVariables;
class TMainForm;

class KvMainFormBuildHost : public IKvBuildHost {
public:
    explicit KvMainFormBuildHost(TMainForm& form) : m_Form(form) {}

    HWND MainWindow() override;
    HWND FirstMessagesWindow() override;
    KvBuildPreferences Preferences() override;
    TPlcClass* Plc() override;
    void HideInspectors() override;
    void RebuildInspectorMenu(bool withProgramUnits) override;
    void RecreateInspectors() override;
    void ProgramChanging() override {}
    void ProgramLoaded() override {}
    void SaveAll() override;
    // The program and controller commands follow the new image.
    void UpdatePlcCommands() override;
    void UpdateProgramCommands() override;
    void EnablePrintProject(bool enable) override;
    void EnableSaveAsLibrary(bool enable) override;
    HWND LastActiveDockWindow() override;
    void ShowIdeWindow(HWND window) override;
    bool MemoTablesEnabled() override;
    void ExportIecPublicSymbols() override;
    // The group folder chosen on the compiler options page ("libdir" 0 of the group's options).
    bool LibrariesInGroupFolder() override;
    std::string ProjectGroupFolder() override;
    void OpenFileInEditor(const std::string& fileName) override;
    void RequestPlcReinit() override;

    // The application object's variable splitter, which resolves the exported symbols' addresses;
    // without one nothing is exported.
    IXVariables* Variables = nullptr;

private:
    TMainForm& m_Form;
};
