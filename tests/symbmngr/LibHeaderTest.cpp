/*
 * Checks the library header text that GenerateLibHeader writes for a range of root table entries.
 * GenerateLibHeader is not handed a symbol manager: it depends on the class registered in SetUp,
 * and the last test shows the result once that registration is revoked. Tests define symbols
 * through the fixture's interface, then call Header, which takes the range from the root table,
 * checks the line ends and returns text that is easy to compare. Calls between units come from a
 * fake call tree, so the call list can be tested without a real one.
 */
#include "symbmngr/CKorvelFreeServicesFactory.h"
#include "CompileServicesFixture.h"
#include "symbmngr/GenerateLibHeader.h"
#include "symbmngr/KvPouCallTree.h"

#include <map>
#include <sstream>

namespace {

class LibHeaderTest : public CompileServicesTest {
protected:
    void SetUp() override {
        // The base fixture is set up before the class is registered, and TearDown undoes the two
        // in reverse, so the registration does not outlive what the base has set up.
        CompileServicesTest::SetUp();
        ASSERT_EQ(RegisterKorvelFreeServicesClass(&cookie), S_OK);
    }
    void TearDown() override {
        CoRevokeClassObject(cookie);
        CompileServicesTest::TearDown();
    }
    // The header of every root entry but the root record, with "\n" for CR LF.
    std::string Header(int* result = nullptr, std::vector<std::string>* calls = nullptr,
                       const KvPouCallTree* tree = nullptr) {
        std::ostringstream out;
        // Both ends of the range are included. Entry 0 is the root record, so the range runs from
        // 1 to the count less one; with the root alone it is 1..0, which is empty.
        const int r = GenerateLibHeader(out, 1, sm.GetSymbolTable(0)->GetCount() - 1, calls, tree);
        if (result)
            *result = r;
        std::string text = out.str();
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // At the last character compare sees one character only, so it cannot match and does
            // not read past the end. A line feed without a carriage return fails the test but is
            // still copied, so the full text shows in the later mismatch.
            if (text.compare(i, 2, "\r\n") == 0) {
                plain += '\n';
                // Steps over the line feed of the pair, which the next round would otherwise
                // report as bare.
                ++i;
            } else {
                EXPECT_NE(text[i], '\n') << "bare line feed at " << i;
                plain += text[i];
            }
        }
        return plain;
    }
    // The owner serves the failure message alone. A structure member is addressed through
    // structId; a local of a unit is added while that unit is still open.
    int Local(int owner, const char* name, const char* type, ULONG flags, int structId = 0) {
        int id = 0;
        EXPECT_EQ(set->AddSimpleType(ddDefineInstance, flags, structId, name, type, nullptr, nullptr, nullptr,
                                     "lib.st", 1, &id),
                  S_OK)
            << name << " in " << owner;
        return id;
    }
    int EndUnit(int id) {
        int back = 0;
        EXPECT_EQ(set->EndOrgUnit(id, &back), S_OK);
        return back;
    }

    // Must name a live registration when TearDown runs, since it is revoked there without a check.
    DWORD cookie = 0;
};

TEST_F(LibHeaderTest, GlobalStructureAndFunctionBlock) {
    int id = 0;
    ASSERT_EQ(set->AddSimpleType(ddDefineGlobal, VF_RETENTIVE, 0, "Counter", "INT", nullptr, "5", "pieces", "lib.st",
                                 1, &id),
              S_OK);
    int s = 0;
    ASSERT_EQ(set->DeclareStructure(0, "Point", nullptr, nullptr, "lib.st", 2, &s), S_OK);
    // The structure's id is passed twice: as owner for the message and as structId for the call.
    Local(s, "X", "INT", 0, s);
    Local(s, "Y", "INT", 0, s);
    set->EndDefineMembers(s);
    int fb = 0;
    ASSERT_EQ(set->DeclareFunctionBlock("Ramp", nullptr, "lib.st", 5, &fb), S_OK);
    Local(fb, "Start", "BOOL", VF_INPUT | VF_PUBLIC | VF_PUBLIC_IN);
    // Neither this edge helper nor the temporary below may appear in the header; the expected
    // block lists Start as the only input.
    Local(fb, "__edge_r__Start", "BOOL", VF_INPUT);
    Local(fb, "Scratch", "INT", VF_TEMP);
    EndUnit(fb);
    // Starts at a value other than 0, so the check at the end cannot pass without Header having
    // stored a result.
    int result = -1;
    EXPECT_EQ(Header(&result), "VAR_GLOBAL RETAIN\n"
                               " Counter : INT := 5;  (* pieces *)\n"
                               "\n"
                               "END_VAR\n"
                               "\n"
                               "TYPE Point :\n"
                               "  STRUCT\n"
                               "    X : INT;\n"
                               "    Y : INT;\n"
                               "  END_STRUCT;\n"
                               "END_TYPE\n"
                               "\n"
                               "__DECL FUNCTION_BLOCK Ramp\n"
                               "  VAR_INPUT\n"
                               "    Start {PUB_IN} : BOOL;\n"
                               "  END_VAR\n"
                               "END_FUNCTION_BLOCK\n"
                               "\n");
    EXPECT_EQ(result, 0);
}

TEST_F(LibHeaderTest, SubrangesAndArraysOfThem) {
    // One list serves three declarations, which take its first 2, 3 or 4 pairs through the count
    // they pass. Grid, with a count of 2, becomes ARRAY [1..2,0..1].
    const tagKvSubrangeDescription dims[] = {{1, 2}, {0, 1}, {0, 3}, {5, 6}};
    int id = 0;
    // With no dimensions the pair -3..3 belongs to the type itself; with dimensions, as in Grid,
    // the pair is written after the element type.
    ASSERT_EQ(set->AddSubrange(ddDeclareType, 0, 0, "Small", "INT", nullptr, {-3, 3}, 0, nullptr, nullptr, nullptr,
                               "lib.st", 1, &id),
              S_OK);
    ASSERT_EQ(set->AddSubrange(ddDeclareType, 0, 0, "Grid", "INT", nullptr, {0, 7}, 2, dims, nullptr, nullptr,
                               "lib.st", 2, &id),
              S_OK);
    ASSERT_EQ(set->AddArray(ddDeclareType, 0, 0, "Four", "BYTE", nullptr, 4, dims, nullptr, nullptr, "lib.st", 3, &id),
              S_OK);
    ASSERT_EQ(set->AddSubrange(ddDeclareType, 0, 0, "Deep", "INT", nullptr, {0, 9}, 3, dims, nullptr, nullptr,
                               "lib.st", 4, &id),
              S_OK);
    EXPECT_EQ(Header(), "TYPE  Small : INT (-3..3);\nEND_TYPE\n\n"
                        "TYPE  Grid : ARRAY [1..2,0..1] OF INT (0..7);\nEND_TYPE\n\n"
                        "TYPE  Four : ARRAY [1..2,0..1,0..3,5..6] OF BYTE;\nEND_TYPE\n\n"
                        "TYPE  Deep : ARRAY [1..2,0..1,0..3] OF INT (0..9);\nEND_TYPE\n\n");
}

TEST_F(LibHeaderTest, SectionsOfGlobals) {
    // Neighbours with the same flags share one VAR_GLOBAL section. The retentive variable closes
    // it and opens another, and a type declaration stands outside the sections.
    Global("a", "INT");
    Global("b", "INT");
    Global("r", "INT", VF_RETENTIVE);
    int t = 0;
    ASSERT_EQ(set->AddSimpleType(ddDeclareType, 0, 0, "Level", "REAL", nullptr, nullptr, nullptr, "lib.st", 1, &t),
              S_OK);
    Global("k", "INT", VF_CONST | VF_RETENTIVE);
    int alias = 0;
    // The tilde in the address is written as a point: %X1~2 becomes %X1.2. The edge flag leaves no
    // mark in the text.
    ASSERT_EQ(set->AddSimpleType(ddAlias, VF_R_EDGE, 0, "Lamp", "BOOL", "%X1~2", nullptr, nullptr, "lib.st", 1, &alias),
              S_OK);
    EXPECT_EQ(Header(), "VAR_GLOBAL\n a : INT;\n b : INT;\n\nEND_VAR\n\n"
                        "VAR_GLOBAL RETAIN\n r : INT;\n\nEND_VAR\n\n"
                        "TYPE  Level : REAL;\nEND_TYPE\n\n"
                        "VAR_GLOBAL RETAIN CONSTANT\n k : INT := ;\n\nEND_VAR\n\n"
                        "VAR_GLOBAL\n Lamp AT %X1.2 : BOOL;\n\nEND_VAR\n\n");
}

class FakeCallTree : public KvPouCallTree {
public:
    // Looks up the exact node name. For an unknown node it returns false and leaves the caller's
    // list as it was; for a known one it replaces the list instead of adding to it.
    bool GetCalledNodes(const std::string& node, std::vector<std::string>& called) const override {
        const auto it = calls.find(node);
        if (it == calls.end())
            return false;
        called = it->second;
        return true;
    }
    std::map<std::string, std::vector<std::string>> calls;
};

TEST_F(LibHeaderTest, FunctionsEnumerationsAndTheCallList) {
    int f = 0;
    ASSERT_EQ(set->DefineFunction("Limit", "INT", VARIANT_TRUE, "clamp", "lib.st", 1, &f), S_OK);
    // A local with the function's own name and the output flag gets no VAR_OUTPUT section, as the
    // heading already gives the result type.
    Local(f, "Limit", "INT", VF_OUTPUT); // the result
    Local(f, "In", "INT", VF_INPUT);
    // Input and output together select VAR_IN_OUT; the variable is not repeated under VAR_INPUT.
    Local(f, "Io", "INT", VF_INPUT | VF_OUTPUT);
    EndUnit(f);
    int e = 0, item = 0;
    ASSERT_EQ(set->DeclareEnumeration(0, "Mode", "Off", nullptr, "lib.st", 5, &e), S_OK);
    ASSERT_EQ(set->DefineEnumMember(e, "Off", "idle", 6, &item), S_OK);
    ASSERT_EQ(set->DefineEnumMember(e, "Auto", nullptr, 7, &item), S_OK);
    int p = 0;
    ASSERT_EQ(set->DefineProgram("Main", nullptr, "lib.st", 9, &p), S_OK);
    Local(p, "Speed", "INT", VF_RETENTIVE | VF_R_OFFS);
    EndUnit(p);

    FakeCallTree tree;
    // Of the four nodes one call remains, written as "Main:Limit" with the declared spelling. The
    // second LIMIT_L0 is a repeat, MODE_L0 names an enumeration and AB names no symbol defined
    // here.
    tree.calls["MAIN_L0"] = {"LIMIT_L0", "MODE_L0", "LIMIT_L0", "AB"};
    std::vector<std::string> calls;
    EXPECT_EQ(Header(nullptr, &calls, &tree), "{SYSTEM_FC ON}\n"
                                              "__DECL FUNCTION Limit : INT\n"
                                              "(*clamp*)\n"
                                              "  VAR_INPUT\n"
                                              "    In : INT;\n"
                                              "  END_VAR\n"
                                              "  VAR_IN_OUT\n"
                                              "    Io : INT;\n"
                                              "  END_VAR\n"
                                              "END_FUNCTION\n"
                                              "{SYSTEM_FC OFF}\n"
                                              "\n"
                                              "TYPE Mode : \n"
                                              "  (Off,  // idle\n"
                                              "   Auto \n"
                                              "  ) := Off;\n"
                                              "END_TYPE\n"
                                              "\n"
                                              "__DECL PROGRAM Main\n"
                                              "  VAR RETAIN {R_OFFSET}\n"
                                              "    Speed : INT;\n"
                                              "  END_VAR\n"
                                              "END_PROGRAM\n"
                                              "\n");
    EXPECT_EQ(calls, std::vector<std::string>{"Main:Limit"});
}

TEST_F(LibHeaderTest, EmptyRangeBadIndexAndNoServices) {
    Global("a", "INT");
    std::ostringstream out;
    // A range whose end lies before its start is no error: nothing is written, so the stream can
    // be reused for the next check.
    EXPECT_EQ(GenerateLibHeader(out, 1, 0), 0);
    EXPECT_EQ(out.str(), "");
    // The root table holds entries 0 and 1. Entry 1 is written, entry 2 stops the run with an
    // error line, and entry 3 is not reported. The section opened for entry 1 stays without its
    // END_VAR.
    EXPECT_EQ(GenerateLibHeader(out, 1, 3), KV_MSG_NO_SYMBOL_ID);
    EXPECT_EQ(out.str(), "VAR_GLOBAL\r\n a : INT;\r\n!!! Error : cannot get ID for index 2.\r\n\r\n");
    CoRevokeClassObject(cookie);
    std::ostringstream none;
    EXPECT_EQ(GenerateLibHeader(none, 1, 1), KV_MSG_NO_SYMBOL_MNGR_GET);
    EXPECT_EQ(none.str(), "");
    // Registers the class again, because TearDown revokes whatever the cookie names.
    ASSERT_EQ(RegisterKorvelFreeServicesClass(&cookie), S_OK);
}

} // namespace
