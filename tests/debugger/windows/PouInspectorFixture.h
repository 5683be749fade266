// The main window with the program's own windows (the breakpoint list among them), a program of two
// function blocks built by the compiler, its source file beside it and the units declared in the
// main window's symbol manager; sent to the simulated controller (series C) and run where a test asks.
// FB1 (instance INST) counts n up on every call and calls FB2 four times (INNER, OTHER on one line,
// THIRD with FOURTH named only in a comment on the next); FB2 counts its k.
#pragma once

#include "app/KvProgramParts.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/ProgSpaceClass.h"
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
#include "PassingOwners.h"

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <cstring>
#include <filesystem>
#include <fstream>

inline const char* const kInspectorSource = "#PROGRAM T\n"
                                            "#srcfile 'main.st'\n"
                                            "#DEFPOU FB1 BYTE step, BYTE n, BYTE out\n"
                                            "#DEFPOU FB2 BYTE k\n"
                                            "#REG FB1 INST\n"
                                            "#REG FB2 INNER\n"
                                            "#REG FB2 OTHER\n"
                                            "#REG FB2 THIRD\n"
                                            "#REG FB2 FOURTH\n"
                                            "P 0\n"
                                            "  LEA INST\n"
                                            "  CAL FB1_L0\n"
                                            "  JMP SKIP\n"
                                            "#POU FB1\n"
                                            "#srcline 20\n"
                                            "FB1_L0:\n"
                                            "#srcline 21\n"
                                            "  LD n\n"
                                            "  ADD 1\n"
                                            "  WR n\n"
                                            "#DEBUG BYTE n\n"
                                            "#srcline 22\n"
                                            "  LEA INNER\n"
                                            "  CAL FB2_L0\n"
                                            "  LEA OTHER\n"
                                            "  CAL FB2_L0\n"
                                            "#srcline 23\n"
                                            "  LEA THIRD\n"
                                            "  CAL FB2_L0\n"
                                            "  LEA FOURTH\n"
                                            "  CAL FB2_L0\n"
                                            "#srcline 24\n"
                                            "  LD n\n"
                                            "  WR out\n"
                                            "#DEBUG BYTE out\n"
                                            "  RET\n"
                                            "#ENDPOU\n"
                                            "#POU FB2\n"
                                            "#srcline 40\n"
                                            "FB2_L0:\n"
                                            "#srcline 41\n"
                                            "  LD k\n"
                                            "  ADD 1\n"
                                            "  WR k\n"
                                            "#DEBUG BYTE k\n"
                                            "  RET\n"
                                            "#ENDPOU\n"
                                            "SKIP:\n"
                                            "E\n";

// The source lines the translator numbered.
inline std::string InspectorSourceText() {
    std::string text;
    for (int line = 1; line <= 45; ++line) {
        switch (line) {
        case 20: text += "FUNCTION_BLOCK FB1"; break;
        case 21: text += "  n := n + 1;"; break;
        case 22: text += "  INNER(); OTHER();"; break;
        case 23: text += "  THIRD(); (* FOURTH *)"; break;
        case 24: text += "  out := n;"; break;
        case 40: text += "FUNCTION_BLOCK FB2"; break;
        case 41: text += "  k := k + 1;"; break;
        default: text += "(* " + std::to_string(line) + " *)"; break;
        }
        text += "\n";
    }
    return text;
}

class PouInspectorTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        ASSERT_NE(main, nullptr);
        debugContext = std::make_unique<KvDebugContext>();
        parts = ProgramParts();
        helpers = parts.mainWindowHelpers(*main);
        KvMainFormOwners o = main->Owners();
        o.plc = &status;
        status.mainWindow = main->Handle();
        main->SetOwners(o);
        for (KvRunLongWindow& row : parts.windows)
            if (std::strcmp(row.name, "TKvBreakpointsForm") == 0)
                breakpoints = static_cast<TKvBreakpointsForm*>(row.create(*main));
        ASSERT_NE(breakpoints, nullptr);
        main->BuildDefaultLayout();
        parts.placeInDefaultLayout(*main);
        editors = dynamic_cast<TMainFormEditors*>(main->Owners().editor);
        ASSERT_NE(editors, nullptr);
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
        delete breakpoints.data();
        helpers.reset();
        MainFormTest::TearDown();
        debugContext.reset();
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
        KvSymbolTables& sm = *main->SymbolTables();
        FunctionBlock(sm, "FB1", {{"step", 0x4}, {"n", 0}, {"out", 0x8}});
        FunctionBlock(sm, "FB2", {{"k", 0}});
        for (const char* name : {"INST"})
            sm.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "FB1", name, 0, 0);
        for (const char* name : {"INNER", "OTHER", "THIRD", "FOURTH"})
            sm.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "FB2", name, 0, 0);
        source = (std::filesystem::path(program->dir) / "main.st").string();
        std::ofstream(source, std::ios::binary) << InspectorSourceText();
    }
    struct Member {
        const char* name;
        int flags;
    };
    static void FunctionBlock(KvSymbolTables& sm, const char* name, const std::vector<Member>& members) {
        const int fb = sm.DeclareFunctionBlock(name, nullptr, "main.st", 1);
        ASSERT_GT(fb, 0);
        for (const Member& m : members)
            sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "BYTE", m.name, 0, m.flags);
        sm.EndOrgUnit(fb);
    }
    // Connected to the simulated controller (series C), the program sent and running.
    void SendAndRun() {
        main->Plc()->OnGetProjectCpu = [](int& type) { return type = 6, true; };
        ASSERT_EQ(main->Plc()->ConnectPort(0, 3, 1, 6), 0);
        ASSERT_TRUE(WaitFor([this] { return status.passes > 0; })) << "no pass";
        TPlcClass* plc = main->Plc();
        plc->AskRestart = false;
        plc->OnGetCompiledImage = [] { return ProgSpaceClass::GetProgSpace(); };
        TCommContext ctx;
        ASSERT_TRUE(plc->AttachServer(ctx));
        ASSERT_EQ(plc->RequestSemaphore(ctx, 5000), 0);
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
    PassingOwners status;
    std::unique_ptr<KvDebugContext> debugContext;
    KvEnvironmentParts parts;
    std::shared_ptr<void> helpers;
    QPointer<TKvBreakpointsForm> breakpoints;
    TMainFormEditors* editors = nullptr;
    std::vector<std::string> boxes;
};
