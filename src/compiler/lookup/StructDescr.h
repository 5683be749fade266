#pragma once

#include "ElementaryTypes.h"

#include <cstddef>
#include <memory>

class KvLookupTable;
struct SymbolName;

// Walks one structure (its members' offsets, BOOL packing, ALIGNED, arrays, nested structures) or one
// elementary type. Not stored.
class StructDescr {
public:
    enum Event {
        EV_NESTED_BEGIN = 0,
        EV_NESTED_END = 1,
        EV_ARRAY_NEXT = 2,
        EV_ARRAY_END = 3,
        EV_ELEMENTARY_DONE = 4,
    };
    using Callback = void (*)(int event, StructDescr* walker, void* userData);

    // Parses the type at pos (moved past it). Unusable when GetDeclaredCount() is 0.
    StructDescr(KvLookupTable& table, const char*& pos, bool requireSeparator, bool evaluateDimensions);
    // A walker of a structure symbol from its start.
    StructDescr(KvLookupTable& table, SymbolName* structure);

    int Advance();
    // Next elementary element; size receives its byte size + 1.
    int Next(int* sizePlusOne = nullptr);

    StructDescr* GetInnermost();
    int GetDepth() const;
    int GetElementCount(int depth) const;
    int GetOffset() const;
    int GetItemOffset() const;
    int GetBitNumber() const;
    int GetTypeSize() const;
    void Reset();
    void Restart();
    int FindMember(const char* name, size_t len);
    int ResolveMemberPath(const char*& pos, int& offset, int& bit, char& width, intptr_t* type, intptr_t* type2,
                          SymbolName** container);
    // Path of the current element: names joined by "~", array levels with "[index]".
    bool FormatItemPath(char* buffer, size_t size) const;

    void SetCallback(Callback callback, void* userData)
    {
        m_callback = callback;
        m_userData = userData;
    }

    SymbolName* GetStructure() const { return m_structure; }
    int GetClass() const { return m_class; }
    int GetDeclaredCount() const { return m_declaredCount; }
    int GetItemCount() const { return m_itemCount; }
    int GetElementIndex() const { return m_elementIndex; }
    int GetTypeId() const { return m_typeId; }
    bool IsWidthName() const { return m_widthName; }
    int GetBitPosition() const { return m_bitPosition; }
    int GetOwnOffset() const { return m_offset; }
    StructDescr* GetNested() const { return m_nested.get(); }
    // Name of the current member (identifier characters at the returned text).
    const char* GetMemberName() const { return m_memberName; }

private:
    StructDescr(const StructDescr&) = delete;
    void Notify(int event)
    {
        if (m_callback)
            m_callback(event, this, m_userData);
    }
    bool IsAncestorStructure(const SymbolName* s) const;
    int StartMember();
    int AdvanceMember();
    int ElementSize() const { return GetSizeClassSize(m_class); }

    KvLookupTable& m_table;
    SymbolName* m_structure = nullptr;
    int m_class = SC_UNKNOWN;
    int m_offset = 0;
    const char* m_textPos = nullptr;
    int m_declaredCount = 0;
    int m_bitPosition = 0;
    int m_itemCount = 0;
    int m_elementIndex = 0;
    int m_typeId = 0;
    bool m_widthName = false;
    std::unique_ptr<StructDescr> m_nested;
    int m_nestedCount = 0;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    // Not in the walker's data model: the enclosing walker (to refuse structures nested in themselves
    // through other structures) and the current member's name and ALIGNED keyword.
    StructDescr* m_parent = nullptr;
    const char* m_memberName = nullptr;
    const char* m_typeText = nullptr; // the current member's type and dimensions
    bool m_aligned = false;
};
