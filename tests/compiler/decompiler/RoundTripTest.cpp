// Compile, decompile, compile again: the second image must equal the first, byte for byte.
// The program of each central-unit type is generated from the instruction table, so every form
// a program may use on that type is in it, together with data, tables and units or modules.
#include "compiler/decompiler/KvDecompiler.h"

#include "compiler/CompileResults.h"
#include "support/CompilerTestHost.h"
#include "compiler/CpmOptions.h"
#include "FormRules.h"
#include "compiler/isa/InstructionSet.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "compiler/TraceClass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Handed to the compiler as its build clock for both compiles, so the time of the run cannot make
// the two images differ. tm_mon counts from 0 and tm_year from 1900, hence 11 for the twelfth
// month.
std::tm FixedClock()
{
    std::tm t{};
    t.tm_mday = 16;
    t.tm_mon = 11;
    t.tm_year = 126;
    t.tm_hour = 4;
    t.tm_min = 30;
    t.tm_sec = 0;
    return t;
}

// The operand texts the generator writes for one form, each on its own line.
std::vector<std::string> OperandsOf(int type, const InstrRow& row, int form, int label)
{
    const InstrForm& f = row.forms[form];
    std::vector<std::string> out;
    // One empty text, not an empty list: EveryForm writes a line per text, so an empty list would
    // drop the bare mnemonic from the program.
    if (form == FORM_NONE) {
        out.push_back("");
        return out;
    }
    // The order of the cases matters: a form with both F2_FLOAT and F2_IMM64 must be caught before
    // the plain float case. 4886718345 is 0x123456789 and needs more than 32 bits; 74565 is
    // 0x12345 and needs more than 16. A limit of 1 to 6 is written as itself, while 0 or a larger
    // limit gives 7.
    if (form == FORM_NUMBER) {
        if (f.flags1 & F1_REGLETTER) {
            for (const char* r : {"A", "D", "H", "AS", "HS"}) {
                if (row.Mnemonic() == "CHGS" && std::strlen(r) > 1)
                    continue;   // CHGS carries its "S" in the mnemonic
                out.push_back(r);
            }
        } else if ((f.flags2 & F2_FLOAT) && (f.flags2 & F2_IMM64)) {
            out.push_back("2.5");
            out.push_back("-1.25E+20");
            out.push_back("0.1");   // not exact in binary: the seventeen digits keep every bit
        } else if (f.flags2 & F2_FLOAT)
            out.push_back("1.5");   // exact in seven digits
        else if (f.flags2 & F2_IMM64)
            out.push_back("4886718345");
        else if (f.flags1 & F1_IMM32)
            out.push_back("74565");
        else if (f.limit && f.limit < 7)
            out.push_back(std::to_string(f.limit));
        else
            out.push_back("7");
        return out;
    }
    // Indexed by the form's number, so the entries must stay in step with the FORM_ constants. The
    // first three forms put no width letter in the operand.
    static const char* widths[] = {"", "", "", "W", "L", "Q"};
    static const struct {
        char letter;
        std::uint16_t mask;
    } areas[] = {{'X', AREA_X}, {'Y', AREA_Y}, {'S', AREA_S}, {'D', AREA_D},
                 {'R', AREA_R}, {'T', AREA_T}, {'L', AREA_L}};
    // A form gives one text for each area in its mask, and a second for X where the large types
    // reach further. A word form with F0_SUBINDEX on X gives XW3.2, a bit form X3.5, and a bit
    // form on T gives T2.0.
    for (const auto& a : areas) {
        if (!(f.areas & a.mask))
            continue;
        // A label operand takes no width or bit. Its number is the one Program defines in the same
        // process.
        if (a.letter == 'L') {
            out.push_back("L" + std::to_string(label));
            continue;
        }
        std::string address = a.letter == 'T' ? "2" : "3";
        std::string text = std::string(1, a.letter) + widths[form] + address;
        if (form == FORM_BIT)
            text += a.letter == 'T' ? ".0" : ".5";
        else if (form == FORM_WORD && (f.flags0 & F0_SUBINDEX))
            text += ".2";
        out.push_back(text);
        // The far address is an addition to X3, not a replacement. AREA_XWIDE is tested first, so
        // a form with both flags gets 12288 and not 4096.
        if (a.letter == 'X' && LargeType(type) && (f.areas & AREA_XWIDE))
            out.push_back(std::string("X") + widths[form] + "12288" + (form == FORM_BIT ? ".5" : ""));
        else if (a.letter == 'X' && LargeType(type) && (f.areas & AREA_XMID))
            out.push_back(std::string("X") + widths[form] + "4096" + (form == FORM_BIT ? ".5" : ""));
    }
    return out;
}

// Every form of the type's table, one instruction a line.
std::string EveryForm(int type, int label)
{
    const InstructionSet& set = InstructionSet::ForCpmType(type);
    std::string code;
    for (int r = 0; r < set.Count(); ++r) {
        const InstrRow& row = set.Row(r);
        const std::string_view m = row.Mnemonic();
        if (m == "P" || m == "E" || m == "L")
            continue;   // the process frame and the labels are written around the body
        for (int form = 0; form < FORM_COUNT; ++form) {
            if (!ProgramForm(type, row, form))
                continue;
            if (form == FORM_NUMBER && m == "WR" && !LargeType(type))
                continue;   // the number form of WR stands for the direct accesses
            // An empty operand also leaves out the second tab, so the line ends right after the
            // mnemonic.
            for (const std::string& operand : OperandsOf(type, row, form, label))
                code += "\t" + std::string(m) + (operand.empty() ? "" : "\t" + operand) + "\n";
        }
    }
    // OperandsOf has no U area, so the direct accesses are added by hand. Types 0 and 3 and the
    // large types get none.
    if (type == 1 || type == 2 || type == 4 || type == 5)
        code += "\tLD\tU26\n\tLD\tUW26\n\tWR\tU26\n\tWR\tUW26\n";
    return code;
}

// Data, tables and units or modules, with the structure they use.
std::string DataPart(int type)
{
    // The data entries are laid end to end by their addresses: three bytes at 0, a word at 3,
    // eight bits at 5, a PAIR of 1 + 2 bytes at 6, then LONG at 9, FLOAT at 13, QWORD at 17 and
    // DOUBLE at 25. A changed size moves what follows.
    std::string s = "#struct PAIR\n\t\tBYTE first,\n\t\tWORD second\n";
    s += "#def LAMP X3\n#def SPEED RW12\n#def SWITCH Y2.1\n#def CLOCK RW20\n";
    s += "#data BYTE 0, BYTES = $11, $22, 'A'\n";
    s += "#data WORD 3, WORDS = $1234\n";
    s += "#data BIT [8] 5, FLAGS = 1, 0, 1, 1, 0, 0, 0, 1\n";
    s += "#data PAIR 6, ONEPAIR = $31, $4142\n";
    // Program loads LONGS and REALS under this same condition, and QUADS and DOUBLES under the
    // next one. Change both places together, or the source names symbols it does not define.
    if (type >= 4) {
        s += "#data LONG 9, LONGS = 305419896\n";
        s += "#data FLOAT 13, REALS = 1.25\n";
    }
    if (LargeType(type)) {
        s += "#data QWORD 17, QUADS = -2\n";
        s += "#data DOUBLE 25, DOUBLES = 2.5\n";
    }
    // Leaves a gap before address 40 on all types, from 9 on the small ones and from 33 on the
    // large ones, so the data area is not one unbroken run.
    s += "#data BYTE 40, LAST = $7F\n";
    s += "#table BYTE 0, TBYTES = $AA, $BB\n";
    s += "#table WORD [3] 1, TWORDS = 1, 2, 3\n";
    s += "#table PAIR [2] 2, TPAIRS = $01, $0203, $04, $0506\n";
    s += "#table WORD 3, TSINGLE = $BEEF\n";
    if (LargeType(type)) {
        s += "#module BYTE 2, $AB, $01\n";
        s += "#module BYTE 1, $7F\n";
    } else {
        s += "#unit 5, 2, $30, 1, 0, R5, 0, $40\n";
        s += "#unit 1, 15, $0, 0, 2, 0, X5, $80, T3\n";
    }
    return s;
}

// Builds the whole source for one type. The options are written out here because Compile resets
// the compiler's own options before each run.
std::string Program(int type)
{
    std::string s = "#program RTRIP, V1.2\n";
    s += "#useoption RemZone = 16\n#useoption AlarmTime = 200\n#useoption MaxCycleTime = 500\n";
    s += "#useoption PLCstart = 0\n#useoption BlockOut = 2\n#useoption EnableRun = 1\n";
    s += "#useoption ProtTable = 1\n";
    s += DataPart(type);
    // Process 0 and process 64 are the ends of the 65 code slots that CompiledImage keeps; 3
    // leaves empty slots on both sides.
    const int processes[] = {0, 3, 64};
    for (int i = 0; i < 3; ++i) {
        // Labels 5, 6 and 7 keep the processes apart. EveryForm gets the same number, so its label
        // operands point to the L line written just below.
        const int label = 5 + i;
        s += "P " + std::to_string(processes[i]) + "\n";
        s += "L " + std::to_string(label) + "\n";
        s += "\tLD\tLAMP\n\tLD\tLAMP.4\n\tLD\tSPEED\n\tLD\tWORDS\n\tWR\tSWITCH\n\tTON\tCLOCK.1\n";
        s += "\tLD\tBYTES\n\tLD\tLAST\n";
        if (type >= 4)
            s += "\tLD\tLONGS\n\tLD\tREALS\n";
        if (LargeType(type))
            s += "\tLD\tQUADS\n\tLD\tDOUBLES\n";
        s += EveryForm(type, label);
        // Covers a named label beside the numbered one; the index in the name keeps it distinct
        // between processes.
        s += "\tJMP\tDONE" + std::to_string(i) + "\n";
        s += "DONE" + std::to_string(i) + ":\n";
        s += "E\n";
    }
    return s;
}

// Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const fs::path& name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines count from 1; a number outside the text gives an empty string.
std::string LineOf(const std::string& text, int line)
{
    std::istringstream in(text);
    std::string l;
    for (int i = 1; std::getline(in, l); ++i)
        if (i == line)
            return l;
    return "";
}

// A copy of one compile's result. The compiler and its program space are used again for the second
// compile, so the first result has to be held apart from them.
struct CompiledImage {
    Bytes image;
    Bytes tables;
    std::array<std::vector<std::uint8_t>, 65> code;
    std::vector<std::pair<std::int32_t, int>> lines;   // code address, main-file line
    std::string main;

    // The main-file line whose code holds the byte of the process.
    std::string LineAt(int process, std::size_t at) const
    {
        // Turns a byte of one process into an offset in the merged code by adding the sizes of the
        // lower-numbered processes. With 100 bytes in process 0 and none in 1 and 2, byte 4 of
        // process 3 is offset 104.
        std::size_t offset = at;
        for (int p = 0; p < process; ++p)
            offset += code[static_cast<std::size_t>(p)].size();
        int line = 0;
        std::int32_t best = -1;
        for (const auto& [address, l] : lines)
            if (address <= std::int32_t(offset) && address >= best)
                best = address, line = l;
        return std::to_string(line) + ": " + LineOf(main, line);
    }
};

class DecompilerRoundTrip : public CompilerTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        CompilerTest::SetUp();
        // mkdtemp writes the final name over the X letters, so this must be a writable array and
        // not a pointer to a literal.
        char templ[] = "/tmp/korvel-roundtrip-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        fs::create_directory(dir / "src");
        fs::create_directory(dir / "dec");
        previous = fs::current_path();
    }
    void TearDown() override
    {
        // Comes before the removal, because a failed assertion can leave the test with dec as its
        // current directory.
        fs::current_path(previous);
        if (!std::getenv("KORVEL_KEEP_FIXTURE"))
            fs::remove_all(dir);
        CompilerTest::TearDown();
    }

    // Compiles the main file for the type; false (with the messages and their lines) on an error.
    ::testing::AssertionResult Compile(const fs::path& main, int type)
    {
        // Without this a failure would also list the messages of the compile before it.
        compiler->messages.clear();
        compiler->m_CpmOptions = CpmOptions{};   // the options come from the source alone
        compiler->m_CpmOptions.type = type;
        compiler->m_pBuildClock = FixedClock;
        const std::string macros = "$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen";
        compiler->SetPathMacros(macros.c_str());
        compiler->SetIncludeDirs(main.parent_path().c_str());
        compiler->mainFile = main.string();
        const int errors = compiler->CompileProgram(nullptr, 0, nullptr);
        // No errors is not enough: an empty program image also counts as a failure, since two
        // empty images would compare equal.
        if (errors == 0 && GetTheProgSpace()->GetLength() > 0)
            return ::testing::AssertionSuccess();
        ::testing::AssertionResult r = ::testing::AssertionFailure();
        r << errors << " errors in " << main.filename().string() << "\n";
        // Only messages with file number 0 belong to the main file, so the source line is quoted
        // for those alone.
        for (const TestCompiler::Message& m : compiler->messages) {
            r << "  line " << m.line << " file " << m.file << ": " << m.text;
            if (m.file == 0)
                r << "   | " << LineOf(ReadFile(main), m.line);
            r << "\n";
        }
        return r;
    }

    // Call it after a successful Compile and before the next one, as it copies from the shared
    // program space. The flag affects just the trace addresses used in failure messages, not the
    // compared bytes.
    CompiledImage Held(bool type7)
    {
        CompiledImage c;
        ProgSpaceStr& s = *ProgSpaceClass::GetProgSpace();
        c.image.assign(s.image, s.image + GetTheProgSpace()->GetLength());
        if (s.tableSpace)
            c.tables.assign(s.tableSpace, s.tableSpace + s.Word(19));
        for (int p = 0; p < 65; ++p)
            c.code[static_cast<std::size_t>(p)] = compiler->m_ProcessCode[static_cast<std::size_t>(p)];
        // Addresses of the merged code: the code's image offset taken off.
        const std::int32_t codeAt = std::int32_t(s.GetProcessEntry(0));
        if (TraceClass* trace = GetTheTraceClass())
            for (int i = 0; i < trace->GetCount(); ++i)
                if ((*trace)[i].file == 0)
                    c.lines.push_back(
                        {std::int32_t((*trace)[i].address) - (type7 ? codeAt - 42 : 0), (*trace)[i].line});
        c.main = ReadFile(compiler->mainFile);
        return c;
    }

    // The temporary root, and the working directory to go back to.
    fs::path dir, previous;
};

// Where the first difference of two images lies, by the blocks of the header.
std::string Locate(const Bytes& image, std::size_t at)
{
    // The header words are read below without a bounds check, so a shorter image has to leave
    // here.
    if (image.size() < kProgramHeaderSize)
        return "no header";
    // Reads header word n, low byte first: word 5 is bytes 10 and 11, and 0x34, 0x12 gives 0x1234.
    auto word = [&](int n) { return std::size_t(image[2 * n]) | std::size_t(image[2 * n + 1]) << 8; };
    // Each pair holds the numbers of the header words with a block's offset and length, not the
    // values themselves. The first block that matches names the place; one of length 0 matches
    // nothing.
    static const struct {
        int offset, length;
        const char* name;
    } blocks[] = {{5, 6, "process table"}, {1, 2, "identification"}, {17, 18, "units or modules"},
                  {7, 8, "labels"}, {9, 10, "system block"}, {11, 12, "data area"}, {15, 16, "USI"},
                  {13, 14, "table directory"}};
    if (at < kProgramHeaderSize)
        return "header";
    for (const auto& b : blocks)
        if (at >= word(b.offset) && at < word(b.offset) + word(b.length))
            return b.name;
    return "code or table data";
}

// Runs all types in one test. A failed ASSERT ends it, so the types after the failing one are not
// tried in that run.
TEST_P(DecompilerRoundTrip, EveryTypeCompilesBackToTheSameImage)
{
    const bool useSymbols = GetParam();
    for (int type = 0; type < kCpmTypeCount; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        const fs::path source = dir / "src" / "MAIN.380";
        const std::string program = Program(type);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Compile reads it. It replaces the program of the previous type.
        std::ofstream(source, std::ios::binary) << program;
        ASSERT_TRUE(Compile(source, type));
        const CompiledImage first = Held(type == 7);

        fs::current_path(dir / "dec");
        // Works on the program space and lookup table the first compile left behind, so it must
        // run before the second Compile.
        KvDecompiler decompiler(*GetTheProgSpace(), GetTheLookupTable());
        ASSERT_EQ(decompiler.Decompile(nullptr, useSymbols, nullptr), DECOMPILE_OK);
        fs::current_path(previous);

        ASSERT_TRUE(Compile(dir / "dec" / KvDecompiler::kMainFile, type));
        const CompiledImage second = Held(type == 7);

        // Process code is compared before the image because a difference here can be traced to a
        // source line on both sides. The common bytes come before the sizes, so a missing
        // instruction shows up where the code first departs.
        for (int p = 0; p < 65; ++p) {
            const Bytes& a = first.code[static_cast<std::size_t>(p)];
            const Bytes& b = second.code[static_cast<std::size_t>(p)];
            for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
                ASSERT_EQ(a[i], b[i]) << "process " << p << " code byte " << i << "\n  written "
                                      << first.LineAt(p, i)
                                      << "\n  decompiled " << second.LineAt(p, i);
            ASSERT_EQ(a.size(), b.size()) << "process " << p;
        }
        // The loop below indexes both images by the first one's size, so the sizes must be equal
        // before it starts.
        ASSERT_EQ(first.image.size(), second.image.size());
        for (std::size_t i = 0; i < first.image.size(); ++i)
            ASSERT_EQ(first.image[i], second.image[i])
                << "image byte " << i << " in " << Locate(first.image, i) << "\n"
                << ReadFile(dir / "dec" / KvDecompiler::kDatFile);
        // EXPECT lets the remaining types run after a difference here. Comparing to a bool keeps
        // the raw bytes out of the message.
        EXPECT_TRUE(first.tables == second.tables) << "table space";
    }
}

// Runs the round trip once without and once with symbols, and gives the two runs readable names.
INSTANTIATE_TEST_SUITE_P(Symbols, DecompilerRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithSymbols") : std::string("WithoutSymbols");
                         });

} // namespace
