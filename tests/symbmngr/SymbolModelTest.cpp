/*
 * Checks the symbol manager in memory: its tables and name index, the text store, lookup,
 * definitions and the texts of the result codes. A definition returns the id of the new record,
 * which is above 0, or a negative code, so tests compare with 0 and pass the id on to later calls.
 * Record 0 is the root and table 0 its table. Defining a unit makes its table the current one
 * until EndOrgUnit, and names are then looked up from there through the parents.
 */
#include "symbmngr/EKvSymbolTable.h"
#include "kvutils/KvMsgTable.h"
#include "SymbolTablesFixture.h"

#include <string>
#include <vector>

namespace {

TEST_F(SymbolTablesTest, NewManagerHoldsOnlyTheRoot) {
    EXPECT_EQ(sm.GetCount(), 1);
    EXPECT_EQ(sm.GetRecordCount(), 1);
    const KvSymbolRecord& root = sm.SymbolRecordAtAbs(0);
    EXPECT_EQ(root.m_nKind, -1);
    EXPECT_EQ(root.m_nClass, -1);
    EXPECT_EQ(root.m_nOwnerTableIndex, -1);
    EXPECT_STREQ(root.GetName(), "");
    // The root is itself entry 0 of its table, so entries defined by the user start at 1.
    EXPECT_EQ(sm.GetSymbolTable(0)->GetEntry(0), 0);
}

TEST_F(SymbolTablesTest, NameIndexIsSortedWithoutRegardToCase) {
    const HRESULT s = sm.DeclareStructure(0, "S", 1, nullptr, nullptr, nullptr);
    ASSERT_GT(s, 0);
    for (const char* name : {"b", "A", "c"})
        ASSERT_GT(sm.AddSimpleType(false, skStructMember, 1, nullptr, nullptr, nullptr, nullptr, "INT", name, s, 0), 0);
    // The entries keep the order of definition, and the name index holds their positions in name
    // order. For b, A, c that is 1, 0, 2: A comes first but was defined second.
    const KvSymbolTable* members = sm.GetSymbolTable(sm.SymbolRecordAtAbs(s).m_nMemberTableIndex);
    ASSERT_EQ(members->GetCount(), 3);
    EXPECT_EQ(NameOf(members->GetEntry(0)), "b");
    EXPECT_EQ(NameOf(members->GetEntry(1)), "A");
    EXPECT_EQ(NameOf(members->GetEntry(2)), "c");
    EXPECT_EQ(members->GetNameIndex(0), 1);
    EXPECT_EQ(members->GetNameIndex(1), 0);
    EXPECT_EQ(members->GetNameIndex(2), 2);
}

TEST_F(SymbolTablesTest, ClearKeepsRootOnly) {
    const HRESULT p = sm.DefineProgram("MAIN", nullptr, "main.st", 1);
    ASSERT_GT(p, 0);
    AddLocal("x", "INT");
    // The program's table is the first after the root, and Clear is called while it is still
    // current.
    ASSERT_EQ(sm.GetCurrentTable(), 1);
    sm.Clear();
    EXPECT_EQ(sm.GetCount(), 1);
    EXPECT_EQ(sm.GetRecordCount(), 1);
    EXPECT_EQ(sm.GetCurrentTable(), 0);
    EXPECT_EQ(sm.GetFileCount(), 0);
    EXPECT_EQ(sm.GetTextStore().GetCurrentIndex(), 0);
    // One byte stays in use: the terminator of the root's empty name.
    EXPECT_EQ(sm.GetTextStore().GetBuffer(0)->GetUsed(), 1);
    EXPECT_EQ(sm.FindInCurrent("MAIN", true), SM_E_NAME_NOT_FOUND);
}

TEST(TextStore, PieceOfTheExactRestFitsOneMoreMovesOn) {
    KvDataStoreBufferCollection store;
    int buffer = -1, offset = -1;
    ASSERT_TRUE(store.Allocate(10, buffer, offset));
    // After a first piece of 10 bytes the rest fills buffer 0 exactly, which must still succeed at
    // offset 10. One more byte then opens buffer 1 at offset 0.
    const int rest = store.GetStandardSize() - 10;
    ASSERT_TRUE(store.Allocate(rest, buffer, offset));
    EXPECT_EQ(buffer, 0);
    EXPECT_EQ(offset, 10);
    ASSERT_TRUE(store.Allocate(1, buffer, offset));
    EXPECT_EQ(buffer, 1);
    EXPECT_EQ(offset, 0);
    // A piece larger than a whole buffer is refused, because a piece is not split between buffers.
    EXPECT_FALSE(store.Allocate(store.GetStandardSize() + 1, buffer, offset));
}

TEST_F(SymbolTablesTest, TextBlockLargerThanABufferIsOutOfMemory) {
    // The comment alone has as many characters as a buffer has bytes, so with its terminator and
    // the other texts the block cannot fit. No record may remain from the failed definition.
    const std::string huge(KvDataStoreBufferCollection::kStandardBufferSize, 'x');
    EXPECT_EQ(AddGlobal("x", "INT", 0, huge.c_str()), E_OUTOFMEMORY);
    EXPECT_EQ(sm.GetRecordCount(), 1);
}

TEST_F(SymbolTablesTest, FileNamesAreSharedWithoutRegardToCase) {
    // No name and an empty name both give -1, and GetFileName turns -1 back into an empty text, so
    // a record without a file needs no special case.
    EXPECT_EQ(sm.GetFileIndex(nullptr), -1);
    EXPECT_EQ(sm.GetFileIndex(""), -1);
    EXPECT_EQ(sm.GetFileIndex("Main.st"), 0);
    EXPECT_EQ(sm.GetFileIndex("MAIN.ST"), 0);
    EXPECT_EQ(sm.GetFileIndex("lib.st"), 1);
    // The first spelling is kept; the later one in capitals shares its index.
    EXPECT_STREQ(sm.GetFileName(0), "Main.st");
    EXPECT_STREQ(sm.GetFileName(-1), "");
    EXPECT_STREQ(sm.GetFileName(2), "");
}

TEST_F(SymbolTablesTest, BadIndexesThrowWithTheirTexts) {
    // Turns the expected exception into its text, so one comparison checks both that it was thrown
    // and what it says. An exception of another type is not caught here and fails the test by
    // itself.
    auto textOf = [](auto call) {
        try {
            call();
        } catch (const EKvSymbolTable& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(textOf([&] { sm.GetSymbolTable(1); }), "KvSymbolTables::GetSymbolTable: invalid item index.");
    EXPECT_EQ(textOf([&] { sm.SymbolRecordAtAbs(-1); }), "KvSymbolTables::SymbolRecordAtAbs: invalid item index.");
    // Record 0 exists and is still refused as a parent; record 1 does not exist. Both give the
    // same text.
    EXPECT_EQ(textOf([&] { sm.CreateMemberTable(0); }), "KvSymbolTables: invalid parent index.");
    EXPECT_EQ(textOf([&] { sm.CreateMemberTable(1); }), "KvSymbolTables: invalid parent index.");
}

struct RangeCase {
    const char* what;
    // Pairs of low and high bound, so the length is twice the number of ranges.
    std::vector<std::int32_t> ranges;
    int extraFlags;
    int dims;
    // The expected return value of GetElementCount, which may also be an error code, as in the
    // reversed row.
    int elements;
};

class RangesTest : public SymbolTablesTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangesTest, DimensionsAndElementCount) {
    const RangeCase& c = GetParam();
    // Passes the number of pairs: {1, 3, 0, 9} has four values and so two ranges.
    const HRESULT id = sm.AddArray(true, skInstance, 1, nullptr, nullptr, nullptr, c.ranges.data(),
                                   static_cast<int>(c.ranges.size() / 2), nullptr, "INT", "a", 0, c.extraFlags);
    ASSERT_GT(id, 0);
    const KvSymbolRecord& r = sm.SymbolRecordAtAbs(id);
    EXPECT_TRUE(r.HasFlag(SM_FLAG_HAS_DIMENSIONS));
    // With the element subrange flag the last pair is the range of the element and no dimension.
    // {1, 4, 0, 7} then has one dimension and 4 elements, not 32.
    EXPECT_EQ(r.GetDimCount(), c.dims);
    // The count is the product of the lengths. For {-2, 2, 1, 2} that is 5 * 2 = 10, the zero
    // between -2 and 2 included.
    EXPECT_EQ(r.GetElementCount(), c.elements);
    std::int32_t low = 0, high = 0;
    // Bounds come back as they were given, also for the reversed range, where just the element
    // count is refused.
    ASSERT_EQ(r.GetBounds(0, low, high), 0);
    EXPECT_EQ(low, c.ranges[0]);
    EXPECT_EQ(high, c.ranges[1]);
    // The index just past the last stored pair has no bounds.
    EXPECT_EQ(r.GetBounds(static_cast<int>(c.ranges.size() / 2), low, high), SM_E_NO_DIMENSION);
}

INSTANTIATE_TEST_SUITE_P(Arrays, RangesTest,
                         ::testing::Values(RangeCase{"one", {0, 9}, 0, 1, 10},
                                           RangeCase{"two", {1, 3, 0, 9}, 0, 2, 30},
                                           RangeCase{"negative", {-2, 2, 1, 2}, 0, 2, 10},
                                           RangeCase{"of subrange", {1, 4, 0, 7}, SM_FLAG_ELEMENT_SUBRANGE, 1, 4},
                                           RangeCase{"reversed", {5, 1}, 0, 1, SM_E_NO_DIMENSION}),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so the blanks
                             // in the descriptions are replaced: "of subrange" becomes
                             // "of_subrange".
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

TEST_F(SymbolTablesTest, ElementCountWithoutDimensions) {
    const HRESULT id = AddGlobal("x", "INT");
    // A variable without dimensions counts 0 elements and not 1, so callers cannot take the result
    // as the size of a simple variable.
    EXPECT_EQ(sm.SymbolRecordAtAbs(id).GetElementCount(), 0);
    EXPECT_EQ(sm.SymbolRecordAtAbs(id).GetDimCount(), 0);
}

TEST_F(SymbolTablesTest, FlagsOfTheRecords) {
    // A subrange declared at the root keeps all the flags it is given, also the one without a name
    // here.
    const HRESULT sub = sm.AddSubrange(true, skDeclaration, 1, nullptr, nullptr, nullptr, nullptr, 1, 100, "INT",
                                       "SMALL", 0, SM_FLAG_GLOBAL | SM_FLAG_HAS_DIMENSIONS | 0x80);
    ASSERT_GT(sub, 0);
    EXPECT_EQ(sm.SymbolRecordAtAbs(sub).m_nFlags, SM_FLAG_GLOBAL | SM_FLAG_HAS_DIMENSIONS | 0x80);
    const std::int32_t two[] = {0, 1, 0, 7};
    // The count is 1, so the second pair of the data is not passed on.
    const HRESULT sub2 = sm.AddArray(true, skInstance, 1, nullptr, nullptr, nullptr, two, 1, nullptr, "INT", "one",
                                     0, SM_FLAG_ELEMENT_SUBRANGE);
    EXPECT_EQ(sub2, SM_E_NO_DIMENSION); // an element subrange needs a dimension beside it
    const HRESULT p = sm.DefineProgram("P", nullptr, nullptr, 1);
    // Inside the unit the global flag is dropped from a local while the retain flag stays.
    const HRESULT local = AddLocal("l", "INT", SM_FLAG_GLOBAL | SM_FLAG_RETAIN);
    EXPECT_EQ(sm.SymbolRecordAtAbs(local).m_nFlags, SM_FLAG_RETAIN);
    // An external keeps the global flag although it is defined inside the unit. The dimension flag
    // is dropped, as a simple type has no ranges.
    const HRESULT ext = sm.AddSimpleType(false, skExternal, 1, nullptr, nullptr, nullptr, nullptr, "INT", "g", 0,
                                         SM_FLAG_GLOBAL | SM_FLAG_HAS_DIMENSIONS);
    EXPECT_EQ(sm.SymbolRecordAtAbs(ext).m_nFlags, SM_FLAG_GLOBAL);
    // Closing the outermost unit returns 0, the id of the root record, and not an error.
    EXPECT_EQ(sm.EndOrgUnit(p), 0);
}

// --- Lookup ---

TEST_F(SymbolTablesTest, FindIgnoresCaseAndNeverFindsTheRoot) {
    const HRESULT x = AddGlobal("Motor", "BOOL");
    EXPECT_EQ(sm.GetSymbolTable(0)->Find("motor"), x);
    EXPECT_EQ(sm.GetSymbolTable(0)->Find("MOTOR"), x);
    // The root has an empty name and is an entry of this table, yet a search for the empty name
    // must not return it.
    EXPECT_EQ(sm.GetSymbolTable(0)->Find(""), SM_E_NAME_NOT_FOUND);
    EXPECT_EQ(sm.FindSymbol(0, "", true), SM_E_NAME_NOT_FOUND);
    EXPECT_EQ(sm.FindSymbol(0, nullptr, true), SM_E_NAME_NOT_FOUND);
}

TEST_F(SymbolTablesTest, ParentsAndEnumerationValues) {
    const HRESULT color = AddEnum("COLOR", {"RED", "GREEN", "BLUE"});
    const HRESULT g = AddGlobal("g", "INT");
    const HRESULT p = sm.DefineProgram("MAIN", nullptr, nullptr, 1);
    const HRESULT local = AddLocal("l", "INT");
    const int table = sm.GetCurrentTable();
    // The last argument decides whether the parents are searched. The global is invisible from the
    // unit's table without it and found with it.
    EXPECT_EQ(sm.FindSymbol(table, "g", false), SM_E_NAME_NOT_FOUND);
    EXPECT_EQ(sm.FindSymbol(table, "g", true), g);
    EXPECT_EQ(sm.FindSymbol(table, "l", false), local);
    // The value is found by its bare name from inside the unit, although it lives in the table of
    // COLOR.
    const HRESULT green = sm.FindInCurrent("green", true);
    ASSERT_GE(green, 0);
    EXPECT_EQ(NameOf(green), "GREEN");
    EXPECT_EQ(sm.FindMember(color, "BLUE"), sm.GetSymbolTable(sm.SymbolRecordAtAbs(color).m_nMemberTableIndex)->GetEntry(2));
    EXPECT_EQ(sm.FindMember(p, "l"), local);
    // A simple variable has no member table, so the request itself is refused with a code other
    // than "name not found".
    EXPECT_EQ(sm.FindMember(g, "x"), SM_E_INVALID_ID);
    EXPECT_STREQ(sm.GetMemberData(color, 0), "RED");
    // The values have the indexes 0 to 2. An index outside gives an empty text, while a record
    // without members or an unknown id gives null; callers have to tell the two apart.
    EXPECT_STREQ(sm.GetMemberData(color, 3), "");
    EXPECT_STREQ(sm.GetMemberData(color, -1), "");
    EXPECT_EQ(sm.GetMemberData(g, 0), nullptr);
    EXPECT_EQ(sm.GetMemberData(999, 0), nullptr);
    EXPECT_EQ(sm.GetAsmName(g), nullptr);
}

struct TypeIdCase {
    const char* name;
    // 0 stands for a name that is not elementary; an empty and a null name give it too.
    int id;
};

class ElementaryTypeIdTest : public ::testing::TestWithParam<TypeIdCase> {};

TEST_P(ElementaryTypeIdTest, IdOfName) {
    EXPECT_EQ(KvSymbolTables::GetElementaryTypeId(GetParam().name), GetParam().id);
}

// Case is ignored, and the short and long names of one type share an id: ToD and time_of_day are
// both 17.
INSTANTIATE_TEST_SUITE_P(Names, ElementaryTypeIdTest,
                         ::testing::Values(TypeIdCase{"BOOL", 1}, TypeIdCase{"sint", 2}, TypeIdCase{"ANY_INT", 10},
                                           TypeIdCase{"time_of_day", 17}, TypeIdCase{"ToD", 17},
                                           TypeIdCase{"DT", 18}, TypeIdCase{"DATE_AND_TIME", 18},
                                           TypeIdCase{"STRING", 20}, TypeIdCase{"LWORD", 24}, TypeIdCase{"ANY", 27},
                                           TypeIdCase{"MYTYPE", 0}, TypeIdCase{"", 0}, TypeIdCase{nullptr, 0}));

TEST_F(SymbolTablesTest, ResolveTypeNameFollowsDerivedTypes) {
    const HRESULT e = AddEnum("E", {"A1", "B1"});
    AddType("D1", "E");
    AddType("D2", "D1");
    AddType("I1", "INT");
    // Two steps lead from D2 over D1 to the enumeration, whose id is the result. A chain that ends
    // in an elementary type gives 0, and an unknown name gives a negative code.
    EXPECT_EQ(sm.ResolveTypeName("D2"), e);
    EXPECT_EQ(sm.ResolveTypeName("E"), e);
    EXPECT_EQ(sm.ResolveTypeName("I1"), 0);
    EXPECT_EQ(sm.ResolveTypeName("NOPE"), SM_E_NAME_NOT_FOUND);
}

TEST_F(SymbolTablesTest, ResolveTypeNameEndsOnALoopOfShadowedNames) {
    // Inside the unit T1 is the local T2, and T2 the global T1: each step searches from the unit.
    AddType("T1", "INT");
    ASSERT_GT(sm.DefineProgram("P", nullptr, nullptr, 1), 0);
    // At this moment T1 still means the global INT type, so the definition is accepted. The local
    // T1 added next hides it and closes the loop.
    ASSERT_GT(AddType("T2", "T1"), 0);
    ASSERT_GT(AddType("T1", "T2"), 0);
    // The search must end, and it gives the same 0 as for an elementary type.
    EXPECT_EQ(sm.ResolveTypeName("T1"), 0);
}

// --- Definitions ---

TEST_F(SymbolTablesTest, UnitsNestAndCloseInOrder) {
    const HRESULT p = sm.DefineProgram("MAIN", nullptr, "main.st", 3);
    ASSERT_GT(p, 0);
    // A program is accepted at the root only, while the function block below may be opened inside
    // the program.
    EXPECT_EQ(sm.DefineProgram("OTHER", nullptr, nullptr, 1), SM_E_UNEXPECTED_CURRENT_TABLE);
    const HRESULT fb = sm.DeclareFunctionBlock("FB", nullptr, nullptr, 4);
    ASSERT_GT(fb, 0);
    const int fbTable = sm.GetCurrentTable();
    // Units close from the inside out. Naming the outer one while the inner is open is refused,
    // and the current table must not move.
    EXPECT_EQ(sm.EndOrgUnit(p), SM_E_UNEXPECTED_CURRENT_TABLE);
    EXPECT_EQ(sm.GetCurrentTable(), fbTable);
    // The result is the record of the enclosing unit, and 0 once the root is reached.
    EXPECT_EQ(sm.EndOrgUnit(fb), p);
    EXPECT_EQ(sm.EndOrgUnit(p), 0);
    EXPECT_EQ(sm.GetCurrentTable(), 0);
    // The name is still free, so the refused attempt above left nothing behind.
    EXPECT_GT(sm.DefineProgram("OTHER", nullptr, nullptr, 1), 0);
    const KvSymbolRecord& r = sm.SymbolRecordAtAbs(p);
    EXPECT_EQ(r.m_nKind, skDeclaration);
    EXPECT_EQ(r.m_nClass, scProgram);
    EXPECT_EQ(r.m_nLine, 3);
    EXPECT_STREQ(sm.GetFileName(r.m_nFileIndex), "main.st");
    // The link goes both ways: the record names its member table, and the table names its owner
    // record.
    EXPECT_EQ(sm.GetSymbolTable(r.m_nMemberTableIndex)->GetOwnerRecord(), p);
}

TEST_F(SymbolTablesTest, FunctionResultTypeAndSystemFlag) {
    const HRESULT f = sm.DefineFunction("F", "INT", true, nullptr, nullptr, 1);
    ASSERT_GT(f, 0);
    EXPECT_TRUE(sm.SymbolRecordAtAbs(f).HasFlag(SM_FLAG_SYSTEM_FUNCTION));
    EXPECT_STREQ(sm.SymbolRecordAtAbs(f).GetTypeName(), "INT");
    // Closed first, so that G is tried from the root table and fails for its unknown result type.
    sm.EndOrgUnit(f);
    EXPECT_EQ(sm.DefineFunction("G", "NOTYPE", false, nullptr, nullptr, 1), SM_E_TYPE_NOT_FOUND);
}

TEST_F(SymbolTablesTest, DuplicateNames) {
    ASSERT_GT(AddGlobal("x", "INT"), 0);
    // Names that differ in case alone are the same name within one table.
    EXPECT_EQ(AddGlobal("X", "INT"), SM_E_NAME_EXISTS);
    ASSERT_GT(sm.DefineProgram("P", nullptr, nullptr, 1), 0);
    EXPECT_GT(AddLocal("x", "INT"), 0); // another table
    EXPECT_EQ(AddLocal("x", "INT"), SM_E_NAME_EXISTS);
    const HRESULT s = sm.DeclareStructure(0, "S", 1, nullptr, nullptr, nullptr);
    ASSERT_GT(sm.AddSimpleType(false, skStructMember, 1, nullptr, nullptr, nullptr, nullptr, "INT", "m", s, 0), 0);
    // A repeated member has its own code, different from the one for names in other tables.
    EXPECT_EQ(sm.AddSimpleType(false, skStructMember, 1, nullptr, nullptr, nullptr, nullptr, "INT", "M", s, 0),
              SM_E_MEMBER_EXISTS);
}

struct DefinitionErrorCase {
    const char* what;
    // Runs the faulty call on a manager that holds the root alone; anything the row needs is made
    // inside the function.
    HRESULT (*call)(KvSymbolTables&);
    HRESULT expected;
};

// A valid range, so the row that passes a count of 0 fails for the count and not for missing data.
const std::int32_t kOneRange[] = {0, 3};

const DefinitionErrorCase kDefinitionErrors[] = {
    {"instance without name", [](KvSymbolTables& s) { return s.AddSimpleType(true, skInstance, 1, nullptr, nullptr, nullptr, nullptr, "INT", nullptr, 0, 0); }, SM_E_NAME_EXPECTED},
    {"simple without type", [](KvSymbolTables& s) { return s.AddSimpleType(true, skInstance, 1, nullptr, nullptr, nullptr, nullptr, nullptr, "x", 0, 0); }, E_INVALIDARG},
    {"unknown type", [](KvSymbolTables& s) { return s.AddSimpleType(true, skInstance, 1, nullptr, nullptr, nullptr, nullptr, "NOTYPE", "x", 0, 0); }, SM_E_TYPE_NOT_FOUND},
    {"subrange without name", [](KvSymbolTables& s) { return s.AddSubrange(true, skDeclaration, 1, nullptr, nullptr, nullptr, nullptr, 0, 1, "INT", "", 0, 0); }, SM_E_NAME_EXPECTED},
    {"subrange without type", [](KvSymbolTables& s) { return s.AddSubrange(true, skDeclaration, 1, nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr, "r", 0, 0); }, E_INVALIDARG},
    {"array without ranges", [](KvSymbolTables& s) { return s.AddArray(true, skInstance, 1, nullptr, nullptr, nullptr, kOneRange, 0, nullptr, "INT", "a", 0, 0); }, SM_E_DIMENSION_EXPECTED},
    {"array without range data", [](KvSymbolTables& s) { return s.AddArray(true, skInstance, 1, nullptr, nullptr, nullptr, nullptr, 1, nullptr, "INT", "a", 0, 0); }, E_INVALIDARG},
    {"member of a non-structure", [](KvSymbolTables& s) { return s.AddSimpleType(false, skStructMember, 1, nullptr, nullptr, nullptr, nullptr, "INT", "m", 0, 0); }, SM_E_INVALID_ID},
    {"value of a non-enumeration", [](KvSymbolTables& s) { return s.DefineEnumMember(0, "v", 1, nullptr); }, SM_E_INVALID_ID},
    {"enumeration without name", [](KvSymbolTables& s) { return s.DeclareEnumeration(0, nullptr, 1, nullptr, nullptr, nullptr); }, SM_E_NAME_EXPECTED},
    {"alias without name", [](KvSymbolTables& s) { return s.DefineAlias(0, "", 1, nullptr, nullptr, "%IX0.0", "BOOL"); }, SM_E_ALIAS_EXPECTED},
    {"alias without address", [](KvSymbolTables& s) { return s.DefineAlias(0, "al", 1, nullptr, nullptr, nullptr, "BOOL"); }, SM_E_NAME_EXPECTED},
    {"end members of the root", [](KvSymbolTables& s) { return s.EndDefineMembers(0); }, SM_E_INVALID_ID},
    {"end unit at the root", [](KvSymbolTables& s) { return s.EndOrgUnit(0); }, SM_E_UNEXPECTED_CURRENT_TABLE},
    {"program without name", [](KvSymbolTables& s) { return s.DefineProgram(nullptr, nullptr, nullptr, 1); }, SM_E_NAME_EXPECTED},
};

TEST_F(SymbolTablesTest, DefinitionErrorsAddNothing) {
    for (const DefinitionErrorCase& c : kDefinitionErrors) {
        sm.Clear();
        // A refused call must leave neither a record nor a table behind, which the two counts
        // below check after the result.
        EXPECT_EQ(c.call(sm), c.expected) << c.what;
        EXPECT_EQ(sm.GetRecordCount(), 1) << c.what;
        EXPECT_EQ(sm.GetCount(), 1) << c.what;
    }
}

TEST_F(SymbolTablesTest, DirectVariableIsNamedByItsAddress) {
    // With no name given, the address takes its place and the kind changes from skAbsoluteInstance
    // to skDirectVariable. A second use of the same address is therefore a duplicate name.
    const HRESULT d = sm.AddSimpleType(true, skAbsoluteInstance, 1, nullptr, nullptr, nullptr, "%IX0.1", "BOOL",
                                       nullptr, 0, 0);
    ASSERT_GT(d, 0);
    EXPECT_EQ(sm.SymbolRecordAtAbs(d).m_nKind, skDirectVariable);
    EXPECT_EQ(NameOf(d), "%IX0.1");
    EXPECT_EQ(sm.AddSimpleType(true, skAbsoluteInstance, 1, nullptr, nullptr, nullptr, "%IX0.1", "BOOL", nullptr,
                               0, 0),
              SM_E_NAME_EXISTS);
    // The address replaces the name for absolute instances only; a plain instance without a name
    // is refused even with an address.
    EXPECT_EQ(sm.AddSimpleType(true, skInstance, 1, nullptr, nullptr, nullptr, "%IX0.2", "BOOL", nullptr, 0, 0),
              SM_E_NAME_EXPECTED);
}

TEST_F(SymbolTablesTest, TodAndDtAreElementary) {
    // Both short names must be known without a type declaration, also in lower case.
    EXPECT_GT(AddGlobal("t", "TOD"), 0);
    EXPECT_GT(AddGlobal("d", "dt"), 0);
}

TEST_F(SymbolTablesTest, EnumerationValuesCountUp) {
    const HRESULT e = AddEnum("E", {"V0", "V1", "V2"});
    const KvSymbolTable* values = sm.GetSymbolTable(sm.SymbolRecordAtAbs(e).m_nMemberTableIndex);
    ASSERT_EQ(values->GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const KvSymbolRecord& v = sm.SymbolRecordAtAbs(values->GetEntry(i));
        EXPECT_EQ(v.m_nKind, skEnumValue);
        EXPECT_EQ(v.m_nClass, -1);
        EXPECT_EQ(v.m_nFlags, SM_FLAG_CONSTANT);
        EXPECT_EQ(v.m_nFileIndex, 0);
        // The initial value is the position in the enumeration written as text: V0 has "0", V1 has
        // "1" and V2 has "2".
        EXPECT_EQ(std::string(v.GetInitValue()), std::to_string(i));
    }
    // Defining values does not leave the table of the enumeration as the current one, unlike
    // opening a unit.
    EXPECT_EQ(sm.GetCurrentTable(), 0);
    // Ending the members returns 0 and must not change the number of entries.
    EXPECT_EQ(sm.EndDefineMembers(e), 0);
    EXPECT_EQ(values->GetEntries().GetSize(), 3);
    // A value name is taken in the table of the enumeration.
    EXPECT_EQ(AddGlobal("V1", "INT"), SM_E_NAME_EXISTS);
}

TEST_F(SymbolTablesTest, DuplicateValueAfterTheCurrentTableChanged) {
    const HRESULT e = sm.DeclareEnumeration(0, "E", 1, nullptr, nullptr, nullptr);
    ASSERT_GT(sm.DefineEnumMember(e, "V", 1, nullptr), 0);
    // The program's table becomes current, but the enumeration can still be reached through its
    // id.
    ASSERT_GT(sm.DefineProgram("P", nullptr, nullptr, 1), 0);
    // From the unit's table the value is not visible; it must still not enter the values twice.
    EXPECT_EQ(sm.DefineEnumMember(e, "V", 1, nullptr), SM_E_NAME_EXISTS);
}

TEST_F(SymbolTablesTest, AliasGoesToTheRoot) {
    ASSERT_GT(sm.DefineProgram("P", nullptr, nullptr, 1), 0);
    // The alias is defined while the program is open, yet its name enters the root table. A second
    // START is refused there even though the program's own table has none.
    const HRESULT a = sm.DefineAlias(0, "START", 5, "main.st", "button", "%IX0.0", "BOOL");
    ASSERT_GT(a, 0);
    const KvSymbolRecord& r = sm.SymbolRecordAtAbs(a);
    EXPECT_EQ(r.m_nKind, skAlias);
    EXPECT_EQ(r.m_nClass, scSimple);
    // The owner index records the table that was current at the definition, not the root table in
    // which the alias is found.
    EXPECT_EQ(r.m_nOwnerTableIndex, sm.GetCurrentTable());
    EXPECT_EQ(sm.FindSymbol(0, "start", false), a);
    EXPECT_STREQ(r.GetAbsAddress(), "%IX0.0");
    EXPECT_EQ(sm.DefineAlias(0, "START", 5, nullptr, nullptr, "%IX0.1", "BOOL"), SM_E_NAME_EXISTS);
}

TEST_F(SymbolTablesTest, RecordTextsInTheirOrder) {
    const HRESULT id = sm.AddSimpleType(true, skAbsoluteInstance, 7, "a.st", "note", "5", "%MW10", "INT", "v", 0, 0);
    const KvSymbolRecord& r = sm.SymbolRecordAtAbs(id);
    EXPECT_STREQ(r.GetName(), "v");
    // Offsets count from the start of the record's own text block, and each text takes its length
    // plus a terminator. "v" takes 2 bytes, so the type is at 2; "INT" takes 4, so the address is
    // at 6; "%MW10" takes 6, so the initial value is at 12; "5" takes 2, so the comment is at 14.
    EXPECT_EQ(r.m_nTypeNameOffset, 2);
    EXPECT_EQ(r.m_nAbsAddressOffset, 6);
    EXPECT_EQ(r.m_nInitValueOffset, 12);
    EXPECT_EQ(r.m_nCommentOffset, 14);
    // Offset 0 belongs to the name, so for the other texts it can mean "not there"; GetAsmName
    // then gives null.
    EXPECT_EQ(r.m_nAsmNameOffset, 0);
    EXPECT_STREQ(r.GetComment(), "note");
    EXPECT_EQ(r.GetAsmName(), nullptr);
    // No flags were passed: the manager adds the global flag itself for a definition at the root.
    EXPECT_TRUE(r.HasFlag(SM_FLAG_GLOBAL));
}

// --- Texts of the result codes ---

TEST(SymbMngrMessages, EveryCodeHasItsText) {
    std::string abbreviation;
    // The texts come from the loaded table, so a failed load stops the test here instead of
    // failing once for every code.
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    const std::pair<HRESULT, const char*> cases[] = {
        {SM_E_INVALID_ID, "The value of ID is invalid."},
        {SM_E_NAME_NOT_FOUND, "Name not found."},
        {SM_E_UNEXPECTED_CURRENT_TABLE, "Unexpected current symbol table."},
        {SM_E_NAME_EXPECTED, "Name expected."},
        {SM_E_DIMENSION_EXPECTED, "Dimension expected."},
        {SM_E_NO_DIMENSION, "No dimension."},
        {SM_E_INVALID_TABLE, "Invalid symbol table."},
        {SM_E_NAME_EXISTS, "Name already exists."},
        {SM_E_MEMBER_EXISTS, "Structure member name already exists."},
        {SM_E_TYPE_NOT_FOUND, "Not existing type."},
        {SM_E_ONLY_INSTANCE_ABSOLUTE, "Only instance can be placed absolutely."},
        {SM_E_TOO_DEEP_NESTING, "Too deep nesting."},
        {SM_E_DIRECT_NOT_INSTANTIABLE, "Direct access variable cannot be instantiated."},
        {SM_E_NOT_INSTANTIABLE, "Cannot be instantiated."},
        {SM_E_ALIAS_NOT_HERE, "Cannot define alias here."},
        {SM_E_ALIAS_EXPECTED, "Alias expected."},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(GetMsgStr(GetSymbMngrMessageId(code)), text) << std::hex << code;
    // Codes without a text give message id 0, be they of the same family as these two or a general
    // one like E_FAIL.
    EXPECT_EQ(GetSymbMngrMessageId(platform::detail::Hr(0xC0040000)), 0);
    EXPECT_EQ(GetSymbMngrMessageId(platform::detail::Hr(0xC0040011)), 0);
    EXPECT_EQ(GetSymbMngrMessageId(E_FAIL), 0);
    // The table loaded above is released at the end, so that it does not stay loaded for later
    // tests.
    FreeMessageTable();
}

} // namespace
