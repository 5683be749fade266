// Writes the seed corpora of the fuzz targets into tests/fuzz/<target>/ with the project's own
// writers, so every seed is a file the environment itself makes. Run by hand after a format changes:
//   build/<kind>/tests/fuzz/fuzz_make_seeds tests/fuzz
#include "kvutils/KvArchive.h"
#include "platform/zip/KvZip.h"
#include "CommunicateCall.h"
#include "ProductSlots.h"
#include "platform/com/WireTestObject.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvTCollection.h"
#include "compiler/lookup/LookupText.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryFile.h"
#include "kvutils/StreamableObject.h"

#include "support/FakePlcServer.h"
#include "support/HexBytes.h"
#include "support/TransferRecords.h"
#include "support/NullLookupHost.h"
#include "support/AcceptingLayer.h"
#include "kvutils/Crc16.h"
#include "Layer1Script.h"
#include "Layer2Script.h"
#include "DesktopFuzz.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "compiler/CompileResults.h"
#include "compiler/KvDebugObjectCollection.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/TraceReference.h"
#include "compiler/KvCompiledFiles.h"
#include "projects/KvMainFileDirectives.h"
#include "compiler/KvMemoTabSpace.h"
#include "projects/KvProjectGroup.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgramFiles.h"
#include "symbmngr/KvSymbolTables.h"
#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/LinkFrames.h"
#include "compiler/ProgSpaceStr.h"
#include "platform/commservers/sim/SimController.h"
#include "symbmngr/SymbMngrResults.h"
#include "plccomm/TQl380l1.h"
#include "compiler/TraceClass.h"
#include "operations/KvCompiledProgram.h"
#include "platform/com/BStr.h"
#include "platform/com/DispatchWire.h"
#include "platform/com/Variant.h"
#include "kvutils/KvOFStream.h"
#include "panels/KvPanelData.h"
#include "platform/win/KvByteOrder.h"
#include "compiler/KvTarnLibrary.h"
#include "compiler/isa/InstructionSet.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Main sets this from its one argument before the first seed function runs, and Put builds its
// paths under it. It is read from as well: PrgFileSeeds, PanelSeeds and ModuleDataSeeds pick up
// files from folders below it, so what already lies there takes part in the result.
fs::path g_root;
// One file in the temp folder, written anew by Archived and WrittenPanel for one seed after
// another. The callers must therefore stay sequential: an Archived call inside the callback of
// another, or a second run of the tool at the same time, would overwrite the bytes before they are
// read back. Some functions add a suffix to this name for files of their own, and main removes the
// plain one at the end.
std::string g_scratch;

// Creates the target's folder on demand and replaces a seed of the same name, so a second run
// refreshes the corpus in place. Seeds whose names are no longer produced stay on disk, because
// nothing here empties the folder.
void Put(const std::string& target, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(g_root / target);
    // Binary mode keeps the bytes as they are on platforms that would otherwise turn a line feed
    // into CR LF; the length fields inside the seeds would no longer fit then.
    std::ofstream out(g_root / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes the length from the string object, so NUL bytes inside the text are kept. An argument
// given as a plain literal ends at its first NUL, which is why callers that need a leading or
// inner zero byte build it with std::string(1, '\0') or give the length.
void PutText(const std::string& target, const std::string& name, const std::string& text)
{
    Put(target, name, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty result rather than an error, since the iterator of
// such a stream is at its end from the start. Callers that read earlier seeds back therefore
// depend on those having been written before.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whatever the function stores, as the bytes of an archive.
template <class F> Bytes Archived(F store)
{
    {
        // The inner block destroys the archive before ReadAll opens the same file. Read back
        // inside the block, the file could lack bytes that the archive still holds.
        KvArchive ar(g_scratch.c_str(), KvArchive::store);
        store(ar);
    }
    return ReadAll(g_scratch);
}

// The left operand is taken by value, extended and returned, so a chain such as Le16(a) + Le32(b)
// + body lays the parts down from left to right and leaves named operands unchanged. The order of
// the terms is the order of the fields in the seed.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}


// Gives StreamableObject a stored class name and nothing else. Without a Serialize of its own,
// what it writes is just what the base class writes around an object, which is the frame that op 8
// reads.
class Framed : public StreamableObject {
public:
    const char* GetStoredClassName() const override { return "KvSymbolTables"; }
};

void ArchiveSeeds()
{
    // Op bytes choose the reads of the target: 2 int32 pair, 5 new string, 4 sized string, 8 frame.
    Put("archive", "values-and-strings", Archived([](KvArchive& ar) {
            // The casts choose the overload of the archive and with it the number of bytes stored.
            // The op must take one byte and its values their exact widths, or the target would
            // read the next op from the middle of a number.
            ar << std::uint8_t(2) << std::int32_t(-7) << std::uint32_t(0xDEADBEEF);
            ar << std::uint8_t(5);
            ar.WriteString("MAIN.KAS");
            // The second 4 is the size that the sized read is given. The text behind it has 23
            // characters, so the read has to deal with a string longer than its room and still
            // find the op that follows.
            ar << std::uint8_t(4) << std::uint8_t(4);
            ar.WriteString("a longer text than fits");
            ar << std::uint8_t(5);
            // The cast makes the null pointer a const char*, so that it goes through the same
            // overload as the ordinary texts around it.
            ar.WriteString(static_cast<const char*>(nullptr));
            ar << std::uint8_t(3) << 1.5f << std::uint8_t(1) << std::int16_t(-2) << std::uint16_t(7);
        }));
    Put("archive", "frame-then-values", Archived([](KvArchive& ar) {
            ar << std::uint8_t(8);
            Framed f;
            f.Serialize(ar);
            ar << std::uint8_t(6) << std::uint8_t(3) << std::uint8_t(7) << std::uint8_t(3) << 'a' << 'b' << 'c';
            ar << std::uint8_t(10);
            ar.WriteString("xyz");
        }));
    // Built by hand, as the archive writer takes its lengths from real texts. Read as
    // little-endian 32-bit numbers, the first length is -2, and the second is 16 with a single
    // character behind it.
    Put("archive", "damaged-length", Bytes{5, 0xFE, 0xFF, 0xFF, 0xFF, 5, 0x10, 0, 0, 0, 'a'});
}

// In front of each stored collection stands a byte naming its element type for the target: 0 for
// 32-bit integers by reference, 1 for the same by value, 2 char, 3 unsigned 32-bit, 4 16-bit, 5
// the pointer collection. Byte and collection must agree, and a file may hold several such pairs
// in a row.
void CollectionSeeds()
{
    Put("collection", "ints", Archived([](KvArchive& ar) {
            KvTCollection<std::int32_t, std::int32_t&> c(4, 8);
            // Adds -1, 999 and 1999: one negative number and two that need more than one byte.
            for (int i = 0; i < 3; ++i)
                c.Add(i * 1000 - 1);
            ar << std::uint8_t(0);
            c.Serialize(ar);
            KvTCollection<char, char&> chars(2, 2);
            chars.Add('k');
            ar << std::uint8_t(2);
            chars.Serialize(ar);
        }));
    Put("collection", "unsigned-and-short", Archived([](KvArchive& ar) {
            KvTCollection<std::uint32_t, std::uint32_t&> u(2, -1);
            u.Add(0xFFFFFFFFu);
            ar << std::uint8_t(3);
            u.Serialize(ar);
            KvTCollection<std::int16_t, std::int16_t&> s(3, 1);
            s.Add(-5);
            s.Add(5);
            ar << std::uint8_t(4);
            s.Serialize(ar);
            // Nothing is added to this one, so the seed ends with an empty collection stored
            // behind two filled ones.
            KvTCollection<std::int32_t, std::int32_t> v(0, 4);
            ar << std::uint8_t(1);
            v.Serialize(ar);
        }));
    Put("collection", "pointer-collection", Archived([](KvArchive& ar) {
            ar << std::uint8_t(5);
            // Laid out by hand instead of through a collection object. 17 is the length of the tag
            // without its closing NUL, and the count after it matches the two strings that follow,
            // the second of them empty.
            ar.Write("[TxUsiCollection]", 17);
            ar << std::int32_t(2);
            ar.WriteString("USI1.KAS");
            ar.WriteString("");
        }));
}

// Gathers the value forms in one text: quoted pairs, lists of numbers, negative numbers, a real
// with an exponent, a $ number, and an indented line with blanks around its separators and a tail
// after a semicolon. The section [file] comes twice in different case, each closed in its own
// spelling.
std::string SectionText()
{
    return "[project]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/project]\r\n\r\n"
           "[compiler]\r\noptions=145\r\ndirs=\"$(KORVEL);$(KORVEL)Usi\"\r\n  remzs = 16 , 32 ; sizes\r\n"
           "flag=1\r\nratio=-1.25e3\r\nword=$FFFF\r\n[/compiler]\r\n"
           "[file]\r\nname=\"MAIN.KAS\"\r\nrect=10,20,300,400\r\npair=3,4\r\n[/file]\r\n"
           "[FILE]\r\nname=\"Lib.kas\"\r\nrect=-1,-2,-3,-4\r\n[/FILE]\r\n";
}

void SectionSeeds(const std::string& dataDir)
{
    const Bytes project = ReadAll(dataDir + "/kvutils/persist-project.txt");
    // The character is put in front of the text as the first byte of the seed, so the recorded
    // project and the generated text are each stored once for every one of the three choices.
    for (char how : {'0', '5', '>'}) {
        Put("section_file", std::string("persist-project-") + how, Bytes{std::uint8_t(how)} + project);
        PutText("section_file", std::string("generated-") + how, std::string(1, how) + SectionText());
    }
    // Lines end in CR alone here. The first CR is not one of those ends: it fills the place that
    // the digit or '>' takes in the other seeds, and the text itself begins at [a].
    PutText("section_file", "cr-line-ends", "\x0d[a]\rk=\"x\"\r[/a]\r[b]\rk=1,2\r[/b]\r");
    // Texts past the reader's 254 characters: a quoted value, a section name past its limit, a long key line.
    const std::string name(140, 's');
    PutText("section_file", "long-texts",
            "0[project]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/project]\r\n[file]\r\nname=\"" + std::string(300, 'q') +
                "\"\r\nrect=" + std::string(280, '1') + ",2\r\n[/file]\r\n[" + name + "]\r\nk=1\r\n[/" + name + "]\r\n");
}

// A table as mkstr0 lays it out: "STR0", count, (id, offset, units) each, the UTF-16LE texts.
Bytes Str0(const std::vector<std::pair<unsigned, std::u16string>>& texts)
{
    Bytes head = {'S', 'T', 'R', '0'};
    head = head + Le32(static_cast<unsigned>(texts.size()));
    Bytes body;
    // The texts start behind the whole table: 4 bytes of tag, 4 of count and 12 for each entry.
    // With the five English texts the first offset is 8 + 60 = 68.
    unsigned offset = 8 + 12 * static_cast<unsigned>(texts.size());
    for (const auto& [id, text] : texts) {
        // The third field counts UTF-16 units and not bytes or characters; a character beyond
        // U+FFFF counts as two.
        head = head + Le32(id) + Le32(offset) + Le32(static_cast<unsigned>(text.size()));
        for (char16_t c : text)
            body = body + Le16(c);
        // Offsets are in bytes, two to a unit. \"Error.\" has six units, so the text after it in
        // the English table starts at 68 + 12 = 80. No terminator is stored between the texts.
        offset += 2 * static_cast<unsigned>(text.size());
    }
    return head + body;
}

void MsgTableSeeds()
{
    // The doubled backslashes leave the two characters \\n, \\t and \\a in the table, so turning
    // them into control characters is left to the reader.
    Put("msg_table", "english", Str0({{1000, u"Error."}, {1006, u"zero division"}, {2900, u"1"},
                                      {2901, u"0x0409"}, {3000, u"line\\nnext\\ttab\\a"}}));
    // Here units and characters differ. U+1F600 is stored as a surrogate pair, while 0xD800 is a
    // high surrogate whose next unit is a blank, so it has no partner and is not valid UTF-16.
    Put("msg_table", "czech-texts", Str0({{1000, u"Chyba ve v\u00fdrazu: \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148"},
                                          {2901, u"$0409"}, {4000, u"\U0001F600 \xD800 lone"}}));
    // Just the tag and a count of zero, eight bytes in all.
    Put("msg_table", "empty", Str0({}));
}

void ExpressionSeeds()
{
    // Valid and faulty expressions are mixed on purpose: a division by zero, an unclosed
    // parenthesis, a product beyond 31 bits, and 3.4e39, which is larger than a 32-bit float can
    // hold.
    const char* texts[] = {"1+2*3", "(10 - $FF) / 3", "0x7FFFFFFF * 2", "'A' + 1", "1e3=", "12.5e-2 * 4",
                           "%1010 | 0b11 & ~5", "100U", "5 / 0", "((1)", "1.", "3.4e39", "-(-(-1)) << 3"};
    // Names follow the position in the list: \"1+2*3\" becomes text-0. A text inserted in the
    // middle shifts the names after it, and one taken out leaves the file with the highest old
    // number behind.
    int n = 0;
    for (const char* t : texts)
        PutText("expression", "text-" + std::to_string(n++), t);
}

void LookupSeeds()
{
    NullLookupHost host;
    host.line = 3;
    // The host is registered by address and is a local of this function. It has to be in place
    // before the table is used and is taken out again at the end, since the pointer would
    // otherwise outlive the object.
    SetLookupHost(&host);
    KvLookupTable table(8, 8);
    // Define is handed a modifiable buffer, so the text is copied into a string first; a literal
    // must not be written to. The copy lives until the call returns.
    auto def = [&](const char* text, int kind, int scope) {
        std::string copy = text;
        return table.Define(copy.data(), 0, 2, "MAIN.KAS", scope, kind, 0);
    };
    def("ONE TWO", SYMKIND_PLAIN, 0);
    def("TWO R5", SYMKIND_PLAIN, 0);
    def("MAC", SYMKIND_MACRO, 0);
    std::string s = "SI INT a, INT b";
    // The pointer to the structure's entry is kept because its member scope is not known yet.
    // OpenScope yields the number, the members are defined while that scope is open, and after
    // CloseScope the number is stored in the entry. A later definition such as W then names a
    // structure that already has its members.
    SymbolName* st = table.Define(s.data(), 0, 2, "MAIN.KAS", KvLookupTable::kGlobal, SYMKIND_STRUCT, 0);
    int scope = table.OpenScope();
    def("a SI", SYMKIND_MEMBER, 0);
    def("b SI", SYMKIND_MEMBER, 0);
    table.CloseScope();
    st->memberScope = scope;
    def("W SI R5", SYMKIND_STRUCTVAR, 0);
    std::string line = "LD ONE + W~b";
    // The expansion works in place and is told it has 64 characters. The resize provides that room
    // and fills it with NULs, so the text still ends after W~b. The two numbers have to change
    // together.
    line.resize(64);
    table.ExpandExpression(line.data(), 64, true, true, true);
    Put("lookup_archive", "table", Archived([&](KvArchive& ar) { table.Serialize(ar); }));
    KvLookupTable empty(4, 4);
    Put("lookup_archive", "empty-table", Archived([&](KvArchive& ar) { empty.Serialize(ar); }));
    SetLookupHost(nullptr);

    // lookup_expand: mode byte, room byte, the line.
    struct Line {
        // Both bytes are written in front of the text as they stand. Room ranges from 4, less than
        // LONGNAME needs, to 96. The two lines set inside a unit's body carry 0x80 beside the 64,
        // so their byte is 192 and its low bits still give the size.
        std::uint8_t mode, room;
        const char* text;
    } lines[] = {
        {0x00, 64, "LD ONE + TWO"},      {0x00, 4, "LONGNAME"},          {0x00, 32, "AA"},
        {0x02, 64, "OFFSET R10"},        {0x00, 64, "SIZEOF(V~b) + V~g"}, {0x01, 64, "__SIZEOF(INT) + W.b"},
        {0x10, 64, "VA~x"},              {0x00, 64, "N~arr[2]~x[1]"},     {0x40, 64, "V~b"},
        {0xE0, 64, "A[I3][I3], B[I3]"},  {0x60, 64, "TYPED,rest"},        {0x00, 64, "'SIZEOF' + INDX(RW10[2])"},
        {0x01, 64, "__INDX(%MW5) + __TYPEID(%MD2)"},
        // The address operators over every area, the bit operators, the type of a structure path.
        {0x00, 64, "OFFSET X5 + OFFSET Y2 + OFFSET S7 + OFFSET D1 + OFFSET R10 + OFFSET T3"},
        {0x08, 64, "OFFSET32 X5 + OFFSET32 Y2 + OFFSET32 S7 + OFFSET32 RL10 + OFFSET32 D1"},
        {0x00, 64, "BITPART X3.2 + BITCNT RW4 + BITPART BITS + TYPEID FLT + TYPEID TYPED"},
        {0x00, 64, "TYPEID SX~b + TYPEID NS~arr[1]~x + TYPEID V.g + __TYPEID(W~a)"},
        {0x01, 64, "__OFFSET(%MW5) + __OFFSET32(%MD2) + __BITPART(%MX3.1) + __BITCNT(%MW9)"},
        {0x00, 64, "__ABSOLUTE(V~b) + __ABSOLUTE(N~arr[2]~x[1])"},
        {0x00, 96, "SIZEOF(SX)+SIZEOF(AR)+SIZEOF(SI)+SIZEOF(NS)+SIZEOF(SX)+SIZEOF(AR)+SIZEOF(SI)+SIZEOF(NS)+"
                   "SIZEOF(SX)+SIZEOF(AR)+SIZEOF(SI)+SIZEOF(NS)+SIZEOF(SX)+SIZEOF(AR)+SIZEOF(SI)+SIZEOF(NS)+SIZEOF(SX)"},
        // Inside a unit's body: its members, its scope and a library instance resolved late.
        {0x00, 0x80 | 64, "LD cnt + tmp + stk + LOCAL + LIBINST~q + pts~x[1]"},
        {0x01, 0x80 | 64, "SIZEOF(run) + __INDX(LOCAL) + __TYPEID(LIBINST~q)"},
    };
    int n = 0;
    for (const Line& l : lines)
        Put("lookup_expand", "line-" + std::to_string(n++),
            Bytes{l.mode, l.room} + Bytes(l.text, l.text + std::strlen(l.text)));
}

void BreakSeeds()
{
    // mode byte, trace start (16 bits), code base (32 bits), the buffer.
    const Bytes head = Le16(0x100) + Le32(0x12000);
    const Bytes records = Bytes{0x41, 0x7F, 0x90, 0x34, 0x12, 0x56, 0xE0, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB,
                                0x08, 0x10, 0x20, 0x6C, 0x00, 0x30, 0x01, 0x00, 0x48, 0x08, 0x00, 0x00, 0x00,
                                0x01, 0x00, 0x04, 0x00, 0x01, 0x00, 0x08, 0x00, 0x20};
    Put("break_buf", "relay-strict", Bytes{0x0A} + head + BreakBuffer(0x09, records));
    Put("break_buf", "relay-lenient-marker", Bytes{0x34} + head + BreakBuffer(0x09, records));
    // This seed has six more bytes between the common head and the buffer, one 16-bit and one
    // 32-bit number. The relay seeds go from the head straight to the buffer.
    Put("break_buf", "trace", Bytes{0x0B} + head + Le16(0x1234) + Le32(0x100) + BreakBuffer(0x0B, records));
    // Written without BreakBuffer, so that the length can be wrong: 0xFF, 0x7F read as a
    // little-endian number is 32767, and two bytes follow.
    Put("break_buf", "length-beyond-buffer", Bytes{0x0A} + head + Bytes{0x09, 0, 0xFF, 0x7F, 0x41, 0x7F});
    Put("break_buf", "no-break", Bytes{0x08} + head + BreakBuffer(0x00, {}));

    // trace_buf: operand base, register base, then flags, length, kind mask and words.
    auto trace = [](std::uint8_t flags, const std::vector<unsigned>& words, unsigned mask0, int length = -1) {
        Bytes mask(14, 0);
        mask[0] = static_cast<std::uint8_t>(mask0);
        Bytes body;
        for (unsigned w : words)
            body = body + Le16(w);
        // The default length covers the two bytes of flags and length, the 14 of the mask and the
        // words: the five words of \"steps\" give 16 + 10 = 26. An explicit length overrides this,
        // as with 12, which ends inside the mask, or 250 where 18 bytes exist. The value is stored
        // in one byte, so a derived length has room for at most 119 words.
        const unsigned len = length >= 0 ? unsigned(length) : unsigned(16 + body.size());
        return Le16(0x20) + Le16(0x400) + Bytes{flags, std::uint8_t(len)} + mask + body;
    };
    Put("trace_buf", "steps", trace(0x0B, {0x100, 0x420, 0x102, 0x104, 0x430}, 0x12));
    Put("trace_buf", "short-length", trace(0x08, {0x100, 0x102}, 0, 12));
    Put("trace_buf", "not-present", trace(0x00, {}, 0));
    Put("trace_buf", "length-beyond", trace(0x08, {0x100}, 0xFF, 250));
}

// transfer_stream: a postprocessor's record stream.
void TransferStreamSeeds()
{
    using namespace transfertest;
    PutText("transfer_stream", "messages",
            MessageRecord(1, 2, "Error", "before any file") + FileRecord("/p/main.c") +
                MessageRecord(10, 4, "Warning", "unused label") + MessageRecord(12, 1, "", "no intro") +
                FileRecord("/p/lib/io.c") + MessageRecord(3, 0, "Error", "undefined symbol"));
    PutText("transfer_stream", "long-texts",
            FileRecord(std::string(300, 'f')) + MessageRecord(1, 1, std::string(600, 'i'), std::string(600, 't')));
    // Put together from single fields because the record helpers are given a text and no separate
    // length. The first record claims -4 characters, the second 0x7FFFFFFF where 18 follow.
    PutText("transfer_stream", "odd-lengths",
            "\x02" + Int32(1) + Int32(2) + Int32(-4) + "negative intro" + "\x05" + Int32(3) + Int32(4) +
                Int32(0x7FFFFFFF) + "intro past the end");
    PutText("transfer_stream", "end-marker", MessageRecord(1, 1, "a\x7F", "stops\x7F") + MessageRecord(2, 2, "", "unread"));
}

// install_script and control_file: a script of nested components, and control files whole and cut.
const char* const kInstallScriptSeed =
    "[KorvelInstallScript]\r\nVersion=\"Korvel\",\"1.0.0\"\r\n[/KorvelInstallScript]\r\n"
    "[NodeDescription]\r\nNode=\"Base\",\"Korvel\",1,1,\"Always\"\r\nNode=\"#Early\",\"#Early\",1,0,\"\"\r\n"
    "Node=\"Env\",\"Environment\",1,1,\"IDE\"\r\nNode=\"Help_CZ\",\"#Czech help\",1,0,\"\"\r\n"
    "Node=\"Help_EN\",\"#English help\",0,0,\"\"\r\nNode=\"\",\"Examples\",0,1,\"\"\r\n"
    "Node=\"Demo\",\"#Demo\",0,1\r\n[/NodeDescription]\r\n"
    "[Env]\r\nPerform=\"MkDir\",\"bin\"\r\nPerform=\"Copy\",\"Korvel\",\"bin\\Korvel\"\r\n[/Env]\r\n"
    "[Finally]\r\nEnv=\"RegLocal\",\"bin\\Korvel\"\r\n[/Finally]\r\n";

// SetupSeeds cuts this text at \"Failed=\" and at \"[/InstallFlow]\", so both have to stay in it.
// Without the first, find gives npos, npos + 20 wraps to 19, and the cut seed would keep just 19
// characters; without the second, the seed \"cut-before-closing\" would be the whole text.
const char* const kControlFileSeed = "[KorvelUninstallControlFile]\r\nVersion=\"Korvel\",\"1.0.0\"\r\n"
                                     "[/KorvelUninstallControlFile]\r\n\r\n[InstallFlow]\r\n"
                                     "Done=\"MkDir\",\"/opt/korvel\"\r\nDone=\"Copy\",\"/opt/korvel/U_Script.\"\r\n"
                                     "Failed=\"Exec\",\"/opt/korvel/bin/tool\",\"-u\"\r\n"
                                     "Done=\"Copy\",\"/home/u/VaskApp/Demo/main.kak\",\"Existed\"\r\n"
                                     "Done=\"CreateKey\",\"HKEY_LOCAL_MACHINE\",\"\\Software\\Vask\"\r\n"
                                     "[/InstallFlow]\r\n\r\n";

void SetupSeeds()
{
    PutText("install_script", "components", kInstallScriptSeed);
    // Sixty characters end inside the closing line of the header section, which starts at offset
    // 49. The seed therefore opens with the rest of that line, \"tallScript]\", followed by the
    // intact node section.
    PutText("install_script", "no-header", std::string(kInstallScriptSeed).substr(60));
    const std::string control = kControlFileSeed;
    PutText("control_file", "complete", control);
    // The 20 characters from \"Failed=\" on are the key, \"Exec\" in quotes, the comma and an open
    // quote with \"/opt/\" behind it, so the file stops within a quoted value, as after an
    // interrupted write.
    PutText("control_file", "cut-in-a-line", control.substr(0, control.find("Failed=") + 20));
    PutText("control_file", "cut-before-closing", control.substr(0, control.find("[/InstallFlow]")));
    // Values past the 254 characters of a quoted text.
    const std::string longPath = "/opt/korvel/" + std::string(300, 'p');
    // The path has 12 + 300 = 312 characters, past the limit; the second entry cuts it to 250,
    // just below. The closing line was removed with the substr and is added again after the new
    // entries, so that they lie within the section.
    PutText("control_file", "long-values",
            control.substr(0, control.find("[/InstallFlow]")) + "Done=\"Copy\",\"" + longPath + "\"\r\n" +
                "Done=\"MkDir\",\"" + longPath.substr(0, 250) + "\"\r\n[/InstallFlow]\r\n");
    // Help_CZ is one of the nodes described in the seed script, so the long value sits in the
    // section of a known component.
    PutText("install_script", "long-texts",
            std::string(kInstallScriptSeed) + "[Help_CZ]\r\nPerform=\"Copy\",\"" + std::string(300, 'h') +
                "\",\"doc\"\r\n[/Help_CZ]\r\n");
}

void RegistrySeeds()
{
    platform::regfile::HiveData hive;
    // The map key is the lower-case path, while the name keeps the spelling that is to be written.
    // Both have to be filled in for each key, as is done for the Recent key further down.
    platform::regfile::KeyData& key = hive.keys["software\\korvel"];
    key.name = "Software\\Korvel";
    // The data are the raw bytes of the value. A string brings its own closing NUL, the DWORD is
    // little-endian (1, 2, 0, 0 is 513), and the multi-string ends with a second NUL after its
    // last text.
    key.values.push_back({"", REG_SZ, {'d', 'e', 'f', 0}});
    key.values.push_back({"Count", REG_DWORD, {1, 2, 0, 0}});
    key.values.push_back({"Blob", REG_BINARY, {0xDE, 0xAD}});
    key.values.push_back({"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}});
    // Quotes in the name, and a backslash and a line break in the data, are characters that the
    // text form of a registry file cannot take over as they are.
    key.values.push_back({"Quoted \"name\"", REG_SZ, {'a', '\\', 'b', '\r', '\n', 0}});
    hive.keys["software\\korvel\\recent"].name = "Software\\Korvel\\Recent";
    PutText("registry_file", "user-hive", "0" + platform::regfile::Format(hive, "HKEY_CURRENT_USER"));
    // Written by hand to hold forms that a plain export of a hive lacks: a hex value continued on
    // the next line, a key and a value marked for deletion, and a comment. The first character, 0
    // or 1, stands before the signature and is not part of the registry text.
    PutText("registry_file", "machine-classes",
            "1REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\CLSID\\{1}]\r\n@=\"Server\"\r\n"
            "\"Data\"=hex:01,02,\\\r\n  03,04\r\n[-HKEY_LOCAL_MACHINE\\Gone]\r\n\"x\"=-\r\n; comment\r\n");
    // The lines end in LF, except for the dword line, which ends in a lone CR.
    PutText("registry_file", "lf-and-cr", "0REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:0000ffff\r"
                                          "\"w\"=hex(7):61,00,00,00\n");
}


void SymbolSeeds()
{
    KvSymbolTables empty;
    Put("symbol_tables", "cleared", Archived([&](KvArchive& ar) { empty.Serialize(ar); }));
    KvSymbolTables sm;
    sm.AddSimpleType(true, skInstance, 1, "main.st", "global", "3", nullptr, "INT", "g", 0, SM_FLAG_RETAIN);
    // The declaring calls return a handle in their HRESULT, and the calls that follow need it: e
    // for the members of the enumeration, s for the structure and p to close the program. The
    // returned values must therefore be kept, not just tested.
    const HRESULT e = sm.DeclareEnumeration(0, "COLOR", 1, "main.st", nullptr, nullptr);
    sm.DefineEnumMember(e, "RED", 2, nullptr);
    sm.DefineEnumMember(e, "GREEN", 2, nullptr);
    const HRESULT s = sm.DeclareStructure(0, "PT", 2, "types.st", nullptr, nullptr);
    // Two pairs of bounds, as the count of 2 in the call says: 1 to 3 and 0 to 9, an array of 3 x
    // 10 elements.
    const std::int32_t ranges[] = {1, 3, 0, 9};
    sm.AddArray(false, skStructMember, 3, "types.st", nullptr, nullptr, ranges, 2, nullptr, "INT", "m", s, 0);
    // The structure has to be closed before the program is opened. Its locals then name COLOR and
    // PT as their types, so both declarations must come before them.
    sm.EndDefineMembers(s);
    const HRESULT p = sm.DefineProgram("MAIN", "main program", "main.st", 4);
    sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "COLOR", "l", 0, 0);
    sm.AddSimpleType(false, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "PT", "pt", 0, 0);
    sm.AddSubrange(false, skInstance, 5, "main.st", nullptr, nullptr, "%MW2", 1, 7, "INT", "r", 0, 0);
    sm.EndOrgUnit(p);
    // PrgFileSeeds reads this seed back and builds its own files around it, so name and folder are
    // used there too.
    Put("symbol_tables", "filled", Archived([&](KvArchive& ar) { sm.Serialize(ar); }));
}

void TraceTableSeeds()
{
    KvCompiledFiles files;
    // Two files are added, and the loop below numbers its items' files with i % 2, which stays
    // within them. A third value would name a file that the stored list does not have.
    files.AddIfMissing("MAIN.KAS");
    files.AddIfMissing("lib/Usi.kas");
    TraceClass trace(8, 8);
    for (int i = 0; i < 5; ++i) {
        TraceInfo t;
        t.line = 3 + i;
        t.file = i % 2;
        t.address = 0x100 + 2 * static_cast<unsigned>(i);
        t.descriptor = static_cast<unsigned>(i) | 0x20;
        t.operand[0] = 0x41;
        t.operand[1] = static_cast<std::uint8_t>(i);
        t.sourceFile = i == 2 ? 0 : -1;
        t.sourceLine = i == 2 ? 12 : -1;
        trace.Add(t);
    }
    // The same archive is stored twice and differs just in the leading type byte, so that the
    // target reads one table under two controller types.
    for (std::uint8_t type : {0, 6})
        Put("trace_table", "files-and-trace-" + std::to_string(type), Bytes{type} + Archived([&](KvArchive& ar) {
                files.Serialize(ar);
                trace.Serialize(ar);
            }));
    KvCompiledFiles none;
    TraceClass empty(4, 4);
    Put("trace_table", "empty", Bytes{0} + Archived([&](KvArchive& ar) {
            none.Serialize(ar);
            empty.Serialize(ar);
        }));
}

void ProgImageSeeds()
{
    // choice, held length, then the image with its header in memory order.
    for (char letter : {'D', 'G', 'B'}) {
        // The check sum reads the whole body the header names (16-byte units for G): room for all of it.
        std::vector<std::uint8_t> image(kProgramImageSize, 0);
        SetHeaderWord(image.data(), 1, 44);        // identification block
        SetHeaderWord(image.data(), 4, 500);       // body length
        SetHeaderWord(image.data(), 5, 100);       // process table
        SetHeaderWord(image.data(), 9, 60);        // system block
        SetHeaderWord(image.data(), 13, 120);      // offset table
        SetHeaderWord(image.data(), 14, 8);
        SetHeaderWord(image.data(), 19, 560);
        // The letter goes to the third byte of the system block, which header word 9 places at 60.
        // The two have to move together, as in the other seeds that build an image: there the
        // block is at 100 and the letter at 102.
        image[62] = static_cast<std::uint8_t>(letter);
        // Offset 120 is where header word 13 puts the offset table. The two bytes form 0x012C,
        // that is 300 with the high byte first.
        image[120] = 0x01;
        image[121] = 0x2C;
        // The check values are computed while the header words are swapped, and a second swap
        // brings the header back to memory order. A header word or body byte changed after this
        // point would no longer match them.
        SwapProgramHeaderWords(image.data());
        StoreProgramCrc(image.data());
        StoreProgramHeaderCrc(image.data());
        SwapProgramHeaderWords(image.data());
        const std::uint8_t choice = letter == 'D' ? 2 : 3;
        // The image is shortened after the check sum is taken. For G the header names 500 units of
        // 16 bytes, 8000 in all, of which the seed carries just the beginning; the 600 written in
        // front is the length actually held. All bytes set above lie below that mark.
        image.resize(600);
        Put("prog_image", std::string("image-") + letter, Bytes{choice} + Le32(600) + image);
    }
}

// Results as a build leaves them: an image, two files, trace items, a unit tree with calls, an
// instance and debug objects; then the archive without its optional tail, and one without a program.
void ResultArchiveSeeds()
{
    // Creates the shared results that the GetThe... calls below hand out, so it has to come first.
    // FreeCompileResults at the end gives them up again, after the last archive has been stored.
    NewCompileResults();
    // A fixed time keeps the stored archive the same from run to run, so that writing the seeds
    // again changes no file without a reason. The hook is global and is reset at the end of the
    // function.
    g_pCompileResultClock = [] { return 0x5F000000u; };
    ProgSpaceStr& space = *ProgSpaceClass::GetProgSpace();
    // The buffer belongs to the shared program space and may hold bytes of earlier work. The 200
    // bytes cleared are the length that SetImage is given below.
    std::memset(space.image, 0, 200);
    SetHeaderWord(space.image, 9, 60);
    space.image[62] = 'B';
    // Header word 19 gives the size of the table and must agree with the four bytes copied into
    // the table buffer.
    SetHeaderWord(space.image, 19, 4);
    std::memcpy(space.tableBuffer, "\x01\x02\x03\x04", 4);
    GetTheProgSpace()->SetImage(200, space.tableBuffer);
    GetTheCompiledFiles()->AddIfMissing("MAIN.KAS");
    GetTheCompiledFiles()->AddIfMissing("FB.KAS");
    // Six items, numbered 0 to 5. The linked references made below use 1 to 4, so each has an item
    // to point to, and the file index alternates between the two files added above.
    for (int i = 0; i < 6; ++i) {
        TraceInfo t;
        t.line = 3 + i;
        t.file = i % 2;
        t.address = 2 * static_cast<unsigned>(i);
        GetTheTraceClass()->Add(t);
    }
    KvPouNodeCollection& tree = *GetThePouCallTree();
    // AddPou returns the number by which a unit is named later on: as caller or callee, in At, for
    // the instance and for the debug object. -1 in the place of a caller stands for the main
    // program, so the tree is main, then fb1 under the name MOTOR, then fb2 without a name.
    const int fb1 = tree.AddPou("FB1_L0"), fb2 = tree.AddPou("FB2_L0");
    tree.AddCall(-1, fb1, "MOTOR");
    tree.SetLastCallTrace(-1, MakeLinkedTraceReference(1));
    tree.AddCall(fb1, fb2, nullptr);
    tree.At(fb1)->SetBody(1, 4);
    tree.At(fb1)->m_ptiStart = MakeLinkedTraceReference(2);
    tree.At(fb1)->m_ptiEnd = MakeLinkedTraceReference(4);
    GetThePouInstances()->AddInstance("MOTOR", fb1);
    GetTheDebugObjects()->AddFromDirective("Motor~A", fb1, false, 8, MakeLinkedTraceReference(3));
    GetTheDebugObjects()->AddFromDirective("left text", -1, true, 0, 0);
    const std::string path = g_scratch + ".prg";
    StoreCompileResults(path.c_str(), true, 0);
    const Bytes full = ReadAll(path);
    Put("result_archive", "units-and-debug-objects", full);
    const char tag[] = "<PouTreeAndLib1>";
    // Looks for the tag that begins the optional tail; 16 is its length without the closing NUL.
    // The part before it becomes a seed that ends where the tail would start. If the tag did not
    // occur, search would return the end and that seed would equal the full one.
    auto at = std::search(full.begin(), full.end(), tag, tag + 16);
    Put("result_archive", "ends-after-usi", Bytes(full.begin(), at));
    // The image is taken away before the second store, so that the program space agrees with the
    // false passed to StoreCompileResults.
    GetTheProgSpace()->SetImage(0, nullptr);
    StoreCompileResults(path.c_str(), false, 0);
    Put("result_archive", "no-program", ReadAll(path));
    std::remove(path.c_str());
    FreeCompileResults();
    g_pCompileResultClock = nullptr;
}

// The compiled program file: the archive seed, the symbol seed and the trailer behind them; the same
// with the offset -1 and with the block cut short.
void PrgFileSeeds()
{
    // Reads back what ResultArchiveSeeds and SymbolSeeds have written, so both must have run
    // before. Main keeps that order; the other way round, a first run would build these files from
    // empty parts.
    const Bytes archive = ReadAll((g_root / "result_archive" / "units-and-debug-objects").string());
    const Bytes block = ReadAll((g_root / "symbol_tables" / "filled").string());
    // The trailer is the marker text, without a terminator, and a 32-bit offset stored low byte
    // first. It stands at the very end of the file and tells where the symbol block begins.
    auto withTrailer = [&](const Bytes& body, std::uint32_t offset) {
        Bytes out = body;
        out.insert(out.end(), kSymbMngrAppended, kSymbMngrAppended + kSymbMngrTextSize);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
        return out;
    };
    // The symbols follow the archive directly, so the archive's size is the position of their
    // first byte.
    const auto offset = static_cast<std::uint32_t>(archive.size());
    Put("prg_file", "archive-symbols-trailer", withTrailer(archive + block, offset));
    Put("prg_file", "offset-minus-one", withTrailer(archive + block, 0xFFFFFFFFu));
    // The offset stays correct and half of the block is gone, so a reader finds the right start
    // and then runs into the trailer too early.
    Put("prg_file", "block-cut-short", withTrailer(archive + Bytes(block.begin(), block.begin() + block.size() / 2), offset));
    Put("prg_file", "archive-only", archive);
}

void LinkFrameSeeds()
{
    namespace link = platform::commservers::link;
    std::vector<std::uint8_t> frames;
    const std::uint8_t request[] = {4, 0, 2, 0, 0};
    link::AppendMessageFrame(frames, 1, 0, 0x02, request);
    link::AppendShortFrame(frames, 1, 0, link::FcPrimary | link::FcRequestStatus);
    Put("link_frames", "request-and-status", Bytes{0, 0, 1, 0x02} + frames);
    std::vector<std::uint8_t> answer;
    const std::uint8_t data[] = {0x02, 0, 0xDE, 0xAD, 0xBE, 0xEF};
    // An answer travels the other way: the two numbers behind the buffer are 0, 1 here and 1, 0 in
    // the request. The first of the four leading bytes changes along with it, from 0 to 1.
    link::AppendLongFrame(answer, 0, 1, link::FcUserData, data);
    Put("link_frames", "answer", Bytes{1, 0, 1, 0x02} + answer);
    std::vector<std::uint8_t> datagram;
    // Wraps the answer frame built above, so the two seeds hold the same frame once bare and once
    // inside a datagram.
    link::AppendDatagram(datagram, 0x1234, true, answer);
    Put("link_frames", "datagram-answer", Bytes{1, 0, 1, 0x02} + datagram);
    std::vector<std::uint8_t> withAck{link::Ack};
    link::AppendShortFrame(withAck, 0, 1, link::FcLinkStatus);
    Put("link_frames", "ack-and-short", Bytes{1, 0, 1, 0x09} + withAck);
}

// The gateway's input: station address, flags (bit 0 cut, bits 1-3 a receive error), the datagram's
// length, a request datagram of the link writers and the controller's answer frames.
void UdpGatewaySeeds()
{
    namespace link = platform::commservers::link;
    std::vector<std::uint8_t> frames;
    const std::uint8_t request[] = {4, 0, 2, 0, 0};
    link::AppendMessageFrame(frames, 0, 0x1F, 0x02, request);
    std::vector<std::uint8_t> datagram;
    link::AppendDatagram(datagram, 0x0102, false, frames);
    std::vector<std::uint8_t> answer;
    const std::uint8_t data[] = {0x02, 0, 0xDE, 0xAD, 0xBE, 0xEF};
    link::AppendLongFrame(answer, 0x1F, 0, link::FcUserData, data);
    link::AppendShortFrame(answer, 0x1F, 0, link::FcLinkStatus);
    // The length covers the datagram and not the answer frames behind it; it is the one thing that
    // tells the target where the first ends and the second begins.
    auto input = [&](std::uint8_t flags) {
        return Bytes{0, flags} + Le16(static_cast<unsigned>(datagram.size())) + Bytes(datagram) + Bytes(answer);
    };
    Put("udp_gateway", "written-request-and-answer", input(0));
    Put("udp_gateway", "written-request-cut", input(1));
    // The shift puts e into bits 1 to 3 and leaves bit 0 clear, so these seven requests are whole:
    // e = 1 gives flags 2, e = 7 gives 14.
    for (std::uint8_t e = 1; e < 8; ++e)
        Put("udp_gateway", "written-receive-error-" + std::to_string(e), input(static_cast<std::uint8_t>(e << 1)));
}

void SimControllerSeeds()
{
    // setup, address, then (service, capacity - 1, length, request) each.
    auto req = [](std::uint8_t service, std::uint8_t capacity, const Bytes& bytes) {
        // The capacity byte is one less than the capacity, so 0 stands for 1 and 255 for 256. The
        // length is a single byte, which limits a request to 255 bytes.
        return Bytes{service, capacity, static_cast<std::uint8_t>(bytes.size())} + bytes;
    };
    Put("sim_controller", "ident-map-read", Bytes{4, 0} + req(0x69, 0, {}) + req(0x6E, 242, {}) + req(0x01, 255, {}) +
                                                req(0x02, 255, {16, 0, 0x02, 0, 0}) + req(0x0A, 1, {}) +
                                                req(0x0E, 255, {}));
    Put("sim_controller", "write-and-notepad",
        Bytes{0x0E, 0} + req(0x03, 0, {2, 0, 0, 0, 0x10, 0xAA, 0x55}) + req(0x09, 0, {0x00, 0x80}) +
            req(0x0B, 255, {0x00, 0, 0, 4}) + req(0x0C, 0, {0x00, 0, 0, 2, 1, 2}) + req(0x0F, 255, {1, 0, 0, 8}));
    std::vector<std::uint8_t> frames;
    // The request of service 0 is itself a complete frame made by the link writer, where the other
    // seeds give a service and its plain data.
    platform::commservers::link::AppendMessageFrame(frames, 0, 0x7F, 0x0A, {});
    Put("sim_controller", "raw-frames", Bytes{0x16, 0} + req(0x00, 255, frames) + req(0x27, 255, {0}) +
                                            req(0x21, 255, {0}) + req(0x26, 255, {0}));
}

// A scripted server answering from the simulated controller, each answer recorded as the protocol-layer
// targets read their input: a failing call's control byte, else the length bytes and at most 511 bytes
// of the reply; a granted channel lock. Cut, the layer too gets no more than was recorded.
platform::ComPtr<FakePlcServer> RecordingSim(platform::commservers::SimController& sim, bool offerBatch, bool cut,
                                             Bytes& recorded)
{
    // The two callbacks keep references to sim and recorded, so both must outlive the server. The
    // callers declare them first, which makes the server go first at the end of their scope.
    auto server = platform::MakeComObject<FakePlcServer>();
    server->offerBatch = offerBatch;
    // The simulated controller has no channel lock: every request is granted.
    server->lockChannel = [&recorded](bool lock, int) {
        // Granting a lock adds one zero byte; letting the lock go adds nothing. The target takes
        // its input in the order of the calls, so a byte too many or too few here would shift all
        // the answers behind it.
        if (lock)
            recorded.push_back(0);
        return S_OK;
    };
    server->answer = [&sim, &recorded, cut](const FakeCall& call, std::vector<BYTE>& reply) -> HRESULT {
        const auto a = sim.Answer(call.service, call.request, static_cast<std::size_t>(call.capacity));
        if (a.code != 0) {
            // The recorded byte and the HRESULT carry the same five low bits, so the replay can
            // give the same error. Code 5 is recorded as 0x85, 0 and returned as 0x80040005. The
            // top bit sets a failure apart from a length.
            recorded = recorded + Bytes{static_cast<std::uint8_t>(0x80 | (a.code & 0x1F)), 0};
            return static_cast<HRESULT>(0x80040000 | (a.code & 0x1F));
        }
        // A rejection is no failure of the call: the layer gets a reply of one byte, the rejection
        // code, and it is recorded like any other reply.
        reply = a.rejection ? std::vector<BYTE>{a.rejection} : a.reply;
        if (cut)
            reply.resize(std::min<std::size_t>(reply.size(), 511));
        const std::size_t n = std::min<std::size_t>(reply.size(), 511);
        // Eight bits of the length go into the second byte and the ninth becomes 0x20 in the
        // first, hence the limit of 511. A reply of 300 bytes is recorded as 0x20, 0x2C, since 300
        // - 256 = 44.
        recorded = recorded + Bytes{static_cast<std::uint8_t>(n > 255 ? 0x20 : 0), static_cast<std::uint8_t>(n)};
        recorded.insert(recorded.end(), reply.begin(), reply.begin() + static_cast<long>(n));
        return S_OK;
    };
    return server;
}

// The layer-1 session of the target against the simulated controller, recorded as the target reads it.
void PlcCommSeeds()
{
    platform::HeadlessWindowLayer windows;
    // Four sessions: without and with batch calls, each against a D and a G controller. A new
    // controller is made for each, so no session sees what another has changed.
    for (bool batch : {false, true}) {
        for (char letter : {'D', 'G'}) {
            platform::commservers::SimControllerConfig config;
            config.letter = letter;
            platform::commservers::SimController sim(config);
            // Bit 0 says whether the server offers batch calls and bit 1 is set in both cases, so
            // the byte is 2 or 3. It opens the recording and also steers the script; the target
            // has to make the same calls to take the answers in their order.
            const std::uint8_t choice = static_cast<std::uint8_t>((batch ? 1 : 0) | 2);
            Bytes recorded{choice};
            auto server = RecordingSim(sim, batch, false, recorded);
            AcceptingLayer1 layer;
            TCommContext ctx;
            ctx.AttachServer(server.Get());
            ctx.ChannelNotHeld = false;
            // The session is run for its side effect: the server's callbacks fill the recording
            // while the layer works. The seed can be stored only once the script is through.
            korvel_fuzz::RunLayer1Script(layer, ctx, choice, [](bool) {});
            Put("plccomm_l1", std::string("session-") + (batch ? "batch-" : "single-") + letter, recorded);
        }
    }
}

void ProjectSeeds()
{
    // The first byte tells the target which reader gets the text: 0 a group file, 1 its options, 2
    // a project file, 3 a main file. Zero cannot come from a plain literal, so that one is built
    // by count.
    PutText("project_files", "group",
            std::string(1, '\0') + KvProjectGroup::FormatGroupFile({"LINE1/LINE1.plc", "Pack/Pack.plc", "Other.plc"}, 1));
    PutText("project_files", "group-options",
            std::string("\x01") + "[common]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/common]\r\n"
                                  "[compileropts]\r\nlibdir=1\r\ncrypt=0\r\n[/compileropts]\r\n"
                                  "[groupwatch]\r\nvalue0=7\r\nvalue1=-3\r\n[/groupwatch]\r\n");
    const std::string mainFile = ";*** main\r\n#program MAIN , V1.2\r\n#useoption CPM = 4 ; D\r\n"
                                 ";<ActionName/>\tact\r\n;<History>\r\n;first\r\n;</History>\r\n"
                                 "#uselib \"Lib/Stdlib_V10_20200101.klb\", 'lib'\r\n#endlibs\r\n"
                                 "#libname \"Mine\", 3\r\n#usefile \"a.kas\", 'auto'\r\n#usefile \"b.kas\"\r\n";
    // Two texts in one seed: the project file, a NUL as separator, and the main file. The section
    // [unowned] is there for a reader that has to carry along keys it does not know.
    PutText("project_files", "project-file",
            std::string("\x02") + "[project]\r\nVersion=\"tARN\",\"4.3.00\"\r\n[/project]\r\n"
                                  "[plcselection]\r\nchanel=1\r\nipaddr=\"10.0.0.1\"\r\nrealplc=1\r\n[/plcselection]\r\n"
                                  "[environment]\r\naopts=1\r\n[/environment]\r\n"
                                  "[plcwusb]\r\nvalue0=2\r\n[/plcwusb]\r\n[watches]\r\nvalue0=1\r\nvalue1=20\r\n"
                                  "value2=300\r\n[/watches]\r\n[unowned]\r\nkey=\"kept\"\r\n[/unowned]\r\n" +
                std::string(1, '\0') + mainFile);
    PutText("project_files", "main-file", std::string("\x03") + mainFile);
    // The same text as before with 7 instead of 3, which adds bit 2 to the choice.
    PutText("project_files", "main-file-rebuild", std::string("\x07") + mainFile);
}

// The assembler's program fixtures: type and option bits, main.kas, and the one file it includes.
void AssemblerSeeds(const std::string& dataDir)
{
    for (const auto& entry : fs::directory_iterator(dataDir + "/compiler/program")) {
        if (!entry.is_directory())
            continue;
        std::ifstream settings(entry.path() / "settings.txt");
        long type = 0, options = 0;
        // The settings are pairs of a word and a hexadecimal number, so 10 means 16. A word other
        // than \"type\" sets the options. Without the file, both values stay 0.
        for (std::string key; settings >> key;) {
            long v = 0;
            settings >> std::hex >> v >> std::dec;
            (key == "type" ? type : options) = v;
        }
        Bytes input{static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(options)};
        input = input + ReadAll((entry.path() / "main.kas").string());
        for (const auto& f : fs::directory_iterator(entry.path())) {
            const std::string name = f.path().filename().string();
            // The first other .kas file met is appended as a NUL, its name, a line feed and its
            // text, and the loop then ends. The order of a directory listing is not fixed, so a
            // fixture should include a single file if its seed is to be the same everywhere.
            if (name != "main.kas" && f.path().extension() == ".kas") {
                input.push_back(0);
                input = input + Bytes(name.begin(), name.end()) + Bytes{'\n'} + ReadAll(f.path().string());
                break;
            }
        }
        Put("assembler", entry.path().filename().string(), input);
    }
}

// One program per family of directives, each compiling without a message, so that the fuzzer
// starts inside every directive's reader; and lines longer than the reader's line buffer.
void AssemblerFamilySeeds()
{
    // Type and operand notation belong together: the programs of type 0 write R10, those of type 6
    // write %R10. Exchanging one without the other would leave a program that fails to compile
    // before it reaches its directive.
    struct Family {
        const char* name;
        std::uint8_t type;
        const char* text;
    } families[] = {
        {"family-def", 0, "#program DEFS\n#def SPEED 5\n#def NAME 'ab'\nP 0\n  LD SPEED\n  WR R10\nE\n"},
        {"family-registers", 0, "#program REGS\n#struct PT BYTE XX, WORD YY\n#reg BIT F1, F2\n#reg BYTE B1\n"
                                "#reg WORD 20, W1\n#label LBL[2]\nP 0\n  LD B1\n  WR W1\nE\n"},
        {"family-data", 0, "#program DATAS\n#data WORD 10, SPEED = 5\n#data BYTE NEXT = 7\n"
                           "#table BYTE FIRST = 1\n#table BYTE[2] SECOND = 2, 3\nP 0\n  LD R10\n  WR R12\nE\n"},
        {"family-macro", 0, "#program MACROS\n#macro BUMP(REG)\n  LD REG\n  ADD 1\n  WR REG\n#endm\nP 0\n"
                            "  BUMP(R10)\n  BUMP(R12)\nE\n"},
        {"family-conditional", 0, "#program CONDS\n#def FAST 1\nP 0\n#if FAST\n  LD 1\n#else\n  LD 2\n#endif\n"
                                  "#ifdef FAST\n  WR R10\n#endif\n#ifndef SLOW\n  WR R12\n#endif\nE\n"},
        {"family-unit", 0, "#program UNITS\n#unit 1, 0, 0, 0, 0, 0, 0, 0\nP 0\n  LD R10\n  WR R12\nE\n"},
        {"family-module", 6, "#program MODULES\n#module BYTE 3, 1, 2, 3\n#module BYTE[2] 7, 8\nP 0\n  LD %R10\n"
                             "  WR %R12\nE\n"},
        {"family-pou", 6, "#program POUS\n#DEFPOU FB1 BYTE A\nP 0\n  LD %R10\n  WR %R12\n#POU FB1\nFB1_L0:\n"
                          "  LD %R1\n  RET\n#ENDPOU\nE\n"},
        {"family-options", 0, "#program OPTS\n#useoption RemZone = 100\n#page\n#box\n#mnemo\n#mnemoend\n"
                              "#scan common\n#scane\nP 0\n  LD R10\n  WR R12\nE\n"},
        {"family-debug", 0, "#program DEBUGS\nP 0\n#DEBUG R10\n  LD R10\n#DEBUG_LEFT R12\n  WR R12\nE\n"},
        {"family-source-lines", 0, "#program SRCS\n#srcfile 'main.st'\nP 0\n#srcline 3\n  LD R10\n#srcline 4\n"
                                   "  WR R12\nE\n"},
    };
    for (const Family& f : families) {
        const std::string text = f.text;
        Bytes input{f.type, 0};
        input = input + Bytes(text.begin(), text.end());
        Put("assembler", f.name, input);
    }
    // The include seed's second file follows a NUL byte, which a C string cannot hold.
    {
        const std::string main = "#program INCS\n#include \"part.kas\"\nP 0\n  LD PART\n  WR R10\nE\n";
        // The first line is the name under which the main text includes the file, the rest its
        // contents. This is the layout that AssemblerSeeds gives to its fixtures.
        const std::string part = "part.kas\n#def PART 3\n";
        Bytes input{0, 0};
        input = input + Bytes(main.begin(), main.end()) + Bytes{0} + Bytes(part.begin(), part.end());
        Put("assembler", "family-include", input);
    }
    // Lines past the line buffer: a comment, a definition and an instruction with a long tail.
    const std::string tail(300, 'x');
    const std::string longLines = "#program LONGS\n; " + tail + "\n#def LONGNAME 1 ; " + tail + "\nP 0\n  LD R10 ; " +
                                  tail + "\n  WR R12\nE\n";
    Put("assembler", "long-lines", Bytes{0, 0} + Bytes(longLines.begin(), longLines.end()));
}

// The one-line assembler's encoding cases: the type (plus one), then the text.
void AssembleLineSeeds(const std::string& dataDir)
{
    std::ifstream in(dataDir + "/compiler/encoding/cases.txt");
    int n = 0;
    // A case is a type, a bar and the text, with further columns after a second bar. Without a
    // second bar the count passed to substr becomes huge and the text runs to the end of the line.
    // Empty lines and those starting with # are skipped and use up no number.
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t bar = line.find('|'), bar2 = line.find('|', bar + 1);
        std::string text = line.substr(bar + 1, bar2 - bar - 1);
        // The text column has to hold something other than blanks: for a blank one the search
        // gives npos, and substr throws for a start behind the end.
        text = text.substr(text.find_first_not_of(' '));
        text = text.substr(0, text.find_last_not_of(' ') + 1);
        const int type = std::stoi(line.substr(0, bar));
        PutText("assemble_line", "case-" + std::to_string(n++), std::string(1, char(type + 1)) + text);
    }
    // Operand forms the cases leave out: casts, byte selections, reals, indexes, bit numbers.
    struct Form {
        int type;
        const char* text;
    } forms[] = {
        {0, "LD REAL 1.5"},      {0, "LD LREAL -2.25e3"}, {0, "LD DWORD 70000"},  {0, "LD LOW RW10"},
        {0, "LD HIGH RW10"},     {0, "LD R10[3]"},        {0, "LD RW20[2]"},      {0, "LD X0.9"},
        {0, "LD 'A'"},           {0, "LD %1010"},         {0, "LD $FFFF"},        {0, "WR RL10"},
        {6, "LD %MW10"},         {6, "LD __LOW %MW10"},   {6, "LD REAL 1.5"},     {6, "LD LINT 5"},
        {6, "LD %MX3.1"},        {6, "LD %MD4[2]"},       {6, "WR %MW2"},         {7, "LD DOUBLE 3.5"},
    };
    // The counter goes on from the cases above, so the first form takes the number after the last
    // case. Adding a case to the data file renames the forms. As above, the leading byte is the
    // type plus one: type 6 is stored as 7.
    for (const Form& f : forms)
        PutText("assemble_line", "form-" + std::to_string(n++), std::string(1, char(f.type + 1)) + f.text);
}

// The assemblers' dictionaries: the mnemonics of both instruction tables, the operand words (casts,
// byte selections, areas), and for the whole assembler the directives.
void AssemblerDictionaries()
{
    std::vector<std::string> words;
    for (auto id : {InstructionSet::TABLE_A, InstructionSet::TABLE_B}) {
        const InstructionSet& set = InstructionSet::Table(id);
        for (int i = 0; i < set.Count(); ++i)
            words.emplace_back(set.Row(i).Mnemonic());
    }
    for (const char* w : {"BOOL", "BIT", "BYTE", "SINT", "USINT", "STRING", "WORD", "INT", "UINT", "DWORD", "LONG",
                          "DINT", "UDINT", "POINTER", "TIME", "TOD", "TIME_OF_DAY", "REAL", "FLOAT", "LWORD", "QWORD",
                          "LINT", "ULINT", "LREAL", "DOUBLE", "DATE", "DT", "DATE_AND_TIME", "LOW", "HIGH", "__LOW",
                          "__HIGH", "%MW", "%MD", "%MX", "%IX", "%QX", "%ML", "RW", "RL", "RQ", "RF", "RD", "X",
                          "Y", "S", "D", "R", "T", "C", "U", "UW"})
        words.emplace_back(w);
    // A mnemonic may occur in both instruction tables. Unique removes just neighbours that are
    // equal, so the list is sorted first; that also gives the dictionary a stable order.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    // One quoted entry to a line, the form in which libFuzzer reads a dictionary. The blank inside
    // the quotes separates the word from whatever is inserted after it. The words contain neither
    // quotes nor backslashes, so they are written without escapes.
    std::string line;
    for (const std::string& w : words)
        line += "\"" + w + " \"\n";
    fs::create_directories(g_root);
    // The text is stored at this point with the words alone. The loop below then appends the
    // directives to the same string, so the dictionary of the whole assembler contains both.
    std::ofstream(g_root / "assemble_line.dict", std::ios::binary) << line;
    for (const char* d : {"BOX", "CIRC", "DATA", "DEBUG", "DEBUG_LEFT", "DEF", "DEFPOU", "ELIF", "ELIFDEF", "ELIFNDEF",
                          "ELSE", "ENDIF", "ENDLIBS", "ENDPOU", "ERROR", "IF", "IFDEF", "IFNDEF", "INCLUDE", "LABEL",
                          "LIBNAME", "MACRO", "ENDM", "MEMO", "MNEMO", "MNEMOEND", "MODULE", "OPTION", "PAGE", "POU",
                          "PROGRAM", "REG", "REM", "SCAN", "SCANE", "SRCFILE", "SRCLINE", "STRUCT", "TABLE", "UNIT",
                          "USEFILE", "USELIB", "USEOPTION", "USI"})
        line += "\"#" + std::string(d) + " \"\n";
    std::ofstream(g_root / "assembler.dict", std::ios::binary) << line;
}

// The layer-2 session of the target against the simulated controller, recorded as the target reads it.
void Layer2Seeds()
{
    platform::HeadlessWindowLayer windows;
    // The byte opens the recording and steers the script. Its lowest bit also decides whether the
    // server offers batch calls: 0x03, 0x0B, 0x33 and 0xC3 do, the other three do not.
    for (std::uint8_t choice :
         {std::uint8_t(0x02), std::uint8_t(0x03), std::uint8_t(0x0B), std::uint8_t(0x33), std::uint8_t(0x42),
          std::uint8_t(0x82), std::uint8_t(0xC3)}) {
        for (char letter : {'D', 'G'}) {
            platform::commservers::SimControllerConfig config;
            config.letter = letter;
            platform::commservers::SimController sim(config);
            Bytes recorded{choice};
            auto server = RecordingSim(sim, (choice & 1) != 0, true, recorded);
            AcceptingLayer2 layer;
            TCommContext ctx;
            ctx.AttachServer(server.Get());
            ctx.ChannelNotHeld = false;
            // Comes before the script, which would otherwise sit through the layer's normal
            // waiting times in each of these sessions.
            korvel_fuzz::ShortenLayer2Waits(layer);
            korvel_fuzz::RunLayer2Script(layer, ctx, choice, [](bool) {});
            char name[32];
            // Gives names such as session-0b-D, with the choice in two hexadecimal digits, so they
            // stay distinct for all pairs of choice and letter.
            std::snprintf(name, sizeof name, "session-%02x-%c", choice, letter);
            Put("plccomm_l2", name, recorded);
        }
    }
    // A controller whose flash holds memo tables under the linker's header (42 bytes, its size
    // little-endian, the two table lengths big-endian, a valid check value), so that the memo-table
    // reader goes on past the header.
    platform::commservers::SimControllerConfig config;
    config.letter = 'D';
    platform::commservers::SimController sim(config);
    // The header, the first table of 120 bytes and the second of 80 make 242 bytes. The sum must
    // agree with the two lengths stored at offsets 26 and 28.
    Bytes memo(42 + 120 + 80);
    for (std::size_t i = 42; i < memo.size(); ++i)
        memo[i] = static_cast<std::uint8_t>(i * 5 + 1);
    memo[0] = 42;
    memo[26] = 0, memo[27] = 120;
    memo[28] = 0, memo[29] = 80;
    // Covers the first 40 bytes of the header and is stored in the two after them, high byte
    // first. It is taken after the size and the table lengths are set, as it would not match them
    // otherwise.
    const std::uint16_t crc = ComputeCrc16(memo.data(), 40);
    memo[40] = static_cast<std::uint8_t>(crc >> 8);
    memo[41] = static_cast<std::uint8_t>(crc);
    // Writes the memory in pieces of at most 200 bytes: 200 at address 0, then 42 at address 200.
    // A request holds the count, two zero bytes, the address high byte first, and the data. The
    // controller is addressed directly and not through the recording server, so nothing of this
    // gets into the seed.
    for (std::size_t at = 0; at < memo.size(); at += 200) {
        const std::size_t n = std::min<std::size_t>(200, memo.size() - at);
        Bytes request{static_cast<std::uint8_t>(n), 0, 0, static_cast<std::uint8_t>(at >> 8), static_cast<std::uint8_t>(at)};
        request.insert(request.end(), memo.begin() + static_cast<long>(at), memo.begin() + static_cast<long>(at + n));
        sim.Answer(platform::commservers::svc::WriteF, request, 16);
    }
    Bytes recorded{0x02};
    // Uses the controller filled above; a new one would have no tables for the session to read.
    auto server = RecordingSim(sim, false, true, recorded);
    AcceptingLayer2 layer;
    TCommContext ctx;
    ctx.AttachServer(server.Get());
    ctx.ChannelNotHeld = false;
    korvel_fuzz::ShortenLayer2Waits(layer);
    korvel_fuzz::RunLayer2Script(layer, ctx, 0x02, [](bool) {});
    Put("plccomm_l2", "session-memo-tables-D", recorded);
}

// Clients of a local server: a whole session (the object, a name, calls, letting it go), a call
// before the object, a second creation, a frame cut short, and the session sent byte by byte.
void LocalTransportSeeds()
{
    namespace wire = platform::wire;
    // Puts the frame header with the body's length in front of a request. The replies further down
    // use a plain 16-bit length instead.
    auto frame = [](const Bytes& body) {
        Bytes f;
        wire::AppendFrameHeader(static_cast<std::uint32_t>(body.size()), f);
        return f + body;
    };
    Bytes create, release, names, call, callText;
    wire::EncodeCreate(create);
    wire::EncodeRelease(release);
    std::u16string echo = u"Echo";
    // Points into echo, which therefore has to live until the names are encoded.
    LPOLESTR name = echo.data();
    wire::EncodeNames(IID_NULL, 0, &name, 1, names);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 7;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    wire::EncodeInvoke(1, IID_NULL, 0, DISPATCH_METHOD, params, true, true, nullptr, call);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    // The variant owns this string. It is cleared as soon as the call is encoded, since the
    // message holds what it needs by then.
    text.bstrVal = platform::BstrFromUtf8("seed");
    DISPPARAMS textParams{&text, nullptr, 1, 0};
    wire::EncodeInvoke(1, IID_NULL, 0, DISPATCH_METHOD, textParams, true, false, nullptr, callText);
    VariantClear(&text);
    // The object's failing members: an exception with an error object, a throw, a result no wire carries.
    Bytes fail, thrown, self;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    wire::EncodeInvoke(2, IID_NULL, 0, DISPATCH_METHOD, none, true, true, nullptr, fail);
    wire::EncodeInvoke(3, IID_NULL, 0, DISPATCH_METHOD, none, true, false, nullptr, thrown);
    wire::EncodeInvoke(4, IID_NULL, 0, DISPATCH_METHOD, none, true, false, nullptr, self);
    Put("local_transport", "failing-members",
        Bytes{0} + frame(create) + frame(fail) + frame(thrown) + frame(self) + frame(release));
    // The order is that of a real client: create first, the release last. The seeds below break
    // this order one rule at a time, with a call before the object exists and with a second
    // creation.
    const Bytes session = frame(create) + frame(names) + frame(call) + frame(callText) + frame(release);
    Put("local_transport", "session", Bytes{0} + session);
    // The same session behind another first byte. It is the target that sends it in single bytes,
    // so the frames themselves do not change.
    Put("local_transport", "session-byte-by-byte", Bytes{2} + session);
    Put("local_transport", "session-then-close", Bytes{1} + frame(create) + frame(call));
    Put("local_transport", "call-before-create", Bytes{0} + frame(call));
    Put("local_transport", "second-create", Bytes{0} + frame(create) + frame(create));
    Bytes cut = frame(create) + frame(call);
    // Takes three bytes from the end of the second frame, whose header goes on promising the full
    // length.
    cut.resize(cut.size() - 3);
    Put("local_transport", "cut-frame", Bytes{0} + cut);

    // A server process's replies to the target's client (0xFF): each a 16-bit length and the body.
    auto reply = [](const wire::Reply& r) {
        // The length field has 16 bits, so a body must stay below 65536 bytes.
        Bytes body;
        wire::EncodeReply(r, body);
        return Le16(static_cast<unsigned>(body.size())) + body;
    };
    wire::Reply created;
    created.kind = wire::Kind::CreateReply;
    wire::Reply named;
    named.kind = wire::Kind::NamesReply;
    named.hr = DISP_E_UNKNOWNNAME;
    named.ids = {1, DISPID_UNKNOWN};
    wire::Reply answered;
    answered.kind = wire::Kind::InvokeReply;
    answered.hasOutputs = true;
    answered.result.emplace();
    answered.result->vt = VT_I4;
    answered.result->lVal = 7;
    answered.outputs.resize(2);
    answered.outputs[0].vt = VT_BSTR;
    answered.outputs[0].bstrVal = platform::BstrFromUtf8("back");
    answered.outputs[1].vt = VT_I4;
    answered.outputs[1].lVal = 6;
    answered.exception = wire::ExceptionData{1, std::u16string(u"server"), std::u16string(u"failed"), std::nullopt, 3,
                                             E_FAIL};
    answered.argErr = 1;
    answered.error = wire::ErrorData{IID_NULL, u"server", u"described", u"help", 4};
    wire::Reply plain;
    plain.kind = wire::Kind::InvokeReply;
    plain.hr = DISP_E_MEMBERNOTFOUND;
    wire::Reply refused = created;
    refused.hr = E_ACCESSDENIED;
    // The identity of the object the proxy asks for first (a reply's call id 0 answers the call it follows).
    wire::Reply identity;
    identity.kind = wire::Kind::QueryReply;
    identity.object = 2;
    // A reply has no name of its own here; the client takes them in the order of its requests. If
    // the target's client makes one more call, a reply has to be put in at the same place, or all
    // later ones answer the wrong request.
    Put("local_transport", "client-session",
        Bytes{0xFF} + reply(created) + reply(identity) + reply(named) + reply(answered) + reply(plain) + reply(plain));
    // A reply of the wrong kind: the class object tries once more on a new connection.
    Put("local_transport", "client-wrong-kind-then-refused", Bytes{0xFF} + reply(named) + reply(refused));
    // Outputs where the call wanted none: the connection is broken and stays so.
    Put("local_transport", "client-unwanted-outputs",
        Bytes{0xFF} + reply(created) + reply(identity) + reply(named) + reply(plain) + reply(answered) + reply(plain));
    // The length says 40 and three bytes follow, so the connection ends in the middle of a reply.
    Put("local_transport", "client-cut-reply", Bytes{0xFF} + reply(created) + Le16(40) + Bytes{0x82, 0, 0});

    Bytes query, addRef, releaseSecond;
    // Encodes into the buffer of the first creation again. The seeds above are already written and
    // keep the old message; the session below starts by asking for IUnknown.
    wire::EncodeCreate(create, IID_IUnknown);
    wire::EncodeQueryInterface(wire::kFirstExport, IID_IDispatch, query);
    // The query hands out object 2. With the reference added here it has two, and the release
    // names both at once, so nothing of it remains when the first object goes.
    wire::EncodeAddRef(addRef, 2, 1);
    wire::EncodeRelease(releaseSecond, 2, 2);
    Bytes callSecond;
    wire::EncodeInvoke(1, IID_NULL, 0, DISPATCH_METHOD, params, true, true, nullptr, callSecond, 2);
    Put("local_transport", "session-query", Bytes{0} + frame(create) + frame(query) + frame(addRef) +
                                                frame(callSecond) + frame(releaseSecond) + frame(release));
    // The test definition's interfaces: every slot called with sample arguments as its proxy encodes them,
    // and answered as its server does (sample outputs, out pointers as stand-ins).
    const korvel_fuzz::SlotTables wireTables{&KvWireTestTypeLibImage};
    // Looks a method up by name among those of the interface. An unknown interface or name gives
    // null; the loop does not start when no interface was found.
    auto methodOf = [](const IID& iid, const char* name) -> const platform::typelib::MethodInfo* {
        const platform::typelib::InterfaceInfo* itf = platform::marshal::FindInterface(iid);
        for (int i = 0; itf && i < itf->methodCount; ++i)
            if (std::string_view(itf->methods[i].name) == name)
                return &itf->methods[i];
        return nullptr;
    };
    // The parameters of a call; pointers passed take the ids after skip others.
    auto callPayload = [&](const platform::typelib::MethodInfo& m, int skip = 0) {
        korvel_fuzz::SampleCall sample(wireTables, m);
        korvel_fuzz::StandInPointers pointers;
        for (int i = 0; i < skip; ++i) {
            std::uint32_t id;
            pointers.ExportPointer(platform::MakeComObject<korvel_fuzz::StandIn>().Get(), IID_IUnknown, id);
        }
        Bytes in;
        platform::marshal::EncodeIn(m, sample.Args(), in, &pointers);
        return in;
    };
    // A call's reply body: the outputs of a callee, its pointers out with the ids after skip others.
    auto slotReply = [&](const platform::typelib::MethodInfo& m, HRESULT hr = S_OK, int skip = 0) {
        korvel_fuzz::StandInPointers pointers;
        for (int i = 0; i < skip; ++i) {
            std::uint32_t id;
            pointers.ExportPointer(platform::MakeComObject<korvel_fuzz::StandIn>().Get(), IID_IUnknown, id);
        }
        // The callee's frame is filled by decoding a real call, as on the server's side. Sample
        // values then take the place of the results, and the frame encodes its outputs. If the
        // decoding fails, the reply goes out without any.
        const Bytes in = callPayload(m);
        platform::marshal::CallFrame callee(m, &pointers);
        Bytes out;
        if (callee.Decode(in)) {
            korvel_fuzz::SampleOutputs(wireTables, m, callee.Args());
            callee.EncodeOut(out);
        }
        wire::Reply r;
        r.kind = wire::Kind::CallReply;
        r.hr = hr;
        // A byte 1 goes before the encoded outputs, as in the call replies of
        // AutomationTransportSeeds.
        r.payload = Bytes{1} + out;
        Bytes body;
        wire::EncodeReply(r, body);
        return body;
    };
    auto message = [](const Bytes& body) { return Le16(static_cast<unsigned>(body.size())) + body; };
    // A call of the other side's export, numbered (a parent 0xFFFFFFFF: made during the call it follows).
    auto slotCall = [](std::uint32_t object, const IID& iid, const platform::typelib::MethodInfo& m, const Bytes& in,
                   std::uint32_t id, std::uint32_t parent) {
        Bytes body;
        wire::EncodeCall(object, iid, static_cast<std::uint32_t>(m.slot), in, body);
        // The ids are set in the finished message, so this has to follow the encoding.
        wire::SetCallIds(body, id, parent);
        return body;
    };
    auto queryOf = [](std::uint32_t object, std::uint32_t id, std::uint32_t parent) {
        Bytes body;
        wire::EncodeQueryInterface(object, IID_IUnknown, body);
        wire::SetCallIds(body, id, parent);
        return body;
    };
    // These must be method names of IID_IKvWireTest, since the loops below dereference the result
    // of methodOf directly. They are sent in this order both as replies and as calls.
    const char* const slotNames[] = {"Scalars", "Texts", "Records", "Buffers", "Collect", "Fixed", "Values"};
    const auto* notify = methodOf(IID_IKvWireSink, "Notify");
    const auto* failSlot = methodOf(IID_IKvWireTest, "Fail");
    const auto* querySlot = methodOf(IID_IKvWireTest, "Query");
    const auto* advise = methodOf(IID_IKvWireTest, "Advise");
    const auto* ping = methodOf(IID_IKvWireTest, "Ping");
    const auto* half = methodOf(IID_IKvWireMore, "Half");
    // The names come from the type library at run time. If one is gone, the seeds that use all
    // slots are left out; those written further up are already on disk.
    if (!notify || !failSlot || !querySlot || !advise || !ping || !half)
        return;
    wire::Reply secondIdentity = identity;
    secondIdentity.object = 2;

    // The client (0xFF): the dispatch object's session, an interface asked across and called; then the
    // custom object on a connection of its own, every slot, an object handed out, a sink passed whose
    // identity the server asks and which it calls back during Ping.
    wire::Reply asked = identity;
    asked.object = 3;
    Bytes client = Bytes{0xFF} + reply(created) + reply(identity) + reply(named) + reply(answered) + reply(plain) +
                   reply(plain) + reply(asked) + message(slotReply(*methodOf(IID_IKvWireTest, "Scalars")));
    // The second creation belongs to a new connection, so its object and identity are answered
    // from the beginning again.
    client = client + reply(created) + reply(identity);
    for (const char* name : slotNames)
        client = client + message(slotReply(*methodOf(IID_IKvWireTest, name)));
    client = client + message(slotReply(*failSlot, E_FAIL)) + message(slotReply(*querySlot, S_OK, 2)) + reply(secondIdentity);
    // The server's question comes before the reply to Advise, because it is asked while that call
    // is still open. The callback on the next line stands before the reply to Ping for the same
    // reason. Turning either pair round would answer a call before its inner call was made.
    client = client + message(queryOf(1, 100, 0xFFFFFFFFu)) + message(slotReply(*advise));
    client = client + message(slotCall(1, IID_IKvWireSink, *notify, callPayload(*notify), 101, 0xFFFFFFFFu)) +
             message(slotReply(*ping)) + message(slotReply(*half));
    Put("local_transport", "client-every-slot", client);

    // A client that keeps to the turns (0xFE): the custom object, its identity, every slot, a sink passed
    // (whose identity the server asks) and called back during Ping, a call of its own made during the
    // callback, and every reference let go.
    Bytes turns{0xFE};
    // Rises by one with each numbered message. Creations, releases and replies take no number.
    std::uint32_t id = 1;
    Bytes body;
    wire::EncodeCreate(body, IID_IKvWireMore);
    turns = turns + message(body) + message(queryOf(wire::kFirstExport, id++, 0));
    for (const char* name : slotNames)
        turns = turns + message(slotCall(1, IID_IKvWireMore, *methodOf(IID_IKvWireTest, name),
                                     callPayload(*methodOf(IID_IKvWireTest, name)), id++, 0));
    turns = turns + message(slotCall(1, IID_IKvWireMore, *failSlot, callPayload(*failSlot), id++, 0));
    turns = turns + message(slotCall(1, IID_IKvWireMore, *querySlot, callPayload(*querySlot), id++, 0));
    turns = turns + message(slotCall(1, IID_IKvWireMore, *advise, callPayload(*advise), id++, 0)) + reply(identity);
    turns = turns + message(slotCall(1, IID_IKvWireMore, *ping, callPayload(*ping), id++, 0));
    // This call is made while Ping waits for its callback, hence the parent 0xFFFFFFFF. The reply
    // to Notify follows it, since the callback cannot end before the calls made inside it. The
    // next Half has parent 0 and stands on its own.
    turns = turns + message(slotCall(1, IID_IKvWireMore, *half, callPayload(*half), id++, 0xFFFFFFFFu)) +
            message(slotReply(*notify));
    turns = turns + message(slotCall(1, IID_IKvWireMore, *half, callPayload(*half), id++, 0));
    // Lets go of the objects 1 to 3, which is what the session has been handed: the created object
    // and those given out during the calls.
    for (std::uint32_t object = 1; object <= 3; ++object) {
        wire::EncodeRelease(body, object, 1);
        turns = turns + message(body);
    }
    Put("local_transport", "turns-every-slot", turns);
    // The same client that stops at the callback without answering it.
    Bytes unanswered;
    // Ends after Ping. The server then calls the sink and finds no more input, so its wait for the
    // answer has to end by itself.
    wire::EncodeCreate(body, IID_IKvWireMore);
    unanswered = Bytes{0xFE} + message(body) + message(queryOf(wire::kFirstExport, 1, 0)) +
          message(slotCall(1, IID_IKvWireMore, *advise, callPayload(*advise), 2, 0)) + reply(identity) +
          message(slotCall(1, IID_IKvWireMore, *ping, callPayload(*ping), 3, 0));
    Put("local_transport", "turns-unanswered-callback", unanswered);
}

// Single messages of the local transport, requests and replies, as its encoders write them.
void AutomationTransportSeeds()
{
    namespace wire = platform::wire;
    Bytes b;
    // One buffer serves all messages of this function, so an encoder has to start it afresh; if it
    // appended, a seed would also hold the messages before it.
    wire::EncodeCreate(b);
    Put("automation_transport", "seed-create", b);
    wire::EncodeCreate(b, IID_IUnknown);
    Put("automation_transport", "seed-create-unknown", b);
    wire::EncodeRelease(b);
    Put("automation_transport", "seed-release", b);
    wire::EncodeAddRef(b, 3, 2);
    Put("automation_transport", "seed-addref", b);
    wire::EncodeQueryInterface(wire::kFirstExport, IID_IDispatch, b);
    Put("automation_transport", "seed-query", b);
    std::u16string echo = u"Echo";
    LPOLESTR name = echo.data();
    wire::EncodeNames(IID_NULL, 0, &name, 1, b);
    Put("automation_transport", "seed-names", b);
    platform::Variant arg, inner, array;
    arg.vt = VT_I4;
    arg.lVal = 7;
    inner.vt = VT_BSTR;
    inner.bstrVal = platform::BstrFromUtf8("seed");
    array.vt = VT_ARRAY | VT_VARIANT;
    // An array of one element whose lower bound is 1, so the index used below is 1 and not 0.
    // SafeArrayPutElement stores a copy, and inner keeps its own string.
    array.parray = SafeArrayCreateVector(VT_VARIANT, 1, 1);
    LONG at = 1;
    SafeArrayPutElement(array.parray, &at, &inner);
    LONG counter = 3;
    VARIANT byref;
    VariantInit(&byref);
    byref.vt = VT_BYREF | VT_I4;
    byref.byref = &counter;
    // The elements are plain copies of the structures and share string, array and counter with the
    // variables above. Those remain the owners: the copies must not be cleared, and the variables
    // must outlive the encoding.
    VARIANT args[] = {arg, array, byref};
    DISPPARAMS params{args, nullptr, 3, 0};
    const UINT argErr = 0;
    wire::EncodeInvoke(1, IID_NULL, 0, DISPATCH_METHOD, params, true, true, &argErr, b, 2);
    Put("automation_transport", "seed-invoke", b);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    wire::EncodeInvoke(1, IID_NULL, 0, DISPATCH_METHOD, none, false, false, nullptr, b);
    Put("automation_transport", "seed-invoke-bare", b);

    wire::Reply reply;
    reply.kind = wire::Kind::CreateReply;
    wire::EncodeReply(reply, b);
    Put("automation_transport", "seed-create-reply", b);
    reply.kind = wire::Kind::QueryReply;
    reply.object = 2;
    wire::EncodeReply(reply, b);
    Put("automation_transport", "seed-query-reply", b);
    // Starts from an empty reply again, so that the object number of the last one does not go into
    // the next. The later replies are reset in the same way.
    reply = wire::Reply{};
    reply.kind = wire::Kind::NamesReply;
    reply.hr = DISP_E_UNKNOWNNAME;
    reply.ids = {DISPID_UNKNOWN};
    wire::EncodeReply(reply, b);
    Put("automation_transport", "seed-names-reply", b);
    reply = wire::Reply{};
    reply.kind = wire::Kind::InvokeReply;
    reply.hr = DISP_E_EXCEPTION;
    reply.hasOutputs = true;
    reply.result = array;
    reply.outputs = {arg};
    reply.exception = wire::ExceptionData{0, u"seed", std::nullopt, u"", 1, DISP_E_EXCEPTION};
    reply.argErr = 0;
    reply.error = wire::ErrorData{IID_IDispatch, u"a", u"b", u"c", 2};
    wire::EncodeReply(reply, b);
    Put("automation_transport", "seed-invoke-reply", b);
    reply = wire::Reply{};
    reply.kind = wire::Kind::InvokeReply;
    reply.hr = S_FALSE;
    wire::EncodeReply(reply, b);
    Put("automation_transport", "seed-invoke-reply-quiet", b);

    // A communication server's Communicate2, and its reply.
    const platform::typelib::MethodInfo* method = korvel_fuzz::CommunicateCall::Method();
    // Without the method the function ends here, and the pairs for the slots of the libraries
    // below are not written either.
    if (!method)
        return;
    korvel_fuzz::CommunicateCall call;
    Bytes payload;
    platform::marshal::EncodeIn(*method, call.args, payload);
    wire::EncodeCall(wire::kFirstExport, IID_IConnectedPlc2, static_cast<std::uint32_t>(method->slot), payload, b);
    Put("automation_transport", "seed-communicate", b);
    // No server code runs for this reply: the outputs are encoded from the frame just as decoding
    // the call has left it.
    platform::marshal::CallFrame frame(*method);
    if (!frame.Decode(payload))
        return;
    Bytes outputs;
    frame.EncodeOut(outputs);
    reply = wire::Reply{};
    reply.kind = wire::Kind::CallReply;
    reply.payload = Bytes{1} + outputs;
    wire::EncodeReply(reply, b);
    Put("automation_transport", "seed-communicate-reply", b);

    // Every slot of the program's libraries that crosses, as its proxy calls it and as its server
    // answers (the reply's id is the slot's place in the tables, as the target counts the client's
    // calls); one pair for each list of parameter kinds.
    const auto& tables = korvel_fuzz::ProductTables();
    const auto& slots = korvel_fuzz::ProductSlots();
    std::vector<std::string> kinds;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const platform::typelib::MethodInfo& m = *slots[i].method;
        // Joins the properties of all parameters into one text, and two methods with equal texts
        // count as the same. The direction, the linked size and interface parameters, the array
        // length and the type name are part of it, so a difference in one of them makes a new
        // pair. Methods without parameters share the empty text.
        std::string kind;
        for (int k = 0; k < m.paramCount; ++k) {
            const platform::typelib::ParamInfo& p = m.params[k];
            kind += std::to_string(int(p.elem)) + "," + std::to_string(int(p.shape)) + "," + std::to_string(p.dir) +
                    "," + std::to_string(p.sizeParam) + "," + std::to_string(p.iidParam) + "," +
                    std::to_string(p.arrayLength) + "," + (p.typeName ? p.typeName : "") + ";";
        }
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end())
            continue;
        // Remembered before the encoding is tried. If the first slot of a kind cannot be encoded,
        // the later ones of that kind are passed over as well.
        kinds.push_back(kind);
        const std::string name = std::string(slots[i].itf->name) + "-slot" + std::to_string(m.slot);
        korvel_fuzz::SampleCall sample(tables, m);
        korvel_fuzz::StandInPointers pointers;
        Bytes in;
        if (platform::marshal::EncodeIn(m, sample.Args(), in, &pointers) != S_OK)
            continue;
        wire::EncodeCall(wire::kFirstExport, slots[i].itf->iid, static_cast<std::uint32_t>(m.slot), in, b);
        Put("automation_transport", "call-" + name, b);
        platform::marshal::CallFrame callee(m, &pointers);
        if (!callee.Decode(in))
            continue;
        korvel_fuzz::SampleOutputs(tables, m, callee.Args());
        Bytes out;
        if (FAILED(callee.EncodeOut(out)))
            continue;
        reply = wire::Reply{};
        reply.kind = wire::Kind::CallReply;
        // Here i also counts the slots that were skipped, so the id is the place in the full list
        // and not the number of replies written.
        reply.callId = static_cast<std::uint32_t>(i);
        reply.payload = Bytes{1} + out;
        wire::EncodeReply(reply, b);
        Put("automation_transport", "reply-" + name, b);
    }
}

// Program files as the writer leaves them: a patterned image per type, its table space and memo tables.
void ProgramFileSeeds()
{
    struct Kind {
        char letter;
        std::uint8_t index; // the target's file-type choice
        std::uint16_t bodyUnits, tableBytes, memoBytes;
    } kinds[] = {{'D', 4, 300, 0, 0}, {'S', 1, 260, 0, 17}, {'B', 5, 300, 120, 9}, {'G', 7, 40, 500, 64}};
    ProgSpaceClass held;
    KvMemoTabSpace memo;
    const std::string base = g_scratch + "-prog";
    for (const Kind& k : kinds) {
        ProgSpaceStr* s = ProgSpaceClass::GetProgSpace();
        // All four kinds share one program space, and the image of the kind before may be longer
        // than the next one. Clearing the whole image leaves none of it behind.
        std::memset(s->image, 0, kProgramImageSize);
        const std::uint32_t unit = k.letter == 'G' ? 16 : 1;
        // The body length is counted in units, of 16 bytes for G and of one byte for the others:
        // 40 units for G are 640 bytes after the header.
        const std::uint32_t length = kProgramHeaderSize + std::uint32_t(k.bodyUnits) * unit;
        const bool tables = k.tableBytes != 0;
        for (std::uint32_t n = kProgramHeaderSize; n < length; ++n)
            s->image[n] = static_cast<std::uint8_t>(n * 7 + k.letter);
        SetHeaderWord(s->image, 1, 60);
        SetHeaderWord(s->image, 4, k.bodyUnits);
        SetHeaderWord(s->image, 9, 100);
        // Word 19 means the size of the table space when there is one; without tables it holds the
        // length of the whole image.
        SetHeaderWord(s->image, 19, tables ? k.tableBytes : static_cast<std::uint16_t>(length));
        s->image[102] = static_cast<std::uint8_t>(k.letter);
        for (std::uint32_t n = 0; n < k.tableBytes; ++n)
            s->tableBuffer[n] = static_cast<std::uint8_t>(n * 3 + 1);
        SwapProgramHeaderWords(s->image);
        // Comes after the pattern and all header words are in place, and between the two swaps, as
        // in ProgImageSeeds.
        StoreProgramCrc(s->image);
        StoreProgramHeaderCrc(s->image);
        SwapProgramHeaderWords(s->image);
        held.SetImage(length, tables ? s->tableBuffer : nullptr);
        memo.Clear();
        for (std::uint32_t n = 0; n < k.memoBytes; ++n)
            memo.m_Data[n] = static_cast<std::uint8_t>(n ^ 0x5A);
        // The length is set after the data, and anew for each kind after Clear, so a kind with 0
        // memo bytes ends up with an empty memo space.
        memo.SetLength(k.memoBytes);
        const std::string path = base + ".prg";
        if (WriteProgramFiles(held, memo, path.c_str(), ".ktb", ".mem") != 0)
            continue;
        const Bytes image = ReadAll(path), table = tables ? ReadAll(base + ".ktb") : Bytes{},
                    memoFile = k.memoBytes ? ReadAll(base + ".mem") : Bytes{};
        // Bit 3 says that there are no tables and bit 4 that there is no memo file, beside the
        // type in the low bits. D has neither and gives 4 | 8 | 0x10 = 0x1C, S gives 1 | 8 = 9, B
        // and G keep their plain 5 and 7.
        const std::uint8_t choice = static_cast<std::uint8_t>(k.index | (tables ? 0 : 8) | (k.memoBytes ? 0 : 0x10));
        // The image's size is stored in 24 bits and the table's in 16, low byte first. The memo
        // file needs no length: it is what remains.
        Put("program_files", std::string("files-") + k.letter,
            Bytes{choice, std::uint8_t(image.size()), std::uint8_t(image.size() >> 8), std::uint8_t(image.size() >> 16)} +
                Le16(static_cast<unsigned>(table.size())) + image + table + memoFile);
        for (const char* ext : {".prg", ".ktb", ".mem"})
            std::remove((base + ext).c_str());
    }
}

// Library files in the exporter's layout, written with the library writer's pieces: the text body
// (header comment, dependency lines, declarations, used-function lines), the masked code records and
// the trailer; one whose code has a line longer than the compiler's 254-character line buffer; and
// one with a plain code part.
Bytes LibraryImage(const std::string& body, const std::string& code, std::uint8_t key)
{
    Bytes stored;
    if (key != 0) {
        // Key 0 means plain code, which is stored byte for byte. The trailer carries the same key,
        // so a reader can tell the two forms apart.
        stored = EncodeMaskedCode(code, key);
    } else {
        stored.assign(code.begin(), code.end());
    }
    // The second sum and size are those of the stored bytes, after masking, and not of the
    // readable code. The trailer is found at the end of the file and gives the size of the body,
    // where the code begins.
    const auto trailer = MakeLibraryTrailer(static_cast<std::uint32_t>(body.size()),
                                            LibraryByteSum(body.data(), body.size()), key,
                                            LibraryByteSum(stored.data(), stored.size()));
    return Bytes(body.begin(), body.end()) + stored + Bytes(trailer.begin(), trailer.end());
}

void LibrarySeeds()
{
    const std::string body = "(* Knihovna vyvojoveho systemu Korvel *)\r\n(* Knihovna : MOTORS 1.2 *)\r\n"
                             "(* Verze prekladace tARN : 4.3.00 *)\r\n\r\n{LIB=\"Base.klb\"}\r\n// {LIB=\"Off.klb\"}\r\n"
                             "\r\n__DECL FUNCTION_BLOCK FB\r\n  VAR_INPUT a : INT; END_VAR\r\nEND_FUNCTION_BLOCK\r\n"
                             "\r\n\r\n{USES=FB:FA, FC}\r\n{USES=FC:FA}\r\n";
    const std::string code = "#program MOTORS\r\nFB_L0:\r\n#srcline 12\r\n  LD R10\r\n\r\n  CAL FA_L0\r\n"
                             "#srcline 13, 4\r\n  WR R12\r\n  RET\r\n";
    Put("library_file", "exported-masked", LibraryImage(body, code, kLibraryKey));
    // Adds two long lines, a comment of 300 characters and an instruction whose register number
    // has 280 digits, so that a cut falls into a comment as well as into an operand.
    Put("library_file", "exported-long-line",
        LibraryImage(body, code + "; " + std::string(300, 'c') + "\r\n  LD R" + std::string(280, '1') + "\r\n", kLibraryKey));
    Put("library_file", "exported-plain", LibraryImage(body, code, 0));
}

// Panel files as the panel writer leaves them: cells of every colour and code, an object of every
// display type; rows longer than the width the file names and texts past the reader's 254 bytes; and
// the old binary panels of panel_import as a user's disk holds them (with their leading 0x02 '[').
Bytes WrittenPanel(const KvPanelData& panel)
{
    {
        // As in Archived, the block closes the stream before the file is read back.
        KvOFStream out(g_scratch);
        panel.WritePanel(out);
    }
    return ReadAll(g_scratch);
}

void PanelSeeds()
{
    KvPanelData panel;
    // Both sizes are set before ClearPanel prepares the cells, and cells are written after it.
    panel.LineCount = 4;
    panel.LineWidth = 12;
    panel.ClearPanel();
    for (int line = 1; line <= 4; ++line)
        for (int column = 1; column <= 12; ++column)
            panel.SetCell(line, column, static_cast<std::uint8_t>(line * 40 + column * 7), 0x010203u * unsigned(column),
                          0xFFFFFFu - unsigned(line));
    // Begins at -1, so the type below the first regular one is covered too.
    for (int type = -1; type <= TKvPanelObject::TwoStateType; ++type) {
        auto o = std::make_unique<TKvPanelObject>();
        o->Expression = "R" + std::to_string(10 + type);
        o->DisplayType = type;
        // Gives 1 to 3 for the types from 0 on. For type -1 the remainder is -1 in C++, so that
        // object has an item count of 0.
        o->ItemCount = type % 3 + 1;
        // The objects move one column to the right with each type and go round the four lines:
        // type 5 gets 6, 2, 9, 3, that is three columns wide and one line high.
        o->Rect = {type + 1, (type + 1) % 4, type + 4, (type + 1) % 4 + 1};
        o->Protected = type % 2 == 0;
        if (type == TKvPanelObject::TwoStateType) {
            o->Options = KvCommObject::ContextOperand;
            o->PresetValue = "Run 1";
            o->TextIn1 = "On";
            o->TextIn0 = "Off \"x\"";
        }
        panel.AddObject(std::move(o));
    }
    Put("panel_file", "written-every-display-type", WrittenPanel(panel));

    // A panel 300 cells wide whose file names 10: the reader stops each row at the tenth cell.
    KvPanelData wide;
    wide.LineCount = 2;
    wide.LineWidth = 300;
    wide.ClearPanel();
    for (int column = 1; column <= 300; ++column)
        wide.SetCell(1 + column % 2, column, static_cast<std::uint8_t>('A' + column % 26), 0xFF00FFu, 0x00FF00u);
    auto o = std::make_unique<TKvPanelObject>();
    o->Expression = std::string(300, 'E');
    o->DisplayType = TKvPanelObject::TwoStateType;
    o->TextIn1 = std::string(300, 't');
    wide.AddObject(std::move(o));
    std::string text;
    for (std::uint8_t b : WrittenPanel(wide))
        text += static_cast<char>(b);
    // The writer states the true width, so the smaller one is patched into the finished text; 13
    // is the length of the text replaced. If the writer spelled the line differently, the seed
    // would keep its real width.
    const std::size_t at = text.find("linewidth=300");
    if (at != std::string::npos)
        text.replace(at, 13, "linewidth=10");
    PutText("panel_file", "long-rows", text);

    // Reads a folder that no function here fills, so it has to be there already: the iterator
    // throws if it is not. Files whose names begin with \"crash-\" are left out, as rfind with
    // position 0 tests for the beginning of the name.
    for (const auto& entry : fs::directory_iterator(g_root / "panel_import"))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("crash-", 0) != 0)
            Put("panel_file", "old-" + entry.path().filename().string(), Bytes{0x02, '['} + ReadAll(entry.path().string()));
}

// A definitions file whose lines pass the reader's 255 characters: a comment, a definition whose
// values lie past the cut, a name longer than a name's 20 characters, and a section line.
void ModuleDataSeeds()
{
    const std::string tail(300, 'x');
    // In the third line \"#def \" and 250 blanks make 255 characters, so the name LATE starts
    // exactly behind the part that is read. The name of 40 letters is twice the length allowed for
    // one.
    PutText("module_data", "definitions-long-lines",
            "#scan common ; " + tail + "\n#def DI 0x10, 2, ; " + tail + "\n#def " + std::string(250, ' ') +
                "LATE 0x20, 4\n#def " + std::string(40, 'N') + " $60, 8, 8\n#scan SIM " + tail +
                "\n#def COM_ $70 16 16\n");

    // A controller's answers to the hardware dialog: the channel, the status (two modules), the I/O map,
    // a module with details and the extra data of the extra-0 seed, a module without details.
    const Bytes extra = ReadAll((g_root / "module_data" / "extra-0").string());
    Bytes status(118, 0);
    status[46] = 2;
    Bytes map(98, 0);
    // The map begins with the number of modules, followed by six bytes for each: a 32-bit address
    // and a 16-bit length, high byte first. The first length covers the 272 bytes of the module
    // and its extra data, the second the 272 bytes alone.
    KvStoreBE16(map.data(), 2);
    KvStoreBE32(map.data() + 2, 0x1000);
    KvStoreBE16(map.data() + 6, static_cast<std::uint16_t>(272 + extra.size()));
    KvStoreBE32(map.data() + 8, 0x2000);
    KvStoreBE16(map.data() + 12, 272);
    Bytes detailed(272, 0);
    detailed[0] = 3;
    std::memcpy(detailed.data() + 1, "DI16", 4);
    KvStoreBE16(detailed.data() + 18, 1);
    detailed[23] = 16;
    KvStoreBE16(detailed.data() + 24, 0x00FF);
    detailed[78] = 0x7F;
    Bytes plain(272, 0);
    plain[0] = 4;
    KvStoreBE16(plain.data() + 18, 0x7F);
    // The parts lie in the order in which the dialog asks for them, each with a zero byte in
    // front. The extra data bring their own length, low byte first, unlike the fields inside the
    // map and the modules.
    Put("module_data", "hardware-read",
        Bytes{0, 0} + status + Bytes{0} + map + Bytes{0} + detailed + Bytes{0} +
            Le16(static_cast<unsigned>(extra.size())) + extra + Bytes{0} + plain);
}

// Main files: a new project's, one with every kind of line, one of an IEC project.
void MainFileSeeds()
{
    std::string fresh;
    // Takes the lines from the function that makes a new project's main file, so the seed follows
    // when that template changes.
    for (const std::string& line : NewMainFileLines("Line1"))
        fresh += line + "\r\n";
    PutText("main_file", "new-project", std::string("\x01") + fresh + "#usefile \"Line1.kor\"\r\n");
    const std::string full = ";*** main\r\n#program MAIN , V1.2\r\n;*****\r\n#useoption CPM = 4 ; D\r\n"
                             "#useoption RemZone = 100\r\n;<ActionName/>\tact\r\n;<Programmer/>\tme\r\n"
                             ";<History>\r\n;first\r\n;</History>\r\nuser text\r\n"
                             "#uselib \"Stdlib_V10_20200101.klb\", 'lib'\r\n#endlibs\r\n"
                             "#libname \"Mine\", 3\r\n#usefile \"a.kas\", 'auto'\r\n#usefile \"b.kas\", 'lib'\r\n";
    PutText("main_file", "every-line", std::string("\x01") + full);
    // The length is given because the constructor would otherwise stop at the NUL and drop the
    // leading byte; the first character of the text would then be taken for it.
    PutText("main_file", "every-line-kept-lists", std::string("\x00", 1) + full);
    PutText("main_file", "iec-project",
            std::string("\x03") + "#program IEC , V2.0\r\n#usefile \"conf.qcf\"\r\n#usefile \"prog.st\"\r\n");
}

// desktop_file: the writer's files of a usual layout, of a left pane as panel with hidden panes, and
// of a layout whose central area is maximised.
void DesktopSeeds()
{
    const std::string path = (fs::temp_directory_path() / "korvel-fuzz-seed.dsk").string();
    // The desk is passed twice, for both roles that WriteDesktopFile asks for. If the writing
    // fails, no seed is stored, so a file left from the seed before is not taken for the new one.
    auto write = [&](const std::string& name, KvHeadlessDockLayout& desk) {
        if (KvDesktopFile::WriteDesktopFile(path, desk, desk))
            Put("desktop_file", name, ReadAll(path));
    };
    // Declared before the desks, so it exists when they are made and goes after them.
    platform::HeadlessWindowLayer windows;
    auto usual = korvel_fuzz::MakeDesk(true);
    usual->SetPaneSize(KvPane::Left, 180);
    write("usual", *usual);
    // Starts from a fresh desk, so that the pane size set for the first seed does not carry over.
    // The third seed does the same.
    auto panel = korvel_fuzz::MakeDesk(true);
    panel->SetLeftPaneIsPanel(true);
    panel->SetPaneHigh(KvPane::Right, false);
    panel->SetPaneVisible(KvPane::Bottom, false);
    write("left-panel", *panel);
    auto maximised = korvel_fuzz::MakeDesk(true);
    maximised->SetMaximizedCentral(true);
    write("maximised", *maximised);
    std::remove(path.c_str());
}

} // namespace

// zip_restore: the archives the packer writes of a small group (markers, a project folder, a stored
// picture, a hidden file) and of one file.
void ZipSeeds()
{
    const fs::path root = fs::temp_directory_path() / "korvel-fuzz-seed-zip";
    // Clears what an interrupted run may have left: the packer takes the whole folder, and an old
    // file would end up in the seeds.
    fs::remove_all(root);
    auto write = [&](const std::string& relative, const std::string& text) {
        fs::create_directories((root / "g" / relative).parent_path());
        std::ofstream((root / "g" / relative).string(), std::ios::binary) << text;
    };
    auto pack = [&](const std::string& name) {
        // The archive lies beside the folder g and not in it, so it is not packed into itself.
        const std::string zip = (root / "a.zip").string();
        if (platform::KvZipPackFolder(zip, (root / "g").string(), nullptr))
            Put("zip_restore", name, ReadAll(zip));
    };
    write("one.txt", "one");
    // Packed while one.txt is the sole file. The files below are added to the same folder, so the
    // second archive contains this one as well.
    pack("one-file");
    write("OriginalPathName._m_", "/Data/Projects/LINE1");
    write("OriginalGroupFile._m_", "[ProjectGroup]\r\n*Plc1/Plc1.plc\r\n");
    write("LINE1.cfg", "[Options]\r\n");
    write(".hidden", "h");
    write("Plc1/Plc1.plc", "[plcwusb]\r\n");
    write("Plc1/logo.png", std::string(200, 'p'));
    // No file is put in this folder, so the archive has to cope with an empty one.
    fs::create_directories(root / "g" / "Plc1" / "Sysgen");
    pack("group");
    fs::remove_all(root);
}

// Sets the two globals and then runs the seed functions one after another. The order matters where
// a function reads what another has written: PrgFileSeeds needs the seeds of SymbolSeeds and
// ResultArchiveSeeds. A new function that reads a seed back belongs after the one that writes it.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_seeds <tests/fuzz folder>\n";
        return 2;
    }
    g_root = argv[1];
    // Has to be set before the first seed function, since the archives and panels are written
    // through this file.
    g_scratch = (fs::temp_directory_path() / "korvel-fuzz-seed.bin").string();
    AutomationTransportSeeds();
    ArchiveSeeds();
    CollectionSeeds();
    SectionSeeds(KORVEL_TEST_DATA_DIR);
    TransferStreamSeeds();
    SetupSeeds();
    MsgTableSeeds();
    ExpressionSeeds();
    LookupSeeds();
    BreakSeeds();
    RegistrySeeds();
    SymbolSeeds();
    TraceTableSeeds();
    ProgImageSeeds();
    ResultArchiveSeeds();
    PrgFileSeeds();
    LinkFrameSeeds();
    SimControllerSeeds();
    UdpGatewaySeeds();
    PlcCommSeeds();
    ProjectSeeds();
    AssemblerSeeds(KORVEL_TEST_DATA_DIR);
    AssemblerFamilySeeds();
    AssembleLineSeeds(KORVEL_TEST_DATA_DIR);
    AssemblerDictionaries();
    Layer2Seeds();
    ProgramFileSeeds();
    MainFileSeeds();
    PanelSeeds();
    ModuleDataSeeds();
    LibrarySeeds();
    LocalTransportSeeds();
    DesktopSeeds();
    ZipSeeds();
    std::remove(g_scratch.c_str());
    return 0;
}
