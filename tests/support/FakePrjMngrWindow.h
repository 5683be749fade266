// The project manager window as far as the application object's callers need it: the group closes
// (or the user keeps it open), and the current project's folder. Everything else answers "none".
#pragma once

#include "automation/KvAppEnvironment.h"

#include <atomic>
#include <string>

// Plays a window with at most one project, steered by public fields. projectDir alone decides the
// project count, the current index and the folder, so these three agree. closes sets the answer to
// a group close, while closeAsked and treeUpdates count the calls for the test to check. The
// remaining methods do nothing or return fixed values, apart from SelectPrjFile, which echoes its
// index.
class FakePrjMngrWindow : public IKvPrjMngrWindow {
public:
    HWND Handle() override { return 0; }
    ULONG GetTree() override { return 0; }
    void UpdateTree(bool) override { ++treeUpdates; }
    ULONG SearchNodeName(const std::string&) override { return 0; }
    ULONG FocusNodeControl(ULONG) override { return 0; }
    ULONG FindNodeWithData(ULONG) override { return 0; }
    std::string NodeText(ULONG) override { return {}; }
    void SetNodeText(ULONG, const std::string&) override {}
    // S_FALSE passes a SUCCEEDED test; only a comparison with S_OK tells that no node was shown.
    HRESULT ShowNode(const std::string&, bool) override { return S_FALSE; }
    HRESULT ShowSelectedNode(bool) override { return S_FALSE; }
    std::string GetGroupDir() override { return {}; }
    std::string GetGroupFileName() override { return {}; }
    int GetProjectCount() override { return projectDir.empty() ? 0 : 1; }
    // An empty projectDir means no project: count 0 and index -1, otherwise 1 and 0.
    int GetCurProjectIx() override { return projectDir.empty() ? -1 : 0; }
    // Index -1 gives an empty string, so the result of GetCurProjectIx can be passed on without a
    // check.
    std::string GetProjectDir(int index) override { return index == 0 ? projectDir : std::string(); }
    std::string GetProjectFile(int) override { return {}; }
    std::string GetProjectName(int) override { return {}; }
    int GetNameIx(const std::string&) override { return -1; }
    int GetProjectFileIx(const std::string&) override { return -1; }
    void AdviseForm(ULONG) override {}
    void UnadviseForm(ULONG) override {}
    bool IsShowingHolder(ULONG) override { return false; }
    bool IsPanel(ULONG) override { return false; }
    bool IsForm(ULONG) override { return false; }
    bool IsImage(ULONG, bool) override { return false; }
    int AddNodeImage(ULONG, bool, bool) override { return -1; }
    HRESULT InsertButtonPanel(ULONG) override { return E_FAIL; }
    HRESULT RemoveButtonPanel(ULONG) override { return E_FAIL; }
    void RecalcButtonPanel() override {}
    void SetApplyEnabled(bool) override {}
    bool IsApplyEnabled() override { return false; }
    int LoadGroupFile(const std::string&) override { return -1; }
    void LoadSingleProject(const std::string&) override {}
    bool CloseGroupFile() override {
        // Refused closes count too.
        ++closeAsked;
        return closes;
    }
    void Show(bool) override {}
    void Focus() override {}
    void SetCurProject(int, bool) override {}
    int AddToProjectList(const std::string&) override { return -1; }
    void RemoveFromProjectList(const std::string&) override {}
    // The index comes back unchecked, and the bool reference keeps the value the caller gave it.
    int SelectPrjFile(int index, bool, bool&) override { return index; }
    void SetCanShowForms(bool) override {}
    bool GetCanShowForms() override { return false; }
    void SaveGroupFile() override {}

    bool closes = true; // false: the user cancelled a save question
    // Atomic, so a test may read it while another thread asks for the close; treeUpdates is a
    // plain int and has no such protection.
    std::atomic<int> closeAsked{0};
    int treeUpdates = 0;
    std::string projectDir;
};
