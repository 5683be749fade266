// Source lines as relay elements: the row chosen, what is shown, drawing, and values from traces.
#include "RelayDump.h"
#include "RelayFixture.h"

#include "debugger/RlyBreakBuf.h"
#include "ladder/relay/IKvRelayAbsoluteNames.h"
#include "ladder/relay/IKvRelaySource.h"
#include "ladder/relay/KvDrawBuffer.h"
#include "ladder/relay/RelayObject.h"
#include "ladder/relay/RelayTraceCursor.h"

#include <memory>

namespace {

class RelayObjectTest : public RelayTest {
protected:
    // A null set stands for the basic table. The element lives on after the caller's string has
    // gone, as a literal argument makes a temporary that ends with the statement, so the element
    // must not rely on that memory later.
    std::unique_ptr<RelayObject> Make(const std::string& line, KvRelayInstrSet* set = nullptr) {
        return std::make_unique<RelayObject>(set ? set : &Basic(), line.c_str(), 0, static_cast<int>(line.size()), 1,
                                             false);
    }
    // The element's lines drawn into fresh buffers.
    std::vector<std::string> Drawn(RelayObject& object) {
        std::vector<std::string> lines;
        for (int line = object.Top; line < object.Bottom; ++line) {
            // Each line gets a buffer of 255 cells filled with spaces and the value 1, which is
            // why untouched cells show as 1 behind the bar in the expected dumps: "  X0.1 |
            // 118888" is two such cells and four of text.
            KvDrawBuffer buffer(255);
            buffer.Fill(0, ' ', 255, 1);
            object.Draw(buffer, line, nullptr);
            lines.push_back(DumpRelayLine(buffer));
        }
        return lines;
    }
};

} // namespace

// The same mnemonic has several rows for different forms of operand: AND takes row 0 with the bit
// X0.1, row 1 with the register R10 and row 2 with none. A comment after the semicolon counts as
// no operand. An operand of more than seven cells is cut to six and the mark 0xBB.
TEST_F(RelayObjectTest, TheOperandChoosesTheRow) {
    const struct {
        const char* line;
        int row;
        const char* shown;
    } cases[] = {
        {"START:", 139, "START:"},    {"AND X0.1", 0, "X0.1"},        {"AND R10", 1, "R10"},
        {"and", 2, ""},               {"  AND ; comment", 2, ""},     {"MOV T5", 174, "T5"},
        {"MOV R5", 173, "R5"},        {"LD ABCDEFGHIJ", 17, "ABCDEF\xBB"}, {"ANC X1.2", 4, "X1.2"},
        {"OR R2", 9, "R2"},           {"POP 2", 181, "2"},            {"WR\tY0.0 ; lamp", 26, "Y0.0"},
    };
    for (const auto& c : cases) {
        auto object = Make(c.line);
        ASSERT_NE(object->Row, nullptr) << c.line;
        EXPECT_EQ(object->Row->Index, c.row) << c.line;
        EXPECT_EQ(object->ShownOperand, c.shown) << c.line;
    }
    auto label = Make("START:");
    EXPECT_EQ(label->Row->Kind, RLK_LABEL);
    EXPECT_EQ(label->Right - label->Left, GetRelayWidth());
    EXPECT_EQ(label->Bottom - label->Top, 1);
    auto wr = Make("WR\tY0.0 ; lamp");
    EXPECT_EQ(wr->GetOperandText(nullptr), "Y0.0");
    // A limit of 3 yields two characters, so the limit counts one place more than the text it lets
    // through.
    EXPECT_EQ(wr->GetOperandText(nullptr, 3), "Y0");
    EXPECT_EQ(wr->Right - wr->Left, 9);
    EXPECT_EQ(wr->Bottom - wr->Top, 3);
}

namespace {

// The application's variables service of an IEC project, until it exists.
class FakeAbsoluteNames : public IKvRelayAbsoluteNames {
public:
    bool GetAbsoluteName(const std::string& name, std::string& absolute) override {
        if (name != "Motor")
            return false;
        absolute = "%QX0.1";
        return true;
    }
};

} // namespace

TEST_F(RelayObjectTest, AnIecProjectAsksForTheAbsoluteNameFirst) {
    FakeAbsoluteNames names;
    EXPECT_EQ(Make("LD Motor")->Row->Index, 17); // no bit number: the register form
    // The context applies to the elements made from here on and is given the address of a local
    // object, so it must be reset before names ends.
    SetRelayExpansionContext(true, &names);
    auto motor = Make("LD Motor");
    auto other = Make("LD Lamp");
    SetRelayExpansionContext(false, nullptr);
    EXPECT_EQ(motor->Row->Index, 16); // "%QX0.1" is a bit
    EXPECT_EQ(motor->ShownOperand, "Motor");
    EXPECT_EQ(other->Row->Index, 17);
    // Outside an IEC project the service is not asked.
    SetRelayExpansionContext(false, &names);
    EXPECT_EQ(Make("LD Motor")->Row->Index, 17);
    SetRelayExpansionContext(false, nullptr);
}

TEST_F(RelayObjectTest, ACzechLetterIsOneCell) {
    auto object = Make("LD \xC5\xBD\xC3\x81ROVKA"); // ŽÁROVKA
    EXPECT_EQ(object->ShownOperand, "\x8E\xC1ROVKA");
    // The length counts source bytes, not cells: two letters of two bytes and five of one give 9,
    // though seven cells are shown.
    EXPECT_EQ(object->OperandLength, 9);
    auto longer = Make("LD \xC5\xBD\xC3\x81ROVKA1");
    EXPECT_EQ(longer->ShownOperand, "\x8E\xC1ROVK\xBB");
    EXPECT_EQ(Drawn(*longer)[0], " ŽÁROVK» | 18888888");
}

// The lowest part of the flags is the width: 1 for byte, 2 for word, 3 for long or float, 4 for
// quad word or double; the last two also set RLO_WIDE. A keyword goes before the letter in the
// operand, so "LD BYTE RL10" gives 1 while "LD RL10" gives 3.
TEST_F(RelayObjectTest, TypeKeywordsAndWidthLettersSetTheWidth) {
    const struct {
        const char* line;
        int flags;
    } cases[] = {
        {"LD LONG R10", 3 | RLO_WIDE}, {"LD FLOAT R10", 3 | RLO_WIDE | RLO_FLOAT},
        {"LD QWORD R10", 4 | RLO_WIDE}, {"LD DOUBLE R10", 4 | RLO_WIDE | RLO_DOUBLE},
        {"LD BYTE RL10", 1},           {"LD WORD R10", 2},
        {"LD RL10", 3 | RLO_WIDE},     {"LD RF10", 3 | RLO_WIDE | RLO_FLOAT},
        {"LD RQ8", 4 | RLO_WIDE},      {"LD R10", 0},
        {"ADF R10", RLO_WIDE | RLO_FLOAT}, {"ANL RL4", 3 | RLO_WIDE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Make(c.line)->ObjFlags, c.flags) << c.line;
    auto extended = Make("ADDF RL4", &Extended());
    EXPECT_EQ(extended->Row->Index, 87);
    EXPECT_EQ(extended->ObjFlags & (RLO_FLOAT | RLO_DOUBLE), RLO_FLOAT);
    auto wide = Make("LD LONG R10");
    // A wide element is drawn with a doubled line in place of the single one.
    EXPECT_EQ(Drawn(*wide)[1], "╠═[LD ]══ | 111111111");
}

TEST_F(RelayObjectTest, AnElementDrawsItsThreeLines) {
    auto contact = Make("LD X0.1");
    EXPECT_EQ(Drawn(*contact), (std::vector<std::string>{"  X0.1 | 118888", "├──] [─── | 111111111", " | "}));
    contact->Valid = true;
    contact->OperandValue = 1;
    contact->ResultValue = 1;
    contact->Colour = RLC_ON;
    // The symbol stays the same and only the colour digits change, from 1 to 4.
    EXPECT_EQ(Drawn(*contact)[1], "├──] [─── | 444444444");
    auto add = Make("ADD R10");
    add->Valid = true;
    // A plain ADD of the basic table shows only the low 16 bits: 0x12345 becomes 0x2345, which is
    // 9029.
    add->ResultValue = 0x12345;
    EXPECT_EQ(Drawn(*add), (std::vector<std::string>{"   R10 | 111888", "├─[ADD]── | 111111111", "  9029 | 118888"}));
    auto let = Make("LET Y1.0");
    EXPECT_EQ(Drawn(*let)[1], "├──(\xE2\x80\xA0)─── | 111111111"); // the LET coil's 0x86
    auto jump = Make("JMC L5");
    EXPECT_EQ(Drawn(*jump)[1], "├[JMC>>>─ | 111111111");
}

// Mnemonic, operand width and table decide how many bits count. The basic ADD shows 16 and the
// extended one 32, so there 0x123456789 becomes 0x23456789, or 591751049. The float cases are IEEE
// bit patterns: 0x3FC00000 is 1.5 in single precision, 0x3FF8000000000000 is 1.5 in double, and
// the two that begin with 7F are NaN.
TEST_F(RelayObjectTest, ValuesAreShownByWidthAndTable) {
    const struct {
        const char* line;
        bool extended;
        ULONGLONG result;
        const char* text;
    } cases[] = {
        {"ADD R10", false, 0x12345, "9029"},
        {"ADL RL10", false, 0x12345, "74565"},
        {"ADF R10", false, 0x7FC00000, "NAN"},
        {"ADF R10", false, 0x3FC00000, "  +1.500"},
        {"ADD R10", true, 0x123456789ull, "591751049"},
        {"LD DOUBLE R10", true, 0x7FF8000000000000ull, "NAN"},
        {"LD DOUBLE R10", true, 0x3FF8000000000000ull, "   +1.50"},
    };
    for (const auto& c : cases) {
        auto object = Make(c.line, c.extended ? &Extended() : &Basic());
        object->Valid = true;
        object->ResultValue = c.result;
        EXPECT_EQ(object->ValueText(), c.text) << c.line;
    }
    auto shown = Make("AND R10"); // shows the operand's value
    shown->Valid = true;
    shown->OperandValue = 7;
    shown->ResultValue = 1;
    EXPECT_EQ(shown->ValueText(), "7");
    auto bit = Make("AND X0.1");
    bit->Valid = true;
    EXPECT_EQ(bit->ValueText(), "");
}

TEST_F(RelayObjectTest, LinesThatAreNoInstructionShowTheirText) {
    auto unknown = Make("FOO R1 ; what");
    EXPECT_EQ(unknown->Row, nullptr);
    EXPECT_EQ(unknown->ShownOperand, "FOO");
    // The 13 characters of the line, comment included, are drawn from the first cell and followed
    // by blanks.
    EXPECT_EQ(Drawn(*unknown)[0].substr(0, 16), "FOO R1 ; what   ");
    const std::string longLine(300, 'x');
    auto wide = Make(longLine);
    KvDrawBuffer buffer(255);
    wide->Draw(buffer, 0, nullptr);
    // The line of 300 characters stops at the buffer's last cell, 254.
    EXPECT_EQ(buffer.GetCount(), 255);
    EXPECT_EQ(buffer.GetCode(254), 'x');
    auto crlf = Make("LD X0.1\r\n");
    EXPECT_EQ(crlf->TextLength, 7);
    EXPECT_EQ(crlf->ShownOperand, "X0.1");
    // Nothing past the given length is read.
    const char text[] = "LD X0.1 and more";
    RelayObject cut(&Basic(), text, 0, 5, 1, false);
    EXPECT_EQ(cut.ShownOperand, "X0");
}

TEST_F(RelayObjectTest, TheCollectionObeysDirectives) {
    KvRelayTextSource source("LD X0.0\n#MNEMO\nLD X0.1\n#mnemoend\nLD X0.2\n#BOX ADD, 2, 1, 'abcdef'\n#BOXES x\n");
    // The boxes are cleared first so that the count at the end holds only what the collection's
    // own directives asked.
    ClearBoxes();
    TxRelayObjectCollection objects(4, 50, &source, &Basic());
    ASSERT_EQ(objects.GetCount(), 7);
    EXPECT_NE(objects[0]->Row, nullptr);
    EXPECT_EQ(objects[1]->ObjFlags, RLO_MNEMO);
    EXPECT_EQ(objects[2]->Row, nullptr);
    EXPECT_EQ(objects[2]->ObjFlags, RLO_MNEMO);
    EXPECT_EQ(objects[3]->ObjFlags, 0);
    ASSERT_NE(objects[4]->Row, nullptr);
    EXPECT_EQ(objects[4]->LineNumber, 5);
    EXPECT_EQ(AskedTexts().size(), 1u); // "#BOXES" is no directive
}

TEST_F(RelayObjectTest, ATakenJumpSkipsToItsTarget) {
    KvRelayTextSource source("LD X0.0\nJMD L5\nAND X0.1\nWR Y0.0\nL5:\nLD X0.2\n");
    TxRelayObjectCollection objects(4, 50, &source, &Basic());
    for (int i = 0; i < objects.GetCount(); ++i)
        objects[i]->TraceIndex = static_cast<short>(10 + i);
    RelayTraceCursor cursor;
    // The first record gives the start address 10. LD X0.0 takes the next one, and the jump takes
    // {1, 14, true}, whose second word is the target address. AND and WR, at 12 and 13, take
    // nothing, so the last two records go to the label at 14 and to LD X0.2.
    cursor.Records = {{0, 10, true}, {1, 0xFFFF, false}, {1, 14, true}, {0, 0, false}, {1, 0xFFFF, false}};
    for (int i = 0; i < objects.GetCount(); ++i)
        objects[i]->TakeTraceValues(&cursor);
    EXPECT_TRUE(objects[0]->Valid);
    EXPECT_EQ(objects[0]->Colour, RLC_ON);
    EXPECT_TRUE(objects[1]->Valid);
    EXPECT_FALSE(objects[2]->Valid);
    EXPECT_EQ(objects[2]->Colour, RLC_NONE);
    EXPECT_FALSE(objects[3]->Valid);
    EXPECT_TRUE(objects[4]->Valid);       // the target takes the record after the jump's
    EXPECT_EQ(objects[4]->ResultValue, 0u);
    EXPECT_TRUE(objects[5]->Valid);
    EXPECT_EQ(objects[5]->ResultValue, 1u);
    EXPECT_TRUE(cursor.AtEnd());
}

TEST_F(RelayObjectTest, AnElementWithoutCodeAddressEndsASkippingTrace) {
    KvRelayTextSource source("LD X0.0\nAND X0.1\nWR Y0.0\n");
    TxRelayObjectCollection objects(4, 50, &source, &Basic());
    objects[0]->TraceIndex = -1;
    objects[1]->TraceIndex = 11;
    objects[2]->TraceIndex = 12;
    RelayTraceCursor cursor;
    // The start record asks for address 11, so the cursor is still skipping when it meets the
    // element with -1. That ends the trace at once, and the later element at 11 takes nothing
    // although its address matches.
    cursor.Records = {{0, 11, true}, {1, 1, false}, {1, 0, false}};
    objects[0]->TakeTraceValues(&cursor);
    EXPECT_TRUE(cursor.AtEnd());
    objects[1]->TakeTraceValues(&cursor);
    objects[2]->TakeTraceValues(&cursor);
    EXPECT_FALSE(objects[1]->Valid);
    EXPECT_FALSE(objects[2]->Valid);
}

TEST_F(RelayObjectTest, BreakRecordsGiveValuesAndATakenJumpArmsTheMarker) {
    KvRelayTextSource source("LD X0.0\nJMD L5\nAND X0.1\nWR Y0.0\nL5:\nLD X0.2\n");
    TxRelayObjectCollection objects(4, 50, &source, &Basic());
    for (int i = 0; i < objects.GetCount(); ++i)
        objects[i]->TraceIndex = static_cast<short>(10 + i);
    // Slot byte, flag byte, length; records of one-byte values (operand, result); the end mark.
    const BYTE buffer[] = {0x08, 0, 12, 0, 0x50, 1, 1, 0x50, 14, 1, 0x50, 0, 0, 0x50, 0, 1, 0xFF};
    // The header's length of 12 covers four records of three bytes for six elements: the two
    // between the jump and its target have none. The jump's operand 14 is the label's code
    // address. In the last record the operand is 0 and the result 1, and the colour follows the
    // operand.
    RlyBreakBuf iterator;
    ASSERT_NE(iterator.AttachRelayBuffer(buffer, sizeof buffer, 0, 0), nullptr);
    for (int i = 0; i < objects.GetCount(); ++i)
        objects[i]->TakeBreakValues(&iterator);
    EXPECT_TRUE(objects[0]->Valid);
    EXPECT_EQ(objects[0]->Colour, RLC_ON);
    EXPECT_TRUE(objects[1]->Valid);      // the jump was made
    EXPECT_FALSE(objects[2]->Valid);     // passed over up to the target
    EXPECT_FALSE(objects[3]->Valid);
    EXPECT_TRUE(objects[4]->Valid);
    EXPECT_TRUE(objects[5]->Valid);
    EXPECT_EQ(objects[5]->OperandValue, 0u);
    EXPECT_EQ(objects[5]->Colour, RLC_OFF); // its bit is 0
    auto negated = Make("ANC X0.1");
    negated->Valid = true;
    // A null iterator takes the values away: the element is no longer valid and goes back to its
    // cleared state.
    negated->TakeBreakValues(nullptr);
    EXPECT_FALSE(negated->Valid);
    EXPECT_EQ(negated->OperandValue, 1u); // cleared values of a negated row
    EXPECT_EQ(negated->Colour, RLC_NONE);
}
