// Debug objects: the texts of "#DEBUG" and "#DEBUG_LEFT" lines, each tied to its program unit and to
// the trace item of the last instruction before it, so the debugger can show them at their code.
#pragma once

#include "kvutils/KvTPtrCollection.h"

#include <cstdint>
#include <string>

class KvArchive;

class KvDebugObject {
public:
    KvDebugObject(std::string text, int unit, bool left, int typeId, std::uint32_t trace)
        : m_Text(std::move(text)), m_nUnit(unit), m_nTypeId(typeId), m_bLeft(left), m_ptiTrace(trace) {}
    const std::string& GetText() const { return m_Text; }

    std::string m_Text;
    std::int32_t m_nUnit = -1;
    std::int32_t m_nTypeId = 0;
    std::int32_t m_nReserved = 0;
    bool m_bLeft = false;
    bool m_bRelinked = false;
    std::uint32_t m_ptiTrace = 0; // trace reference (TraceReference.h), 0 for none
};

class KvDebugObjectCollection : public KvTPtrCollection<KvDebugObject> {
public:
    static constexpr const char* kClassName = "KvDebugObjectCollection";
    static constexpr const char* kTag = "<DbgOV1>";

    KvDebugObjectCollection() : KvTPtrCollection(2048, 2048, true) {}
    const char* GetStoredClassName() const override { return kClassName; }

    // Leading and trailing blanks of the text are dropped; the index of the new object.
    int AddFromDirective(const char* text, int unit, bool left, int typeId, std::uint32_t trace);
    void Clear() { RemoveAll(); }

    void BeginRelink();
    // first: the trace-table index of the process's first item.
    void Relink(int process, int first);
    // True when every object was relinked.
    bool EndRelink() const;

    // Loading checks every trace index against the trace table; a damaged image gives 1000 (or the
    // frame's 1014-1016) and leaves the collection empty.
    int Serialize(KvArchive& ar) override;
    int Serialize(KvArchive& ar, int traceCount);
};
