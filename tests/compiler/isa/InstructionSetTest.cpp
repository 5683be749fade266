/*
 * Checks the two instruction tables, and the functions that look up, encode and decode their rows,
 * against lists written out here and against each other. Fixed rows and mnemonic lists pin the
 * table contents, and a pass over each used form enforces the coding rules that keep codes
 * unambiguous. Two round-trip tests lean on those rules: they walk the forms a program can hold,
 * encode them, decode the bytes and expect an equivalent instruction back. The tests share only
 * the read-only tables and a few small helpers, so they can run in any order.
 */
#include "compiler/isa/InstructionSet.h"
#include "platform/win/KvByteOrder.h"
#include "support/DecodedWords.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const InstructionSet& A() { return InstructionSet::Table(InstructionSet::TABLE_A); }
const InstructionSet& B() { return InstructionSet::Table(InstructionSet::TABLE_B); }

// Cuts at runs of whitespace, so repeated blanks give no empty words. The lists below are adjacent
// literals joined without a separator, so each piece needs its trailing space: without it "RTO "
// and "IMP" would fuse into one word and the count would drop.
std::vector<std::string> Split(const char* text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A word's position is its row number: LD is row 0 and NOP row 157. Repeated words such as LTB LTB
// are separate rows, so neither may be dropped or moved.
const char* const kMnemonicsA =
    "LD LDC LDL OR ORC ORL AND ANC ANL WR WRC WRA SET RES XOR XOC XOL PUT CTU CTD CNT SFL SFR TON TOF RTO "
    "IMP STE L JMP JMD JMC JC JNC JZ JNZ JS JNS JMI BRD BRC BRE SEQ CAL CAD CAC CAI RET RED REC NEG NGL "
    "SWL ADD ADX ADL ADF SUB SUX SUL SUF CMP CML CMF INR DCR MUL MUD MUF DIV DID DIF CEI FLO ABS LOG EXP "
    "LN POW SQR SIN ASN COS ACS TAN ATN HYP CNV UWF ULF UFW UFL IWF ILF IFW IFL STF FST PID EQ LT GT STK "
    "SWP FLG POP LET BET ROL ROR BIN BCD BAS ASB BCL BIL SND SRD CHG CHGS PRV NXT WAC LAC P E ED EC EOC "
    "BP LTB LTB LDS FTB FTB FTM FTM FTS FTS FNS FNT SRC SRC WTB WTB WRS LMS WMS FIL FIS FIT MOV MOV MTN "
    "MNT USI SYS NOP";
const char* const kMnemonicsB =
    "LD LDL LDC LDX LDY LDU LDQ LEA LEAX LEAY OR ORL ORC AND ANL ANC WR WRC WRX WRY WRU WRA SET SETX SETY "
    "RES RESX RESY LET LETX BET BETX XOR XOL XOC PUT PUTX LDIB LDI LDIW LDIL LDIQ WRIB WRI WRIW WRIL WRIQ "
    "CTU CTD CNT SFL SFR TON TOF RTO IMP STE L JMP JMD JMC JC JNC JZ JNZ JS JNS JB JNB JMI SEQ CAL CAD CAC "
    "CAI RET RED REC NEG NGL EXTB EXTW SWL ADD ADX ADL ADF ADDF SUB SUX SUL SUF SUDF CMP CML CMPS CMF CMDF "
    "INR DCR MUL MUD MULS MUF MUDF DIV DIVL DIVS MOD MODS DID DIF DIDF CEI CEID FLO FLOD RND RNDD MAX MAXS "
    "MAXF MAXD MIN MINS MINF MIND ABS ABSL ABSD CSG CSGL CSGD LOG LOGD EXP EXPD LN LND POW POWD SQR SQRD "
    "SIN SIND ASN ASND COS COSD ACS ACSD TAN TAND ATN ATND HYP HYPD CNV UWF ULF ULDF UFW UFL UDFL IWF ILF "
    "ILDF IFW IFL IDFL STF FST PID PIDA EQ EQF EQDF LT LTS LTF LTDF GT GTS GTF GTDF STK SWP FLG PSHB PSHW "
    "PSHL PSHQ POPB POPW POPL POPQ POP ROL ROR SHL SHR BIN BCD BAS ASB BCL BIL STDF DFST FDF DFF CHG CHGS "
    "PRV NXT WAC LAC P E ED EC BP RBP LINK ULNK LTB LTB LDS LDSR FTB FTB FTBN FTBN FTM FTM FTMN FTMN FTS "
    "FTS FTSS FTSS FTSF FTSF FNS FNT SRC SRC WTB WTB WRS WRSR FIL FIS FIT MOV MOV MTN MNT RCHK SLEN SLFT "
    "SRGT SMID SCON SINS SDEL SREP SFND SCMP SCNV BCMP DST PDST USI SYS TER NOP";

TEST(InstructionTables, MnemonicListsInRowOrder)
{
    // The count is written out apart from the list and the table. Both are asserted against it
    // before the loop, which keeps expected[i] and Row(i) in range and reports a missing row as a
    // wrong count, not as a long run of shifted names.
    struct Case {
        const InstructionSet& set;
        const char* list;
        int count;
    } cases[] = {{A(), kMnemonicsA, 158}, {B(), kMnemonicsB, 277}};
    for (const Case& c : cases) {
        std::vector<std::string> expected = Split(c.list);
        ASSERT_EQ(static_cast<int>(expected.size()), c.count);
        ASSERT_EQ(c.set.Count(), c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(c.set.Row(i).Mnemonic(), expected[i]) << "row " << i;
    }
}

// The rows the controller's documentation fixes; every form not listed must be empty.
struct FixedForm {
    // Index into the row's form array: 0 is the form without operand, 3 the word form and 6 the
    // number form.
    int form;
    unsigned areas, opcode, limit, f0, f1, f2;
};
// One row to compare in full. The occurrence counts from 0 among rows of the same mnemonic, so
// table A's second LTB row is {'A', "LTB", 1}.
struct FixedRow {
    char table;
    const char* mnemonic;
    int occurrence;
    std::vector<FixedForm> forms;
};

// Each inner list reads form, areas, opcode, limit and the three flag bytes. In table A's LD, {6,
// 0x20, 0x009C, 65535, 0, 0x80, 0} is the number form with areas 0x20, opcode 0x009C, limit 65535
// and only the second flag byte set.
const std::vector<FixedRow>& FixedRows()
{
    static const std::vector<FixedRow> rows = {
        {'A', "LD", 0, {{1, 0x1F, 0x0000, 0, 0, 0x80, 0}, {2, 0x1F, 0x000C, 0, 0, 0x80, 0}, {3, 0x1F, 0x0094, 0, 0, 0x80, 0},
                        {4, 0x1F, 0x0003, 0, 0, 0x0C, 0}, {6, 0x20, 0x009C, 65535, 0, 0x80, 0}}},
        {'B', "LD", 0, {{1, 0x1F, 0x0000, 0, 0, 0, 0}, {2, 0x1F, 0x000C, 0, 0, 0, 0}, {3, 0x1F, 0x0094, 0, 0, 0, 0},
                        {4, 0x1F, 0x040C, 0, 0, 0, 0}, {5, 0x1F, 0x0404, 0, 0, 0, 0}, {6, 0x01, 0x009C, 0, 0, 0x10, 0}}},
        {'A', "WR", 0, {{1, 0x0F, 0x0040, 0, 0, 0x80, 0}, {2, 0x0F, 0x004C, 0, 0, 0x80, 0}, {3, 0x0F, 0x00B4, 0, 0, 0x80, 0},
                        {4, 0x0F, 0x0013, 0, 0, 0x0C, 0}, {6, 0x20, 0xFFFF, 65535, 0, 0x80, 0}}},
        {'A', "ORL", 0, {{0, 0x01, 0x002D, 0, 0, 0x0C, 0}, {6, 0x01, 0x0027, 65535, 0, 0x1C, 0}}},
        {'A', "L", 0, {{6, 0x80, 0x0364, 8191, 0x01, 0x80, 0}}},
        {'A', "JMP", 0, {{2, 0x80, 0x01DC, 8191, 0x04, 0x80, 0}}},
        {'B', "CAL", 0, {{2, 0x80, 0x01FC, 8191, 0x0C, 0, 0}}},
        {'A', "P", 0, {{6, 0x00, 0x036C, 64, 0x01, 0x80, 0}}},
        {'A', "E", 0, {{0, 0x01, 0x0374, 0, 0x41, 0x80, 0}, {6, 0x00, 0x0374, 64, 0x01, 0x80, 0}}},
        {'A', "NOP", 0, {{0, 0x01, 0x0004, 0, 0x40, 0x80, 0}, {6, 0x00, 0x0004, 65535, 0x00, 0x80, 0}}},
        {'A', "TON", 0, {{3, 0x08, 0x025C, 0, 0x02, 0x80, 0}}},
        {'B', "TON", 0, {{3, 0x08, 0x0800, 0, 0x02, 0x00, 0x10}}},
        {'A', "CHG", 0, {{6, 0x00, 0x03DC, 0, 0x40, 0x83, 0}}},
        {'A', "CHGS", 0, {{6, 0x00, 0x03DC, 0, 0x40, 0x83, 0}}},
        {'A', "LTB", 0, {{1, 0x1F, 0x02A4, 0, 0x30, 0x81, 0}, {2, 0x1F, 0x0284, 0, 0x10, 0x81, 0}, {3, 0x1F, 0x0294, 0, 0x10, 0x81, 0}}},
        {'A', "LTB", 1, {{1, 0x40, 0x02AC, 0, 0x20, 0x81, 0}, {2, 0x40, 0x028C, 0, 0x00, 0x81, 0}, {3, 0x40, 0x029C, 0, 0x00, 0x81, 0},
                         {4, 0x40, 0x0000, 0, 0x00, 0x40, 0}}},
        {'A', "BRD", 0, {{0, 0x00, 0x03E4, 1, 0xC0, 0x80, 0}}},
        {'A', "USI", 0, {{6, 0x00, 0x03A4, 1024, 0x00, 0x80, 0}}},
        {'A', "SYS", 0, {{6, 0x00, 0x0023, 65535, 0x00, 0xA8, 0}}},
        {'B', "RET", 0, {{0, 0x01, 0x021C, 0, 0x00, 0x00, 0x08}}},
        {'B', "LDX", 0, {{1, 0x101, 0x0400, 0, 0, 0, 0}, {2, 0x101, 0x0840, 0, 0, 0, 0}, {3, 0x101, 0x0844, 0, 0, 0, 0},
                         {4, 0x101, 0x0848, 0, 0, 0, 0}, {5, 0x101, 0x084C, 0, 0, 0, 0}}},
        {'B', "LDQ", 0, {{6, 0x01, 0x0494, 0, 0, 0, 0x02}}},
        {'B', "ADF", 0, {{0, 0x01, 0x064C, 0, 0, 0, 0}, {4, 0x1F, 0x0644, 0, 0, 0, 0}, {6, 0x01, 0x0654, 0, 0, 0, 0x01}}},
        {'B', "LEA", 0, {{1, 0x1F, 0x0420, 0, 0, 0, 0}, {2, 0x1F, 0x0A5C, 0, 0, 0, 0x04}, {3, 0x1F, 0x0A5C, 0, 0, 0, 0x04},
                         {4, 0x1F, 0x0A5C, 0, 0, 0, 0x04}, {5, 0x1F, 0x0A5C, 0, 0, 0, 0x04}}},
    };
    return rows;
}

// The count goes down only on a matching mnemonic, because && skips the decrement otherwise. For
// LTB with occurrence 1, the first match lowers it to 0 and the second is returned. Too few
// matches give nullptr.
const InstrRow* Occurrence(const InstructionSet& set, const char* mnemonic, int occurrence)
{
    for (int i = 0; i < set.Count(); ++i)
        if (set.Row(i).Mnemonic() == mnemonic && occurrence-- == 0)
            return &set.Row(i);
    return nullptr;
}

TEST(InstructionTables, DocumentedRowsKeptExactly)
{
    for (const FixedRow& fr : FixedRows()) {
        const InstrRow* row = Occurrence(fr.table == 'A' ? A() : B(), fr.mnemonic, fr.occurrence);
        ASSERT_NE(row, nullptr) << fr.table << " " << fr.mnemonic;
        // Only the listed forms are assigned below. The rest stay as default-constructed and serve
        // as the empty form, so a form added to a fixed row of the table fails here until it is
        // listed.
        InstrForm expected[FORM_COUNT];
        // The braces follow the member order of InstrForm, and the two literal zeros fill its
        // reserved fields. Reordering the members would silently shift these values.
        for (const FixedForm& f : fr.forms)
            expected[f.form] = {static_cast<std::uint16_t>(f.areas), static_cast<std::uint16_t>(f.opcode),
                                static_cast<std::uint16_t>(f.limit), 0, static_cast<std::uint8_t>(f.f0),
                                static_cast<std::uint8_t>(f.f1), static_cast<std::uint8_t>(f.f2), 0};
        for (int f = 0; f < FORM_COUNT; ++f) {
            std::uint8_t got[INSTR_FORM_BYTES], want[INSTR_FORM_BYTES];
            // Both sides go through StoreForm, so the comparison covers all 12 stored bytes,
            // reserved ones included, and a failure prints them as bytes.
            InstructionSet::StoreForm(row->forms[f], got);
            InstructionSet::StoreForm(expected[f], want);
            EXPECT_EQ(std::vector<std::uint8_t>(got, got + 12), std::vector<std::uint8_t>(want, want + 12))
                << fr.table << " " << fr.mnemonic << " #" << fr.occurrence << " form " << f;
        }
    }
}

// Pins the byte layout of a stored row: the mnemonic from byte 0, padded with zeros to 8 bytes,
// then forms of 12 bytes each. Form 6 therefore starts at 8 + 6 * 12 = 80. Values of 16 bits are
// stored low byte first, so opcode 0x002D puts 0x2D at byte 10.
TEST(InstructionTables, StoredRowLayout)
{
    std::uint8_t bytes[INSTR_ROW_BYTES];
    InstructionSet::StoreRow(*A().Find("ORL"), bytes);
    // Starts from zeros, so any byte not set below must also be zero in the stored row, including
    // the unused forms 1 to 5.
    std::vector<std::uint8_t> expected(INSTR_ROW_BYTES, 0);
    expected[0] = 'O'; expected[1] = 'R'; expected[2] = 'L';
    // form 0 at 8: areas 0x0001, opcode 0x002D, flags1 0x0C
    expected[8] = 0x01; expected[10] = 0x2D; expected[17] = 0x0C;
    // form 6 at 80: areas 0x0001, opcode 0x0027, limit 0xFFFF, flags1 0x1C
    expected[80] = 0x01; expected[82] = 0x27; expected[84] = 0xFF; expected[85] = 0xFF; expected[89] = 0x1C;
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + INSTR_ROW_BYTES), expected);
    // Flags() packs the three flag bytes with flags0 lowest. ORL's flags1 of 0x1C gives 0x1C00,
    // and TON's flags0 0x02 with flags2 0x10 gives 0x100002.
    EXPECT_EQ(A().Find("ORL")->forms[FORM_NUMBER].Flags(), 0x1C00u);
    EXPECT_EQ(B().Find("TON")->forms[FORM_WORD].Flags(), 0x100002u);
}

TEST(InstructionTables, Lookup)
{
    // Lookup is exact and case-sensitive: "ld" and the empty string give -1. A mnemonic of one
    // table is unknown in the other, as LDX in A and EOC in B show. LTB gives 130, the first of
    // its two rows.
    struct Case {
        const InstructionSet& set;
        const char* mnemonic;
        int index;
    } cases[] = {
        {A(), "LD", 0}, {A(), "NOP", 157}, {A(), "LTB", 130}, {A(), "ld", -1}, {A(), "", -1}, {A(), "LDX", -1},
        {B(), "LDX", 3}, {B(), "NOP", 276}, {B(), "EOC", -1}, {B(), "LEA", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.set.IndexOf(c.mnemonic), c.index) << c.mnemonic;
    EXPECT_EQ(A().Find("NOPE"), nullptr);
    // Rows that share a mnemonic (table variants) are found by their first.
    for (const InstructionSet* set : {&A(), &B()}) {
        for (int r = 0; r < set->Count(); ++r) {
            int first = 0;
            // Needs no bound, since row r itself matches at the latest.
            while (set->Row(first).Mnemonic() != set->Row(r).Mnemonic())
                ++first;
            EXPECT_EQ(set->IndexOf(set->Row(r).Mnemonic()), first) << set->Row(r).Mnemonic();
        }
    }
    // Types 6 and 7 alone select table B here. The rest, including the out-of-range -1, fall back
    // to table A.
    for (int type : {-1, 0, 1, 2, 3, 4, 5})
        EXPECT_EQ(InstructionSet::ForCpmType(type).Id(), InstructionSet::TABLE_A) << type;
    for (int type : {6, 7})
        EXPECT_EQ(InstructionSet::ForCpmType(type).Id(), InstructionSet::TABLE_B) << type;
}

// Covers the ways an opcode is written. Types 6 and 7 take the 16-bit code high byte first.
// Programs of types 0 and 5 also use two bytes, with an extended code shifted by 2 and marked by
// 0x0400: 0x0003 becomes 0x040C. Types 1 and 2, and the one-line form on type 0, drop the two low
// bits: 0x0374 becomes 0xDD. There an extended code follows a 0xFD byte.
TEST(InstructionTables, OpcodeBytes)
{
    struct Case {
        std::uint16_t opcode;
        bool extended;
        int cpmType;
        bool program;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {0x0000 | 3 * 128, false, 0, true, {0x01, 0x80}},   // LD R10.3, program on type 0
        {0x0000 | 3 * 128, false, 0, false, {0x60}},        // the same from the one-line assembler
        {0x0374, false, 5, true, {0x03, 0x74}},
        {0x0374, false, 2, true, {0xDD}},
        {0x0003, true, 0, true, {0x04, 0x0C}},
        {0x00FF, true, 5, true, {0x07, 0xFC}},
        {0x0003, true, 1, true, {0xFD, 0x03}},
        {0x0003, true, 0, false, {0xFD, 0x03}},
        {0x0800, false, 6, true, {0x08, 0x00}},
        {0x0A5C, false, 7, false, {0x0A, 0x5C}},
    };
    for (const Case& c : cases) {
        // An opcode takes at most two bytes. Only the first n are set, so only those may be
        // compared.
        std::uint8_t out[2];
        int n = EncodeOpcode(c.opcode, c.extended, c.cpmType, c.program, out);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), c.bytes) << std::hex << c.opcode << " type " << c.cpmType;
        if (!c.program && c.cpmType != 6 && c.cpmType != 7 && c.cpmType != 1)
            continue;   // the one-line form of types 0 and 5 is not what a program holds
        std::uint16_t value = 0;
        bool extended = false;
        EXPECT_EQ(DecodeOpcode(c.bytes.data(), c.bytes.size(), c.cpmType, value, extended), n);
        EXPECT_EQ(value, c.opcode);
        EXPECT_EQ(extended, c.extended);
    }
    std::uint16_t value;
    bool extended;
    // 0xFD alone is an extended mark without its code on type 1, and half of a two-byte opcode on
    // type 0. Both, like an empty buffer, must give length 0, which is how DecodeOpcode reports
    // missing bytes.
    const std::uint8_t truncated[] = {0xFD};
    EXPECT_EQ(DecodeOpcode(truncated, 1, 1, value, extended), 0);
    EXPECT_EQ(DecodeOpcode(truncated, 1, 0, value, extended), 0);
    EXPECT_EQ(DecodeOpcode(truncated, 0, 3, value, extended), 0);
}

TEST(InstructionTables, OperandBytesByFormAndType)
{
    // Sets only the flag bytes and leaves areas, opcode and limit at their defaults, so the cases
    // differ just in what selects the operand width.
    auto form = [](std::uint8_t flags0, std::uint8_t flags1, std::uint8_t flags2) {
        InstrForm f;
        f.flags0 = flags0;
        f.flags1 = flags1;
        f.flags2 = flags2;
        return f;
    };
    // The width starts from 0 bytes without an operand and 2 with one. F0_IMPLICIT gives the
    // operandless form a word too, because its sub-code is stored behind the opcode. Only number
    // forms widen, to 4 bytes for F1_IMM32 or F2_FLOAT and to 8 for F2_IMM64 on types 6 and 7.
    struct Case {
        InstrForm f;
        int form;
        int cpmType;
        int bytes;
    } cases[] = {
        {form(0, 0, 0), FORM_NONE, 0, 0},
        {form(0, 0, 0), FORM_NONE, 6, 0},
        {form(F0_IMPLICIT, 0, 0), FORM_NONE, 1, 2},
        {form(F0_IMPLICIT | F0_PROCESS, 0, 0), FORM_NONE, 7, 2},
        {form(0, 0, 0), FORM_BIT, 0, 2},
        {form(0, 0, 0), FORM_QUAD, 6, 2},
        {form(0, F1_IMM32, 0), FORM_WORD, 6, 2},   // immediates widen number forms only
        {form(0, 0, 0), FORM_NUMBER, 3, 2},
        {form(0, F1_IMM32, 0), FORM_NUMBER, 2, 4},
        {form(0, F1_IMM32, 0), FORM_NUMBER, 6, 4},
        {form(0, 0, F2_FLOAT), FORM_NUMBER, 4, 4},
        {form(0, 0, F2_IMM64), FORM_NUMBER, 6, 8},
        {form(0, F1_IMM32, F2_IMM64 | F2_FLOAT), FORM_NUMBER, 7, 8},   // 64-bit wins over 32-bit
        {form(0, 0, F2_IMM64 | F2_FLOAT), FORM_NUMBER, 5, 4},          // no 64-bit immediate on table A
        {form(0, 0, F2_IMM64), FORM_NUMBER, 0, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OperandBytes(c.f, c.form, c.cpmType), c.bytes) << "form " << c.form << " type " << c.cpmType;
    // Every stored E and NOP has its operand word, as the simulated controller reads it.
    for (int type : {0, 6}) {
        const InstructionSet& set = InstructionSet::ForCpmType(type);
        for (const char* m : {"E", "NOP", "P"}) {
            for (int f : {FORM_NONE, FORM_NUMBER}) {
                // Not each mnemonic has both forms: table A's P has only the number form.
                if (set.Find(m)->HasForm(f)) {
                    EXPECT_EQ(OperandBytes(set.Find(m)->forms[f], f, type), 2) << m << " form " << f;
                }
            }
        }
    }
}

bool IsTableB(const InstructionSet& set) { return set.Id() == InstructionSet::TABLE_B; }
// Tells whether the bit number is part of the opcode. It is then ORed in at bits 7 to 9, so bit 3
// on opcode 0x0000 gives 3 << 7 = 0x0180.
bool MergesBit(int form, const InstrForm& f) { return form == FORM_BIT && !(f.flags0 & F0_NOBITMERGE); }

// Holds the rules that encoding and first-match decoding rely on. A new or changed row that breaks
// one would either not fit its bytes or be read back as something else.
TEST(InstructionTables, EncodingRulesHoldForEveryForm)
{
    // The codes UsiReferences() gives for table A. A row using one of them could not be told from
    // a USI reference when decoding.
    const std::set<unsigned> usiCodes = {0x3AC, 0x3B4, 0x3BC, 0x3C4};
    for (const InstructionSet* set : {&A(), &B()}) {
        const bool tableB = IsTableB(*set);
        for (int r = 0; r < set->Count(); ++r) {
            const InstrRow& row = set->Row(r);
            std::string where = std::string(tableB ? "B " : "A ") + std::string(row.Mnemonic());
            // The stored mnemonic field is 8 bytes, so 7 characters leave at least one zero byte
            // at its end.
            ASSERT_LE(row.Mnemonic().size(), 7u) << where;
            bool any = false;
            for (int form = 0; form < FORM_COUNT; ++form) {
                const InstrForm& f = row.forms[form];
                if (!row.FormUsed(form))
                    continue;
                any = true;
                std::string at = where + " form " + std::to_string(form);
                // FormUsed and HasForm are separate tests. An entry that is used but not seen by
                // HasForm would also be skipped by ForEachProgramForm, so the round-trip tests
                // would pass without ever trying it.
                EXPECT_TRUE(row.HasForm(form)) << at << ": an entry the assembler would not see";
                EXPECT_EQ(f.reserved, 0) << at;
                EXPECT_EQ(f.reserved2, 0) << at;
                const bool ext = f.flags1 & F1_EXTENDED;
                if (f.flags1 & F1_ONELINE)
                    continue;   // never in a program
                // Its opcode is 0xFFFF, a placeholder that would fail the multiple-of-4 and range
                // rules below.
                if (row.Mnemonic() == "WR" && form == FORM_NUMBER && !tableB)
                    continue;   // stands for the USI references only
                // Table B codes are written as full 16-bit values, so they need no extended mark
                // and no upper limit as in table A.
                if (tableB) {
                    EXPECT_FALSE(ext) << at;
                    EXPECT_EQ(f.opcode % 4, 0) << at;
                    // A sub-index of 0 to 3 is ORed in at bits 2 and 3, the mask 0x000C. A code
                    // that already had one of them set would read back with the wrong sub-index.
                    if (f.flags0 & F0_SUBINDEX) {
                        EXPECT_EQ(f.opcode & 0x000C, 0) << at << ": sub-index bits taken";
                    }
                } else if (ext) {
                    // An extended code has to fit the single byte behind the 0xFD mark. In the
                    // two-byte form the largest, 0xFF, becomes 0x0400 | 0xFF << 2 = 0x07FC.
                    EXPECT_LT(f.opcode, 0x100) << at;
                    // A merged bit number would leave that range: bit 2 alone adds 2 << 7 = 0x100.
                    EXPECT_FALSE(MergesBit(form, f)) << at << ": extended bit form";
                } else {
                    // The one-byte form stores the code without its two low bits. They must be
                    // zero to come back on decoding, and a code below 0x400 leaves at most 0x3FC
                    // >> 2 = 0xFF.
                    EXPECT_EQ(f.opcode % 4, 0) << at;
                    EXPECT_LT(f.opcode, 0x400) << at;
                    // 0x3F4 >> 2 is 0xFD, the byte that announces an extended code, so a plain
                    // instruction with this code would swallow the byte after it.
                    EXPECT_NE(f.opcode, 0x3F4) << at << ": the extended mark";
                    EXPECT_EQ(usiCodes.count(f.opcode), 0u) << at << ": a USI reference code";
                }
                // The bit number is ORed in, not added, so bits 7 to 9 of the base code must be
                // clear for it to be read back.
                if (MergesBit(form, f)) {
                    EXPECT_EQ(f.opcode & 0x0380, 0) << at << ": bit-number bits taken";
                }
                // Together with MergesBit, which accepts only the bit form, this means no form
                // carries both a bit number and a sub-index. The loop in EveryProgramCode uses one
                // counter for either and depends on it.
                if (f.flags0 & F0_SUBINDEX) {
                    EXPECT_EQ(form, FORM_WORD) << at << ": a sub-index on another form than a word";
                }
                if (f.flags0 & F0_FORWARD) {
                    EXPECT_TRUE(form == FORM_BYTE && f.areas == AREA_L) << at;
                }
                // The flag promises that the following row takes the table operands. AssemblerRow
                // steps to r + 1 on the strength of it without checking, so that row must exist,
                // carry the same mnemonic and accept AREA_T in this form. The two LTB rows of
                // table A are such a pair.
                if (f.flags0 & F0_TABLENEXT) {
                    // Must stop the test before Row(r + 1) is read, since the last row has no
                    // successor.
                    ASSERT_LT(r + 1, set->Count()) << at;
                    const InstrRow& next = set->Row(r + 1);
                    EXPECT_EQ(next.Mnemonic(), row.Mnemonic()) << at;
                    EXPECT_FALSE(f.areas & AREA_T) << at;
                    EXPECT_TRUE(next.forms[form].areas & AREA_T) << at << ": no table variant of this form";
                }
                // The operand is a register given by a letter, not a value from an area, so no
                // area bit may be set.
                if (form == FORM_NUMBER && (f.flags1 & F1_REGLETTER)) {
                    EXPECT_EQ(f.areas, 0) << at;
                }
            }
            EXPECT_TRUE(any) << where << ": a row without forms";
        }
    }
}

// The row the assembler takes for a mnemonic and an operand area.
const InstrRow* AssemblerRow(const InstructionSet& set, std::string_view mnemonic, bool tableOperand)
{
    int r = set.IndexOf(mnemonic);
    if (r < 0)
        return nullptr;
    // The form is not known here, so one flagged form between bit and quad is enough to choose the
    // next row. Without a table operand, or without such a form, the first row of the mnemonic
    // stands.
    if (tableOperand) {
        for (int form = FORM_BIT; form <= FORM_QUAD; ++form) {
            const InstrForm& f = set.Row(r).forms[form];
            if ((f.flags0 & F0_TABLENEXT) && !(f.areas & AREA_T))
                return &set.Row(r + 1);
        }
    }
    return &set.Row(r);
}

// Every form a program can hold, on the central-unit types of each way of encoding:
// fn(set, cpmType, row, form).
template <typename Fn>
void ForEachProgramForm(Fn fn)
{
    // Types 0, 1, 3 and 5 use table A and types 6 and 7 table B, so each row of A is visited four
    // times and each row of B twice. Type 1 adds the short opcode coding that types 0 and 5 do not
    // have in programs.
    for (int cpmType : {0, 1, 3, 5, 6, 7}) {
        const InstructionSet& set = InstructionSet::ForCpmType(cpmType);
        for (int r = 0; r < set.Count(); ++r) {
            const InstrRow& row = set.Row(r);
            for (int form = 0; form < FORM_COUNT; ++form) {
                // One-line forms do not occur in programs, so there are no program bytes to
                // round-trip.
                if (!row.HasForm(form) || (row.forms[form].flags1 & F1_ONELINE))
                    continue;
                if (!IsTableB(set) && row.Mnemonic() == "WR" && form == FORM_NUMBER)
                    continue; // stands for the USI references only
                fn(set, cpmType, r, form);
            }
        }
    }
}

// Every code a program can hold: the decompiler's first-match search must give back a mnemonic and
// operand that assemble to the same bytes.
TEST(InstructionTables, EveryProgramCodeDecompilesToItself)
{
    int checked = 0;
    ForEachProgramForm([&](const InstructionSet& set, int cpmType, int r, int form) {
        const bool tableB = IsTableB(set);
        const InstrRow& row = set.Row(r);
        const InstrForm& f = row.forms[form];
        // Lists the codes one form can appear as: eight with a merged bit number, four with a
        // table B sub-index, otherwise just the base code. Table A keeps the sub-index in the
        // operand word, so it adds no codes there.
        std::vector<std::uint16_t> variants = {f.opcode};
        std::vector<unsigned> operands = {0};
        if (MergesBit(form, f))
            for (unsigned n = 1; n < 8; ++n)
                variants.push_back(static_cast<std::uint16_t>(f.opcode | n << 7));
        if (tableB && (f.flags0 & F0_SUBINDEX))
            for (unsigned n = 1; n < 4; ++n)
                variants.push_back(static_cast<std::uint16_t>(f.opcode | n << 2));
        // An operandless form with F0_IMPLICIT has exactly one valid operand, the sub-code kept in
        // its limit field.
        if (form == FORM_NONE && (f.flags0 & F0_IMPLICIT))
            operands = {f.limit};
        // Register operands hold the number in bits 0 to 2 and the "S" mark in bit 5, so 0x27 is
        // register 7 with the mark. This assignment comes last and so replaces the implicit
        // sub-code when a form has both flags.
        if (f.flags1 & F1_REGLETTER)
            operands = {0, 3, 7, 0x20, 0x27};
        for (std::uint16_t code : variants) {
            for (unsigned operand : operands) {
                std::string at = std::string(row.Mnemonic()) + " form " + std::to_string(form) +
                                 " type " + std::to_string(cpmType) + " code " + std::to_string(code);
                const bool ext = f.flags1 & F1_EXTENDED;
                std::uint8_t bytes[2];
                int n = EncodeOpcode(code, ext, cpmType, true, bytes);
                std::uint16_t value = 0;
                bool readExt = false;
                // The code must survive encoding and decoding unchanged before the table search
                // means anything, so these checks end the test on failure.
                ASSERT_EQ(DecodeOpcode(bytes, n, cpmType, value, readExt), n) << at;
                ASSERT_EQ(value, code) << at;
                ASSERT_EQ(readExt, ext) << at;
                InstructionSet::Match m;
                // Returns the first entry with this code, which may be an earlier row or another
                // form than the one encoded. CHG and CHGS, for example, share 0x03DC. The checks
                // at the end therefore compare what is assembled, not row numbers.
                ASSERT_TRUE(set.FindByOpcode(value, readExt, m)) << at;
                // What the decompiler writes: the matched entry, or the entry its operand selects.
                int shown = m.row;
                // The operandless and number forms of E share code 0x0374, and those of NOP share
                // 0x0004, so the code cannot tell them apart. Writing both as the number form
                // keeps the operand value in the text.
                int used = (set.Row(m.row).Mnemonic() == "NOP" || set.Row(m.row).Mnemonic() == "E")
                               ? FORM_NUMBER
                               : m.form;
                const InstrForm& mf = set.Row(m.row).forms[m.form];
                unsigned v = operand;
                // Operand bit 5 moves to the following entry only when that entry shares the
                // code (CHG to CHGS); WAC and LAC keep their "S" registers.
                if ((mf.flags1 & F1_REGLETTER) && (v & 0x20) && m.row + 1 < set.Count() &&
                    set.Row(m.row + 1).forms[m.form].opcode == mf.opcode) {
                    // Operand 0x27 found as CHG is shown as CHGS with v = 7. Assembling CHGS adds
                    // 0x20 again further down, which restores 0x27.
                    ++shown;
                    v &= ~0x20u;
                }
                bool letter = (mf.flags1 & F1_REGLETTER) != 0;
                // Under a register-letter code of table A, 128 and 192 are no registers but
                // sub-codes of operandless rows sharing the code. The search starts after the
                // matched row and looks for the one whose limit equals the operand.
                if (letter && !tableB && (mf.flags0 & F0_IMPLICIT) && (v == 128 || v == 192)) {
                    for (int s = m.row + 1; s < set.Count(); ++s) {
                        if (set.Row(s).forms[FORM_NONE].limit == v &&
                            set.Row(s).forms[FORM_NONE].opcode == mf.opcode) {
                            shown = s;
                            break;
                        }
                    }
                    used = FORM_NONE;
                    letter = false;
                } else if (!letter && used == FORM_NONE && (mf.flags0 & F0_IMPLICIT)) {
                    // Several operandless rows can share one opcode and differ only in the
                    // sub-code in limit. The match is the first row with that code, so searching
                    // from it onwards reaches the right one. The -1 stays if none fits and fails
                    // the assertion below.
                    shown = -1;
                    for (int s = m.row; s < set.Count(); ++s) {
                        if (set.Row(s).forms[FORM_NONE].limit == v &&
                            set.Row(s).forms[FORM_NONE].opcode == mf.opcode) {
                            shown = s;
                            break;
                        }
                    }
                    ASSERT_GE(shown, 0) << at << ": no sub-code entry";
                }
                // Assemble the written line again.
                std::string_view mnemonic = set.Row(shown).Mnemonic();
                // A table operand is assumed only when the encoded form takes nothing but AREA_T,
                // which is the case where the second row of a pair has to be chosen.
                const InstrRow* again = AssemblerRow(set, mnemonic, f.areas == AREA_T);
                ASSERT_NE(again, nullptr) << at;
                ASSERT_TRUE(again->HasForm(used)) << at << " -> " << mnemonic << " form " << used;
                const InstrForm& g = again->forms[used];
                unsigned assembled = v;
                if (letter) {
                    // The letter "A" + (v & 7), "S" when bit 5 is left; CHGS adds 32 itself.
                    assembled = (v & 7) | (v & 0x20);
                    if (mnemonic == "CHGS")
                        assembled += 0x20;
                }
                // Nothing is written behind an operandless mnemonic, so the assembler takes the
                // operand from the row itself.
                if (used == FORM_NONE && (g.flags0 & F0_IMPLICIT))
                    assembled = g.limit;
                // Same base opcode, extended mark, operand width and operand value mean the same
                // program bytes, even when another row than r was shown. The merged bit and
                // sub-index are left out here because the value check above has already covered
                // them.
                EXPECT_EQ(g.opcode, f.opcode) << at << " -> " << mnemonic << " form " << used;
                EXPECT_EQ((g.flags1 & F1_EXTENDED) != 0, ext) << at;
                EXPECT_EQ(OperandBytes(g, used, cpmType), OperandBytes(f, form, cpmType))
                    << at << " -> " << mnemonic;
                EXPECT_EQ(assembled, operand) << at << " -> " << mnemonic;
                ++checked;
            }
        }
    });
    // Guards against passing on nothing: a change that made ForEachProgramForm skip most forms
    // would otherwise go unnoticed.
    EXPECT_GT(checked, 2000);
}

// The handlers the semantics column names: each runs at least one row, rows of one mnemonic (table
// variants, the two tables) share theirs, and the rows the simulated controller does not run are
// those docs/instruction-semantics.md lists under "Not executed".
TEST(InstructionTables, SemanticsColumn)
{
    std::set<std::string_view> names;
    std::vector<int> rowsOf(SEM_COUNT, 0);
    std::map<std::string_view, InstrSemantics> byMnemonic;
    std::map<char, std::set<std::string>> notRun;
    for (const InstructionSet* set : {&A(), &B()}) {
        for (int r = 0; r < set->Count(); ++r) {
            const InstrRow& row = set->Row(r);
            // Has to come before the value is used as an index into rowsOf.
            ASSERT_LT(row.semantics, SEM_COUNT) << row.Mnemonic();
            ++rowsOf[row.semantics];
            // emplace keeps the entry of the first row with this mnemonic. Later rows, from either
            // table, are compared with that one because the map spans both.
            auto [it, added] = byMnemonic.emplace(row.Mnemonic(), row.semantics);
            EXPECT_EQ(SemanticsName(it->second), SemanticsName(row.semantics)) << row.Mnemonic();
            // Kept per table, as a mnemonic such as LMS exists in A only. Sets fold paired rows
            // like the two FTM rows into one entry.
            if (row.semantics == SEM_NONE)
                notRun[IsTableB(*set) ? 'B' : 'A'].insert(std::string(row.Mnemonic()));
        }
    }
    for (int s = 0; s < SEM_COUNT; ++s) {
        const std::string_view name = SemanticsName(static_cast<InstrSemantics>(s));
        EXPECT_FALSE(name.empty()) << s;
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        // rowsOf has been filled by both tables at this point, so a handler used by table B alone
        // still counts.
        EXPECT_GT(rowsOf[s], 0) << name << ": a handler no row names";
    }
    EXPECT_EQ(SemanticsName(SEM_COUNT), "");
    // A handler's name is the mnemonic of a row it runs.
    for (int s = 1; s < SEM_COUNT; ++s) {
        // Starts at 1 because value 0 also has a name, but that name need not be a mnemonic.
        const std::string_view name = SemanticsName(static_cast<InstrSemantics>(s));
        // Table A is tried first and B covers mnemonics that only it has. The row found must run
        // handler s itself, so a handler cannot borrow the name of a row that another one runs.
        const InstrRow* row = A().Find(name) ? A().Find(name) : B().Find(name);
        ASSERT_NE(row, nullptr) << name << ": no row of that name";
        EXPECT_EQ(row->semantics, s) << name;
    }
    // Turns a list into a set, so the order and repetition of words in the expected lists do not
    // matter.
    auto setOf = [](const char* list) {
        const std::vector<std::string> words = Split(list);
        return std::set<std::string>(words.begin(), words.end());
    };
    EXPECT_EQ(notRun['A'], setOf("WRA STE CNV PID LDS FTM FTS FNS FNT SRC WRS LMS WMS FIS FIT MTN MNT USI "
                                 "SYS"));
    EXPECT_EQ(notRun['B'], setOf("WRA STE CNV PID PIDA LDS LDSR FTM FTMN FTS FTSS FTSF FNS FNT SRC WRS WRSR "
                                 "FIS FIT MTN MNT RCHK SCNV DST PDST USI SYS TER"));
    // Shared handlers, as InstrSemantics.h gives them.
    const std::pair<const char*, InstrSemantics> shared[] = {
        {"LDX", SEM_LD}, {"LDU", SEM_LD}, {"LDY", SEM_LD}, {"PUT", SEM_WR}, {"PUTX", SEM_WR}, {"JB", SEM_JC},
        {"JNB", SEM_JNC}, {"CSGL", SEM_NGL}, {"CHGS", SEM_CHG}, {"LEAY", SEM_LEA}, {"L", SEM_NOP},
        {"P", SEM_NOP}, {"LINK", SEM_NOP}, {"BRC", SEM_BRD}, {"BRE", SEM_BRD},
    };
    // at() throws for a mnemonic that neither table has, so a misspelled entry fails instead of
    // adding a default value to the map.
    for (auto [mnemonic, semantics] : shared)
        EXPECT_EQ(byMnemonic.at(mnemonic), semantics) << mnemonic;
}

// The USI references are table A's own codes, not a row's, and the U operands of LD and WR name them.
TEST(InstructionTables, UsiReferences)
{
    struct Case {
        const char* mnemonic;
        bool word;
        std::uint16_t opcode;
    } cases[] = {{"LD", false, 0x3AC}, {"LD", true, 0x3B4}, {"WR", false, 0x3BC}, {"WR", true, 0x3C4}};
    // Asserted first, since the loop indexes both arrays with i. The order of the references is
    // fixed too, with entry 0 being LD on a byte.
    ASSERT_EQ(A().UsiReferences().size(), std::size(cases));
    EXPECT_TRUE(B().UsiReferences().empty());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const UsiReference& u = A().UsiReferences()[i];
        EXPECT_EQ(u.mnemonic, c.mnemonic);
        EXPECT_EQ(u.form, c.word ? FORM_WORD : FORM_BYTE);
        EXPECT_EQ(u.opcode, c.opcode);
        EXPECT_EQ(UsiReferenceOpcode(c.mnemonic, c.word), c.opcode);
        // Compares addresses, so the search must return the element of the table's own list and
        // not a copy. The same code read as extended, or looked up in table B, is no USI
        // reference.
        EXPECT_EQ(A().FindUsiReference(c.opcode, false), &u);
        EXPECT_EQ(A().FindUsiReference(c.opcode, true), nullptr);
        EXPECT_EQ(B().FindUsiReference(c.opcode, false), nullptr);
        InstructionSet::Match m;
        // The row search must not know these codes. A decoder therefore has to ask
        // FindUsiReference separately when it meets one.
        EXPECT_FALSE(A().FindByOpcode(c.opcode, false, m)) << std::hex << c.opcode << ": a row's code";
        EXPECT_TRUE(A().Find(c.mnemonic)->forms[FORM_NUMBER].areas & AREA_U) << c.mnemonic;
    }
    // 0 stands for a mnemonic without a USI reference.
    EXPECT_EQ(UsiReferenceOpcode("SET", false), 0);
    // 0x3A4 is the opcode of the USI instruction's own row, not one of the references.
    EXPECT_EQ(A().FindUsiReference(0x3A4, false), nullptr);
}

// Words with what they hold (tests/support/DecodedWords.h); every shorter run of their bytes is cut off.
TEST(DecodeInstruction, Words)
{
    for (const DecodedWord& w : DecodedWords()) {
        SCOPED_TRACE(w.name);
        DecodedInstruction d;
        ASSERT_EQ(DecodeInstruction(w.code.data(), w.code.size(), w.cpmType, d), w.status);
        // The decoded fields are compared only for words that decode; for the others the status is
        // the whole expectation.
        if (w.status != DecodeStatus::Ok)
            continue;
        const InstructionSet& set = InstructionSet::ForCpmType(w.cpmType);
        EXPECT_EQ(d.row, set.IndexOf(w.mnemonic));
        EXPECT_EQ(d.form, w.form);
        EXPECT_EQ(d.operand, w.operand);
        EXPECT_EQ(d.bit, w.bit);
        EXPECT_EQ(d.subIndex, w.subIndex);
        EXPECT_EQ(d.length, w.length);
        EXPECT_EQ(d.usi != nullptr, w.usi);
        // Each listed word is exactly one instruction, with no bytes left behind it.
        EXPECT_EQ(static_cast<std::size_t>(d.length), w.code.size());
        EXPECT_EQ(d.operandBytes, OperandBytes(set.Row(d.row).forms[d.form], d.form, w.cpmType));
        // Each proper prefix, the empty one included, must report Truncated and not a shorter
        // valid instruction. This loop overwrites d, so it has to follow the checks on the full
        // word.
        for (std::size_t n = 0; n < w.code.size(); ++n)
            EXPECT_EQ(DecodeInstruction(w.code.data(), n, w.cpmType, d), DecodeStatus::Truncated)
                << n << " bytes";
    }
}

// Every code a program can hold, with an operand behind it: DecodeInstruction gives the row and form
// of the decompiler's search, the bit and sub-index the code was made with, and the whole length.
TEST(DecodeInstruction, EveryProgramCode)
{
    int checked = 0;
    ForEachProgramForm([&](const InstructionSet& set, int type, int r, int form) {
        const bool tableB = IsTableB(set);
        const InstrRow& row = set.Row(r);
        const InstrForm& f = row.forms[form];
        const bool sub = (f.flags0 & F0_SUBINDEX) != 0;
        // n is the bit number for bit forms, the sub-index for word forms that take one, and just
        // 0 for the rest.
        for (int n = 0; n < (MergesBit(form, f) ? 8 : sub ? 4 : 1); ++n) {
            std::uint16_t code = f.opcode;
            // All its digits differ, so a lost or swapped byte shows up. It is cut to the operand
            // width: 2 bytes leave 0xCDEF and 4 leave 0x89ABCDEF.
            std::uint64_t operand = 0x0123456789ABCDEFull;
            const int operandBytes = OperandBytes(f, form, type);
            // Shifting a 64-bit value by 64 is undefined, so an 8-byte operand keeps the full
            // value without a mask.
            if (operandBytes < 8)
                operand &= (1ull << (8 * operandBytes)) - 1;
            if (MergesBit(form, f))
                code = static_cast<std::uint16_t>(code | n << 7);
            // Table B carries the sub-index in bits 2 and 3 of the opcode and leaves the operand
            // whole.
            if (sub && tableB)
                code = static_cast<std::uint16_t>(code | n << 2);
            // Table A carries it in the top two bits of the operand word. With n = 2, 0xCDEF
            // becomes 0x0DEF and then 0x8DEF, and decoding must give back operand 0x0DEF and
            // sub-index 2.
            if (sub && !tableB)
                operand = (operand & 0x3FFF) | std::uint64_t(n) << 14;
            // Room for the longest instruction, 2 opcode bytes and an 8-byte operand.
            std::uint8_t bytes[10];
            const bool ext = (f.flags1 & F1_EXTENDED) != 0;
            const int opcodeBytes = EncodeOpcode(code, ext, type, true, bytes);
            KvStoreBE(bytes + opcodeBytes, operandBytes, operand);
            const std::string at = std::string(row.Mnemonic()) + " form " + std::to_string(form) +
                                   " type " + std::to_string(type) + " n " + std::to_string(n);
            DecodedInstruction d;
            // The whole buffer is passed whatever the instruction's length, so d.length has to
            // come from the code and not from the size given.
            ASSERT_EQ(DecodeInstruction(bytes, std::size(bytes), type, d), DecodeStatus::Ok) << at;
            InstructionSet::Match m;
            ASSERT_TRUE(set.FindByOpcode(code, ext, m)) << at;
            EXPECT_EQ(d.row, m.row) << at;
            EXPECT_EQ(d.form, m.form) << at;
            EXPECT_EQ(d.usi, nullptr) << at;
            EXPECT_EQ(d.opcode, code) << at;
            EXPECT_EQ(d.length, opcodeBytes + operandBytes) << at;
            EXPECT_EQ(d.operandBytes, operandBytes) << at;
            // A shared code reads as the form it is found as, with the same operand width.
            if (m.row == r && m.form == form) {
                // A form without a bit number reports 0, while one without a sub-index reports -1,
                // because 0 is itself a valid sub-index.
                EXPECT_EQ(d.bit, MergesBit(form, f) ? n : 0) << at;
                EXPECT_EQ(d.subIndex, sub ? n : -1) << at;
                EXPECT_EQ(d.operand, sub && !tableB ? operand & 0x3FFF : operand) << at;
                ++checked;
            }
        }
    });
    // Counts only codes found as their own row and form, so it also fails if most codes came back
    // as some other entry.
    EXPECT_GT(checked, 2000);
}

TEST(InstructionTables, DocumentMatchesTables)
{
    // Opened in binary so that the text is compared byte for byte, line endings included.
    std::ifstream in(KORVEL_TEST_DATA_DIR "/../../docs/instruction-set.md", std::ios::binary);
    ASSERT_TRUE(in) << "docs/instruction-set.md missing";
    std::stringstream text;
    text << in.rdbuf();
    // Compared as a bool, so a mismatch prints the hint below instead of both complete texts.
    EXPECT_TRUE(text.str() == InstructionSetDocument())
        << "docs/instruction-set.md is out of date: regenerate it with korvel_isa_doc";
}

}   // namespace
