// Lines of watch rows: single values, arrays and structures, with the line guard and the data limit.
#include "dataviews/KvSymbolWatcher.h"

#include "DataViewsFixture.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/TPlcClass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Row = KvWatcherStructProperties;

class WatchLines : public CompiledSymbolsTest {
protected:
    void SetUp() override {
        CompiledSymbolsTest::SetUp();
        ASSERT_TRUE(Compile(""));
    }

    // The line of a visible row, written into a buffer of `size` bytes that must never be overrun.
    static std::string Line(KvSymbolWatcher& w, const std::vector<std::uint8_t>* data, int visible,
                            int size = 256) {
        int element = -1;
        const int row = w.VisibleRowToItem(visible, &element);
        // Sixteen spare bytes of '#' follow the room the formatter is told about, so a write just
        // past the end shows at index size. The returned count has to be the text length without
        // the terminator, also for a line that was cut short.
        std::vector<char> buffer(std::size_t(size) + 16, '#');
        const int n = w.FormatItemValue(buffer.data(), size, data ? data->data() : nullptr, row, element);
        EXPECT_EQ(buffer[std::size_t(size)], '#') << "wrote past the buffer";
        const std::string text(buffer.data());
        EXPECT_EQ(n, int(text.size()));
        return text;
    }
};

// A watcher whose rows the test lays out as the row build would for a structure.
class LaidOutWatcher : public KvSymbolWatcher {
public:
    // The base constructor gets an expression that analyses, and the rows it built for R0 are then
    // thrown away. The expression stays, which is why a lone row added later is printed as R0 and
    // not under its row name.
    LaidOutWatcher() : KvSymbolWatcher("R0") {
        m_Rows.RemoveAll();
        m_Rows.SetSize(64, 64);
        m_Names.Reset();
    }
    int Add(const char* name, int kind, int level, int parent, int offset = Row::kNoData, int count = 1,
            const char* typeName = nullptr, int bit = 0) {
        const int row = AddRow(name, kind, level, parent);
        Row& r = m_Rows[row];
        r.DataOffset = std::uint16_t(offset);
        r.Count = std::uint16_t(count);
        r.SetBitNumber(bit);
        if (typeName)
            r.TypeName = m_Names.AddText(typeName);
        return row;
    }
    void Last(int row) { m_Rows[row].SetLastChild(true); }
    void Elements(int n) { m_nElementCount = n; }
    // Call this after the last Add, because the visible rows are counted from the rows as they
    // stand. width is the number of data bytes that values may use; a later call with a smaller
    // width moves that limit.
    void Done(int width, int elements = 1) {
        SetStructured(true);
        m_nWidth = width;
        m_nElementCount = elements;
        RecountVisibleRows();
    }
    void Single(int kind, int width) {
        m_nWidth = width;
        Add("s", kind, 0, -1, 0);
        RecountVisibleRows();
    }
};

// Writes the low byte first, so 0x1234 becomes 34 12. size pads with zeros and never shortens:
// Words({}, 230) gives 230 zero bytes.
std::vector<std::uint8_t> Words(std::initializer_list<int> values, std::size_t size = 0) {
    std::vector<std::uint8_t> b;
    for (int v : values) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    }
    if (b.size() < size)
        b.resize(size, 0);
    return b;
}

struct SingleCase {
    const char* expression;
    bool freeFormat;
    int displayType, radix;
    std::uint32_t watchFormat;
    std::vector<std::uint8_t> data;
    const char* expected;
};

TEST_F(WatchLines, SingleValues) {
    // 0xAB is 171, or 171 - 256 = -85 as a signed byte, which is padded to four characters without
    // free format. R10.3 reads bit 3, the one bit that 0x08 sets and 0xF7 leaves clear. 0x80000001
    // is -2147483647 as a signed count of milliseconds, that is 24 days, 20 hours, 31 minutes and
    // 23.647 seconds below zero.
    const SingleCase cases[] = {
        {"R10", false, 0, 0, 0, {0xAB}, " R10 (BYTE) : $AB"},
        {"R10", true, 0, 5, 0, {0xAB}, " R10 (BYTE) : 171"},
        {"R10", false, 0, 4, 0, {0xAB}, " R10 (BYTE) :  -85"},
        {"WORD R10", false, 0, 0, 0, {0xFF, 0x00}, " WORD R10 (WORD) : $00FF"},
        {"R10.3", false, 0, 0, 0, {0x08}, " R10.3 (BOOL) : 1"},
        {"R10.3", false, 0, 0, 0, {0xF7}, " R10.3 (BOOL) : 0"},
        {"LONG R10", true, 17, 0, 0, {0x01, 0x00, 0x00, 0x80}, " LONG R10 (LONG) : -T#24d20h31m23.647s"},
        {"LONG R10", false, 0, 0, 1, {'A', 'B', 'C', 'D'}, " LONG R10 (LONG) : 'ABCD'"},
    };
    for (const SingleCase& c : cases) {
        KvSymbolWatcher w(c.expression);
        ASSERT_TRUE(w.IsValid()) << c.expression;
        ASSERT_FALSE(w.IsExpandable()) << c.expression;
        w.SetFreeNumberFormat(c.freeFormat);
        if (c.displayType)
            w.GetRow(0).SetDisplayType(c.displayType);
        w.GetRow(0).SetRadix(c.radix);
        w.SetWatchFormat(c.watchFormat);
        EXPECT_EQ(Line(w, &c.data, 0), c.expected) << c.expression;
    }
}

TEST_F(WatchLines, SingleValueWithoutDataIsNamedOnly) {
    KvSymbolWatcher w("R10");
    EXPECT_EQ(Line(w, nullptr, 0), " R10 (BYTE) : ");
}

TEST_F(WatchLines, InvalidWatchShowsItsErrorOnlyWhenAsked) {
    KvSymbolWatcher w("R10[3");
    ASSERT_FALSE(w.IsValid());
    ASSERT_NE(w.m_Error, 0u);
    // The escapes keep the question marks and the bracket from being read as a trigraph. The line
    // of an invalid watch has no marker column and starts directly with the expression.
    EXPECT_EQ(Line(w, nullptr, 0), "R10[3 (\?\?\?) : ");
    w.SetShowAnalysisError(true);
    EXPECT_EQ(Line(w, nullptr, 0), "R10[3 (!" + KvSymbolAnalyser::GetErrorText(w.m_Error) + ".) : ");
}

TEST_F(WatchLines, ArrayCollapsedAndExpanded) {
    KvSymbolWatcher w("WORD R10");
    w.BuildArrayRows(4);
    w.SetFreeNumberFormat(true);
    const auto data = Words({1, 2, 3, 0x1234});
    EXPECT_EQ(Line(w, &data, 0), "+ WORD R10 [0..3] (WORD) : {$1,$2,$3,$1234}");
    EXPECT_EQ(Line(w, nullptr, 0), "+ WORD R10 [0..3] (WORD) : {}");
    ASSERT_TRUE(w.ToggleExpand(0));
    EXPECT_EQ(Line(w, &data, 0), "- WORD R10 [0..3] (WORD)");
    EXPECT_EQ(Line(w, &data, 1), "|> [0] (WORD) : $1");
    EXPECT_EQ(Line(w, &data, 4), "L> [3] (WORD) : $1234");
    w.SetTreeLines(false);
    w.SetExpandMarkers(false);
    EXPECT_EQ(Line(w, &data, 0), "  WORD R10 [0..3] (WORD)");
    EXPECT_EQ(Line(w, &data, 2), "   [1] (WORD) : $2");
}

TEST_F(WatchLines, CharacterFormatWritesEveryElementAsCharacters) {
    KvSymbolWatcher w("R10");
    w.BuildArrayRows(3);
    w.SetWatchFormat(1);
    const std::vector<std::uint8_t> data = {'x', 'y', 'z'};
    EXPECT_EQ(Line(w, &data, 0), "+ R10 [0..2] (BYTE) : {'x','y','z'}");
}

TEST_F(WatchLines, ValuesPastTheDataLimitShowAMark) {
    KvSymbolWatcher w("WORD R0");
    w.BuildArrayRows(200);
    // 200 words need 400 bytes, but the data size stops at 230, which is 115 words. Element 114
    // uses bytes 228 and 229 and is the last with data; element 115 would start at 230, so it gets
    // the mark instead of a value.
    ASSERT_EQ(w.GetDataSize(), 230);
    ASSERT_TRUE(w.ToggleExpand(0));
    w.SetFreeNumberFormat(true);
    const auto data = Words({}, 230);
    EXPECT_EQ(Line(w, &data, 115), "|> [114] (WORD) : $0");
    EXPECT_EQ(Line(w, &data, 116), "|> [115] (WORD) : !");
    EXPECT_EQ(Line(w, &data, 200), "L> [199] (WORD) : !");
}

TEST_F(WatchLines, LineStopsWithinTheGuard) {
    KvSymbolWatcher w("WORD R10");
    w.BuildArrayRows(4);
    w.SetFreeNumberFormat(true);
    const auto data = Words({1, 2, 3, 4});
    // 28 characters leave room for one more part before the last 91 bytes of 120.
    EXPECT_EQ(Line(w, &data, 0, 120), "+ WORD R10 [0..3] (WORD) : {$1");
    // One byte less puts the limit at 119 - 91 = 28, which the text up to the brace already
    // reaches, so no value is started and the brace stays open.
    EXPECT_EQ(Line(w, &data, 0, 119), "+ WORD R10 [0..3] (WORD) : {");
    // A buffer smaller than the guard gets an empty but terminated text. With size 0 not even the
    // terminator may be written, which the next check covers.
    EXPECT_EQ(Line(w, &data, 0, 60), "");
    char untouched = '#';
    EXPECT_EQ(w.FormatItemValue(&untouched, 0, data.data(), 0, -1), 0);
    EXPECT_EQ(untouched, '#');
}

TEST_F(WatchLines, LongNamesAreCutAtTheBufferEnd) {
    // The name has 3 + 300 + 2 = 305 characters and still analyses. The guard does not hold back
    // the name itself, so it fills the 200 bytes with 199 characters and the terminator.
    const std::string name = "R10" + std::string(300, ' ') + "+0";
    KvSymbolWatcher w(name.c_str());
    ASSERT_TRUE(w.IsValid());
    const std::vector<std::uint8_t> data = {1};
    EXPECT_EQ(Line(w, &data, 0, 200).size(), 199u);
}

TEST_F(WatchLines, CharactersAreShortenedToTheRoomLeft) {
    LaidOutWatcher w;
    // The limit is 256 - 91 = 165 and the part up to the opening quote takes 16, so 148 of the 200
    // characters and the closing quote are written. A zero byte ends the text earlier.
    w.Single(21, 200);
    std::vector<std::uint8_t> data(200, 'a');
    const std::string line = Line(w, &data, 0);
    // The text fills the line up to the guard and closes its quotes.
    EXPECT_EQ(line.size(), 256u - 91u);
    EXPECT_EQ(line.substr(0, 16), " R0 (STRING) : '");
    EXPECT_EQ(line.back(), '\'');
    data[3] = 0;
    EXPECT_EQ(Line(w, &data, 0), " R0 (STRING) : 'aaa'");
}

// s (T_PT): x INT, y INT, a ARRAY[0..2] OF BYTE, n (T_IN): b BOOL, c BOOL; arr ARRAY[0..1] OF T_V: v INT.
class StructureLines : public WatchLines {
protected:
    // A parent is added before its children, because they need its row number. Nested headers are
    // closed by an end row on the header's own level with the header as parent; the outermost s
    // has none. Members carry offsets from the start of the whole watch, so the two v are at 8 and
    // 10 although they belong to different elements.
    void SetUp() override {
        WatchLines::SetUp();
        w.Add("s", Row::KIND_STRUCT, 0, -1, 0, 1, "T_PT");
        w.Add("x", 8, 1, 0, 0);
        w.Add("y", 8, 1, 0, 2);
        w.Add("a [0..2]", 2, 1, 0, 4, 3);
        const int n = w.Add("n", Row::KIND_STRUCT, 1, 0, Row::kNoData, 1, "T_IN");
        w.Add("b", 1, 2, n, 7, 1, nullptr, 0);
        w.Last(w.Add("c", 1, 2, n, 7, 1, nullptr, 1));
        w.Add("}", Row::KIND_STRUCT_END, 1, n);
        const int arr = w.Add("arr [0..1]", Row::KIND_STRUCT, 1, 0, Row::kNoData, 2, "T_V");
        const int e0 = w.Add(" [0]", Row::KIND_STRUCT, 2, arr, Row::kNoData, 1, "T_V");
        w.Last(w.Add("v", 8, 3, e0, 8));
        const int e1 = w.Add(" [1]", Row::KIND_STRUCT, 2, arr, Row::kNoData, 1, "T_V");
        w.Last(e1);
        w.Last(w.Add("v", 8, 3, e1, 10));
        w.Add("}", Row::KIND_ARRAY_END, 1, arr);
        w.Last(arr);
        w.Done(12);
        w.SetFreeNumberFormat(true);
    }
    // x is 5 and y is $FFFF, that is -1. Bytes 4 to 6 are the array, byte 7 has b set and c clear,
    // and the two v hold 7 and 8.
    std::vector<std::uint8_t> data = {5, 0, 0xFF, 0xFF, 1, 2, 3, 0x01, 7, 0, 8, 0};
    LaidOutWatcher w;
};

TEST_F(StructureLines, CollapsedStructureWritesAllMembers) {
    EXPECT_EQ(Line(w, &data, 0),
              "+ s (T_PT) : {x=5, y=-1, a [0..2]={$1,$2,$3}, n={b=1, c=0}, arr [0..1]={[0]={v=7}, "
              "[1]={v=8}}}");
    EXPECT_EQ(Line(w, nullptr, 0), "+ s (T_PT) : {}");
}

TEST_F(StructureLines, ExpandedRowsDrawTheTree) {
    ASSERT_TRUE(w.ToggleExpand(0));
    EXPECT_EQ(Line(w, &data, 0), "- s(T_PT)");
    EXPECT_EQ(Line(w, &data, 1), "|> x (INT) : 5");
    EXPECT_EQ(Line(w, &data, 3), "|+ a [0..2] (BYTE) : {$1,$2,$3}");
    EXPECT_EQ(Line(w, &data, 4), "|+ n (T_IN) : {b=1, c=0}");
    EXPECT_EQ(Line(w, &data, 5), "L+ arr [0..1] (T_V) : {[0]={v=7}, [1]={v=8}}");
    ASSERT_TRUE(w.ToggleExpand(4));
    EXPECT_EQ(Line(w, &data, 4), "|- n(T_IN)");
    EXPECT_EQ(Line(w, &data, 5), "||> b (BOOL) : 1");
    EXPECT_EQ(Line(w, &data, 6), "|L> c (BOOL) : 0");
    ASSERT_TRUE(w.ToggleExpand(7));
    ASSERT_TRUE(w.ToggleExpand(9));
    // '#' fills the column of an ancestor that was itself the last child, here arr. Under n, which
    // has a sibling below it, that column shows '|'.
    EXPECT_EQ(Line(w, &data, 9), "#L- [1](T_V)");
    EXPECT_EQ(Line(w, &data, 10), "##L> v (INT) : 8");
    ASSERT_TRUE(w.ToggleExpand(3));
    EXPECT_EQ(Line(w, &data, 3), "|- a [0..2] (BYTE)");
    EXPECT_EQ(Line(w, &data, 4), "||> [0] (BYTE) : $1");
    EXPECT_EQ(Line(w, &data, 6), "|L> [2] (BYTE) : $3");
}

TEST_F(StructureLines, MembersBeyondTheDataShowAMark) {
    // With 9 bytes, v at offset 8 has just its low byte inside the limit. A value must fit whole,
    // so both v show the mark, while the bits in byte 7 are still written.
    w.Done(9);
    EXPECT_EQ(Line(w, &data, 0),
              "+ s (T_PT) : {x=5, y=-1, a [0..2]={$1,$2,$3}, n={b=1, c=0}, arr [0..1]={[0]={v=!}, "
              "[1]={v=!}}}");
}

TEST_F(WatchLines, EnumerationMemberFollowsTheValue) {
    const int colour = sm.DeclareEnumeration(0, "COLOUR", 1, "main.st", nullptr, nullptr);
    for (const char* value : {"RED", "GREEN"})
        ASSERT_GE(sm.DefineEnumMember(colour, value, 2, nullptr), 0);
    KvSymbolWatcher w("WORD R10");
    w.GetRow(0).DefiningType = colour;
    w.SetFreeNumberFormat(true);
    const auto green = Words({1}), none = Words({7});
    EXPECT_EQ(Line(w, &green, 0), " WORD R10 (WORD) : $1/*GREEN*/");
    EXPECT_EQ(Line(w, &none, 0), " WORD R10 (WORD) : $7/*???*/");
    EXPECT_STREQ(KvSymbolWatcher::GetEnumValueName(0, green.data()), nullptr);
}

TEST_F(WatchLines, BitArraysOfIecSymbolsUseTheirRowPacking) {
    LaidOutWatcher w;
    // Two rows of ten bits. Rounded up to whole bytes each row takes 16 bits, which makes the
    // count 32 rather than 20.
    w.Add("bits [0..1,0..9]", 1, 0, -1, 0, 32);
    w.m_nWidth = 1;
    w.Elements(32);
    w.GetRow(0).SetExpanded(true);
    std::vector<std::uint8_t> third(32, 0), second(32, 0);
    // The two packings put element 10 in different places. Without gaps it is bit 10, so byte 1,
    // bit 2, value 4. With rows starting on byte borders it is byte 2, bit 0, value 1.
    third[2] = 1;
    second[1] = 4;
    // Element 10 opens the second row of bits, which starts on a byte of its own.
    EXPECT_EQ(Line(w, &second, 11), "|> [1,0] (BOOL) : 1");
    w.SetIecSymbol(true);
    EXPECT_EQ(Line(w, &second, 11), "|> [1,0] (BOOL) : 0");
    EXPECT_EQ(Line(w, &third, 11), "|> [1,0] (BOOL) : 1");
}

TEST_F(WatchLines, IecPointerNamesItsTarget) {
    const int pointer = Global("p", "INT");
    platform::HeadlessWindowLayer windows;
    auto plc = std::make_unique<TPlcClass>();
    plc->SeriesLetter = 'A';
    KvSymbolWatcher w("LONG R10");
    w.GetRow(0).SetDisplayType(16);
    w.GetRow(0).Symbol = pointer;
    w.SetFreeNumberFormat(true);
    const std::vector<std::uint8_t> data = {0x8A, 0x02, 0, 0};
    EXPECT_EQ(Line(w, &data, 0), " LONG R10 (LONG) : %R10");
    w.SetIecSymbol(true);
    EXPECT_EQ(Line(w, &data, 0), " LONG R10 (LONG) : %RW10");
}

} // namespace

namespace {

TEST_F(CompiledSymbolsTest, CompiledStructureLines) {
    ASSERT_TRUE(Compile("#struct TPT BYTE XX, WORD YY, BIT BB[3]\n#struct TBIG TPT QQ, LONG LL, TPT AR[2]\n"
                        "#reg TBIG VARA\n"));
    KvSymbolWatcher w("VARA");
    ASSERT_TRUE(w.IsStructured());
    ASSERT_EQ(w.GetDataSize(), 16);
    // Byte i holds i + 1, so a value shows where it was read. TPT takes 1 + 2 + 1 = 4 bytes and
    // TBIG 4 + 4 + 2 * 4 = 16. BB of QQ is byte 3 with value 4, giving bits 0,0,1; BB of AR[1] is
    // byte 15 with value 16, whose low three bits are 0.
    std::vector<std::uint8_t> data(16);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i + 1);
    auto line = [&](int visible) {
        int element = -1;
        const int row = w.VisibleRowToItem(visible, &element);
        char buffer[512];
        w.FormatItemValue(buffer, sizeof buffer, data.data(), row, element);
        return std::string(buffer);
    };
    EXPECT_EQ(
        line(0),
        "+ VARA (TBIG) : {QQ={XX=$01, YY=$0302, BB [0..2]={0,0,1}}, LL=$08070605, AR [0..1]={[0]={XX=$09, "
        "YY=$0B0A, BB [0..2]={0,0,1}}, [1]={XX=$0D, YY=$0F0E, BB [0..2]={0,0,0}}}}");
    ASSERT_TRUE(w.ToggleExpand(0));
    EXPECT_EQ(line(0), "- VARA(TBIG)");
    EXPECT_EQ(line(1), "|+ QQ (TPT) : {XX=$01, YY=$0302, BB [0..2]={0,0,1}}");
    EXPECT_EQ(line(2), "|> LL (LONG) : $08070605");
}

} // namespace
