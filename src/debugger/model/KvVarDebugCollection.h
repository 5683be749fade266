// The variables a POU inspector writes beside each source line of one unit instance: the debug objects
// the compiler recorded for the unit, grouped per line, with the last values a trace break buffer gave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KvDebugObject;
class KvPouDebugObject;
class KvPouNodeObject;
class RlyBreakBuf;

// One variable of one source line.
struct KvVarDebugObject {
    const KvDebugObject* m_pObject = nullptr; // the compiler's record, not owned
    std::int32_t m_nLine = 0;
    std::uint8_t m_Value[8] = {}; // least significant byte first
    bool m_bValid = false;
    std::int32_t m_nNext = -1; // next record of the line in display order
    std::int32_t m_nType = 0;
    bool m_bPointer = false;

    // Analyses prefix + name (a function's result as prefix + "__FC__" + name); sets the pointer flag.
    bool Analyse(const std::string& prefix);
    // The expression Analyse reads for a variable name under the prefix.
    static std::string GetExpression(const std::string& prefix, const std::string& name);
    std::string GetValueText(bool showValues) const;
};

class KvVarDebugCollection {
public:
    explicit KvVarDebugCollection(int capacity);

    void Clear();
    // Builds the records of the level's unit; instancePath is the level's analysis path.
    bool Build(const std::string& instancePath, const KvPouDebugObject& level);

    // line counts from the unit's start line.
    std::string GetLineText(int line, bool showValues) const;
    std::string GetName() const;
    const std::string& GetInstancePath() const { return m_InstancePath; }
    bool HasNode() const { return m_pNode != nullptr; }
    int GetStartLine() const;
    int GetCodeStartLine() const;
    int GetEndLine() const;

    // buffer may be null (every value becomes invalid). callSite: trace-table index of the call that
    // entered the shown inner level, -1 for the level the buffer starts in.
    void DecodeBreakBuffer(RlyBreakBuf* buffer, bool followCalls, int callSite);
    // The trace-table index of the unit's item with that address (from its start, or from its code
    // start), -1 for none.
    int FindTraceItem(std::int64_t address, bool fromStart) const;
    // The code address at which the instance entered through the call at callSite starts, -1 for none.
    std::int64_t FindInstanceStart(RlyBreakBuf& buffer, int callSite, std::int64_t address) const;
    // The first record sampled at that trace-table index, or null.
    KvVarDebugObject* FindByTraceItem(int item);

    int GetCount() const { return static_cast<int>(m_Records.size()); }
    const KvVarDebugObject& At(int i) const;

private:
    int LineOf(const KvDebugObject& object) const;
    int Append(const KvDebugObject& object, int line);

    std::vector<KvVarDebugObject> m_Records;
    std::vector<std::int32_t> m_LineIndex;
    // The first record sampled at each trace item of the unit (from its start), -1 for none: decoding
    // finds a record per value without a search.
    std::vector<std::int32_t> m_ItemRecord;
    const KvPouNodeObject* m_pNode = nullptr;
    int m_nNode = -1;
    bool m_bFunction = false;
    int m_nFirstObject = -1;
    std::string m_InstancePath;
    // Trace-table indexes of the unit's start, code start and end (-1 none).
    int m_nStart = -1, m_nCodeStart = -1, m_nEnd = -1;
};
