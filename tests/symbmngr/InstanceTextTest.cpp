/*
 * Checks, character by character, the declaration text that GetInstanceText gives for a symbol
 * record. A test builds records through the manager's definition calls, whose HRESULT serves both
 * as result and as record id, and hands that id to TextOf where a text is expected or to ResultOf
 * where a refusal is expected. The words for the data types come from a parameterized table, the
 * refusals from a table of functions that supply the records. Order matters where units are
 * involved: a program is opened before a local is added to it.
 */
#include "SymbolTablesFixture.h"
#include "platform/com/TaskMemory.h"

#include <string>

namespace {

class InstanceTextTest : public SymbolTablesTest {
protected:
    // A null text becomes "<null>", so a missing text shows up as a mismatch instead of
    // constructing a string from a null pointer. The buffer is released here once its copy is
    // made, so callers hold no COM memory.
    std::string TextOf(HRESULT id) {
        char* text = nullptr;
        const HRESULT hr = sm.GetInstanceText(id, &text);
        // EXPECT and not ASSERT, because the fatal macros return void and cannot stand in a
        // function that returns a string.
        EXPECT_EQ(hr, 0) << std::hex << hr;
        std::string result = text ? text : "<null>";
        CoTaskMemFree(text);
        return result;
    }
    HRESULT ResultOf(HRESULT id) {
        // The start value is neither null nor usable, so the check below proves that a failing
        // call writes null itself; an untouched pointer would still be 1. It is only compared, not
        // dereferenced or freed.
        char* text = reinterpret_cast<char*>(1);
        const HRESULT hr = sm.GetInstanceText(id, &text);
        EXPECT_EQ(text, nullptr);
        return hr;
    }
};

TEST_F(InstanceTextTest, RetentiveIntWithComment) {
    EXPECT_EQ(TextOf(AddGlobal("counter", "INT", SM_FLAG_RETAIN, "pieces")), "#rem\tWORD\t\t; pieces\n");
}

TEST_F(InstanceTextTest, DirectiveByFlags) {
    EXPECT_EQ(TextOf(AddGlobal("a", "BOOL")), "#reg\tBIT\t\n");
    // With both flags set the table area decides: the directive is #tab and not the #rem that the
    // retain flag gives alone.
    EXPECT_EQ(TextOf(AddGlobal("b", "REAL", SM_FLAG_TABLE_AREA | SM_FLAG_RETAIN)), "#tab\tFLOAT\t\n");
}

// The data word is the compiler's width name of the type, so the declaration compiles with the
// size the compiler gives the type.
struct DataWordCase {
    const char* type;
    const char* word;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one that TEST_F already needs from the fixture.
class DataWordTest : public InstanceTextTest, public ::testing::WithParamInterface<DataWordCase> {};

TEST_P(DataWordTest, WordOfType) {
    // No flags are passed, so the directive stays #reg and the word alone varies: DINT must give
    // "#reg", tab, "LONG", tab, line feed.
    const std::string expected = std::string("#reg\t") + GetParam().word + "\t\n";
    EXPECT_EQ(TextOf(AddGlobal("v", GetParam().type)), expected);
}

// The last row expects the type's own name back: ANY_INT has no separate width name here.
INSTANTIATE_TEST_SUITE_P(
    Types, DataWordTest,
    ::testing::Values(DataWordCase{"BOOL", "BIT"}, DataWordCase{"SINT", "BYTE"}, DataWordCase{"USINT", "BYTE"},
                      DataWordCase{"BYTE", "BYTE"}, DataWordCase{"STRING", "BYTE"}, DataWordCase{"INT", "WORD"},
                      DataWordCase{"UINT", "WORD"}, DataWordCase{"WORD", "WORD"}, DataWordCase{"DINT", "LONG"},
                      DataWordCase{"UDINT", "LONG"}, DataWordCase{"DWORD", "LONG"}, DataWordCase{"LINT", "QWORD"},
                      DataWordCase{"ULINT", "QWORD"}, DataWordCase{"LWORD", "QWORD"}, DataWordCase{"REAL", "FLOAT"},
                      DataWordCase{"LREAL", "DOUBLE"}, DataWordCase{"TIME", "LONG"}, DataWordCase{"TOD", "LONG"},
                      DataWordCase{"DATE", "DOUBLE"}, DataWordCase{"DT", "DOUBLE"},
                      DataWordCase{"ANY_INT", "ANY_INT"}));

TEST_F(InstanceTextTest, AbsoluteBoolAndWord) {
    const HRESULT b = sm.AddSimpleType(true, skAbsoluteInstance, 1, nullptr, nullptr, nullptr, "%IX0.0", "BOOL", "sw",
                                       0, 0);
    // A BOOL at an address is written bare, while the INT below gets its type in parentheses
    // before the address. Neither text ends in a line feed.
    EXPECT_EQ(TextOf(b), "#def\t\t%IX0.0");
    const HRESULT w = sm.AddSimpleType(true, skAbsoluteInstance, 1, nullptr, nullptr, nullptr, "%MW4", "INT", "w", 0,
                                       0);
    EXPECT_EQ(TextOf(w), "#def\t\t(INT) %MW4");
}

TEST_F(InstanceTextTest, InitialValueOfElementaryAndArray) {
    EXPECT_EQ(TextOf(AddGlobal("v", "INT", 0, nullptr, "5")),
              "#reg\tWORD\t\nE\nP 63\n\tLD\t5\n\tWR\t\nE\nP\t\t; Restore previous process\n");
    const std::int32_t range[] = {0, 9};
    const HRESULT a = sm.AddArray(true, skInstance, 1, nullptr, nullptr, "0", range, 1, nullptr, "INT", "arr", 0, 0);
    // The range 0..9 gives the length 9 - 0 + 1 = 10. The initial value "0" does not appear in the
    // text: where the elementary variable has its LD and WR lines, the array has one remark line.
    EXPECT_EQ(TextOf(a), "#reg\tWORD\t [10] \nE\nP 63\n\t; Zatim neninicializuji\nE\nP\t\t; Restore previous process\n");
}

TEST_F(InstanceTextTest, DerivedTypeResolvesToItsElementaryWord) {
    AddType("SPEED", "DINT");
    // The program must be open before AddLocal. SPEED is declared ahead of it, so resolving the
    // local's type has to reach beyond the unit.
    ASSERT_GT(sm.DefineProgram("P", nullptr, nullptr, 1), 0);
    EXPECT_EQ(TextOf(AddLocal("s", "SPEED", SM_FLAG_RETAIN)), "#rem\tLONG\t\n");
}

TEST_F(InstanceTextTest, EnumerationListsItsValues) {
    const HRESULT e = AddEnum("COLOR", {"RED", "GREEN", "BLUE"});
    // Values are numbered from 0 in the order of definition, and the value names are not part of
    // the text.
    EXPECT_EQ(TextOf(e), "; enumaration\n#def\t\t\n #def\t\t0\n #def\t\t1\n #def\t\t2\n; enumaration end\n");
}

TEST_F(InstanceTextTest, StructureListsItsMembers) {
    const HRESULT s = sm.DeclareStructure(0, "POINT", 1, nullptr, "pt", nullptr);
    sm.AddSimpleType(false, skStructMember, 1, nullptr, "x axis", nullptr, nullptr, "INT", "x", s, 0);
    // Ranges are pairs of low and high bound: 1..4 gives the length 4.
    const std::int32_t range[] = {1, 4};
    sm.AddArray(false, skStructMember, 1, nullptr, nullptr, nullptr, range, 1, nullptr, "BYTE", "tag", s, 0);
    // A 3 x 4 array keeps both lengths, so that the compiler counts its member paths row-major.
    const std::int32_t grid[] = {1, 3, 0, 3};
    sm.AddArray(false, skStructMember, 1, nullptr, nullptr, nullptr, grid, 2, nullptr, "INT", "grid", s, 0);
    // The comment of the structure is repeated on its closing line. Members without a comment end
    // right after the comma.
    EXPECT_EQ(TextOf(s), "; structure declaration\n#struct\t\t; pt\n"
                         "  INT\tx,\t; x axis\n"
                         "  BYTE [4] \ttag,\n"
                         "  INT [3][4] \tgrid,\n"
                         "; structure declaration end\t; pt\n");
}

TEST_F(InstanceTextTest, TypeDeclarations) {
    EXPECT_EQ(TextOf(AddType("T", "INT")), "#def\t\tWORD\n");
    // A type derived from a declared type gets an empty word, unlike a variable of a derived type,
    // which gets the elementary word.
    EXPECT_EQ(TextOf(AddType("T2", "T")), "#def\t\t\n");
    const HRESULT fb = sm.DeclareFunctionBlock("FB", nullptr, nullptr, 1);
    sm.EndOrgUnit(fb);
    EXPECT_EQ(TextOf(fb), ":\t\t; function block entry point\n");
}

TEST_F(InstanceTextTest, UnitInstances) {
    const HRESULT fb = sm.DeclareFunctionBlock("FB", nullptr, nullptr, 1);
    sm.EndOrgUnit(fb);
    KvSymbolRecord& r = sm.SymbolRecordAtAbs(AddGlobal("i2", "FB"));
    // The class is set on the record by hand, so the text takes the form of a function block
    // instance whatever class AddGlobal stored.
    r.m_nClass = scFunctionBlock;
    EXPECT_EQ(TextOf(sm.FindSymbol(0, "i2", false)), "; function block instance\n; end of function block instance\n");
}

struct FailureCase {
    const char* what;
    // Supplies the record in the given manager and returns its id. The lambdas capture nothing,
    // which is what lets them convert to a plain function pointer.
    HRESULT (*make)(KvSymbolTables&);
    HRESULT expected;
};

const FailureCase kFailures[] = {
    {"program declaration", [](KvSymbolTables& s) { HRESULT p = s.DefineProgram("P", nullptr, nullptr, 1); s.EndOrgUnit(p); return p; }, SM_E_NOT_INSTANTIABLE},
    {"direct variable", [](KvSymbolTables& s) { return s.AddSimpleType(true, skAbsoluteInstance, 1, nullptr, nullptr, nullptr, "%IX1.0", "BOOL", nullptr, 0, 0); }, SM_E_DIRECT_NOT_INSTANTIABLE},
    {"external", [](KvSymbolTables& s) { return s.AddSimpleType(true, skExternal, 1, nullptr, nullptr, nullptr, nullptr, "INT", "e", 0, 0); }, E_FAIL},
    {"alias", [](KvSymbolTables& s) { return s.DefineAlias(0, "al", 1, nullptr, nullptr, "%IX0.0", "BOOL"); }, E_FAIL},
    {"enumeration value", [](KvSymbolTables& s) { HRESULT e = s.DeclareEnumeration(0, "E", 1, nullptr, nullptr, nullptr); return s.DefineEnumMember(e, "v", 1, nullptr); }, E_FAIL},
    {"root record", [](KvSymbolTables&) { return HRESULT(0); }, E_FAIL},
    {"structure-typed variable", [](KvSymbolTables& s) { s.DeclareStructure(0, "S", 1, nullptr, nullptr, nullptr); return s.AddSimpleType(true, skInstance, 1, nullptr, nullptr, nullptr, nullptr, "S", "v", 0, 0); }, E_FAIL},
};

TEST_F(InstanceTextTest, KindsWithoutDeclarationForm) {
    for (const FailureCase& c : kFailures) {
        // Rows start from the root record alone, so names and open units of one row cannot affect
        // the next.
        sm.Clear();
        const HRESULT id = c.make(sm);
        // Zero is allowed because the root record's row returns id 0; a negative value means the
        // record could not be built.
        ASSERT_GE(id, 0) << c.what;
        EXPECT_EQ(ResultOf(id), c.expected) << c.what;
    }
    // The missing output pointer is reported ahead of the id: id 0 with a valid pointer gives
    // E_FAIL in the table above.
    EXPECT_EQ(sm.GetInstanceText(0, nullptr), E_INVALIDARG);
}

} // namespace
