#include "KvDecompiler.h"

#include "compiler/CpmOptions.h"
#include "compiler/isa/InstructionSet.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {

// Flag bits as the decompiler reads a form (InstrForm::Flags).
constexpr std::uint32_t kAtLineStart = F0_PROCESS;
constexpr std::uint32_t kSubCode = F0_IMPLICIT;
// The shifts place the second and third flag groups of a form at bits 8 and 16 of the combined
// flags word that Flags() returns.
constexpr std::uint32_t kRegisterLetter = std::uint32_t(F1_REGLETTER) << 8;
constexpr std::uint32_t kFloat = std::uint32_t(F2_FLOAT) << 16;
constexpr std::uint32_t kIndented = std::uint32_t(F2_ENDUNIT) << 16;

// Reads a fixed-width text field, which ends at its first zero byte or, when full, at max without
// a terminator.
std::string TextOf(const std::uint8_t* p, std::size_t max)
{
    std::size_t n = 0;
    while (n < max && p[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Two decimal digits packed in one byte: 0x25 gives 25.
int Bcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

struct AreaBase {
    char letter;
    std::uint16_t mask;
    std::uint32_t base;
};

// The flat address ranges of forms 1 to 5, in the order the letters are tried.
void AreaOfValue(bool tableB, std::uint16_t mask, std::uint32_t value, char& letter, std::uint32_t& number)
{
    static const AreaBase a[] = {{'X', AREA_X, 0}, {'Y', AREA_Y, 128}, {'S', AREA_S, 256}, {'D', AREA_D, 384},
                                 {'R', AREA_R, 640}};
    static const AreaBase b[] = {{'X', AREA_X, 0}, {'Y', AREA_Y, 0x2000}, {'S', AREA_S, 0x4000},
                                 {'D', AREA_D, 0x5800}, {'R', AREA_R, 0x6000}};
    const AreaBase* areas = tableB ? b : a;
    number = value;
    // The wide X forms of table B take X addresses up to 0xFFFF: all of the operand is X.
    if (tableB && (mask & AREA_XWIDE) && (mask & AREA_X)) {
        letter = 'X';
        return;
    }
    // An area ends where the next one begins, and the form's mask must allow it as well. In the
    // first table the value 400 lies between 384 and 640, so a form that allows D gets the letter
    // D and the number 16.
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t end = i < 4 ? areas[i + 1].base : 0x10000;
        if ((mask & areas[i].mask) && value >= areas[i].base && value < end) {
            letter = areas[i].letter;
            number = value - areas[i].base;
            return;
        }
    }
    // No flat area matched, so the number stays the whole value. The caller looks up no symbol for
    // L or for the blank.
    letter = (mask & AREA_L) ? 'L' : (mask & AREA_T) ? 'T' : ' ';
}

} // namespace

// Tries the narrowest match first and stops at the first hit. For "D4" the order is D4, D4.0, DW4,
// DL4, DF4, DQ4, DD4 and last a structured variable.
SymbolName* FindSymbolForOperand(const KvLookupTable& table, const std::string& operand)
{
    auto byDefinition = [&](const std::string& text) {
        return table.FindByDefinition(text.c_str(), KvLookupTable::kGlobal, false);
    };
    if (SymbolName* s = byDefinition(operand))
        return s;
    std::size_t dot = operand.find('.');
    // A bit operand ends here, found or not: "D4.3" is looked up as itself and then as "D4".
    if (dot != std::string::npos)
        return byDefinition(operand.substr(0, dot));
    if (operand.empty() || (operand[0] != 'T' && operand[0] != 'D'))
        return nullptr;
    if (SymbolName* s = byDefinition(operand + ".0"))
        return s;
    // The digit test keeps an operand that already has a width letter, such as "DW4", from
    // becoming "DWW4".
    if (operand.size() > 1 && operand[1] >= '0' && operand[1] <= '9') {
        // Q and D too: the data dump knows QWORD and DOUBLE items and would never see their names.
        for (const char* width : {"W", "L", "F", "Q", "D"}) {
            if (SymbolName* s = byDefinition(operand.substr(0, 1) + width + operand.substr(1)))
                return s;
        }
    }
    return table.FindStructuredVariable(operand.c_str(), KvLookupTable::kGlobal, false);
}

KvDecompiler::KvDecompiler(const ProgSpaceClass& image, KvLookupTable* symbols)
    : m_Image(image), m_Space(*ProgSpaceClass::GetProgSpace()), m_pSymbols(symbols)
{
}

// The length comes from the image passed in and the bytes from the global program space, so both
// must describe the same program.
const std::uint8_t* KvDecompiler::ImageBytes(std::size_t offset, std::size_t length) const
{
    const std::size_t held = std::min<std::size_t>(m_Image.GetLength(), kProgramImageSize);
    // The second test subtracts instead of adding, so a huge length cannot wrap around. With 100
    // bytes held, offset 90 and length 20 fail because 20 is more than the 10 left.
    if (offset > held || length > held - offset)
        return nullptr;
    return m_Space.image + offset;
}

SymbolName* KvDecompiler::FindSymbol(const std::string& operand) const
{
    return m_pSymbols ? FindSymbolForOperand(*m_pSymbols, operand) : nullptr;
}

SymbolName* KvDecompiler::FindCodeSymbol(const std::string& operand) const
{
    // The data dump's wider search ("D4" finding "DW4", "D4.0" or a structure) would change the form
    // the instruction compiles to: a code operand takes its own definition or, for a bit, its byte's.
    if (!m_pSymbols)
        return nullptr;
    auto byDefinition = [&](const std::string& text) {
        return m_pSymbols->FindByDefinition(text.c_str(), KvLookupTable::kGlobal, false);
    };
    if (SymbolName* s = byDefinition(operand))
        return s;
    const std::size_t dot = operand.find('.');
    if (dot != std::string::npos)
        return byDefinition(operand.substr(0, dot));
    // FLOAT and DOUBLE names take the 32- and 64-bit forms as LONG and QWORD names do.
    if (operand.size() > 2 && (operand[1] == 'L' || operand[1] == 'Q')) {
        // "DL8" is tried again as "DF8", and "DQ8" as "DD8".
        std::string floating = operand;
        floating[1] = operand[1] == 'L' ? 'F' : 'D';
        return byDefinition(floating);
    }
    return nullptr;
}

void KvDecompiler::CopySystemBlock()
{
    m_SystemBlock.fill(0);
    m_nSystemBlockLength = 0;
    const std::size_t offset = m_Space.Word(9), length = m_Space.Word(10);
    if (offset == 0 || length == 0)
        return;
    // A block longer than the array is cut to the array's size. One that reaches past the end of
    // the image is not copied even in part, and the length stays 0.
    const std::size_t n = std::min(length, m_SystemBlock.size());
    if (const std::uint8_t* p = ImageBytes(offset, n)) {
        std::memcpy(m_SystemBlock.data(), p, n);
        m_nSystemBlockLength = n;
    }
}

// The position moves only on success, so after a false return the caller still stands at the code
// that could not be read.
bool KvDecompiler::ReadOpcode(std::size_t& pos, bool& extended, int cpmType, std::uint16_t& value) const
{
    const std::size_t held = std::min<std::size_t>(m_Image.GetLength(), kProgramImageSize);
    if (pos >= held)
        return false;
    int n = DecodeOpcode(m_Space.image + pos, held - pos, cpmType, value, extended);
    if (n == 0)
        return false;
    pos += static_cast<std::size_t>(n);
    return true;
}

bool KvDecompiler::ReadOperand(std::size_t& pos, int width, std::uint64_t& value) const
{
    const std::uint8_t* p = ImageBytes(pos, static_cast<std::size_t>(width));
    if (!p)
        return false;
    // Operands in the code are big-endian, unlike the area values of the data dump: the bytes 12
    // 34 give 0x1234.
    value = KvLoadBE(p, width);
    pos += static_cast<std::size_t>(width);
    return true;
}

void KvDecompiler::WriteDecompiledHeader(DecompiledFile& out, int& cpmType) const
{
    // The block is used only when all 58 bytes lie inside the image. Otherwise a block of zeros
    // stands in, which prints empty texts and the version V0.0.0.
    const std::uint8_t* id = m_Space.GetIdBlock();
    if (!ImageBytes(m_Space.Word(1), 58))
        id = nullptr;
    static const std::uint8_t kNoId[58] = {};
    if (!id)
        id = kNoId;
    out.PutMsg(2178, TextOf(id + 21, 4).c_str());
    if (id[25] == 0) {
        char version[64];
        std::snprintf(version, sizeof version, " V%d.%d.%d %s", Bcd(id[26]), Bcd(id[27]), Bcd(id[28]),
                      TextOf(id + 29, 8).c_str());
        out.Put(version);
    }
    out.PutMsg(2179, TextOf(id + 37, 9).c_str(), TextOf(id + 46, 9).c_str());
    out.Put("\n");

    const std::uint8_t* sb = m_SystemBlock.data();
    const char letter = static_cast<char>(sb[2]);
    cpmType = GetCpmTypeOfLetter(letter);
    const char letterText[2] = {letter, 0};
    out.PutMsg(2180, unsigned(cpmType < 0 ? 0 : cpmType), letterText);
    out.PutMsg(2181, unsigned(KvLoadBE16(sb + 18)));
    out.PutMsg(2183, unsigned(sb[15] * 10));
    out.PutMsg(2184, unsigned(sb[16] * 10));
    out.PutMsg(sb[14] & 0x02 ? 2185 : 2186);
    // When several bits are set the first test wins: 0x10 goes before 0x04 here, and 0x20 before
    // 0x08 in the next line.
    out.PutMsg(sb[14] & 0x10 ? 2187 : sb[14] & 0x04 ? 2188 : 2189);
    out.PutMsg(sb[14] & 0x20 ? 2191 : sb[14] & 0x08 ? 2190 : 2192);
    out.PutMsg(2193 + sb[17] % 2);
    if (m_nSystemBlockLength > 20) {
        out.PutMsg(2197);
        // The system block's bytes from 20 on are listed as comment lines; a byte 20 of 5 prints
        // "; Kons[20] = $05".
        for (std::size_t i = 20; i < m_nSystemBlockLength; ++i) {
            char line[40];
            std::snprintf(line, sizeof line, "\n; Kons[%d] = $%02X", int(i), sb[i]);
            out.Put(line);
        }
        out.Put("\n");
    }
}

int KvDecompiler::Decompile(const DecompileProgressHook& progress, bool useSymbols, const std::atomic<bool>* cancel)
{
    CopySystemBlock();
    // Without a lookup table the request for symbols is dropped here, so the writers below need
    // not check for one.
    if (!m_pSymbols)
        useSymbols = false;
    {
        // The file is created and committed even without symbols, because the main file includes
        // it in any case. Leaving the block early skips the commit, and the earlier file of that
        // name remains.
        DecompiledFile def;
        if (!def.Create(kDefFile))
            return DECOMPILE_FILE_ERROR;
        if (useSymbols && (WriteDecompiledStructs(def) != 0 || WriteDecompiledSymbols(def, useSymbols) != 0))
            return DECOMPILE_FILE_ERROR;
        if (!def.Commit())
            return DECOMPILE_FILE_ERROR;
    }
    {
        DecompiledFile dat;
        if (!dat.Create(kDatFile))
            return DECOMPILE_FILE_ERROR;
        if (WriteDecompiledDataArea(dat, useSymbols) != 0 || WriteDecompiledTableArea(dat, useSymbols) != 0)
            return DECOMPILE_FILE_ERROR;
        // The system block's letter decides how the data file ends: C and G list modules, any
        // other letter, or a missing block, lists units.
        const char letter = static_cast<char>(m_SystemBlock[2]);
        int rc = (letter == 'C' || letter == 'G') ? WriteDecompiledModules(dat) : WriteDecompiledUnits(dat, useSymbols);
        if (rc != 0 || !dat.Commit())
            return DECOMPILE_FILE_ERROR;
    }
    DecompiledFile out;
    if (!out.Create(kMainFile))
        return DECOMPILE_FILE_ERROR;
    const std::uint8_t* id = ImageBytes(m_Space.Word(1), 58);
    out.Put("#program\t");
    if (id) {
        out.Put(TextOf(id, 17));
        out.Put(", V");
        out.Put(TextOf(id + 17, 3));
    }
    int cpmType = -1;
    WriteDecompiledHeader(out, cpmType);
    out.Put("\n\n#include\tDECOMPIL.DEF\n#include\tDECOMPIL.DAT\n\n");
    // The text up to a code it cannot read stays, as it always did; only a failed write is an error.
    const int rc = DecompileCode(out, cpmType, progress, useSymbols, cancel);
    // The commit comes before the result is returned, so a cancelled run also leaves its partial
    // text in the main file.
    if (!out.Commit())
        return DECOMPILE_FILE_ERROR;
    return rc;
}

int KvDecompiler::DecompileCode(DecompiledFile& out, int cpmType, const DecompileProgressHook& progress,
                                bool useSymbols, const std::atomic<bool>* cancel)
{
    // An image without a known central-unit type has no instruction table to read it with.
    if (cpmType < 0)
        return DECOMPILE_UNKNOWN_OPCODE;
    const InstructionSet& set = InstructionSet::ForCpmType(cpmType);
    const bool tableB = set.Id() == InstructionSet::TABLE_B;
    // The word is a byte count, except for type 7, where it counts units of 16: 256 then stands
    // for 4096 bytes. The total only scales the progress.
    const std::uint32_t total = std::uint32_t(m_Space.Word(4)) * (cpmType == 7 ? 16 : 1);

    // These become the lowest and highest process entries, with 0 meaning an unused process.
    // Entries of 0, 300 and 120 give first 120 and last 300; decoding starts at first, and last
    // helps to recognise the final "E".
    std::uint32_t first = 0, last = 0;
    for (int p = 0; p <= 64; ++p) {
        const std::uint32_t entry = m_Space.GetProcessEntry(p);
        if (entry != 0 && (first == 0 || entry < first))
            first = entry;
        last = std::max(last, entry);
    }
    // Both good endings come through here: the closing message is written and the progress is set
    // to full. Cancel and unknown codes return without it.
    auto finish = [&] {
        out.PutMsg(2198);
        if (progress)
            progress(total, total);
        return DECOMPILE_OK;
    };
    if (first == 0)
        return finish();   // no process holds code

    const std::size_t held = std::min<std::size_t>(m_Image.GetLength(), kProgramImageSize);
    std::size_t pos = first;
    std::uint32_t count = 0;
    for (;;) {
        // A relaxed load is enough, because the flag carries no other data with it.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return DECOMPILE_CANCELLED;
        // Reporting every 64th instruction keeps the window's message queue from filling up.
        if (++count % 64 == 0 && progress)
            progress(total, static_cast<std::uint32_t>(pos - first));

        DecodedInstruction d;
        // Cut off or in no row: the code ends before its last "E", or it is not code.
        if (pos >= held || DecodeInstruction(m_Space.image + pos, held - pos, cpmType, d) != DecodeStatus::Ok)
            return DECOMPILE_UNKNOWN_OPCODE;
        // The decoded length covers code and operand. At position 100 with length 4 and 2 operand
        // bytes the code ends at 102 and the next instruction starts at 104.
        const std::size_t opcodeEnd = pos + static_cast<std::size_t>(d.length - d.operandBytes);
        pos += static_cast<std::size_t>(d.length);
        const bool direct = d.usi != nullptr;

        int rowIndex = d.row;
        const std::string_view matched = set.Row(rowIndex).Mnemonic();
        // An "E" also closes the earlier processes, so only one that lies beyond the highest
        // process entry ends the loop.
        const bool lastInstruction = matched == "E" && opcodeEnd > last;
        int form = d.form;
        if (matched == "NOP" || matched == "E")
            form = FORM_NUMBER;
        // This keeps pointing at the form that was decoded, even when the row index moves on
        // below; its code and flags are compared and used from here on.
        const InstrForm& used = set.Row(rowIndex).forms[form];
        const std::uint32_t flags = used.Flags();

        const int width = d.operandBytes;
        const std::uint64_t operand = d.operand;
        std::uint32_t value = static_cast<std::uint32_t>(operand);

        // Bit 5 picks the following entry only when it shares the code (CHG and CHGS); WAC and
        // LAC keep theirs as the "S" of the register letter.
        if ((flags & kRegisterLetter) && (value & 0x20) && rowIndex + 1 < set.Count() &&
            set.Row(rowIndex + 1).forms[form].opcode == used.opcode) {
            // The bit is removed so that it does not show up again as an "S": 0x21 becomes 1,
            // which prints as B.
            ++rowIndex;
            value &= ~0x20u;
        }
        std::string mnemonic(set.Row(rowIndex).Mnemonic());

        std::string operandText;
        char areaLetter = 0;
        char bitChar = 0;
        char number[64] = {};
        const bool registerLetter = (flags & kRegisterLetter) != 0;
        // Under CHG in the first table the operands 128 and 192 stand for instructions of their
        // own. They must be kept from the register branch, where their low three bits would print
        // as A.
        const bool chgSubCode = !tableB && mnemonic == "CHG" && (value == 128 || value == 192);
        if (direct) {
            // The letter U also lets the symbol search below run. A value of 0x12 gives "U$12", or
            // "UW$12" in the word form.
            areaLetter = 'U';
            std::snprintf(number, sizeof number, "$%X", value);
            operandText = std::string("U") + (form == FORM_WORD ? "W" : "") + number;
        } else if (registerLetter && !chgSubCode) {
            // The low three bits choose A to H, and bit 5 adds the S: 0x22 gives "CS".
            operandText = std::string(1, char('A' + (value & 7))) + ((value & 0x20) ? "S" : "");
        } else if ((flags & kSubCode) && form == FORM_NONE) {
            // The entry whose implicit operand is this value names the instruction.
            int found = -1;
            for (int r = chgSubCode ? rowIndex + 1 : rowIndex; r < set.Count() && found < 0; ++r) {
                const InstrForm& f0 = set.Row(r).forms[FORM_NONE];
                if (f0.limit == value && f0.opcode == used.opcode && (f0.flags0 & F0_IMPLICIT))
                    found = r;
            }
            if (found < 0)
                return DECOMPILE_UNKNOWN_OPCODE;
            // The operand is part of the instruction's name here, so the operand text stays empty.
            mnemonic = set.Row(found).Mnemonic();
        } else if (chgSubCode) {
            int found = -1;
            for (int r = rowIndex + 1; r < set.Count() && found < 0; ++r) {
                const InstrForm& f0 = set.Row(r).forms[FORM_NONE];
                if (f0.limit == value && f0.opcode == used.opcode)
                    found = r;
            }
            if (found < 0)
                return DECOMPILE_UNKNOWN_OPCODE;
            mnemonic = set.Row(found).Mnemonic();
        } else if (form != FORM_NONE) {
            if (form == FORM_BIT)
                bitChar = char('0' + d.bit);
            // A sub-index takes the place of the bit number after the dot.
            if (d.subIndex >= 0)
                bitChar = char('0' + d.subIndex);
            std::uint32_t shown = value;
            if (form <= FORM_QUAD)
                AreaOfValue(tableB, used.areas, value, areaLetter, shown);
            if (width == 8 && (flags & kFloat)) {
                // A double immediate as its value: its bits in decimal would read back as an integer
                // converted to a double.
                double d;
                std::memcpy(&d, &operand, 8);
                // The # flag keeps the decimal point, so 1 is written as 1.0000000000000000 and
                // not as an integer.
                std::snprintf(number, sizeof number, "%#.17g", d);
            } else if (width == 8 && operand != 0)
                std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(operand));
            else if (flags & kFloat) {
                float f;
                std::memcpy(&f, &value, 4);
                std::snprintf(number, sizeof number, "%#-13.7g", double(f));
            } else
                std::snprintf(number, sizeof number, "%u", shown);
            // The text is built as area letter, width letter, number and bit: "DW16" for a word,
            // "D16.3" for bit 3 of a byte.
            if (areaLetter) {
                operandText += areaLetter;
                if (form == FORM_WORD)
                    operandText += 'W';
                else if (form == FORM_LONG)
                    operandText += 'L';
                else if (form == FORM_QUAD)
                    operandText += 'Q';
            }
            operandText += number;
            if (bitChar) {
                operandText += '.';
                operandText += bitChar;
            }
        }
        if (useSymbols && areaLetter && areaLetter != 'L' && areaLetter != ' ') {
            if (SymbolName* s = FindCodeSymbol(operandText)) {
                std::string name = s->GetName();
                // When the symbol found belongs to the byte, the bit is added to its name: D16.3
                // with a symbol Motor on D16 becomes "Motor.3". A symbol defined as D16.3 itself
                // is used as it is.
                std::size_t dot = operandText.find('.');
                // A symbol of the byte names the bit with its "." part.
                if (dot != std::string::npos && std::strcmp(s->GetDefinition(), operandText.c_str()) != 0)
                    name += operandText.substr(dot);
                operandText = name;
            }
        }

        if (mnemonic == "P")
            out.Put("\n;****************************\n");
        const bool atStart = (flags & kAtLineStart) != 0;
        // Ordinary instructions are indented and have a tab before the operand. Forms marked for
        // the line start begin in the first column, unless they are also marked as indented or are
        // LINK, and take a blank instead.
        if (!atStart || (flags & kIndented) || mnemonic == "LINK")
            out.Put('\t');
        out.Put(mnemonic);
        out.Put(atStart ? ' ' : '\t');
        out.Put(operandText);
        out.Put('\n');
        // Tested after the line is written, so the final "E" still appears in the text.
        if (lastInstruction)
            break;
    }
    return finish();
}
