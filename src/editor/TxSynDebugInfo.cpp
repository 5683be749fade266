/*
 * Answers which marks a source line carries by combining its own cursor and error positions with
 * the trace table and the debugger's handlers. A cursor or error change is written to the members
 * first and the editors are repainted afterwards, because painting asks for the line state again.
 * Reported edits go to the debugger's handler and then shift the stored traps. StoreTrapsOfText
 * turns live conditions into stored traps; MoveTraps and RestoreTraps turn them back through
 * ApplyStoredTrap. Where a handler is not installed, queries give their default answer: null, 0 or
 * false.
 */
#include "TxSynDebugInfo.h"

#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/WindowLayer.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProject.h"

#include <algorithm>

namespace {

constexpr const char* kSection = "syndebug";
constexpr const char* kKey = "trap";
// The trace table's address of a line without code.
constexpr std::uint32_t kNoCode = 0xFFFF;

// Needs a trap that has context names, as the list is dereferenced and its last entry taken
// unchecked. RestoreTraps tests HasContextNames before it comes here.
const std::string& LastContextName(const KvCompactTrapObject& trap) { return trap.ContextNames->back().Name; }

} // namespace

// The leading :: picks the global function; without it the member would call itself without end.
bool TxSynDebugInfo::SameFileName(const std::string& a, const std::string& b) { return ::SameFileName(a, b); }

// ---- registration and repainting ----

bool TxSynDebugInfo::IsRegistered(const IKvDebugLineEditor* editor) const {
    return std::find(m_Editors.begin(), m_Editors.end(), editor) != m_Editors.end();
}

// Null and repeated registrations are ignored, so an editor is repainted once per refresh. The
// list holds plain pointers and owns nothing: an editor must be removed before it is destroyed.
void TxSynDebugInfo::AddEditor(IKvDebugLineEditor* editor) {
    if (editor != nullptr && !IsRegistered(editor))
        m_Editors.push_back(editor);
}

void TxSynDebugInfo::RemoveEditor(IKvDebugLineEditor* editor) {
    if (editor == nullptr || !IsRegistered(editor))
        return;
    // Done while the editor is still in the list, so it is repainted without the mark too. The
    // mark goes even if another registered editor shows the same file.
    ClearErrorLine(editor->GetDebugFileName());
    std::erase(m_Editors, editor);
}

// The line matters only for a posted refresh, where anything not above 0 is sent as 0 (all lines);
// a direct repaint takes no line. Matching is by file name, so several editors on one file are all
// served.
void TxSynDebugInfo::RefreshFile(const std::string& fileName, int line, bool post) {
    if (fileName.empty())
        return;
    // A repaint may lead an editor to leave the list: walk a copy.
    const std::vector<IKvDebugLineEditor*> editors = m_Editors;
    for (IKvDebugLineEditor* editor : editors) {
        // The copy may hold a pointer whose editor left during an earlier repaint, so membership
        // is tested before the pointer is used.
        if (!IsRegistered(editor) || !SameFileName(editor->GetDebugFileName(), fileName))
            continue;
        if (post)
            platform::GetWindowLayer().PostMessage(editor->GetParentWindow(), WM_KV_REFRESH_DEBUG_LINES,
                                                   static_cast<WPARAM>(line > 0 ? line : 0), 0);
        else
            editor->RepaintDebugLines();
    }
}

void TxSynDebugInfo::RefreshEditors(bool post) {
    // Walks a copy for the same reason as RefreshFile: a direct repaint may change the list.
    const std::vector<IKvDebugLineEditor*> editors = m_Editors;
    for (IKvDebugLineEditor* editor : editors) {
        if (!IsRegistered(editor))
            continue;
        if (post)
            platform::GetWindowLayer().PostMessage(editor->GetParentWindow(), WM_KV_REFRESH_DEBUG_LINES, 0, 0);
        else
            editor->RepaintDebugLines();
    }
}

// With several editors on the same file, the one registered first is returned.
IKvDebugLineEditor* TxSynDebugInfo::FindEditor(const std::string& fileName) const {
    for (IKvDebugLineEditor* editor : m_Editors)
        if (SameFileName(editor->GetDebugFileName(), fileName))
            return editor;
    return nullptr;
}

IKvDebugLineEditor* TxSynDebugInfo::FindInspectorText(HWND window) const {
    // Without this test a window of 0 would match an editor that has no parent window.
    if (window == 0)
        return nullptr;
    for (IKvDebugLineEditor* editor : m_Editors)
        if (editor->GetParentWindow() == window)
            return editor;
    return nullptr;
}

// ---- lines ----

std::uint16_t TxSynDebugInfo::GetLineState(const std::string& fileName, int line, const KvInstanceContext* context,
                                           bool iecSource) {
    if (fileName.empty() || line <= 0)
        return 0;
    // The bits add up: a line with code and an enabled, laid condition at the source line gives
    // 0x0001 + 0x0010 + 0x0040 = 0x0051. Code, cursor and error bits are found without the
    // debugger's condition handler.
    std::uint16_t state = 0;
    if (LineHasCode(fileName, line, iecSource))
        state |= LineCode;
    if (IsCursorLine(fileName, line))
        state |= LineCursor;
    if (IsErrorLine(fileName, line))
        state |= LineError;
    const IKvBreakCondition* condition = GetBreakCondition(fileName, line, context);
    if (condition == nullptr)
        return state;
    // One of the two condition bits is set whenever a condition exists, so either of them tells a
    // caller that the bits after it are meaningful.
    state |= condition->IsAtLine() ? LineSourceCondition : LineCondition;
    // A condition holding a slot counts as laid, whatever IsNotLaid says. With no slot and
    // IsNotLaid false, neither bit is set.
    if (condition->GetSlotMask() != 0)
        state |= LineLaid;
    else if (condition->IsNotLaid())
        state |= LineNotLaid;
    const std::uint16_t flags = condition->GetLocationFlags();
    if (flags & IKvBreakCondition::LocationUseContext)
        state |= LineUsesContext;
    if (condition->IsLineMoved())
        state |= LineMoved;
    // The sense is turned round here: the condition stores an enabled flag, the line state reports
    // disabled.
    if (!(flags & IKvBreakCondition::LocationEnabled))
        state |= LineDisabled;
    return state;
}

bool TxSynDebugInfo::LineHasCode(const std::string& fileName, int line, bool iecSource) const {
    TraceClass* trace = GetTheTraceClass();
    if (trace == nullptr || fileName.empty())
        return false;
    const TraceInfo* item = trace->FindByLine(fileName.c_str(), line, iecSource);
    // A line can have an entry in the trace table and still carry no code; the address 0xFFFF
    // marks that case.
    return item != nullptr && item->address != kNoCode;
}

void TxSynDebugInfo::SetCursorLine(const std::string& fileName, int line) {
    if (IsCursorLine(fileName, line))
        return;
    // The old position is kept aside because the members must already hold the new one when the
    // repaint asks IsCursorLine; otherwise the old line would be painted as the cursor line again.
    const std::string oldFile = m_CursorFile;
    const int oldLine = m_CursorLine;
    // An empty name or a line below 1 means there is no cursor line any more. OnCursorLineChanged
    // is not called in this case.
    if (fileName.empty() || line <= 0) {
        m_CursorFile.clear();
        m_CursorLine = -1;
        RefreshFile(oldFile, oldLine, false);
        return;
    }
    m_CursorFile = fileName;
    m_CursorLine = line;
    if (!SameFileName(oldFile, fileName))
        RefreshFile(oldFile, oldLine, false);
    RefreshFile(fileName, line, false);
    if (OnCursorLineChanged)
        if (IKvDebugLineEditor* editor = FindEditor(fileName))
            OnCursorLineChanged(editor->GetParentWindow());
}

bool TxSynDebugInfo::IsCursorLine(const std::string& fileName, int line) const {
    // The unset value is -1, so the test for a positive line keeps a query for -1 from matching
    // it.
    return m_CursorLine > 0 && m_CursorLine == line && SameFileName(m_CursorFile, fileName);
}

void TxSynDebugInfo::SetErrorLine(const std::string& fileName, int line) {
    if (fileName.empty() || line <= 0)
        return;
    // The old mark goes wherever it stood, so a file left behind loses it at once.
    ClearErrorLine(m_ErrorFile);
    m_ErrorFile = fileName;
    m_ErrorLine = line;
    RefreshFile(fileName, line, false);
}

void TxSynDebugInfo::ClearErrorLine(const std::string& fileName) {
    if (m_ErrorFile.empty() || !SameFileName(m_ErrorFile, fileName))
        return;
    // The copy is needed: SetErrorLine passes m_ErrorFile itself as fileName, so clearing the
    // member empties the parameter too and the refresh would have no file to look for.
    const std::string oldFile = m_ErrorFile;
    m_ErrorFile.clear();
    m_ErrorLine = -1;
    RefreshFile(oldFile, -1, false);
}

bool TxSynDebugInfo::IsErrorLine(const std::string& fileName, int line) const {
    return line > 0 && line == m_ErrorLine && SameFileName(m_ErrorFile, fileName);
}

void TxSynDebugInfo::ConditionsMoved(const std::string& fileName, bool changed) {
    if (changed) {
        if (OnConditionsChanged)
            OnConditionsChanged(*this, fileName, 0, -1);
        RefreshFile(fileName, -1, false);
    }
    RefreshFile(fileName, -1, false);
}

void TxSynDebugInfo::LinesInserted(const std::string& fileName, int firstLine, int count) {
    // Set by the handler alone; shifting stored traps does not set it, so OnConditionsChanged
    // tells of the debugger's conditions and not of the stored copies.
    bool changed = false;
    if (OnLinesInsertedInFile)
        OnLinesInsertedInFile(fileName, firstLine, changed, count);
    // A trap on firstLine itself moves down too: inserting 3 lines at 10 takes a trap from 10 to
    // 13 and leaves one at 9 alone.
    for (const auto& trap : m_Traps)
        if (SameFileName(trap->FileName, fileName) && trap->Line >= firstLine) {
            trap->Line += count;
            trap->LineMoved = true;
        }
    ConditionsMoved(fileName, changed);
}

void TxSynDebugInfo::LinesDeleted(const std::string& fileName, int firstLine, int count) {
    bool changed = false;
    if (OnLinesDeletedInFile)
        OnLinesDeletedInFile(fileName, firstLine, changed, count);
    // The first line after the deleted range. Deleting 3 lines from 5 gives 8: traps on 5 to 7 are
    // dropped, and one on 8 moves to 5. The dropping comes first, since shifted traps would land
    // inside the range being emptied.
    const int end = firstLine + count;
    std::erase_if(m_Traps, [&](const auto& trap) {
        return SameFileName(trap->FileName, fileName) && trap->Line >= firstLine && trap->Line < end;
    });
    for (const auto& trap : m_Traps)
        if (SameFileName(trap->FileName, fileName) && trap->Line >= end) {
            trap->Line -= count;
            trap->LineMoved = true;
        }
    ConditionsMoved(fileName, changed);
}

void TxSynDebugInfo::GotoSourceLine(const std::string& assemblerFile, int line) const {
    KvCompiledFiles* files = GetTheCompiledFiles();
    TraceClass* trace = GetTheTraceClass();
    if (files == nullptr || trace == nullptr)
        return;
    const int number = files->IndexOf(assemblerFile.c_str());
    int sourceFile = 0;
    int sourceLine = 0;
    // The assembler file is looked up by its index in the compiled files, and the trace table
    // turns index and line into a source file index and line. If either step finds nothing, no
    // window is asked.
    if (number < 0 || !trace->GetSourcePosition(line, number, sourceFile, sourceLine))
        return;
    const char* source = files->GetName(sourceFile);
    if (source == nullptr)
        return;
    const std::string name = source;
    // The message carries a pointer into the local string, so a receiver that needs the name after
    // this call must copy it.
    QueryAllForms(0, WM_KV_OPEN_FILE_AT_LINE, reinterpret_cast<WPARAM>(name.c_str()), sourceLine, false);
}

// ---- break conditions ----

IKvBreakCondition* TxSynDebugInfo::GetBreakCondition(const std::string& fileName, int line,
                                                     const KvInstanceContext* context) const {
    IKvBreakCondition* condition = nullptr;
    if (OnGetCondition)
        OnGetCondition(fileName, line, condition, context);
    return condition;
}

int TxSynDebugInfo::AddBreakCondition(const std::string& fileName, int line, const KvInstanceContext* context,
                                      KvTrapLocation* location, int number, const std::string& text, bool flag) {
    // Line -1 is let through to the handler; 0 and anything below -1 are refused, as is an empty
    // file name.
    if (fileName.empty() || line == 0 || line < -1)
        return 0;
    int result = 0;
    if (OnAddCondition)
        OnAddCondition(fileName, line, result, context, location, number, text, flag);
    return result;
}

bool TxSynDebugInfo::EditBreakCondition(IKvBreakCondition* condition) {
    bool result = false;
    if (OnEditCondition)
        OnEditCondition(condition, result);
    return result;
}

void TxSynDebugInfo::DeleteBreakCondition(IKvBreakCondition* condition, int value) {
    // The condition may be null: DeleteTrap passes none, leaving the handler only the value to go
    // by.
    if (OnRemoveCondition)
        OnRemoveCondition(condition, value);
}

IKvDebugLineEditor* TxSynDebugInfo::ResolveInspectorText(HWND object, IKvDebugLineEditor* text) {
    IKvDebugLineEditor* answer = nullptr;
    if (OnResolveText)
        OnResolveText(object, text, answer);
    return answer;
}

void TxSynDebugInfo::SetDebugState(int value) {
    if (value == m_DebugState)
        return;
    const int old = m_DebugState;
    // Stored before the handler runs, so GetDebugState already gives the new state there, and
    // setting the same state again from the handler ends at the test above.
    m_DebugState = value;
    if (OnStateChanged)
        OnStateChanged(*this, old, value);
}

bool TxSynDebugInfo::AskAfterBreak() {
    bool answer = false;
    if (OnAskAfterBreak)
        OnAskAfterBreak(answer);
    return answer;
}

// ---- stored traps ----

int TxSynDebugInfo::StoreTrapsOfText(IKvDebugLineEditor* text) {
    if (!OnNextTextCondition)
        return 0;
    int count = 0;
    for (;;) {
        IKvBreakCondition* condition = nullptr;
        OnNextTextCondition(text, condition);
        if (condition == nullptr)
            break;
        // A condition not at a source line gets no stored copy, yet it is still removed below so
        // that the loop can go on. The result counts the copies only.
        if (condition->IsAtLine())
            if (std::unique_ptr<KvCompactTrapObject> trap = condition->MakeCompactObject()) {
                // Traps stored without a text get owner 0, the value MoveTraps must be given to
                // find them.
                if (text == nullptr)
                    trap->OwnerWindow = 0;
                m_Traps.push_back(std::move(trap));
                ++count;
            }
        // Only the deletion makes the handler hand out another condition.
        if (!OnRemoveCondition)
            break;
        OnRemoveCondition(condition, 0);
    }
    return count;
}

int TxSynDebugInfo::ApplyStoredTrap(HWND window, const KvCompactTrapObject& trap, const TrapCallback& callback,
                                    const std::string& callbackText) {
    if (!OnConditionRestored)
        return 0;
    // Held until the function returns, which keeps the location alive while the callback and the
    // rebuild use its plain pointer.
    std::shared_ptr<KvTrapLocation> location = OnMakeTrapLocation ? OnMakeTrapLocation(window, trap) : nullptr;
    std::string text;
    int number = 0;
    KvInstanceContext* context = nullptr;
    bool accept = true;
    if (callback)
        callback(callbackText, trap.Line, text, accept, context, location.get(), number);
    // Refusal, a missing rebuild handler and a failed rebuild all give 0. The trap itself is not
    // changed, so the caller decides whether it stays stored.
    if (!accept || !OnRebuildCondition)
        return 0;
    std::unique_ptr<IKvBreakCondition> condition = OnRebuildCondition(trap, context, location.get());
    if (condition == nullptr)
        return 0;
    OnConditionRestored(std::move(condition), text, number);
    return 1;
}

int TxSynDebugInfo::MoveTraps(std::uint32_t oldOwner, HWND newWindow, const TrapCallback& callback,
                              const std::string& callbackText) {
    // The matching traps leave m_Traps before any is applied, since the handlers may store new
    // ones meanwhile. Moving leaves null entries behind, which the erase below removes. A trap
    // that is refused is not put back.
    std::vector<std::unique_ptr<KvCompactTrapObject>> moving;
    for (auto& trap : m_Traps)
        if (trap->OwnerWindow == oldOwner)
            moving.push_back(std::move(trap));
    std::erase(m_Traps, nullptr);
    int applied = 0;
    for (const auto& trap : moving)
        applied += ApplyStoredTrap(newWindow, *trap, callback, callbackText);
    return applied;
}

int TxSynDebugInfo::RestoreTraps(const TrapResolver& byFile, const TrapResolver& byContextName) {
    // Taken out for the pass: handlers may store traps meanwhile, which stay for a later pass.
    std::vector<std::unique_ptr<KvCompactTrapObject>> pending = std::move(m_Traps);
    m_Traps.clear();
    // Open is not yet looked at, Done was handed to ApplyStoredTrap, and Kept found no window and
    // goes back into the store. Done does not mean restored: a refused trap is not kept either.
    enum class State { Open, Done, Kept };
    std::vector<State> state(pending.size(), State::Open);
    auto resolve = [&](const KvCompactTrapObject& trap, TrapCallback& callback, std::string& callbackText) -> HWND {
        if (trap.HasContextNames())
            return byContextName ? byContextName(LastContextName(trap), callback, callbackText) : 0;
        return byFile ? byFile(trap.FileName, callback, callbackText) : 0;
    };
    int applied = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (state[i] != State::Open)
            continue;
        const KvCompactTrapObject& first = *pending[i];
        TrapCallback callback;
        std::string callbackText;
        const HWND window = resolve(first, callback, callbackText);
        if (window == 0) {
            state[i] = State::Kept;
            continue;
        }
        applied += ApplyStoredTrap(window, first, callback, callbackText);
        const bool withContext = first.HasContextNames();
        // The later traps of the same kind are handled in this round, so those with context names
        // and those without are not mixed. Traps with the same last context name as the first
        // reuse its window and callback; the others are resolved anew.
        for (std::size_t j = i + 1; j < pending.size(); ++j) {
            const KvCompactTrapObject& later = *pending[j];
            if (state[j] != State::Open || later.HasContextNames() != withContext)
                continue;
            HWND laterWindow = window;
            TrapCallback laterCallback = callback;
            std::string laterText = callbackText;
            if (!withContext || LastContextName(later) != LastContextName(first)) {
                laterCallback = nullptr;
                laterText.clear();
                laterWindow = resolve(later, laterCallback, laterText);
            }
            if (laterWindow == 0) {
                state[j] = State::Kept;
                continue;
            }
            applied += ApplyStoredTrap(laterWindow, later, laterCallback, laterText);
            state[j] = State::Done;
        }
        state[i] = State::Done;
    }
    std::vector<std::unique_ptr<KvCompactTrapObject>> kept;
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (state[i] == State::Kept)
            kept.push_back(std::move(pending[i]));
    // Traps stored by handlers during the pass follow the kept ones, so neither group is lost when
    // the list is replaced.
    for (auto& trap : m_Traps)
        kept.push_back(std::move(trap));
    m_Traps = std::move(kept);
    return applied;
}

int TxSynDebugInfo::ClearTraps() {
    const int count = static_cast<int>(m_Traps.size());
    m_Traps.clear();
    return count;
}

void TxSynDebugInfo::AddStoredTrap(std::unique_ptr<KvCompactTrapObject> trap) {
    if (trap != nullptr)
        m_Traps.push_back(std::move(trap));
}

void TxSynDebugInfo::StoreTraps(KvOFStream& out) const {
    out.BeginSection(kSection);
    for (const auto& trap : m_Traps) {
        // A trap that cannot be written is left out of the section but stays in the list.
        if (!CanStoreCompactTrapObject(*trap))
            continue;
        out.BeginKey(kKey);
        WriteCompactTrapObject(*trap, out);
        out << KvOFStream::EndLine;
    }
    out.EndSection();
}

void TxSynDebugInfo::LoadTraps(SectionFileTokenizer& in) {
    // The old traps go before the section is looked for, so a file without one leaves the list
    // empty.
    ClearTraps();
    in.ClearFail();
    if (!in.OpenSection(kSection)) {
        in.ClearFail();
        return;
    }
    // A damaged line gives no trap; the lines after it are still read.
    while (in.FindKey(kKey, false)) {
        std::unique_ptr<KvCompactTrapObject> trap = ReadCompactTrapObject(in);
        in.ClearFail();
        if (trap != nullptr)
            m_Traps.push_back(std::move(trap));
    }
    in.ClearFail();
}
