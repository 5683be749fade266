// The main window with the program's own windows (the breakpoint list among them), the inspector's
// program (PouInspectorProgram.h) built by the compiler, its source file beside it and the units declared
// in the main window's symbol manager; sent to the simulated controller (series C) and run where a test
// asks.
#pragma once

#include "app/KvProgramParts.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/adapter/XCompiler380.h"
#include "debugger/KvDebugContext.h"
#include "debugger/windows/TKvBreakpointsForm.h"
#include "debugger/windows/TKvPouInspectorText.h"
#include "editor/TxSynDebugInfo.h"
#include "editor/forms/TMainFormEditors.h"
#include "editor/forms/TxSynEditForm.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/controls/TKvTreeView.h"
#include "kvutils/controls/TxListBox.h"
#include "platform/commservers/sim/SimServer.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/CompiledProgram.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"
#include "support/QtWindowsEnvironment.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "debugger/windows/TKvBreakCondionDialog.h"
#include "PaintedTexts.h"
#include "DebuggerWindowsSupport.h"
#include "ProgramWindowsFixture.h"
#include "PouInspectorProgram.h"

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <cstring>
#include <filesystem>
#include <fstream>

class PouInspectorTest : public ProgramWindowsTest {
protected:
    void SetUp() override {
        ProgramWindowsTest::SetUp();
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
        std::error_code ec;
        previousFolder = std::filesystem::current_path(ec);
        ASSERT_NO_FATAL_FAILURE(Build());
    }
    void TearDown() override {
        for (TKvPouInspectorText* i : std::vector<TKvPouInspectorText*>(TKvPouInspectorText::PouInspectorList()))
            delete i;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ProgramWindowsTest::TearDown();
        std::error_code ec;
        if (!previousFolder.empty())
            std::filesystem::current_path(previousFolder, ec);
        program.reset();
    }
    // The program compiled (the unit's file "main.st" is found from the working folder) and declared.
    void Build() {
        DeleteXCompiler380();
        program = std::make_unique<CompiledProgram>();
        std::error_code ec;
        std::filesystem::current_path(program->dir, ec);
        ASSERT_FALSE(ec);
        ASSERT_TRUE(program->compiler->CompileMainFile(program->dir, kInspectorSource, 6, true));
        program->compiler.reset();
        ASSERT_TRUE(DeclareInspectorUnits(*main->SymbolTables()));
        source = (std::filesystem::path(program->dir) / "main.st").string();
        std::ofstream(source, std::ios::binary) << InspectorSourceText();
    }
    // Connected to the simulated controller (series C), the program sent and running.
    void SendAndRun() {
        main->Plc()->OnGetProjectCpu = [](int& type) { return type = 6, true; };
        ASSERT_EQ(main->Plc()->ConnectPort(0, 3, 1, 6), 0);
        ASSERT_TRUE(WaitFor([this] { return status.passes > 0; })) << "no pass";
        TPlcClass* plc = main->Plc();
        TCommContext ctx;
        ASSERT_TRUE(HoldForSending(ctx));
        ASSERT_TRUE(plc->transmiteProg(ctx)) << ctx.ReplyCode;
        // The maps read again: the controller's program is the compiled one.
        ASSERT_TRUE(plc->Init(ctx, true));
        ASSERT_TRUE(plc->setMode(2, 0, ctx));
        plc->ReleaseSemaphore(ctx);
        ASSERT_TRUE(WaitFor([plc] { return plc->getMode() == 2 && plc->GetProgramCRCEquals(); }))
            << "mode " << plc->getMode();
    }
    // An inspector made as the main window's command makes it, shown.
    TKvPouInspectorText* Open(const char* instance = "INST") {
        TKvPouInspectorText* i = TKvPouInspectorText::CreatePouInspector(*main, instance);
        QApplication::processEvents();
        return i;
    }
    static std::string Text(const QLabel* label) { return label->text().toStdString(); }
    static QTreeWidgetItem* Item(TKvPouInspectorText& i, const char* prefix) {
        for (int n = 0; n < i.ContextTree->NodeCount(); ++n)
            if (QTreeWidgetItem* item = i.ContextTree->NodeAt(n); item->text(0).startsWith(prefix))
                return item;
        return nullptr;
    }
    // Passes until the inspector's value column shows a value on the editor line (a bounded wait).
    bool WaitForValue(TKvPouInspectorText& i, int editorLine) {
        return WaitFor([&] {
            const std::vector<std::string> rows = i.VarDebugDG->DrawnTexts();
            const int row = editorLine - i.Editor->TopLine();
            return row >= 0 && row < static_cast<int>(rows.size()) && rows[std::size_t(row)].find('$') != std::string::npos;
        });
    }
    std::string Row(TKvPouInspectorText& i, int editorLine) {
        const std::vector<std::string> rows = i.VarDebugDG->DrawnTexts();
        const int row = editorLine - i.Editor->TopLine();
        return row >= 0 && row < static_cast<int>(rows.size()) ? rows[std::size_t(row)] : std::string();
    }

    std::unique_ptr<CompiledProgram> program;
    std::string source;
    std::filesystem::path previousFolder;
    std::vector<std::string> boxes;
};
