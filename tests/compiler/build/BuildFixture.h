// A real project in a temporary folder built by the real compiler through the build driver and the
// build window: the main window, an editor and the first messages window as forms that record the
// private messages they get, the main window's side of the driver as a recording fake.
#pragma once

#include "compiler/build/IKvBuildHost.h"
#include "compiler/build/KvBuildDriver.h"
#include "compiler/build/TCompilerForm.h"

#include "support/AdapterFixture.h"
#include "plccomm/TPlcClass.h"
#include "platform/vcl/TForm.h"
#include "shell/KvCurrentProjectModel.h"
#include "shell/windows/TxMessagesForm.h"
#include "symbmngr/KvSymbolTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// One message a form got, or one call of the host ("host", msg 0, the call's name).
struct BuildLogEntry {
    std::string who;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string call;
};

class BuildLog {
public:
    std::vector<BuildLogEntry> entries;
    // The messages (and host calls) one form got, as "33818", "35421:1", "33819:1:0".
    std::vector<std::string> Of(const std::string& who) const;
    // Index of the first entry matching who and text (as Of writes it); -1 when none.
    int IndexOf(const std::string& who, const std::string& text) const;
};

// Records the build's private messages to the form through a hook on its window procedure.
void RecordBuildMessages(TCustomForm& form, const std::string& who, BuildLog& log);

// A window that answers the build's queries as an editor does.
class RecordingForm : public TForm {
public:
    RecordingForm(const std::string& who, BuildLog& log);
    std::string fileName;  // written into the 33856 query's text
    LRESULT startAnswer = 0; // the answer to 33818
protected:
    void WndProc(TMessage& message) override;
};

class FakeBuildHost : public IKvBuildHost {
public:
    explicit FakeBuildHost(BuildLog& log) : log_(log) {}
    HWND MainWindow() override { return main; }
    HWND FirstMessagesWindow() override { return messages; }
    KvBuildPreferences Preferences() override { return preferences; }
    TPlcClass* Plc() override { return plc; }
    void HideInspectors() override { Call("HideInspectors"); }
    void RebuildInspectorMenu(bool units) override { Call(units ? "RebuildInspectorMenu:1" : "RebuildInspectorMenu:0"); }
    void RecreateInspectors() override { Call("RecreateInspectors"); }
    void ProgramChanging() override { Call("ProgramChanging"); }
    void ProgramLoaded() override { Call("ProgramLoaded"); }
    void SaveAll() override { Call("SaveAll"); }
    void UpdatePlcCommands() override { Call("UpdatePlcCommands"); }
    void UpdateProgramCommands() override { Call("UpdateProgramCommands"); }
    void EnablePrintProject(bool enable) override { printProject = enable; }
    void EnableSaveAsLibrary(bool enable) override { saveAsLibrary = enable; }
    HWND LastActiveDockWindow() override { return lastActive; }
    void ShowIdeWindow(HWND window) override { shown.push_back(window); }
    bool MemoTablesEnabled() override { return memoTables; }
    void ExportIecPublicSymbols() override { Call("ExportIecPublicSymbols"); }
    bool LibrariesInGroupFolder() override { return inGroupFolder; }
    std::string ProjectGroupFolder() override { return groupFolder; }
    void OpenFileInEditor(const std::string& fileName) override { Call("OpenFileInEditor:" + fileName); }
    void RequestPlcReinit() override { Call("RequestPlcReinit"); }

    HWND main = 0, messages = 0, lastActive = 0;
    KvBuildPreferences preferences;
    TPlcClass* plc = nullptr;
    bool printProject = true, saveAsLibrary = true, memoTables = false, inGroupFolder = false;
    std::string groupFolder;
    std::vector<HWND> shown;

private:
    void Call(const std::string& name) { log_.entries.push_back({"host", 0, 0, 0, name}); }
    BuildLog& log_;
};

// The project's view with the test's path macros (the system definitions from the sources).
class TestProjectModel : public KvCurrentProjectModel {
public:
    std::string GetPathMacros() override { return macros; }
    std::string GetMainFile() override {
        if (failure)
            throw std::runtime_error(failure);
        return KvCurrentProjectModel::GetMainFile();
    }
    std::string macros;
    const char* failure = nullptr; // the main file's question raises this

};

class BuildTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The project "demo.kpr" with its main file "demo.kak" holding the text, and further sources.
    void WriteProject(const std::string& mainText);
    void Write(const std::string& name, const std::string& text);
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // The first messages window's lines, one per line.
    std::string MessageLines() const;
    // Runs act when the build window shows its result (button OK), inside the modal run.
    void WhenDone(std::function<void()> act);
    // A key on the build window's button.
    void PressEscape();

    std::string dir;
    BuildLog log;
    std::unique_ptr<KvSymbolTables> symbols;
    XCompiler380* compiler = nullptr;
    TestProjectModel project;
    FakeTranslators translators;
    FakeEditors editors;
    std::unique_ptr<TxMessagesForm> first;
    std::unique_ptr<TxMessagesForm> second;
    KvMessagesBuildWindows messageWindows;
    std::unique_ptr<TCompilerForm> form;
    std::unique_ptr<KvCompilerFormWindows> buildWindows;
    std::unique_ptr<RecordingForm> mainForm, editor;
    std::unique_ptr<TPlcClass> plc;
    FakeBuildHost host{log};
    std::unique_ptr<KvBuildDriver> driver;
};
