/*
 * Turns a row's entry and exit values into text and works out the bytes a group of rows spans.
 * Rows with a symbol rely on KvSymbolWatcher for size and layout; a row without one gets both size
 * and type from SetDeclaredType. That call must precede setting the values, since a value counts
 * only while its length equals the row's size.
 */
#include "KvPouVarRows.h"

#include "compiler/lookup/ElementaryTypes.h"
#include "dataviews/KvValueText.h"

#include <cstdio>

namespace {
constexpr int kPointerType = 16;
constexpr int kBoolType = 1;
} // namespace

KvInspectorVarObject::KvInspectorVarObject(const char* expression, std::uint32_t baseAddress, int rowKind)
    : KvSymbolWatcher(expression), m_nRowKind(rowKind) {
    m_nSize = GetDataSize();
    m_nOffset = static_cast<int>(m_Address - baseAddress);
}

void KvInspectorVarObject::SetDeclaredType(const std::string& typeName, int typeCode) {
    m_DeclaredTypeName = typeName;
    // Code 0 and codes above 21 are treated as pointers: 25 becomes 16.
    m_nTypeCode = typeCode == 0 || typeCode > 21 ? kPointerType : typeCode;
    // A negative size becomes 0, and then no value counts as present.
    m_nSize = m_nTypeCode == kBoolType ? 1 : std::max(GetElementaryTypeSize(m_nTypeCode), 0);
    m_nOffset = 0;
}

std::string KvInspectorVarObject::GetRowName(int displayRow) const {
    int element = -1;
    const int row = VisibleRowToItem(displayRow, &element);
    if (row < 0)
        return std::string();
    std::string text;
    GetItemName(row, element, text);
    return text;
}

std::string KvInspectorVarObject::GetRowText(bool first, bool showValues, int displayRow) {
    int element = -1;
    const int row = VisibleRowToItem(displayRow, &element);
    if (row < 0)
        return std::string();
    const std::uint8_t* data = nullptr;
    if (showValues && (first ? HasFirstValue() : HasSecondValue()))
        data = first ? m_First.Data : m_Second.Data;
    std::string text;
    if (IsValid()) {
        char buffer[1024] = {};
        FormatItemValue(buffer, static_cast<int>(sizeof buffer), data, row, element);
        text = buffer;
    } else if (displayRow == 0) {
        // Without data the "!" stays, as in " x (INT) : !".
        char value[kPlcValueTextMin + 8] = "!";
        if (data)
            FormatPlcValue(value, data, m_nTypeCode, kRadixDefault, GetTypePrefix(), GetFreeNumberFormat(), 1);
        text = " " + GetExpression() + " (" + m_DeclaredTypeName + ") : " + value;
    }
    // Pads short text with dots: "A" becomes "A..".
    if (IsLineFull())
        while (text.size() < 3)
            text += '.';
    return text;
}

void KvInspectorVarCollection::ComputeDataLength() {
    if (m_Rows.empty() || !m_Rows.back()->IsValid()) {
        m_nDataLength = 0;
        return;
    }
    // Relies on ascending addresses: first row at 100, last at 108 with size 4 gives 12, gaps
    // included.
    m_nDataLength = static_cast<int>(m_Rows.back()->m_Address - m_Rows.front()->m_Address) + m_Rows.back()->GetSize();
}
