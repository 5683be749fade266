#pragma once

#include <cstdint>

class SymbolBuffer;

// Kinds of symbols (low three bits of SymbolName::kind).
enum SymbolKind : uint8_t {
    SYMKIND_PLAIN = 0,
    SYMKIND_MACRO = 1,
    SYMKIND_STRUCT = 2,
    SYMKIND_STRUCTVAR = 3,
    SYMKIND_MEMBER = 4,
};

// One symbol; stored as a 36-byte record (see docs/architecture.md, "Compiler symbol table").
struct SymbolName {
    int32_t name = 0;       // offset of the name in the text store
    int32_t file = 0;       // offsets counted from the name
    int32_t definition = 0;
    int32_t trackedEnd = 0;
    uint8_t kind = 0;
    uint8_t flags = 0;      // bit 0: definition is an absolute operand; bits 3..7: type id
    int32_t xref = -1;      // first item of the cross-reference chain
    int32_t scope = 0;
    int32_t memberScope = 0;
    SymbolBuffer* textStore = nullptr; // stored as zero, re-established after loading

    const char* GetName() const;
    const char* GetFileName() const;
    const char* GetDefinition() const;
    int GetKind() const { return kind & 7; }
    // "#DEF PUBLIC" and the PUBLIC declarations mark the symbol for the public list; the kind
    // byte's bit 3 holds it (its low three bits are the kind).
    static constexpr uint8_t kPublicBit = 0x08;
    bool IsPublic() const { return (kind & kPublicBit) != 0; }
    void SetPublic(bool on) { kind = static_cast<uint8_t>(on ? (kind | kPublicBit) : (kind & ~kPublicBit)); }
    int GetTypeId() const { return flags >> 3; }
    bool IsAbsoluteDefinition() const { return (flags & 1) != 0; }
};

// One cross reference; stored as 16 bytes.
struct XrefItem {
    int32_t fileNumber = 0;
    int32_t line = 0;
    uint8_t mark = 0;
    int32_t next = 0; // 0 ends the chain
};

// One absolute operand used by the program; stored as 12 bytes.
struct AbsOpItem {
    uint8_t code = 0;   // low nibble area, high nibble width
    uint8_t bit = 255;  // 255: no bit
    uint16_t address = 0;
    int32_t xref = -1;
    int32_t scope = 0;
};

// Position of a symbol: scope and index in the scope's definition order.
struct SymbolPosition {
    int scope = -1;
    int index = -1;
};

// A file number and line of a cross reference.
struct XrefPosition {
    int fileNumber = -1;
    int line = 0;
};

// The state a table's name lookups answer from: equal stamps, equal answers (no two tables share
// one). A symbol added, another current scope, a clear or a load changes it.
struct NameStamp {
    uint32_t generation = 0;
    int symbols = -1;
    int scope = -1;
    bool operator==(const NameStamp&) const = default;
};
