// Watch objects resolved with the controller compiler's one-line assembler.
#include "plccomm/TKvWatchObject.h"

#include "compiler/CompileResults.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "plccomm/TPlcClass.h"
#include "support/NullCompiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// A controller of a series (offline; its table directory and notepad map set by the test).
class WatchObjects : public ::testing::TestWithParam<char> {
protected:
    void SetUp() override {
        // The compile results exist before the compiler and the controller object, and TearDown
        // frees them last, after both are gone.
        NewCompileResults();
        compiler = std::make_unique<NullCompiler>(NullCompiler::UseLib::Never);
        plc = std::make_unique<TPlcClass>();
        plc->SeriesLetter = GetParam();
        // Only table 5 gets an offset. The other entries stay 0, which is why TW6[0] can serve as
        // a bad operand further down.
        plc->Table.assign(8, 0);
        plc->Table[5] = 0x0400;
        plc->NMap.Bytes[19] = 1;
        plc->NMap.Bytes[21] = 1;
        large = GetParam() == 'C';
    }
    void TearDown() override {
        plc.reset();
        compiler.reset();
        FreeCompileResults();
    }
    // The flat address of an R register: R10 is 640 + 10 = 650 for series D and 0x6000 + 10 =
    // 0x600A for series C.
    std::uint16_t R(int index) const { return static_cast<std::uint16_t>((large ? 0x6000 : 640) + index); }

    platform::HeadlessWindowLayer windows;
    std::unique_ptr<NullCompiler> compiler;
    std::unique_ptr<TPlcClass> plc;
    bool large = false;
};

} // namespace

TEST_P(WatchObjects, RegisterOperandsResolveToAreaAddressSizeAndBit) {
    struct Row {
        const char* expression;
        char area;
        int index; // in the R area unless area says otherwise
        int size;
        std::uint8_t mask;
        int display;
    };
    // The mask is 1 shifted by the bit number, so R10.3 gives 0x08, and it is 0 for a whole
    // operand. Size and display type follow from the prefix: RL10 and LONG R10 are two spellings
    // with the same outcome.
    const Row rows[] = {
        {"R10", 'R', 10, 1, 0, 2},   {"R10.3", 'R', 10, 1, 0x08, 2}, {"RW10", 'R', 10, 2, 0, 6},
        {"RL10", 'R', 10, 4, 0, 10}, {"RF10", 'R', 10, 4, 0, 13},    {"LONG R10", 'R', 10, 4, 0, 10},
        {"r10", 'R', 10, 1, 0, 2},
    };
    for (const Row& r : rows) {
        TKvWatchObject w(r.expression);
        int type = -1;
        ASSERT_TRUE(w.ResolveType(true, &type)) << r.expression << ": " << w.Error();
        EXPECT_EQ(type, large ? 6 : 4);
        EXPECT_EQ(w.Area, r.area) << r.expression;
        EXPECT_EQ(w.Address, R(r.index)) << r.expression;
        EXPECT_EQ(w.ItemSize, r.size) << r.expression;
        EXPECT_EQ(w.BitMask, r.mask) << r.expression;
        EXPECT_EQ(w.DisplayType, r.display) << r.expression;
        // Written as an absolute address unless the assembler had to change the text.
        EXPECT_EQ(bool(w.State & KvCommObject::Absolute), r.expression[0] != 'r') << r.expression;
    }
    // The other register areas by their flat addresses.
    for (const char* e : {"X0.1", "Y1", "S5", "D0"}) {
        // The expressions are chosen so that their first character is also the letter of the
        // expected area.
        TKvWatchObject w(e);
        ASSERT_TRUE(w.ResolveType(true, nullptr)) << e << ": " << w.Error();
        EXPECT_EQ(w.Area, e[0]) << e;
    }
    // An 8-byte operand exists on the second instruction set only.
    TKvWatchObject q("RQ10");
    // Covers both series in one line: the operand must resolve for series C and must be refused
    // for series D.
    EXPECT_EQ(q.ResolveType(true, nullptr), large);
    if (large) {
        EXPECT_EQ(q.ItemSize, 8);
        EXPECT_EQ(q.DisplayType, 15);
    }
}

TEST_P(WatchObjects, TableEntriesLieAfterTheTablesLengthWord) {
    // The index counts items, not bytes: item 10 of a word table lies 20 bytes behind the 2-byte
    // length word, at 0x0400 + 2 + 20 = 0x0416.
    TKvWatchObject word("TW5[10]");
    ASSERT_TRUE(word.ResolveType(true, nullptr)) << word.Error();
    EXPECT_EQ(word.Area, 'T');
    EXPECT_EQ(word.ItemSize, 2);
    EXPECT_EQ(word.Address, 0x0400 + 2 + 20);

    // The index may be an expression with spaces: 2*3 is 6, and with 1-byte items the address is
    // 0x0400 + 2 + 6 = 0x0408.
    TKvWatchObject byte("T5[ 2*3 ]");
    ASSERT_TRUE(byte.ResolveType(true, nullptr)) << byte.Error();
    EXPECT_EQ(byte.ItemSize, 1);
    EXPECT_EQ(byte.Address, 0x0400 + 2 + 6);

    // Without an index the operand means the first item, directly behind the length word.
    TKvWatchObject first("TL5");
    ASSERT_TRUE(first.ResolveType(true, nullptr)) << first.Error();
    EXPECT_EQ(first.ItemSize, 4);
    EXPECT_EQ(first.Address, 0x0400 + 2);
}

TEST_P(WatchObjects, BadOperandsAreRefusedWithAReason) {
    // The list mixes an empty text, an unknown name, trailing text, incomplete or unknown index
    // expressions, a missing bracket, a table without an offset and a register number out of
    // range. Each must leave a size of 0 and an error text.
    for (const char* e : {"", "FOO", "R10 X", "TW5[2+]", "TW5[abc]", "TW5[1", "TW6[0]", "X70000"}) {
        TKvWatchObject w(e);
        EXPECT_FALSE(w.ResolveType(true, nullptr)) << e;
        EXPECT_EQ(w.ItemSize, 0) << e;
        EXPECT_FALSE(w.Error().empty()) << e;
        w.Update();
        EXPECT_EQ(w.DataSize, 0) << e << ": no data after a failed update";
    }
    // The D area needs the controller's notepad map to name it.
    plc->NMap.Bytes[19] = 0;
    // D0 did resolve in the operand test with the map byte set, so the cleared byte accounts for
    // the refusal.
    TKvWatchObject d("D0");
    EXPECT_FALSE(d.ResolveType(true, nullptr));
    // Without controller type and compiled program nothing can be resolved.
    plc->SeriesLetter = 0;
    // R10 resolves as long as a series letter is set; here the letter has just been taken away.
    TKvWatchObject r("R10");
    EXPECT_FALSE(r.ResolveType(true, nullptr));
}

TEST_P(WatchObjects, UpdateSizesTheValueForTheItems) {
    // The arguments are expression, item count, display type, context flag and preset value.
    // Update resolves the operand and sizes the buffer: 3 items of 2 bytes make 6.
    TKvWatchObject w("RW10", 3, -1, false, "");
    w.Update();
    EXPECT_EQ(w.ItemSize, 2);
    EXPECT_EQ(w.DataSize, 6);
    // The copy is checked without an Update of its own, so the size must come over with the
    // copying.
    TKvWatchObject copy(w);
    EXPECT_EQ(copy.DataSize, 6);
    EXPECT_EQ(copy.Expression, "RW10");
}

INSTANTIATE_TEST_SUITE_P(Series, WatchObjects, ::testing::Values('D', 'C'));

TEST(WatchObjectItem, WritesAndReadsBackAndMapsOldDisplayTypes) {
    // A folder of its own: copies of this program running at once must not share the file.
    std::string dir = (std::filesystem::temp_directory_path() / "korvel-watch-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string has to be writable and the file
    // path can be put together only afterwards.
    ASSERT_TRUE(mkdtemp(dir.data()));
    const std::string path = dir + "/item.txt";
    {
        // The inner block destroys the writer before the file is opened for reading.
        KvOFStream out(path);
        out.BeginSection("watch");
        TKvWatchObject a("Rw10", 3, 6, true, "Preset 1");
        out.BeginKey("w");
        a.Write(out, true);
        out.BeginKey("old");
        // Written by hand in the order Write uses, with a bare display type 4. Read takes it for
        // the old numbering and turns it into 5.
        out << std::string("R1") << std::int32_t(1) << std::uint32_t(4) << std::int32_t(0) << std::string("");
        out << KvOFStream::EndLine;
        out.BeginKey("new");
        // Bit 0x8000 marks the current numbering: 0x8004 is read as 4 with no mapping.
        out << std::string("R1") << std::int32_t(1) << std::uint32_t(0x8004) << std::int32_t(0)
            << std::string("");
        out << KvOFStream::EndLine;
        out.EndSection();
    }
    SectionFileTokenizer in(path);
    ASSERT_TRUE(in.OpenSection("watch"));
    // Lower-case mode would turn Rw10 into rw10, so Read has to switch it off for the texts and
    // put it back afterwards.
    in.GetTokenizer()->LowerCaseMode(true);
    ASSERT_TRUE(in.FindKey("w", true));
    std::unique_ptr<TKvWatchObject> a(TKvWatchObject::Read(in));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Expression, "Rw10") << "the case is kept";
    EXPECT_EQ(a->ItemCount, 3);
    EXPECT_EQ(a->DisplayType, 6);
    EXPECT_TRUE(a->IsContext());
    EXPECT_EQ(a->PresetValue, "Preset 1");
    // Reading restores the description only; there is no data until Update has resolved the
    // operand.
    EXPECT_EQ(a->DataSize, 0);
    EXPECT_TRUE(in.GetTokenizer()->GetLowerCaseMode()) << "the reader's mode is restored";

    ASSERT_TRUE(in.FindKey("old", true));
    std::unique_ptr<TKvWatchObject> old(TKvWatchObject::Read(in));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->DisplayType, 5);
    ASSERT_TRUE(in.FindKey("new", true));
    std::unique_ptr<TKvWatchObject> current(TKvWatchObject::Read(in));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->DisplayType, 4);
    std::filesystem::remove_all(dir);

    // The text holds no watch item, and Read answers that with a null pointer, not with a
    // half-filled object.
    SectionFileTokenizer broken;
    ASSERT_TRUE(broken.OpenText("x", 1));
    EXPECT_EQ(TKvWatchObject::Read(broken), nullptr);
}

TEST(WatchObjectItem, AQuoteOrLineEndInTheTextsStaysOneValueLine) {
    std::string dir = (std::filesystem::temp_directory_path() / "korvel-watch-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dir.data()));
    const std::string path = dir + "/item.txt";
    {
        KvOFStream out(path);
        out.BeginSection("watch");
        out.BeginKey("w");
        // Characters that would end the text or the line are replaced one for one: a double quote
        // becomes a single one, and CR and LF become a space each, hence the two spaces expected
        // before the c.
        TKvWatchObject("R\"1\"", 2, 6, false, "a\"b\r\nc").Write(out, true);
        out.BeginKey("next");
        out << std::int32_t(7) << KvOFStream::EndLine;
        out.EndSection();
    }
    SectionFileTokenizer in(path);
    ASSERT_TRUE(in.OpenSection("watch"));
    ASSERT_TRUE(in.FindKey("w", true));
    std::unique_ptr<TKvWatchObject> a(TKvWatchObject::Read(in));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Expression, "R'1'");
    EXPECT_EQ(a->ItemCount, 2);
    EXPECT_EQ(a->DisplayType, 6);
    EXPECT_EQ(a->PresetValue, "a'b  c");
    std::int32_t next = 0;
    ASSERT_TRUE(in.FindKey("next", false)) << "the key after it is a line of its own";
    ASSERT_TRUE(in.GetInt(next));
    EXPECT_EQ(next, 7);
    std::filesystem::remove_all(dir);
}
