// Fakes of the windows the application object reaches: a main window, a project manager window and
// the controller's connection.
#pragma once

#include "automation/KvAppEnvironment.h"
#include "platform/com/HResult.h"

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Stands in for the windows and the connection the application object works with, keeping all
// state in public members that a test sets beforehand and reads afterwards. Calls either change
// that state, count or record themselves, or return fixed answers; no real window is created.
// Timers do not run by themselves: a test fires one with Tick. The project manager fake answers
// its tree queries from nodes and its project queries from projects, so both lists must be filled
// before lookups can succeed.
class FakeMainWindow : public IKvMainWindow {
public:
    HWND Handle() override { return handle; }
    bool IsMinimized() override { return minimized; }
    void Restore() override { minimized = false; }
    void Minimize() override { minimized = true; }
    // Also drives the minimized flag: after ShowEnvironment(false), IsMinimized() is true. Restore
    // and Minimize change the same flag but leave no entry in shown.
    void ShowEnvironment(bool show) override {
        minimized = !show;
        shown.push_back(show);
    }
    bool GetIECSymbolDisplay() override { return iecDisplay; }
    void SetIECSymbolDisplay(bool set) override { iecDisplay = set; }
    // With timersWork false the timer is refused and nothing is stored. Setting an id that is
    // already there replaces its period and procedure.
    bool SetTimer(UINT id, UINT periodMs, std::function<void()> proc) override {
        if (!timersWork)
            return false;
        timers[id] = {periodMs, std::move(proc)};
        return true;
    }
    void KillTimer(UINT id) override { timers.erase(id); }
    // The timer's period passes once.
    void Tick(UINT id) {
        // The procedure is copied before the call because it may kill or set its own timer, which
        // would destroy the stored function while it runs. An id that was never set, or was
        // killed, makes at() throw std::out_of_range.
        auto proc = timers.at(id).second;
        proc();
    }

    HWND handle = 0;
    bool minimized = false;
    std::vector<bool> shown; // every ShowEnvironment, in order
    bool iecDisplay = false;
    bool timersWork = true;
    std::map<UINT, std::pair<UINT, std::function<void()>>> timers;
};

// Reports whatever the test last put into plc; a change there is seen by the next call.
class FakeController : public IKvControllerInfo {
public:
    KvConnectedPlc GetConnectedPlc() override { return plc; }
    KvConnectedPlc plc;
};

// The project manager window: a tree of nodes (handle, text, data), the store button, the holders
// it docked, panels and forms by handle.
class FakePrjMngrWindow : public IKvPrjMngrWindow {
public:
    // Handles should be unique and not 0: lookups return the first match, and 0 is their answer
    // for no node.
    struct Node {
        ULONG handle;
        std::string text;
        ULONG data;
    };

    HWND Handle() override { return 0x51; }
    ULONG GetTree() override { return 0x52; }
    // One counter tells both kinds apart: an update that keeps the expansion adds 1, the other
    // adds 100. Two of the first and one of the second give 102.
    void UpdateTree(bool keepExpanded) override { treeUpdates += keepExpanded ? 1 : 100; }
    ULONG SearchNodeName(const std::string& name) override {
        for (const Node& n : nodes)
            if (n.text == name)
                return n.handle;
        return 0;
    }
    // Records the node even when it is 0. The returned control handle is derived from the node, so
    // node 5 gives 0x1005, while 0 gives 0.
    ULONG FocusNodeControl(ULONG node) override {
        focused = node;
        return node ? node + 0x1000 : 0;
    }
    ULONG FindNodeWithData(ULONG cookie) override {
        for (const Node& n : nodes)
            if (n.data == cookie)
                return n.handle;
        return 0;
    }
    // Unlike the searches, which answer 0, reading or setting the text of an unknown node throws
    // from Find.
    std::string NodeText(ULONG node) override { return Find(node).text; }
    void SetNodeText(ULONG node, const std::string& text) override {
        Find(node).text = text;
        ++textChanges;
    }
    // S_FALSE counts as success for SUCCEEDED, so a caller must compare with S_OK to notice a
    // missing node.
    HRESULT ShowNode(const std::string& name, bool) override { return SearchNodeName(name) ? S_OK : S_FALSE; }
    HRESULT ShowSelectedNode(bool) override { return S_OK; }

    std::string GetGroupDir() override { return "/home/u/Korvel"; }
    std::string GetGroupFileName() override { return groupFile; }
    int GetProjectCount() override { return static_cast<int>(projects.size()); }
    int GetCurProjectIx() override { return current; }
    std::string GetProjectDir(int i) override {
        return i >= 0 && i < GetProjectCount() ? "/home/u/Korvel/" + projects[i] : "";
    }
    // Builds on GetProjectDir: with projects holding "A", index 0 gives "/home/u/Korvel/A/A.kpr".
    // An index out of range gives an empty string in both.
    std::string GetProjectFile(int i) override {
        return GetProjectDir(i) + (i >= 0 && i < GetProjectCount() ? "/" + projects[i] + ".kpr" : "");
    }
    std::string GetProjectName(int i) override { return i >= 0 && i < GetProjectCount() ? projects[i] : ""; }
    int GetNameIx(const std::string& name) override {
        for (int i = 0; i < GetProjectCount(); ++i)
            if (projects[i] == name)
                return i;
        return -1;
    }
    int GetProjectFileIx(const std::string& file) override {
        for (int i = 0; i < GetProjectCount(); ++i)
            if (GetProjectFile(i) == file)
                return i;
        return -1;
    }

    void AdviseForm(ULONG holder) override { docked.push_back(holder); }
    void UnadviseForm(ULONG holder) override { undocked.push_back(holder); }
    bool IsShowingHolder(ULONG holder) override { return holder == showing; }
    bool IsPanel(ULONG handle) override { return panels.count(handle) > 0; }
    bool IsForm(ULONG handle) override { return forms.count(handle) > 0; }
    // Bitmaps 0x700-0x70F, icons 0x710-0x71F; 0x70F an empty bitmap.
    bool IsImage(ULONG h, bool icon) override { return icon ? (h >= 0x710 && h < 0x720) : (h >= 0x700 && h < 0x710); }
    // State images and ordinary images are numbered separately, each from 0. The empty bitmap
    // returns -1 and uses up no number.
    int AddNodeImage(ULONG h, bool, bool state) override {
        if (h == 0x70F)
            return -1;
        return state ? stateImages++ : images++;
    }

    HRESULT InsertButtonPanel(ULONG) override { return E_NOTIMPL; }
    HRESULT RemoveButtonPanel(ULONG) override { return E_NOTIMPL; }
    void RecalcButtonPanel() override {}
    void SetApplyEnabled(bool enabled) override { applyEnabled = enabled; }
    bool IsApplyEnabled() override { return applyEnabled; }

    // A file named "missing..." cannot be read: no group stays open, as the window leaves it.
    int LoadGroupFile(const std::string& file) override {
        // Recorded before the outcome is known, so loaded also lists files that failed. A failure
        // empties groupFile, even if a group was open before.
        loaded.push_back(file);
        groupFile = file.find("missing") == std::string::npos ? file : "";
        return groupFile.empty() ? -1 : 0;
    }
    void LoadSingleProject(const std::string&) override {}
    // Counts the request and gives the user's prepared answer; groupFile and projects stay as they
    // are.
    bool CloseGroupFile() override {
        ++closeAsked;
        return userClosesGroup;
    }
    void Show(bool) override {}
    void Focus() override {}
    // The index is stored unchecked; one out of range makes the project queries for it return
    // empty strings.
    void SetCurProject(int index, bool) override { current = index; }
    // Returns the index of the new entry. A name already present is added again, and GetNameIx
    // then finds the earlier one.
    int AddToProjectList(const std::string& name) override {
        projects.push_back(name);
        return GetProjectCount() - 1;
    }
    void RemoveFromProjectList(const std::string&) override {}
    // Flips the flag passed by reference, so the caller gets back a value different from the one
    // it gave, whichever that was.
    int SelectPrjFile(int index, bool, bool& commDisabled) override {
        commDisabled = !commDisabled;
        return index;
    }
    void SetCanShowForms(bool can) override { canShowForms = can; }
    bool GetCanShowForms() override { return canShowForms; }
    void SaveGroupFile() override {}

    // The reference points into nodes and becomes invalid when that vector grows.
    Node& Find(ULONG handle) {
        for (Node& n : nodes)
            if (n.handle == handle)
                return n;
        throw std::out_of_range("no such node");
    }

    std::vector<Node> nodes;
    std::vector<std::string> projects;
    int current = -1;
    int treeUpdates = 0;
    ULONG focused = 0; // the node last focused
    int textChanges = 0;
    bool applyEnabled = false;
    bool userClosesGroup = true;
    std::string groupFile = "/home/u/Korvel/line.kgr";
    std::vector<std::string> loaded;
    int closeAsked = 0;
    bool canShowForms = true;
    ULONG showing = 0;
    std::vector<ULONG> docked, undocked;
    std::set<ULONG> panels, forms;
    int images = 0, stateImages = 0;
};
