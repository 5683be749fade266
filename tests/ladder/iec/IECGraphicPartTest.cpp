/*
 * Checks the known-part list and the helpers around it: lookup by name and type, adding and
 * freeing, the sizing of boxes and pins, type compatibility and comment wrapping. The list is
 * global state, so the tests that use it run on a fixture that empties it beforehand, and each
 * builds the 23 operators itself before looking anything up. The type, name and wrapping checks
 * need no list; two of them are tables of cases fed through googletest parameters.
 */
#include "IECPartsFixture.h"

#include <string>
#include <tuple>

namespace {

using IECParts = IECPartsTest;

TEST_F(IECParts, TheBuiltInOperatorsInTheirGroups) {
    EXPECT_EQ(FindIECGraphicPart("st", true, itANY), nullptr); // not built yet
    BuildOperatorsOnly();
    const KvIECGraphicPartCollection& list = *TheIECGraphicParts();
    // The first 14 entries form the operator group. The nine names from index 14 on make up the
    // rest of the 23, so ST is at 14 and JMPC at 22.
    EXPECT_EQ(list.OperatorGroupEnd, 14);
    EXPECT_EQ(list.BuiltInCount, 23);
    EXPECT_EQ(Names(14), (std::vector<std::string>{"ST", ")", "__LD_DEFAULT", "__CR_TEST", "CAL", "RET", "RETC",
                                                   "JMP", "JMPC"}));

    // Two parts go by the name ST, and the second argument decides which comes up first: true
    // gives the coil, false passes over it to the store.
    KvIECGraphicPart* coil = FindIECGraphicPart("st", true, itANY);
    ASSERT_NE(coil, nullptr);
    EXPECT_EQ(coil->PartType, lptST);
    EXPECT_EQ(coil->Flags, kPartRJustif);
    EXPECT_EQ(coil->TypeName, "bool");
    KvIECGraphicPart* store = FindIECGraphicPart("st", false, itANY);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->PartType, lptFB_STORE);
    // The fourth argument continues a search after the given part. After the coil comes the store,
    // even with true, and after the store nothing is left, so a caller can loop until null.
    EXPECT_EQ(FindIECGraphicPart("st", true, itANY, coil), store);
    EXPECT_EQ(FindIECGraphicPart("st", true, itANY, store), nullptr);
    // The wanted type: ")" has ANY_NUM, which ANY_INT does not take.
    EXPECT_NE(FindIECGraphicPart(")", false, itANY_NUM), nullptr);
    EXPECT_EQ(FindIECGraphicPart(")", false, itANY_INT), nullptr);
    EXPECT_EQ(FindIECGraphicPart("RET", false, itANY)->Flags, 0xB00u);
}

TEST_F(IECParts, AddKeepsTheFirstOfANameAfterTheOperators) {
    BuildOperatorsOnly();
    auto box = [](const char* name) {
        KvIECPinDecl in{"IN", "BOOL", itBOOL, kPinInput, ""};
        return std::make_unique<KvIECGraphicPart>(lptFUNC, name, &in, 1, "", "", 0, 0, itBOOL, "BOOL");
    };
    // The new part gets index 23, right after the 23 built-in ones at 0 to 22.
    EXPECT_EQ(AddIECGraphicPart(box("AND")), 23); // beside the operator AND
    // Names compare without regard to case, so this returns the index of the box just added and
    // adds nothing.
    EXPECT_EQ(AddIECGraphicPart(box("and")), 23);
    // The duplicate check covers the operators from index 14 on: counting from ST at 14, JMP is at
    // 21. An operator of the first group, such as AND, does not block a box of the same name.
    EXPECT_EQ(AddIECGraphicPart(box("Jmp")), 21);
    EXPECT_EQ(TheIECGraphicParts()->GetCount(), 24);
    // With false only the added parts go and the built-in ones stay. With true the list itself
    // goes, and a later add has nowhere to put its part and returns -1.
    FreeIECGraphicParts(false);
    EXPECT_EQ(TheIECGraphicParts()->GetCount(), 23);
    FreeIECGraphicParts(true);
    EXPECT_EQ(TheIECGraphicParts(), nullptr);
    EXPECT_EQ(AddIECGraphicPart(box("X")), -1);
}

TEST_F(IECParts, PinsGoInputsOutputsInOutsAndBoxesAreSized) {
    const KvIECPinDecl decls[] = {
        {"Q", "BOOL", itBOOL, kPinOutput, "out"}, {"A", "INT", itINT, kPinInput, ""},
        {"L", "INT", itINT, 0, ""},               {"IO", "INT", itINT, kPinInOut, ""},
        {"B", "INT", itINT, kPinInput, ""},
    };
    // The declarations are mixed on purpose. The inputs A and B move ahead of the output Q, the
    // in-out IO comes last, and L is dropped, leaving four pins of five.
    KvIECGraphicPart fb(lptFB, "FOURTEEN_CHARS", decls, 5, "", "", 0, 0, 0, "");
    EXPECT_EQ(fb.PinCount, 4); // the pin without a direction is not kept
    EXPECT_EQ((std::tuple(fb.InputCount, fb.OutputCount, fb.InOutCount)), std::tuple(2, 1, 1));
    EXPECT_EQ(fb.Pins[0].Name + fb.Pins[1].Name + fb.Pins[2].Name + fb.Pins[3].Name, "ABQIO");
    EXPECT_EQ(fb.Pins[2].Comment, "out");
    EXPECT_EQ(fb.Pins[2].PartType, lptPin);
    // The pin names have two characters at most, so it is the 14-character name that doubles the
    // width.
    EXPECT_TRUE(fb.Flags & kPartDoubleWidthBox);
    EXPECT_EQ(fb.BoxWidth(), 26);
    EXPECT_EQ(fb.TextLines, 1);

    const KvIECPinDecl longPin{"A_LONG_PIN_NAME_OF_30_CHARACTR", "INT", itINT, kPinInput, ""};
    KvIECGraphicPart wide(lptFUNC, "F", &longPin, 1, "", "", 0, 0, itINT, "INT");
    EXPECT_TRUE(wide.Flags & kPartDoubleWidthBox);
    EXPECT_EQ(wide.Pins[0].TextLines, 2); // 22 columns a row
    // With unnamed pins the name takes no room in the box, so the same 30 characters neither widen
    // it nor need a second row.
    KvIECGraphicPart unnamed(lptFUNC, "F", &longPin, 1, "", "", kPartUnnamedPins, 0, itINT, "INT");
    EXPECT_FALSE(unnamed.Flags & kPartDoubleWidthBox);
    EXPECT_EQ(unnamed.Pins[0].TextLines, 1);
    KvIECGraphicPart copy(unnamed);
    EXPECT_EQ(copy.Pins.size(), 1u);
    EXPECT_EQ(copy.Pins[0].Name, longPin.Name);

    // Not a box: nothing sized.
    KvIECGraphicPart contact(lptLD, "A_VERY_LONG_OPERATOR", &longPin, 1, "", "", 0, 0, itBOOL, "bool");
    EXPECT_FALSE(contact.Flags & kPartDoubleWidthBox);
    EXPECT_EQ(contact.Pins[0].TextLines, 1);
    // At 11 columns a row, 23 characters need 11 + 11 + 1, hence the third row. An empty text
    // still counts as one row, and an exact multiple such as 22 adds no empty one.
    EXPECT_EQ(OperandTextRows(contact, std::string(23, 'x')), 3);
    EXPECT_EQ(ElementTextRows("", 11), 1);
    EXPECT_EQ(ElementTextRows(std::string(22, 'x'), 11), 2);
}

// One case: the type id a part has, the id asked for, and whether the first may stand in for the
// second. The order matters, as the check is not symmetrical.
struct Compatibility {
    int had, wanted;
    bool compatible;
};

class TypeCompatibility : public testing::TestWithParam<Compatibility> {};

TEST_P(TypeCompatibility, AsTheGroupsSay) {
    // The ids are added to the message because googletest can print a plain struct only as bytes.
    EXPECT_EQ(IsTypeCompatible(GetParam().had, GetParam().wanted), GetParam().compatible)
        << GetParam().had << " for " << GetParam().wanted;
}

// Groups can themselves be the type that is had: 7 fits 10, and 10 in turn fits 14. Equal ids fit
// too, as 0 for 0 shows.
INSTANTIATE_TEST_SUITE_P(
    Pairs, TypeCompatibility,
    testing::Values(Compatibility{15, 14, false}, Compatibility{21, 25, true}, Compatibility{7, 10, true},
                    Compatibility{1, 25, true}, Compatibility{24, 25, true}, Compatibility{20, 25, false},
                    Compatibility{10, 14, true}, Compatibility{12, 14, true}, Compatibility{13, 14, true},
                    Compatibility{12, 10, false}, Compatibility{16, 19, true}, Compatibility{15, 19, false},
                    Compatibility{26, 27, true}, Compatibility{0, 0, true}, Compatibility{27, 1, false},
                    Compatibility{1, 2, false}));

TEST(IECTypeIds, NamesWithoutRegardToCase) {
    EXPECT_EQ(GetIECTypeId("bool"), itBOOL);
    // Short forms are accepted on input, but the name returned for an id is the long one, so DT
    // comes back as DATE_AND_TIME.
    EXPECT_EQ(GetIECTypeId("Tod"), itTIME_OF_DAY);
    EXPECT_EQ(GetIECTypeId("DT"), itDATE_AND_TIME);
    EXPECT_EQ(GetIECTypeId("any_num"), itANY_NUM);
    EXPECT_EQ(GetIECTypeId("MY_STRUCT"), itNotPrimitiveType);
    // An unknown name and the literal name of the fallback give the same id, so the result cannot
    // tell them apart.
    EXPECT_EQ(GetIECTypeId("NotPrimitiveType"), itNotPrimitiveType);
    EXPECT_STREQ(GetIECTypeName(itDATE_AND_TIME), "DATE_AND_TIME");
    EXPECT_STREQ(GetLadderPartTypeName(lptDEFERED_END), "lptDEFERED_END");
    EXPECT_TRUE(HasOperandRows(lptJMPC));
    EXPECT_FALSE(HasOperandRows(lptJMP));
    EXPECT_TRUE(IsBoxPart(lptPROG));
    EXPECT_FALSE(IsContactOrCoil(lptDEFERED_LADDER_AND));
}

struct Wrap {
    std::string text;
    std::string lines;
};

class CommentWrap : public testing::TestWithParam<Wrap> {};

TEST_P(CommentWrap, DisplayLines) { EXPECT_EQ(WrapIECComment(GetParam().text), GetParam().lines); }

// Rows hold 78 characters: 200 split into 78 + 78 + 44. A line of exactly 78 gets no empty row
// after it, and the 79th z goes alone onto the next. Comment marks and the blank space outside
// them are dropped, blanks inside stay, and a lone line feed becomes CR LF.
INSTANTIATE_TEST_SUITE_P(
    Texts, CommentWrap,
    testing::Values(Wrap{"(*abc*)\n", "abc"}, Wrap{"\r\n\n(* a\nb\r\nc *)  ", " a\r\nb\r\nc "},
                    Wrap{std::string(200, 'x'),
                         std::string(78, 'x') + "\r\n" + std::string(78, 'x') + "\r\n" + std::string(44, 'x')},
                    Wrap{std::string(78, 'y') + "\n" + std::string(79, 'z'),
                         std::string(78, 'y') + "\r\n" + std::string(78, 'z') + "\r\nz"},
                    Wrap{"", ""}));

} // namespace
