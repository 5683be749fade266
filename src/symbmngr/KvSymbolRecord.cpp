/*
 * Builds, reads and stores single declarations. Init sets a record to its empty state, then Fill
 * computes the flags and packs the name, the other texts and the ranges into one block of the text
 * store. The record keeps just the block's place and offsets within it, so the getters go through
 * the owner table to the store each time. After LoadImage the owner table must be linked again
 * before a text or range can be read.
 */
#include "KvSymbolRecord.h"

#include "platform/win/KvByteOrder.h"
#include "KvDataStoreBufferCollection.h"
#include "KvSymbolTable.h"
#include "SymbMngrResults.h"

#include <cstring>

void KvSymbolRecord::Init(int tableIndex, KvSymbolTable* table) {
    m_nKind = skRoot;
    m_nClass = scNone;
    m_pOwnerTable = table;
    m_pMemberTable = nullptr;
    m_nOwnerTableIndex = tableIndex;
    m_nMemberTableIndex = -1;
    m_nBufferIndex = -1;
    m_nBlockOffset = -1;
    // Offset 0 means that a text is absent. It can serve as the mark because the block begins with
    // the name, so no other text can start there.
    m_nTypeNameOffset = m_nAbsAddressOffset = m_nInitValueOffset = m_nCommentOffset = m_nAsmNameOffset = 0;
    m_nRangeCount = m_nRangesOffset = 0;
    m_nFileIndex = -1;
    m_nLine = 0;
    m_nFlags = 0;
    // The root record gets a one-byte block holding an empty name. If the allocation fails, both
    // indexes stay -1 and GetName gives null.
    if (tableIndex < 0 && table != nullptr) {
        int buffer = -1, offset = -1;
        if (table->GetTextStore()->Allocate(1, buffer, offset)) {
            m_nBufferIndex = buffer;
            m_nBlockOffset = offset;
            *table->GetTextStore()->At(buffer, offset) = '\0';
        }
    }
}

HRESULT KvSymbolRecord::Fill(int kind, int typeClass, const std::int32_t* ranges, int rangeCount, int line,
                             int fileIndex, const char* asmName, const char* comment, const char* initValue,
                             const char* absAddress, const char* typeName, const char* name, int flags) {
    m_nKind = kind;
    m_nClass = typeClass;
    // The dimension flag is worked out below from the range count, whatever the caller passed. The
    // caller's global flag survives only for skExternal; other records get it from lying in table
    // 0.
    m_nFlags = flags & ~(kind == skExternal ? SM_FLAG_HAS_DIMENSIONS : SM_FLAG_HAS_DIMENSIONS | SM_FLAG_GLOBAL);
    // With this flag the last range belongs to the element type and is no dimension, so at least
    // two ranges are needed.
    if (flags & SM_FLAG_ELEMENT_SUBRANGE) {
        if (rangeCount < 2)
            return SM_E_NO_DIMENSION;
        m_nFlags |= SM_FLAG_HAS_DIMENSIONS;
    } else if (typeClass == scSubrange && rangeCount > 1) {
        // A subrange type with several ranges is an array of subranges: three ranges mean two
        // dimensions and the element's own range.
        m_nFlags |= SM_FLAG_HAS_DIMENSIONS | SM_FLAG_ELEMENT_SUBRANGE;
    } else if (rangeCount > 0) {
        m_nFlags |= SM_FLAG_HAS_DIMENSIONS;
    }
    if (m_pOwnerTable != nullptr && m_pOwnerTable->GetOwnIndex() == 0)
        m_nFlags |= SM_FLAG_GLOBAL;
    if (name == nullptr || *name == '\0')
        return SM_E_NAME_EXPECTED;
    if (m_pOwnerTable == nullptr || rangeCount < 0)
        return E_INVALIDARG;

    const char* texts[] = {typeName, absAddress, initValue, comment, asmName};
    std::int32_t* offsets[] = {&m_nTypeNameOffset, &m_nAbsAddressOffset, &m_nInitValueOffset, &m_nCommentOffset,
                               &m_nAsmNameOffset};
    // Summed in 64 bits and compared with the buffer size before the cast to int, so a huge range
    // count cannot wrap to a small size.
    std::int64_t size = static_cast<std::int64_t>(std::strlen(name)) + 1;
    for (const char* text : texts)
        if (text != nullptr && *text != '\0')
            size += static_cast<std::int64_t>(std::strlen(text)) + 1;
    size += 8 * static_cast<std::int64_t>(rangeCount);
    KvDataStoreBufferCollection* store = m_pOwnerTable->GetTextStore();
    int buffer = -1, offset = -1;
    if (size > store->GetStandardSize() || !store->Allocate(static_cast<int>(size), buffer, offset))
        return E_OUTOFMEMORY;
    m_nBufferIndex = buffer;
    m_nBlockOffset = offset;
    char* block = store->At(buffer, offset);
    // Name first, then the texts that are present, then the ranges. For name "A1" and type "INT"
    // the type name lies at offset 3 and the ranges start at 7.
    std::size_t at = std::strlen(name) + 1;
    std::memcpy(block, name, at);
    for (int i = 0; i < 5; ++i) {
        *offsets[i] = 0;
        if (texts[i] != nullptr && *texts[i] != '\0') {
            const std::size_t length = std::strlen(texts[i]) + 1;
            std::memcpy(block + at, texts[i], length);
            *offsets[i] = static_cast<std::int32_t>(at);
            at += length;
        }
    }
    if (rangeCount > 0) {
        if (ranges == nullptr)
            return SM_E_DIMENSION_EXPECTED;
        m_nRangeCount = rangeCount;
        m_nRangesOffset = static_cast<std::int32_t>(at);
        // The texts before them can have any length, so the ranges may be unaligned and are
        // written as little-endian words by address, not through an int pointer.
        for (int i = 0; i < 2 * rangeCount; ++i)
            KvStoreLE32(reinterpret_cast<unsigned char*>(block + at + 4 * static_cast<std::size_t>(i)),
                        static_cast<std::uint32_t>(ranges[i]));
    }
    m_nFileIndex = fileIndex;
    m_nLine = line;
    return 0;
}

char* KvSymbolRecord::GetData() const {
    if (m_pOwnerTable == nullptr)
        return nullptr;
    // An index or offset of -1, as left by Init, gives null here.
    return m_pOwnerTable->GetTextStore()->At(m_nBufferIndex, m_nBlockOffset);
}

const char* KvSymbolRecord::GetText(std::int32_t offset) const {
    if (offset == 0)
        return nullptr;
    const char* block = GetData();
    return block ? block + offset : nullptr;
}

int KvSymbolRecord::GetDimCount() const {
    if (!HasFlag(SM_FLAG_HAS_DIMENSIONS))
        return 0;
    return HasFlag(SM_FLAG_ELEMENT_SUBRANGE) ? m_nRangeCount - 1 : m_nRangeCount;
}

const unsigned char* KvSymbolRecord::GetRange(int i) const {
    if (i < 0 || i >= m_nRangeCount)
        return nullptr;
    const char* block = GetData();
    if (block == nullptr)
        return nullptr;
    // A pair takes 8 bytes, low before high, so pair 2 starts 16 bytes after the first.
    return reinterpret_cast<const unsigned char*>(block + m_nRangesOffset) + 8 * static_cast<std::size_t>(i);
}

HRESULT KvSymbolRecord::GetBounds(int i, std::int32_t& low, std::int32_t& high) const {
    const unsigned char* pair = GetRange(i);
    if (pair == nullptr)
        return SM_E_NO_DIMENSION;
    low = static_cast<std::int32_t>(KvLoadLE32(pair));
    high = static_cast<std::int32_t>(KvLoadLE32(pair + 4));
    return 0;
}

// Bounds 1..10 and 0..4 give 10 * 5 = 50. A missing pair or a product outside 1..0x7FFFFFFF gives
// SM_E_NO_DIMENSION, so callers must check for a result code before using the count.
int KvSymbolRecord::GetElementCount() const {
    const int dims = GetDimCount();
    if (m_nClass == scArray && dims <= 0)
        return SM_E_NO_DIMENSION;
    if (!HasFlag(SM_FLAG_HAS_DIMENSIONS))
        return 0;
    std::int64_t count = 1;
    for (int i = 0; i < dims; ++i) {
        std::int32_t low = 0, high = 0;
        if (GetBounds(i, low, high) != 0)
            return SM_E_NO_DIMENSION;
        // The difference is taken in 64 bits, since the bounds of a wide range can lie further
        // apart than an int can hold. Reversed bounds such as 5..3 give -1 and are refused below.
        count *= static_cast<std::int64_t>(high) - low + 1;
        if (count <= 0 || count > 0x7FFFFFFF) // a count the 32-bit result cannot carry
            return SM_E_NO_DIMENSION;
    }
    return static_cast<int>(count);
}

void KvSymbolRecord::StoreImage(unsigned char* out) const {
    // The two table pointers have no meaning outside this run and are written as 0. The word order
    // must match that in LoadImage.
    const std::int32_t words[18] = {m_nKind, m_nClass, 0, 0, m_nOwnerTableIndex, m_nMemberTableIndex,
                                    m_nBufferIndex, m_nBlockOffset, m_nTypeNameOffset, m_nAbsAddressOffset,
                                    m_nInitValueOffset, m_nCommentOffset, m_nAsmNameOffset, m_nRangeCount,
                                    m_nRangesOffset, m_nFileIndex, m_nLine, m_nFlags};
    for (int i = 0; i < 18; ++i)
        KvStoreLE32(out + 4 * i, static_cast<std::uint32_t>(words[i]));
}

void KvSymbolRecord::LoadImage(const unsigned char* in) {
    std::int32_t* words[18] = {&m_nKind, &m_nClass, nullptr, nullptr, &m_nOwnerTableIndex,
                               &m_nMemberTableIndex, &m_nBufferIndex, &m_nBlockOffset, &m_nTypeNameOffset,
                               &m_nAbsAddressOffset, &m_nInitValueOffset, &m_nCommentOffset, &m_nAsmNameOffset,
                               &m_nRangeCount, &m_nRangesOffset, &m_nFileIndex, &m_nLine, &m_nFlags};
    for (int i = 0; i < 18; ++i)
        if (words[i] != nullptr)
            *words[i] = static_cast<std::int32_t>(KvLoadLE32(in + 4 * i));
    // Old pointers must not survive a load; with a null owner GetData returns null until the
    // record is linked.
    m_pOwnerTable = m_pMemberTable = nullptr;
}
