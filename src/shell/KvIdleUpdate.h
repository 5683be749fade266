// The idle update's rule: which debug and online-edit commands the line under the caret of the
// current editor allows, over the controller object and the last build's trace table. It runs only
// when something may have changed; the window layer applies the states and tells the windows.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <optional>
#include <string>

class TPlcClass;

// The current editor as the rule sees it.
struct KvIdleEditor {
    std::string fileName;
    int line = 0; // 1-based
    WPARAM handle = 0; // handed on with 34055
};

// A state left empty is kept as it is.
struct KvIdleCommandStates {
    std::optional<bool> step, traceMacro, onlineEdit, goUntilMacroEnd;
};

// The controller's mode while a trap holds the program.
constexpr int kPlcModeTrap = 4;
// Sent to every form after each idle update: the current editor in wParam.
constexpr UINT kMsgIdleUpdated = 34055;

// The code address of the line in the trace table of the last build, or -1.
int CodeIndexOfLine(const std::string& fileName, int line);

// Without an editor and online: the program pointer is cleared and Step disabled. With an editor and
// online: Step and Trace macro by the line's code and the trap, Online edit by the line's
// instruction, Go until macro end by the macro flag. Offline nothing changes. syncProgPtr gives the
// line's code index (the editor's own synchronisation of the program pointer).
KvIdleCommandStates ComputeIdleCommandStates(TPlcClass* plc, const KvIdleEditor* editor,
                                             const std::function<int(const KvIdleEditor&)>& syncProgPtr);

// The whole idle step after the states are applied: 34055 to all forms, then a communication pass.
void FinishIdleUpdate(const KvIdleEditor* editor);
