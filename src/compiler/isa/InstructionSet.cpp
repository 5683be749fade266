/*
 * Holds the two opcode tables in memory and turns instructions into bytes and back. The rows are
 * expanded once from InstructionTables.def into vectors, and both InstructionSet objects point
 * into those vectors, so no row may be added after construction. Lookups by mnemonic go through a
 * hash index filled during static initialisation, while lookups by opcode scan the rows in order.
 * DecodeInstruction joins the parts: it picks the table by type, splits off the opcode, finds its
 * form and then reads the operand that form calls for.
 */
#include "InstructionSet.h"

#include "platform/win/KvByteOrder.h"

#include <cstring>
#include <vector>

namespace {

struct TableBuilder {
    std::vector<InstrRow> a;
    std::vector<InstrRow> b;
    std::vector<InstrRow>* current = nullptr;
    std::vector<UsiReference> usiA;
    std::vector<UsiReference> usiB;

    // Any letter but 'A' selects table B. The new row becomes the target of the AddForm calls that
    // follow, so a row must be listed before its forms.
    void StartRow(char table, const char* mnemonic, InstrSemantics semantics)
    {
        current = table == 'A' ? &a : &b;
        InstrRow row;
        // At most seven characters go into the zeroed array, so the last byte stays NUL and
        // Mnemonic() finds its end.
        std::strncpy(row.mnemonic, mnemonic, sizeof row.mnemonic - 1);
        row.semantics = semantics;
        current->push_back(row);
    }
    void AddForm(int index, unsigned areas, unsigned opcode, unsigned limit, unsigned f0, unsigned f1,
                 unsigned f2)
    {
        // Fetched anew on each call, since a push_back in StartRow may move the rows; index must
        // be 0 to 6.
        InstrForm& f = current->back().forms[index];
        f.areas = static_cast<std::uint16_t>(areas);
        f.opcode = static_cast<std::uint16_t>(opcode);
        f.limit = static_cast<std::uint16_t>(limit);
        f.flags0 = static_cast<std::uint8_t>(f0);
        f.flags1 = static_cast<std::uint8_t>(f1);
        f.flags2 = static_cast<std::uint8_t>(f2);
    }
    // Keeps a view of the mnemonic, not a copy, so the text must live as long as the tables.
    void AddUsiReference(char table, std::string_view mnemonic, int form, unsigned opcode)
    {
        (table == 'A' ? usiA : usiB).push_back({mnemonic, form, static_cast<std::uint16_t>(opcode)});
    }

    TableBuilder()
    {
#define KV_ISA_ROW(table, mnemonic, semantics) StartRow(#table[0], mnemonic, SEM_##semantics);
#define KV_ISA_FORM(form, areas, opcode, limit, f0, f1, f2) AddForm(form, areas, opcode, limit, f0, f1, f2);
#define KV_ISA_USI(table, mnemonic, form, opcode) AddUsiReference(#table[0], mnemonic, form, opcode);
#include "InstructionTables.def"
#undef KV_ISA_ROW
#undef KV_ISA_FORM
#undef KV_ISA_USI
    }
};

const TableBuilder& Tables()
{
    // Built on first use, so the static initialisers further down can reach the tables through
    // Table().
    static const TableBuilder tables;
    return tables;
}

}   // namespace

std::string_view SemanticsName(InstrSemantics semantics)
{
    static constexpr std::string_view kNames[] = {
#define KV_ISA_SEMANTICS_NAME(name) #name,
        KV_ISA_SEMANTICS(KV_ISA_SEMANTICS_NAME)
#undef KV_ISA_SEMANTICS_NAME
    };
    // The names follow the order of the KV_ISA_SEMANTICS list, so the enum values must run from 0
    // in that same order.
    return semantics < SEM_COUNT ? kNames[semantics] : std::string_view();
}

bool InstrRow::FormUsed(int form) const
{
    // Wider than HasForm: a form 1 to 5 with an opcode but no areas counts here and not there.
    return forms[form].opcode != 0 || forms[form].areas != 0;
}

const InstructionSet& InstructionSet::Table(TableId id)
{
    const TableBuilder& t = Tables();
    static const InstructionSet a(TABLE_A, t.a.data(), static_cast<int>(t.a.size()), t.usiA);
    static const InstructionSet b(TABLE_B, t.b.data(), static_cast<int>(t.b.size()), t.usiB);
    return id == TABLE_B ? b : a;
}

const InstructionSet& InstructionSet::ForCpmType(int cpmType)
{
    return Table(cpmType == 6 || cpmType == 7 ? TABLE_B : TABLE_A);
}

namespace {

// A mnemonic of up to eight characters as one number, the characters in its low bytes; 0 for none.
std::uint64_t MnemonicKey(std::string_view mnemonic)
{
    if (mnemonic.empty() || mnemonic.size() > 8)
        return 0;
    std::uint64_t key = 0;
    // "LD" becomes 0x444C: L (0x4C) in the lowest byte, D (0x44) in the next.
    for (std::size_t i = 0; i < mnemonic.size(); ++i)
        key |= std::uint64_t(static_cast<unsigned char>(mnemonic[i])) << (8 * i);
    return key;
}

// An open-addressed table of each mnemonic's first row.
class MnemonicIndex {
public:
    explicit MnemonicIndex(const InstructionSet& set)
    {
        for (int i = 0; i < set.Count(); ++i) {
            const std::uint64_t key = MnemonicKey(set.Row(i).Mnemonic());
            std::size_t slot = Slot(key);
            // Linear probing. A repeated mnemonic stops at the slot it already has and is not
            // stored again, so the lowest row index wins.
            while (m_Keys[slot] != 0 && m_Keys[slot] != key)
                slot = (slot + 1) % kSlots;
            if (m_Keys[slot] == 0) {
                m_Keys[slot] = key;
                m_Rows[slot] = i;
            }
        }
    }
    int Find(std::string_view mnemonic) const
    {
        const std::uint64_t key = MnemonicKey(mnemonic);
        if (key == 0)
            return -1;
        // The loop ends at the key or at a free slot, so the index must never be completely full.
        for (std::size_t slot = Slot(key);; slot = (slot + 1) % kSlots) {
            if (m_Keys[slot] == key)
                return m_Rows[slot];
            if (m_Keys[slot] == 0)
                return -1;
        }
    }

private:
    static constexpr std::size_t kSlots = 2048; // well above twice the rows of either table
    // The shift keeps the top 11 bits, 0 to 2047, so 53 and kSlots have to change together.
    static std::size_t Slot(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 53; }
    std::uint64_t m_Keys[kSlots] = {};
    int m_Rows[kSlots] = {};
};

// Indexed by TableId. Before this initialiser runs the arrays are all zero and each lookup gives
// -1, so static initialisers in other source files must not depend on IndexOf.
const MnemonicIndex kMnemonicIndex[2] = {MnemonicIndex(InstructionSet::Table(InstructionSet::TABLE_A)),
                                         MnemonicIndex(InstructionSet::Table(InstructionSet::TABLE_B))};

} // namespace

int InstructionSet::IndexOf(std::string_view mnemonic) const
{
    // Built when the library loads: every source line looks its mnemonic up, with no guard.
    static_assert(TABLE_A == 0 && TABLE_B == 1);
    return kMnemonicIndex[m_Id].Find(mnemonic);
}

const InstrRow* InstructionSet::Find(std::string_view mnemonic) const
{
    int i = IndexOf(mnemonic);
    return i < 0 ? nullptr : &m_pRows[i];
}

bool InstructionSet::FindByOpcode(std::uint16_t value, bool extended, Match& match) const
{
    for (int r = 0; r < m_nCount; ++r) {
        const InstrRow& row = m_pRows[r];
        for (int f = 0; f < FORM_COUNT; ++f) {
            const InstrForm& form = row.forms[f];
            if (!row.FormUsed(f))
                continue;
            if (((form.flags1 & F1_EXTENDED) != 0) != extended)
                continue;
            // Each form starts from the unmasked value, because the bits to ignore differ from
            // form to form.
            std::uint16_t v = value;
            if (m_Id == TABLE_B && (form.flags0 & F0_SUBINDEX))
                v &= ~0x000C;
            // A value of 0x0184 is bit 3 of the form with opcode 0x0004. The stored opcode must
            // have the masked bits clear, or it can never match.
            if (f == FORM_BIT && form.areas != 0 && !(form.flags0 & F0_NOBITMERGE))
                v &= ~0x0380;
            if (v == form.opcode) {
                match.row = r;
                match.form = f;
                return true;
            }
        }
    }
    return false;
}

std::span<const UsiReference> InstructionSet::UsiReferences() const
{
    return m_Usi;
}

const UsiReference* InstructionSet::FindUsiReference(std::uint16_t value, bool extended) const
{
    // USI codes are ordinary opcodes; an extended opcode may have the same number and mean
    // something else.
    if (extended)
        return nullptr;
    for (const UsiReference& u : m_Usi)
        if (u.opcode == value)
            return &u;
    return nullptr;
}

std::uint16_t UsiReferenceOpcode(std::string_view mnemonic, bool word)
{
    for (const UsiReference& u : InstructionSet::Table(InstructionSet::TABLE_A).UsiReferences())
        if (u.mnemonic == mnemonic && u.form == (word ? FORM_WORD : FORM_BYTE))
            return u.opcode;
    return 0;
}

void InstructionSet::StoreForm(const InstrForm& form, std::uint8_t* out)
{
    KvStoreLE16(out + 0, form.areas);
    KvStoreLE16(out + 2, form.opcode);
    KvStoreLE16(out + 4, form.limit);
    KvStoreLE16(out + 6, form.reserved);
    out[8] = form.flags0;
    out[9] = form.flags1;
    out[10] = form.flags2;
    out[11] = form.reserved2;
}

void InstructionSet::StoreRow(const InstrRow& row, std::uint8_t* out)
{
    std::memcpy(out, row.mnemonic, 8);
    // The forms start at offset 8, so form 6 begins at 80 and the row ends at 92, which is the
    // room out must have.
    for (int f = 0; f < FORM_COUNT; ++f)
        StoreForm(row.forms[f], out + 8 + f * INSTR_FORM_BYTES);
}

int EncodeOpcode(std::uint16_t opcode, bool extended, int cpmType, bool programCompile, std::uint8_t* out)
{
    // Table B has no extended encoding, so the extended argument is ignored here.
    if (cpmType == 6 || cpmType == 7) {
        KvStoreBE16(out, opcode);
        return 2;
    }
    bool twoByte = programCompile && (cpmType == 0 || cpmType == 5);
    if (extended) {
        if (twoByte) {
            // Bit 2 of the first byte marks an extended opcode: 0xC5 becomes 07 14. This works
            // only below 0x100, and ordinary opcodes must keep bit 10 clear to stay
            // distinguishable.
            out[0] = static_cast<std::uint8_t>((opcode >> 6) | 4);
            out[1] = static_cast<std::uint8_t>((opcode << 2) & 0xFF);
        } else {
            out[0] = 0xFD;
            out[1] = static_cast<std::uint8_t>(opcode & 0xFF);
        }
        return 2;
    }
    if (twoByte) {
        KvStoreBE16(out, opcode);
        return 2;
    }
    // 0x0104 is stored as 0x41. The opcode must be a multiple of 4 below 0x400, and 0x3F4 is
    // excluded because it would give 0xFD, the extended prefix.
    out[0] = static_cast<std::uint8_t>(opcode >> 2);
    return 1;
}

int OperandBytes(const InstrForm& form, int formIndex, int cpmType)
{
    if (formIndex == FORM_NONE)
        return (form.flags0 & F0_IMPLICIT) ? 2 : 0;
    if (formIndex == FORM_NUMBER) {
        // On types 0 to 5 the 64-bit flag is ignored and the tests below decide the size.
        if ((form.flags2 & F2_IMM64) && (cpmType == 6 || cpmType == 7))
            return 8;
        if ((form.flags1 & F1_IMM32) || (form.flags2 & F2_FLOAT))
            return 4;
    }
    // The 32-bit and 64-bit forms end here too: their operand is a 16-bit address, whatever the
    // width of the data.
    return 2;
}

int DecodeOpcode(const std::uint8_t* code, std::size_t available, int cpmType, std::uint16_t& value,
                 bool& extended)
{
    extended = false;
    if (cpmType == 6 || cpmType == 7 || cpmType == 0 || cpmType == 5) {
        if (available < 2)
            return 0;
        std::uint8_t first = code[0];
        if (cpmType == 0 || cpmType == 5) {
            extended = (first & 4) != 0;
            first &= ~4;
        }
        value = static_cast<std::uint16_t>((first << 8) | code[1]);
        // Undoes the shift made in EncodeOpcode: 07 14 has lost its mark and reads 0x0314, which
        // gives 0xC5.
        if (extended)
            value >>= 2;
        return 2;
    }
    if (available < 1)
        return 0;
    if (code[0] == 0xFD) {
        if (available < 2)
            return 0;
        extended = true;
        value = code[1];
        return 2;
    }
    value = static_cast<std::uint16_t>(code[0] * 4);
    return 1;
}

DecodeStatus DecodeInstruction(const std::uint8_t* code, std::size_t available, int cpmType,
                               DecodedInstruction& out)
{
    out = {};
    const InstructionSet& set = InstructionSet::ForCpmType(cpmType);
    const int n = DecodeOpcode(code, available, cpmType, out.opcode, out.extended);
    if (n == 0)
        return DecodeStatus::Truncated;
    InstructionSet::Match m;
    // An exact USI code is tried before the masked row search. Its mnemonic must name a row of the
    // same table, since the index found is used below without a check.
    if ((out.usi = set.FindUsiReference(out.opcode, out.extended))) {
        out.row = set.IndexOf(out.usi->mnemonic);
        out.form = out.usi->form;
    } else if (set.FindByOpcode(out.opcode, out.extended, m)) {
        out.row = m.row;
        out.form = m.form;
    } else {
        return DecodeStatus::Unknown;
    }
    const InstrForm& f = set.Row(out.row).forms[out.form];
    out.operandBytes = OperandBytes(f, out.form, cpmType);
    // The subtraction cannot wrap, because DecodeOpcode never returns more than available. On this
    // exit row, form and operandBytes are set but length is still 0.
    if (available - static_cast<std::size_t>(n) < static_cast<std::size_t>(out.operandBytes))
        return DecodeStatus::Truncated;
    out.operand = KvLoadBE(code + n, out.operandBytes);
    out.length = n + out.operandBytes;
    if (out.form == FORM_BIT && !(f.flags0 & F0_NOBITMERGE))
        out.bit = (out.opcode >> 7) & 7;
    if (f.flags0 & F0_SUBINDEX) {
        if (set.Id() == InstructionSet::TABLE_B) {
            out.subIndex = (out.opcode >> 2) & 3;
        } else {
            // An operand of 0xC005 splits into sub-index 3 and address 5.
            out.subIndex = static_cast<int>(out.operand >> 14) & 3;
            out.operand &= 0x3FFF;
        }
    }
    return DecodeStatus::Ok;
}
