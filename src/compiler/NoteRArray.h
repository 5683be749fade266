// The notes of 'R' register use: declared register variables and absolute 'R' operands. They feed
// the collision warning, the public list's counts and the register map.
#pragma once

#include "kvutils/KvBlockVector.h"
#include "kvutils/KvTCollection.h"
#include "compiler/lookup/SymbolRecords.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class Compiler380;

struct NoteRItem {
    std::int32_t firstReg = 0;
    std::uint8_t firstBit = 255;  // 255: whole register
    std::int32_t lastReg = 0;
    std::uint8_t lastBit = 255;   // absolute notes: the collision mark
    std::int32_t elementSize = 0; // 0 for bits
    std::int32_t count = 0;
    std::int32_t symbolScope = -1; // both -1 for an absolute operand
    std::int32_t symbolIndex = -1;
    std::uint8_t width = 0;
    std::int32_t typeId = 0;

    bool IsAbsolute() const { return symbolScope < 0 && symbolIndex < 0; }
};

class NoteRArray : public KvTCollection<NoteRItem, NoteRItem&> {
public:
    NoteRArray() : KvTCollection(1000, 1000) {}

    void AddNote(int firstReg, int firstBit, int lastReg, int lastBit, char width, int elementSize, int count,
                 SymbolPosition symbol, int typeId);
    // The note of an absolute operand of `size` bytes (0 for a bit) at reg and bit; collides is its
    // collision mark.
    void AddAbsoluteNote(int reg, int bit, char width, int size, bool collides)
    {
        m_AbsoluteUses.push_back({reg, static_cast<std::uint8_t>(bit), static_cast<std::uint8_t>(width),
                                  static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(collides ? 1 : 0)});
    }
    // True, and the collision flag set, when a declared variable covers a register of the range.
    bool Collides(int reg, int size);
    // False while no variable is declared: then no range collides.
    bool HasDeclared() const { return !m_Declared.empty() || !m_Inverted.empty(); }
    const NoteRItem* FindBySymbol(SymbolPosition symbol) const;
    void Sort();
    void Clear();
    // The comment of a declaration line, kept for the map (the symbol table holds none).
    void SetComment(SymbolPosition symbol, const char* comment);
    const char* GetComment(SymbolPosition symbol) const;
    // Writes the map body; the result is the number of lines written.
    int WriteMap(std::FILE* out, Compiler380& compiler, const std::string& mapPath, int linesWritten,
                 const KvTCollection<std::uint32_t, std::uint32_t&>* timers);

    bool m_bCollision = false;

private:
    // The notes of absolute operands, one a use, in a short form until the notes are sorted: they join
    // the collection then, after every note added before them.
    struct AbsoluteUse {
        std::int32_t reg;
        std::uint8_t bit, width, size, collides;
    };
    void JoinAbsoluteUses();
    KvBlockVector<AbsoluteUse> m_AbsoluteUses; // grows by remapping, not copying
    std::map<std::pair<int, int>, std::string> m_Comments;
    // The registers the declared variables cover, as disjoint ranges first -> last, so a collision
    // check does not scan every note; a note whose last register lies before its first is kept aside.
    std::map<int, int> m_Declared;
    std::vector<std::pair<int, int>> m_Inverted;
};
