// The main window's debug owner: the trap commands at the editor's caret, the data trap and the
// all-traps switch through the breakpoint list, the editors' trap mark and the trap command's check,
// and the step after each communication pass that lists a caught break on the trace page.
#pragma once

#include "KvMainFormInspectors.h"
#include "KvTracePage.h"

#include "shell/IKvMainCommandTargets.h"
#include "shell/windows/IKvMainFormOwners.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class KvFullBreakCondition;
class RlyBreakBuf;
class TKvBreakpointsForm;
class TMainForm;
class TxSynEditForm;

class KvMainFormDebug : public IKvDebugOwner, public IKvMainCommandTargets {
public:
    static constexpr UINT kMsgTrap = 0x8504, kMsgTrapOnOff = 0x8506;

    // Registers as the main window's debug owner and as the target of its trap commands.
    explicit KvMainFormDebug(TMainForm& main);
    ~KvMainFormDebug() override;
    KvMainFormDebug(const KvMainFormDebug&) = delete;
    KvMainFormDebug& operator=(const KvMainFormDebug&) = delete;

    // Offers a caught break to a POU inspector; true when one took it. The inspectors' own rule unless a
    // caller puts another.
    std::function<bool(const RlyBreakBuf& buffer, KvFullBreakCondition* breakpoint)> ShowBreakInPouInspector;

    // The trap or conditional trap at the caret of the focused editor.
    void DebugTrapAtCursor(bool conditional);
    KvTracePage& TracePage() { return m_TracePage; }
    KvMainFormInspectors& Inspectors() { return *m_pInspectors; }

    // IKvDebugOwner (the trap callbacks themselves run in the main window's trap control)
    void PlcTrapStarted(std::int32_t, bool&) override {}
    void PlcTrapEnded(bool&) override {}
    void PlcProgramPointerSet(TCommContext&, std::uint32_t, bool&) override {}
    void RemoveTrapMark() override;
    void CheckTrapAction(bool checked) override;
    void HideAllPouInspectors() override { m_pInspectors->HideAllPouInspectors(); }
    void ShowAllPouInspectors() override { m_pInspectors->ShowAllPouInspectors(); }
    // The trap commands that need the debug context follow the trap command; then the inspectors'.
    void UpdateDebugActions(bool enable) override;
    void SaveInspectorWindows(bool always) override { m_pInspectors->SaveInspectorWindows(always); }
    void RestoreInspectorWindows(bool afterBuild) override { m_pInspectors->RestoreInspectorWindows(afterBuild); }
    void ClearSavedInspectorWindows() override { m_pInspectors->ClearSavedInspectorWindows(); }
    void WriteInspectorWindows(KvOFStream& out) override { m_pInspectors->WriteInspectorWindows(out); }
    void ReadInspectorWindows(SectionFileTokenizer& in) override { m_pInspectors->ReadInspectorWindows(in); }
    void AfterCommunicationPass() override;

    // IKvMainCommandTargets
    void ExecDebugAllTrapsOnOff(bool checked) override;
    void ExecDebugTrapOnOff() override;
    void ExecDebugTrap() override;
    void ExecDebugConditionalTrap() override { DebugTrapAtCursor(true); }
    void ExecDebugDataTrap() override;

private:
    // The editor window whose editor has the focus, or none.
    TxSynEditForm* FocusedEditorWindow() const;
    bool SupportsDebugContext() const;
    void ListCaughtBreak();
    void ListOlderBuffers();

    TMainForm& m_Main;
    KvTracePage m_TracePage;
    std::unique_ptr<KvMainFormInspectors> m_pInspectors;
    // The user-interface thread's calls handed over from other threads; they go with this owner.
    QObject m_Calls;
};
