/*
 * Keeps the source breakpoints and one separate data trap, and gives them slots in the debug
 * context. Editor events come in through handlers on the debug info and end in adding, toggling,
 * moving or deleting a list entry. Normally LayOne only stores a request in the context; for a RUN
 * start LayDirectly sends it to the controller and records it as sent. SlotMask ties an entry to
 * its slot, 0 meaning none. Slots are allocated and freed only under KvLockUnlockDebugContext,
 * because the communication thread frees some too, and SupportsDebugContext must hold before that
 * lock is taken.
 */
#include "KvBreakpointList.h"

#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "editor/TxSynDebugInfo.h"
#include "platform/win/KvAssert.h"
#include "plccomm/TPlcClass.h"

#include <algorithm>

namespace {
constexpr const char* SOURCE = "Ide\\BreakpointsForm";
constexpr std::int32_t RunMode = 2;
} // namespace

KvBreakpointList::KvBreakpointList(TPlcClass* plc, KvDebugContext* debug, TxSynDebugInfo* debugInfo,
                                   IKvBreakpointListView* view, IKvBreakConditionEditor* editor)
    : m_Plc(plc), m_Debug(debug), m_DebugInfo(debugInfo), m_View(view), m_Editor(editor) {
    // The flags must be in the template before the trap is built from it. ResetDataTrap uses the
    // same template again, so it has to stay as it is set here.
    m_DataTrapTemplate.Flags = DataTrapFlags;
    // The empty file name and line -1 tie the trap to no source line, which is why RepaintLine
    // skips it.
    m_DataTrap = std::make_unique<KvFullBreakCondition>("", -1, nullptr, nullptr, &m_DataTrapTemplate, true);
}

// The handlers capture this, and OnDestroyed is static, so they must be gone before the members
// are. Otherwise Purge could walk a list that is itself being destroyed.
KvBreakpointList::~KvBreakpointList() {
    RemoveHandlers();
}

// ---- handlers ----

void KvBreakpointList::InstallHandlers() {
    m_Installed = true;
    KvFullBreakCondition::OnDestroyed = [this] { Purge(); };
    if (m_Plc != nullptr) {
        m_Plc->OnLayBreakpoints = [this](TCommContext& ctx, bool& laid) { laid = LayBreakpointsForRun(ctx); };
        m_Plc->OnRemoveBreakpoints = [this](TCommContext& ctx) { RemoveBreakpointsAfterFailedRun(ctx); };
    }
    if (m_DebugInfo == nullptr)
        return;
    TxSynDebugInfo& d = *m_DebugInfo;
    // The editors hold conditions only through their interface; these are always ours.
    auto own = [this](IKvBreakCondition* condition) -> KvFullBreakCondition* {
        // Addresses are compared after conversion to the interface, so a condition that is not in
        // the list gives null and is never cast down.
        for (const auto& b : m_Breakpoints)
            if (static_cast<IKvBreakCondition*>(b.get()) == condition)
                return b.get();
        return nullptr;
    };
    d.OnConditionsChanged = [this](TxSynDebugInfo&, const std::string&, int, int) { RefreshList(); };
    d.OnLinesInsertedInFile = [this](const std::string& file, int line, bool& changed, int count) {
        // The call stands left of the || so that breakpoints are moved even when changed is
        // already true, while an earlier true is kept.
        changed = LinesInserted(file, line, count) || changed;
    };
    d.OnLinesDeletedInFile = [this](const std::string& file, int line, bool& changed, int count) {
        changed = LinesDeleted(file, line, count) || changed;
    };
    // A null condition means that all breakpoints go; a condition unknown to the list is ignored.
    d.OnRemoveCondition = [this, own](IKvBreakCondition* condition, int) {
        if (condition == nullptr)
            DeleteBreakpoint(nullptr);
        else if (KvFullBreakCondition* b = own(condition))
            DeleteBreakpoint(b);
    };
    d.OnAddCondition = [this](const std::string& file, int line, int& result, const KvInstanceContext* context,
                              KvTrapLocation* location, int number, const std::string& text, bool flag) {
        // 1 means that a breakpoint was added or edited. Removing one, a line that is not positive
        // and a cancelled dialog all give 0.
        result = AddOrRemoveBreakpoint(file, line, context, location, number, text, flag) != nullptr ? 1 : 0;
    };
    d.OnConditionRestored = [this](std::unique_ptr<IKvBreakCondition> condition, const std::string& text,
                                   int number) {
        // Built by OnRebuildCondition below, so always a breakpoint of ours.
        std::unique_ptr<KvFullBreakCondition> b(static_cast<KvFullBreakCondition*>(condition.release()));
        // Ownership passes to the list here. A null condition survives the cast as null, and
        // AdoptBreakpoint drops it.
        AdoptBreakpoint(std::move(b), text, number);
    };
    d.OnEditCondition = [this, own](IKvBreakCondition* condition, bool& result) {
        KvFullBreakCondition* b = own(condition);
        result = b != nullptr && ToggleBreakpoint(b);
    };
    d.OnGetCondition = [this](const std::string& file, int line, IKvBreakCondition*& condition,
                              const KvInstanceContext* context) { condition = GetBreakpointAt(file, line, context); };
    d.OnAskAfterBreak = [this](bool& answer) { answer = HasBreakpoints(); };
    d.OnNextTextCondition = [this](IKvDebugLineEditor* text, IKvBreakCondition*& condition) {
        // Without a text the window is 0, which GetFirstBreakpointOfWindow takes as any window.
        condition = GetFirstBreakpointOfWindow(text != nullptr ? text->GetParentWindow() : 0);
    };
    d.OnResolveText = [this](HWND object, IKvDebugLineEditor* text, IKvDebugLineEditor*& answer) {
        // The text is accepted only if at least one breakpoint belonged to object and was moved to
        // the text's parent window; otherwise the answer is null.
        answer = text != nullptr && ReplaceOwner(object, text->GetParentWindow()) > 0 ? text : nullptr;
    };
    d.OnMakeTrapLocation = [](HWND window, const KvCompactTrapObject& trap) {
        auto location = std::make_shared<KvTrapLocation>();
        location->Init(window, trap.LocationFlags, trap.HasContextNames() ? &*trap.ContextNames : nullptr);
        return location;
    };
    d.OnRebuildCondition = [](const KvCompactTrapObject& trap, KvInstanceContext* context,
                              KvTrapLocation* location) -> std::unique_ptr<IKvBreakCondition> {
        auto b = std::make_unique<KvFullBreakCondition>(trap.FileName, trap.Line, &trap, context, location, true);
        // When the condition does not compile, the half-built breakpoint is destroyed here and the
        // caller gets null.
        if (!b->CompileCondition(trap))
            return nullptr;
        b->GenerateTraceList = trap.GenerateTraceList;
        b->DetailList = trap.DetailList;
        return b;
    };
}

void KvBreakpointList::RemoveHandlers() {
    // A list that never installed its handlers must not clear those of another one, as OnDestroyed
    // is shared by all breakpoints. The flag also makes a second call do nothing.
    if (!m_Installed)
        return;
    m_Installed = false;
    KvFullBreakCondition::OnDestroyed = nullptr;
    if (m_Plc != nullptr) {
        m_Plc->OnLayBreakpoints = nullptr;
        m_Plc->OnRemoveBreakpoints = nullptr;
    }
    if (m_DebugInfo == nullptr)
        return;
    TxSynDebugInfo& d = *m_DebugInfo;
    d.OnConditionsChanged = nullptr;
    d.OnLinesInsertedInFile = nullptr;
    d.OnLinesDeletedInFile = nullptr;
    d.OnRemoveCondition = nullptr;
    d.OnAddCondition = nullptr;
    d.OnConditionRestored = nullptr;
    d.OnEditCondition = nullptr;
    d.OnGetCondition = nullptr;
    d.OnAskAfterBreak = nullptr;
    d.OnNextTextCondition = nullptr;
    d.OnResolveText = nullptr;
    d.OnMakeTrapLocation = nullptr;
    d.OnRebuildCondition = nullptr;
}

void KvBreakpointList::Purge() {
    std::vector<const KvFullBreakCondition*> all;
    for (const auto& b : m_Breakpoints)
        all.push_back(b.get());
    // The data trap lives outside m_Breakpoints, so a walk over the list alone would leave out the
    // context names it uses.
    all.push_back(m_DataTrap.get());
    static const std::vector<std::unique_ptr<KvCompactTrapObject>> none;
    PurgeSharedContextNames(all, m_DebugInfo != nullptr ? m_DebugInfo->GetStoredTraps() : none);
}

// ---- lookups ----

int KvBreakpointList::IndexOf(const KvFullBreakCondition* breakpoint) const {
    // Compares by address, so null, the data trap and a copy of a listed breakpoint all give -1.
    for (std::size_t i = 0; i < m_Breakpoints.size(); ++i)
        if (m_Breakpoints[i].get() == breakpoint)
            return static_cast<int>(i);
    return -1;
}

void KvBreakpointList::CheckKnown(const KvFullBreakCondition* breakpoint) const {
    // The data trap has no index; 0 stands in for it so that the assertion accepts it along with
    // the listed breakpoints.
    const int BpIx = breakpoint == m_DataTrap.get() ? 0 : IndexOf(breakpoint);
    KV_ASSERT(BpIx >= 0, SOURCE);
}

KvFullBreakCondition* KvBreakpointList::GetBreakpointAt(const std::string& fileName, int line,
                                                        const KvInstanceContext* context) const {
    // The context decides only when both sides have one: a null context matches any breakpoint on
    // the line, and a breakpoint that does not use its context matches any caller. The first match
    // in list order wins.
    for (const auto& b : m_Breakpoints)
        if (b->Line == line && b->IsInFile(fileName) &&
            (context == nullptr || !b->Location.UsesContext() || b->Context.Equals(*context)))
            return b.get();
    return nullptr;
}

KvFullBreakCondition* KvBreakpointList::GetFirstBreakpointOfWindow(HWND window) const {
    for (const auto& b : m_Breakpoints)
        if (window == 0 || b->Location.Owner == window)
            return b.get();
    return nullptr;
}

int KvBreakpointList::ReplaceOwner(HWND oldOwner, HWND newOwner) {
    int changed = 0;
    for (const auto& b : m_Breakpoints)
        changed += b->ReplaceOwner(oldOwner, newOwner) ? 1 : 0;
    return changed;
}

KvFullBreakCondition* KvBreakpointList::FindBySlotMask(std::uint32_t mask) const {
    // Breakpoints without a slot hold 0 as well, so looking for 0 would return an unlaid one.
    if (mask == 0)
        return nullptr;
    // The whole mask must be equal; a mask that merely contains the breakpoint's slot among others
    // finds nothing.
    for (const auto& b : m_Breakpoints)
        if (b->SlotMask == mask)
            return b.get();
    return nullptr;
}

bool KvBreakpointList::HasLaidTraps() const {
    return std::any_of(m_Breakpoints.begin(), m_Breakpoints.end(),
                       [](const auto& b) { return !b->NotLaid && b->IsEnabled() && b->SlotMask != 0; });
}

// ---- painting ----

void KvBreakpointList::RefreshList() {
    if (m_View != nullptr)
        m_View->RepaintList();
}

void KvBreakpointList::RepaintLine(const KvFullBreakCondition& breakpoint) {
    if (m_View != nullptr && !breakpoint.FileName.empty())
        m_View->RepaintFileLine(breakpoint.FileName, breakpoint.Line);
}

void KvBreakpointList::RepaintEditors() {
    if (m_View != nullptr)
        m_View->RepaintFileLine("", 0);
}

// ---- editing the list ----

bool KvBreakpointList::LinesInserted(const std::string& fileName, int line, int count) {
    bool moved = false;
    // The line itself moves too: with 2 lines inserted at 10, a breakpoint on 10 goes to 12 and
    // one on 9 stays.
    for (const auto& b : m_Breakpoints)
        if (b->IsInFile(fileName) && b->Line >= line) {
            b->Line += count;
            b->LineMoved = true;
            moved = true;
        }
    if (moved)
        RefreshList();
    return moved;
}

bool KvBreakpointList::LinesDeleted(const std::string& fileName, int line, int count) {
    // The first line after the deleted block. Deleting 3 lines at 10 gives 13: breakpoints on 10
    // to 12 are deleted, and one on 13 moves to 10.
    const int end = line + count;
    bool changed = false;
    // Runs backwards because DeleteBreakpoint erases the entry at i, which shifts only entries
    // already visited.
    for (int i = Count() - 1; i >= 0; --i) {
        KvFullBreakCondition* b = At(i);
        if (!b->IsInFile(fileName) || b->Line < line)
            continue;
        if (b->Line < end) {
            DeleteBreakpoint(b);
        } else {
            b->Line -= count;
            b->LineMoved = true;
        }
        changed = true;
    }
    if (changed)
        RefreshList();
    return changed;
}

void KvBreakpointList::DeleteBreakpoint(KvFullBreakCondition* breakpoint) {
    if (breakpoint == nullptr) {
        // Must come before the list is emptied, because with null it finds the slots to release by
        // walking m_Breakpoints.
        ClearBreakpointRequest(nullptr);
        // The breakpoints leave the member before they are destroyed, so a Purge reached through
        // OnDestroyed sees an empty list and no dying entries.
        std::vector<std::unique_ptr<KvFullBreakCondition>> gone = std::move(m_Breakpoints);
        m_Breakpoints.clear();
        m_Selected = -1;
        gone.clear();
        RefreshList();
        RepaintEditors();
        return;
    }
    const int BpIx = IndexOf(breakpoint);
    KV_ASSERT(BpIx >= 0, SOURCE);
    if (BpIx < 0)
        return;
    ClearBreakpointRequest(breakpoint);
    // File and line are copied because the repaint at the end needs them after the breakpoint is
    // destroyed.
    const std::string file = breakpoint->FileName;
    const int line = breakpoint->Line;
    // Taken out first and destroyed only after the erase, so that Purge never meets a null or
    // dying entry in the list.
    std::unique_ptr<KvFullBreakCondition> gone = std::move(m_Breakpoints[static_cast<std::size_t>(BpIx)]);
    m_Breakpoints.erase(m_Breakpoints.begin() + BpIx);
    // Keeps the selection in range: with three entries and index 2 selected, a deletion leaves
    // index 1; deleting the last remaining entry leaves -1, no selection.
    if (m_Selected >= Count())
        m_Selected = Count() - 1;
    gone.reset();
    RefreshList();
    if (m_View != nullptr && !file.empty())
        m_View->RepaintFileLine(file, line);
}

KvFullBreakCondition* KvBreakpointList::AddOrRemoveBreakpoint(const std::string& fileName, int line,
                                                              const KvInstanceContext* context,
                                                              const KvTrapLocation* location, int tag,
                                                              const std::string& instanceName, bool withDialog) {
    if (line == -1) {
        // Line -1 stands for the whole file. The walk is backwards since each deletion shortens
        // the list.
        for (int i = Count() - 1; i >= 0; --i)
            if (At(i)->IsInFile(fileName))
                DeleteBreakpoint(At(i));
        return nullptr;
    }
    if (line <= 0)
        return nullptr;
    // The null context makes a breakpoint of any instance on this line count as already there.
    if (KvFullBreakCondition* there = GetBreakpointAt(fileName, line, nullptr)) {
        // A second trap command on the line takes the breakpoint away.
        if (!withDialog) {
            DeleteBreakpoint(there);
            return nullptr;
        }
        return EditBreakpoint(there, context, location) ? there : nullptr;
    }
    auto fresh = std::make_unique<KvFullBreakCondition>(fileName, line, nullptr, context, location, true);
    fresh->InstanceName = instanceName;
    fresh->Tag = tag;
    KvFullBreakCondition* b = fresh.get();
    // Listed before the dialog opens, because EditBreakpoint checks that it knows the breakpoint.
    // A cancelled dialog takes it out again below.
    m_Breakpoints.push_back(std::move(fresh));
    m_Selected = Count() - 1;
    if (!withDialog) {
        LayBreakpointRequest(b);
        RepaintLine(*b);
        // Quiet, so this changes only the state and its display; no further requests are laid.
        SetLayState(true, true);
        return b;
    }
    if (!EditBreakpoint(b, context, location)) {
        DeleteBreakpoint(b);
        return nullptr;
    }
    return b;
}

void KvBreakpointList::AdoptBreakpoint(std::unique_ptr<KvFullBreakCondition> breakpoint,
                                       const std::string& instanceName, int tag) {
    if (breakpoint == nullptr)
        return;
    breakpoint->InstanceName = instanceName;
    breakpoint->Tag = tag;
    KvFullBreakCondition* b = breakpoint.get();
    m_Breakpoints.push_back(std::move(breakpoint));
    m_Selected = Count() - 1;
    LayBreakpointRequest(b);
    RepaintLine(*b);
    SetLayState(true, true);
}

bool KvBreakpointList::ToggleBreakpoint(KvFullBreakCondition* breakpoint) {
    CheckKnown(breakpoint);
    // The flag changes before the request, since LayBreakpointRequest gives no slot to a disabled
    // breakpoint.
    breakpoint->Location.SetEnabled(!breakpoint->IsEnabled());
    if (breakpoint->IsEnabled())
        LayBreakpointRequest(breakpoint);
    else
        ClearBreakpointRequest(breakpoint);
    RepaintLine(*breakpoint);
    return breakpoint->IsEnabled();
}

bool KvBreakpointList::EditBreakpoint(KvFullBreakCondition* breakpoint, const KvInstanceContext* context,
                                      const KvTrapLocation* location) {
    CheckKnown(breakpoint);
    if (m_Editor == nullptr)
        return false;
    // The dialog works on a copy, so cancelling leaves the breakpoint and its laid request
    // untouched.
    KvFullBreakCondition copy = *breakpoint;
    std::unique_ptr<KvTrapLocation> shown;
    if (location != nullptr) {
        // The dialog sees the given location with the breakpoint's own flags.
        shown = std::make_unique<KvTrapLocation>(*location);
        shown->Flags = breakpoint->Location.Flags;
    }
    bool layTraps = m_LayState;
    if (!m_Editor->Edit(copy, context, shown.get(), layTraps, false))
        return false;
    // Releases the slot while the original still holds its SlotMask. The copy was made earlier and
    // carries the same mask, which is why it is zeroed after the assignment; otherwise the
    // breakpoint would claim a slot it has given back.
    ClearBreakpointRequest(breakpoint);
    *breakpoint = copy;
    breakpoint->SlotMask = 0;
    breakpoint->NotLaid = false;
    // Switched off before laying, so that LayBreakpointRequest finds the state off and allocates
    // nothing.
    if (!layTraps)
        SetLayState(false, true);
    if (breakpoint->IsEnabled())
        LayBreakpointRequest(breakpoint);
    else
        RefreshList();
    RepaintLine(*breakpoint);
    if (layTraps)
        SetLayState(true, true);
    return true;
}

// ---- laying ----

bool KvBreakpointList::SupportsDebugContext() const {
    // Guards each use of m_Debug in the methods that take the lock, and also ensures that m_Plc is
    // set for them.
    return m_Plc != nullptr && m_Debug != nullptr && m_Plc->AdvancedBreaks;
}

bool KvBreakpointList::ProgramKnown() const {
    return m_Plc != nullptr && m_Plc->ProgramMapValid;
}

tbrkcfg KvBreakpointList::MakeDebugRequest(const KvFullBreakCondition& breakpoint) const {
    const WORD length = m_Plc != nullptr ? static_cast<WORD>(m_Plc->TraceLength) : 0;
    // The leading :: calls the free function instead of this method again. The data trap is
    // recognised by its address, so a copy of it would be treated as an ordinary breakpoint.
    return ::MakeDebugRequest(breakpoint, &breakpoint == m_DataTrap.get(), length);
}

void KvBreakpointList::ReleaseSlot(KvFullBreakCondition& breakpoint) {
    // The caller holds the debug context lock. The breakpoint forgets its slot in any case; the
    // slot itself is freed only if it is still allocated and nobody else holds it.
    const std::uint32_t slot = breakpoint.SlotMask;
    breakpoint.SlotMask = 0;
    if (slot == 0 || !(m_Debug->GetAllocatedMask() & slot))
        return;
    // A one-shot slot freed by the communication thread may have gone to another breakpoint since.
    if (slot == m_DataTrap->SlotMask && &breakpoint != m_DataTrap.get())
        return;
    // Masks are compared after this breakpoint's own was zeroed, so a match means that another
    // entry now owns the slot and its request must stay.
    for (const auto& b : m_Breakpoints)
        if (b.get() != &breakpoint && b->SlotMask == slot)
            return;
    m_Debug->FreeDebugRequest(slot);
}

void KvBreakpointList::ClearOne(KvFullBreakCondition& breakpoint) {
    breakpoint.NotLaid = false;
    ReleaseSlot(breakpoint);
}

void KvBreakpointList::ClearBreakpointRequest(KvFullBreakCondition* breakpoint) {
    if (!SupportsDebugContext())
        return;
    // Null covers the listed breakpoints only. The data trap keeps its slot unless it is passed
    // itself.
    if (breakpoint != nullptr) {
        CheckKnown(breakpoint);
        {
            KvLockUnlockDebugContext lock(*m_Debug);
            ClearOne(*breakpoint);
        }
        RepaintLine(*breakpoint);
    } else {
        {
            KvLockUnlockDebugContext lock(*m_Debug);
            for (const auto& b : m_Breakpoints)
                ClearOne(*b);
        }
        RepaintEditors();
    }
    RefreshList();
}

void KvBreakpointList::LayOne(KvFullBreakCondition& breakpoint, std::uint32_t allowed) {
    // Like ReleaseSlot, this needs the lock held by the caller.
    if (!breakpoint.IsEnabled())
        return;
    // A one-shot slot the communication thread freed after its break is no longer ours.
    if (breakpoint.SlotMask != 0 && !(m_Debug->GetAllocatedMask() & breakpoint.SlotMask))
        breakpoint.SlotMask = 0;
    // A slot still held is kept and just gets the new request. Only without one is a slot taken
    // from those in allowed, and NotLaid then records that none was free.
    if (breakpoint.SlotMask == 0) {
        breakpoint.SlotMask = m_Debug->AllocDebugRequest(allowed);
        breakpoint.NotLaid = breakpoint.SlotMask == 0;
    }
    if (breakpoint.SlotMask == 0)
        return;
    breakpoint.Request = MakeDebugRequest(breakpoint);
    m_Debug->SetDebugRequest(breakpoint.SlotMask, &breakpoint.Request);
}

std::int32_t KvBreakpointList::LayBreakpointRequest(KvFullBreakCondition* breakpoint) {
    if (!SupportsDebugContext())
        return 0;
    std::vector<KvFullBreakCondition*> which;
    if (breakpoint != nullptr) {
        CheckKnown(breakpoint);
        which.push_back(breakpoint);
    } else {
        for (const auto& b : m_Breakpoints)
            which.push_back(b.get());
    }
    {
        KvLockUnlockDebugContext lock(*m_Debug);
        // Done even if laying is impossible right now, so disabled breakpoints give up their slots
        // and old NotLaid marks vanish in every mode.
        for (KvFullBreakCondition* b : which) {
            b->NotLaid = false;
            if (!b->IsEnabled() && b->SlotMask != 0)
                ReleaseSlot(*b);
        }
    }
    // The result -1 says that nothing may be laid at present, as opposed to 0 for no support or no
    // slot obtained.
    if (!m_LayState || m_Plc->Mode != RunMode || !ProgramKnown()) {
        RefreshList();
        return -1;
    }
    std::uint32_t laid = 0;
    {
        KvLockUnlockDebugContext lock(*m_Debug);
        for (KvFullBreakCondition* b : which) {
            const bool dataTrap = b == m_DataTrap.get();
            // The data trap and the breakpoints draw on different sets of slots, so the mask
            // depends on which one is being laid.
            LayOne(*b, dataTrap ? KvDebugContext::DATA_TRAP_MASK : KvDebugContext::BREAKPOINT_MASK);
            // Collects the slots held: masks 0x1 and 0x4 give 0x5. Disabled breakpoints add 0, as
            // their slots were released above.
            laid |= b->SlotMask;
        }
    }
    if (breakpoint != nullptr)
        RepaintLine(*breakpoint);
    else
        RepaintEditors();
    RefreshList();
    return static_cast<std::int32_t>(laid);
}

bool KvBreakpointList::LayDirectly(KvFullBreakCondition& breakpoint, std::uint32_t allowed, TCommContext& ctx) {
    // An older slot goes back first, so the allocation that follows can use it again.
    ReleaseSlot(breakpoint);
    breakpoint.SlotMask = m_Debug->AllocDebugRequest(allowed);
    breakpoint.NotLaid = breakpoint.SlotMask == 0;
    if (breakpoint.SlotMask == 0)
        return false;
    breakpoint.Request = MakeDebugRequest(breakpoint);
    // The controller is addressed by slot index, while the context works with masks. Only after
    // the controller accepts the request is it recorded as sent.
    if (m_Plc->setRelayBreak(KvDebugContext::MaskToIndex(breakpoint.SlotMask), breakpoint.Request, ctx)) {
        m_Debug->SetSentDebugRequest(breakpoint.SlotMask, &breakpoint.Request);
        return true;
    }
    // The RUN goes on without it.
    m_Debug->FreeDebugRequest(breakpoint.SlotMask);
    breakpoint.SlotMask = 0;
    return false;
}

bool KvBreakpointList::LayBreakpointsForRun(TCommContext& ctx) {
    if (!SupportsDebugContext() || !ProgramKnown())
        return false;
    // Traps left in the controller are cleared before new ones are set, so none survives that no
    // slot stands for.
    m_Plc->clearRelayBreak(KvDebugContext::TRAP_KINDS_MASK, ctx);
    // A start with breakpoints switches the state on. The flag is set directly, because
    // SetLayState without quiet would lay the requests a second time through the context.
    if (!m_LayState) {
        m_LayState = true;
        if (m_View != nullptr)
            m_View->ShowLayState(true);
    }
    bool laid = false;
    {
        KvLockUnlockDebugContext lock(*m_Debug);
        for (const auto& b : m_Breakpoints) {
            b->NotLaid = false;
            // LayDirectly is called before laid is looked at; the other order would stop laying
            // after the first success.
            if (b->IsEnabled())
                laid = LayDirectly(*b, KvDebugContext::BREAKPOINT_MASK, ctx) || laid;
        }
        KvFullBreakCondition& data = *m_DataTrap;
        // Freed by the fixed mask, whatever SlotMask says. Setting SlotMask to 0 afterwards keeps
        // ReleaseSlot inside LayDirectly from freeing it again.
        if (m_Debug->GetAllocatedMask() & KvDebugContext::DATA_TRAP_MASK)
            m_Debug->FreeDebugRequest(KvDebugContext::DATA_TRAP_MASK);
        data.SlotMask = 0;
        data.NotLaid = false;
        // The result stays true if any breakpoint was laid, even when the data trap is empty,
        // disabled or refused.
        if (!data.Condition.IsEmpty() && data.IsEnabled())
            laid = LayDirectly(data, KvDebugContext::DATA_TRAP_MASK, ctx) || laid;
    }
    RefreshList();
    RepaintEditors();
    return laid;
}

void KvBreakpointList::RemoveBreakpointsAfterFailedRun(TCommContext& ctx) {
    if (!SupportsDebugContext() || !ProgramKnown())
        return;
    // Undoes what LayBreakpointsForRun switched on. The flag is again set directly, since the
    // slots are released below.
    if (m_LayState) {
        m_LayState = false;
        if (m_View != nullptr)
            m_View->ShowLayState(false);
    }
    m_Plc->clearRelayBreak(KvDebugContext::TRAP_KINDS_MASK, ctx);
    {
        KvLockUnlockDebugContext lock(*m_Debug);
        for (const auto& b : m_Breakpoints)
            if (b->IsEnabled() && b->SlotMask != 0) {
                // The sent request has to be withdrawn first: ReleaseSlot zeroes SlotMask, and the
                // slot would no longer be known.
                m_Debug->SetSentDebugRequest(b->SlotMask, nullptr);
                ReleaseSlot(*b);
            }
        if (m_DataTrap->SlotMask != 0)
            m_Debug->SetSentDebugRequest(m_DataTrap->SlotMask, nullptr);
        // Tests the allocation itself, so the slot is freed even when the trap no longer remembers
        // it.
        if (m_Debug->GetAllocatedMask() & KvDebugContext::DATA_TRAP_MASK)
            m_Debug->FreeDebugRequest(KvDebugContext::DATA_TRAP_MASK);
        m_DataTrap->SlotMask = 0;
    }
    RefreshList();
    RepaintEditors();
}

void KvBreakpointList::SetLayState(bool on, bool quiet) {
    if (!SupportsDebugContext() || on == m_LayState)
        return;
    // Set before the requests are handled, because LayBreakpointRequest lays nothing while the
    // state is off.
    m_LayState = on;
    if (!quiet) {
        if (on)
            LayBreakpointRequest(nullptr);
        else
            ClearBreakpointRequest(nullptr);
    }
    if (m_View != nullptr)
        m_View->ShowLayState(on);
}

// ---- the data trap ----

void KvBreakpointList::ShowDataTrap() {
    if (m_View == nullptr)
        return;
    const KvFullBreakCondition& data = *m_DataTrap;
    // An empty condition means that no data trap is defined, whatever its enabled flag says, so it
    // is tested first.
    if (data.Condition.IsEmpty())
        m_View->ShowDataTrapButton(false, false, ImageDataTrapOn);
    else if (data.IsEnabled())
        m_View->ShowDataTrapButton(true, false, ImageDataTrapOn);
    else
        m_View->ShowDataTrapButton(true, true, ImageDataTrapOff);
}

bool KvBreakpointList::EditDataTrap() {
    if (m_Editor == nullptr)
        return false;
    KvFullBreakCondition copy = *m_DataTrap;
    // A data trap belongs to no program instance, so the dialog gets neither context nor location.
    copy.Location.SetUseContext(false);
    bool layTraps = m_LayState;
    if (!m_Editor->Edit(copy, nullptr, nullptr, layTraps, true))
        return false;
    // As in EditBreakpoint, the slot is released through the old SlotMask before the copy
    // overwrites it.
    ClearBreakpointRequest(m_DataTrap.get());
    *m_DataTrap = copy;
    m_DataTrap->SlotMask = 0;
    m_DataTrap->NotLaid = false;
    if (!m_DataTrap->Condition.IsEmpty() && m_DataTrap->IsEnabled() && SupportsDebugContext()) {
        KvLockUnlockDebugContext lock(*m_Debug);
        // LayOne is called directly, without LayBreakpointRequest and its checks of lay state and
        // RUN mode. The request is only stored in the context here.
        LayOne(*m_DataTrap, KvDebugContext::DATA_TRAP_MASK);
    }
    ShowDataTrap();
    return true;
}

void KvBreakpointList::ToggleDataTrap() {
    KvFullBreakCondition& data = *m_DataTrap;
    // Without a condition there is nothing to switch, and the button stays as it is.
    if (data.Condition.IsEmpty())
        return;
    if (data.IsEnabled()) {
        data.Location.SetEnabled(false);
        ClearBreakpointRequest(&data);
    } else {
        // Must come before LayOne, which returns at once for a disabled trap.
        data.Location.SetEnabled(true);
        if (SupportsDebugContext()) {
            KvLockUnlockDebugContext lock(*m_Debug);
            LayOne(data, KvDebugContext::DATA_TRAP_MASK);
        }
    }
    ShowDataTrap();
}

void KvBreakpointList::ResetDataTrap() {
    // The old one's slot goes with it.
    ClearBreakpointRequest(m_DataTrap.get());
    // The assignment stores the new trap before it destroys the old one, so a Purge during that
    // destruction finds a valid m_DataTrap.
    m_DataTrap = std::make_unique<KvFullBreakCondition>("", -1, nullptr, nullptr, &m_DataTrapTemplate, true);
    if (m_View != nullptr)
        m_View->ShowDataTrapButton(false, false, ImageDataTrapOn);
}
