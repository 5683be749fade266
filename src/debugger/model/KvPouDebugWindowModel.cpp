/*
 * Drives one POU inspector: ties a root instance's source lines, debug collection, instance tree
 * and state together and reports changes through the view. AttachToPou comes first, because it
 * finds the root call and creates the collection the other operations work on. SwitchTo then moves
 * to another instance; stepping, tree path selection and break handling go through it. Values come
 * from the trace slot through PassDone or from a break buffer through TakeBreak, and both end in
 * ValuesArrived, which drops values meant for another state. The state also decides whether
 * UpdateTraceRange may lay a request, so it is set beforehand.
 */
#include "KvPouDebugWindowModel.h"

#include "KvTraceListing.h"
#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"
#include "debugger/RlyBreakBuf.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <strings.h>

namespace {

// Reference 0 stands for no item; any other is turned into a table index first.
const TraceInfo* Item(std::uint32_t reference) {
    TraceClass* trace = GetTheTraceClass();
    return trace && reference ? trace->At(LinkedTraceIndex(reference)) : nullptr;
}

// An index of -1 (the root) or past the tree's end gives null, which the callers treat as a unit
// without source.
const KvPouNodeObject* Unit(int node) {
    KvPouNodeCollection* tree = GetThePouCallTree();
    return tree && node >= 0 && node < tree->GetCount() ? tree->At(node) : nullptr;
}

// An item's line in the file the inspector shows: the source line where the translator gave one.
int FileLine(const TraceInfo& item) { return item.sourceFile >= 0 && item.sourceLine >= 0 ? item.sourceLine : item.line; }
// Uses the same test as FileLine, so that file and line come from the same pair; mixing the pairs
// would cut lines out of the wrong file.
int FileNumber(const TraceInfo& item) { return item.sourceFile >= 0 && item.sourceLine >= 0 ? item.sourceFile : item.file; }

} // namespace

const KvInspectorStateLook* GetInspectorStateLook(int state) {
    // The order follows KvInspectorState from isError on: isTrace (4) takes index 4 - 1 = 3, the
    // Trace entry. A new state needs its place in both.
    static const KvInspectorStateLook looks[] = {
        {clRed, "Error", true},       {clSilver, "Inactive", true}, {clLime, "Active", true},
        {clAqua, "Trace", false},     {clFuchsia, "Frozen", false},
    };
    return state >= isError && state <= isFrozen ? &looks[state - isError] : nullptr;
}

bool InspectorGridsShown(int state, bool bufferFromStart) { return state != isTrace || bufferFromStart; }

TColor InspectorNameColour(int state, bool paused, TColor normal) {
    // Tested first, so a paused context colours names red even in Error or Inactive.
    if (state == isFrozen || paused)
        return clRed;
    return state == isError || state == isInactive ? clGray : normal;
}

bool CutPouSource(int node, const std::vector<std::string>& fileLines, KvPouSource& out) {
    const KvPouNodeObject* unit = Unit(node);
    const TraceInfo* start = unit ? Item(unit->m_ptiStart) : nullptr;
    const TraceInfo* code = unit ? Item(unit->m_ptiCodeStart) : nullptr;
    const TraceInfo* end = unit ? Item(unit->m_ptiEnd) : nullptr;
    if (!start || !code || !end)
        return false;
    const int first = std::max(FileLine(*start), 1);
    const int last = std::min(FileLine(*end), static_cast<int>(fileLines.size()));
    // A file that no longer holds the unit's lines is no source of it.
    if (first > last)
        return false;
    out.Lines.assign(fileLines.begin() + (first - 1), fileLines.begin() + last);
    out.LineOffset = first - 1;
    // Keeps the caret inside the cut text when the code item's line falls outside it.
    out.CaretLine = std::clamp(FileLine(*code) - out.LineOffset, 1, static_cast<int>(out.Lines.size()));
    return true;
}

bool LoadPouSource(int node, KvPouSource& out) {
    const KvPouNodeObject* unit = Unit(node);
    const TraceInfo* start = unit ? Item(unit->m_ptiStart) : nullptr;
    const KvCompiledFiles* files = GetTheCompiledFiles();
    const char* name = start && files ? files->GetName(FileNumber(*start)) : nullptr;
    if (!name || !*name)
        return false;
    KvSourceLines reader;
    const std::vector<std::string>* lines = reader.Get(name);
    // Filled apart from out, so a failed cut leaves the caller's source untouched.
    KvPouSource source;
    source.FileName = name;
    if (!lines || !CutPouSource(node, *lines, source))
        return false;
    out = std::move(source);
    return true;
}

KvTraceRange ChooseTraceRange(const KvPouDebugCollection& collection, int lineOffset, int topLine, int linesInWindow) {
    KvTraceRange range;
    const KvVarDebugCollection* variables = collection.GetVariables();
    if (!variables)
        return range;
    const int first = variables->GetCodeStartLine(), last = variables->GetEndLine();
    const int top = lineOffset + topLine;
    if (first < top && top <= last)
        range.First = collection.TraceItemOfLine(top);
    const int bottom = top + linesInWindow + 1;
    if (first <= bottom && bottom < last)
        range.Last = collection.TraceItemOfLine(bottom);
    return range;
}

std::string InspectorCaptionText(int windowNumber, const std::string& displayPath) {
    return (windowNumber > 0 ? std::to_string(windowNumber) + ": " : std::string()) + "POU Inspector : " + displayPath;
}

KvPouInspectorModel::KvPouInspectorModel(IKvPouInspectorView& view, std::string instanceName)
    : m_View(view), m_InstanceName(std::move(instanceName)) {}

KvPouInspectorModel::~KvPouInspectorModel() {
    // The request is withdrawn while its slot is still held; the slot is given back afterwards.
    if (m_pCollection) {
        m_pCollection->SetTraceRequest(false);
        m_pCollection->FreeTraceSlot();
    }
}

// Needs all parts at once: the root's call, its source and a built path. Once this is true,
// m_pCollection may be used without a null check.
bool KvPouInspectorModel::IsValid() const {
    return m_nEntry >= 0 && HasSource() && m_pCollection && m_pCollection->HasInstance();
}

int KvPouInspectorModel::StateWhenRunning() const {
    return m_View.IsRunningCompiledProgram() ? isActive : isInactive;
}

void KvPouInspectorModel::SetState(int state) {
    // Besides sparing the view a repaint, this keeps a second isTrace from overwriting
    // m_bSavedOutputs with the false set below.
    if (state == m_nState)
        return;
    const int previous = m_nState;
    m_nState = state;
    if (m_pCollection && state == isTrace) {
        // A trace shows no exit values of its own: VAR_OUT is off while it lasts.
        m_bSavedOutputs = m_pCollection->m_bShowOutputs;
        m_pCollection->m_bShowOutputs = false;
        m_View.VisibilityChanged();
    } else if (m_pCollection && previous == isTrace && m_pCollection->m_bShowOutputs != m_bSavedOutputs) {
        m_pCollection->m_bShowOutputs = m_bSavedOutputs;
        m_View.VisibilityChanged();
    }
    // Reported last, so the view finds the state and the output visibility already settled.
    m_View.StateChanged(state);
}

bool KvPouInspectorModel::AttachToPou(const RlyBreakBuf* buffer) {
    // Withdrawn before the path it was laid for is cleared or rebuilt.
    if (m_pCollection && m_pCollection->IsRequestLaid())
        m_pCollection->SetTraceRequest(false);
    KvPouNodeCollection* calls = GetThePouCallTree();
    if (!m_View.HasCompiledProgram() || !calls) {
        SetState(isError);
        if (m_pCollection)
            m_pCollection->ClearPath();
        m_Tree.Clear();
        return false;
    }
    m_nEntry = -1;
    // Names match without regard to case, and the first match wins.
    for (int c = 0; c < calls->Root().GetCount(); ++c)
        if (strcasecmp(calls->Root().GetCallInstanceName(c), m_InstanceName.c_str()) == 0) {
            m_nEntry = c;
            break;
        }
    KvPouSource source;
    if (m_nEntry < 0 || !LoadPouSource(calls->Root().CallAt(m_nEntry).calledIndex, source)) {
        // Nothing of an earlier attach stays valid: the instance or its source is gone.
        m_Source = KvPouSource();
        if (m_pCollection)
            m_pCollection->ClearPath();
        m_Tree.Clear();
    } else {
        m_Source = std::move(source);
        m_View.SourceLoaded(m_Source);
        if (m_pCollection) {
            m_pCollection->ClearPath();
            m_Tree.Highlight(-1);
        } else {
            m_pCollection = std::make_unique<KvPouDebugCollection>(static_cast<int>(m_Source.Lines.size()));
        }
        // Attached again after showing a break: the slot comes back.
        if (!buffer && m_pCollection->InBreakBufferMode())
            m_pCollection->TakeBreakBuffer(nullptr);
        // The order matters: the path is built, then a source of values is set (the break buffer
        // or a slot), then the root level is selected. A failure stops the chain, and the tree is
        // not built.
        if (m_pCollection->BuildForInstance(m_nEntry) &&
            (buffer ? m_pCollection->TakeBreakBuffer(buffer) : m_pCollection->AllocTraceSlot()) &&
            m_pCollection->SelectLevel(0))
            m_Tree.Build(m_InstanceName, m_nEntry);
    }
    if (!IsValid()) {
        SetState(isError);
        return false;
    }
    SetState(buffer ? isTrace : StateWhenRunning());
    return true;
}

bool KvPouInspectorModel::SwitchTo(int node) {
    if (!m_View.HasCompiledProgram() || !m_pCollection || node < 0 || node >= m_Tree.GetCount())
        return false;
    // Read before the request is withdrawn, so that a failed load can lay it again with the same
    // ends.
    const int firstItem = m_pCollection->GetRequestFirst(), lastItem = m_pCollection->GetRequestLast();
    const bool wasLaid = m_pCollection->IsRequestLaid();
    m_pCollection->SetTraceRequest(false);
    const int state = m_nState;
    // Frozen passes through here too, so a successful switch ends the freeze; Trace and Error are
    // kept.
    if (m_nState != isTrace && m_nState != isError)
        SetState(isInactive);
    KvPouSource source;
    if (!LoadPouSource(m_Tree.DataOf(node).GetCalledNode(), source)) {
        if (wasLaid)
            m_pCollection->SetTraceRequest(true, firstItem, lastItem);
        SetState(state);
        m_View.VisibilityChanged();
        return false;
    }
    m_Source = std::move(source);
    m_View.SourceLoaded(m_Source);
    // The path runs from the chosen instance up to the root, while levels count from the root at
    // 0, so the instance to show is the last level.
    if (m_pCollection->BuildForPath(m_Tree.GetPath(node)))
        m_pCollection->SelectLevel(m_pCollection->GetCount() - 1);
    else
        m_pCollection->ClearPath();
    if (m_pCollection->GetCount() > 0 || IsValid()) {
        m_Tree.Highlight(node);
        m_Tree.Select(node);
    }
    if (!IsValid()) {
        // A path the collection refuses (deeper than a request's context) leaves no instance to show.
        SetState(isError);
    } else if (m_nState == isTrace) {
        // The stored break is decoded again from the copy's start, now for the rows of the new
        // level.
        ValuesArrived(isTrace, true);
    } else {
        if (m_nState != isError)
            SetState(StateWhenRunning());
        UpdateTraceRange(true);
    }
    m_View.VisibilityChanged();
    return true;
}

bool KvPouInspectorModel::StepIn(int column, int line) {
    const int node = m_Tree.GetCallNodeAtCaret(m_pCollection.get(), column, line, m_Source.LineOffset,
                                               [this](int l) { return m_View.GetEditorLine(l); });
    if (node < 0)
        return false;
    m_Tree.Select(node);
    return SwitchTo(node);
}

bool KvPouInspectorModel::StepOut() {
    // Taken before SwitchTo makes the parent the current level; it is needed afterwards to find
    // the call just left.
    const int current = m_Tree.GetCurrentLevelNode(m_pCollection.get());
    const int parent = current >= 0 ? m_Tree.NodeAt(current).Parent : -1;
    if (parent < 0)
        return false;
    m_Tree.Select(parent);
    if (!SwitchTo(parent))
        return false;
    m_Tree.Select(current);
    // Comes after the switch because the caret is computed with the LineOffset of the parent's
    // source. A call that cannot be located does not undo the step.
    ClickNode(current);
    return true;
}

bool KvPouInspectorModel::ClickNode(int node) {
    int column = 1, line = 1;
    if (!m_Tree.GetCallCaret(m_pCollection.get(), node, m_Source.LineOffset,
                             [this](int l) { return m_View.GetEditorLine(l); }, column, line))
        return false;
    m_View.SetCaret(column, line);
    return true;
}

bool KvPouInspectorModel::TakeBreak(const RlyBreakBuf& given) {
    if (!IsValid() || !given.HasValidBreak())
        return false;
    RlyBreakBuf buffer = given; // its cursor is ours to move
    buffer.Rewind();
    // The first block must be a call stack with at least one of the rbbitFmask bits set; other
    // buffers are refused.
    const BYTE type = buffer.getCurRecordType();
    if (type == RlyBreakBuf::rbbitEmpty || (type & 0xF0) != RlyBreakBuf::rbbitFOFAstack || !(type & RlyBreakBuf::rbbitFmask))
        return false;
    const BYTE* stack = buffer.GetCurBlockData();
    // An address takes 4 bytes, so a 12-byte block gives 3 levels, capped at what a context can
    // hold.
    const std::size_t count = std::min<std::size_t>(buffer.GetCurFirstValueSize() / 4, KvInstanceContext::MaxDepth);
    // Stack addresses include the code base, instance addresses do not: 0x5100 with base 0x5000
    // compares as 0x100. The first entry must be this inspector's root, else the break is refused.
    if (!stack || count == 0 || KvLoadLE32(stack) - buffer.GetCodeBase() != GetRootInstanceAddress())
        return false;
    KvInstanceContext context;
    context.Count = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        context.Addresses[i] = KvLoadLE32(stack + 4 * i) - buffer.GetCodeBase();
    const int node = m_Tree.FindNodeOfContext(m_pCollection.get(), context);
    if (node < 0)
        return false;
    m_Tree.Select(node);
    if (!SwitchTo(node))
        return false;
    if (TraceClass* trace = GetTheTraceClass())
        if (const TraceInfo* at = trace->FindByAddress(static_cast<std::int32_t>(given.GetTraceStart() - given.GetCodeBase()));
            at && at->sourceLine > 0)
            m_View.SetCaret(1, at->sourceLine - m_Source.LineOffset);
    const int state = m_nState;
    // Set before the calls below, because UpdateTraceRange and ValuesArrived check the state.
    // Entering Trace also hides the outputs; going back to the earlier state on failure restores
    // them.
    SetState(isTrace);
    if (m_pCollection->TakeBreakBuffer(&given) && m_pCollection->SelectLevel(static_cast<int>(count) - 1)) {
        UpdateTraceRange(true);
        ValuesArrived(isTrace, false);
        return true;
    }
    SetState(state);
    return false;
}

bool KvPouInspectorModel::UpdateTraceRange(bool force) {
    if ((m_nState != isActive && m_nState != isTrace) || !m_pCollection || (!force && !m_pCollection->IsRequestLaid()))
        return false;
    const KvTraceRange range =
        ChooseTraceRange(*m_pCollection, m_Source.LineOffset, m_View.GetTopLine(), m_View.GetLinesInWindow());
    // Scrolling that leaves both ends the same keeps the laid request as it is.
    if (!force && range == KvTraceRange{m_pCollection->GetRequestFirst(), m_pCollection->GetRequestLast()})
        return false;
    m_pCollection->SetTraceRequest(false);
    return m_pCollection->SetTraceRequest(true, range.First, range.Last);
}

void KvPouInspectorModel::PassDone() {
    // A frozen inspector leaves here, which keeps its last values on display.
    if (m_nState != isActive || !m_pCollection)
        return;
    m_pCollection->TakeBreakBuffer(nullptr);
    ValuesArrived(isActive, false);
}

void KvPouInspectorModel::ValuesArrived(int state, bool again) {
    // Values can arrive late: those meant for isActive are dropped if the inspector has been
    // frozen since.
    if (state != m_nState || !m_pCollection)
        return;
    m_pCollection->DecodeValues(again);
    m_View.ValuesChanged();
}

// States other than Active and Frozen ignore this. Unfreezing asks whether the program still runs,
// so it can end in Inactive.
void KvPouInspectorModel::ToggleFreeze() {
    if (m_nState == isFrozen)
        SetState(StateWhenRunning());
    else if (m_nState == isActive)
        SetState(isFrozen);
}

void KvPouInspectorModel::StatePanelDoubleClick() {
    if (m_nState != isTrace) {
        ToggleFreeze();
        return;
    }
    if (!m_pCollection)
        return;
    // Gives up the break buffer so that a slot can supply the values again. Leaving Trace through
    // SetState also brings back the saved output visibility.
    m_pCollection->TakeBreakBuffer(nullptr);
    if (m_pCollection->AllocTraceSlot() && m_View.IsRunningCompiledProgram()) {
        SetState(isActive);
        UpdateTraceRange(true);
    } else {
        SetState(isInactive);
    }
}

void KvPouInspectorModel::DebugOff() {
    // A break comes from a stored buffer, so it stays on display with debugging off.
    if (m_nState == isTrace)
        return;
    if (m_pCollection)
        m_pCollection->SetTraceRequest(false);
    if (IsValid())
        SetState(m_View.HasCompiledProgram() ? isInactive : isError);
}

bool KvPouInspectorModel::DebugOn() {
    if (!IsValid() || m_nState == isTrace)
        return false;
    // With the program not running this gives Inactive, for which UpdateTraceRange lays nothing,
    // so the result is false.
    SetState(StateWhenRunning());
    return UpdateTraceRange(true);
}

void KvPouInspectorModel::SetVisibility(bool inputs, bool locals, bool outputs) {
    if (!m_pCollection)
        return;
    m_pCollection->m_bShowInputs = inputs;
    m_pCollection->m_bShowLocals = locals;
    m_pCollection->m_bShowOutputs = outputs;
    m_View.VisibilityChanged();
    // Forced, because the range's ends may be unchanged, and an unforced call would then keep the
    // old request.
    UpdateTraceRange(true);
}

std::string KvPouInspectorModel::GetCaptionText(int windowNumber) const {
    return InspectorCaptionText(windowNumber, m_pCollection ? m_pCollection->GetDisplayPath() : std::string());
}

std::uint32_t KvPouInspectorModel::GetRootInstanceAddress() const {
    // Address 0 of the context is the root, whatever level is shown; a result of 0 means there is
    // no instance.
    return IsValid() && m_pCollection->GetContext().Count > 0 ? m_pCollection->GetContext().Addresses[0] : 0;
}

KvTreePath KvPouInspectorModel::GetTreePath() const {
    return m_Tree.GetTreePath(m_Tree.GetCurrentLevelNode(m_pCollection.get()));
}

bool KvPouInspectorModel::SelectTreePath(const KvTreePath& path) {
    const int node = m_Tree.FindNodeOrPrefix(path);
    // A path that finds no node leaves the shown instance and the selection alone.
    if (node < 0)
        return false;
    m_Tree.Select(node);
    return SwitchTo(node);
}
