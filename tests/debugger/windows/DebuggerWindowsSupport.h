// What the debugger's window tests share: a program built by the test compiler beside the main
// window, and an editor window over a file with its caret on a line, focused as a click into it.
#pragma once

#include "compiler/adapter/XCompiler380.h"
#include "editor/forms/TMainFormEditors.h"
#include "editor/forms/TxSynEditForm.h"
#include "shell/windows/TMainForm.h"
#include "support/CompiledProgram.h"

#include <QApplication>

#include <memory>
#include <string>

// The main window's compiler makes way (one compiler at a time), and the test compiler goes after the
// build, leaving its results (program image, trace table, symbols) for the windows.
inline ::testing::AssertionResult BuildBesideMainWindow(std::unique_ptr<CompiledProgram>& program,
                                                        const char* source) {
    DeleteXCompiler380();
    program = std::make_unique<CompiledProgram>();
    ::testing::AssertionResult built = program->Compile(source, 4);
    program->compiler.reset();
    return built;
}

inline TxSynEditForm* OpenFocused(TMainForm& main, TMainFormEditors& editors, const std::string& file, int line) {
    TxSynEditForm* w = editors.OpenFileInEditor(file, main.CentralDockPageCtrl, 1, line, true);
    if (w != nullptr) {
        QApplication::setActiveWindow(&main);
        w->Editor->setFocus();
        QApplication::processEvents();
        editors.EditorEntered(*w->Editor);
        w->Editor->SetCaretXY({1, line});
    }
    return w;
}
