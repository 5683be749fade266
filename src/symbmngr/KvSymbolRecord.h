// One declaration of the symbol manager: 18 words, stored as a 72-byte little-endian image. Its texts
// (name, type name, address, initial value, comment, assembler name) and ranges lie in one block of
// the text store.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>

class KvSymbolTable;

struct KvSymbolRecord {
    static constexpr std::size_t kStoredSize = 72;

    std::int32_t m_nKind;          // word 0
    std::int32_t m_nClass;         // word 1
    KvSymbolTable* m_pOwnerTable;  // word 2, run time only
    KvSymbolTable* m_pMemberTable; // word 3, run time only
    std::int32_t m_nOwnerTableIndex;
    std::int32_t m_nMemberTableIndex;
    std::int32_t m_nBufferIndex;
    std::int32_t m_nBlockOffset;
    std::int32_t m_nTypeNameOffset;
    std::int32_t m_nAbsAddressOffset;
    std::int32_t m_nInitValueOffset;
    std::int32_t m_nCommentOffset;
    std::int32_t m_nAsmNameOffset;
    std::int32_t m_nRangeCount;
    std::int32_t m_nRangesOffset;
    std::int32_t m_nFileIndex;
    std::int32_t m_nLine;
    std::int32_t m_nFlags; // word 17

    // An empty record of the table; for the root record (table index below 0) also its empty name.
    void Init(int tableIndex, KvSymbolTable* table);
    // Completes a record made by Init; 0 or a result code. ranges holds rangeCount (low, high) pairs.
    HRESULT Fill(int kind, int typeClass, const std::int32_t* ranges, int rangeCount, int line, int fileIndex,
                 const char* asmName, const char* comment, const char* initValue, const char* absAddress,
                 const char* typeName, const char* name, int flags);

    // The text block (its first text is the name), or null.
    char* GetData() const;
    const char* GetName() const { return GetData(); }
    // The texts, each null when absent.
    const char* GetTypeName() const { return GetText(m_nTypeNameOffset); }
    const char* GetAbsAddress() const { return GetText(m_nAbsAddressOffset); }
    const char* GetInitValue() const { return GetText(m_nInitValueOffset); }
    const char* GetComment() const { return GetText(m_nCommentOffset); }
    const char* GetAsmName() const { return GetText(m_nAsmNameOffset); }

    int GetDimCount() const;
    // Address of the unaligned pair i, or null.
    const unsigned char* GetRange(int i) const;
    HRESULT GetBounds(int i, std::int32_t& low, std::int32_t& high) const;
    // The product of the dimensions' lengths; 0 without dimensions, a result code for an array without.
    int GetElementCount() const;

    bool HasFlag(int flag) const { return (m_nFlags & flag) != 0; }

    void StoreImage(unsigned char* out) const;
    // Words 2 and 3 are left unlinked; the owner links them.
    void LoadImage(const unsigned char* in);

private:
    const char* GetText(std::int32_t offset) const;
};
