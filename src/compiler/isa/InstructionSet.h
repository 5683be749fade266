#pragma once
// The instruction tables of the two controller families and the one way to read them.
// Table A serves central-unit types 0 to 5, table B types 6 and 7. The rows and the USI references
// come from InstructionTables.def; nothing else holds opcodes.

#include "InstrSemantics.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

// One operand form of a row: 12 bytes when stored.
struct InstrForm {
    std::uint16_t areas = 0;
    std::uint16_t opcode = 0;
    std::uint16_t limit = 0;
    std::uint16_t reserved = 0;
    std::uint8_t flags0 = 0;
    std::uint8_t flags1 = 0;
    std::uint8_t flags2 = 0;
    std::uint8_t reserved2 = 0;

    // The three flag bytes as the decompiler reads them: flags0 | flags1 << 8 | flags2 << 16.
    std::uint32_t Flags() const { return flags0 | (flags1 << 8) | (std::uint32_t(flags2) << 16); }
};

enum InstrFormIndex : int {
    FORM_NONE = 0,
    FORM_BIT = 1,
    FORM_BYTE = 2,
    FORM_WORD = 3,
    FORM_LONG = 4,
    FORM_QUAD = 5,
    FORM_NUMBER = 6,
    FORM_COUNT = 7
};

// Areas bits of a form: the operand areas it takes.
enum : std::uint16_t {
    AREA_X = 0x01,      // inputs
    AREA_Y = 0x02,      // outputs
    AREA_S = 0x04,      // system
    AREA_R = 0x08,      // registers
    AREA_D = 0x10,      // data
    AREA_U = 0x20,      // USI references
    AREA_T = 0x40,      // tables
    AREA_L = 0x80,      // labels
    AREA_XWIDE = 0x100, // X up to 0xFFFF (types 6 and 7)
    AREA_XMID = 0x200,  // X up to 0x1800 (types 6 and 7)
    // What the rows read from and write to.
    AREAS_READ = AREA_X | AREA_Y | AREA_S | AREA_R | AREA_D,
    AREAS_WRITE = AREA_X | AREA_Y | AREA_S | AREA_R,
};

// Flag bits, by byte.
enum : std::uint8_t {
    F0_PROCESS = 0x01,    // process, label or end: written at the line start
    F0_SUBINDEX = 0x02,   // ".n" timer sub-index
    F0_FORWARD = 0x04,    // an unknown name is a label (forward reference)
    F0_CALL = 0x08,       // call of a unit
    F0_TABLENEXT = 0x10,  // the table (T) variant is the next row
    F0_NOBITMERGE = 0x20, // the bit number is not merged into the opcode
    F0_IMPLICIT = 0x40,   // the limit is the implicit operand
    F0_TYPE0 = 0x80,      // type 0 only

    F1_NOTTYPE3 = 0x01,   // not for type 3
    F1_REGLETTER = 0x02,  // the operand is a register letter
    F1_TYPES45 = 0x04,    // types 4 and 5 only
    F1_EXTENDED = 0x08,   // extended opcode
    F1_IMM32 = 0x10,      // 32-bit immediate
    F1_ANYTYPE = 0x20,    // any type
    F1_ONELINE = 0x40,    // one-line assembler only
    F1_MARK = 0x80,       // the mark of table A's forms

    F2_FLOAT = 0x01,      // floating immediate
    F2_IMM64 = 0x02,      // 64-bit immediate
    F2_INSTANCE = 0x04,   // unit instance (LEA)
    F2_ENDUNIT = 0x08,    // ends the unit body
    F2_TIMER = 0x10,      // timer or counter operand
};

struct InstrRow {
    char mnemonic[8] = {};
    InstrForm forms[FORM_COUNT];
    // Not part of the stored row.
    InstrSemantics semantics = SEM_NONE;

    std::string_view Mnemonic() const { return std::string_view(mnemonic); }
    // Whether the mnemonic is this one, without measuring it first (asked of every line).
    bool IsNamed(std::string_view name) const
    {
        return name.size() < sizeof mnemonic && std::memcmp(mnemonic, name.data(), name.size()) == 0 &&
               mnemonic[name.size()] == 0;
    }
    // Forms 1 to 5 exist by their areas, forms 0 and 6 by their opcode.
    bool HasForm(int form) const
    {
        const InstrForm& f = forms[form];
        return (form == FORM_NONE || form == FORM_NUMBER) ? f.opcode != 0 : f.areas != 0;
    }
    // Not empty for the decompiler's search: opcode or areas set.
    bool FormUsed(int form) const;
};

// A USI reference of table A ("LD U", "LD UW", "WR U", "WR UW"): a code of its own, outside every
// row, that the U operand of a row's number form assembles to.
struct UsiReference {
    std::string_view mnemonic; // the row whose number form takes U
    int form;                  // FORM_BYTE for U, FORM_WORD for UW
    std::uint16_t opcode;
};

constexpr std::size_t INSTR_FORM_BYTES = 12;
constexpr std::size_t INSTR_ROW_BYTES = 8 + FORM_COUNT * INSTR_FORM_BYTES;   // 92

class InstructionSet {
public:
    enum TableId { TABLE_A = 0, TABLE_B = 1 };

    static const InstructionSet& Table(TableId id);
    // Table B for central-unit types 6 and 7, table A for every other type.
    static const InstructionSet& ForCpmType(int cpmType);

    TableId Id() const { return m_Id; }
    int Count() const { return m_nCount; }
    const InstrRow& Row(int index) const { return m_pRows[index]; }
    const InstrRow* Rows() const { return m_pRows; }

    // The first row with exactly this mnemonic (upper case), or -1.
    int IndexOf(std::string_view mnemonic) const;
    const InstrRow* Find(std::string_view mnemonic) const;

    // The decompiler's first-match search: rows in order, forms 0 to 6, the first used form whose
    // opcode equals the value (bit forms compared without bits 7-9, table-B sub-index forms without
    // bits 2-3) and whose extended flag equals the one read. False when nothing matches.
    struct Match {
        int row = -1;
        int form = -1;
    };
    bool FindByOpcode(std::uint16_t value, bool extended, Match& match) const;

    // The USI references of the table (none on table B), and the one of an opcode read, or null.
    std::span<const UsiReference> UsiReferences() const;
    const UsiReference* FindUsiReference(std::uint16_t value, bool extended) const;

    // The stored 92-byte row, little-endian.
    static void StoreRow(const InstrRow& row, std::uint8_t* out);
    static void StoreForm(const InstrForm& form, std::uint8_t* out);

private:
    InstructionSet(TableId id, const InstrRow* rows, int count, std::span<const UsiReference> usi)
        : m_Id(id), m_pRows(rows), m_nCount(count), m_Usi(usi)
    {
    }

    TableId m_Id;
    const InstrRow* m_pRows;
    int m_nCount;
    std::span<const UsiReference> m_Usi;
};

// Opcode bytes as the central-unit type reads them (big-endian). Types 6 and 7: the 16-bit word.
// Types 0 to 5 in a program compile on types 0 and 5: two bytes (extended: (opcode >> 6) | 4 and
// (opcode << 2) & 0xFF); otherwise one byte opcode >> 2, or 0xFD and the extended opcode.
// Returns the byte count (at most 2).
int EncodeOpcode(std::uint16_t opcode, bool extended, int cpmType, bool programCompile, std::uint8_t* out);

// The reverse, for code of a central-unit type as a program holds it (two-byte form on types 0
// and 5). Returns the bytes read, 0 when fewer than needed are available.
int DecodeOpcode(const std::uint8_t* code, std::size_t available, int cpmType, std::uint16_t& value,
                 bool& extended);

// Operand bytes that follow the opcode of a form on a central-unit type: a form without operand has
// none unless it holds an implicit one (2); a number form has 8 for a 64-bit immediate on types 6
// and 7 (tested first: a double immediate carries the floating flag too), 4 for a 32-bit or
// floating immediate; every other form has 2.
int OperandBytes(const InstrForm& form, int formIndex, int cpmType);

// The code of a USI reference: "LD U" and "WR U" (byte), "LD UW" and "WR UW" (word); 0 for another
// mnemonic.
std::uint16_t UsiReferenceOpcode(std::string_view mnemonic, bool word);

// One instruction of a program as DecodeInstruction reads it.
struct DecodedInstruction {
    int row = -1;  // the row of the decompiler's search (FindByOpcode); of a USI reference, its LD or WR
    int form = -1;
    const UsiReference* usi = nullptr; // a USI reference: no row holds its code
    std::uint16_t opcode = 0;          // the value read, bit and sub-index bits included
    bool extended = false;
    std::uint64_t operand = 0; // big-endian as stored; on table A without the sub-index in its top bits
    int operandBytes = 0;
    int bit = 0;       // a bit form's bit number (opcode bits 7-9); 0 where it is not encoded
    int subIndex = -1; // a sub-index form's .0 to .3 (table A: operand bits 14-15, table B: opcode bits
                       // 2-3); -1 for other forms
    int length = 0;    // opcode and operand bytes
};

enum class DecodeStatus {
    Ok,
    Truncated, // the code ends within the opcode or the operand
    Unknown,   // an opcode of no row and no USI reference
};

// The instruction at code, of which available bytes are held, for a central-unit type (the table
// ForCpmType gives; two-byte opcodes on types 0 and 5). The fields are filled as far as they were read.
DecodeStatus DecodeInstruction(const std::uint8_t* code, std::size_t available, int cpmType,
                               DecodedInstruction& out);

// docs/instruction-set.md as the tables give it: every mnemonic, its forms and their encoding.
std::string InstructionSetDocument();
