// The main window's inspector commands: the create-inspector menu and F11, the inspectors' lists, show
// and hide all, freezing the debug context, the steps routed to the active inspector, the breaks handed
// to the inspector of their instance, and the debug commands' enabled states.
#pragma once

#include "debugger/model/KvInspectorCommandRules.h"
#include "debugger/model/KvSavedPouDebugWindowText.h"
#include "shell/IKvMainCommandTargets.h"

#include <memory>
#include <string>
#include <vector>

class KvFullBreakCondition;
class KvOFStream;
class SectionFileTokenizer;
class RlyBreakBuf;
class TKvPouInspectorText;
class TMainForm;

class KvMainFormInspectors : public IKvMainCommandTargets {
public:
    static constexpr UINT kMsgStep = 0x8505;

    // Registers as the target of the main window's debugger commands.
    explicit KvMainFormInspectors(TMainForm& main);
    ~KvMainFormInspectors() override;
    KvMainFormInspectors(const KvMainFormInspectors&) = delete;
    KvMainFormInspectors& operator=(const KvMainFormInspectors&) = delete;

    // The inspector that has the screen's focus while the controller works with debug requests.
    TKvPouInspectorText* ActiveInspector() const;
    void ShowAllPouInspectors();
    void HideAllPouInspectors();
    void UpdateDebugActions(bool enable);
    // The break goes to the inspector its breakpoint belongs to, else to one showing its instance
    // (not in Trace), else to a new one of the root call it starts from; false when none takes it.
    bool ShowBreakInPouInspector(const RlyBreakBuf& buffer, KvFullBreakCondition* breakpoint);

    // Kept across a build and in the desktop file: the open inspectors' records, then their traps.
    void SaveInspectorWindows(bool always);
    // The saved inspectors made again (after a build where they were, else where the desktop put them,
    // hidden), their traps with them; the inspectors not saved close. The saved list empties.
    void RestoreInspectorWindows(bool afterBuild);
    TKvPouInspectorText* RestorePouInspector(const KvSavedPouInspectorTextObject& record, bool hidden);
    void ClearSavedInspectorWindows() { m_Saved.clear(); }
    const std::vector<std::unique_ptr<KvSavedPouInspectorTextObject>>& SavedInspectorWindows() const { return m_Saved; }
    // The section "savedinspectorwindowsinfo" ("object0", ...) and the debug state's stored traps.
    void WriteInspectorWindows(KvOFStream& out);
    void ReadInspectorWindows(SectionFileTokenizer& in);

    // IKvMainCommandTargets
    void ExecPauseDebugContext() override;
    void ExecDebugStep() override { Step(0); }
    void ExecDebugTraceMacro() override { Step(1); }
    void ExecDebugGoUntilMacroEnd() override { Step(2); }
    void ShowAllInspectors() override;
    std::vector<std::string> InspectorMenuItems() override;
    void RunInspectorMenuItem(int index) override;
    std::vector<std::string> DebugContextBuildItems() override;
    int DebugContextBuildItemImage(int index) override;
    void RunDebugContextBuildItem(int index) override;

private:
    void Step(int kind);
    bool SupportsDebugContext() const;

    TMainForm& m_Main;
    std::vector<KvDebugContextBuildItem> m_BuildItems;
    std::vector<std::string> m_ListedCaptions;
    std::vector<std::unique_ptr<KvSavedPouInspectorTextObject>> m_Saved;
};
