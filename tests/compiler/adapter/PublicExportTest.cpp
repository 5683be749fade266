// The public IEC variables appended to the public list after a translated build.
#include "support/AdapterFixture.h"

#include "automation/KorvelTypeLib.h"

#include <sstream>

// Gives the export a fake source of variable addresses, so the expected lines depend only on the
// table filled here.
class PublicExportTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        auto& t = variables.table;
        // The first number gives the area (3 is printed as R), the second the bit number or, as 9,
        // a word, and the third the address.
        t["A[1,0]"] = {3, 9, 100};
        t["A[1,1]"] = {3, 9, 102};
        t["A[2,0]"] = {3, 9, 104};
        t["A[2,1]"] = {3, 9, 106};
        // The 2 is a bit number: the line shows B and, behind the address, .2.
        t["X"] = {3, 2, 110};
        t["Y"] = {3, 9, 112};
        t["W"] = {3, 9, 114};
        t["H"] = {3, 9, 116};
        t["V.M1"] = {3, 9, 120};
        t["V.M2"] = {3, 9, 122};
        // Neither 7 nor 300 has a letter, so both columns show a question mark.
        t["ODD"] = {7, 300, 5};
    }
    // The lines the export appended after the compiler's own part of the list.
    std::vector<std::string> ExportedLines(size_t before) {
        const std::string text = Read(GetIecPublicListPath(project.projectFile, project.macros));
        std::vector<std::string> lines;
        // before must not exceed the length of the text, or substr throws.
        std::istringstream in(text.substr(before));
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    FakeVariables variables;
};

TEST_F(PublicExportTest, TranslatedPublicVariablesAreAppendedItemByItem) {
    Write("demo.kas", "#PROGRAM DEMO, V1.0\n#INCLUDE \"prog.tst\"\n");
    // The comment after the semicolon is repeated on the line of each array element.
    Write("prog.tst", "VAR A : ARRAY [1..2, 0..1] OF INT PUBLIC ; the array\n"
                      "VAR X : BOOL PUBLIC IN\n"
                      "VAR Y : INT PUBLIC OUT\n"
                      "VAR W : INT PUBLIC IN OUT\n"
                      "VAR H : INT ; not public\n"
                      "TYPE S : STRUCT M1 : INT PUBLIC, M2 : INT END_STRUCT\n"
                      "VAR V : S\n"
                      "VAR Q : INT PUBLIC ; the splitter does not know it\n"
                      "PROGRAM MAIN\nR2 := R1\nEND_PROGRAM\n");
    // Set before Compile, so that the compiler writes its own part of the list first.
    compiler->m_nOptions |= Compiler380::optPublic;
    ASSERT_EQ(Compile(), 0);
    const std::string path = GetIecPublicListPath(project.projectFile, project.macros);
    EXPECT_EQ(path, Path("Sysgen/demo.pub"));
    // The length at this point separates the compiler's part from what the export appends.
    const size_t before = Read(path).size();
    ASSERT_GT(before, 0u); // the compiler's list is there first

    ExportIecPublicSymbols(path, &variables);
    // The last array index runs fastest. H and V.M2 have addresses in the table but are not
    // public; Q is public but has no entry there. None of the three gets a line.
    const std::vector<std::string> expected = {
        "A[1,0] R W 100 INT PUB_INOUT ;the array",
        "A[1,1] R W 102 INT PUB_INOUT ;the array",
        "A[2,0] R W 104 INT PUB_INOUT ;the array",
        "A[2,1] R W 106 INT PUB_INOUT ;the array",
        "X R B 110 .2 BOOL PUB_IN",
        "Y R W 112 INT PUB_OUT",
        "W R W 114 INT PUB_IN",
        "V.M1 R W 120 INT PUB_INOUT",
        "",
        "",
        ";* Map completed.",
    };
    EXPECT_EQ(ExportedLines(before), expected);
}

TEST_F(PublicExportTest, NothingIsWrittenWithoutVariablesInterface) {
    const std::string path = Path("none.pub");
    ExportIecPublicSymbols(path, nullptr);
    EXPECT_EQ(Read(path), "");
}

TEST_F(PublicExportTest, LineFormatsByAreaAndType) {
    std::string name = Path("lines.pub");
    std::FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(WriteIecPublicLine(f, variables, "ODD", "MYTYPE", 0, nullptr));
    EXPECT_TRUE(WriteIecPublicLine(f, variables, "X", nullptr, VF_PUBLIC_IN | VF_PUBLIC_OUT, "c"));
    // An unknown name writes nothing, so the expected text has just two lines.
    EXPECT_FALSE(WriteIecPublicLine(f, variables, "UNKNOWN", "INT", 0, nullptr));
    // The output is buffered and must be closed before it is read back.
    std::fclose(f);
    // With a null type the column stays empty, which leaves the two blanks before PUB_IN.
    EXPECT_EQ(Read(name), "ODD ? ? 5 MYTYPE PUB_INOUT\nX R B 110 .2  PUB_IN ;c\n");
}

TEST_F(PublicExportTest, ArrayIndexTextIsRowMajor) {
    // Three dimensions, 1..2, 0..1 and -1..0, make 2 * 2 * 2 = 8 elements.
    const std::int32_t ranges[] = {1, 2, 0, 1, -1, 0};
    const HRESULT id =
        symbols->AddArray(true, 1, 1, "f", nullptr, nullptr, ranges, 3, nullptr, "INT", "T", 0, 0);
    ASSERT_GT(id, 0);
    std::string text;
    int count = 0;
    GetArrayIndexText(symbols->SymbolRecordAtAbs(id), 0, &count, text);
    EXPECT_EQ(text, "[1,0,-1]");
    EXPECT_EQ(count, 8);
    // 5 = 1 * 4 + 0 * 2 + 1 gives the steps 1, 0, 1, added to the low bounds 1, 0, -1: [2,0,0].
    // The count may be left out with null.
    GetArrayIndexText(symbols->SymbolRecordAtAbs(id), 5, nullptr, text);
    EXPECT_EQ(text, "[2,0,0]");
    const HRESULT plain =
        symbols->AddSimpleType(true, 1, 1, "f", nullptr, nullptr, nullptr, "INT", "P", 0, 0);
    // For a plain variable the text left by the call before is cleared and the count is 0.
    GetArrayIndexText(symbols->SymbolRecordAtAbs(plain), 0, &count, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(count, 0);
}
