/*
 * Runs the trap commands of the main window and, after each communication pass, brings a caught
 * break to the user. Nearly every path splits on SupportsDebugContext: with a debug context the
 * work goes as messages to the active inspector or focused editor and breaks come from
 * TheDebugContext, without one a single trap is set by code address and buffers come from the
 * controller object. A caught break is copied under the context's lock, offered to a POU inspector
 * and otherwise listed on the trace page. The object registers itself with the main window on
 * construction and withdraws on destruction, so the main window must outlive it.
 */
#include "KvMainFormDebug.h"

#include "TKvBreakpointsForm.h"
#include "TKvPouInspectorText.h"

#include "compiler/CompileResults.h"
#include "compiler/TraceClass.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "debugger/TraceBuf.h"
#include "debugger/model/KvTraceListing.h"
#include "debugger/model/KvTrapControl.h"
#include "editor/TxSynDebugInfo.h"
#include "editor/forms/TxSynEditForm.h"
#include "plccomm/TPlcClass.h"
#include "shell/KvShellMessages.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/TxMessagesForm.h"

#include <QAction>
#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include <vector>

namespace {

// Compared with the controller's Mode only where no debug context is used: there it decides
// whether the trap command ends a trap or sets one, and whether the command shows its check.
constexpr int kModeTrap = 4;

// The slot mask of a trap break: the low three bits of its slot byte, 0 for the data trap's slot.
DWORD SlotMaskOf(const RlyBreakBuf& buffer) {
    // A slot byte of 0x0B gives slot 3 and so the mask 8; the higher bits are dropped. Slot 0
    // never reaches the shift.
    const int slot = buffer.GetSlotByte() & 0x07;
    return slot == 0 ? KvDebugContext::DATA_TRAP_MASK : (DWORD(1) << slot);
}

// A break buffer copied out of the debug context, so that it is listed without holding the lock.
struct OwnedBreak {
    // The iterator is filled together with this block, so both live in one object and last until
    // the listing is done.
    std::vector<BYTE> block;
    RlyBreakBuf iterator;
    // Call it with the debug context locked, as the source belongs to the context. False means
    // that there was no break or that the copy failed, and the iterator is then not to be used.
    bool Take(const RlyBreakBuf* source) {
        if (!source)
            return false;
        // Sized by the larger of the two lengths plus 16 zeroed bytes: lengths of 100 and 120 give
        // a block of 136.
        block.assign(std::max(source->GetBufferSize(), source->GetCopySize()) + 16, 0);
        return iterator.CopyFrom(block.data(), block.size(), source) != nullptr;
    }
};

} // namespace

KvMainFormDebug::KvMainFormDebug(TMainForm& main)
    : m_Main(main), m_TracePage([&main] { return main.ProjectFolder(); }),
      m_pInspectors(std::make_unique<KvMainFormInspectors>(main)) {
    // The default rule; it captures this object, and a caller may replace it or leave it empty,
    // since ListCaughtBreak tests it before the call.
    ShowBreakInPouInspector = [this](const RlyBreakBuf& buffer, KvFullBreakCondition* breakpoint) {
        return m_pInspectors->ShowBreakInPouInspector(buffer, breakpoint);
    };
    // The owners are read, changed in one field and written back, which keeps the other owners as
    // they were.
    KvMainFormOwners owners = main.Owners();
    owners.debug = this;
    main.SetOwners(owners);
    if (TMainFormCommands* commands = main.Commands()) {
        commands->SetCommandTargets(KvCommandTarget::Traps, this);
        commands->SetCommandTargets(KvCommandTarget::DebugOwner, this);
    }
}

KvMainFormDebug::~KvMainFormDebug() {
    if (TMainFormCommands* commands = m_Main.Commands()) {
        commands->SetCommandTargets(KvCommandTarget::Traps, nullptr);
        commands->SetCommandTargets(KvCommandTarget::DebugOwner, nullptr);
    }
    KvMainFormOwners owners = m_Main.Owners();
    // Another debug owner may have registered since, and its entry must stay.
    if (owners.debug == this) {
        owners.debug = nullptr;
        m_Main.SetOwners(owners);
    }
}

bool KvMainFormDebug::SupportsDebugContext() const {
    return m_Main.Plc() && m_Main.Plc()->AdvancedBreaks && TheDebugContext;
}

TxSynEditForm* KvMainFormDebug::FocusedEditorWindow() const {
    TMainFormCommands* commands = m_Main.Commands();
    if (!commands)
        return nullptr;
    auto* window = qobject_cast<TxSynEditForm*>(commands->ActiveDockForm());
    if (!window || !window->Editor)
        return nullptr;
    // An active editor window is not enough: the focus must be on its editor or on a child of it,
    // else a trap command could act on a caret the user is not working at.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus != window->Editor && !window->Editor->isAncestorOf(focus)))
        return nullptr;
    return window;
}

void KvMainFormDebug::DebugTrapAtCursor(bool conditional) {
    TPlcClass* plc = m_Main.Plc();
    if (!plc)
        return;
    if (SupportsDebugContext()) {
        // The active inspector goes before the editor. The first message parameter carries the
        // choice, 1 for a conditional trap and 0 for a plain one.
        if (TKvPouInspectorText* inspector = m_pInspectors->ActiveInspector())
            inspector->Perform(kMsgTrap, conditional ? 1 : 0, 0);
        else if (TxSynEditForm* window = FocusedEditorWindow())
            window->Perform(kMsgTrap, conditional ? 1 : 0, 0);
        return;
    }
    // Without a debug context the command is a toggle: in trap mode it ends the trap and does not
    // look at the caret. The conditional flag has no effect from here on.
    if (plc->Mode == kModeTrap) {
        if (KvTrapControl* trap = m_Main.TrapControl())
            trap->EndTrap(m_Main.Handle());
        return;
    }
    TxSynEditForm* window = FocusedEditorWindow();
    TraceClass* trace = GetTheTraceClass();
    if (!window || !trace)
        return;
    const std::string file = window->Editor->FileName();
    const int line = window->Editor->CaretY();
    // A negative result means no address for the line, and the command then ends before the trace
    // page is touched; address 0 is accepted.
    const std::int32_t address = trace->GetLineAddress(file.c_str(), line, GetTheCompiledFiles());
    if (address < 0)
        return;
    m_TracePage.ClearTracePage(false, false);
    if (!m_Main.SetTrapAtAddress(address))
        return;
    // The old mark goes only once the new trap is set, so a refused trap leaves the marks as they
    // were.
    RemoveTrapMark();
    if (TxSynDebugInfo* info = m_Main.SynDebugInfo()) {
        KvTrapLocation location;
        location.Init(window->Handle(), KvTrapLocation::Enabled, nullptr);
        location.CodeAddress = static_cast<std::uint32_t>(address);
        info->AddBreakCondition(file, line, nullptr, &location, 0, "", false);
    }
}

void KvMainFormDebug::UpdateDebugActions(bool enable) {
    m_pInspectors->UpdateDebugActions(enable);
    TMainFormCommands* commands = m_Main.Commands();
    QAction* trap = commands ? commands->Action("Debug_Trap_Action") : nullptr;
    if (!trap)
        return;
    const TPlcClass* plc = m_Main.Plc();
    // Read after the inspectors' update, so the trap command's state at this point counts, not the
    // enable argument. A controller without AdvancedBreaks gets all four commands disabled.
    const bool enabled = trap->isEnabled() && plc && plc->AdvancedBreaks;
    for (const char* name : {"Debug_ConditionalTrap_Action", "Debug_DataTrap_Action", "Debug_AllTrapsOnOff_Action",
                             "Debug_TrapOnOff_Action"})
        if (QAction* action = commands->Action(name))
            action->setEnabled(enabled);
}

void KvMainFormDebug::ExecDebugTrap() {
    DebugTrapAtCursor(false);
    // The command's check shows an older controller's trap, whatever the click made of it.
    TPlcClass* plc = m_Main.Plc();
    CheckTrapAction(plc && !SupportsDebugContext() && plc->Mode == kModeTrap);
}

void KvMainFormDebug::RemoveTrapMark() {
    // The end-of-trap callback comes on the thread that changed the mode; the marks are windows'.
    if (QThread::currentThread() != m_Calls.thread()) {
        // Queued to the thread of m_Calls, where the function runs again and passes the test
        // above. With m_Calls as the context object, a call still waiting is dropped when this
        // owner is destroyed.
        QMetaObject::invokeMethod(&m_Calls, [this] { RemoveTrapMark(); }, Qt::QueuedConnection);
        return;
    }
    // On a controller with debug requests the marks are real breakpoints, which stay.
    if (SupportsDebugContext())
        return;
    if (TxSynDebugInfo* info = m_Main.SynDebugInfo())
        info->DeleteTrap(0);
}

void KvMainFormDebug::CheckTrapAction(bool checked) {
    if (QThread::currentThread() != m_Calls.thread()) {
        QMetaObject::invokeMethod(&m_Calls, [this, checked] { CheckTrapAction(checked); }, Qt::QueuedConnection);
        return;
    }
    if (TMainFormCommands* commands = m_Main.Commands())
        if (QAction* action = commands->Action("Debug_Trap_Action")) {
            // An action shows a check only when it is checkable, so this comes first.
            action->setCheckable(true);
            action->setChecked(checked);
        }
}

void KvMainFormDebug::ExecDebugAllTrapsOnOff(bool checked) {
    // The check mark stands for traps off.
    if (TKvBreakpointsForm* form = TKvBreakpointsForm::Instance())
        form->List().SetLayState(!checked, false);
}

// Switching a single trap needs the debug context; the target is chosen as in DebugTrapAtCursor,
// inspector first.
void KvMainFormDebug::ExecDebugTrapOnOff() {
    if (!SupportsDebugContext())
        return;
    if (TKvPouInspectorText* inspector = m_pInspectors->ActiveInspector())
        inspector->Perform(kMsgTrapOnOff, 0, 0);
    else if (TxSynEditForm* window = FocusedEditorWindow())
        window->Perform(kMsgTrapOnOff, 0, 0);
}

void KvMainFormDebug::ExecDebugDataTrap() {
    if (TKvBreakpointsForm* form = TKvBreakpointsForm::Instance())
        form->List().EditDataTrap();
}

void KvMainFormDebug::AfterCommunicationPass() {
    TPlcClass* plc = m_Main.Plc();
    if (!plc)
        return;
    if (SupportsDebugContext())
        ListCaughtBreak();
    else
        ListOlderBuffers();
}

void KvMainFormDebug::ListCaughtBreak() {
    OwnedBreak caught;
    {
        // The lock covers only the taking and copying. Inspectors, listing and windows below work
        // on the copy, so the context is not held while they run.
        KvLockUnlockDebugContext lock(*TheDebugContext);
        if (!caught.Take(TheDebugContext->TakeTrapBreak()))
            return;
    }
    TKvBreakpointsForm* form = TKvBreakpointsForm::Instance();
    // Stays null when the breakpoint list does not exist or has no entry for the slot; the break
    // is still offered and listed then, only without its condition.
    KvFullBreakCondition* breakpoint = form ? form->List().FindBySlotMask(SlotMaskOf(caught.iterator)) : nullptr;
    // A breakpoint that asks for a trace list skips the inspector. In the other cases the listing
    // is the fallback for a break that no inspector took.
    const bool wantsList = breakpoint && breakpoint->GenerateTraceList;
    if (!wantsList && ShowBreakInPouInspector && ShowBreakInPouInspector(caught.iterator, breakpoint))
        return;
    KvTraceListing listing(&m_TracePage, GetTheTraceClass(), GetTheCompiledFiles(), m_Main.ProjectFolder() + "/", true);
    listing.ListBreakBuffer(&caught.iterator, breakpoint);
    if (TxMessagesForm* page = KvTracePage::Window())
        ShowIdeWindow(page);
    if (breakpoint && !breakpoint->FileName.empty() && m_Main.Owners().editor)
        m_Main.Owners().editor->OpenFileInEditor(breakpoint->FileName, breakpoint->Line);
    // The hit breakpoint stays; its slot went back with the hit, so all traps are laid again.
    TxSynDebugInfo* info = m_Main.SynDebugInfo();
    if (form && info && info->AskAfterBreak())
        form->List().LayBreakpointRequest(nullptr);
}

// Relies on the caller's check that there is a controller.
void KvMainFormDebug::ListOlderBuffers() {
    TPlcClass* plc = m_Main.Plc();
    std::vector<std::uint8_t> bytes;
    RlyBreakBuf relayBreak;
    // The relay break has precedence: the trace buffer is asked for only when there is none, so
    // one pass lists at most one of them.
    const bool caught = plc->TakeLastRelayBreak(bytes, relayBreak);
    std::unique_ptr<TraceBuf> trace = caught ? nullptr : plc->TakeLastTraceBuf();
    if (!caught && !trace)
        return;
    KvTraceListing listing(&m_TracePage, GetTheTraceClass(), GetTheCompiledFiles(), m_Main.ProjectFolder() + "/",
                           false);
    if (caught)
        listing.ListBreakBuffer(&relayBreak, nullptr);
    else
        listing.ListPlcTraceBuffer(trace.get());
    if (TxMessagesForm* page = KvTracePage::Window())
        ShowIdeWindow(page);
}
