#include "compiler/decompiler/KvDecompiler.h"

#include "compiler/CompileResults.h"
#include "compiler/CpmOptions.h"
#include "FormRules.h"
#include "compiler/isa/InstructionSet.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvMsgTable.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "support/DecodedWords.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Appends the low width bytes of v, highest first, and drops what lies above them: 0x1A with width
// 2 gives 00 1A. Width 0 appends nothing, and width may be at most 8, the size of v.
void PutBE(Bytes& out, std::uint64_t v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Gives the place where an area starts in the operand address space, which differs between large
// and small types. RW12 is 640 + 12 = 652 on a small type and 0x6000 + 12 = 0x600C on a large one.
// Letters without an entry, such as T and L, give 0, so their operand is the bare number.
std::uint32_t AreaBase(int type, char letter)
{
    static const std::map<char, std::uint32_t> a = {{'X', 0}, {'Y', 128}, {'S', 256}, {'D', 384}, {'R', 640}};
    static const std::map<char, std::uint32_t> b = {
        {'X', 0}, {'Y', 0x2000}, {'S', 0x4000}, {'D', 0x5800}, {'R', 0x6000}};
    auto& m = LargeType(type) ? b : a;
    auto it = m.find(letter);
    return it == m.end() ? 0 : it->second;
}

// One instruction in program bytes: the form's opcode with a bit or sub-index, then the operand.
Bytes Encode(int type, const InstrForm& f, int form, std::uint64_t operand, int bit = 0, int sub = 0)
{
    std::uint16_t opcode = f.opcode;
    // The bit number goes into the opcode from bit 7 upwards: bit 5 adds 5 << 7 = 0x280. Forms
    // flagged F0_NOBITMERGE keep their opcode as it is.
    if (form == FORM_BIT && !(f.flags0 & F0_NOBITMERGE))
        opcode = static_cast<std::uint16_t>(opcode | bit << 7);
    // Large types hold the sub-index in the opcode from bit 2. Small types hold it in the top two
    // bits of a 16-bit operand: RW10.2 is 650 = 0x28A with 2 << 14 = 0x8000 added, so 0x828A.
    if (LargeType(type) && (f.flags0 & F0_SUBINDEX))
        opcode = static_cast<std::uint16_t>(opcode | sub << 2);
    else if (f.flags0 & F0_SUBINDEX)
        operand |= std::uint64_t(sub) << 14;
    std::uint8_t code[2];
    // Returns how many of the two bytes are in use. The extended flag is passed on for small types
    // only; large types ignore F1_EXTENDED here.
    int n = EncodeOpcode(opcode, (f.flags1 & F1_EXTENDED) && !LargeType(type), type, true, code);
    Bytes out(code, code + n);
    PutBE(out, operand, OperandBytes(f, form, type));
    return out;
}

// A program image laid out as the linker lays it out, for any central-unit type.
struct ImageSpec {
    int type = 0;
    std::map<int, Bytes> processes;   // process number -> code
    std::vector<std::uint8_t> system; // system block; 20 bytes made up when empty
    Bytes data;
    std::map<int, Bytes> tables;      // table number -> data
    Bytes units;                      // unit records or module area
    std::string name = "DEMO", version = "1.2";
};

// Brings the image to an even length for type 0 and for types from 5 up, so that the next block
// starts at an even offset. Types 1 to 4 are packed without gaps.
void Pad(Bytes& image, int type)
{
    if ((type == 0 || type >= 5) && image.size() % 2)
        image.push_back(0);
}

// Lays the blocks out one after another and notes each offset in w just before appending the
// block, so the order of these statements is the layout. Types other than 7 have the code first
// and the process table behind it; type 7 has the table first and the code near the end. The
// return value is the length without the 42 header bytes, the total that the progress test
// expects.
std::uint32_t Install(const ImageSpec& spec)
{
    const int type = spec.type;
    Bytes image(kProgramHeaderSize, 0);
    std::uint16_t w[21] = {};
    w[0] = 42;
    w[2] = 58;
    w[3] = 42;
    w[6] = 130;
    Bytes code;
    // One slot for each process number from 0 to 64. Process numbers in a spec must stay in this
    // range, as they index the array directly.
    std::uint32_t proc[65] = {};
    for (auto& [p, bytes] : spec.processes) {
        proc[p] = static_cast<std::uint32_t>(code.size()) + 1;   // +1: 0 means "no process"
        code.insert(code.end(), bytes.begin(), bytes.end());
    }
    Bytes system = spec.system;
    if (system.empty()) {
        system.assign(20, 0);
        system[14] = 0x02;
        system[15] = 15;
        system[16] = 25;
    }
    // Written also into a block the test supplies, so the type letter agrees with spec.type. The
    // block must therefore be at least 3 bytes long.
    system[2] = static_cast<std::uint8_t>(GetCpmTypeLetter(type));
    // Fields sit at fixed offsets and are copied without a length check: the name has 17 bytes
    // before the version starts, and the version 4 before the next text at 21.
    Bytes id(58, 0);
    std::memcpy(id.data(), spec.name.data(), spec.name.size());
    std::memcpy(id.data() + 17, spec.version.data(), spec.version.size());
    std::memcpy(id.data() + 21, "tARN", 4);
    // Bytes 26 to 28 are 4, 0 and 4, which the header test reads back as V4.0.4.
    id[26] = 0x04;
    id[28] = 0x04;
    std::memcpy(id.data() + 37, " 1. 2.24", 8);
    std::memcpy(id.data() + 46, "10:20:30", 8);

    // Writes 65 entries, 4 bytes wide for type 7 and 2 bytes otherwise. The stored 1 is taken off
    // again and the start of the code added: code offset 0 is held as 1 and written as 42 when the
    // code starts at 42. A missing process is written as 0.
    auto processTable = [&](std::uint32_t codeAt) {
        w[5] = static_cast<std::uint16_t>(image.size());
        for (int p = 0; p < 65; ++p)
            PutBE(image, proc[p] ? proc[p] - 1 + codeAt : 0, type == 7 ? 4 : 2);
    };
    std::size_t procTableAt = 0;
    if (type != 7) {
        image.insert(image.end(), code.begin(), code.end());
        Pad(image, type);
        // The code was appended directly behind the header, so its first byte is at 42.
        processTable(42);
    } else {
        // The table must stand before the code whose addresses it holds, so its place is
        // remembered and its 260 bytes are filled in later.
        procTableAt = image.size();
        processTable(0);   // patched below, once the code's place is known
    }
    w[1] = static_cast<std::uint16_t>(image.size());
    image.insert(image.end(), id.begin(), id.end());
    w[17] = static_cast<std::uint16_t>(image.size());
    w[18] = static_cast<std::uint16_t>(spec.units.size());
    image.insert(image.end(), spec.units.begin(), spec.units.end());
    // Type 7 evens out the unit area here; for other types the system block follows the units
    // directly.
    if (type == 7 && image.size() % 2)
        image.push_back(0);
    w[7] = static_cast<std::uint16_t>(image.size());
    w[9] = static_cast<std::uint16_t>(image.size());
    w[10] = static_cast<std::uint16_t>(system.size());
    image.insert(image.end(), system.begin(), system.end());
    Pad(image, type);
    w[11] = static_cast<std::uint16_t>(image.size());
    w[12] = static_cast<std::uint16_t>(spec.data.size());
    image.insert(image.end(), spec.data.begin(), spec.data.end());
    Pad(image, type);
    // Table data: in the image for types 0 to 4, in the table space (first two bytes free) else.
    const bool separate = type >= 5;
    // The two free bytes make the first table of the separate space start at offset 2. Offset 0
    // can then mean "no such table" in the directory.
    Bytes tableData(separate ? 2 : 0, 0);
    // The directory reaches up to the highest table number, gaps included. With table 4 alone, m
    // is 5 and entries 0 to 3 are written as 0.
    int m = spec.tables.empty() ? 0 : spec.tables.rbegin()->first + 1;
    std::vector<std::uint32_t> entry(static_cast<std::size_t>(m), 0);
    for (auto& [t, bytes] : spec.tables) {
        // The entry points at the 2-byte length in front of the data, not at the data itself.
        entry[static_cast<std::size_t>(t)] = static_cast<std::uint32_t>(tableData.size());
        PutBE(tableData, bytes.size(), 2);
        tableData.insert(tableData.end(), bytes.begin(), bytes.end());
        PutBE(tableData, 0, 2);   // byte sum, not read back
    }
    w[13] = static_cast<std::uint16_t>(image.size());
    w[14] = static_cast<std::uint16_t>(2 * m);
    // Must be worked out before the directory is appended: table data in the image follows the
    // directory of 2 * m bytes and the 2-byte checksum place. With m = 4 it begins 10 bytes after
    // the present end.
    const std::size_t base = separate ? 0 : image.size() + 2 * m + 2;
    for (int t = 0; t < m; ++t)
        PutBE(image, spec.tables.count(t) ? entry[static_cast<std::size_t>(t)] + base : 0, 2);
    // The code's place is known only now, after the other blocks, so the process table written
    // earlier can be completed.
    if (type == 7) {
        const std::uint32_t codeAt = static_cast<std::uint32_t>(image.size());
        image.insert(image.end(), code.begin(), code.end());
        Pad(image, type);
        // Overwrites the earlier table in place, 4 bytes an entry with the highest byte first,
        // using the same rule as processTable: 0 for a missing process, otherwise its offset in
        // the code plus the start of the code.
        for (int p = 0; p < 65; ++p) {
            std::uint32_t v = proc[p] ? proc[p] - 1 + codeAt : 0;
            for (int i = 0; i < 4; ++i)
                image[procTableAt + 4 * p + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        }
        // The length word of type 7 counts units of 16 bytes, so the body is filled up to a
        // multiple of 16. Steps of two bytes can reach this because Pad has just made the length
        // even; with an odd length the loop would not end.
        while ((image.size() - 42) % 16)
            PutBE(image, 0, 2);
    } else {
        PutBE(image, 0, 2);   // checksum place
        if (!separate) {
            image.insert(image.end(), tableData.begin(), tableData.end());
            Pad(image, type);
        }
    }
    const std::uint32_t body = static_cast<std::uint32_t>(image.size() - 42);
    // For type 7 the division loses nothing, as the body was just filled up to a multiple of 16.
    w[4] = static_cast<std::uint16_t>(type == 7 ? body / 16 : body);
    // The size of the table space when the tables have their own, otherwise the size of the whole
    // image, which then ends with the table data.
    w[19] = static_cast<std::uint16_t>(separate ? tableData.size() : image.size());
    ProgSpaceStr* space = ProgSpaceClass::GetProgSpace();
    // Wipes what a longer image of an earlier run would leave behind the new one.
    std::memset(space->image, 0, kProgramImageSize);
    std::memcpy(space->image, image.data(), image.size());
    for (int n = 0; n < 20; ++n)
        SetHeaderWord(space->image, n, w[n]);
    // SetImage gets just the length and the tables, so the image bytes are those copied above.
    // This order relies on Clear leaving them in place.
    GetTheProgSpace()->Clear();
    GetTheProgSpace()->SetImage(static_cast<std::uint32_t>(image.size()),
                                separate && !spec.tables.empty() ? tableData.data() : nullptr);
    return body;
}

// A file that cannot be opened reads as an empty string. A check that some text is absent would
// then pass too, so such checks stand next to one for text that must be there. Binary mode keeps
// line ends as written.
std::string ReadFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Line ends are removed. A newline at the end of the text does not give an extra empty line, and a
// last line without one still counts.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

const InstructionSet& SetOf(int type) { return InstructionSet::ForCpmType(type); }

// Can a program of this type hold the form, and is it one the test writes as an instruction?
bool WrittenForm(int type, const InstrRow& row, int form)
{
    if (!LargeType(type) && row.Mnemonic() == "WR" && form == FORM_NUMBER)
        return false;   // stands for the USI references
    if (row.Mnemonic() == "P" || row.Mnemonic() == "E")
        return false;   // the test writes the process frame itself
    return ProgramForm(type, row, form);
}

// Every form of the type's table with each operand kind it takes.
Bytes EveryForm(int type)
{
    const InstructionSet& set = SetOf(type);
    Bytes code;
    auto add = [&](const Bytes& b) { code.insert(code.end(), b.begin(), b.end()); };
    for (int r = 0; r < set.Count(); ++r) {
        const InstrRow& row = set.Row(r);
        for (int form = 0; form < FORM_COUNT; ++form) {
            if (!WrittenForm(type, row, form))
                continue;
            const InstrForm& f = row.forms[form];
            if (form == FORM_NONE) {
                // A form flagged F0_IMPLICIT carries its fixed operand in limit. Reassemble
                // encodes a line without operand by the same rule, so both sides give the same
                // bytes.
                add(Encode(type, f, form, (f.flags0 & F0_IMPLICIT) ? f.limit : 0));
            } else if (form == FORM_NUMBER) {
                if (f.flags1 & F1_REGLETTER) {
                    // The low three bits choose the letter from A to H and 0x20 adds the S: 3 is
                    // D, 0x27 is HS. The values take the first, the last and a middle letter.
                    for (unsigned v : {0u, 3u, 7u, 0x20u, 0x27u}) {
                        if (row.Mnemonic() == "CHGS" && v < 0x20)
                            continue;   // CHGS holds its letters with bit 5 set
                        add(Encode(type, f, form, v));
                    }
                    continue;
                }
                // 7 is the usual operand. Wider immediates get a value that needs more than 16
                // bits, so a lost high part would show. A form with a limit below 7 gets that
                // limit, and a limit of 0 counts as none.
                std::uint64_t v = 7;
                if (f.flags2 & F2_FLOAT)
                    v = 0;   // floats are printed rounded; zero reads back exactly
                else if (f.flags2 & F2_IMM64)
                    v = 0x123456789ull;
                else if (f.flags1 & F1_IMM32)
                    v = 0x12345;
                else if (f.limit && f.limit < 7)
                    v = f.limit;
                add(Encode(type, f, form, v));
            } else {
                for (char letter : std::string("XYSDRTL")) {
                    static const std::map<char, std::uint16_t> masks = {{'X', AREA_X}, {'Y', AREA_Y},
                                                                        {'S', AREA_S}, {'D', AREA_D},
                                                                        {'R', AREA_R}, {'T', AREA_T},
                                                                        {'L', AREA_L}};
                    if (!(f.areas & masks.at(letter)))
                        continue;
                    // Small addresses that differ for T, L and the other areas, so that a mixed-up
                    // area shows in the result.
                    std::uint32_t address = letter == 'T' ? 2 : letter == 'L' ? 5 : 3;
                    std::uint64_t value = AreaBase(type, letter) + address;
                    // Bit 5 and sub-index 2 are not 0, so the round trip fails if either gets lost
                    // between the opcode and the text.
                    const int bit = form == FORM_BIT ? 5 : 0;
                    const int sub = (f.flags0 & F0_SUBINDEX) ? 2 : 0;
                    add(Encode(type, f, form, value, bit, sub));
                    // A wide X operand may go past 0x2000, where area Y starts for other forms.
                    // 0x3000 must come back as X12288 and not as a Y address.
                    if (letter == 'X' && LargeType(type) && (f.areas & AREA_XWIDE))
                        add(Encode(type, f, form, 0x3000, bit, sub));
                }
            }
        }
    }
    // The USI references are not taken from the table: four opcodes, each followed by the 2-byte
    // address 0x1A. Reassemble handles them in its own branch for operands starting with U.
    if (!LargeType(type) && (type == 1 || type == 2 || type == 4 || type == 5)) {
        for (std::uint16_t op : {940, 948, 956, 964}) {
            std::uint8_t b[2];
            int n = EncodeOpcode(op, false, type, true, b);
            add(Bytes(b, b + n));
            PutBE(code, 0x1A, 2);
        }
    }
    return code;
}

Bytes ProcessFrame(int type, int process, const Bytes& body)
{
    // Both P and E carry the process number as their operand. The rows are used without a check,
    // so the instruction set of the type must hold both.
    const InstructionSet& set = SetOf(type);
    Bytes code = Encode(type, set.Find("P")->forms[FORM_NUMBER], FORM_NUMBER, unsigned(process));
    code.insert(code.end(), body.begin(), body.end());
    Bytes e = Encode(type, set.Find("E")->forms[FORM_NUMBER], FORM_NUMBER, unsigned(process));
    code.insert(code.end(), e.begin(), e.end());
    return code;
}

// Reads one decompiled code line back into bytes, the way the assembler reads these forms.
bool Reassemble(int type, const std::string& line, Bytes& out, std::string& why)
{
    // Appends the bytes to out and returns true, or sets why and returns false with out unchanged.
    // The line must hold a mnemonic; CodeLines has already dropped empty lines and comments.
    const InstructionSet& set = SetOf(type);
    std::size_t i = line.find_first_not_of("\t ");
    std::size_t end = line.find_first_of("\t ", i);
    std::string mnemonic = line.substr(i, end - i);
    // Tabs and blanks both separate, so "P 0" and "\tLD\tX3.5" are read alike. A line that ends
    // after its mnemonic, or with just a tab as in "\tPRV\t", gives an empty operand.
    std::string operand = end == std::string::npos ? "" : line.substr(line.find_first_not_of("\t ", end) == std::string::npos ? line.size() : line.find_first_not_of("\t ", end));
    while (!operand.empty() && (operand.back() == ' ' || operand.back() == '\t'))
        operand.pop_back();
    int r = set.IndexOf(mnemonic);
    if (r < 0) {
        why = "unknown mnemonic " + mnemonic;
        return false;
    }
    const InstrRow* row = &set.Row(r);
    auto put = [&](const Bytes& b) {
        out.insert(out.end(), b.begin(), b.end());
        return true;
    };
    if (operand.empty()) {
        const InstrForm& f = row->forms[FORM_NONE];
        return put(Encode(type, f, FORM_NONE, (f.flags0 & F0_IMPLICIT) ? f.limit : 0));
    }
    const InstrForm& numberForm = row->forms[FORM_NUMBER];
    // Has to come before the area letters, since U is not an area. The hexadecimal digits start at
    // index 2, or at index 3 when a W follows the U.
    if (operand[0] == 'U') {
        const bool word = operand[1] == 'W';
        // LD takes 940 for a byte and 948 for a word. Any other mnemonic counts as the writing
        // one, with 956 and 964.
        std::uint16_t op = mnemonic == "LD" ? (word ? 948 : 940) : (word ? 964 : 956);
        std::uint8_t b[2];
        int n = EncodeOpcode(op, false, type, true, b);
        put(Bytes(b, b + n));
        PutBE(out, std::stoul(operand.substr(word ? 3 : 2), nullptr, 16), 2);
        return true;
    }
    // The length test keeps "D4" out of this branch: it starts with a register letter too, but is
    // an address in area D. A single letter, or a letter with S, is a register.
    if ((numberForm.flags1 & F1_REGLETTER) && operand[0] >= 'A' && operand[0] <= 'H' &&
        (operand.size() == 1 || operand == std::string(1, operand[0]) + "S")) {
        // "DS" gives 3 + 32 = 35 = 0x23. For CHGS the 32 comes from the mnemonic, so "CHGS D"
        // gives 0x23 as well.
        unsigned v = unsigned(operand[0] - 'A') + (operand.size() == 2 ? 32 : 0) + (mnemonic == "CHGS" ? 32 : 0);
        return put(Encode(type, numberForm, FORM_NUMBER, v));
    }
    if (std::isdigit(static_cast<unsigned char>(operand[0]))) {
        // Floats are read as 0 whatever their digits say, which is enough because EveryForm
        // encodes 0 for them.
        std::uint64_t v = operand.find('.') != std::string::npos ? 0 : std::stoull(operand);
        return put(Encode(type, numberForm, FORM_NUMBER, v));
    }
    char letter = operand[0];
    std::size_t p = 1;
    int form = FORM_BYTE;
    if (operand[p] == 'W')
        form = FORM_WORD, ++p;
    else if (operand[p] == 'L')
        form = FORM_LONG, ++p;
    else if (operand[p] == 'Q')
        form = FORM_QUAD, ++p;
    // Without a dot the count passed to substr is larger than the rest of the string, so the
    // address is read to the end.
    std::size_t dot = operand.find('.');
    std::uint32_t address = static_cast<std::uint32_t>(std::stoul(operand.substr(p, dot - p)));
    // -1 means "no dot" and is kept apart from bit 0: D6 is a byte, D6.0 a bit. A dot after a
    // width letter, as in RW10.2, leaves the width alone and gives a sub-index.
    int bit = dot == std::string::npos ? -1 : operand[dot + 1] - '0';
    if (bit >= 0 && form == FORM_BYTE)
        form = FORM_BIT;
    // A row with a form flagged F0_TABLENEXT that takes no T operand itself leaves table operands
    // to the row behind it. The change of row must come before the form is picked below.
    if (letter == 'T') {
        for (int g = FORM_BIT; g <= FORM_QUAD; ++g)
            if ((row->forms[g].flags0 & F0_TABLENEXT) && !(row->forms[g].areas & AREA_T)) {
                row = &set.Row(r + 1);
                break;
            }
    }
    const InstrForm& f = row->forms[form];
    if (!row->HasForm(form)) {
        why = "no form " + std::to_string(form) + " of " + mnemonic;
        return false;
    }
    std::uint64_t value = AreaBase(type, letter) + address;
    const bool sub = (f.flags0 & F0_SUBINDEX) != 0;
    // The number after the dot goes to the sub-index or to the bit, depending on the form, and the
    // other one is 0. max turns the -1 of an operand without a dot into 0.
    return put(Encode(type, f, form, value, sub ? 0 : std::max(bit, 0), sub ? std::max(bit, 0) : 0));
}

class DecompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string abbr;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbr));
        NewCompileResults();
        // An array and not a pointer to a literal, because mkdtemp writes the generated name into
        // it.
        char templ[] = "/tmp/korvel-decompiler-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
        previous = fs::current_path();
        fs::current_path(folder);
    }
    void TearDown() override
    {
        // The test leaves the folder before deleting it, so the process is not left in a directory
        // that no longer exists.
        fs::current_path(previous);
        fs::remove_all(folder);
        FreeCompileResults();
    }

    int Run(bool useSymbols = false, const std::atomic<bool>* cancel = nullptr)
    {
        KvDecompiler d(*GetTheProgSpace(), GetTheLookupTable());
        return d.Decompile([this](std::uint32_t total, std::uint32_t done) { posts.push_back({total, done}); },
                           useSymbols, cancel);
    }

    // The code lines of DECOMPIL.380 (after the includes, before the closing message).
    std::vector<std::string> CodeLines()
    {
        std::vector<std::string> out;
        bool inCode = false;
        for (const std::string& l : Lines(ReadFile(KvDecompiler::kMainFile))) {
            // The include of the data file is the last line before the code. If it was not
            // written, the result is empty, and callers check the number of lines before they
            // index.
            if (l.rfind("#include\tDECOMPIL.DAT", 0) == 0) {
                inCode = true;
                continue;
            }
            if (!inCode || l.empty() || l[0] == ';')
                continue;
            out.push_back(l);
        }
        return out;
    }

    void Define(const char* text, int kind = SYMKIND_PLAIN)
    {
        // Define takes a pointer to writable text, so the literal is copied first.
        std::string t = text;
        ASSERT_NE(GetTheLookupTable()->Define(t.data(), 0, 1, "", KvLookupTable::kGlobal, kind, 0), nullptr) << text;
    }

    fs::path folder, previous;
    // Total first, then done, in the order the callback receives them.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> posts;
};

// Every form a program may use, per central-unit type: decompiled, read back, the same code bytes.
TEST_F(DecompilerTest, EveryFormOfEveryTypeReadsBackToTheSameCode)
{
    for (int type = 0; type < kCpmTypeCount; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        ImageSpec spec;
        spec.type = type;
        // The same body goes into processes 0 and 3, so the second start address and the step over
        // the unused numbers 1 and 2 are tested as well.
        Bytes body = EveryForm(type);
        spec.processes[0] = ProcessFrame(type, 0, body);
        spec.processes[3] = ProcessFrame(type, 3, body);
        Install(spec);
        ASSERT_EQ(Run(), DECOMPILE_OK);
        Bytes again;
        for (const std::string& line : CodeLines()) {
            std::string why;
            ASSERT_TRUE(Reassemble(type, line, again, why)) << line << ": " << why;
        }
        // The processes are written in ascending order, so the expected bytes are those of process
        // 0 followed by those of process 3.
        Bytes expected = spec.processes[0];
        expected.insert(expected.end(), spec.processes[3].begin(), spec.processes[3].end());
        // Equal lengths are asserted first, because the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(again.size(), expected.size());
        // Guards against passing with next to nothing: if EveryForm skipped most of the table, the
        // bytes would still match.
        EXPECT_GT(CodeLines().size(), LargeType(type) ? 1000u : 500u);
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(again[i], expected[i]) << "byte " << i;
        EXPECT_NE(ReadFile(KvDecompiler::kMainFile).find("; Decompilation finished succesfully."), std::string::npos);
    }
}

// The first six members are the arguments for Encode; expected is the whole written line with its
// tabs.
struct LineCase {
    int type;
    const char* mnemonic;
    int form;
    std::uint64_t operand;
    int bit;
    int sub;
    const char* expected;
};

// The written line of single instructions: letters, widths, bits, sub-indexes, registers.
TEST_F(DecompilerTest, InstructionLines)
{
    // The mnemonic names the row used for encoding, and the text may show another one. CHG with
    // 0x23 is written as CHGS D because bit 5 is set, CHG with 128 as PRV, and BRD with the
    // implicit operand 2 as BRC. On type 0, 640 + 12 is RW12; on type 6, 0x6000 + 12 gives the
    // same text.
    const LineCase cases[] = {
        {0, "LD", FORM_BIT, 3, 5, 0, "\tLD\tX3.5"},
        {0, "LD", FORM_WORD, 640 + 12, 0, 0, "\tLD\tRW12"},
        {0, "LD", FORM_BYTE, 384 + 4, 0, 0, "\tLD\tD4"},
        {1, "LD", FORM_BYTE, 128 + 1, 0, 0, "\tLD\tY1"},
        {6, "LD", FORM_WORD, 0x6000 + 12, 0, 0, "\tLD\tRW12"},
        {6, "LD", FORM_BYTE, 0x4000 + 7, 0, 0, "\tLD\tS7"},
        {6, "LDX", FORM_BYTE, 0x3000, 0, 0, "\tLDX\tX12288"},
        {0, "TON", FORM_WORD, 640 + 10, 0, 2, "\tTON\tRW10.2"},
        {6, "TON", FORM_WORD, 0x6000 + 10, 0, 3, "\tTON\tRW10.3"},
        {0, "WAC", FORM_NUMBER, 0x23, 0, 0, "\tWAC\tDS"},
        {0, "CHG", FORM_NUMBER, 0x23, 0, 0, "\tCHGS\tD"},
        {0, "CHG", FORM_NUMBER, 128, 0, 0, "\tPRV\t"},
        {0, "BRD", FORM_NONE, 2, 0, 0, "\tBRC\t"},
        {7, "CHG", FORM_NUMBER, 0x02, 0, 0, "\tCHG\tC"},
        {0, "L", FORM_NUMBER, 5, 0, 0, "L 5"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(std::string(c.mnemonic) + " type " + std::to_string(c.type));
        const InstructionSet& set = SetOf(c.type);
        const InstrRow* row = set.Find(c.mnemonic);
        ASSERT_NE(row, nullptr);
        ImageSpec spec;
        spec.type = c.type;
        spec.processes[0] = ProcessFrame(c.type, 0, Encode(c.type, row->forms[c.form], c.form, c.operand, c.bit, c.sub));
        Install(spec);
        ASSERT_EQ(Run(), DECOMPILE_OK);
        std::vector<std::string> lines = CodeLines();
        // The P line, the instruction and the E line; asserted before the lines are indexed.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "P 0");
        EXPECT_EQ(lines[1], c.expected);
        EXPECT_EQ(lines[2], "E 0");
    }
}

// The words of tests/support/DecodedWords.h written as DecodeInstruction reads them; a code of no
// row stops the decompiler.
TEST_F(DecompilerTest, DecodedWordsAreWrittenAsDecoded)
{
    for (const DecodedWord& w : DecodedWords()) {
        SCOPED_TRACE(w.name);
        ImageSpec spec;
        spec.type = w.cpmType;
        spec.processes[0] = ProcessFrame(w.cpmType, 0, w.code);
        Install(spec);
        if (w.status != DecodeStatus::Ok) {
            // The same words that the instruction decoder refuses must stop the whole run, so
            // there is no line to compare for them.
            EXPECT_EQ(Run(), DECOMPILE_UNKNOWN_OPCODE);
            continue;
        }
        ASSERT_EQ(Run(), DECOMPILE_OK);
        std::vector<std::string> lines = CodeLines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], w.text);
    }
}

TEST_F(DecompilerTest, MainFileHeaderOptionsAndSeparators)
{
    ImageSpec spec;
    spec.type = 1;
    spec.system.assign(20, 0);
    spec.system[14] = 0x02 | 0x14 | 0x08;
    // The two times are held in tens of milliseconds: 15 becomes AlarmTime 150 and 25 becomes
    // MaxCycleTime 250.
    spec.system[15] = 15;
    spec.system[16] = 25;
    spec.system[17] = 1;
    spec.system[18] = 0x01;
    // The length of the remanent zone is stored high byte first: 0x01 and 0x02 make 0x0102 = 258.
    spec.system[19] = 0x02;
    const InstrRow* nop = SetOf(1).Find("NOP");
    spec.processes[0] = ProcessFrame(1, 0, {});
    spec.processes[3] = ProcessFrame(1, 3, Encode(1, nop->forms[FORM_NUMBER], FORM_NUMBER, 9));
    Install(spec);
    ASSERT_EQ(Run(), DECOMPILE_OK);
    const std::string expected =
        "#program\tDEMO, V1.2\n"
        "; Compiler: tARN V4.0.4 \n"
        "; Date and time of compilation:  1. 2.24, 10:20:30\n"
        "\n"
        "#useoption CPM = 1              ; CPM type: S\n"
        "#useoption RemZone = 258        ; the remanent zone length\n"
        "#useoption AlarmTime = 150      ; first alarm [milisec]\n"
        "#useoption MaxCycleTime = 250   ; maximum cycle [milisec]\n"
        "#useoption PLCstart = 1         ; cold start\n"
        "#useoption BlockOut = 2         ; outputs externaly blocked by level '1' on input MS\n"
        "#useoption EnableRun = 1        ; program execution externaly blocked by label '0' on input SP\n";
    const std::string text = ReadFile(KvDecompiler::kMainFile);
    ASSERT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find("#useoption ProtTable = 1"), std::string::npos);
    // The system block has exactly 20 bytes, so the list of extended constants must not appear.
    EXPECT_EQ(text.find("Kons["), std::string::npos);
    // One long search text proves the order and the spacing together: the includes, a separator
    // before each process, the closing message. Processes 1 and 2 do not exist and leave no trace.
    EXPECT_NE(text.find("\n\n#include\tDECOMPIL.DEF\n#include\tDECOMPIL.DAT\n\n"
                        "\n;****************************\nP 0\nE 0\n"
                        "\n;****************************\nP 3\n\tNOP\t9\nE 3\n"
                        "\n\n; Decompilation finished succesfully.\n\n"),
              std::string::npos)
        << text;
}

TEST_F(DecompilerTest, ExtendedConstantsAreListed)
{
    ImageSpec spec;
    spec.type = 0;
    // Bytes from index 20 on count as extended constants. With 22 bytes two of them are listed,
    // under their index in the block.
    spec.system.assign(22, 0);
    spec.system[20] = 0xAB;
    spec.system[21] = 0x05;
    spec.processes[0] = ProcessFrame(0, 0, {});
    Install(spec);
    ASSERT_EQ(Run(), DECOMPILE_OK);
    EXPECT_NE(ReadFile(KvDecompiler::kMainFile)
                  .find("\n; program includes extended set of 'K' constants.\n; Kons[20] = $AB\n; Kons[21] = $05\n"),
              std::string::npos);
}

TEST_F(DecompilerTest, TypeOneExtendedByteDecodesTheExtendedForm)
{
    const InstructionSet& set = SetOf(1);
    // The first extended form of a type-1 program.
    for (int r = 0; r < set.Count(); ++r) {
        const InstrRow& row = set.Row(r);
        for (int form = 0; form < FORM_COUNT; ++form) {
            // Looks for an extended form without any operand, so the encoded instruction is just
            // the prefix and one code byte, as asserted below.
            if (!WrittenForm(1, row, form) || !(row.forms[form].flags1 & F1_EXTENDED) || form != FORM_NONE ||
                (row.forms[form].flags0 & F0_IMPLICIT))
                continue;
            ImageSpec spec;
            spec.type = 1;
            Bytes code = Encode(1, row.forms[form], form, 0);
            ASSERT_EQ(code.size(), 2u);
            ASSERT_EQ(code[0], 0xFD);
            spec.processes[0] = ProcessFrame(1, 0, code);
            Install(spec);
            ASSERT_EQ(Run(), DECOMPILE_OK);
            EXPECT_EQ(CodeLines().at(1), "\t" + std::string(row.Mnemonic()) + "\t");
            // One such form is enough. Leaving here keeps the FAIL after the loops for the case
            // that the table holds none, so the test cannot pass without having checked anything.
            return;
        }
    }
    FAIL() << "no extended form";
}

TEST_F(DecompilerTest, UnknownOpcodeStopsWithResultThree)
{
    // A table-A code that no entry holds.
    std::uint16_t unknown = 0;
    InstructionSet::Match m;
    for (std::uint16_t v = 4; v < 0x400; v += 4) {
        if (!SetOf(0).FindByOpcode(v, false, m) && v != 940 && v != 948 && v != 956 && v != 964) {
            unknown = v;
            break;
        }
    }
    ASSERT_NE(unknown, 0);
    ImageSpec spec;
    spec.type = 0;
    Bytes body = Encode(0, SetOf(0).Find("NOP")->forms[FORM_NUMBER], FORM_NUMBER, 1);
    // Placed behind a valid NOP, so the test can show that what came before the bad code is still
    // written, while the closing message is not.
    PutBE(body, unknown, 2);
    spec.processes[0] = ProcessFrame(0, 0, body);
    Install(spec);
    EXPECT_EQ(Run(), DECOMPILE_UNKNOWN_OPCODE);
    const std::string text = ReadFile(KvDecompiler::kMainFile);
    EXPECT_NE(text.find("\tNOP\t1\n"), std::string::npos);
    EXPECT_EQ(text.find("Decompilation finished"), std::string::npos);
}

TEST_F(DecompilerTest, CodeEndingBeforeItsLastEIsUnknown)
{
    ImageSpec spec;
    spec.type = 6;
    Bytes body;
    // Process 0 without its "E": the code runs into the image's end.
    body = Encode(6, SetOf(6).Find("P")->forms[FORM_NUMBER], FORM_NUMBER, 0);
    for (int i = 0; i < 2000; ++i) {
        Bytes nop = Encode(6, SetOf(6).Find("NOP")->forms[FORM_NUMBER], FORM_NUMBER, 1);
        body.insert(body.end(), nop.begin(), nop.end());
    }
    spec.processes[0] = body;
    Install(spec);
    // Shortens the image to the header and the code. Type 6 has its code directly behind the
    // header, so 42 + body.size() is the exact end, and the blocks that follow cannot be read as
    // instructions.
    GetTheProgSpace()->SetImage(42 + static_cast<std::uint32_t>(body.size()), nullptr);
    EXPECT_EQ(Run(), DECOMPILE_UNKNOWN_OPCODE);
}

TEST_F(DecompilerTest, CancelStopsWithResultFour)
{
    ImageSpec spec;
    spec.type = 0;
    spec.processes[0] = ProcessFrame(0, 0, {});
    Install(spec);
    // Set before the run starts, so the stop comes at the first look at the flag. The header and
    // the includes are written by then, which the checks below expect.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(Run(false, &cancel), DECOMPILE_CANCELLED);
    const std::string text = ReadFile(KvDecompiler::kMainFile);
    EXPECT_NE(text.find("#include\tDECOMPIL.DAT"), std::string::npos);
    EXPECT_EQ(text.find("Decompilation finished"), std::string::npos);
}

TEST_F(DecompilerTest, FileThatCannotBeCreatedGivesResultTwo)
{
    for (const char* blocked : {KvDecompiler::kDefFile, KvDecompiler::kDatFile, KvDecompiler::kMainFile}) {
        SCOPED_TRACE(blocked);
        // Clears the files and the blocking folder of the previous round; otherwise two names
        // would be blocked at once.
        for (const char* f : {KvDecompiler::kDefFile, KvDecompiler::kDatFile, KvDecompiler::kMainFile})
            fs::remove_all(f);
        fs::create_directory(blocked);   // a folder in the way
        ImageSpec spec;
        spec.processes[0] = ProcessFrame(0, 0, {});
        Install(spec);
        EXPECT_EQ(Run(), DECOMPILE_FILE_ERROR);
        // When one of the other two files fails, the main file must not exist yet. The check is
        // skipped for the main file itself, whose name is then taken by the folder.
        if (std::string(blocked) != KvDecompiler::kMainFile) {
            EXPECT_FALSE(fs::is_regular_file(KvDecompiler::kMainFile));
        }
    }
}

// A disk full half way: result two, and the files of the earlier run stay whole.
TEST_F(DecompilerTest, AWriteFailingHalfWayKeepsTheEarlierFiles)
{
    ImageSpec spec;
    spec.processes[0] = ProcessFrame(0, 0, {});
    Install(spec);
    ASSERT_EQ(Run(), DECOMPILE_OK);
    const std::string data = ReadFile(KvDecompiler::kDatFile), main = ReadFile(KvDecompiler::kMainFile);
    // The limit below is 8 bytes, so the main file has to be longer for its writing to fail.
    ASSERT_GT(main.size(), 8u);
    int rc = 0;
    {
        // The limit holds for the inner block and is lifted at its end, before the files are read
        // and compared.
        testsupport::FileSizeLimit full(8);
        rc = Run();
    }
    EXPECT_EQ(rc, DECOMPILE_FILE_ERROR);
    EXPECT_EQ(ReadFile(KvDecompiler::kDatFile), data);
    EXPECT_EQ(ReadFile(KvDecompiler::kMainFile), main);
    // The definitions, data and main files make three entries. A fourth would be something the
    // failed run left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3) << "no temporary file";
}

TEST_F(DecompilerTest, ProgressEverySixtyFourthInstructionAndAtTheEnd)
{
    ImageSpec spec;
    spec.type = 7;
    Bytes body;
    Bytes nop = Encode(7, SetOf(7).Find("NOP")->forms[FORM_NUMBER], FORM_NUMBER, 1);   // 4 bytes
    for (int i = 0; i < 130; ++i)
        body.insert(body.end(), nop.begin(), nop.end());
    spec.processes[0] = ProcessFrame(7, 0, body);
    const std::uint32_t bodyLength = Install(spec);
    ASSERT_EQ(Run(), DECOMPILE_OK);
    // P, 130 NOPs and E are 132 instructions, so there are reports at 64 and 128 and one at the
    // end.
    ASSERT_EQ(posts.size(), 3u);
    // Instruction 64 starts after P (4 bytes) and 62 NOPs; 128 after P and 126.
    EXPECT_EQ(posts[0], std::make_pair(bodyLength, std::uint32_t(4 + 62 * 4)));
    EXPECT_EQ(posts[1], std::make_pair(bodyLength, std::uint32_t(4 + 126 * 4)));
    // The last report gives the full length as done, although data blocks and padding follow the
    // code in the image, so a progress bar reaches its end.
    EXPECT_EQ(posts[2], std::make_pair(bodyLength, bodyLength));
}

TEST_F(DecompilerTest, WithoutSymbolsDefinitionsAreEmptyAndOperandsAbsolute)
{
    // Defined before both runs, so the useSymbols argument alone decides between RW12 and speed.
    Define("speed RW12");
    ImageSpec spec;
    const InstrRow* ld = SetOf(0).Find("LD");
    spec.processes[0] = ProcessFrame(0, 0, Encode(0, ld->forms[FORM_WORD], FORM_WORD, 640 + 12));
    Install(spec);
    ASSERT_EQ(Run(false), DECOMPILE_OK);
    EXPECT_EQ(ReadFile(KvDecompiler::kDefFile), "");
    EXPECT_EQ(CodeLines().at(1), "\tLD\tRW12");
    ASSERT_EQ(Run(true), DECOMPILE_OK);
    EXPECT_EQ(CodeLines().at(1), "\tLD\tspeed");
}

TEST_F(DecompilerTest, SymbolsNameOperandsAndBits)
{
    Define("lamp X3");
    Define("pair BYTE a, WORD b", SYMKIND_STRUCT);
    Define("count DW8");
    ImageSpec spec;
    const InstrRow* ld = SetOf(0).Find("LD");
    // Bit 4 of X3. The symbol names the whole byte, so the bit is written behind its name as
    // lamp.4.
    Bytes body = Encode(0, ld->forms[FORM_BIT], FORM_BIT, 3, 4);
    spec.processes[0] = ProcessFrame(0, 0, body);
    Install(spec);
    ASSERT_EQ(Run(true), DECOMPILE_OK);
    EXPECT_EQ(CodeLines().at(1), "\tLD\tlamp.4");
    // The structure is listed although the program does not use it, while the data symbol count is
    // not among the operand names.
    EXPECT_EQ(ReadFile(KvDecompiler::kDefFile),
              "\n\n\n;**************************************\n; Structure definitions\n"
              "\n#struct\tpair\n\t\tBYTE a,\n\t\tWORD b\n"
              "\n\n\n;**************************************\n; Symbolic names of absolute operands definitions\n\n"
              "#def\tlamp\tX3\n");
}

// A code operand takes only a name that stands for that same operand: a name of another width
// would make the line compile to another form.
TEST_F(DecompilerTest, CodeOperandsTakeOnlyTheirOwnNames)
{
    Define("speed DW4");
    Define("flag D6.0");
    Define("lamp X3");
    Define("ratio DF8");
    const InstrRow* ld = SetOf(0).Find("LD");
    Bytes body = Encode(0, ld->forms[FORM_BYTE], FORM_BYTE, 384 + 4);
    // Each operand shares its address with a symbol but may differ in width. D4 stays absolute
    // because speed is a word, and D6 because flag is a bit. X3.2 becomes lamp.2, as a bit of the
    // named byte.
    for (const Bytes& b : {Encode(0, ld->forms[FORM_WORD], FORM_WORD, 384 + 4),
                           Encode(0, ld->forms[FORM_BYTE], FORM_BYTE, 384 + 6),
                           Encode(0, ld->forms[FORM_BIT], FORM_BIT, 384 + 6, 0),
                           Encode(0, ld->forms[FORM_BIT], FORM_BIT, 3, 2),
                           Encode(0, ld->forms[FORM_LONG], FORM_LONG, 384 + 8),
                           Encode(0, ld->forms[FORM_BYTE], FORM_BYTE, 384 + 8)})
        body.insert(body.end(), b.begin(), b.end());
    ImageSpec spec;
    spec.processes[0] = ProcessFrame(0, 0, body);
    Install(spec);
    ASSERT_EQ(Run(true), DECOMPILE_OK);
    const std::vector<std::string> lines = CodeLines();
    // Seven instructions between the P and E lines.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], "\tLD\tD4");
    EXPECT_EQ(lines[2], "\tLD\tspeed");
    EXPECT_EQ(lines[3], "\tLD\tD6");
    EXPECT_EQ(lines[4], "\tLD\tflag");
    EXPECT_EQ(lines[5], "\tLD\tlamp.2");
    EXPECT_EQ(lines[6], "\tLD\tratio");   // a FLOAT name for the 32-bit form
    EXPECT_EQ(lines[7], "\tLD\tD8");
}

// No value of a data item covers a position another symbol names.
TEST_F(DecompilerTest, DataItemsEndBeforeTheNextName)
{
    Define("big DD0");
    Define("next D4");
    Define("speed DW5");
    Define("last D8");
    ImageSpec spec;
    spec.processes[0] = ProcessFrame(0, 0, {});
    // big would reach past position 4, which belongs to next, so its four bytes are written as
    // BYTE. speed takes 5 and 6 as $0706, low byte first. Position 7 has no name and gets _Data_7,
    // which ends before last at 8.
    spec.data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Install(spec);
    ASSERT_EQ(Run(true), DECOMPILE_OK);
    EXPECT_EQ(ReadFile(KvDecompiler::kDatFile),
              ";**************************************\n\n; Data area 'D'\n"
              "\n\n#data\tBYTE\t0, big = \n\t\t $01, $02, $03, $04"
              "\n\n#data\tBYTE\t4, next = \n\t\t $05"
              "\n\n#data\tWORD\t5, speed = \n\t\t $0706"
              "\n\n#data\tBYTE\t7, _Data_7 =\n\t\t $08"
              "\n\n#data\tBYTE\t8, last = \n\t\t $09"
              "\n\n\n");
}

TEST_F(DecompilerTest, DataAreaWithoutSymbols)
{
    ImageSpec spec;
    spec.processes[0] = ProcessFrame(0, 0, {});
    // Ten bytes without a name form one item, named after its position, with eight values on the
    // first line and two on the second.
    spec.data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Install(spec);
    ASSERT_EQ(Run(), DECOMPILE_OK);
    EXPECT_EQ(ReadFile(KvDecompiler::kDatFile),
              ";**************************************\n\n; Data area 'D'\n"
              "\n\n#data\tBYTE\t0, _Data_0 =\n\t\t $00, $01, $02, $03, $04, $05, $06, $07,\n\t\t $08, $09\n\n\n");
}

TEST_F(DecompilerTest, DataAreaSplitBySymbols)
{
    Define("speed DW4");
    Define("flags D6.0");
    ImageSpec spec;
    spec.processes[0] = ProcessFrame(0, 0, {});
    // The first four bytes come before the first name and are written as _Data_0. 0x34, 0x12 is
    // the word $1234. From position 6 on flags takes the rest bit by bit, lowest bit first: 0x05
    // gives 1, 0, 1, 0, 0, 0, 0, 0.
    spec.data = {1, 2, 3, 4, 0x34, 0x12, 0x05, 9, 0xFF};
    Install(spec);
    ASSERT_EQ(Run(true), DECOMPILE_OK);
    EXPECT_EQ(ReadFile(KvDecompiler::kDatFile),
              ";**************************************\n\n; Data area 'D'\n"
              "\n\n#data\tBYTE\t0, _Data_0 =\n\t\t $01, $02, $03, $04"
              "\n\n#data\tWORD\t4, speed = \n\t\t $1234"
              "\n\n#data\tBIT\t6, flags = \n\t\t1, 0, 1, 0, 0, 0, 0, 0,1, 0, 0, 1, 0, 0, 0, 0,1, 1, 1, 1, 1, 1, 1, 1"
              "\n\n\n");
}

TEST_F(DecompilerTest, StructuredDataItemsAndTheAreaEnd)
{
    // A PAIR takes 3 bytes with no gap between its fields: 0x11 is a, and 0x34, 0x12 is b as
    // $1234. The second variable can therefore start at D3.
    Define("PAIR BYTE a, WORD b", SYMKIND_STRUCT);
    Define("first PAIR D0", SYMKIND_STRUCTVAR);
    Define("second PAIR D3", SYMKIND_STRUCTVAR);
    ImageSpec spec;
    spec.processes[0] = ProcessFrame(0, 0, {});
    // The second item would need 3 bytes; 2 are left: it is dumped as bytes, never past the end.
    spec.data = {0x11, 0x34, 0x12, 0x22, 0x33};
    Install(spec);
    ASSERT_EQ(Run(true), DECOMPILE_OK);
    EXPECT_EQ(ReadFile(KvDecompiler::kDatFile),
              ";**************************************\n\n; Data area 'D'\n"
              "\n\n#data\tPAIR\t0, first = \n\t\t$11,$1234\n"
              "\n\n; Table second: unsufficient data in structure PAIR\n; decompiled as BYTE type"
              "\n\n#data\tBYTE\t3, second = \n\t\t $22, $33\n\n\n");
}

TEST_F(DecompilerTest, TablesInImageAndTableSpace)
{
    Define("PAIR BYTE a, WORD b", SYMKIND_STRUCT);
    Define("pairs PAIR T1", SYMKIND_STRUCTVAR);
    Define("odd PAIR T2", SYMKIND_STRUCTVAR);
    Define("words TW3");
    // Type 2 keeps its tables inside the image and type 6 in the separate table space. Both must
    // give the same text, apart from the module heading that type 6 adds.
    for (int type : {2, 6}) {
        SCOPED_TRACE(type);
        ImageSpec spec;
        spec.type = type;
        spec.processes[0] = ProcessFrame(type, 0, {});
        spec.tables[0] = {0xAA};
        // Six bytes are two records of 3, hence PAIR [2]. The next table has 4 bytes, which is no
        // multiple of 3, so it is written as BYTE with a note.
        spec.tables[1] = {1, 2, 0, 3, 4, 0};
        spec.tables[2] = {1, 2, 0, 3};
        spec.tables[3] = {0x34, 0x12, 0x78, 0x56};
        Install(spec);
        ASSERT_EQ(Run(true), DECOMPILE_OK);
        EXPECT_EQ(ReadFile(KvDecompiler::kDatFile),
                  ";**************************************\n\n; Table area 'T'\n"
                  "\n\n#table\tBYTE\t0, _Table_0 = \n\t\t $AA"
                  "\n\n#table\tPAIR [2]\t1, pairs = \n\t\t$01,$0002,\n\t\t$03,$0004\n"
                  "\n\n; Table odd: unsufficient data in structure PAIR\n; decompiled as BYTE type"
                  "\n\n#table\tBYTE\t2, odd = \n\t\t $01, $02, $00, $03"
                  "\n\n#table\tWORD\t3, words = \n\t\t $1234, $5678"
                  "\n\n\n" +
                      std::string(type == 6 ? "\n\n\n;**************************************\n; Module definitions\n"
                                            : ""));
    }
}

TEST_F(DecompilerTest, UnitsWithAndWithoutTableColumn)
{
    Define("setup T4");
    ImageSpec spec;
    spec.processes[0] = ProcessFrame(0, 0, {});
    spec.tables[4] = {0};
    // A record has 10 bytes. 0x45 gives 5 and $40, its low and high digit, and 0x32 gives 2 and
    // $30. 0x0285 = 645 is R5, and address 0 is written as a plain 0. The last word names the
    // table: 0xFFFF leaves the column out, and 4 becomes setup.
    spec.units = {0x45, 0x32, 1, 0, 0x02, 0x85, 0, 0, 0xFF, 0xFF,
                  0x81, 0x0F, 0, 2, 0, 0, 0x00, 0x05, 0x00, 0x04};
    Install(spec);
    ASSERT_EQ(Run(true), DECOMPILE_OK);
    const std::string text = ReadFile(KvDecompiler::kDatFile);
    EXPECT_NE(text.find("\n\n\n;**************************************\n; Module definitions\n"
                        "#unit\t5, 2, $30, 1, 0, R5, 0, $40\n"
                        "#unit\t1, 15, $0, 0, 2, 0, X5, $80, setup\n"),
              std::string::npos)
        << text;
}

TEST_F(DecompilerTest, ModulesOfTypeC)
{
    ImageSpec spec;
    spec.type = 6;
    spec.processes[0] = ProcessFrame(6, 0, {});
    // Each module is a count followed by that many bytes: 2 with $AB and $01, then 1 with $7F. The
    // final count of 5 has no bytes behind it and gives no line.
    spec.units = {2, 0xAB, 0x01, 1, 0x7F, 5 /* runs past the area */};
    Install(spec);
    ASSERT_EQ(Run(), DECOMPILE_OK);
    EXPECT_EQ(ReadFile(KvDecompiler::kDatFile),
              "\n\n\n;**************************************\n; Module definitions\n"
              "#module\tBYTE\t2 , $AB, $01\n#module\tBYTE\t1 , $7F\n");
}

TEST(DecompiledValues, AreaValueKinds)
{
    struct Case {
        DecompiledValueKind kind;
        Bytes bytes;
        // When set, the first line starts with two tabs as well and long rows are broken: after
        // eight values for bytes, after each source byte for bits.
        bool lineStarts;
        const char* expected;
    } cases[] = {
        {dvByte, {1, 2}, false, " $01, $02"},
        {dvWord, {0x34, 0x12}, false, " $1234"},
        {dvLong, {0x78, 0x56, 0x34, 0x12}, false, " $12345678"},
        {dvQword, {1, 0, 0, 0, 0, 0, 0, 0x80}, false, " $8000000000000001"},
        {dvFloat, {0, 0, 0xC0, 0x3F}, false, " 1.5"},
        {dvDouble, {0, 0, 0, 0, 0, 0, 0x04, 0x40}, false, " 2.5"},
        {dvBit, {0x81}, false, "1, 0, 0, 0, 0, 0, 0, 1"},
        {dvBit, {0x01, 0x02}, true, "\t\t1, 0, 0, 0, 0, 0, 0, 0, \n\t\t0, 1, 0, 0, 0, 0, 0, 0"},
        {dvByte, {0, 1, 2, 3, 4, 5, 6, 7, 8}, true, "\t\t $00, $01, $02, $03, $04, $05, $06, $07,\n\t\t $08"},
        {dvWord, {1, 0, 2}, false, " $0001"},   // a short rest is not read
    };
    for (const Case& c : cases) {
        char name[] = "/tmp/korvel-values-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        {
            // The inner block ends the life of out after Commit, so the file is complete and
            // closed before it is read.
            DecompiledFile out;
            ASSERT_TRUE(out.Create(name));
            const std::uint8_t* p = c.bytes.data();
            WriteAreaValues(out, p, static_cast<int>(c.bytes.size()), c.kind, c.lineStarts);
            ASSERT_TRUE(out.Commit());
        }
        EXPECT_EQ(ReadFile(name), c.expected) << GetDecompiledKindName(c.kind);
        std::remove(name);
    }
}

} // namespace
