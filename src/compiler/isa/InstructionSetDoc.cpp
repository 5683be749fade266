/*
 * Renders the instruction tables as one Markdown page, returned as a string.
 * InstructionSetDocument alternates fixed prose with generated parts: the list of USI codes in the
 * middle of a sentence, then one table for each InstructionSet. WriteTable emits a line for each
 * used form and leaves the cells to small helpers, which take their encoding from EncodeOpcode, so
 * the code column follows the real encoder. The prose is literal text: row counts, address bases
 * and encoding rules in it do not follow the tables and have to be edited by hand.
 */
#include "InstructionSet.h"

#include <cstdio>
#include <string>

namespace {

// The digits argument is a minimum width: shorter values are padded with zeros, longer ones are
// printed in full and not cut.
std::string Hex(unsigned v, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

std::string Areas(unsigned areas)
{
    // Position i names area bit i, so this order must follow AREA_X to AREA_L. The areas value
    // 0x1F gives "XYSRD".
    static const char* names[] = {"X", "Y", "S", "R", "D", "U", "T", "L"};
    std::string s;
    for (int i = 0; i < 8; ++i)
        if (areas & (1u << i))
            s += names[i];
    // The two widening bits have no letter and are appended after a space: 0x101 gives "X
    // X<0xFFFF".
    if (areas & AREA_XWIDE)
        s += " X<0xFFFF";
    if (areas & AREA_XMID)
        s += " X<0x1800";
    return s.empty() ? "-" : s;
}

const char* OperandName(int form)
{
    // Indexed by InstrFormIndex without a range check, so form must be 0 to 6 and a new form needs
    // a name here.
    static const char* names[] = {"none", "bit", "byte", "word", "32-bit", "64-bit", "number"};
    return names[form];
}

// Turns the flags into words, in the order of the tests below and not of their bits. F1_MARK has
// no wording and shows only in the flags column. A new flag needs a line here to appear among the
// notes.
std::string Notes(int form, const InstrForm& f)
{
    std::string s;
    // Puts the separator before each note except the first, so the list never starts or ends with
    // a comma.
    auto add = [&](const char* t) {
        if (!s.empty())
            s += ", ";
        s += t;
    };
    if (f.flags0 & F0_PROCESS) add("structure");
    if (f.flags0 & F0_SUBINDEX) add("timer sub-index .0-.3");
    if (f.flags0 & F0_FORWARD) add("label, forward reference");
    if (f.flags0 & F0_CALL) add("unit call");
    if (f.flags0 & F0_TABLENEXT) add("T: next row");
    // Not a flag of its own: the bit number is merged unless F0_NOBITMERGE is set, so the note
    // depends on the form index and on that flag being absent.
    if (form == FORM_BIT && !(f.flags0 & F0_NOBITMERGE)) add("bit n in opcode bits 7-9");
    if (f.flags0 & F0_NOBITMERGE) add("bit number not encoded");
    if (f.flags0 & F0_IMPLICIT) add("operand = limit");
    if (f.flags0 & F0_TYPE0) add("type 0 only");
    if (f.flags1 & F1_NOTTYPE3) add("not type 3");
    if (f.flags1 & F1_REGLETTER) add("register letter A-H");
    if (f.flags1 & F1_TYPES45) add("types 4 and 5 only");
    if (f.flags1 & F1_EXTENDED) add("extended");
    if (f.flags1 & F1_IMM32) add("32-bit immediate");
    if (f.flags1 & F1_ANYTYPE) add("any type");
    if (f.flags1 & F1_ONELINE) add("one-line assembler only");
    if (f.flags2 & F2_FLOAT) add("floating immediate");
    if (f.flags2 & F2_IMM64) add("64-bit immediate");
    if (f.flags2 & F2_INSTANCE) add("unit instance");
    if (f.flags2 & F2_ENDUNIT) add("ends unit body");
    if (f.flags2 & F2_TIMER) add("timer/counter operand");
    return s;
}

std::string Bytes(const std::uint8_t* b, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += Hex(b[i], 2);
    }
    return s;
}

// The opcode bytes a program holds, per type group.
std::string Code(InstructionSet::TableId table, const InstrForm& f)
{
    // EncodeOpcode writes at most two bytes, so this is enough for each type.
    std::uint8_t b[2];
    bool ext = (f.flags1 & F1_EXTENDED) != 0;
    // Type 6 stands for 6 and 7, which are encoded alike.
    if (table == InstructionSet::TABLE_B)
        return Bytes(b, EncodeOpcode(f.opcode, ext, 6, true, b));
    // Type 0 stands for 0 and 5, and type 1 below for 1 to 4. Opcode 0x0104 yields "0,5: 01 04 ·
    // 1-4: 41".
    std::string s = "0,5: " + Bytes(b, EncodeOpcode(f.opcode, ext, 0, true, b));
    // The buffer can be used again because the first encoding is already copied into s.
    return s + " · 1-4: " + Bytes(b, EncodeOpcode(f.opcode, ext, 1, true, b));
}

void WriteTable(std::string& out, InstructionSet::TableId id)
{
    const InstructionSet& set = InstructionSet::Table(id);
    // The heading, the separator line and the row built below must keep the same ten columns.
    out += "| row | mnemonic | form | operand | areas | opcode | limit | flags0/1/2 | code | notes |\n";
    out += "|---|---|---|---|---|---|---|---|---|---|\n";
    for (int r = 0; r < set.Count(); ++r) {
        const InstrRow& row = set.Row(r);
        for (int form = 0; form < FORM_COUNT; ++form) {
            // Skipped forms leave no line, so a row without any used form is missing and the row
            // numbers jump over it.
            if (!row.FormUsed(form))
                continue;
            const InstrForm& f = row.forms[form];
            // The row index is printed because a mnemonic can occur twice and only the number
            // tells the two apart. Opcode and flags are hexadecimal, the limit is decimal. No cell
            // text may contain a vertical bar, which would split the column.
            out += "| " + std::to_string(r) + " | " + std::string(row.Mnemonic()) + " | " +
                   std::to_string(form) + " | " + OperandName(form) + " | " + Areas(f.areas) + " | 0x" +
                   Hex(f.opcode, 4) + " | " + std::to_string(f.limit) + " | " + Hex(f.flags0, 2) + "/" +
                   Hex(f.flags1, 2) + "/" + Hex(f.flags2, 2) + " | " + Code(id, f) + " | " + Notes(form, f) +
                   " |\n";
        }
    }
}

// "0x3AC, …: those are the USI references "LD U", …", from the table's entries.
std::string UsiReferenceList()
{
    // Both lists grow in step, so the n-th code belongs to the n-th name and testing one of them
    // for empty is enough for the commas.
    std::string codes, names;
    for (const UsiReference& u : InstructionSet::Table(InstructionSet::TABLE_A).UsiReferences()) {
        if (!codes.empty()) {
            codes += ", ";
            names += ", ";
        }
        codes += "0x" + Hex(u.opcode, 3);
        // The form selects the operand text: FORM_WORD gives "LD UW", any other form "LD U".
        names += "\"" + std::string(u.mnemonic) + (u.form == FORM_WORD ? " UW\"" : " U\"");
    }
    return codes + ": those are the USI references " + names;
}

}   // namespace

std::string InstructionSetDocument()
{
    std::string out;
    // The raw literal starts right after its parenthesis, so the page begins with the heading and
    // no empty line. A closing parenthesis directly followed by a double quote would end the
    // literal early, so the prose must not contain that pair.
    out += R"(# Instruction set

Generated from `src/compiler/isa/InstructionTables.def` by `korvel_isa_doc`; `test_isa` fails when this
page and the tables differ. The assembler, the one-line assembler, the decompiler and the simulated
controller all read the tables through `InstructionSet.h`. What each instruction does (accumulator
and stack, flags, branches) is on the page `docs/instruction-semantics.md`.

## Tables

- **Table A**, 158 rows, central-unit types 0 to 5; **table B**, 277 rows, types 6 and 7.
- A row is a mnemonic (at most 7 characters) and seven operand forms; stored it is 92 bytes: the
  mnemonic NUL-padded to 8 bytes, then the forms 0 to 6 of 12 bytes each, little-endian: areas (16),
  opcode (16), limit (16), reserved (16), flags0, flags1, flags2, reserved (8 each).
- Forms: 0 no operand, 1 bit, 2 byte (also labels), 3 word, 4 32-bit (long or float), 5 64-bit (quad or
  double), 6 number (constant, label or process number, USI reference, register letter). Forms 1 to 5
  exist when their areas are not 0, forms 0 and 6 when their opcode is not 0.
- A mnemonic listed twice has a second row that takes table (T) operands; the first row's forms carry
  flags0 0x10 and the assembler moves to it when the operand is a table.
- Areas: X inputs, Y outputs, S system, R registers, D data, U USI references, T tables, L labels; on
  table B `X<0xFFFF` and `X<0x1800` widen the X area.

## Encoding

- The operand of forms 1 to 5 is the flat address S = area base + address (bases: X 0, Y 128, S 256,
  D 384, R 640 on types 0 to 5; X 0, Y 0x2000, S 0x4000, D 0x5800, R 0x6000 on types 6 and 7).
- Bit forms put the bit number into opcode bits 7 to 9 (opcode | n × 128), so a bit form owns the eight
  codes of its column; forms marked "bit number not encoded" keep the opcode as it is.
- Types 0 to 5 (table A): ordinary opcodes are multiples of 4 below 0x400. A program for types 0 and 5
  holds them as two bytes, opcode >> 8 and opcode & 0xFF; types 1 to 4 and the one-line assembler as one
  byte, opcode >> 2. Extended opcodes (below 0x100) are (opcode >> 6) | 4 and (opcode << 2) & 0xFF on
  types 0 and 5, 0xFD and the opcode otherwise. No ordinary opcode is 0x3F4 (its byte is the extended
  mark) nor )";
    // Continues the sentence that the literal above breaks off after "nor"; the literal below
    // supplies its full stop. Rewording either side has to keep the joined sentence whole.
    out += UsiReferenceList();
    out += R"(.
  The operand follows as 16 bits, the timer sub-index in its top two bits, or as 32 bits for 32-bit
  immediates.
- Types 6 and 7 (table B): the opcode is one 16-bit word, a multiple of 4; a timer sub-index is in its
  bits 2 and 3, so such a form owns four codes. The operand follows as 16 bits, 32 bits for 32-bit
  immediates, 64 bits for 64-bit immediates. Nothing is extended.
- Every code a program can hold is found back by the decompiler's search (rows in order, forms 0 to 6,
  first match) as a form that assembles to the same bytes. Shared codes are deliberate: "E" forms 0 and 6
  (the process number), "NOP" forms 0 and 6, "BRD", "BRC", "BRE" told apart by the implicit operand,
  "CHG", "CHGS", "PRV", "NXT" by the operand (register letter, bit 5 for "S", 128 and 192), and the byte
  to 64-bit forms of "LEA", whose operand is an address whatever its width.
- The code column shows the opcode bytes a program holds (bit forms with bit 0).

## Choices behind the rows

- The forms of each instruction follow what it is: the operand kinds and widths of the relay view's
  rows (bit, byte, word, 32-bit, 64-bit, number, none), reads from X, Y, S, R and D, writes to X, Y, S
  and R, timers, counters, shift registers and PID blocks in R, jumps and calls to labels (L, limit
  8191), table operations with a second row for T operands.
- Table A: 32-bit and floating-point instructions and every 32-bit form are extended and only for types
  4 and 5 (as the rows of "LD" form 4 and "ORL" show); block and table instructions are not for type 3
  (as "LTB"); the ordinary codes are too few for every form, so the block, table, stack, rotation, PID
  and BCD-to-ASCII instructions use extended codes on every type. Timers carry the sub-index flag but
  not the timer-operand flag, as the row of "TON" does. "BRC" and "BRE" share the code of "BRD" with
  implicit operands 2 and 3; "PRV" and "NXT" share the code of "CHG" with 128 and 192.
- Table B: the "…X" instructions address X up to 0xFFFF (as "LDX"), "LDU" and "WRU" X up to 0x1800,
  the "…Y" instructions Y only. Timers and counters carry the timer-operand flag (as "TON"). A form keeps
  its table-A code where that code is free in table B.
- A form that has both the floating flag and the 64-bit flag (double immediates) is a 64-bit immediate:
  its operand is 8 bytes.

## Table A (types 0 to 5)

)";
    // The generated page is compared with the tables according to its own text, so it must be
    // written again after a change to the tables, the helpers or the prose.
    WriteTable(out, InstructionSet::TABLE_A);
    // The first newline leaves an empty line between the last row of table A and the next heading.
    out += "\n## Table B (types 6 and 7)\n\n";
    WriteTable(out, InstructionSet::TABLE_B);
    return out;
}
