/*
 * Feeds short declaration texts to the reader of function headers and checks the parts, counts and
 * message boxes that come out. A text is written to a file by Header, LoadIECGraphicParts turns
 * the file into entries of a shared part list, and Part and Names look into that list. Errors do
 * not come back as a result: they appear as boxes in layer_, while the parts read before them
 * stay. The list begins with 23 operators, so the parts of a test start at index 23 and Read
 * subtracts that number. The scanner's interface mode, which returns one part and leaves the list
 * alone, is tested directly.
 */
#include "IECPartsFixture.h"

#include "kvutils/KvMsgTable.h"
#include "ladder/iec/KvBIHScanner.h"

#include <filesystem>
#include <string>

namespace {

class BIHScanner : public IECPartsTest {
protected:
    // The base class has to be set up first. The list is then rebuilt with nothing but the
    // operators, the 23 that Read takes off its result.
    void SetUp() override {
        IECPartsTest::SetUp();
        BuildOperatorsOnly();
    }
    // Reads the text as the project's headers file; the number of parts it gave.
    int Read(const std::string& text) { return LoadIECGraphicParts(Header(text).c_str()) - 23; }
    const KvIECGraphicPart& Part(const char* name) {
        // With false the search passes over the operator of the same name; the test with AND shows
        // both answers.
        const KvIECGraphicPart* part = FindIECGraphicPart(name, false, itANY);
        EXPECT_NE(part, nullptr) << name;
        // Stands in for a part that was not found, so that the test fails at the EXPECT and not on
        // a null pointer. It is static because a reference to it is returned.
        static const KvIECGraphicPart none(lptUnknown, "", nullptr, 0, "", "", 0, 0, 0, "");
        return part ? *part : none;
    }
};

TEST_F(BIHScanner, AFunctionBlockWithInputsAndOutputs) {
    EXPECT_EQ(Read("FUNCTION_BLOCK Pump (* the pump *)\n"
                   "VAR_INPUT start : BOOL; (* go *) speed : INT; END_VAR\n"
                   "VAR_OUTPUT running : BOOL; level : PTR_TO REAL; END_VAR\n"
                   "VAR local : INT; END_VAR\n"
                   "END_FUNCTION_BLOCK\n"),
              1);
    // Declared as Pump and found as PUMP: the search ignores case.
    const KvIECGraphicPart& fb = Part("PUMP");
    EXPECT_EQ(fb.PartType, lptFB);
    EXPECT_EQ(fb.InputCount, 2);
    EXPECT_EQ(fb.OutputCount, 2);
    // The local variable makes no pin. Inputs come first and outputs follow, so Pins[3] is level,
    // the second output.
    EXPECT_EQ(fb.PinCount, 4);
    EXPECT_EQ(fb.Flags, kPartCRProcess);
    EXPECT_EQ(fb.Comment, "the pump");
    EXPECT_EQ(fb.TypeId, itNotPrimitiveType);
    EXPECT_EQ(fb.Pins[0].Comment, "go");
    EXPECT_EQ(fb.Pins[0].PinFlags, kPinInput);
    // PTR_TO is kept as a pin flag and the type name is what stands behind it.
    EXPECT_EQ(fb.Pins[3].TypeName, "REAL");
    EXPECT_EQ(fb.Pins[3].PinFlags, kPinOutput | kPinPointer);
    EXPECT_TRUE(layer_.Boxes().empty());
}

TEST_F(BIHScanner, AFunctionOfOneInputHasUnnamedPinsAndItsResult) {
    EXPECT_EQ(Read("FUNCTION Twice : DINT VAR_INPUT x : DINT; END_VAR END_FUNCTION"), 1);
    const KvIECGraphicPart& f = Part("Twice");
    EXPECT_EQ(f.Flags, kPartCRProcess | kPartUnnamedPins);
    // One input and the result. The result is the last pin, has an empty name and carries the type
    // of the function.
    ASSERT_EQ(f.PinCount, 2);
    EXPECT_EQ(f.Pins[1].Name, "");
    EXPECT_EQ(f.Pins[1].TypeId, itDINT);
    EXPECT_EQ(f.Pins[1].PinFlags, kPinOutput);
    EXPECT_EQ(f.TypeName, "DINT");
}

TEST_F(BIHScanner, NamesOfOneDeclarationShareItsTypeFlagsAndComment) {
    Read("FUNCTION_BLOCK Names VAR_INPUT a, ???, %IX1 : {@NEGATED} BOOL; (* all *) END_VAR\n"
         "VAR_OUTPUT q : BOOL; END_VAR END_FUNCTION_BLOCK");
    const KvIECGraphicPart& fb = Part("Names");
    ASSERT_EQ(fb.InputCount, 3);
    const char* names[] = {"a", "???", "%IX1"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fb.Pins[i].Name, names[i]);
        EXPECT_EQ(fb.Pins[i].TypeId, itBOOL);
        EXPECT_EQ(fb.Pins[i].PinFlags, kPinInput | kPinNegated);
        EXPECT_EQ(fb.Pins[i].Comment, "all");
    }
}

TEST_F(BIHScanner, EdgesOfBoolPins) {
    Read("FUNCTION_BLOCK Edges VAR_INPUT\n r : BOOL R_EDGE; f : BOOL F_EDGE;\n"
         " n : {@NEGATED} BOOL R_EDGE;\n i : INT; END_VAR END_FUNCTION_BLOCK");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Not allowed combination '{@NEGATED}' and 'R_EDGE' on line 3."});
    // The reading went on.
    const KvIECGraphicPart& fb = Part("Edges");
    ASSERT_EQ(fb.PinCount, 4);
    EXPECT_EQ(fb.Pins[0].PinFlags & kPinEdgeMask, kPinRisingEdge);
    EXPECT_EQ(fb.Pins[1].PinFlags & kPinEdgeMask, kPinFallingEdge);
    // Negation lies within the edge mask, so these flags are alternatives. The refused R_EDGE left
    // the pin with its negation, and the part was still added.
    EXPECT_EQ(fb.Pins[2].PinFlags & kPinEdgeMask, kPinNegated);
}

TEST_F(BIHScanner, AnInitialValueEndsTheSections) {
    // The count is 1 because the part with the error is dropped and nothing behind it is read, not
    // even the correct block After.
    EXPECT_EQ(Read("FUNCTION_BLOCK Good VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK\n"
                   "FUNCTION_BLOCK Init VAR_INPUT\n a : INT;\n b : INT := 5;\n END_VAR END_FUNCTION_BLOCK\n"
                   "FUNCTION_BLOCK After VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK\n"),
              1);
    // The position is that of the := token: in " b : INT := 5;" the colon before the equals sign
    // is the tenth character. The current text in the box begins right behind that token.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot find declaration end on line 4, column 10."});
    const std::string text = layer_.Boxes()[0].text;
    EXPECT_NE(text.find("\n\n------------------------------\nCurrent text:\n 5;"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\n------------------------------\nBump text:\n"), std::string::npos);
    EXPECT_EQ(Names(23), std::vector<std::string>{"Good"});
}

TEST_F(BIHScanner, GenericFunctionsGetTypedCopiesAndVariants) {
    // A generic function gives itself, one variant for the optional negation and a copy for each
    // elementary type: 1 + 1 + 20 = 22.
    EXPECT_EQ(Read("FUNCTION Pick : ANY VAR_INPUT g : BOOL; a : ANY; b : ANY; END_VAR\n"
                   "{@OPTIONAL_NOT} {@BOX_SYMBOL : ?:} END_FUNCTION"),
              22);
    std::vector<std::string> names = Names(23);
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(names[0], "Pick");
    EXPECT_EQ(names[1], "PickN");
    EXPECT_EQ(names[2], "Pick_bool");
    EXPECT_EQ(names[21], "Pick_lword");
    EXPECT_EQ(Part("Pick").BoxSymbol, "?:");
    EXPECT_EQ(Part("PickN").Flags & kPartNegated, kPartNegated);
    const KvIECGraphicPart& real = Part("Pick_real");
    EXPECT_EQ(real.TypeId, itREAL);
    EXPECT_EQ(real.TypeName, "REAL");
    // The box symbol stays with the generic part; the typed copies have their names to show
    // instead.
    EXPECT_EQ(real.BoxSymbol, "");
    EXPECT_EQ(real.Pins[0].TypeId, itBOOL); // the selector keeps its type
    // Only the generic types are replaced. The pins are g, a, b and the result, so index 1 is a
    // and index 3 the result.
    EXPECT_EQ(real.Pins[1].TypeName, "REAL");
    EXPECT_EQ(real.Pins[3].TypeId, itREAL); // the result
    EXPECT_TRUE(Part("Pick_date_and_time").Flags & kPartDoubleWidthBox); // 18 characters

    EXPECT_EQ(Read("FUNCTION Half : ANY_REAL VAR_INPUT x : ANY_REAL; END_VAR\n"
                   "{@OPTIONAL_NOT}{@OPTIONAL_DEFERRED}{@NEGATED}{@EXTENSIBLE} END_FUNCTION"),
              6);
    // The parts of Pick are gone: reading a project file replaces the parts of the one before.
    EXPECT_EQ(Names(23), (std::vector<std::string>{"Half", "HalfN", "Half(", "HalfN(", "Half_real", "Half_lreal"}));
    EXPECT_EQ(Part("HalfN(").Flags & 0x21u, 0x21u);
    EXPECT_EQ(Part("Half").PinFlags, kPinNegated);
    EXPECT_EQ(Part("Half").Pins[1].PinFlags, kPinOutput | kPinNegated);
    EXPECT_EQ(Part("Half").Flags & kPartExtensible, kPartExtensible);
}

TEST_F(BIHScanner, KnownNamesCountButAddNothing) {
    // The variants are offered too; the list keeps the first of each name.
    const std::string twice = "FUNCTION AND : ANY_BIT VAR_INPUT a, b : ANY_BIT; END_VAR {@OPTIONAL_NOT} END_FUNCTION\n";
    // Each declaration offers 7 parts: AND, ANDN and copies for the five bit types. The result
    // counts all 14 offers while the list holds 7, so the two numbers must not be taken for each
    // other.
    EXPECT_EQ(Read(twice + twice), 14);
    EXPECT_EQ(Names(23).size(), 7u);
    EXPECT_EQ(Names(23)[0], "AND");
    // Operator and function of one name live side by side in the list, and the second argument
    // chooses between them.
    EXPECT_EQ(FindIECGraphicPart("AND", true, itANY)->PartType, lptAND);
    EXPECT_EQ(FindIECGraphicPart("AND", false, itANY)->PartType, lptFUNC);
}

TEST_F(BIHScanner, TopLevelBlocksAreSkippedAndAnotherWordEndsTheFile) {
    EXPECT_EQ(Read("(* lib *) TYPE T : STRUCT a : INT; END_STRUCT; END_TYPE\n"
                   "VAR_GLOBAL g : INT; END_VAR ; 'x' 12\n"
                   "__DECL (* c *) PROGRAM ?? VAR_IN_OUT x : INT; END_VAR END_PROGRAM\n"
                   "CONFIGURATION C END_CONFIGURATION\n"
                   "FUNCTION_BLOCK Never VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK\n"),
              1);
    EXPECT_TRUE(layer_.Boxes().empty());
    EXPECT_EQ(Part("??").InOutCount, 1);
    EXPECT_EQ(Part("??").PartType, lptPROG);
}

TEST_F(BIHScanner, PragmasOfThePou) {
    Read("FUNCTION MUX : ANY VAR_INPUT k : UINT; {@BOX_UNNAMED_PINS} a : ANY; END_VAR\n"
         "{@EXTENSIBLE} {@FUNC_INSTR} {@UNKNOWN} {/END} END_FUNCTION");
    const KvIECGraphicPart& mux = Part("MUX");
    EXPECT_EQ(mux.Flags, kPartCRProcess | kPartUnnamedPins | kPartFuncInstruction | kPartExtensibleParamList);
}

struct BadInput {
    const char* what;
    // A std::string, because one of the texts contains a zero byte that would end a C string.
    std::string text;
    std::string message;
};

class BIHScannerBadInput : public BIHScanner, public testing::WithParamInterface<BadInput> {};

std::string ManyPins(int n) {
    std::string text = "FUNCTION_BLOCK Many VAR_INPUT\n";
    for (int i = 0; i < n; ++i)
        text += "p" + std::to_string(i) + " : INT;\n";
    return text + "END_VAR END_FUNCTION_BLOCK\n";
}

TEST_P(BIHScannerBadInput, OneBoxThePartsBeforeKept) {
    // The bad text starts on line 2; the comment runs to the end of the text, line 6.
    const std::string good = "FUNCTION_BLOCK Good VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK\n";
    const std::string after = "\nFUNCTION_BLOCK After VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK\n";
    // The count is 1 for each bad text: Good stays, the broken part is left out and After is not
    // reached, since reading stops at the first error.
    EXPECT_EQ(Read(good + GetParam().text + after), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{GetParam().message});
    EXPECT_EQ(Names(23), std::vector<std::string>{"Good"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, BIHScannerBadInput,
    testing::Values(
        BadInput{"truncated", "FUNCTION_BLOCK Cut\nVAR_INPUT a : INT;\nEND_VAR\nEND_FUNC",
                 "Cannot find declaration end on line 5, column 1."},
        // Nothing behind the zero byte is read, so After is never seen.
        BadInput{"binary", std::string("FUNCTION_BLOCK Bin VAR_INPUT a : INT;\n\0\xff\x01 END_VAR", 46),
                 "Cannot find declaration end on line 3, column 1."},
        BadInput{"129 pins", ManyPins(129), "Cannot add pin on line 131, column 1."},
        BadInput{"128 pins and a result", "FUNCTION F128 : INT " + ManyPins(128).substr(20),
                 "Cannot add function output pin on line 131, column 9."},
        BadInput{"unclosed comment", "FUNCTION_BLOCK Open VAR_INPUT a : INT; END_VAR\n(* open\n",
                 "Cannot find declaration end on line 6, column 1."},
        BadInput{"no name", "FUNCTION_BLOCK 12 END_FUNCTION_BLOCK", "Cannot parse POU name on line 2, column 16."},
        BadInput{"no function type", "FUNCTION F VAR_INPUT a : INT; END_VAR END_FUNCTION",
                 "Cannot parse function type on line 2, column 12."},
        BadInput{"no pins", "FUNCTION_BLOCK Empty END_FUNCTION_BLOCK",
                 "Cannot find declaration end on line 2, column 22."}),
    [](const testing::TestParamInfo<BadInput>& info) {
        // Test names may hold letters, digits and underscores, so other characters are replaced.
        // The names must still differ after that.
        std::string name;
        for (char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(BIHScanner, AProjectHeaderReadTwiceCountsTheSecondFile) {
    // Read is not used here, so the numbers include the operators: 23 + 2 parts, then 23 + 1.
    EXPECT_EQ(LoadIECGraphicParts(Header("FUNCTION_BLOCK A VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK\n"
                                         "FUNCTION_BLOCK B VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK\n")
                                      .c_str()),
              25);
    EXPECT_EQ(LoadIECGraphicParts(Header("FUNCTION_BLOCK C VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK\n",
                                         "second.bih")
                                      .c_str()),
              24);
    EXPECT_EQ(Names(23), std::vector<std::string>{"C"});
    // A file that does not exist is no error: the operators remain and no box appears.
    EXPECT_EQ(LoadIECGraphicParts(Path("missing.bih").c_str()), 23);
    EXPECT_TRUE(layer_.Boxes().empty());
}

TEST_F(BIHScanner, InterfaceModeReadsLocalsAndNeedsNoEnd) {
    KvBIHScanner scanner;
    // The caller owns the part that comes back. The text ends without END_FUNCTION_BLOCK, which
    // reading from a file would refuse, and the local and temporary variables do not raise the
    // number of inputs.
    std::unique_ptr<KvIECGraphicPart> pou =
        scanner.ReadInterface("FUNCTION_BLOCK Local VAR_INPUT a : INT; END_VAR VAR t : INT; END_VAR\n"
                              "VAR_TEMP u, v : INT; END_VAR");
    ASSERT_NE(pou, nullptr);
    EXPECT_EQ(pou->Name, "Local");
    EXPECT_EQ(pou->InputCount, 1);
    EXPECT_EQ(pou->Flags, kPartCRProcess);
    EXPECT_EQ(TheIECGraphicParts()->GetCount(), 23); // nothing added
    // A failure gives a null pointer and also shows the box.
    EXPECT_EQ(scanner.ReadInterface("FUNCTION F VAR_INPUT a : INT; END_VAR"), nullptr);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Cannot parse function type on line 1, column 12."});
}

// Runs on the base fixture because this test needs the real list with its built-in headers, not
// the one cut down to operators. The headers must be copied before the load, which reads them from
// the System folder of the test's directory.
TEST_F(IECPartsTest, TheBuiltInHeadersLoadCleanly) {
    std::filesystem::copy_file(std::string(KORVEL_RESOURCES_DIR) + "/BuiltInHeaders.bih",
                               Path("System/BuiltInHeaders.bih"));
    // With a null path there is no project file, so the count is that of the built-in parts alone.
    const int count = LoadIECGraphicParts(nullptr);
    EXPECT_TRUE(layer_.Boxes().empty());
    EXPECT_EQ(count, TheIECGraphicParts()->BuiltInCount);
    EXPECT_GT(count, 23 + 100);
    for (const char* name : {"ADD", "ADD_int", "ADD_time", "MOVE_string", "ANDN", "GT", "MUX", "TON", "CTUD"})
        EXPECT_NE(FindIECGraphicPart(name, false, itANY), nullptr) << name;
    EXPECT_EQ(FindIECGraphicPart("ADD", false, itANY)->BoxSymbol, "+");
    EXPECT_EQ(FindIECGraphicPart("MUX", false, itANY)->Flags & kPartExtensibleParamList, kPartExtensibleParamList);
    EXPECT_EQ(FindIECGraphicPart("CTU", false, itANY)->Pins[0].PinFlags, kPinInput | kPinRisingEdge);
    // A project change keeps them.
    FreeIECGraphicParts(false);
    EXPECT_EQ(TheIECGraphicParts()->GetCount(), count);
}

// A file cut inside a type block, or text that declares nothing, is said, with the file's name.
TEST_F(BIHScanner, ACutOrGarbageFileIsReportedByName) {
    std::string abbreviation;
    // The expected boxes are spelled out in English, so that language's table has to be loaded
    // first.
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    // Serves to learn the path that the messages will name. Read writes its text to the same file
    // afterwards.
    const std::string file = Header("", "h.bih");
    const struct {
        const char* text;
        int parts;
        std::string box;
    } cases[] = {
        {"FUNCTION_BLOCK Good VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK\nTYPE t : STRUCT x : INT;", 1,
         "The function header file '" + file + "' ends inside a block that waits for 'END_TYPE': it was "
         "probably cut short. The parts before it were read."},
        {"\n(* c *)\ngarbage 12 ;; not a header", 0,
         "The function header file '" + file + "' holds 'garbage' on line 3 where its first declaration should "
         "begin, and declares nothing: it is damaged or no header file."},
        {"(* nothing but a comment *)\n", 0, ""},
        {"FUNCTION_BLOCK Good VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK\n", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Boxes and parts of the previous case would otherwise mix with those of this one.
        layer_.ClearBoxes();
        BuildOperatorsOnly();
        EXPECT_EQ(Read(c.text), c.parts);
        EXPECT_EQ(BoxTexts(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    }
}

} // namespace

// The reader's boxes are the message tables' texts in the user's language, with the line and the column
// of the token where reading failed.
TEST_F(BIHScanner, ABadPouNameIsReportedAtItsLineAndColumnInTheUsersLanguage) {
    BuildOperatorsOnly();
    const std::string text = "(* headers *)\n\nFUNCTION_BLOCK    7up END_FUNCTION_BLOCK";
    struct Case {
        LANGID language;
        std::string caption, message;
    };
    const Case cases[] = {
        {LANG_ID_ENGLISH, "BIH scanner error", "Cannot parse POU name on line 3, column 19."},
        {LANG_ID_CZECH, "Chyba čtení hlaviček BIH", "Nelze přečíst jméno POU na řádku 3, ve sloupci 19."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(c.language, abbreviation));
        layer_.ClearBoxes();
        EXPECT_EQ(Read(text), 0);
        ASSERT_EQ(layer_.Boxes().size(), 1u);
        EXPECT_EQ(layer_.Boxes()[0].caption, c.caption);
        // Just the first line is compared: excerpts of the text that was being read follow it in
        // the box.
        EXPECT_EQ(layer_.Boxes()[0].text.substr(0, layer_.Boxes()[0].text.find('\n')), c.message);
    }
    // The message table is shared by the whole program, so English is loaded again for the tests
    // that run after this one.
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
}
