/*
 * Drives the compile services object through its COM interfaces and compares the answers with the
 * records in the symbol tables behind it. Declarations go in through set, queries come back
 * through get, and the handles some queries return are turned into texts and ranges through text.
 * The fixture gives each of its tests new symbol tables, in which record 0 already stands, so a
 * record count of 1 means that nothing was declared. Outputs are often preset to a value the call
 * would not give, such as 77, so that a later 0 proves the call wrote it. The last tests cover the
 * methods passed on to a host, which has to be registered before the calls and taken away again
 * before it is destroyed.
 */
#include "symbmngr/CKorvelFreeServicesFactory.h"
#include "platform/com/Apartment.h"
#include "CompileServicesFixture.h"
#include "symbmngr/KvCompileServicesHost.h"
#include "kvutils/KvMsgTable.h"
#include "symbmngr/SymbMngrResults.h"

#include <functional>
#include <vector>

namespace {

// Fills the range argument of a call that is to be refused for its null id output.
constexpr tagKvSubrangeDescription kNoRange{0, 0};

// --- The object ---

TEST_F(CompileServicesTest, EveryInterfaceIsTheOneObject) {
    const IID iids[] = {IID_IUnknown,   IID_ITarnCompileServices, IID_ISymbolMngrSet, IID_ISymbolMngrGet,
                        IID_IPouTree,   IID_ITarnLanguage,        IID_ISymbolMngrText};
    for (const IID& iid : iids) {
        platform::ComPtr<IUnknown> p;
        // Each round's pointer releases its reference at the end of the round, so the loop leaves
        // the object's count as it found it.
        ASSERT_EQ(services->QueryInterface(iid, p.GetVoidAddressOf()), S_OK) << platform::GuidToString(iid);
        EXPECT_TRUE(platform::SameObject(p.Get(), services->Identity()));
    }
    EXPECT_TRUE(platform::AnswersIMarshal(services->Identity()));
    platform::ComPtr<IUnknown> none;
    EXPECT_EQ(services->QueryInterface(IID_IClassFactory, none.GetVoidAddressOf()), E_NOINTERFACE);
}

// Counts on holding every reference to the instance itself: one left over anywhere would keep
// HasInstance true.
TEST_F(CompileServicesTest, FactoryHandsOutTheOneInstanceUntilTheLastRelease) {
    const auto factory = platform::MakeComObject<CKorvelFreeServicesFactory>();
    platform::ComPtr<ISymbolMngrGet> a;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISymbolMngrGet, a.GetVoidAddressOf()), S_OK);
    EXPECT_TRUE(platform::SameObject(a.Get(), services->Identity()));
    // A second reference to the object, used as the outer unknown merely to have one that is not
    // null. It has to be reset below with the others before the instance can go.
    platform::ComPtr<IUnknown> outer(services->Identity()), aggregated;
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, aggregated.GetVoidAddressOf()), CLASS_E_NOAGGREGATION);
    outer.Reset();
    a.Reset();
    // From here set, get and text point to a destroyed object and must not be used. TearDown
    // resets services again, which does nothing on an empty pointer.
    services.Reset();
    EXPECT_FALSE(CKorvelFreeServices::HasInstance());
    platform::ComPtr<ITarnCompileServices> fresh;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITarnCompileServices, fresh.GetVoidAddressOf()), S_OK);
    EXPECT_TRUE(CKorvelFreeServices::HasInstance());
}

TEST_F(CompileServicesTest, RegisteredClassIsReachedThroughCoCreateInstance) {
    DWORD cookie = 0;
    ASSERT_EQ(RegisterKorvelFreeServicesClass(&cookie), S_OK);
    platform::ComPtr<ISymbolMngrGet> p;
    EXPECT_EQ(CoCreateInstance(CLSID_KorvelFreeCompileServices, nullptr, CLSCTX_LOCAL_SERVER, IID_ISymbolMngrGet,
                               p.GetVoidAddressOf()),
              S_OK);
    // Creation by class id must end in the instance the fixture already holds, not in a second
    // one.
    EXPECT_TRUE(platform::SameObject(p.Get(), services->Identity()));
    // Takes the class out again, so that the registration does not outlast this test.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

// --- Common results ---

TEST_F(CompileServicesTest, MissingOutputIsInvalidArgument) {
    // Each call is wrapped in a function so that it runs in the loop below, where a failure can be
    // reported under its name.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"DefineProgram", [&] { return set->DefineProgram("P", nullptr, nullptr, 1, nullptr); }},
        {"AddSimpleType", [&] { return set->AddSimpleType(ddDefineInstance, 0, 0, "x", "INT", nullptr, nullptr,
                                                          nullptr, nullptr, 1, nullptr); }},
        {"AddSubrange", [&] { return set->AddSubrange(ddDefineInstance, 0, 0, "x", "INT", nullptr, kNoRange, 0,
                                                      nullptr, nullptr, nullptr, nullptr, 1, nullptr); }},
        {"GetMessageString", [&] { return set->GetMessageString(SM_E_ALIAS_EXPECTED, nullptr); }},
        {"GetSymbolId", [&] { return get->GetSymbolId("x", 1, nullptr); }},
        {"GetAllMembersId", [&] { int n; return get->GetAllMembersId(0, &n, nullptr); }},
        {"GetAllSymbolInfo2", [&] { return get->GetAllSymbolInfo2(0, nullptr); }},
        {"GetSymbolRanges", [&] { return get->GetSymbolRanges(0, nullptr, nullptr); }},
        {"GetSpecifiedSymbolInfo", [&] {
             tagEnumSymbolType k; tagEnumParamType c; ULONG f; tagEnumPrimitiveType t; int file, line, cnt;
             // One text is asked for, so the call has a string to hand back and the null array
             // output matters. The other outputs are all supplied.
             const unsigned char req[] = {0};
             return get->GetSpecifiedSymbolInfo(0, 1, req, &k, &c, &f, &t, &file, &line, &cnt, nullptr);
         }},
        {"GetSymbolName", [&] { return get->GetSymbolName(0, nullptr); }},
        {"GetGlobalTableItemsCount", [&] { return get->GetGlobalTableItemsCount(nullptr); }},
        {"GetHandleText", [&] { return text->GetHandleText(1, nullptr); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), E_INVALIDARG) << name;
    // Only record 0 is there: the refused definitions were turned down before anything was added
    // to the tables.
    EXPECT_EQ(sm.GetRecordCount(), 1);
}

// Covers ids with no record, indexes outside the global table, and record 0 where a record with
// members is wanted. A fresh global table has one entry, at index 0, so index 1 is the first past
// its end.
TEST_F(CompileServicesTest, BadIdOrIndexIsInvalidIdWithIdZero) {
    constexpr int bad = 999;
    const std::vector<std::pair<const char*, std::function<HRESULT(int&)>>> calls = {
        {"EndOrgUnit", [&](int& out) { return set->EndOrgUnit(bad, &out); }},
        {"DefineEnumMember", [&](int& out) { return set->DefineEnumMember(bad, "A", nullptr, 1, &out); }},
        {"GetMemberId", [&](int& out) { return get->GetMemberId(bad, "A", &out); }},
        {"GetMemberParentId", [&](int& out) { return get->GetMemberParentId(bad, &out); }},
        {"GetGlobalTableIdAtIx", [&](int& out) { return get->GetGlobalTableIdAtIx(1, &out); }},
        {"GetGlobalTableIdAtIx(-1)", [&](int& out) { return get->GetGlobalTableIdAtIx(-1, &out); }},
        {"GetAllMembersId", [&](int& out) { int* ids = nullptr; return get->GetAllMembersId(bad, &out, &ids); }},
        {"GetAllMembersId(root record)", [&](int& out) { int* ids = nullptr; return get->GetAllMembersId(0, &out, &ids); }},
        {"GetSymbolName", [&](int& out) { ULONG h = 1; HRESULT hr = get->GetSymbolName(bad, &h); out = static_cast<int>(h); return hr; }},
    };
    for (const auto& [name, call] : calls) {
        // A call that returned the right code but left its output alone would leave 77 here and
        // fail the second check. GetSymbolName gives a handle instead of an int, so its wrapper
        // starts from 1 and copies the result into out.
        int out = 77;
        EXPECT_EQ(call(out), SM_E_INVALID_ID) << name;
        EXPECT_EQ(out, 0) << name;
    }
    // Stands outside the table because it has no output to check.
    EXPECT_EQ(set->EndDefineMembers(bad), SM_E_INVALID_ID);
}

// Needs the message table but no symbol tables, so it does without the fixture and loads and frees
// the message table itself.
TEST(CompileServicesMessages, TextsOfResultCodes) {
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    const auto services = CKorvelFreeServices::GetInstance();
    const std::pair<HRESULT, std::string> cases[] = {
        {SM_E_ALIAS_EXPECTED, "Alias expected."},
        {SM_E_DIMENSION_EXPECTED, "Dimension expected."},
        {SM_E_INVALID_ID, "The value of ID is invalid."},
        {E_NOINTERFACE, platform::SystemErrorText(static_cast<DWORD>(E_NOINTERFACE))},
    };
    for (const auto& [code, expected] : cases) {
        char* out = nullptr;
        EXPECT_EQ(static_cast<ISymbolMngrGet*>(services.Get())->GetMessageString(code, &out), S_OK);
        EXPECT_EQ(TakeText(out), expected) << std::hex << code;
    }
    // The expected text for E_NOINTERFACE comes from the same system lookup, so two empty texts
    // would have matched above. This rules that out.
    EXPECT_FALSE(platform::SystemErrorText(static_cast<DWORD>(E_NOINTERFACE)).empty());

    // An address that is not null and is never read, so the null found afterwards must have been
    // written by the call.
    char* msg = reinterpret_cast<char*>(1);
    EXPECT_EQ(services->GetMessageText(-1, &msg), S_FALSE);
    EXPECT_EQ(msg, nullptr);
    // The plain message number leads to the same text as SM_E_ALIAS_EXPECTED does above.
    EXPECT_EQ(services->GetMessageText(10716, &msg), S_OK);
    EXPECT_EQ(TakeText(msg), "Alias expected.");
    FreeMessageTable();
}

// --- Declarations ---

TEST_F(CompileServicesTest, RecordKindFollowsDeclarationAndAddress) {
    int s = 0;
    ASSERT_EQ(set->DeclareStructure(0, "S", nullptr, nullptr, "lib.st", 1, &s), S_OK);
    // One row for each combination of declaration, structure id and address. The same
    // ddDefineInstance gives skInstance without an address and skAbsoluteInstance with "%MW10". In
    // the refused rows kind is only a filler, since there is no record to compare it with.
    struct Case {
        tagEnumDefDecl defDecl;
        int structId;
        const char* address;
        HRESULT result;
        int kind;
    } cases[] = {
        {ddDeclareType, 0, nullptr, S_OK, skDeclaration},
        {ddExternalInstance, 0, nullptr, S_OK, skExternal},
        {ddDefineInstance, 0, nullptr, S_OK, skInstance},
        {ddDefineInstance, 0, "%MW10", S_OK, skAbsoluteInstance},
        {ddDeclareType, s, nullptr, S_OK, skStructMember}, // a structure id wins over the declaration
        {ddDeclareType, 0, "%MW12", SM_E_ONLY_INSTANCE_ABSOLUTE, 0},
        {ddExternalInstance, 0, "%MW14", SM_E_ONLY_INSTANCE_ABSOLUTE, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every row gets its own name, v0 to v6, so no result can come from a clash with an
        // earlier row.
        const std::string name = "v" + std::to_string(n++);
        const int before = sm.GetRecordCount();
        int id = 77;
        EXPECT_EQ(set->AddSimpleType(c.defDecl, 0, c.structId, name.c_str(), "INT", c.address, nullptr, nullptr,
                                     "lib.st", 1, &id),
                  c.result)
            << name;
        if (c.result == S_OK)
            EXPECT_EQ(sm.SymbolRecordAtAbs(id).m_nKind, c.kind) << name;
        else
            EXPECT_EQ(id, 0) << name;
        // The comparison counts as 1 or 0: an accepted declaration adds exactly one record, a
        // refused one none.
        EXPECT_EQ(sm.GetRecordCount(), before + (c.result == S_OK)) << name;
    }
}

TEST_F(CompileServicesTest, GlobalInsideUnitIsAlsoDeclaredExternal) {
    const int alone = Global("g0", "INT");
    EXPECT_EQ(sm.SymbolRecordAtAbs(alone).m_nKind, skInstance);
    // Record 0 and g0: outside a unit the global gets a single record.
    EXPECT_EQ(sm.GetRecordCount(), 2);

    int p = 0;
    ASSERT_EQ(set->DefineProgram("MAIN", nullptr, "main.st", 1, &p), S_OK);
    // With MAIN open, the id returned is that of the external record in MAIN's own table. The
    // global instance is a second record, found below by searching from record 0.
    const int id = Global("g1", "INT", VF_RETENTIVE);
    const KvSymbolRecord& external = sm.SymbolRecordAtAbs(id);
    EXPECT_EQ(external.m_nKind, skExternal);
    // The caller's flag is kept and VF_GLOBAL is added to it.
    EXPECT_EQ(external.m_nFlags, VF_RETENTIVE | VF_GLOBAL);
    EXPECT_EQ(sm.GetSymbolTable(external.m_nOwnerTableIndex)->GetOwnerRecord(), p);
    // The result carries the record id when it is positive, which is why it is compared with 0 and
    // then used as an id.
    const HRESULT global = sm.FindSymbol(0, "g1", false);
    ASSERT_GT(global, 0);
    EXPECT_NE(global, id);
    EXPECT_EQ(sm.SymbolRecordAtAbs(global).m_nKind, skInstance);
    int restored = 77;
    EXPECT_EQ(set->EndOrgUnit(p, &restored), S_OK);
    // Closing the unit reports the owner of the table that is current again, here record 0,
    // because MAIN was opened at the top level.
    EXPECT_EQ(restored, 0);
}

TEST_F(CompileServicesTest, AliasesAndWhereTheyAreRefused) {
    int id = 0;
    EXPECT_EQ(set->AddSimpleType(ddAlias, 0, 0, "Lamp", "BOOL", "%X1.2", nullptr, nullptr, "lib.st", 4, &id), S_OK);
    EXPECT_EQ(sm.SymbolRecordAtAbs(id).m_nKind, skAlias);
    EXPECT_EQ(set->AddSimpleType(ddAlias, 0, 0, nullptr, "BOOL", "%X1.3", nullptr, nullptr, nullptr, 4, &id),
              SM_E_ALIAS_EXPECTED);
    // A well-formed dimension, so that ddAlias is the only reason left for refusing the array.
    const tagKvSubrangeDescription dims[] = {{0, 1}};
    EXPECT_EQ(set->AddSubrange(ddAlias, 0, 0, "a", "INT", "%R1", {0, 7}, 0, nullptr, nullptr, nullptr, nullptr, 1, &id),
              SM_E_ALIAS_NOT_HERE);
    EXPECT_EQ(set->AddArray(ddAlias, 0, 0, "b", "INT", "%R1", 1, dims, nullptr, nullptr, nullptr, 1, &id),
              SM_E_ALIAS_NOT_HERE);
    // id held Lamp's record after the first call, so 0 shows that a refused call does not leave an
    // old id behind.
    EXPECT_EQ(id, 0);
}

TEST_F(CompileServicesTest, ArrayOfSubrangeKeepsTheElementRangeLast) {
    // Bounds are inclusive: 1..2 and 0..1 give 2 * 2 = 4 elements. The element range 0..7 is
    // stored after them as a third range and does not enter the element count.
    const tagKvSubrangeDescription dims[] = {{1, 2}, {0, 1}};
    int id = 0;
    ASSERT_EQ(set->AddSubrange(ddDeclareType, 0, 0, "Grid", "INT", nullptr, {0, 7}, 2, dims, nullptr, nullptr,
                               "lib.st", 1, &id),
              S_OK);
    const KvSymbolRecord& r = sm.SymbolRecordAtAbs(id);
    EXPECT_EQ(r.m_nClass, scArray);
    EXPECT_TRUE(r.HasFlag(VF_ARRAY_OF_SUBR));
    EXPECT_EQ(r.GetElementCount(), 4);
    int count = 0;
    tagKvSubrangeDescription* ranges = nullptr;
    ASSERT_EQ(get->GetSymbolRanges(id, &count, &ranges), S_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(ranges[0].Low, 1);
    EXPECT_EQ(ranges[1].High, 1);
    EXPECT_EQ(ranges[2].Low, 0);
    EXPECT_EQ(ranges[2].High, 7);
    // The ranges come as one block from the task allocator, and the caller frees it.
    CoTaskMemFree(ranges);

    // With no dimensions the same method makes a plain subrange, without the array flag.
    ASSERT_EQ(set->AddSubrange(ddDeclareType, 0, 0, "Small", "INT", nullptr, {-3, 3}, 0, nullptr, nullptr, nullptr,
                               "lib.st", 2, &id),
              S_OK);
    EXPECT_EQ(sm.SymbolRecordAtAbs(id).m_nClass, scSubrange);
    EXPECT_FALSE(sm.SymbolRecordAtAbs(id).HasFlag(VF_ARRAY_OF_SUBR));
    // Two dimensions are announced but no array is passed, which is refused as a bad argument.
    EXPECT_EQ(set->AddSubrange(ddDeclareType, 0, 0, "Bad", "INT", nullptr, {0, 7}, 2, nullptr, nullptr, nullptr,
                               nullptr, 2, &id),
              E_INVALIDARG);
}

TEST_F(CompileServicesTest, UnitsEnumerationsAndStructures) {
    int f = 0, e = 0, item = 0, s = 0, fb = 0;
    ASSERT_EQ(set->DefineFunction("Add", "INT", VARIANT_TRUE, "sum", "lib.st", 1, &f), S_OK);
    // The VARIANT_TRUE passed to DefineFunction is kept as a flag on the function's record.
    EXPECT_TRUE(sm.SymbolRecordAtAbs(f).HasFlag(SM_FLAG_SYSTEM_FUNCTION));
    int back = 0;
    ASSERT_EQ(set->EndOrgUnit(f, &back), S_OK);
    // f is still a valid record but no longer the open unit, so closing it twice gives a different
    // error from an unknown id.
    EXPECT_EQ(set->EndOrgUnit(f, &back), SM_E_UNEXPECTED_CURRENT_TABLE);
    ASSERT_EQ(set->DeclareFunctionBlock("Ramp", nullptr, "lib.st", 5, &fb), S_OK);
    ASSERT_EQ(set->EndOrgUnit(fb, &back), S_OK);
    ASSERT_EQ(set->DeclareEnumeration(0, "Color", nullptr, nullptr, "lib.st", 8, &e), S_OK);
    for (const char* v : {"Red", "Green"})
        ASSERT_EQ(set->DefineEnumMember(e, v, nullptr, 9, &item), S_OK) << v;
    EXPECT_EQ(set->EndDefineMembers(e), S_OK);
    ASSERT_EQ(set->DeclareStructure(0, "Point", nullptr, nullptr, "lib.st", 10, &s), S_OK);
    int x = 0;
    // The structure id s makes X a member of Point, so it must be declared before EndDefineMembers
    // closes the structure.
    ASSERT_EQ(set->AddSimpleType(ddDefineInstance, 0, s, "X", "INT", nullptr, nullptr, nullptr, "lib.st", 11, &x), S_OK);
    EXPECT_EQ(set->EndDefineMembers(s), S_OK);
    // f exists but is a function, so an id of the wrong kind gets the same code as one with no
    // record.
    EXPECT_EQ(set->EndDefineMembers(f), SM_E_INVALID_ID);

    int id = 0;
    // The member was declared as "X": names are found whatever their case.
    EXPECT_EQ(get->GetMemberId(s, "x", &id), S_OK);
    EXPECT_EQ(id, x);
    EXPECT_EQ(get->GetMemberParentId(x, &id), S_OK);
    EXPECT_EQ(id, s);
    EXPECT_EQ(get->GetMemberParentId(s, &id), S_OK);
    // A parent of 0 with S_OK means that the record stands at the top level. An unknown id also
    // gives 0, so only the result code tells the two apart.
    EXPECT_EQ(id, 0);
    int n = 0;
    int* ids = nullptr;
    ASSERT_EQ(get->GetAllMembersId(e, &n, &ids), S_OK);
    ASSERT_EQ(n, 2);
    // Members come in the order they were defined, so index 1 is the second, Green.
    EXPECT_EQ(sm.SymbolRecordAtAbs(ids[1]).GetName(), std::string("Green"));
    CoTaskMemFree(ids);
    ASSERT_EQ(get->GetAllMembersId(fb, &n, &ids), S_OK); // an empty unit: nothing to free
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ids, nullptr);

    // Three outcomes: S_FALSE for a known type that is no enumeration, S_OK with the id for an
    // enumeration, and an error for an unknown name. S_FALSE passes a SUCCEEDED test, so a caller
    // has to look at the id or at the exact code.
    EXPECT_EQ(get->GetEnumerationId("INT", &id), S_FALSE);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(get->GetEnumerationId("Color", &id), S_OK);
    EXPECT_EQ(id, e);
    EXPECT_EQ(get->GetEnumerationId("Nothing", &id), SM_E_NAME_NOT_FOUND);
    EXPECT_EQ(id, 0);
}

// --- Queries ---

TEST_F(CompileServicesTest, SymbolIdsAlongTheParentTables) {
    const int g = Global("Speed", "INT");
    int p = 0;
    // MAIN is left open on purpose, so that its table is the current one and the global table is
    // its parent.
    ASSERT_EQ(set->DefineProgram("MAIN", nullptr, "main.st", 1, &p), S_OK);
    int id = 0;
    // The second argument lets the search move outwards. With 1 it goes on from MAIN's table to
    // the parent and finds Speed; with 0 it stays in MAIN's table, where no such name was
    // declared.
    EXPECT_EQ(get->GetSymbolId("speed", 1, &id), S_OK);
    EXPECT_EQ(id, g);
    EXPECT_EQ(get->GetSymbolId("speed", 0, &id), SM_E_NAME_NOT_FOUND);
    EXPECT_EQ(id, 0);
}

TEST_F(CompileServicesTest, SpecifiedInfoAnswersTheAskedTexts) {
    int id = 0;
    ASSERT_EQ(set->AddSimpleType(ddDefineInstance, VF_RETENTIVE, 0, "Count", "INT", nullptr, "5", "pieces", "lib.st",
                                 7, &id),
              S_OK);
    tagEnumSymbolType kind;
    tagEnumParamType cls;
    ULONG flags;
    tagEnumPrimitiveType type;
    int file = 0, line = 0, answers = 9;
    // An address that is never read. With no texts asked for, the call must replace it with null,
    // and a null request list is accepted.
    LPSTR* strings = reinterpret_cast<LPSTR*>(1);
    ASSERT_EQ(get->GetSpecifiedSymbolInfo(id, 0, nullptr, &kind, &cls, &flags, &type, &file, &line, &answers,
                                          &strings),
              S_OK);
    EXPECT_EQ(kind, stVarAutoInstance);
    EXPECT_EQ(cls, ptSimple);
    EXPECT_EQ(type, prtINT);
    EXPECT_EQ(line, 7);
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(strings, nullptr);

    // Requests 0 to 5 give the name, type, address, initial value, comment and file. The address
    // was passed as null and comes back as an empty text, while request 9 leaves a null entry,
    // which TakeText shows as "<null>".
    const unsigned char requests[] = {0, 1, 2, 3, 4, 5, 7, 9};
    const char* expected[] = {"Count", "INT", "", "5", "pieces", "lib.st", "", "<null>"};
    ASSERT_EQ(get->GetSpecifiedSymbolInfo(id, 8, requests, &kind, &cls, &flags, &type, &file, &line, &answers,
                                          &strings),
              S_OK);
    ASSERT_EQ(answers, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(TakeText(strings[i]), expected[i]) << int(requests[i]);
    // TakeText has freed each text; the array that held them is a separate block.
    CoTaskMemFree(strings);

    char* instance = nullptr;
    ASSERT_EQ(get->GetInstantion(id, &instance), S_OK);
    // rfind from position 0 can match only at the very start, so this checks the prefix whatever
    // follows it.
    EXPECT_EQ(TakeText(instance).rfind("#rem", 0), 0u);
    char* fileName = nullptr;
    // The file number comes from the information call above, so the two methods must use the same
    // numbering.
    EXPECT_EQ(get->GetFileName(file, &fileName), S_OK);
    EXPECT_EQ(TakeText(fileName), "lib.st");
    EXPECT_EQ(get->GetFileName(42, &fileName), SM_E_NAME_NOT_FOUND);
    EXPECT_EQ(fileName, nullptr);
    char* asmName = nullptr;
    EXPECT_EQ(get->GetAsmName(id, &asmName), S_OK);
    EXPECT_EQ(TakeText(asmName), "");
}

TEST_F(CompileServicesTest, GlobalTableEntriesInDefinitionOrder) {
    int count = 0;
    EXPECT_EQ(get->GetGlobalTableItemsCount(&count), S_OK);
    // The one entry of a fresh table, at index 0. The first global declared therefore has index 1.
    EXPECT_EQ(count, 1);
    const int b = Global("b", "INT");
    const int a = Global("a", "INT");
    EXPECT_EQ(get->GetGlobalTableItemsCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    int id = 0;
    EXPECT_EQ(get->GetGlobalTableIdAtIx(1, &id), S_OK);
    // b was declared before a and comes first, so the table is not sorted by name.
    EXPECT_EQ(id, b);
    EXPECT_EQ(get->GetGlobalTableIdAtIx(2, &id), S_OK);
    EXPECT_EQ(id, a);
    sm.Clear();
    EXPECT_EQ(get->GetGlobalTableItemsCount(&count), S_OK);
    // Clear does not leave the table empty: its first entry is there again, as in a fresh one.
    EXPECT_EQ(count, 1);
}

// --- Symbol-text handles ---

TEST_F(CompileServicesTest, InfoHandlesReadTheTextsAndRanges) {
    const tagKvSubrangeDescription dims[] = {{1, 2}, {0, 1}};
    int id = 0;
    ASSERT_EQ(set->AddArray(ddDefineInstance, VF_PUBLIC, 0, "A", "INT", "%R100", 2, dims, "0", "grid", "lib.st", 3,
                            &id),
              S_OK);
    tagKvSymbolInfoStr info{};
    ASSERT_EQ(get->GetAllSymbolInfo2(id, &info), S_OK);
    // The address "%R100" turns the declared instance into an absolute one.
    EXPECT_EQ(info.SymbolType, stVarAbsInstance);
    EXPECT_EQ(info.ParamType, ptArray);
    EXPECT_EQ(info.TypeId, prtINT);
    EXPECT_EQ(info.DefLine, 3);
    // The slots hold numeric handles instead of pointers, so each text has to be read through
    // GetHandleText.
    const std::pair<int, const char*> texts[] = {{asName, "A"},       {asTypeName, "INT"}, {asAbsAddress, "%R100"},
                                                 {asInitValue, "0"},  {asComment, "grid"}, {asFileName, "lib.st"}};
    for (const auto& [slot, expected] : texts)
        EXPECT_EQ(HandleText(info.constlpszAnswerStrings[slot]), expected) << slot;
    // A slot with no text behind it holds 0, which GetHandleText refuses as an argument.
    EXPECT_EQ(info.constlpszAnswerStrings[6], 0u);
    EXPECT_EQ(info.constlpszAnswerStrings[asAsmName], 0u);
    ASSERT_EQ(info.RangeCount, 2);
    tagKvSubrangeDescription pair{};
    // Each dimension has a handle of its own. The second one leads to 0..1, and the slot after the
    // last range is 0.
    ASSERT_EQ(text->GetHandleRange(info.pRanges[1], &pair), S_OK);
    EXPECT_EQ(pair.Low, 0);
    EXPECT_EQ(pair.High, 1);
    EXPECT_EQ(info.pRanges[2], 0u);
    // Ranges and texts are not each other's.
    EXPECT_EQ(text->GetHandleRange(info.constlpszAnswerStrings[asName], &pair), E_HANDLE);
    EXPECT_EQ(HandleText(info.pRanges[0]), "<refused>");

    // The same text keeps its handle, so repeated reading does not fill the table.
    tagKvSymbolInfoStr again{};
    ASSERT_EQ(get->GetAllSymbolInfo2(id, &again), S_OK);
    EXPECT_EQ(again.constlpszAnswerStrings[asName], info.constlpszAnswerStrings[asName]);
    ULONG name = 0;
    ASSERT_EQ(get->GetSymbolName(id, &name), S_OK);
    // Both queries give the same handle for the same name, so handles to one text can be compared
    // as numbers.
    EXPECT_EQ(name, info.constlpszAnswerStrings[asName]);
}

TEST_F(CompileServicesTest, HandlesAreRefusedAfterClearAndWhenMadeUp) {
    const int id = Global("Level", "REAL");
    ULONG name = 0;
    ASSERT_EQ(get->GetSymbolName(id, &name), S_OK);
    ASSERT_NE(name, 0u);
    EXPECT_EQ(HandleText(name), "Level");
    sm.Clear();
    // The number is unchanged, but Clear has withdrawn it. A handle kept across Clear must be
    // refused instead of reading whatever takes the old place.
    EXPECT_EQ(HandleText(name), "<refused>");
    // Flipping some bits gives a number that was not handed out, and it must be refused too.
    EXPECT_EQ(HandleText(name ^ 0x5A5A5A5Au), "<refused>");
    char* out = nullptr;
    // Called directly because HandleText hides the code: handle 0 is a bad argument, not an
    // unknown handle.
    EXPECT_EQ(text->GetHandleText(0, &out), E_INVALIDARG);
    // A new declaration in the same place gets a handle that works.
    const int again = Global("Other", "REAL");
    ASSERT_EQ(get->GetSymbolName(again, &name), S_OK);
    EXPECT_EQ(HandleText(name), "Other");
}

TEST_F(CompileServicesTest, EnumerationValueNames) {
    int e = 0, item = 0;
    ASSERT_EQ(set->DeclareEnumeration(0, "Mode", nullptr, nullptr, "lib.st", 1, &e), S_OK);
    for (const char* v : {"Off", "Auto"})
        ASSERT_EQ(set->DefineEnumMember(e, v, nullptr, 2, &item), S_OK);
    ULONG h = 0;
    // Values count from 0 in the order they were defined: 0 is Off, 1 is Auto, and 2 is the first
    // past the end.
    EXPECT_EQ(get->GetEnumerationValueName(e, 1, &h), S_OK);
    EXPECT_EQ(HandleText(h), "Auto");
    EXPECT_EQ(get->GetEnumerationValueName(e, 2, &h), SM_E_NAME_NOT_FOUND);
    // Unlike the unused slots of the symbol information, the handle set on failure is not 0 but
    // one that reads as an empty text, so a caller that ignores the result still gets a text.
    EXPECT_EQ(HandleText(h), ""); // the constant empty text
    EXPECT_EQ(get->GetEnumerationValueName(99, 0, &h), SM_E_INVALID_ID);
    EXPECT_EQ(HandleText(h), "");
}

// --- Not implemented, and forwarded ---

TEST_F(CompileServicesTest, PouTreeIsNotImplemented) {
    IPouTree* tree = services.Get();
    int id = 5, n = 5;
    tagEnumPouType type = PT_PROGRAM;
    char* name = nullptr;
    VARIANT_BOOL used = 0;
    int* called = nullptr;
    // The calls in a braced list run in the order written, so each result stands at its method's
    // place.
    const HRESULT results[] = {
        tree->CreatePouNode(PT_PROGRAM, "P", 0, &id),
        tree->GetPouNode("P", &type, &id),
        tree->AddPouNodeCallRefference(0, "F"),
        tree->SetPouAsUsed("P"),
        tree->GetPouNodeInfo(0, &name, &type, &n, &used),
        tree->GetPouNodesCount(&n),
        tree->GetCalledPous(0, &n, &called),
    };
    for (HRESULT hr : results)
        EXPECT_EQ(hr, E_NOTIMPL);
    // These methods leave their outputs alone, unlike the failing queries above, which set them to
    // 0. A caller must check the result before reading them.
    EXPECT_EQ(id, 5);
    EXPECT_EQ(n, 5);
}

// Records what it is told and gives fixed answers, so a test can tell whether a call arrived and
// with which values.
class FakeHost : public KvCompileServicesHost {
public:
    HRESULT SendError(bool error, const char* fileName, const char* intro, const char* message, int line,
                      int column) override {
        sent = std::string(error ? "E " : "W ") + fileName + "|" + intro + "|" + message + "|" +
               std::to_string(line) + ":" + std::to_string(column);
        return S_OK;
    }
    HRESULT GetOperDescr(const char* name, int* area, int* modifier, int* length) override {
        // Knows one operand only; any other name gives S_FALSE and leaves the outputs unwritten.
        if (std::string(name) != "R10")
            return S_FALSE;
        *area = 'R', *modifier = 0, *length = 1;
        return S_OK;
    }
    HRESULT GetAbsoluteName(const char*, char** absName) override {
        *absName = static_cast<char*>(CoTaskMemAlloc(4));
        // Four bytes hold the three characters and the closing zero. The block comes from the task
        // allocator because the test frees it through TakeText.
        std::memcpy(*absName, "R10", 4);
        return S_OK;
    }
    HRESULT GetLanguageId(int* id) override { *id = 1; return S_OK; }
    HRESULT GetLocaleId(unsigned int* id) override { *id = 1033; return S_OK; }
    // A code the other methods do not use, so seeing it at the caller proves that the host's own
    // failure was passed back.
    HRESULT GetResourceString(int, char**) override { return E_OUTOFMEMORY; }
    void PostCompilerProgress(int wParam, int lParam) override { progress.emplace_back(wParam, lParam); }

    std::string sent;
    std::vector<std::pair<int, int>> progress;
};

// Runs with no host registered, so it depends on every test that sets one taking it away again.
TEST_F(CompileServicesTest, ForwardedMethodsFailWithoutHost) {
    ITarnCompileServices* cs = services.Get();
    ITarnLanguage* lang = services.Get();
    int a, m, l, lid;
    unsigned int loc;
    char* s = nullptr;
    const HRESULT results[] = {
        cs->SendError(VARIANT_TRUE, "f", "i", "m", 1, 1), cs->AnalyseOperand("R10", &a, &m, &l),
        cs->AbsoluteOperand("x", &s),                     lang->GetLanguageId(&lid),
        lang->GetLocaleId(&loc),                          lang->GetResourceString(1, &s),
    };
    for (HRESULT hr : results)
        EXPECT_EQ(hr, E_FAIL);
    // Progress reports are only notices, so they succeed even with nobody to receive them.
    EXPECT_EQ(cs->RefreshCompilerWindow(10), S_OK);
    EXPECT_EQ(cs->SetTotalLines(100), S_OK);
    // Preset to a real type, so that cpmTypeUnknown must have been written by the call.
    tagEnumCpmType cpm = cpm380A;
    EXPECT_EQ(cs->GetCpm(&cpm), S_OK);
    EXPECT_EQ(cpm, cpmTypeUnknown); // no compiler object
}

TEST_F(CompileServicesTest, ForwardedMethodsReachTheHost) {
    FakeHost host;
    // The host is a local object registered by its address, so the registration has to be cleared
    // at the end, before the object goes out of scope.
    SetCompileServicesHost(&host);
    ITarnCompileServices* cs = services.Get();
    ITarnLanguage* lang = services.Get();
    EXPECT_EQ(cs->SendError(VARIANT_FALSE, "a.st", "W1", "odd", 3, 4), S_OK);
    EXPECT_EQ(host.sent, "W a.st|W1|odd|3:4");
    int a = 0, m = 0, l = 0;
    EXPECT_EQ(cs->AnalyseOperand("R10", &a, &m, &l), S_OK);
    EXPECT_EQ(a, 'R');
    // The host's S_FALSE arrives unchanged and is not turned into an error.
    EXPECT_EQ(cs->AnalyseOperand("nothing", &a, &m, &l), S_FALSE);
    // The fake would write through the null modifier for "R10", so the object has to refuse the
    // call before it reaches the host.
    EXPECT_EQ(cs->AnalyseOperand("R10", &a, nullptr, &l), E_INVALIDARG);
    char* s = nullptr;
    EXPECT_EQ(cs->AbsoluteOperand("Speed", &s), S_OK);
    EXPECT_EQ(TakeText(s), "R10");
    EXPECT_EQ(cs->RefreshCompilerWindow(256), S_OK);
    // The value arrives as the first number and the second is 0. Exactly one entry shows that the
    // host was told once.
    EXPECT_EQ(host.progress, (std::vector<std::pair<int, int>>{{256, 0}}));
    int lid = 0;
    unsigned int loc = 0;
    EXPECT_EQ(lang->GetLanguageId(&lid), S_OK);
    EXPECT_EQ(lid, 1);
    EXPECT_EQ(lang->GetLocaleId(&loc), S_OK);
    EXPECT_EQ(loc, 1033u);
    EXPECT_EQ(lang->GetResourceString(5, &s), E_OUTOFMEMORY);
    // The fake never returns E_INVALIDARG, so this answer comes from the object's own check of the
    // output.
    EXPECT_EQ(lang->GetResourceString(5, nullptr), E_INVALIDARG);
    SetCompileServicesHost(nullptr);
}

} // namespace
