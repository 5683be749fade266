/*
 * Tests how structure texts such as "BOOL a, BOOL b, INT c" turn into byte and bit offsets, and
 * how type names and array bounds are read. The structure tests define a structure in the
 * fixture's table and step a StructDescr through it: Advance goes from member to member, while
 * Next goes through an array element by element. The type name tests switch between IEC and other
 * projects, since names and dimensions depend on it. The last test works on a plain bounds record
 * and needs no fixture.
 */
#include "LookupFixture.h"

#include "compiler/lookup/ElementaryTypes.h"
#include "compiler/lookup/LookupMessages.h"
#include "compiler/lookup/StructDescr.h"

#include <string>
#include <vector>

namespace {

struct Layout {
    const char* name;
    int offset;
    int bit; // -1 for a byte member
};

// Walks the structure member by member: offset and bit of each member's first element.
std::vector<Layout> Walk(KvLookupTable& t, SymbolName* s)
{
    std::vector<Layout> out;
    StructDescr w(t, s);
    // The loop ends at the first class that is not elementary, whatever the reason. A walk cut
    // short just gives fewer entries, so callers compare the size before they index.
    for (int c = w.Advance(); IsElementaryClass(c); c = w.Advance()) {
        // Name and bit belong to the innermost level, but the offset is asked of the outer walker
        // and counts from the start of the whole structure: the second x of OUTER comes out at 4,
        // not 0.
        StructDescr* in = w.GetInnermost();
        out.push_back({in->GetMemberName(), w.GetOffset(), c == SC_BIT ? in->GetBitPosition() : -1});
    }
    return out;
}

} // namespace

class StructWalkerTest : public LookupFixture {};

TEST_F(StructWalkerTest, MemberLayouts)
{
    // Plain members are packed without gaps, and ALIGNED ones move up to a multiple of their size:
    // DINT b goes from 1 to 4, LREAL c fills 8 to 15. Neighbouring BOOLs share a byte, an ALIGNED
    // BOOL opens a new one, and BOOL[10] takes two bytes.
    struct Case {
        const char* members;
        std::vector<std::pair<int, int>> at; // offset, bit
        int size;
    } cases[] = {
        {"BOOL a, BOOL b, INT c", {{0, 0}, {0, 1}, {1, -1}}, 3},
        {"BOOL a, ALIGNED BOOL b", {{0, 0}, {1, 0}}, 2},
        {"BYTE a, ALIGNED DINT b, ALIGNED LREAL c", {{0, -1}, {4, -1}, {8, -1}}, 16},
        {"BOOL[10] a, BYTE b", {{0, 0}, {2, -1}}, 3},
        {"BYTE a, ALIGNED WORD b, BYTE c, ALIGNED QWORD d", {{0, -1}, {2, -1}, {4, -1}, {8, -1}}, 16},
        {"BYTE a, WORD b", {{0, -1}, {1, -1}}, 3}, // no ALIGNED, no alignment
    };
    int n = 0;
    for (const Case& c : cases) {
        table.Init(10, 5);
        std::string name = "ST" + std::to_string(n++);
        SymbolName* s = DefStruct(name.c_str(), c.members);
        ASSERT_NE(s, nullptr);
        std::vector<Layout> got = Walk(table, s);
        // Must be fatal: the loop below indexes c.at by the size of got, so a longer walk would
        // read past its end.
        ASSERT_EQ(got.size(), c.at.size()) << c.members;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.at[i].first) << c.members << " member " << i;
            EXPECT_EQ(got[i].bit, c.at[i].second) << c.members << " member " << i;
        }
        EXPECT_EQ(StructDescr(table, s).GetTypeSize(), c.size) << c.members;
    }
}

TEST_F(StructWalkerTest, NestedStructuresAndTheirEvents)
{
    // INNER packs into 3 bytes, so arr fills bytes 1 to 6, with x at 1 and 4 and y at 2 and 5, and
    // z follows at 7.
    DefStruct("INNER", "BYTE x, WORD y");
    SymbolName* outer = DefStruct("OUTER", "BOOL f, INNER[2] arr, BYTE z");
    EXPECT_EQ(StructDescr(table, outer).GetTypeSize(), 1 + 2 * 3 + 1);
    std::vector<Layout> got = Walk(table, outer);
    ASSERT_EQ(got.size(), 6u); // f, x, y, x, y, z
    EXPECT_EQ(got[1].offset, 1);
    EXPECT_EQ(got[3].offset, 4);
    EXPECT_EQ(got[5].offset, 7);

    struct Log {
        std::vector<int> events;
    } log;
    StructDescr w(table, outer);
    w.SetCallback([](int e, StructDescr*, void* u) { static_cast<Log*>(u)->events.push_back(e); }, &log);
    while (IsElementaryClass(w.Advance())) {
    }
    // There is one 4 for each of the six elementary members. The 0 comes before the first x, the 2
    // between the two elements of arr, and 3 then 1 between the last y and z.
    std::vector<int> expected = {4, 0, 4, 4, 2, 4, 4, 3, 1, 4};
    EXPECT_EQ(log.events, expected);
}

TEST_F(StructWalkerTest, StructuresThatContainThemselves)
{
    SymbolName* self = DefStruct("SELF", "BYTE a, SELF inner");
    StructDescr w(table, self);
    EXPECT_EQ(w.Advance(), SC_BYTE);
    EXPECT_EQ(w.Advance(), SC_SELF);
    // through another structure: refused the same way instead of recursing without end
    std::string a = "CA BYTE x, CB y";
    // CA names CB before CB is defined, and CB then names CA, which closes the circle. The size
    // asked for is -1, not a partial sum.
    table.Define(a.data(), 0, 1, "", KvLookupTable::kGlobal, SYMKIND_STRUCT, 0);
    SymbolName* cb = DefStruct("CB", "CA z");
    EXPECT_EQ(StructDescr(table, cb).GetTypeSize(), -1);
}

TEST_F(StructWalkerTest, ResolveMemberPath)
{
    // x takes bytes 0 to 3, b bytes 4 and 5, and w starts at 6. Element 9 of b is thus in byte 5,
    // and its expected bit 2 equals 1 << (9 % 8), not the position 1.
    DefStruct("PT", "INT[2] x, BOOL[12] b, WORD w");
    struct Case {
        const char* path;
        bool allowMissing;
        int rc;
        int offset;
        int bit;
        char width;
    } cases[] = {
        {"~x[1]", false, 0, 2, 0, 'W'},
        {"~x[3]", false, MSG_INDEX_EXCEEDS_SIZE, 0, 0, 0},
        {"~x", false, MSG_ITEM_INDEX_EXPECTED, 0, 0, 0},
        {"~x", true, 0, 0, 0, 'W'},
        {"~b[9]", false, 0, 5, 2, 0},
        {"~w", false, 0, 6, 0, 'W'},
        {"~nope", false, MSG_UNKNOWN_MEMBER, 0, 0, 0},
    };
    for (const Case& c : cases) {
        AllowMissingIndexScope allow(c.allowMissing);
        StructDescr w(table, table.FindName("PT", 0, true));
        const char* p = c.path;
        int offset = -1, bit = -1;
        char width = 0;
        intptr_t type = 0;
        int rc = w.ResolveMemberPath(p, offset, bit, width, &type, nullptr, nullptr);
        EXPECT_EQ(rc, c.rc) << c.path;
        // Rows that expect an error hold zeros as fillers, so the outputs are compared just when
        // success was both expected and returned.
        if (rc == 0 && c.rc == 0) {
            EXPECT_EQ(offset, c.offset) << c.path;
            EXPECT_EQ(bit, c.bit) << c.path;
            EXPECT_EQ(width, c.width) << c.path;
        }
    }
}

TEST_F(StructWalkerTest, ElementaryWalkerAndItemPath)
{
    const char* text = "BOOL[10] flags";
    const char* p = text;
    StructDescr e(table, p, true, true);
    EXPECT_EQ(e.GetDeclaredCount(), 10);
    EXPECT_STREQ(p, "flags");
    int size = 0;
    // Nine steps land on element 8, the first one in the second byte: offset 8 / 8 = 1, bit 8 % 8
    // = 0.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(e.Next(&size), SC_BIT);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(e.GetOffset(), 1);
    EXPECT_EQ(e.GetBitPosition(), 0);

    DefStruct("REC", "WORD[3] v, BYTE k");
    StructDescr w(table, table.FindName("REC", 0, true));
    w.Next();
    w.Next();
    char path[32];
    ASSERT_TRUE(w.FormatItemPath(path, sizeof path));
    EXPECT_STREQ(path, "v[1]");
    EXPECT_EQ(w.GetItemOffset(), 2);
    // "v[1]" needs five bytes with its terminator.
    EXPECT_FALSE(w.FormatItemPath(path, 3)); // too small: refused, nothing written past it
}

class TypeNameTest : public LookupFixture {};

TEST_F(TypeNameTest, ParseElementaryType)
{
    struct Case {
        const char* text;
        bool iec;
        int cls;
        int count;
        int typeId;
        bool widthName;
        const char* rest;
    } cases[] = {
        {"INT[2][3] x", true, SC_WORD, 6, 8, false, "x"},
        {"INT[2][3] x", false, SC_WORD, 2, 8, false, "[3] x"},
        {"FLOAT v", false, SC_FLOAT, 1, 14, true, "v"},
        {"LREAL v", false, SC_DOUBLE, 1, 15, false, "v"},
        {"BYTE[0] v", false, SC_BAD_DIM, 1, 0, false, nullptr},
        {"BYTE[2 v", false, SC_BAD_DIM, 1, 0, false, nullptr},
        {"UNKNOWN v", false, SC_UNKNOWN, 1, 0, false, "UNKNOWN v"},
        {"  ; x", false, SC_END, 1, 0, false, nullptr},
        {"DT,", false, SC_UNKNOWN, 1, 0, false, "DT,"}, // a separator is required
    };
    for (const Case& c : cases) {
        // ParseElementaryType has no argument for the project kind, so it is set through the host.
        // With IEC both dimensions are multiplied, 2 * 3 = 6; otherwise parsing stops after the
        // first and leaves "[3] x".
        host.iec = c.iec;
        const char* p = c.text;
        int count = 0, id = 0;
        bool wn = false;
        EXPECT_EQ(ParseElementaryType(p, count, id, wn, true, true), c.cls) << c.text;
        if (c.cls != SC_BAD_DIM) {
            EXPECT_EQ(count, c.count) << c.text;
        }
        EXPECT_EQ(id, c.typeId) << c.text;
        EXPECT_EQ(wn, c.widthName) << c.text;
        if (c.rest) {
            EXPECT_STREQ(p, c.rest) << c.text;
        }
    }
    const char* p = "BYTE[2] v";
    int count, id;
    bool wn;
    EXPECT_EQ(ParseElementaryType(p, count, id, wn, true, false), SC_DIM_NOT_ALLOWED);
}

TEST_F(TypeNameTest, NameTableByProjectKind)
{
    struct Case {
        const char* text;
        bool iec;
        const char* entry;
        int id;
        bool beyondDt;
    } cases[] = {
        {"REAL", true, "REAL", 14, false}, {"REAL", false, nullptr, 0, false},
        {"float x", false, "FLOAT", 14, true}, {"FLOAT", true, "FLOAT", 14, true},
        {"DWORD", true, "DWORD", 4, true},  {"TIME_OF_DAY", true, "TIME_OF_DAY", 19, false},
        {"INT2", true, nullptr, 0, false},
    };
    for (const Case& c : cases) {
        int id = 0;
        bool beyond = false;
        // The result is the table's own spelling, so "float x" gives "FLOAT". "INT2" finds
        // nothing, as a known name at the start is not enough.
        const char* e = table.ParseTypeName(c.iec, c.text, &id, false, &beyond);
        if (!c.entry) {
            EXPECT_EQ(e, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(e, nullptr) << c.text;
        EXPECT_STREQ(e, c.entry);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(beyond, c.beyondDt) << c.text;
    }
    Def("MYTYPE LONG");
    int id = 0;
    EXPECT_STREQ(table.ParseTypeName(false, "mytype", &id, true, nullptr), "LONG");
    EXPECT_EQ(id, 4);

    EXPECT_STREQ(GetTypeNameOfId(true, 19), "TIME_OF_DAY");
    EXPECT_STREQ(GetTypeNameOfId(false, 14), "FLOAT");
    EXPECT_EQ(GetTypeNameOfId(false, 8), nullptr);
    EXPECT_EQ(GetElementaryTypeSize(20), 8);
    EXPECT_EQ(GetElementaryTypeSize(22), -1);
    // The index is the type id, so entries must stay in id order.
    const char* widths[] = {nullptr, "BIT", "BYTE", "WORD", "LONG", "QWORD", "BYTE", "BYTE", "WORD", "WORD",
                            "LONG", "LONG", "QWORD", "QWORD", "FLOAT", "DOUBLE", "LONG", "LONG", "DOUBLE",
                            "LONG", "DOUBLE", "BYTE", nullptr};
    for (int i = 0; i <= 22; ++i) {
        if (widths[i])
            EXPECT_STREQ(GetWidthKeyword(i), widths[i]) << i;
        else
            EXPECT_EQ(GetWidthKeyword(i), nullptr) << i;
    }
}

TEST(ArrayBoundsTest, SymbolManagerRecordBounds)
{
    // Each dimension is a lower and an upper bound, and the last slot holds the number of
    // dimensions. Dimension 2 is therefore past the end and has length 0.
    const int32_t b[9] = {0, 2, 1, 10, 0, 0, 0, 0, 2}; // [0..2, 1..10]
    EXPECT_EQ(GetArrayDimLength(b, 1), 10);
    EXPECT_EQ(GetArrayDimLength(b, 2), 0);
    EXPECT_EQ(GetArrayDimStride(b, 0, false), 10);
    // With true, a row of 10 bits is rounded up to whole bytes, 16 bits.
    EXPECT_EQ(GetArrayDimStride(b, 0, true), 16);
    EXPECT_EQ(GetBitArrayByteSize(b), 3 * 2);
    int bit = 0;
    // 19 = 1 * 10 + 9. Row 1 starts at byte 2 and bit 9 lies one byte further, giving byte 3, bit
    // 1; without the row padding it would be byte 2, bit 3.
    EXPECT_EQ(GetBitArrayElementOffset(b, 19, bit), 3); // row 1, element 9
    EXPECT_EQ(bit, 1);
}
