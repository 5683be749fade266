// A build of the real compiler through its adapter fills the first messages window.
#include "shell/windows/TxMessagesForm.h"
#include "support/QtWindowsEnvironment.h"

#include "compiler/adapter/XCompiler380.h"
#include "kvutils/controls/TxListBox.h"
#include "symbmngr/KvSymbolTables.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Plays the project model for the compiler, which takes everything outside itself through the
// interfaces in XCompilerEnvironment. The project has one source file and no libraries, so the
// messages can come from that file alone.
class OneFileProject : public IXProjectModel {
public:
    std::string GetMainFile() override { return mainFile; }
    std::string GetProjectFile() override { return projectFile; }
    bool IsIecProject() override { return false; }
    std::string GetPathMacros() override { return macros; }
    int GetFileCount() override { return 1; }
    // Given relative to the project, while mainFile holds the full path of the same file.
    std::string GetFilePath(int) override { return "demo.kas"; }
    bool IsLibraryFile(int) override { return false; }
    void SetSymbolRange(int, int, int) override {}
    // Ranges handed to SetSymbolRange are not kept; an empty one is reported every time.
    void GetSymbolRange(int, int& first, int& count) override { first = count = 0; }
    // The path comes back unchanged and both flags are cleared, so no file counts as a listed
    // library.
    std::string GetProjectLibraryPath(const std::string& path, bool& listed, bool& withLibFlag) override {
        listed = withLibFlag = false;
        return path;
    }
    std::string mainFile, projectFile, macros;
};

// Offers no outside translator: every file gets 0, and the output flag is still set so that the
// caller never reads an unset value.
class NoTranslators : public IXTranslators {
public:
    DWORD FindCompilerForFile(const std::string&, bool& onUiThread) override {
        onUiThread = false;
        return 0;
    }
};

// Reports no open editor for any file, so the text compiled is the one on disk.
class NoEditors : public IXEditors {
public:
    bool GetEditorText(const std::string&, std::vector<char>&) override { return false; }
    void SaveFile(const std::string&) override {}
};

// Fixed values that agree with the "#PROGRAM DEMO, V1.0" line of the source: name DEMO, version 1,
// subversion 0.
class Identification : public IXProgramIdentification {
public:
    std::string GetProgramName() override { return "DEMO"; }
    int GetProgramVersion() override { return 1; }
    int GetProgramSubVersion() override { return 0; }
    std::string GetFirmName() override { return "Test"; }
    bool IsLibraryCrypted() override { return false; }
};

TEST(BuildMessages, AFaultyProgramsErrorsReachTheFirstWindow) {
    std::string pattern = (fs::temp_directory_path() / "korvel-build-msgs-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const std::string dir = pattern;
    std::ofstream(dir + "/demo.kas") << "#PROGRAM DEMO, V1.0\nBOGUS R1\n";

    // Both message windows exist before the build. They are not passed to KvMessagesBuildWindows,
    // which has to find the first one by itself.
    TxMessagesForm first(1);
    std::unique_ptr<TxMessagesForm> second(TxMessagesForm::Second());
    KvSymbolTables symbols;
    // The global tables point at a local object, so they are set before the build and reset to
    // null before the object goes out of scope.
    SetSymbolTables(&symbols);
    OneFileProject project;
    project.mainFile = dir + "/demo.kas";
    project.projectFile = dir + "/demo.kpr";
    project.macros = "$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen";
    NoTranslators translators;
    NoEditors editors;
    KvMessagesBuildWindows windows;
    Identification identification;
    XCompiler380* compiler = NewXCompiler380(false);
    XCompilerEnvironment env;
    // The environment holds plain pointers to the locals above, which therefore have to live until
    // the compiler is deleted.
    env.project = &project;
    env.translators = &translators;
    env.editors = &editors;
    env.windows = &windows;
    env.identification = &identification;
    compiler->SetEnvironment(env);
    compiler->SetPathMacros(project.macros.c_str());
    compiler->SetIncludeDirs(dir.c_str());

    const int errors = compiler->CompileProgram(nullptr, 0, nullptr);
    // From here on the compiler pointer must not be used. The messages checked below are in the
    // window's store and outlast the compiler.
    DeleteXCompiler380();
    SetSymbolTables(nullptr);
    // Lets the windows handle whatever the build has queued before their lists are counted.
    QApplication::processEvents();

    EXPECT_GT(errors, 0);
    const KvMessageStore& store = first.Store();
    ASSERT_GT(store.Count(), 0);
    int errorLines = 0;
    for (int i = 0; i < store.Count(); ++i) {
        EXPECT_TRUE(store.Record(i).removable) << store.Line(i);
        if (store.Record(i).error) {
            ++errorLines;
            EXPECT_EQ(store.Record(i).line, 2) << store.Line(i);
            EXPECT_NE(store.Line(i).find("demo.kas (2): unknown instruction"), std::string::npos) << store.Line(i);
        }
    }
    // Other messages may stand in the store, but the single fault must give a single error record.
    EXPECT_EQ(errorLines, 1);
    // The list shows one row for each stored message, and the second window has received nothing
    // from the build.
    EXPECT_EQ(first.ListBox()->count(), store.Count());
    EXPECT_EQ(second->ListBox()->count(), 0);
    fs::remove_all(dir);
}

} // namespace
