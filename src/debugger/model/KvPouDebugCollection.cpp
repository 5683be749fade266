/*
 * Turns a chain of unit calls into named levels, shows one of them as rows and lines, and asks the
 * controller to record that level's values. A build call replaces the path and resolves each
 * level's symbols. SelectLevel then builds the line variables, the call context and the rows, and
 * SetTraceRequest sizes and lays the request from those rows. TakeBreakBuffer copies a buffer and
 * DecodeValues spreads it over rows and lines. The slot number steers all of this: 0 is no slot,
 * -1 is the break-buffer mode, and anything else is a controller trace slot. Selecting a level
 * needs a path and a non-zero slot number.
 */
#include "KvPouDebugCollection.h"

#include "compiler/CompileResults.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"
#include "compiler/lookup/ElementaryTypes.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "platform/win/KvAssert.h"
#include "plccomm/TPlcClass.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <strings.h>

namespace {

constexpr const char* kSource = "Ide\\PouDebug";
// The in-out class is both the input and the output bit (0x4 | 0x8 = 0xC), so the masked flags
// must be compared for equality. A plain bit test would take an in-out member for an input.
constexpr int kClassMask = 0x200000C;
constexpr int kClassInput = 0x4, kClassOutput = 0x8, kClassInOut = 0xC, kClassTemp = 0x2000000;

// Yields null without a trace table. Callers pass -1 for an absent position and test the result
// before using it.
const TraceInfo* Item(int index) {
    TraceClass* trace = GetTheTraceClass();
    return trace ? trace->At(index) : nullptr;
}

// Id 0 stands for "no record" throughout, so it is refused along with negative ids and ids past
// the table.
const KvSymbolRecord* Record(const KvSymbolTables* sm, int id) {
    return sm && id > 0 && id < sm->GetRecordCount() ? &sm->SymbolRecordAtAbs(id) : nullptr;
}

int FindGlobal(const KvSymbolTables* sm, const std::string& name) {
    if (!sm || name.empty())
        return 0;
    // FindSymbol returns an id or a failure code in one signed HRESULT. Failures are negative, so
    // the test for a positive value folds them into 0.
    const HRESULT id = sm->FindSymbol(0, name.c_str(), false);
    return id > 0 ? static_cast<int>(id) : 0;
}

std::string CallName(const KvPouNodeObject& caller, int call) {
    return call >= 0 && call < caller.GetCount() ? caller.GetCallInstanceName(call) : "";
}

} // namespace

// With no lines there is no variable collection, which is why the methods using it test the
// pointer first.
KvPouDebugCollection::KvPouDebugCollection(int lineCount) {
    m_Levels.reserve(kMaxLevels);
    if (lineCount > 0)
        m_pVariables = std::make_unique<KvVarDebugCollection>(lineCount);
}

KvPouDebugCollection::~KvPouDebugCollection() = default;

// Gives the called unit of the selected level, or null while none is selected (level -1) or its
// call-tree index is out of range.
const KvPouNodeObject* KvPouDebugCollection::Node() const {
    if (m_nLevel < 0 || m_nLevel >= GetCount())
        return nullptr;
    KvPouNodeCollection* tree = GetThePouCallTree();
    const int node = At(m_nLevel).m_nNode;
    return tree && node >= 0 && node < tree->GetCount() ? tree->At(node) : nullptr;
}

// Callers are looked for only behind the unit itself, so this relies on the call tree placing a
// unit before the units that call it. The search ends at the second named call.
bool KvPouDebugCollection::IsUniqueCall(int node) {
    KvPouNodeCollection* tree = GetThePouCallTree();
    if (!tree || node < 0 || node >= tree->GetCount() || !tree->At(node)->m_bUsed)
        return false;
    int named = 0;
    // The bound is inclusive on purpose: index GetCount() addresses the root, whose calls count
    // too. The root is exempt from the "used" test below.
    for (int i = node + 1; i <= tree->GetCount(); ++i) {
        const KvPouNodeObject* caller = tree->At(i);
        if (!caller || (i < tree->GetCount() && !caller->m_bUsed))
            continue;
        // A call with a negative name offset has no instance name and is not counted.
        for (int c = 0; c < caller->GetCount(); ++c)
            if (caller->CallAt(c).calledIndex == node && caller->CallAt(c).nameOffset >= 0 && ++named > 1)
                return false;
    }
    return true;
}

int KvPouDebugCollection::FindGlobalSymbol(const std::string& name) {
    return FindGlobal(GetSymbolTables(), name);
}

// The class comes from the symbol manager and not from the call tree: the unit's name is looked up
// as a global symbol, and only a declaration record is accepted.
int KvPouDebugCollection::UnitClass(int node) {
    KvPouNodeCollection* tree = GetThePouCallTree();
    const KvPouNodeObject* unit = tree && node >= 0 && node < tree->GetCount() ? tree->At(node) : nullptr;
    if (!unit)
        return scNone;
    char name[256] = {};
    unit->GetName(name, static_cast<int>(sizeof name));
    const KvSymbolRecord* r = Record(GetSymbolTables(), FindGlobal(GetSymbolTables(), name));
    return r && r->m_nKind == skDeclaration ? r->m_nClass : scNone;
}

bool KvPouDebugCollection::BuildForInstance(int rootCall) {
    // The old request is withdrawn before the levels change, so the slot does not go on recording
    // for a path that is no longer shown. The other path-changing methods keep the same order.
    SetTraceRequest(false);
    KvPouNodeCollection* tree = GetThePouCallTree();
    if (!tree || rootCall < 0 || rootCall >= tree->Root().GetCount()) {
        Assign({}, false);
        return false;
    }
    const KvCalledPouObject& call = tree->Root().CallAt(rootCall);
    Assign({KvPouDebugObject(CallName(tree->Root(), rootCall), call.calledIndex, call.trace)},
           IsUniqueCall(call.calledIndex));
    return true;
}

// A bad entry anywhere clears the whole path; a partly built one is never kept.
bool KvPouDebugCollection::BuildForPath(const std::vector<KvContextTreeCall>& entries) {
    SetTraceRequest(false);
    KvPouNodeCollection* tree = GetThePouCallTree();
    // A deeper path than a request's context can hold is refused: no instance is shown.
    if (!tree || entries.empty() || static_cast<int>(entries.size()) > kMaxLevels) {
        Assign({}, false);
        return false;
    }
    std::vector<KvPouDebugObject> levels;
    // Entries run from the chosen instance outwards, while levels run from the root inwards, so
    // the list is walked from its end. Entries {C, B, A} become level 0 = A, 1 = B, 2 = C.
    for (std::size_t n = entries.size(); n-- > 0;) {
        // A negative calling node means the root, which the call tree keeps at index GetCount().
        const KvPouNodeObject* caller = tree->At(entries[n].CallingNode < 0 ? tree->GetCount() : entries[n].CallingNode);
        if (!caller || entries[n].Call < 0 || entries[n].Call >= caller->GetCount()) {
            Assign({}, false);
            return false;
        }
        const KvCalledPouObject& call = caller->CallAt(entries[n].Call);
        const KvPouNodeObject* called = tree->At(call.calledIndex);
        std::string name = CallName(*caller, entries[n].Call);
        // A function has no instance of its own: its level is named by the function.
        if (n + 1 < entries.size() && called && UnitClass(call.calledIndex) == scFunction) {
            char buffer[256] = {};
            called->GetName(buffer, static_cast<int>(sizeof buffer));
            name = buffer;
        }
        levels.emplace_back(name, call.calledIndex, call.trace);
    }
    // Uniqueness is judged for the outermost unit alone. The loop has already checked this same
    // entry, so the caller is not null here.
    const KvPouNodeObject* outer = tree->At(entries.back().CallingNode < 0 ? tree->GetCount() : entries.back().CallingNode);
    Assign(std::move(levels), IsUniqueCall(outer->CallAt(entries.back().Call).calledIndex));
    return true;
}

void KvPouDebugCollection::ClearPath() {
    SetTraceRequest(false);
    Assign({}, false);
}

// Every path change passes through here, and it leaves no level selected. SelectLevel has to
// follow before there are rows, a context or a request.
void KvPouDebugCollection::Assign(std::vector<KvPouDebugObject> levels, bool unique) {
    m_Levels = std::move(levels);
    m_bUnique = unique;
    m_nLevel = -1;
    m_Context.Clear();
    ClearRows();
    m_bHasLevels = !m_Levels.empty();
    if (m_pVariables)
        m_pVariables->Clear();
    if (m_bHasLevels)
        ResolveSymbols();
}

// Walks inwards and looks each name up as a member of the previous level's type. The first level,
// and a level behind an unresolved one, is looked up as a global name instead.
void KvPouDebugCollection::ResolveSymbols() {
    const KvSymbolTables* sm = GetSymbolTables();
    int parentType = 0;
    for (KvPouDebugObject& level : m_Levels) {
        level.m_nInstanceRecord = level.m_nTypeRecord = 0;
        level.m_bFunction = level.m_bSystem = level.m_bGlobal = false;
        if (!sm)
            continue;
        int id = 0;
        if (parentType > 0) {
            const HRESULT member = sm->FindMember(parentType, level.m_Name.c_str());
            id = member > 0 ? static_cast<int>(member) : 0;
            // A name that is not a member may still be a function or a global instance called from
            // the parent. The flag set here makes GetAnalysisPath use the name alone, without the
            // parent's path.
            if (!id) {
                id = FindGlobal(sm, level.m_Name);
                if (const KvSymbolRecord* r = Record(sm, id)) {
                    if (r->m_nClass == scFunction) {
                        level.m_bFunction = true;
                        level.m_bSystem = r->HasFlag(SM_FLAG_SYSTEM_FUNCTION);
                    } else {
                        level.m_bGlobal = true;
                    }
                }
            }
        } else {
            id = FindGlobal(sm, level.m_Name);
        }
        const KvSymbolRecord* r = Record(sm, id);
        if (!r) {
            // Without a record there is no type to search, so the next level starts again from the
            // global names.
            parentType = 0;
            continue;
        }
        level.m_nInstanceRecord = id;
        // The name takes the symbol manager's spelling, and the paths are built from it.
        level.m_Name = r->GetName();
        // A function's own record also serves as its type record, as its members hang there. An
        // instance needs the record of its declared type.
        level.m_nTypeRecord = level.m_bFunction ? id : FindGlobal(sm, r->GetTypeName());
        parentType = level.m_nTypeRecord;
    }
}

// For levels MAIN, fbA and the function F_Calc, level 1 gives "MAIN.fbA" but level 2 gives just
// "F_Calc". An index outside the path throws, whereas a missing instance gives an empty text.
std::string KvPouDebugCollection::GetAnalysisPath(int level) const {
    if (level < 0 || level >= GetCount())
        throw std::out_of_range("KvPouDebugObject is not in the collection");
    if (!HasInstance())
        return std::string();
    const KvPouDebugObject& l = At(level);
    if (l.m_bFunction || l.m_bGlobal)
        return l.m_Name;
    std::string path;
    for (int i = 0; i <= level; ++i)
        path += (i ? "." : "") + At(i).m_Name;
    return path;
}

std::string KvPouDebugCollection::GetDisplayPath() const {
    std::string path;
    // A function is joined with "-" and an instance with ".": MAIN, fbA and the function F_Calc
    // read "MAIN.fbA-F_Calc". Level -1 gives an empty text.
    for (int i = 0; i <= m_nLevel && i < GetCount(); ++i)
        path += (i == 0 ? "" : At(i).m_bFunction ? "-" : ".") + At(i).m_Name;
    return path;
}

std::string KvPouDebugCollection::GetInstancePath() const {
    return m_pVariables ? m_pVariables->GetInstancePath() : std::string();
}

std::string KvPouDebugCollection::GetName() const {
    return m_pVariables ? m_pVariables->GetName() : std::string();
}

std::string KvPouDebugCollection::GetLineText(int line, bool showValues) const {
    return m_pVariables ? m_pVariables->GetLineText(line, showValues) : std::string();
}

// Withdraws the request and does not lay a new one; the caller does that with SetTraceRequest. A
// refused index leaves the rows empty and the level number as it was.
bool KvPouDebugCollection::SelectLevel(int index) {
    SetTraceRequest(false);
    ClearRows();
    if (!HasInstance() || index < 0 || index >= GetCount())
        return false;
    m_nLevel = index;
    // This must come before BuildRows, which takes its base name from the variable collection.
    if (m_pVariables)
        m_pVariables->Build(GetAnalysisPath(index), At(index));
    m_Context.Clear();
    m_Context.Count = static_cast<std::uint32_t>(index + 1);
    // The context holds one address per level, outermost first, each 4 bytes behind the call
    // instruction: a call at 0x120 is entered as 0x124. A level without a trace item for its call
    // is entered as 4.
    for (int k = 0; k <= index; ++k) {
        const TraceInfo* site = Item(LinkedTraceIndex(At(k).m_ptiCallSite));
        m_Context.Addresses[k] = site ? site->address + 4 : 4;
    }
    BuildRows();
    return true;
}

void KvPouDebugCollection::ClearRows() {
    m_Locals.Clear();
    m_Inputs.Clear();
    m_Outputs.Clear();
}

void KvPouDebugCollection::BuildRows() {
    ClearRows();
    const KvSymbolTables* sm = GetSymbolTables();
    if (!sm || m_nLevel < 0)
        return;
    const std::string base = GetName();
    const KvSymbolAnalyser analysis(base.c_str());
    if (!analysis.IsValid())
        return;
    const std::uint32_t baseAddress = analysis.m_Address;
    const KvPouDebugObject& last = At(m_nLevel);
    const KvSymbolRecord* type = Record(sm, last.m_nTypeRecord);
    if (!type || type->m_nMemberTableIndex <= 0)
        return;
    const KvSymbolTable* table = sm->GetSymbolTable(type->m_nMemberTableIndex);
    if (!table)
        return;
    enum { Local, Input, Output, InOut, Temp, Classes };
    // A class marked done takes no more rows. Temporaries start as done and so never get one.
    bool done[Classes] = {false, false, false, false, true};
    int previous = -1;
    bool firstMember = true;
    for (int i = 0; i < table->GetCount(); ++i) {
        const KvSymbolRecord* member = Record(sm, table->GetEntry(i));
        // Constants are passed over before the class is looked at, so one standing between two
        // locals does not end the run of locals.
        if (!member || member->HasFlag(SM_FLAG_CONSTANT))
            continue;
        const int bits = member->m_nFlags & kClassMask;
        const int cls = bits == kClassInput ? Input : bits == kClassOutput ? Output : bits == kClassInOut ? InOut
                      : bits == kClassTemp ? Temp : Local;
        const int kind = cls == Input ? KvInspectorVarObject::Input : cls == Output ? KvInspectorVarObject::Output
                       : cls == InOut ? KvInspectorVarObject::InOut : cls == Temp ? KvInspectorVarObject::Temp
                       : KvInspectorVarObject::Local;
        // Only the first unbroken run of each class gets rows, because the request describes a
        // group by a single offset and length. With members local a, input b, local c, the step to
        // b closes the locals and c gets no row.
        if (previous >= 0 && cls != previous)
            done[previous] = true;
        const std::string name = member->GetName();
        // The result bears the function's name; the symbol manager need not declare it as a member.
        const bool result = last.m_bFunction && firstMember && strcasecmp(name.c_str(), last.m_Name.c_str()) == 0;
        firstMember = false;
        if (!done[cls]) {
            // With base B and member x, a function gives "B~x" and an instance "B.x". The result
            // of function F gives "B~__FC__F".
            const std::string expression = result ? base + "~__FC__" + name : base + (last.m_bFunction ? "~" : ".") + name;
            auto row = std::make_unique<KvInspectorVarObject>(expression.c_str(), baseAddress,
                                                              result ? KvInspectorVarObject::Result : kind);
            const bool systemInput = last.m_bSystem && cls == Input;
            // A member that cannot be resolved closes its class, so no gap arises inside a group.
            // Inputs of system functions are exempt and get their type from the declaration below.
            if (!row->IsValid() && !systemInput) {
                done[cls] = true;
            } else if (cls == InOut) {
                // In-out members get no row; the first one closes the class.
                done[cls] = true;
            } else {
                if (systemInput) {
                    std::string typeName = member->GetTypeName();
                    std::transform(typeName.begin(), typeName.end(), typeName.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                    // The lookup gets the upper-case name. A type that is not elementary keeps its
                    // declared spelling and is given code 16.
                    const int code = KvSymbolTables::GetElementaryTypeId(typeName.c_str());
                    row->SetDeclaredType(code ? typeName : member->GetTypeName(), code ? code : 16);
                }
                (cls == Input ? m_Inputs : cls == Output ? m_Outputs : m_Locals).Add(std::move(row));
            }
        }
        previous = cls;
    }
    // The lengths can only be computed once the groups are complete. SetTraceRequest uses them for
    // the buffer size and the ranges.
    for (KvInspectorVarCollection* group : {&m_Locals, &m_Inputs, &m_Outputs})
        group->ComputeDataLength();
}

int KvPouDebugCollection::RowCount() const {
    return (m_bShowLocals ? m_Locals.GetCount() : 0) + (m_bShowInputs ? m_Inputs.GetCount() : 0);
}

// Maps a display line to its row, where an expanded row takes several lines and offset is the line
// within it. Locals come first on both sides, then inputs on the entry side or outputs on the
// other. With two locals of 1 and 3 lines, index 2 gives the second local with offset 1.
KvInspectorVarObject* KvPouDebugCollection::GetRowObject(bool entrySide, int index, int& offset) const {
    offset = 0;
    const KvInspectorVarCollection* groups[2] = {m_bShowLocals ? &m_Locals : nullptr,
                                                  entrySide ? (m_bShowInputs ? &m_Inputs : nullptr)
                                                            : (m_bShowOutputs ? &m_Outputs : nullptr)};
    for (const KvInspectorVarCollection* group : groups) {
        if (!group)
            continue;
        for (int i = 0; i < group->GetCount(); ++i) {
            KvInspectorVarObject* row = group->At(i);
            // A row reporting no visible lines still takes up one.
            const int rows = std::max(row->GetVisibleRows(), 1);
            if (index < rows) {
                offset = index;
                return index >= 0 ? row : nullptr;
            }
            index -= rows;
        }
    }
    return nullptr;
}

bool KvPouDebugCollection::HasMember(const char* name) const {
    const KvSymbolTables* sm = GetSymbolTables();
    if (!sm || GetCount() == 0 || !name)
        return false;
    // The innermost level of the path is asked, whichever level is selected.
    const int type = m_Levels.back().m_nTypeRecord;
    return Record(sm, type) && sm->FindMember(type, name) > 0;
}

// Takes a slot only from state 0. A slot already held is kept, and in break-buffer mode the answer
// is false.
bool KvPouDebugCollection::AllocTraceSlot() {
    if (m_nSlot == 0 && TheDebugContext) {
        KvLockUnlockDebugContext lock(*TheDebugContext);
        m_nSlot = static_cast<int>(TheDebugContext->AllocDebugRequest(kTraceSlots));
    }
    return HasSlot();
}

// Leaves the break-buffer mode (-1) alone. Without a debug context the number is simply dropped.
void KvPouDebugCollection::FreeTraceSlot() {
    if (HasSlot() && TheDebugContext) {
        KvLockUnlockDebugContext lock(*TheDebugContext);
        TheDebugContext->FreeDebugRequest(static_cast<DWORD>(m_nSlot));
    }
    if (HasSlot())
        m_nSlot = 0;
}

bool KvPouDebugCollection::SetTraceRequest(bool on, int first, int last) {
    // The range is stored even when the request is turned off, so a plain SetTraceRequest(false)
    // resets it to the whole body.
    m_nFirst = first;
    m_nLast = last;
    if (!on || !HasInstance()) {
        m_bRequestLaid = false;
        // In break-buffer mode the values come from the private copy and not from a request, so
        // they stay available.
        if (!InBreakBufferMode())
            m_bHasData = false;
        if (HasSlot() && TheDebugContext && TheDebugContext->GetDebugRequest(static_cast<DWORD>(m_nSlot))) {
            KvLockUnlockDebugContext lock(*TheDebugContext);
            TheDebugContext->SetDebugRequest(static_cast<DWORD>(m_nSlot), nullptr);
        }
        return false;
    }
    const KvPouNodeObject* node = Node();
    const int codeStart = node ? LinkedTraceIndex(node->m_ptiCodeStart) : -1;
    const TraceInfo* codeItem = Item(codeStart);
    if (!codeItem)
        return true;
    int start = codeStart;
    int end = LinkedTraceIndex(node->m_ptiEnd);
    const TraceInfo* endItem = Item(end);
    if (!endItem)
        return true;
    const std::uint32_t startAddress = codeItem->address, endAddress = endItem->address;
    // The end is settled first, since the start is checked against it. An index without an address
    // or outside the body is ignored. In a body from 0x100 to 0x200, a last item at 0x180 is
    // taken, but a first item at 0x1A0 then lies behind it and the start stays at 0x100.
    if (const TraceInfo* l = Item(last); l && l->address != 0xFFFFFFFFu && l->address >= startAddress && l->address < endAddress)
        end = last;
    const std::uint32_t endAt = Item(end)->address;
    if (const TraceInfo* f = Item(first); f && f->address != 0xFFFFFFFFu && f->address > startAddress && f->address <= endAt)
        start = first;
    const int count = std::max(end - start, 0);
    const bool system = At(m_nLevel).m_bSystem;
    const bool locals = m_bShowLocals && m_Locals.GetCount() > 0;
    const bool inputs = m_bShowInputs && m_Inputs.GetCount() > 0;
    const bool outputs = m_bShowOutputs && m_Outputs.GetCount() > 0;
    // This is 9 bytes for each of the 2 * count + 1 records entered below: 10 items make 21
    // records and 189 bytes. Locals are added twice, as they appear on both sides; 8 bytes of them
    // add 2 * (8 + 3) = 22, giving 211.
    long length = 18L * count + 9;
    if (locals)
        length += 2L * m_Locals.GetDataLength() + 6;
    // For a system function a fixed 35 bytes replace the input length, even when there are no
    // input rows.
    if (m_bShowInputs && system)
        length += 35;
    else if (inputs)
        length += m_Inputs.GetDataLength() + 3;
    if (outputs)
        length += m_Outputs.GetDataLength() + 3;
    // The controller's relay break buffer bounds the request; with no room left nothing is laid.
    const TPlcClass* plc = DataViewsCurrentPlc();
    const long room = plc ? std::max(static_cast<long>(plc->RelayBreakBuf.size()) - 4, 0L) : 0L;
    // A request that is too long is shortened, not refused. Without a current controller the room
    // is 0.
    length = std::min(length, room);
    if (length <= 0 && !InBreakBufferMode()) {
        m_bRequestLaid = false;
        return false;
    }

    tbrkcfg r;
    r.Flags = (m_bShowInputs || m_bShowLocals || m_bShowOutputs) ? 0x0A23 : 0x0223;
    if (system && m_bShowInputs)
        r.Flags |= tbrkcfg::TRACE_INPUTS;
    r.CodeAddress = startAddress;
    // Address 0 stands for tracing from the start of the body; only a later start is entered.
    r.TraceAddress = Item(start)->address > startAddress ? Item(start)->address : 0;
    r.BufferLength = static_cast<WORD>(length);
    r.RecordCount = static_cast<WORD>(2 * count + 1);
    // Each range begins at its group's first row and spans the data length, which holds only
    // because BuildRows keeps a group to one run of members. The indexes are fixed: 0 inputs, 1
    // locals, 2 outputs.
    if (inputs)
        r.Ranges[0] = {static_cast<WORD>(m_Inputs.At(0)->GetOffset()), static_cast<WORD>(m_Inputs.GetDataLength())};
    if (locals)
        r.Ranges[1] = {static_cast<WORD>(m_Locals.At(0)->GetOffset()), static_cast<WORD>(m_Locals.GetDataLength())};
    if (outputs)
        r.Ranges[2] = {static_cast<WORD>(m_Outputs.At(0)->GetOffset()), static_cast<WORD>(m_Outputs.GetDataLength())};
    r.PassCount = 1;
    r.ContextDepth = static_cast<BYTE>(m_Context.Count);
    for (std::uint32_t k = 0; k < m_Context.Count && k < tbrkcfg::CONTEXT_MAX; ++k)
        r.Context[k] = m_Context.Addresses[k];
    m_Request = r;

    // Nothing goes to the controller in this mode. The request is only composed, and the existing
    // copy is set back to its first record.
    if (InBreakBufferMode()) {
        if (m_bHasCopy)
            m_Copy.SetStartOffset(0);
        m_bHasData = true;
        m_bRequestLaid = true;
    } else if (HasSlot() && TheDebugContext) {
        KvLockUnlockDebugContext lock(*TheDebugContext);
        TheDebugContext->SetDebugRequest(static_cast<DWORD>(m_nSlot), &r);
        m_bRequestLaid = true;
    } else {
        // HasInstance has already ruled out slot number 0, so this is reached only when a slot
        // number is held but there is no debug context.
        KV_ASSERT(0, kSource);
    }
    return true;
}

// A source without a valid break leaves the earlier copy untouched.
bool KvPouDebugCollection::CopyBuffer(const RlyBreakBuf& source) {
    if (!source.HasValidBreak())
        return false;
    const std::size_t n = source.GetBufferSize();
    // Growing to twice the need spares later reallocations: a 600-byte buffer makes a block of
    // 1200, which a following one of 1000 bytes reuses. Resizing can move the bytes m_Copy reads,
    // so CopyFrom must follow at once.
    if (m_Block.size() < n)
        m_Block.resize(2 * n);
    m_bHasCopy = m_Copy.CopyFrom(m_Block.data(), m_Block.size(), &source) != nullptr;
    return m_bHasCopy;
}

bool KvPouDebugCollection::TakeBreakBuffer(const RlyBreakBuf* given) {
    m_bHasData = false;
    if (given) {
        // The slot must be freed before the mode is set, because FreeTraceSlot does nothing once
        // the number is -1.
        FreeTraceSlot();
        m_nSlot = -1;
        if (HasInstance())
            m_bHasData = CopyBuffer(*given);
    } else if (InBreakBufferMode()) {
        // Only the mode ends here and no data is taken. HasInstance stays false until
        // AllocTraceSlot gets a slot.
        m_nSlot = 0;
    } else if (HasInstance() && HasSlot() && TheDebugContext) {
        // The lock is held until the copy is complete, so decoding can later work on the copy
        // without it.
        KvLockUnlockDebugContext lock(*TheDebugContext);
        if (const RlyBreakBuf* b = TheDebugContext->GetBreakBuffer(static_cast<DWORD>(m_nSlot)))
            m_bHasData = CopyBuffer(*b);
    }
    return m_bHasData;
}

// Hands a block's bytes to the rows, as first or second value. It stops at the first row that does
// not fit, so a shortened block fills only some of the rows.
void KvPouDebugCollection::TakeGroup(KvInspectorVarCollection& group, const BYTE* data, std::size_t length,
                                     bool backwards, bool first) {
    if (!data || group.GetCount() == 0)
        return;
    const std::uint32_t firstAddress = group.At(0)->m_Address;
    if (!backwards) {
        for (int i = 0; i < group.GetCount(); ++i) {
            KvInspectorVarObject* row = group.At(i);
            // The block mirrors memory from the first row on: rows at 0x10 and 0x14 are read at
            // offsets 0 and 4.
            const std::size_t at = static_cast<std::size_t>(row->m_Address - firstAddress);
            if (at + static_cast<std::size_t>(row->GetSize()) > length)
                return;
            first ? row->SetFirstValue(data + at) : row->SetSecondValue(data + at);
        }
        return;
    }
    // Here the last row comes first, and each takes a slot of 4 bytes, or 8 if it is larger than
    // 4. For rows of 2, 8 and 4 bytes the third is read at 0, the second at 4 and the first at 12.
    // A row larger than 8 bytes ends the pass.
    std::size_t at = 0;
    for (int i = group.GetCount(); i-- > 0;) {
        KvInspectorVarObject* row = group.At(i);
        const std::size_t slot = row->GetSize() > 4 ? 8 : 4;
        if (at + slot > length || static_cast<std::size_t>(row->GetSize()) > slot)
            return;
        first ? row->SetFirstValue(data + at) : row->SetSecondValue(data + at);
        at += slot;
    }
}

// Steps over a run of data blocks and leaves the iterator on the first record that is not one,
// where the next decoding step goes on. With take false the blocks are passed without being read,
// so the position still comes out right.
void KvPouDebugCollection::TakeDataBlocks(bool first, bool take) {
    for (;;) {
        const BYTE type = m_Copy.getCurRecordType();
        if (type == RlyBreakBuf::rbbitEmpty || !(type & RlyBreakBuf::rbbitFmask))
            return;
        const BYTE kind = type & 0xF0;
        if (kind == 0x00 || kind == 0x60)
            return;
        if (take) {
            const BYTE* data = m_Copy.GetCurBlockData();
            const std::size_t length = m_Copy.GetCurFirstValueSize();
            // Kinds 0x10 and 0x50 both hold inputs, the latter in reverse order. A kind not listed
            // here is skipped.
            if (kind == 0x10)
                TakeGroup(m_Inputs, data, length, false, first);
            else if (kind == 0x20)
                TakeGroup(m_Locals, data, length, false, first);
            else if (kind == 0x30)
                TakeGroup(m_Outputs, data, length, false, first);
            else if (kind == 0x50)
                TakeGroup(m_Inputs, data, length, true, first);
        }
        m_Copy.Next(true);
    }
}

void KvPouDebugCollection::DecodeValues(bool again) {
    if (!m_pVariables)
        return;
    if (!HasInstance() || !m_bHasData || !m_bHasCopy) {
        // Without a buffer the line variables are still called, with null, so they learn that
        // there is nothing to decode.
        m_pVariables->DecodeBreakBuffer(nullptr, false, -1);
        return;
    }
    for (KvInspectorVarCollection* group : {&m_Locals, &m_Inputs, &m_Outputs})
        for (int i = 0; i < group->GetCount(); ++i)
            group->At(i)->ClearValues();
    if (again)
        m_Copy.Rewind();
    // When the same copy is decoded again for a level below the top, its data blocks are not taken
    // and the rows stay cleared. The level's call site goes to the line decoder instead.
    const bool inner = again && m_nLevel > 0;
    // The three steps share one iterator and must keep this order: blocks before the line records
    // give first values, those behind them second values.
    TakeDataBlocks(true, !inner);
    const int site = inner ? LinkedTraceIndex(At(m_nLevel).m_ptiCallSite) : -1;
    m_pVariables->DecodeBreakBuffer(&m_Copy, InBreakBufferMode(), site);
    TakeDataBlocks(false, !inner);
}

int KvPouDebugCollection::TraceItemOfLine(int sourceLine) const {
    const KvPouNodeObject* node = Node();
    TraceClass* trace = GetTheTraceClass();
    if (!node || !trace)
        return -1;
    const int from = LinkedTraceIndex(node->m_ptiCodeStart), to = LinkedTraceIndex(node->m_ptiEnd);
    if (from < 0 || to < from)
        return -1;
    int best = -1;
    for (int i = from; i <= to; ++i) {
        const TraceInfo* item = trace->At(i);
        if (!item)
            break;
        if (item->sourceLine == sourceLine)
            return i;
        if (item->sourceLine > sourceLine && (best < 0 || item->sourceLine < trace->At(best)->sourceLine))
            best = i;
    }
    return best;
}

// Describes a trap at a trace item with the same offset and length pairs as the trace request.
// Inputs of a system function get an empty range. When the answer is false, location has not been
// changed.
bool KvPouDebugCollection::FillTrapAreas(int item, KvTrapLocation& location) const {
    const TraceInfo* at = Item(item);
    const KvPouNodeObject* node = Node();
    if (!at || at->address == 0xFFFFFFFFu || !node || !Item(LinkedTraceIndex(node->m_ptiCodeStart)))
        return false;
    location.CodeAddress = at->address;
    const bool system = At(m_nLevel).m_bSystem;
    location.Range1 = m_Inputs.GetCount() && !system
                          ? tbrkcfg::Range{static_cast<WORD>(m_Inputs.At(0)->GetOffset()),
                                           static_cast<WORD>(m_Inputs.GetDataLength())}
                          : tbrkcfg::Range{};
    location.Range2 = m_Locals.GetCount() ? tbrkcfg::Range{static_cast<WORD>(m_Locals.At(0)->GetOffset()),
                                                           static_cast<WORD>(m_Locals.GetDataLength())}
                                          : tbrkcfg::Range{};
    return true;
}
