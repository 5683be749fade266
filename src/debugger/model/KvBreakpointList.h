// The owner of every breakpoint of the environment and of the one data trap. The editors and POU
// inspectors reach it through the handlers it installs into the editors' debug state; it lays
// breakpoints into the debug-request slots 1-6 and the data trap into slot 24, through the debug
// context or, when the controller is set to RUN, directly through the controller object. The window
// that shows the list lends the two small interfaces below.
//
// Lock order: the RUN holds the controller's channel and then takes the debug-context lock (laying for
// RUN and removing after a failed RUN); nothing here waits for the channel under that lock.
#pragma once

#include "KvFullBreakCondition.h"

#include <memory>
#include <string>
#include <vector>

class KvDebugContext;
class TCommContext;
class TPlcClass;
class TxSynDebugInfo;

// What the list shows: the list itself, the editors' lines, the lay state's and the data-trap
// button's state.
class IKvBreakpointListView {
public:
    virtual ~IKvBreakpointListView() = default;
    virtual void RepaintList() = 0;
    // A line of a file in the editors; an empty name repaints every editor.
    virtual void RepaintFileLine(const std::string& fileName, int line) = 0;
    // Image 101 on, 98 off; the action is checked and the tool button down exactly when off.
    virtual void ShowLayState(bool on) = 0;
    // The data-trap button: enabled, down, image (103 enabled, 104 disabled data trap).
    virtual void ShowDataTrapButton(bool enabled, bool down, int image) = 0;
};

// The condition dialog.
class IKvBreakConditionEditor {
public:
    virtual ~IKvBreakConditionEditor() = default;
    // Edits the copy, shown with the context and location; layTraps is the "Lay traps" box (hidden
    // for the data trap, whose use-context box is disabled). True on OK.
    virtual bool Edit(KvFullBreakCondition& copy, const KvInstanceContext* context, const KvTrapLocation* location,
                      bool& layTraps, bool dataTrap) = 0;
};

class KvBreakpointList {
public:
    static constexpr int ImageLayOn = 101, ImageLayOff = 98, ImageDataTrapOn = 103, ImageDataTrapOff = 104;
    static constexpr std::uint16_t DataTrapFlags = 0x3712;

    // The controller object, the debug context and the editors' debug state may each be null (tests).
    KvBreakpointList(TPlcClass* plc, KvDebugContext* debug, TxSynDebugInfo* debugInfo,
                     IKvBreakpointListView* view, IKvBreakConditionEditor* editor);
    ~KvBreakpointList();
    KvBreakpointList(const KvBreakpointList&) = delete;
    KvBreakpointList& operator=(const KvBreakpointList&) = delete;

    // The handlers in the editors' debug state and the controller object, and the destructor hook
    // of breakpoints; removed again by the destructor.
    void InstallHandlers();
    void RemoveHandlers();

    int Count() const { return static_cast<int>(m_Breakpoints.size()); }
    KvFullBreakCondition* At(int index) const { return m_Breakpoints[static_cast<std::size_t>(index)].get(); }
    int GetSelected() const { return m_Selected; }
    KvFullBreakCondition& DataTrap() { return *m_DataTrap; }
    bool GetLayState() const { return m_LayState; }

    // The editors' operations.
    void RefreshList();
    bool LinesInserted(const std::string& fileName, int line, int count);
    bool LinesDeleted(const std::string& fileName, int line, int count);
    void DeleteBreakpoint(KvFullBreakCondition* breakpoint);
    KvFullBreakCondition* AddOrRemoveBreakpoint(const std::string& fileName, int line, const KvInstanceContext* context,
                                                const KvTrapLocation* location, int tag,
                                                const std::string& instanceName, bool withDialog);
    void AdoptBreakpoint(std::unique_ptr<KvFullBreakCondition> breakpoint, const std::string& instanceName, int tag);
    bool ToggleBreakpoint(KvFullBreakCondition* breakpoint);
    KvFullBreakCondition* GetBreakpointAt(const std::string& fileName, int line, const KvInstanceContext* context) const;
    // One breakpoint (in the list or the data trap), or all with null.
    void ClearBreakpointRequest(KvFullBreakCondition* breakpoint);
    // The slot mask laid (the union for all), -1 when laying is off or the controller not in RUN.
    std::int32_t LayBreakpointRequest(KvFullBreakCondition* breakpoint);
    bool HasBreakpoints() const { return !m_Breakpoints.empty(); }
    KvFullBreakCondition* GetFirstBreakpointOfWindow(HWND window) const;
    int ReplaceOwner(HWND oldOwner, HWND newOwner);

    // The controller object's, in the thread of the RUN command.
    bool LayBreakpointsForRun(TCommContext& ctx);
    void RemoveBreakpointsAfterFailedRun(TCommContext& ctx);

    // The main window's.
    KvFullBreakCondition* FindBySlotMask(std::uint32_t mask) const;
    bool HasLaidTraps() const;
    void SetLayState(bool on, bool quiet);
    bool EditBreakpoint(KvFullBreakCondition* breakpoint, const KvInstanceContext* context,
                        const KvTrapLocation* location);
    bool EditDataTrap();
    void ToggleDataTrap();
    void ResetDataTrap();
    tbrkcfg MakeDebugRequest(const KvFullBreakCondition& breakpoint) const;

    // The controller takes debug requests.
    bool SupportsDebugContext() const;

private:
    int IndexOf(const KvFullBreakCondition* breakpoint) const;
    void CheckKnown(const KvFullBreakCondition* breakpoint) const;
    bool ProgramKnown() const;
    // Under the lock: clears the request of the slot it holds and frees it, unless another of ours
    // holds that slot now or it was freed meanwhile.
    void ReleaseSlot(KvFullBreakCondition& breakpoint);
    void ClearOne(KvFullBreakCondition& breakpoint);
    // Under the lock: a slot of allowed for an enabled breakpoint without one (or the not-laid flag),
    // then its request set.
    void LayOne(KvFullBreakCondition& breakpoint, std::uint32_t allowed);
    // Under the lock, at RUN: a fresh slot, the request laid directly and recorded as sent.
    bool LayDirectly(KvFullBreakCondition& breakpoint, std::uint32_t allowed, TCommContext& ctx);
    void RepaintLine(const KvFullBreakCondition& breakpoint);
    void RepaintEditors();
    void ShowDataTrap();
    void Purge();

    TPlcClass* m_Plc;
    KvDebugContext* m_Debug;
    TxSynDebugInfo* m_DebugInfo;
    IKvBreakpointListView* m_View;
    IKvBreakConditionEditor* m_Editor;
    std::vector<std::unique_ptr<KvFullBreakCondition>> m_Breakpoints;
    int m_Selected = -1;
    bool m_LayState = false;
    bool m_Installed = false;
    KvTrapLocation m_DataTrapTemplate;
    std::unique_ptr<KvFullBreakCondition> m_DataTrap;
};
