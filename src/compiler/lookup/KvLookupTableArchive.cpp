// Stored images of the symbol table and its stores.
#include "KvLookupTable.h"

#include "kvutils/KvArchive.h"
#include "platform/win/KvByteOrder.h"
#include "LookupMessages.h"


#include <cstring>
#include <string>
#include <vector>

namespace {

// Carries a class name into StreamableObject::Serialize so that a list image can begin with a
// frame under that name. The pointer is kept, not the text, so the name must outlive the object.
class Frame : public StreamableObject {
public:
    explicit Frame(const char* name) : m_name(name) {}
    const char* GetStoredClassName() const override { return m_name; }

private:
    const char* m_name;
};

// Reads or writes the frame, depending on the archive's direction. A nonzero result means failure,
// and the callers return it before touching their data.
int SerializeFrame(KvArchive& ar, const char* name)
{
    Frame frame(name);
    return frame.StreamableObject::Serialize(ar);
}

// Element images, little-endian field by field.
void StoreItem(const XrefItem& x, unsigned char* p)
{
    KvStoreLE32(p, static_cast<uint32_t>(x.fileNumber));
    KvStoreLE32(p + 4, static_cast<uint32_t>(x.line));
    p[8] = x.mark;
    // Fills the gap up to the four-byte field at 12. Zeros make equal items give equal bytes;
    // LoadItem skips them.
    p[9] = p[10] = p[11] = 0;
    KvStoreLE32(p + 12, static_cast<uint32_t>(x.next));
}
void LoadItem(const unsigned char* p, XrefItem& x)
{
    x.fileNumber = static_cast<int32_t>(KvLoadLE32(p));
    x.line = static_cast<int32_t>(KvLoadLE32(p + 4));
    x.mark = p[8];
    x.next = static_cast<int32_t>(KvLoadLE32(p + 12));
}
void StoreItem(const AbsOpItem& a, unsigned char* p)
{
    // Twelve bytes without a gap: two single bytes, a 16-bit address at 2, then two 32-bit fields
    // at 4 and 8.
    p[0] = a.code;
    p[1] = a.bit;
    KvStoreLE16(p + 2, a.address);
    KvStoreLE32(p + 4, static_cast<uint32_t>(a.xref));
    KvStoreLE32(p + 8, static_cast<uint32_t>(a.scope));
}
void LoadItem(const unsigned char* p, AbsOpItem& a)
{
    a.code = p[0];
    a.bit = p[1];
    a.address = KvLoadLE16(p + 2);
    a.xref = static_cast<int32_t>(KvLoadLE32(p + 4));
    a.scope = static_cast<int32_t>(KvLoadLE32(p + 8));
}
// 36 bytes; the last four (the text store reference) are stored as zero.
void StoreItem(const SymbolName& s, unsigned char* p)
{
    KvStoreLE32(p, static_cast<uint32_t>(s.name));
    KvStoreLE32(p + 4, static_cast<uint32_t>(s.file));
    KvStoreLE32(p + 8, static_cast<uint32_t>(s.definition));
    KvStoreLE32(p + 12, static_cast<uint32_t>(s.trackedEnd));
    p[16] = s.kind;
    p[17] = s.flags;
    // Gap before the 32-bit field at 20, skipped again on loading.
    p[18] = p[19] = 0;
    KvStoreLE32(p + 20, static_cast<uint32_t>(s.xref));
    KvStoreLE32(p + 24, static_cast<uint32_t>(s.scope));
    KvStoreLE32(p + 28, static_cast<uint32_t>(s.memberScope));
    // A pointer means nothing in another process, so its place is written as zero and
    // KvLookupTable::Load sets the pointer anew.
    KvStoreLE32(p + 32, 0);
}
// The first 32 bytes, which the older layout stores alone.
void LoadItem(const unsigned char* p, SymbolName& s)
{
    s.name = static_cast<int32_t>(KvLoadLE32(p));
    s.file = static_cast<int32_t>(KvLoadLE32(p + 4));
    s.definition = static_cast<int32_t>(KvLoadLE32(p + 8));
    s.trackedEnd = static_cast<int32_t>(KvLoadLE32(p + 12));
    s.kind = p[16];
    s.flags = p[17];
    s.xref = static_cast<int32_t>(KvLoadLE32(p + 20));
    s.scope = static_cast<int32_t>(KvLoadLE32(p + 24));
    s.memberScope = static_cast<int32_t>(KvLoadLE32(p + 28));
    // The record has no text store until KvLookupTable::Load points it at m_texts, so nothing may
    // ask it for its texts before then.
    s.textStore = nullptr;
}
void StoreItem(const int& v, unsigned char* p) { KvStoreLE32(p, static_cast<uint32_t>(v)); }
void LoadItem(const unsigned char* p, int& v) { v = static_cast<int32_t>(KvLoadLE32(p)); }

// The stored part of a collection image after its frame: capacity, grow step, count, then the
// elements (elementSize bytes each) as item(i) gives them.
template <class List, class Item>
void StoreListBody(KvArchive& ar, const List& list, size_t elementSize, Item item)
{
    ar << static_cast<int32_t>(list.GetCapacity()) << static_cast<int32_t>(list.GetGrowBy())
       << static_cast<int32_t>(list.GetCount());
    // The elements are gathered in one block and written by a single call. The item callback lets
    // KvLookupTable::Store put changed records in place of the list's own.
    std::vector<unsigned char> block(elementSize * static_cast<size_t>(list.GetCount()));
    for (int i = 0; i < list.GetCount(); ++i)
        StoreItem(item(i), block.data() + elementSize * static_cast<size_t>(i));
    if (!block.empty())
        ar.Write(block.data(), static_cast<uint32_t>(block.size()));
}

// A collection image: frame, capacity, grow step, count, the elements (elementSize bytes each).
template <class List>
int SerializeList(KvArchive& ar, const char* className, List& list, size_t elementSize)
{
    if (int rc = SerializeFrame(ar, className))
        return rc;
    if (ar.IsStoring()) {
        StoreListBody(ar, list, elementSize, [&](int i) -> const auto& { return list[i]; });
        return 0;
    }
    int32_t capacity = 0, growBy = 0, count = 0;
    ar >> capacity >> growBy >> count;
    // The product is formed in 64 bits: 0x20000000 items of 16 bytes would wrap to 0 in 32 bits
    // and pass. Testing it against the remaining bytes also bounds the allocation below by the
    // size of the archive. A grow step of -1 is accepted.
    if (ar.GetError() || capacity < 0 || growBy < -1 || count < 0 || count > capacity ||
        uint64_t(count) * elementSize > ar.RemainingBytes())
        return kStreamErrorDamaged;
    std::vector<unsigned char> block(elementSize * static_cast<size_t>(count));
    if (!block.empty() && ar.Read(block.data(), static_cast<uint32_t>(block.size())) != block.size())
        return kStreamErrorDamaged;
    // The list is changed only from here on, after the whole block has been read, so a damaged
    // image leaves its old items alone.
    list.RemoveAllKeepSize();
    list.Resize(count);
    for (int i = 0; i < count; ++i)
        LoadItem(block.data() + elementSize * static_cast<size_t>(i), list[i]);
    // The stored capacity is restored last; it was checked to be at least count, so it has room
    // for the loaded items.
    list.SetSize(capacity, growBy);
    return 0;
}

} // namespace

int SymbolBuffer::Serialize(KvArchive& ar)
{
    if (ar.IsStoring()) {
        // The image is a 32-bit byte count followed by that many bytes, without a frame.
        ar << m_used;
        if (m_used)
            ar.Write(m_bytes.get(), m_used);
        return 0;
    }
    // Dropped before anything is read, so a refused size does not leave the old texts counted as
    // used.
    m_used = 0;
    ForgetShared();
    uint32_t size = 0;
    ar >> size;
    if (ar.GetError() || size > ar.RemainingBytes())
        return kStreamErrorDamaged;
    // Grow takes the missing amount, not the new size: capacity 100 and size 160 ask for 60.
    if (m_capacity < size && !Grow(size - m_capacity))
        return MSG_LOOKUP_NOT_ENOUGH_MEMORY;
    // Counts what was really read. A short read is not reported here, but IsConsistent later
    // refuses offsets beyond this count.
    m_used = size ? ar.Read(m_bytes.get(), size) : 0;
    ForgetShared();
    return 0;
}

// Works in two passes that must agree on the layout. The first computes the shifted offsets and
// the total size, the second writes the bytes. A negative file offset points back to a shared
// name; in the image such a record gets its own copy directly behind its symbol name. The buffer
// and the records themselves stay unchanged.
void SymbolBuffer::StoreExpanded(KvArchive& ar, const SymbolArray& records, std::vector<SymbolName>& stored) const
{
    const int count = records.GetCount();
    // Records before the added ones were loaded with their own copies: their bytes go as they are.
    int first = 0;
    // Relies on the records standing in the rising order of their name offsets, as does the second
    // pass, which takes the next record's name as the end of the current one.
    while (first < count && uint32_t(records[first].name) < m_sessionStart)
        ++first;
    stored.resize(size_t(count - first));
    uint64_t extra = 0;
    for (int i = first; i < count; ++i) {
        SymbolName s = records[i];
        // The other offsets are relative to the name, so moving the name by the bytes inserted
        // before it moves the whole record.
        s.name += static_cast<int32_t>(extra);
        if (records[i].file < 0) {
            // Example: name "AB" at 100 with file -60 shares the text at 40. If that is "a.awl",
            // room is 6, file becomes 3, a definition offset of 3 becomes 9, and the names of
            // later records move by 6.
            const uint32_t room = static_cast<uint32_t>(std::strlen(TextAt(records[i].name + records[i].file)) + 1);
            s.file = static_cast<int32_t>(std::strlen(TextAt(records[i].name)) + 1);
            s.definition += static_cast<int32_t>(room);
            s.trackedEnd += static_cast<int32_t>(room);
            extra += room;
        }
        stored[size_t(i - first)] = s;
    }
    ar << static_cast<uint32_t>(m_used + extra);
    // Bytes ahead of the first added record go out unchanged; without added records that is the
    // whole buffer.
    const uint32_t prefix = first < count ? uint32_t(records[first].name) : m_used;
    if (prefix)
        ar.Write(m_bytes.get(), prefix);
    for (int i = first; i < count; ++i) {
        const SymbolName& r = records[i];
        const uint32_t end = i + 1 < count ? uint32_t(records[i + 1].name) : m_used;
        const bool replaced = m_replacedFiles.count(r.name) != 0;
        if (r.file >= 0 && !replaced) {
            ar.Write(m_bytes.get() + r.name, end - uint32_t(r.name));
            continue;
        }
        // For a shared name this must be exactly as long as the room counted in the first pass, or
        // the offsets of all following records would miss their texts.
        const std::string file = StoredFileBytes(r);
        const uint32_t nameBytes = static_cast<uint32_t>(std::strlen(TextAt(r.name)) + 1);
        ar.Write(m_bytes.get() + r.name, nameBytes);
        ar.Write(file.data(), static_cast<uint32_t>(file.size()));
        // A record of its own copy (replaced in place): the rest follows that copy.
        const uint32_t rest = uint32_t(r.name) + nameBytes + (r.file >= 0 ? uint32_t(file.size()) : 0);
        // For a shared name the rest begins right after the symbol name, since the buffer holds no
        // copy to step over.
        if (end > rest)
            ar.Write(m_bytes.get() + rest, end - rest);
    }
}

int XrefArray::Serialize(KvArchive& ar)
{
    m_indexedCount = -1; // a load may keep the count and change every item
    return SerializeList(ar, kClassName, *this, 16);
}

int AbsOpArray::Serialize(KvArchive& ar) { return SerializeList(ar, kClassName, *this, 12); }

int SymbolArray::Serialize(KvArchive& ar)
{
    if (ar.IsStoring()) {
        // The tag stands before the frame and is how loading tells the 36-byte layout from the
        // older one. KvLookupTable::Store writes the same opening by hand, so both must change
        // together.
        ar.Write(kTag, 14);
        return SerializeList(ar, kClassName, *this, 36);
    }
    char tag[14];
    uint32_t got = ar.Read(tag, 14);
    if (got == 14 && std::memcmp(tag, kTag, 14) == 0)
        return SerializeList(ar, kClassName, *this, 36);
    // The older layout: 32-byte records without the text store reference.
    ar.ClearError();
    // Steps back by the bytes really read, which may be fewer than 14 near the end of the archive;
    // the error such a short read can raise is cleared first.
    ar.StepBack(got);
    return SerializeList(ar, kClassName, *this, 32);
}

int SymbolTable::Serialize(KvArchive& ar)
{
    if (int rc = SerializeFrame(ar, kClassName))
        return rc;
    if (ar.IsStoring()) {
        // The indexes are sorted before the lists are written, so the image holds them in order.
        SortNameIndex();
        SortOperandIndex();
    }
    // The order of this array is the order in the stored image; changing it would make existing
    // images load into the wrong lists.
    LookupList<int>* lists[] = {&m_definitionOrder, &m_nameIndex, &m_operandList, &m_operandIndex};
    for (LookupList<int>* list : lists) {
        if (int rc = SerializeList(ar, kListClassName, *list, 4)) {
            // A failure may leave some lists new and others old, so what was derived from them is
            // dropped.
            ForgetIndexes();
            return rc;
        }
    }
    if (!ar.IsStoring())
        ForgetIndexes();
    return 0;
}

int KvLookupTable::Serialize(KvArchive& ar)
{
    if (int rc = StreamableObject::Serialize(ar))
        return rc;
    return ar.IsStoring() ? Store(ar) : Load(ar);
}

int KvLookupTable::Store(KvArchive& ar)
{
    // Stores the number of scopes, one more than the last index, so Load can refuse 0. At least
    // one scope must exist, hence Init has to come before storing.
    ar << static_cast<uint32_t>(m_lastScope + 1) << static_cast<uint32_t>(m_initialCapacity)
       << static_cast<uint32_t>(m_growValue);
    // Shared file names are laid out again, and the added records get the offsets of that layout.
    std::vector<SymbolName> stored;
    const bool expand = m_texts.HasSharedTexts();
    int rc = 0;
    if (expand)
        m_texts.StoreExpanded(ar, m_symbols, stored);
    else
        rc = m_texts.Serialize(ar);
    if (!rc)
        rc = m_xrefs.Serialize(ar);
    if (!rc)
        rc = m_absOps.Serialize(ar);
    if (!rc && expand) {
        // Index of the first record with rewritten offsets: with 10 symbols and 3 stored ones it
        // is 7, and records 0 to 6 come from m_symbols.
        const int first = m_symbols.GetCount() - static_cast<int>(stored.size());
        ar.Write(SymbolArray::kTag, 14);
        rc = SerializeFrame(ar, SymbolArray::kClassName);
        if (!rc)
            StoreListBody(ar, m_symbols, 36, [&](int i) -> const SymbolName& {
                return i < first ? m_symbols[i] : stored[size_t(i - first)];
            });
    } else if (!rc)
        rc = m_symbols.Serialize(ar);
    // All scope images come first, then all parents; Load reads them in the same two runs.
    for (int i = 0; !rc && i <= m_lastScope; ++i)
        rc = m_scopes[static_cast<size_t>(i)]->Serialize(ar);
    for (int i = 0; !rc && i <= m_lastScope; ++i)
        ar << static_cast<int32_t>(m_parents[static_cast<size_t>(i)]);
    return rc;
}

int KvLookupTable::Load(KvArchive& ar)
{
    // The old contents go first. Every failure below clears again, so the caller gets either a
    // complete table or an empty one.
    Clear();
    uint32_t scopes = 0, initial = 0, grow = 0;
    ar >> scopes >> initial >> grow;
    // A stored table has at least its global scope, and every scope image takes bytes of the file.
    if (ar.GetError() || scopes == 0 || scopes > 0x7FFFFFFF || scopes > ar.RemainingBytes()) {
        Clear();
        return kStreamErrorDamaged;
    }
    m_capacity = static_cast<int>(scopes);
    m_initialCapacity = static_cast<int>(initial);
    m_growValue = static_cast<int>(grow);
    m_lastScope = static_cast<int>(scopes) - 1;
    int rc = m_texts.Serialize(ar);
    if (!rc)
        rc = m_xrefs.Serialize(ar);
    if (!rc)
        rc = m_absOps.Serialize(ar);
    if (!rc)
        rc = m_symbols.Serialize(ar);
    if (!rc) {
        // Must follow the loading of the records, which leaves these pointers null.
        for (int i = 0; i < m_symbols.GetCount(); ++i)
            m_symbols[i].textStore = &m_texts;
    }
    for (uint32_t i = 0; !rc && i < scopes; ++i) {
        // The scopes are built over the shared stores, which are already filled at this point.
        m_scopes.push_back(std::make_unique<SymbolTable>(m_symbols, m_texts, m_xrefs, m_absOps));
        rc = m_scopes.back()->Serialize(ar);
    }
    for (uint32_t i = 0; !rc && i < scopes; ++i) {
        int32_t parent = 0;
        ar >> parent;
        m_parents.push_back(parent);
    }
    // Read errors of the parents are caught here once, together with the check of all cross
    // references.
    if (!rc && (ar.GetError() || !IsConsistent()))
        rc = kStreamErrorDamaged;
    if (rc) {
        Clear();
        return rc;
    }
    m_currentScope = 0;
    m_lastMessage = 0;
    return 0;
}

bool KvLookupTable::IsConsistent() const
{
    const int scopes = m_lastScope + 1;
    // 64 bits, so that adding a relative offset to a name offset cannot overflow; file may be
    // negative.
    const int64_t used = m_texts.GetUsed();
    // With a zero as the last byte, a text starting anywhere in the buffer also ends in it, so
    // checking start offsets is enough.
    if (used > 0 && m_texts.GetBytes()[used - 1] != 0)
        return false;
    auto textOk = [&](int64_t at) { return at >= 0 && at < used; };
    // -1 stands for no cross reference.
    auto xrefOk = [&](int x) { return x == -1 || (x >= 0 && x < m_xrefs.GetCount()); };
    auto scopeOk = [&](int s) { return s >= 0 && s < scopes; };
    for (int i = 0; i < m_symbols.GetCount(); ++i) {
        const SymbolName& s = m_symbols[i];
        int64_t n = s.name;
        if (!textOk(n) || !textOk(n + s.file) || !textOk(n + s.definition) || !textOk(n + s.trackedEnd) ||
            !xrefOk(s.xref) || !scopeOk(s.scope) || !scopeOk(s.memberScope))
            return false;
    }
    for (int i = 0; i < m_absOps.GetCount(); ++i) {
        if (!xrefOk(m_absOps[i].xref) || !scopeOk(m_absOps[i].scope))
            return false;
    }
    if (!m_xrefs.IsConsistent())
        return false;
    for (int i = 0; i < scopes; ++i) {
        if (!m_scopes[static_cast<size_t>(i)]->IsConsistent() || !scopeOk(m_parents[static_cast<size_t>(i)]))
            return false;
    }
    return true;
}
