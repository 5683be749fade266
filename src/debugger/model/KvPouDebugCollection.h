// The model of a POU inspector: the path of unit instances from a top-level program call down to the
// shown level, that level's rows and line variables, the trace request laid in a controller trace slot,
// and a private copy of the last break buffer from which row and line values are taken.
#pragma once

#include "debugger/RlyBreakBuf.h"
#include "KvFullBreakCondition.h"
#include "KvPouVarRows.h"
#include "KvPouDebugObject.h"
#include "KvVarDebugCollection.h"
#include "platform/commservers/tbrkcfg.h"

#include <memory>
#include <string>
#include <vector>

class KvPouDebugCollection {
public:
    static constexpr int kMaxLevels = tbrkcfg::CONTEXT_MAX;
    static constexpr DWORD kTraceSlots = 0x00FFFF00;

    explicit KvPouDebugCollection(int lineCount);
    ~KvPouDebugCollection();
    KvPouDebugCollection(const KvPouDebugCollection&) = delete;
    KvPouDebugCollection& operator=(const KvPouDebugCollection&) = delete;

    // A one-level path for a call of the root.
    bool BuildForInstance(int rootCall);
    // path runs from the chosen instance up to the root (KvInstanceTree::GetPath). More than
    // kMaxLevels levels give no path.
    bool BuildForPath(const std::vector<KvContextTreeCall>& path);
    void ClearPath();

    bool SelectLevel(int index);
    bool HasInstance() const { return m_nSlot != 0 && m_bHasLevels; }
    bool HasSlot() const { return m_nSlot != 0 && m_nSlot != -1; }
    bool InBreakBufferMode() const { return m_nSlot == -1; }
    bool AllocTraceSlot();
    void FreeTraceSlot();
    DWORD GetSlot() const { return static_cast<DWORD>(m_nSlot); }

    // first, last: trace-table indexes of the chosen range (-1 the whole body).
    bool SetTraceRequest(bool on, int first = -1, int last = -1);
    bool IsRequestLaid() const { return m_bRequestLaid; }
    // The trace-table indexes the request was last asked for (-1 the level's own ends).
    int GetRequestFirst() const { return m_nFirst; }
    int GetRequestLast() const { return m_nLast; }
    // The request as last composed (for the break-buffer mode and the tests).
    const tbrkcfg& GetRequest() const { return m_Request; }

    // given: a trap's break buffer, copied; the collection then works without a slot (break-buffer
    // mode). Without one: the slot's last buffer, copied under the debug context's lock; this also
    // ends the break-buffer mode, so that a slot can be taken again.
    bool TakeBreakBuffer(const RlyBreakBuf* given);
    void DecodeValues(bool again);
    // The buffer the values come from is read from its first record (a slot's always is).
    bool IsBufferReadFromStart() const { return !m_bHasCopy || m_Copy.GetStartOffset() == 0; }

    std::string GetAnalysisPath(int level) const;
    std::string GetDisplayPath() const;
    std::string GetInstancePath() const;
    std::string GetName() const;
    std::string GetLineText(int line, bool showValues) const;

    int GetCount() const { return static_cast<int>(m_Levels.size()); }
    const KvPouDebugObject& At(int i) const { return m_Levels[static_cast<std::size_t>(i)]; }
    int GetLevel() const { return m_nLevel; }
    bool IsUnique() const { return m_bUnique; }
    const KvInstanceContext& GetContext() const { return m_Context; }
    const KvVarDebugCollection* GetVariables() const { return m_pVariables.get(); }

    int RowCount() const;
    KvInspectorVarObject* GetRowObject(bool entrySide, int index, int& offset) const;
    const KvInspectorVarCollection& Locals() const { return m_Locals; }
    const KvInspectorVarCollection& Inputs() const { return m_Inputs; }
    const KvInspectorVarCollection& Outputs() const { return m_Outputs; }
    bool HasMember(const char* name) const;
    int TraceItemOfLine(int sourceLine) const;
    bool FillTrapAreas(int item, KvTrapLocation& location) const;

    bool m_bShowInputs = true;
    bool m_bShowLocals = true;
    bool m_bShowOutputs = true;

    // True when the unit is used and called from exactly one named call site.
    static bool IsUniqueCall(int node);
    // The symbol manager's record of a global name, 0 for none.
    static int FindGlobalSymbol(const std::string& name);
    // The symbol manager's type class of the unit (scProgram, scFunction, scFunctionBlock), scNone
    // when it does not know it.
    static int UnitClass(int node);

private:
    void Assign(std::vector<KvPouDebugObject> levels, bool unique);
    void ResolveSymbols();
    void BuildRows();
    void ClearRows();
    const class KvPouNodeObject* Node() const;
    bool CopyBuffer(const RlyBreakBuf& source);
    void TakeDataBlocks(bool first, bool take);
    void TakeGroup(KvInspectorVarCollection& group, const BYTE* data, std::size_t length, bool backwards, bool first);

    std::vector<KvPouDebugObject> m_Levels;
    int m_nSlot = 0;
    bool m_bHasLevels = false;
    bool m_bUnique = false;
    int m_nLevel = -1;
    std::unique_ptr<KvVarDebugCollection> m_pVariables;
    std::vector<BYTE> m_Block; // the iterator's copy reads these bytes
    RlyBreakBuf m_Copy;
    bool m_bHasCopy = false;
    bool m_bHasData = false;
    bool m_bRequestLaid = false;
    int m_nFirst = -1, m_nLast = -1;
    KvInstanceContext m_Context;
    KvInspectorVarCollection m_Locals, m_Inputs, m_Outputs;
    tbrkcfg m_Request;
};
