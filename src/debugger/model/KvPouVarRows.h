// One variable row of a POU inspector (an input, local, output or a function's result) with the values
// the last break buffer held at the unit's entry and exit. The values point into the buffer copy of
// the POU debug collection that owns the row.
#pragma once

#include "dataviews/KvSymbolWatcher.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KvInspectorVarObject : public KvSymbolWatcher {
public:
    enum RowKind { Result = 0, Input = 1, InOut = 2, Output = 3, Local = 4, Temp = 5 };

    KvInspectorVarObject(const char* expression, std::uint32_t baseAddress, int rowKind);

    // An input of a system function has no symbol of its own: its declared type gives size and text.
    void SetDeclaredType(const std::string& typeName, int typeCode);
    void SetFirstValue(const std::uint8_t* data) { Set(m_First, data); }
    void SetSecondValue(const std::uint8_t* data) { Set(m_Second, data); }
    bool HasFirstValue() const { return Has(m_First); }
    bool HasSecondValue() const { return Has(m_Second); }
    const std::uint8_t* GetFirstValue() const { return m_First.Data; }
    const std::uint8_t* GetSecondValue() const { return m_Second.Data; }
    void ClearValues() { m_First = {}; m_Second = {}; }

    std::string GetRowName(int displayRow) const;
    // The text of a display row over the entry (first) or exit value.
    std::string GetRowText(bool first, bool showValues, int displayRow);

    int GetSize() const { return m_nSize; }
    int GetRowKind() const { return m_nRowKind; }
    int GetOffset() const { return m_nOffset; }
    int GetTypeCode() const { return m_nTypeCode; }
    const std::string& GetDeclaredTypeName() const { return m_DeclaredTypeName; }

private:
    struct Value {
        const std::uint8_t* Data = nullptr;
        int Length = 0;
    };
    void Set(Value& v, const std::uint8_t* data) { v = {data, data ? m_nSize : 0}; }
    bool Has(const Value& v) const { return v.Data && m_nSize != 0 && v.Length == m_nSize; }

    Value m_First, m_Second;
    int m_nSize = 0;
    int m_nRowKind = Local;
    int m_nOffset = 0;
    std::string m_DeclaredTypeName;
    int m_nTypeCode = 0;
};

// One group of rows (locals, inputs or outputs) and the bytes they span.
class KvInspectorVarCollection {
public:
    void Clear() { m_Rows.clear(); m_nDataLength = 0; }
    void Add(std::unique_ptr<KvInspectorVarObject> row) { m_Rows.push_back(std::move(row)); }
    int GetCount() const { return static_cast<int>(m_Rows.size()); }
    KvInspectorVarObject* At(int i) const { return m_Rows[static_cast<std::size_t>(i)].get(); }
    // Last row's address - first row's address + last row's size.
    void ComputeDataLength();
    int GetDataLength() const { return m_nDataLength; }

private:
    std::vector<std::unique_ptr<KvInspectorVarObject>> m_Rows;
    int m_nDataLength = 0;
};
