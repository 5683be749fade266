/*
 * Works out in idle time which commands are available, from the PLC's mode, the cursor line and
 * the trace data. ComputeIdleCommandStates maps the line to a code index, where -1 means no code,
 * and derives the states from it; FinishIdleUpdate then tells all forms and requests a
 * communication refresh.
 */
#include "KvIdleUpdate.h"

#include "IKvMainCommandTargets.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/TraceClass.h"
#include "compiler/adapter/XCompiler380.h"
#include "kvutils/KvBroadcast.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TPlcClass.h"

namespace {

bool ProgramExists() {
    const ProgSpaceClass* space = GetTheProgSpace();
    return space && space->GetLength() != 0;
}

} // namespace

int CodeIndexOfLine(const std::string& fileName, int line) {
    TraceClass* trace = GetTheTraceClass();
    if (!trace || fileName.empty())
        return -1;
    return trace->GetLineAddress(fileName.c_str(), line);
}

KvIdleCommandStates ComputeIdleCommandStates(TPlcClass* plc, const KvIdleEditor* editor,
                                             const std::function<int(const KvIdleEditor&)>& syncProgPtr) {
    KvIdleCommandStates states;
    if (!plc || plc->GetDumbPlc())
        return states;
    if (!editor) {
        plc->SetProgPtr(-1);
        states.step = false;
        return states;
    }
    const int index = syncProgPtr ? syncProgPtr(*editor) : CodeIndexOfLine(editor->fileName, editor->line);
    const bool program = ProgramExists();
    // Two cases fall through and keep the earlier values of step and traceMacro: a line without
    // code while no program exists, and a line with code while the PLC is in trap mode.
    if (index == -1 && program) {
        states.step = false;
        states.traceMacro = false;
    } else if (index != -1 && plc->getMode() != kPlcModeTrap) {
        states.step = true;
        states.traceMacro = true;
    }
    bool editable = false;
    TraceClass* trace = GetTheTraceClass();
    if (program && trace) {
        // Online editing needs a trace entry for this very line whose operand word is none of the
        // four codes.
        if (const TraceInfo* item = trace->FindByLine(editor->fileName.c_str(), editor->line, false)) {
            const XProcessInstructionCodes& codes = GetProcessInstructionCodes();
            const std::uint16_t code = item->operandWord;
            editable = code != codes.p && code != codes.e && code != codes.l && code != codes.usi;
        }
    }
    states.onlineEdit = editable;
    bool inMacro = false;
    // Looked up by address and not by line, so it follows the index syncProgPtr returned when one
    // was given.
    if (index != -1 && trace)
        if (const TraceInfo* item = trace->FindByAddress(index))
            inMacro = (item->macroFlags & TraceInfo::kFromMacro) != 0;
    states.goUntilMacroEnd = inMacro;
    return states;
}

void FinishIdleUpdate(const KvIdleEditor* editor) {
    SendMessageToAllForms(0, kMsgIdleUpdated, editor ? editor->handle : 0, 0);
    RequestCommRefresh();
}

// Uses the same mapping ComputeIdleCommandStates falls back on when it gets no syncProgPtr.
int IKvMainCommandTargets::SyncProgPtrWithCursor(const KvIdleEditor& editor) {
    return CodeIndexOfLine(editor.fileName, editor.line);
}
