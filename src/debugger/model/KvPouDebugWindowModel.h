// A POU inspector without its window: one root instance of a unit, its debug collection (path, rows,
// trace slot and request), its instance tree and its state; the unit's source lines cut from the
// compiled file. The window shows what it holds and hands it the user's and the controller's events;
// what the model reports back goes through IKvPouInspectorView.
#pragma once

#include "KvInstanceTree.h"
#include "KvPouDebugCollection.h"
#include "platform/vcl/Colors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RlyBreakBuf;

enum KvInspectorState : int {
    isNone = 0,
    isError = 1,
    isInactive = 2,
    isActive = 3,
    isTrace = 4,
    isFrozen = 5,
};

// How the state panel and the grids show a state.
struct KvInspectorStateLook {
    TColor Colour = clNone;
    const char* Text = "";
    bool VisibilityEnabled = true; // the VAR_IN / VAR / VAR_OUT buttons
};
// Null for isNone and unknown states.
const KvInspectorStateLook* GetInspectorStateLook(int state);
// The grids are hidden only in Trace while the stored break buffer is not read from its first record.
bool InspectorGridsShown(int state, bool bufferFromStart);
// Variable names: red when frozen or while the debug context is paused, grey in Error and Inactive.
TColor InspectorNameColour(int state, bool paused, TColor normal);

// The unit's source as the inspector's editor holds it: exactly the unit's lines of the compiled file.
struct KvPouSource {
    std::string FileName;
    std::vector<std::string> Lines;
    int LineOffset = 0; // editor line + offset = file line
    int CaretLine = 1;  // the editor line of the unit's first body instruction
};
// Cuts the unit's lines out of the file's (from its start item's line to its end item's line). False
// when the unit lacks its start, code-start or end item.
bool CutPouSource(int node, const std::vector<std::string>& fileLines, KvPouSource& out);
// Reads the unit's compiled file (its start item's file) and cuts it; false when it cannot be read.
bool LoadPouSource(int node, KvPouSource& out);

// The trace-table items that bound the traced range of the shown level: the lines in the editor's
// window, where they lie inside the level's body (-1: the level's own start or end).
struct KvTraceRange {
    int First = -1;
    int Last = -1;
    bool operator==(const KvTraceRange&) const = default;
};
KvTraceRange ChooseTraceRange(const KvPouDebugCollection& collection, int lineOffset, int topLine,
                              int linesInWindow);

// "n: POU Inspector : " + the display path; without a window number (0) no "n: ".
std::string InspectorCaptionText(int windowNumber, const std::string& displayPath);

class IKvPouInspectorView {
public:
    virtual ~IKvPouInspectorView() = default;
    // The state changed (the panel, the buttons, the grids, the value column and the editor follow;
    // the main window re-evaluates its debug actions).
    virtual void StateChanged(int state) = 0;
    // New values were decoded: the value column and both grids repaint.
    virtual void ValuesChanged() = 0;
    // A variable group was shown or hidden: the grids are laid out again.
    virtual void VisibilityChanged() = 0;
    // A new source was attached or another level switched to: the editor takes it.
    virtual void SourceLoaded(const KvPouSource& source) = 0;
    virtual void SetCaret(int column, int line) = 0;
    virtual int GetTopLine() const = 0;
    virtual int GetLinesInWindow() const = 0;
    virtual std::string GetEditorLine(int line) const = 0;
    // A compiled program is loaded.
    virtual bool HasCompiledProgram() const = 0;
    // The controller is in RUN with the compiled program.
    virtual bool IsRunningCompiledProgram() const = 0;
};

class KvPouInspectorModel {
public:
    KvPouInspectorModel(IKvPouInspectorView& view, std::string instanceName);
    ~KvPouInspectorModel();
    KvPouInspectorModel(const KvPouInspectorModel&) = delete;
    KvPouInspectorModel& operator=(const KvPouInspectorModel&) = delete;

    // Finds the root instance among the program's top-level calls, loads its source, builds the
    // collection and the tree; with a buffer the inspector shows that break (Trace), else it holds a
    // trace slot (Active or Inactive). False leaves the state Error.
    bool AttachToPou(const RlyBreakBuf* buffer);
    bool IsValid() const;
    int GetState() const { return m_nState; }
    void SetState(int state);

    // Switches to the tree node's instance (double click, step in and out); false when its source
    // cannot be loaded (the previous instance stays).
    bool SwitchTo(int node);
    // Step in: the call under the caret; step out: the caller, with the caret on the call just left.
    bool StepIn(int column, int line);
    bool StepOut();
    // Where a click on a call node puts the caret.
    bool ClickNode(int node);
    // A trap's break buffer (starting with its call-stack block) inside this root instance.
    bool TakeBreak(const RlyBreakBuf& buffer);

    // Lays the request over the lines in the editor's window (Active and Trace only; unless forced
    // only when it is laid and its ends change). True when a request was laid anew.
    bool UpdateTraceRange(bool force);
    // After a communication pass (Active): the slot's buffer copied and decoded.
    void PassDone();
    // Values to decode (posted with the state they were meant for; again: from the copy's start).
    void ValuesArrived(int state, bool again);
    // The freeze button: Active and Frozen both ways.
    void ToggleFreeze();
    // The state panel's double click: the freeze button, in Trace leaving the trace.
    void StatePanelDoubleClick();
    // Debug or communication off and on.
    void DebugOff();
    bool DebugOn();
    // The visibility buttons.
    void SetVisibility(bool inputs, bool locals, bool outputs);

    std::string GetCaptionText(int windowNumber) const;
    std::uint32_t GetRootInstanceAddress() const;
    KvTreePath GetTreePath() const;
    bool SelectTreePath(const KvTreePath& path);

    const std::string& GetInstanceName() const { return m_InstanceName; }
    KvPouDebugCollection* GetCollection() const { return m_pCollection.get(); }
    KvInstanceTree& GetTree() { return m_Tree; }
    const KvPouSource& GetSource() const { return m_Source; }
    // The root's call among the program's top-level calls, -1 for none.
    int GetInstanceEntry() const { return m_nEntry; }

private:
    int StateWhenRunning() const;
    bool HasSource() const { return !m_Source.FileName.empty(); }

    IKvPouInspectorView& m_View;
    std::string m_InstanceName;
    int m_nEntry = -1;
    int m_nState = isNone;
    bool m_bSavedOutputs = true;
    std::unique_ptr<KvPouDebugCollection> m_pCollection;
    KvInstanceTree m_Tree;
    KvPouSource m_Source;
};
