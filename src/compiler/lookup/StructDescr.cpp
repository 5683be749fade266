/*
 * Walks the text of a structure definition member by member and keeps the byte offset and bit
 * position as it goes. A member that is itself a structure gets a nested walker, so the current
 * place is a chain of walkers, each holding an offset relative to its container; GetOffset adds
 * them up. Advance moves by members, Next by single array elements, and FindMember and
 * ResolveMemberPath search forward on top of them. The walker keeps pointers into the definition
 * text, so that text must stay in place while the walker lives.
 */
#include "StructDescr.h"

#include "KvLookupTable.h"
#include "LookupHost.h"
#include "LookupMessages.h"
#include "LookupText.h"

#include <cstdio>
#include <cstring>

// An elementary type leaves m_structure null, which is how the other methods tell the two kinds
// apart. On a dimension error or an unknown name m_declaredCount stays 0.
StructDescr::StructDescr(KvLookupTable& table, const char*& pos, bool requireSeparator, bool evaluateDimensions)
    : m_table(table)
{
    int count = 0;
    m_class = ParseElementaryType(pos, count, m_typeId, m_widthName, requireSeparator, evaluateDimensions);
    if (IsElementaryClass(m_class)) {
        m_declaredCount = count;
        m_itemCount = count;
        // One element before the start, so that the first Advance lands on offset 0.
        m_offset = -ElementSize();
        m_bitPosition = -1;
        return;
    }
    if (m_class == SC_BAD_DIM || m_class == SC_DIM_NOT_ALLOWED || m_class == SC_END)
        return;
    const char* p = SkipBlankChars(pos);
    SymbolName* s = m_table.FindSymbol(p, 0, true);
    if (!s || s->GetKind() != SYMKIND_STRUCT)
        return;
    p = SkipIdent(p);
    p = SkipBlankChars(p);
    while (*p == '[') { // every dimension (several in IEC projects)
        // Without a closing bracket the rest of the text is skipped.
        const char* close = std::strchr(p, ']');
        p = close ? close + 1 : p + std::strlen(p);
        p = SkipBlankChars(p);
    }
    pos = p;
    m_structure = s;
    m_textPos = s->GetDefinition();
    m_class = SC_START;
    m_declaredCount = count;
    m_itemCount = count;
    m_typeId = 0;
}

StructDescr::StructDescr(KvLookupTable& table, SymbolName* structure) : m_table(table)
{
    if (!structure || structure->GetKind() != SYMKIND_STRUCT)
        return;
    m_structure = structure;
    m_textPos = structure->GetDefinition();
    m_class = SC_START;
    m_declaredCount = 1;
    m_itemCount = 1;
}

bool StructDescr::IsAncestorStructure(const SymbolName* s) const
{
    for (const StructDescr* w = this; w; w = w->m_parent) {
        if (w->m_structure == s)
            return true;
    }
    return false;
}

// Returns the class of the innermost current member, SC_END, or an error class. An elementary
// array inside a structure counts as one step here; Next goes through its elements. End and errors
// stay until Restart or Reset.
int StructDescr::Advance()
{
    if (!m_structure) {
        if (m_class == SC_BIT) {
            if (++m_bitPosition >= 8) {
                ++m_offset;
                m_bitPosition = 0;
            }
        } else if (IsElementaryClass(m_class)) {
            m_offset += ElementSize();
        } else {
            return m_class;
        }
        ++m_elementIndex;
        return m_class;
    }

    if (m_nested) {
        int c = m_nested->Advance();
        if (IsElementaryClass(c))
            return c;
        if (c == SC_END) {
            ++m_elementIndex;
            if (m_elementIndex < m_itemCount) {
                Notify(EV_ARRAY_NEXT);
                // Restart leaves the nested offset alone, so array elements follow one another:
                // with 3 elements of 6 bytes it runs on to 18, and the container then adds the 18
                // once.
                m_nested->Restart();
                return m_nested->Advance();
            }
            if (m_itemCount > 1)
                Notify(EV_ARRAY_END);
        }
        m_offset += m_nested->m_offset;
        Notify(EV_NESTED_END);
        m_nested.reset();
        if (c != SC_END) {
            m_class = c;
            return c;
        }
        // the nested member is done: on to the next member
    } else if (m_class == SC_START) {
        return StartMember();
    } else if (IsElementaryClass(m_class)) {
        Notify(EV_ELEMENTARY_DONE);
        if (m_class == SC_BIT) {
            // Bits run on across bytes: 10 items from bit 3 make 13, so the offset grows by 1 and
            // the next bit is 5.
            int bits = m_bitPosition + m_itemCount;
            m_offset += bits / 8;
            m_bitPosition = bits % 8;
        } else {
            m_offset += m_itemCount * ElementSize();
        }
    } else if (m_class != SC_NESTED) {
        return m_class; // end or an error: stays
    }

    const char* comma = m_textPos ? std::strchr(m_textPos, ',') : nullptr;
    if (!comma) {
        // A partly filled last byte counts as a whole one in the size.
        if (m_bitPosition > 0) {
            ++m_offset;
            m_bitPosition = 0;
        }
        m_class = SC_END;
        return SC_END;
    }
    m_textPos = comma + 1;
    return StartMember();
}

int StructDescr::StartMember()
{
    const char* p = m_textPos;
    m_aligned = MatchKeyword(p, "ALIGNED", true);
    m_typeText = p;
    int count = 0, typeId = 0;
    bool widthName = false;
    int c = ParseElementaryType(p, count, typeId, widthName, true, true);
    m_elementIndex = 0;
    if (c == SC_END) {
        m_textPos = p;
        if (m_bitPosition > 0) {
            ++m_offset;
            m_bitPosition = 0;
        }
        m_class = SC_END;
        return SC_END;
    }
    if (c == SC_BAD_DIM || c == SC_DIM_NOT_ALLOWED) {
        m_class = c;
        return c;
    }
    std::unique_ptr<StructDescr> nested;
    if (c == SC_UNKNOWN) {
        // A name that is no elementary type may be a structure; the nested walker looks it up and
        // moves p past it.
        nested.reset(new StructDescr(m_table, p, true, true));
        if (nested->m_class != SC_START) {
            m_class = nested->m_class == SC_START ? SC_UNKNOWN : nested->m_class;
            if (m_class == SC_END)
                m_class = SC_UNKNOWN;
            return m_class;
        }
        // A structure that contains itself, directly or through others, would nest without end.
        if (IsAncestorStructure(nested->m_structure)) {
            m_class = SC_SELF;
            return SC_SELF;
        }
        c = SC_NESTED;
        count = nested->m_declaredCount;
    }
    m_class = c;
    m_itemCount = count;
    m_typeId = typeId;
    m_widthName = widthName;
    m_textPos = p;
    m_memberName = p;

    // Only a BOOL without ALIGNED may share the byte that earlier bits have begun.
    if (m_bitPosition > 0 && !(c == SC_BIT && !m_aligned)) {
        ++m_offset;
        m_bitPosition = 0;
    }
    if (m_aligned && (c > SC_BIT || c == SC_NESTED)) {
        // Rounds up in steps to 2, 4 and 8, relying on the order of the SC_ values: from offset 9
        // a class in the last range goes to 10, 12 and then 16. The offset is the walker's own,
        // without that of its container.
        if (m_offset & 1)
            ++m_offset;
        if (c >= SC_LONG && c <= SC_DOUBLE && (m_offset & 2))
            m_offset += 2;
        if (c >= SC_QWORD && c <= SC_DOUBLE && (m_offset & 4))
            m_offset += 4;
    }
    if (c != SC_NESTED)
        return c;
    // The parent must be set before the first Advance, since the check for self-containing
    // structures follows these links.
    nested->m_parent = this;
    nested->m_callback = m_callback;
    nested->m_userData = m_userData;
    m_nested = std::move(nested);
    ++m_nestedCount;
    Notify(EV_NESTED_BEGIN);
    int first = m_nested->Advance();
    if (first == SC_END) {
        // an empty structure: the member ends at once
        m_offset += m_nested->m_offset;
        Notify(EV_NESTED_END);
        m_nested.reset();
        // m_class is still SC_NESTED and no walker is left, so Advance goes straight on to the
        // next comma.
        return Advance();
    }
    return first;
}

// Inside a structure m_elementIndex counts the elements already delivered: a member of 3 items
// comes back with 1, 2 and 3 before Advance moves on. An elementary type on its own advances once
// per element up to its count.
int StructDescr::Next(int* sizePlusOne)
{
    int c;
    if (!m_structure) {
        c = m_elementIndex < m_itemCount ? Advance() : SC_END;
    } else {
        StructDescr* inner = GetInnermost();
        if (IsElementaryClass(inner->m_class) && inner->m_elementIndex < inner->m_itemCount) {
            ++inner->m_elementIndex;
            c = inner->m_class;
        } else {
            c = Advance();
            if (IsElementaryClass(c))
                GetInnermost()->m_elementIndex = 1;
        }
    }
    // The added 1 keeps 0 free for the end and for errors.
    if (sizePlusOne)
        *sizePlusOne = IsElementaryClass(c) ? GetSizeClassSize(c) + 1 : 0;
    return c;
}

StructDescr* StructDescr::GetInnermost()
{
    StructDescr* w = this;
    while (w->m_nested)
        w = w->m_nested.get();
    return w;
}

int StructDescr::GetDepth() const
{
    int depth = 0;
    for (const StructDescr* w = m_nested.get(); w; w = w->m_nested.get())
        ++depth;
    return depth;
}

int StructDescr::GetElementCount(int depth) const
{
    const StructDescr* w = this;
    for (int i = 0; i < depth && w; ++i)
        w = w->m_nested.get();
    return w ? w->m_itemCount : -1;
}

int StructDescr::GetOffset() const
{
    int sum = 0;
    for (const StructDescr* w = this; w; w = w->m_nested.get())
        sum += w->m_offset;
    return sum;
}

int StructDescr::GetItemOffset() const
{
    int sum = GetOffset();
    const StructDescr* inner = this;
    while (inner->m_nested)
        inner = inner->m_nested.get();
    // After Next the index is one ahead of the element. For bits starting at position 6, the
    // fourth element has index 4 and lies (6 + 3) / 8 = 1 byte further on.
    if (inner->m_structure && inner->m_elementIndex > 0) {
        if (inner->m_class == SC_BIT)
            sum += (inner->m_bitPosition + inner->m_elementIndex - 1) / 8;
        else if (IsElementaryClass(inner->m_class))
            sum += (inner->m_elementIndex - 1) * inner->ElementSize();
    }
    return sum;
}

// Counts from the byte that GetOffset gives, so within a bit array the result can exceed 7.
int StructDescr::GetBitNumber() const
{
    const StructDescr* inner = this;
    while (inner->m_nested)
        inner = inner->m_nested.get();
    int bit = inner->m_bitPosition;
    bool singleElementary = !m_structure && m_itemCount == 1;
    if (!singleElementary && inner->m_itemCount >= 2 && inner->m_structure)
        bit += inner->m_elementIndex - 1;
    return bit;
}

// Size of one element, or -1 if a member cannot be resolved. A structure is measured by walking a
// fresh copy to its end, which leaves this walker's place untouched and calls no callback.
int StructDescr::GetTypeSize() const
{
    if (!m_structure)
        return GetSizeClassSize(m_class) < 0 ? -1 : GetSizeClassSize(m_class);
    StructDescr copy(m_table, m_structure);
    // Keeps the check for self-containing structures working in the copy.
    copy.m_parent = m_parent;
    for (;;) {
        int c = copy.Advance();
        if (c == SC_END)
            return copy.m_offset;
        if (!IsElementaryClass(c))
            return -1;
    }
}

void StructDescr::Reset()
{
    m_offset = 0;
    Restart();
}

// Goes back to the first member but keeps a structure's offset, which Advance needs between array
// elements; Reset also clears it.
void StructDescr::Restart()
{
    if (!m_structure) {
        m_offset = -ElementSize();
        m_bitPosition = -1;
        m_elementIndex = 0;
        return;
    }
    m_nested.reset();
    m_textPos = m_structure->GetDefinition();
    m_class = SC_START;
    m_bitPosition = 0;
    m_elementIndex = 0;
    m_memberName = nullptr;
}

// Steps over a nested structure as a whole. A change in m_nestedCount shows that the next member
// has begun a new nested walker, which a test of m_nested alone would miss.
int StructDescr::AdvanceMember()
{
    if (!m_nested)
        return Advance();
    int started = m_nestedCount;
    int c;
    do {
        c = Advance();
    } while (m_nested && m_nestedCount == started && (IsElementaryClass(c)));
    return m_nested && m_nestedCount == started ? c : m_class;
}

// Searches from the current member onward, so a member already passed is not found without a
// Restart. Names must match in case and in full length. On success the walker stands on the
// member.
int StructDescr::FindMember(const char* name, size_t len)
{
    if (!m_structure)
        return SC_END;
    if (m_class == SC_START)
        Advance();
    for (;;) {
        if (m_class == SC_END || !(IsElementaryClass(m_class) || m_class == SC_NESTED))
            return m_class == SC_END ? SC_END : m_class;
        if (m_memberName) {
            const char* end = SkipIdent(m_memberName);
            if (static_cast<size_t>(end - m_memberName) == len && std::memcmp(m_memberName, name, len) == 0)
                return m_class;
        }
        AdvanceMember();
    }
}

namespace {

// The element that the subscripts at p name in a member declared with the type text: a single
// subscript is the element's number; one per dimension is laid out row-major (the last dimension
// varies fastest), as IEC 61131-3 lays out arrays and the symbol manager and the data views count.
int ElementIndex(const char* typeText, const char*& p, int& index)
{
    int32_t subscripts[kMaxSubscripts] = {}, lengths[kMaxSubscripts] = {};
    int count = 0;
    if (int rc = ParseSubscriptList(p, subscripts, kMaxSubscripts, count))
        return rc;
    const int dims = typeText ? ParseDimensionLengths(typeText, lengths, kMaxSubscripts) : 0;
    // The range is left to the caller, which compares the index with the item count.
    if (count == 1) {
        index = subscripts[0];
        return 0;
    }
    // Also keeps the loop below within the two fixed arrays.
    if (count != dims || dims > kMaxSubscripts)
        return MSG_ITEM_INDEX_EXPECTED;
    long long linear = 0;
    for (int i = 0; i < dims; ++i) {
        if (subscripts[i] >= lengths[i])
            return MSG_INDEX_EXCEEDS_SIZE;
        // With lengths 3 and 4, subscripts 1 and 2 give 1 * 4 + 2 = 6.
        linear = linear * lengths[i] + subscripts[i];
    }
    index = static_cast<int>(linear);
    return 0;
}

} // namespace

// Expects a walker at its start, as members are searched forward only. Returns 0 or a message id;
// on failure pos is not moved. The offset is the sum of the walkers' offsets plus acc, which
// collects what the indexes add.
int StructDescr::ResolveMemberPath(const char*& pos, int& offset, int& bit, char& width, intptr_t* type,
                                   intptr_t* type2, SymbolName** container)
{
    offset = 0;
    bit = 0;
    width = 0;
    if (container)
        *container = nullptr;
    if (!m_structure)
        return MSG_STRUCTURE_EXPECTED;
    bool iec = LookupIsIecProject();
    long long acc = 0;
    const char* p = pos;
    int index = 1;
    bool present = false;
    if (*p == '[') {
        int rc = ParseIndexList(p, index, present);
        if (rc)
            return rc;
        acc += static_cast<long long>(GetTypeSize()) * index;
    }
    if (!(*p == '~' || (iec && *p == '.'))) {
        pos = p;
        offset = static_cast<int>(acc) + GetOffset();
        return 0;
    }
    Advance();
    if (!(IsElementaryClass(m_class) || m_class == SC_NESTED))
        return MSG_UNKNOWN_MEMBER;
    StructDescr* w = this;
    for (;;) {
        if (!(*p == '~' || (iec && *p == '.'))) {
            // the path ended on a structure member: the structure itself is addressed
            break;
        }
        ++p;
        const char* name = p;
        p = SkipIdent(p);
        int c = w->FindMember(name, static_cast<size_t>(p - name));
        if (!(IsElementaryClass(c) || c == SC_NESTED)) {
            if (type2)
                *type2 = 0;
            return MSG_UNKNOWN_MEMBER;
        }
        int idx = 0;
        if (w->m_itemCount > 1) {
            if (*p == '[') {
                int rc = ElementIndex(w->m_typeText, p, idx);
                if (rc)
                    return rc;
                if (idx >= w->m_itemCount)
                    return MSG_INDEX_EXCEEDS_SIZE;
            } else if (!AllowMissingIndex) {
                return MSG_ITEM_INDEX_EXPECTED;
            }
        }
        if (c == SC_NESTED) {
            StructDescr* n = w->m_nested.get();
            // The nested walker stands in element 0, so the elements before the wanted one are
            // added here.
            if (idx)
                acc += static_cast<long long>(n->GetTypeSize()) * idx;
            // Set only where the path ends, and only if the caller passed 0, while type2 is
            // overwritten regardless. For a structure both carry the symbol's address, for an
            // elementary member the type id.
            if (type && *type == 0 && !(*p == '~' || (iec && *p == '.')))
                *type = reinterpret_cast<intptr_t>(n->m_structure);
            if (type2 && !(*p == '~' || (iec && *p == '.')))
                *type2 = reinterpret_cast<intptr_t>(n->m_structure);
            w = n;
            continue;
        }
        if (c == SC_BIT) {
            int b = w->m_bitPosition + idx;
            acc += b / 8;
            // Counted from 1, so 0 means no bit: position 6 with index 5 gives 11, one byte
            // further and bit 4.
            bit = b % 8 + 1;
        } else {
            acc += static_cast<long long>(GetSizeClassSize(c)) * idx;
            width = GetSizeClassWidthLetter(c);
        }
        // The letter keeps the low seven bits; the top bit carries the flag.
        if (w->m_widthName)
            width = static_cast<char>(width | 0x80);
        if (type && *type == 0)
            *type = w->m_typeId;
        if (type2)
            *type2 = w->m_typeId;
        if (container)
            *container = w->m_structure;
        break;
    }
    pos = p;
    offset = static_cast<int>(acc) + GetOffset();
    return 0;
}

// Returns false when the next level does not fit; the buffer then holds the complete levels before
// it, ending in zero. An elementary type gives an empty path.
bool StructDescr::FormatItemPath(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    size_t used = 0;
    bool first = true;
    for (const StructDescr* w = this; w; w = w->m_nested.get()) {
        if (!w->m_structure || !w->m_memberName)
            break;
        const char* end = SkipIdent(w->m_memberName);
        size_t len = static_cast<size_t>(end - w->m_memberName);
        char index[16] = "";
        if (w->m_itemCount > 1) {
            // A structure array counts its current element from 0, an elementary one is already
            // one ahead after Next. Straight after Advance the latter gives -1, shown as 0.
            int i = w->m_nested ? w->m_elementIndex : w->m_elementIndex - 1;
            std::snprintf(index, sizeof index, "[%d]", i < 0 ? 0 : i);
        }
        size_t need = (first ? 0 : 1) + len + std::strlen(index);
        if (used + need + 1 > size)
            return false;
        if (!first)
            buffer[used++] = '~';
        std::memcpy(buffer + used, w->m_memberName, len);
        used += len;
        std::memcpy(buffer + used, index, std::strlen(index));
        used += std::strlen(index);
        buffer[used] = 0;
        first = false;
    }
    return true;
}
