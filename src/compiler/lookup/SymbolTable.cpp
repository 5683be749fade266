#include "SymbolTable.h"

#include "AbsOpArray.h"
#include "AbsoluteOperand.h"
#include "SymbolArray.h"
#include "SymbolBuffer.h"
#include "XrefArray.h"

#include <cstring>

namespace {
// Stored name against (name, len), unsigned bytes.
int CompareName(const char* stored, const char* name, size_t len)
{
    const unsigned char* a = reinterpret_cast<const unsigned char*>(stored);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; i < len; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1; // a[i] == 0 sorts first too
    }
    return a[len] ? 1 : 0;
}
} // namespace

int SymbolArray::IndexOf(const SymbolName* record) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (&(*this)[i] == record)
            return i;
    }
    return -1;
}

SymbolTable::SymbolTable(SymbolArray& symbols, SymbolBuffer& texts, XrefArray& xrefs, AbsOpArray& absOps)
    : m_symbols(symbols), m_xrefs(xrefs), m_texts(texts), m_absOps(absOps)
{
}

SymbolTable::SymbolTable(SymbolArray& symbols, SymbolBuffer& texts, XrefArray& xrefs, AbsOpArray& absOps,
                         bool presizeSmall)
    : SymbolTable(symbols, texts, xrefs, absOps)
{
    int n = presizeSmall ? 512 : 0x4000;
    m_definitionOrder.SetSize(n, n);
    m_nameIndex.SetSize(n, n);
    m_operandList.SetSize(n, n);
    m_operandIndex.SetSize(n, n);
}

SymbolName* SymbolTable::GetSymbolAt(int position) const
{
    if (position < 0 || position >= m_definitionOrder.GetCount())
        return nullptr;
    return const_cast<SymbolName*>(&m_symbols[m_definitionOrder[position]]);
}

AbsOpItem* SymbolTable::GetOperandAt(int position) const
{
    if (position < 0 || position >= m_operandList.GetCount())
        return nullptr;
    return const_cast<AbsOpItem*>(&m_absOps[m_operandList[position]]);
}

AbsOpItem* SymbolTable::GetSortedOperandAt(int position) const
{
    if (position < 0 || position >= m_operandIndex.GetCount())
        return nullptr;
    return GetOperandAt(m_operandIndex[position]);
}

SymbolName* SymbolTable::Add(const char* name, size_t nameLen, const char* definition, const char* fileName,
                             int kind, int typeId, int fileNumber, int line, int scope)
{
    SymbolName rec;
    rec.name = m_texts.AddTexts(name, nameLen, definition, fileName, rec.file, rec.definition);
    if (rec.name < 0)
        return nullptr;
    rec.trackedEnd = rec.definition;
    rec.kind = static_cast<uint8_t>(kind & 7);
    rec.flags = static_cast<uint8_t>((typeId & 31) << 3);
    if (definition && *definition && ParseAbsoluteOperand(definition, nullptr))
        rec.flags |= 1;
    rec.xref = m_xrefs.StartChain(fileNumber, line);
    rec.scope = scope;
    rec.memberScope = scope;
    rec.textStore = &m_texts;
    int index = m_symbols.Add(rec);
    m_definitionOrder.Add(index);
    int at = LowerBoundName(name, nameLen, true);
    m_nameIndex.InsertAt(at, m_definitionOrder.GetCount() - 1);
    return &m_symbols[index];
}

int SymbolTable::LowerBoundName(const char* name, size_t nameLen, bool upper) const
{
    int lo = 0, hi = m_nameIndex.GetCount();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const SymbolName& s = m_symbols[m_definitionOrder[m_nameIndex[mid]]];
        int c = CompareName(m_texts.TextAt(s.name), name, nameLen);
        if (c < 0 || (upper && c == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

SymbolName* SymbolTable::FindName(const char* name, size_t nameLen) const
{
    if (!name || nameLen == 0)
        return nullptr;
    int at = LowerBoundName(name, nameLen, false);
    if (at >= m_nameIndex.GetCount())
        return nullptr;
    const SymbolName& s = m_symbols[m_definitionOrder[m_nameIndex[at]]];
    if (CompareName(m_texts.TextAt(s.name), name, nameLen) != 0)
        return nullptr;
    return const_cast<SymbolName*>(&s);
}

SymbolName* SymbolTable::FindByDefinition(const char* text) const
{
    for (int i = 0; i < m_definitionOrder.GetCount(); ++i) {
        SymbolName* s = GetSymbolAt(i);
        if (std::strcmp(s->GetDefinition(), text) == 0)
            return s;
    }
    return nullptr;
}

SymbolName* SymbolTable::FindStructuredVariable(const char* text) const
{
    for (int i = 0; i < m_definitionOrder.GetCount(); ++i) {
        SymbolName* s = GetSymbolAt(i);
        if (s->GetKind() != SYMKIND_STRUCTVAR)
            continue;
        const char* d = s->GetDefinition();
        while (*d && *d != ' ' && *d != '\t')
            ++d;
        while (*d == ' ' || *d == '\t')
            ++d;
        if (std::strcmp(d, text) == 0)
            return s;
    }
    return nullptr;
}

int SymbolTable::IndexOfSymbol(const SymbolName* record) const
{
    int index = m_symbols.IndexOf(record);
    if (index < 0)
        return -1;
    for (int i = 0; i < m_definitionOrder.GetCount(); ++i) {
        if (m_definitionOrder[i] == index)
            return i;
    }
    return -1;
}

void SymbolTable::SetDefinitionFile(SymbolName* record, const char* fileName)
{
    char* stored = m_texts.TextAt(record->name + record->file);
    size_t room = std::strlen(stored);
    size_t len = fileName ? std::strlen(fileName) : 0;
    if (len > room)
        len = room;
    std::memcpy(stored, fileName, len);
    stored[len] = 0;
}

bool SymbolTable::AppendToDefinition(SymbolName* record, const char* text, bool tracked)
{
    int last = m_definitionOrder.GetCount() - 1;
    if (last < 0 || record != &m_symbols[m_definitionOrder[last]])
        return false;
    if (tracked) {
        // The tracked part must end where the texts end.
        uint32_t at = uint32_t(record->name + record->trackedEnd);
        if (at >= m_texts.GetUsed() || m_texts.TextAt(static_cast<int32_t>(at))[0] != 0 ||
            at + 1 != m_texts.GetUsed())
            return false;
    }
    if (!m_texts.AppendText(text))
        return false;
    if (tracked) {
        size_t len = text ? std::strlen(text) : 0;
        record->trackedEnd += static_cast<int32_t>(len ? len : 1);
    }
    return true;
}

int SymbolTable::LowerBoundOperand(const AbsOpItem& operand, bool upper) const
{
    int lo = 0, hi = m_operandIndex.GetCount();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = CompareAbsOpItems(m_absOps[m_operandList[m_operandIndex[mid]]], operand);
        if (c < 0 || (upper && c == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

AbsOpItem* SymbolTable::FindAbsOperand(const AbsOpItem& operand) const
{
    int at = LowerBoundOperand(operand, false);
    if (at >= m_operandIndex.GetCount())
        return nullptr;
    AbsOpItem* found = GetOperandAt(m_operandIndex[at]);
    return CompareAbsOpItems(*found, operand) == 0 ? found : nullptr;
}

AbsOpItem* SymbolTable::InsertAbsOperand(const AbsOpItem& operand)
{
    int index = m_absOps.Add(operand);
    m_operandList.Add(index);
    int at = LowerBoundOperand(operand, true);
    m_operandIndex.InsertAt(at, m_operandList.GetCount() - 1);
    return &m_absOps[index];
}

AbsOpItem* SymbolTable::AddAbsOperandUse(const AbsOpItem& operand, int fileNumber, int line, int scope)
{
    if (AbsOpItem* found = FindAbsOperand(operand)) {
        m_xrefs.AddXref(found->xref, fileNumber, line, false);
        return found;
    }
    AbsOpItem item = operand;
    item.xref = m_xrefs.StartChain(fileNumber, line);
    item.scope = scope;
    return InsertAbsOperand(item);
}

bool SymbolTable::IsConsistent() const
{
    int defs = m_definitionOrder.GetCount();
    if (m_nameIndex.GetCount() != defs || m_operandIndex.GetCount() != m_operandList.GetCount())
        return false;
    for (int i = 0; i < defs; ++i) {
        if (m_definitionOrder[i] < 0 || m_definitionOrder[i] >= m_symbols.GetCount())
            return false;
        if (m_nameIndex[i] < 0 || m_nameIndex[i] >= defs)
            return false;
    }
    for (int i = 0; i < m_operandList.GetCount(); ++i) {
        if (m_operandList[i] < 0 || m_operandList[i] >= m_absOps.GetCount())
            return false;
        if (m_operandIndex[i] < 0 || m_operandIndex[i] >= m_operandList.GetCount())
            return false;
    }
    return true;
}
