// The type-library generator: the tables and declarations it makes of a test definition, and the
// faults that stop it.
#include "platform/com/KvIdlTestLibImage.h"
#include "platform/com/typelibgen/KvIdl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace {

using namespace platform::typelib;

// Returns the first method of that name. If there is none, the test is marked failed and
// methods[0] is returned, so callers still hold a valid reference and go on; the interface must
// therefore have at least one method.
const MethodInfo& Method(const InterfaceInfo& itf, const char* name) {
    for (int i = 0; i < itf.methodCount; ++i)
        if (std::strcmp(itf.methods[i].name, name) == 0)
            return itf.methods[i];
    ADD_FAILURE() << "no method " << name;
    return itf.methods[0];
}

// One expected row of the generated parameter table, found by method name and position.
struct ParamCase {
    const char* method;
    int index;
    const char* name;
    ElemType elem;
    ParamShape shape;
    // Direction flags or-ed together, as in dirIn | dirOut; 0 stands for a parameter written
    // without any direction.
    std::uint8_t dir;
    // Position, in the same method, of the parameter that holds the element count, or -1 for none.
    // In Buffers, `send` at 1 takes its length from parameter 0 and `rec` at 3 from parameter 2.
    int sizeParam;
    // Number of elements when the definition fixes it, as 12 for `block`; otherwise 0.
    unsigned arrayLength;
    // Size of a single element, not of the pointer that is passed: `one` points to a record and
    // gives 12, and `ids`, an int**, gives 4. For strings and interfaces the element is itself a
    // pointer.
    unsigned elemSize;
};

const ParamCase kParamCases[] = {
    {"Scalars", 0, "a", ElemType::Int, ParamShape::Value, dirIn, -1, 0, 4},
    {"Scalars", 1, "b", ElemType::UInt, ParamShape::Value, dirIn, -1, 0, 4},
    {"Scalars", 2, "c", ElemType::Enum, ParamShape::Value, dirIn, -1, 0, 4},
    {"Scalars", 3, "d", ElemType::Short, ParamShape::Value, 0, -1, 0, 2}, // no direction: passed in
    {"Texts", 0, "text", ElemType::String, ParamShape::Value, dirIn, -1, 0, sizeof(char*)},
    {"Texts", 1, "copy", ElemType::String, ParamShape::Ref, dirOut, -1, 0, sizeof(char*)},
    {"Texts", 2, "count", ElemType::Int, ParamShape::Ref, dirIn | dirOut, -1, 0, 4},
    {"Texts", 3, "ok", ElemType::Bool, ParamShape::Ref, dirOut | dirRetval, -1, 0, 2},
    {"Records", 0, "byValue", ElemType::Record, ParamShape::Value, dirIn, -1, 0, 12},
    {"Records", 1, "one", ElemType::Record, ParamShape::Ref, dirIn, -1, 0, 12},
    {"Records", 2, "result", ElemType::Record, ParamShape::Ref, dirOut | dirRetval, -1, 0, 12},
    {"Buffers", 1, "send", ElemType::UChar, ParamShape::Buffer, dirIn, 0, 0, 1},
    {"Buffers", 3, "rec", ElemType::UChar, ParamShape::Buffer, dirIn | dirOut, 2, 0, 1},
    {"OutArray", 1, "count", ElemType::Int, ParamShape::Ref, dirOut, -1, 0, 4},
    {"OutArray", 2, "ids", ElemType::Int, ParamShape::OutArray, dirOut, 1, 0, 4},
    {"OutArray", 3, "names", ElemType::String, ParamShape::OutArray, dirOut, 1, 0, sizeof(char*)},
    {"Fixed", 0, "block", ElemType::UChar, ParamShape::Buffer, dirOut | dirRetval, -1, 12, 1},
    {"Query", 0, "riid", ElemType::Guid, ParamShape::Value, dirIn, -1, 0, 16},
    {"Query", 1, "ppv", ElemType::Interface, ParamShape::Ref, dirOut, -1, 0, sizeof(void*)},
    {"Query", 2, "self", ElemType::Interface, ParamShape::Ref, dirOut, -1, 0, sizeof(void*)},
};

TEST(TypeLibGenerator, TablesGiveEachParametersKindDirectionAndSize) {
    const InterfaceInfo& itf = korvel_typelib_KvIdlTest::kKvIdlTest_interfaces[0];
    // Checked before the loop because every row is looked up in this interface; with another one
    // first in the table, all rows would fail for the wrong reason.
    ASSERT_STREQ(itf.name, "IKvIdlPassing");
    for (const ParamCase& c : kParamCases) {
        // Names the row in each failure message, for example "Buffers.rec".
        SCOPED_TRACE(std::string(c.method) + "." + c.name);
        const MethodInfo& m = Method(itf, c.method);
        // Must come before the access to params: a table with too few parameters would otherwise
        // be read past its end. It ends the whole test, not just this row.
        ASSERT_LT(c.index, m.paramCount);
        const ParamInfo& p = m.params[c.index];
        EXPECT_STREQ(p.name, c.name);
        EXPECT_EQ(p.elem, c.elem);
        EXPECT_EQ(p.shape, c.shape);
        EXPECT_EQ(p.dir, c.dir);
        EXPECT_EQ(p.sizeParam, c.sizeParam);
        EXPECT_EQ(p.arrayLength, c.arrayLength);
        EXPECT_EQ(p.elemSize, c.elemSize);
    }
    // ElemType tells only that a parameter is a record, an enumeration or an interface; typeName
    // tells which one.
    EXPECT_STREQ(Method(itf, "Records").params[0].typeName, "tagKvIdlPair");
    EXPECT_STREQ(Method(itf, "Scalars").params[2].typeName, "tagKvIdlColour");
    // `ppv` is a void**, so its interface is known only at run time, from the id in parameter 0.
    // `self` has its interface fixed by the definition and carries the name instead.
    EXPECT_EQ(Method(itf, "Query").params[1].iidParam, 0);
    EXPECT_STREQ(Method(itf, "Query").params[2].typeName, "IKvIdlPassing");
}

TEST(TypeLibGenerator, SlotsFollowTheBaseAndReservedSlotsCount) {
    const InterfaceInfo& passing = korvel_typelib_KvIdlTest::kKvIdlTest_interfaces[0];
    const InterfaceInfo& more = korvel_typelib_KvIdlTest::kKvIdlTest_interfaces[1];
    // A reserved slot has its own entry in the table, so methods[0] is not the first callable
    // method. IUnknown fills slots 0 to 2, the reserved entry takes 3 and Scalars follows at 4.
    EXPECT_EQ(passing.methods[0].flags, mfReserved);
    EXPECT_EQ(passing.methods[0].slot, 3);
    EXPECT_EQ(Method(passing, "Scalars").slot, 4);
    // Scalars, Texts, Records, Buffers, OutArray, Fixed and Query take 4 to 10 in order. Moving a
    // method in the test definition shifts these numbers and the 11 expected of the derived
    // interface.
    EXPECT_EQ(Method(passing, "Query").slot, 10);
    EXPECT_STREQ(more.base, "IKvIdlPassing");
    // Numbering goes on from the base: its last method is at 10, so the first one added here is at
    // 11.
    EXPECT_EQ(more.methods[0].slot, 11);
    // The interface has a version of its own, 1.3, apart from the library's 2.5 checked in the
    // next test.
    EXPECT_EQ(passing.versionMajor, 1);
    EXPECT_EQ(passing.versionMinor, 3);
    EXPECT_STREQ(passing.help, "Passing test");
}

// Types and layouts are compared by static_assert, so a wrong declaration stops the build of this
// program instead of failing at run time.
TEST(TypeLibGenerator, DeclarationsFollowTheTables) {
    // In-only pointers are const to the callee; out and in-out ones are not.
    static_assert(std::is_same_v<decltype(&IKvIdlPassing::Texts),
                                 HRESULT (IKvIdlPassing::*)(LPCSTR, LPSTR*, int*, VARIANT_BOOL*)>);
    // `send` is in-only and becomes const; `rec` is in-out and must stay writable for the callee.
    static_assert(std::is_same_v<decltype(&IKvIdlPassing::Buffers),
                                 HRESULT (IKvIdlPassing::*)(int, const unsigned char*, int*, unsigned char*)>);
    // A record passed by value has no const, the in-only pointer to one has it, and the result
    // pointer does not.
    static_assert(std::is_same_v<decltype(&IKvIdlPassing::Records),
                                 HRESULT (IKvIdlPassing::*)(tagKvIdlPair, const tagKvIdlPair*, tagKvIdlPair*)>);
    // An out array has one level more than a pointer to its element: int gives int**, and LPSTR
    // gives LPSTR**.
    static_assert(std::is_same_v<decltype(&IKvIdlPassing::OutArray),
                                 HRESULT (IKvIdlPassing::*)(int, int*, int**, LPSTR**)>);
    // The parameter typed by an id stays void**, while the one with a fixed interface is declared
    // with that interface.
    static_assert(std::is_same_v<decltype(&IKvIdlPassing::Query),
                                 HRESULT (IKvIdlPassing::*)(REFIID, void**, IKvIdlPassing**)>);
    static_assert(std::is_same_v<platform::InterfaceTraits<IKvIdlMore>::Base, IKvIdlPassing>);
    // The enumeration must be four bytes and signed in effect, since it has to hold -1 beside 7.
    static_assert(sizeof(tagKvIdlColour) == 4 && kcRed == -1 && kcBlue == 7);
    // The compiler's own layout of the emitted struct must agree with the 12 bytes the parameter
    // table gives for this record; otherwise code that goes by the tables would copy the wrong
    // number of bytes.
    static_assert(sizeof(tagKvIdlPair) == 12 && offsetof(tagKvIdlPair, Big) == 4 &&
                  offsetof(tagKvIdlPair, Tail) == 8);
    EXPECT_EQ(platform::GuidToString(IID_IKvIdlPassing), "{0B1D7E0C-5F36-4C3A-9C61-7A2E4D8B1F02}");
    EXPECT_EQ(platform::GuidToString(CLSID_KvIdlTestObject), "{0B1D7E0C-5F36-4C3A-9C61-7A2E4D8B1F04}");
    EXPECT_EQ(KV_IDL_TEST_ANSWER, 42);
    // Version of the whole library, 2.5.
    EXPECT_EQ(KvIdlTestTypeLibImage.versionMajor, 2);
    EXPECT_EQ(KvIdlTestTypeLibImage.versionMinor, 5);
    // The flag belongs to the coclass's entry for an interface, not to the interface itself; here
    // the second entry is the source.
    EXPECT_EQ(KvIdlTestTypeLibImage.coclasses[0].members[1].flags, cfSource);
}

// A definition that must be rejected, with the exact place and wording of the complaint.
struct FaultCase {
    const char* what;
    const char* text;
    int line;
    // Compared in full, without file and line. For the record of another size, a char, one byte of
    // padding and a short make 4, hence "record R is 4 bytes, not 8".
    const char* fault;
};

// Each text is a whole definition; the fault is expected on the given line.
const FaultCase kFaultCases[] = {
    {"property outside a dual interface",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\")] interface I : IUnknown {\n"
     "    [propget] P([out, retval] int* v);\n"
     "};\n",
     3, "property 'P' outside a dual interface"},
    {"IDispatch base without dual",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\")] interface I : IDispatch {\n"
     "    M();\n"
     "};\n",
     2, "interface I on IDispatch must be dual"},
    {"malformed default",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\"), dual] interface I : IDispatch {\n"
     "    M([in, defaultvalue(maybe)] VARIANT_BOOL b);\n"
     "};\n",
     3, "malformed default value 'maybe' of 'b'"},
    {"array of another element",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\"), dual] interface I : IDispatch {\n"
     "    [propget] P([out, retval] SAFEARRAY(BSTR)* v);\n"
     "};\n",
     3, "only SAFEARRAY(VARIANT) is known, not SAFEARRAY(BSTR)"},
    {"get twice",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\"), dual] interface I : IDispatch {\n"
     "    [propget] P([out, retval] int* v);\n"
     "    [propget] P([out, retval] int* w);\n"
     "};\n",
     4, "duplicate method 'P' in I"},
    {"unknown type",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\")] interface I : IUnknown {\n"
     "    M([in] tagNoSuch x);\n"
     "};\n",
     3, "unknown type 'tagNoSuch'"},
    {"unknown field type",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "struct R {\n"
     "    int a;\n"
     "    unsigned quad b;\n"
     "};\n",
     4, "unknown type 'unsigned quad'"},
    {"duplicate id",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\")] interface I : IUnknown { };\n"
     "\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\")] interface J : IUnknown { };\n",
     4, "duplicate id {1E3C5A00-0000-4000-8000-000000000002} (also interface I)"},
    {"duplicate dispatch id",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\"), dual] interface I : IUnknown {\n"
     "    [id(1)] A();\n"
     "    [id(1)] B();\n"
     "};\n",
     4, "duplicate id 1 in I"},
    {"duplicate slot",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\")] interface I : IUnknown {\n"
     "    [slot(3)] A();\n"
     "    [slot(3)] B();\n"
     "};\n",
     4, "duplicate slot 3 in I ('B' is at slot 4)"},
    {"size parameter naming no parameter",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\")] interface I : IUnknown {\n"
     "    Get([in] int n,\n"
     "        [out, size_is(count)] unsigned char* buffer);\n"
     "};\n",
     4, "size_is(count) of 'buffer' names no parameter of Get"},
    {"out array without its count",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\")] interface I : IUnknown {\n"
     "    Get([out] int** ids);\n"
     "};\n",
     3, "out array 'ids' needs size_is"},
    {"duplicate enumeration member",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "enum E { a = 1,\n"
     "         a = 2 };\n",
     3, "duplicate name 'a'"},
    {"record of another size",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[size(8)] struct R {\n"
     "    char c;\n"
     "    short s;\n"
     "};\n",
     2, "record R is 4 bytes, not 8"},
    {"pointer in a record of fixed layout",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "struct R {\n"
     "    LPSTR text;\n"
     "};\n",
     3, "field 'text' of R is a pointer: mark the record [native]"},
    {"malformed uuid",
     "[uuid(\"1E3C5A00-0000-4000-8000\")] library L;\n",
     1, "malformed uuid '1E3C5A00-0000-4000-8000'"},
    {"missing semicolon",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\")] interface I : IUnknown {\n"
     "    A()\n"
     "};\n",
     4, "expected ';', found '}'"},
    {"no library",
     "enum E { a = 1 };\n",
     1, "no library statement"},
    {"value outside 32 bits",
     "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
     "enum E { big = 0x100000000 };\n",
     2, "malformed value of 'big', found '0x100000000'"},
};

TEST(TypeLibGenerator, MalformedDefinitionsStopWithTheirLine) {
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(c.what);
        try {
            // The name given with the text is the one the error must carry as its file.
            ReadDefinitionText(KORVEL_TEST_DATA_DIR, "bad/Case.kidl", c.text);
            // Reached only when nothing was thrown. Just IdlError is caught, so an exception of
            // another type fails the test too and ends the loop at that case.
            ADD_FAILURE() << "accepted";
        } catch (const IdlError& e) {
            EXPECT_EQ(e.file, "bad/Case.kidl");
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.fault, c.fault);
            // what() joins the three fields, for example "bad/Case.kidl:2: record R is 4 bytes,
            // not 8".
            EXPECT_EQ(std::string(e.what()), "bad/Case.kidl:" + std::to_string(c.line) + ": " + c.fault);
        }
    }
}

TEST(TypeLibGenerator, ImportedTypesAreKnownButNotRepeated) {
    // The new interface derives from an imported one and uses an imported record and enumeration,
    // so reading succeeds only if the import made all three known.
    const IdlLibrary lib = ReadDefinitionText(
        KORVEL_TEST_DATA_DIR, "bad/Importing.kidl",
        "import \"platform/com/KvIdlTestLib.kidl\";\n"
        "[uuid(\"1E3C5A00-0000-4000-8000-000000000001\")] library L;\n"
        "[uuid(\"1E3C5A00-0000-4000-8000-000000000002\")] interface I : IKvIdlPassing {\n"
        "    Use([in] tagKvIdlPair pair, [in] tagKvIdlColour colour);\n"
        "};\n");
    const std::string header = EmitHeader(lib);
    // The imported definition turns into an include of its generated header, with .kidl changed to
    // .h.
    EXPECT_NE(header.find("#include \"platform/com/KvIdlTestLib.h\""), std::string::npos);
    // The brace matters: it looks for a definition of the record, while the bare name may well
    // occur in the declaration of Use.
    EXPECT_EQ(header.find("struct tagKvIdlPair {"), std::string::npos);
    EXPECT_NE(header.find("struct I : IKvIdlPassing {"), std::string::npos);
    // back() is I, the interface read last. Its method gets slot 11, right after Query at 10, so
    // the methods of the imported base were counted although they are not emitted again.
    EXPECT_EQ(lib.interfaces.back().methods[0].slot, 11);
}

} // namespace
