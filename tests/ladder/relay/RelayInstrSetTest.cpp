// The two instruction tables against the rows as transcribed, lookup, growth, "#BOX" rows.
#include "RelayFixture.h"


#include <sstream>

namespace {

// Commas part the items and only leading spaces go, so a space inside an item stays: "0 AND, 8 OR"
// gives "0 AND" and "8 OR". An item of nothing but spaces becomes empty, and a comma at the very
// end adds no item, as getline finds no characters after it.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto first = item.find_first_not_of(' ');
        items.push_back(first == std::string::npos ? "" : item.substr(first));
    }
    return items;
}

std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    const auto b = s.find_last_not_of(' ');
    // For a text of spaces alone both searches give npos, so that case is decided before substr,
    // which would throw on such a start.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// "\x86" in the expected file stands for that cell code; the call box face is named, as its bar
// would split the columns.
std::string Unescape(const std::string& quoted) {
    if (quoted == "call box face")
        return "[   >|}";
    std::string text;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted.compare(i, 2, "\\x") == 0) {
            text.push_back(static_cast<char>(std::stoi(quoted.substr(i + 2, 2), nullptr, 16)));
            // An escape is four characters, "\x86": three are skipped here and the fourth by the
            // loop's own step.
            i += 3;
        } else {
            text.push_back(quoted[i]);
        }
    }
    return text;
}

} // namespace

// The expected file steers the test: a bracket line picks a table and gives its mnemonics in row
// order, and the lines below it describe rows of that table in eight columns parted by bars. One
// line may stand for several rows that differ only in index and mnemonic.
TEST_F(RelayTest, TablesHoldTheTranscribedRowsInOrder) {
    std::istringstream in(ReadFile(DataPath("expected-tables.txt")));
    std::string line;
    KvRelayInstrSet* set = nullptr;
    int rowsChecked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // rfind with position 0 matches only at the start of the line; a bracket line with
            // another name means the extended table.
            set = line.rfind("[basic]", 0) == 0 ? &Basic() : &Extended();
            const auto names = SplitList(line.substr(line.find(']') + 2));
            ASSERT_EQ(set->GetCount(), static_cast<int>(names.size()));
            EXPECT_EQ(set->GetCapacity(), set->GetCount());
            EXPECT_EQ(set->IsExtended(), set == &Extended());
            for (int i = 0; i < set->GetCount(); ++i)
                EXPECT_EQ(set->RowAt(i)->Mnemonic, names[static_cast<std::size_t>(i)]) << "row " << i;
            continue;
        }
        ASSERT_NE(set, nullptr);
        std::vector<std::string> cells;
        std::istringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, '|'))
            cells.push_back(Trim(cell));
        ASSERT_EQ(cells.size(), 8u) << line;
        for (const std::string& entry : SplitList(cells[0])) {
            // stoi stops at the space, so "52 ADD" gives index 52, and the text after the space is
            // the mnemonic compared below.
            const int index = std::stoi(entry);
            const RelayStr* row = set->RowAt(index);
            ASSERT_NE(row, nullptr) << entry;
            SCOPED_TRACE(entry);
            EXPECT_EQ(row->Mnemonic, entry.substr(entry.find(' ') + 1));
            EXPECT_EQ(row->OperandMask, std::stoul(cells[1], nullptr, 16));
            EXPECT_EQ(row->Group, std::stoi(cells[2]));
            EXPECT_EQ(row->Inputs, std::stoi(cells[3]));
            EXPECT_EQ(row->Outputs, std::stoi(cells[4]));
            EXPECT_EQ(row->Kind, std::stoi(cells[5]));
            EXPECT_EQ(row->Flags, std::stoul(cells[6], nullptr, 16));
            EXPECT_EQ(row->HasDrawText, cells[7] != "-");
            if (row->HasDrawText) {
                EXPECT_EQ(row->DrawText, Unescape(cells[7]));
            }
            EXPECT_FALSE(row->Owned);
            EXPECT_EQ(row->Index, index);
            ++rowsChecked;
        }
    }
    // Without this total, a file with row lines missing would pass, since the loop checks only
    // what it reads.
    EXPECT_EQ(rowsChecked, 196 + 275);
}

TEST_F(RelayTest, LookupIsExactAndFindsTheFirstRow) {
    EXPECT_EQ(Basic().IndexOf("AND"), 0);
    EXPECT_EQ(Basic().IndexOf("OR"), 8);
    EXPECT_EQ(Basic().IndexOf("and"), -1);
    EXPECT_EQ(Basic().IndexOf(""), -1);
    EXPECT_EQ(Basic().IndexOf(nullptr), -1);
    EXPECT_EQ(Basic().Find("LDX"), nullptr);
    ASSERT_NE(Extended().Find("LDX"), nullptr);
    EXPECT_EQ(Extended().Find("LDX")->Index, 22);
}

TEST_F(RelayTest, RepeatingABuiltInBoxAsksNothing) {
    // A copy and not a reference, so that a change made to the row in place would show in the
    // comparison.
    const RelayStr before = *Basic().Find("TON");
    EXPECT_EQ(Basic().DefineBox(" TON, 2, 2, 'xtv xtyt'"), 0);
    EXPECT_TRUE(AskedTexts().empty());
    const RelayStr& after = *Basic().Find("TON");
    EXPECT_EQ(after.Kind, before.Kind);
    EXPECT_EQ(after.Flags, before.Flags);
    EXPECT_EQ(after.Group, before.Group);
    EXPECT_FALSE(after.Owned);
    EXPECT_EQ(Basic().GetCount(), 196);
}

TEST_F(RelayTest, ReplacingABuiltInRowAsksAndFollowsTheAnswer) {
    const struct {
        int answer;
        bool replaced;
    } cases[] = {{IDYES, true}, {IDNO, false}, {IDCANCEL, false}};
    for (const auto& c : cases) {
        // Each answer needs fresh tables, since after IDYES the ADD row stays replaced and the
        // next pass would start from it.
        FreeRelayTables();
        std::string error;
        ASSERT_TRUE(LoadRelayTables(std::string(KORVEL_RESOURCES_DIR) + "/RelayInstrSets.txt", error));
        ClearBoxes();
        AnswerBoxes(c.answer);
        EXPECT_EQ(Basic().DefineBox("add,2,1,'abcdef' ; comment"), 0);
        ASSERT_EQ(AskedTexts().size(), 1u);
        EXPECT_EQ(AskedTexts()[0], "Object 'ADD'\nalready defined: 1 inputs, 1 outputs, '[   ]'\n"
                                   "replace with:    2 inputs, 1 outputs, 'abcdef'\n?");
        const RelayStr& add = *Basic().RowAt(52);
        EXPECT_EQ(add.Kind, c.replaced ? RLK_STACK_BOX : RLK_BOX) << c.answer;
        EXPECT_EQ(add.DrawText, c.replaced ? "abcdef" : "[   ]");
        EXPECT_EQ(add.Flags, c.replaced ? RLF_BOX : 0);
        EXPECT_EQ(add.Group, c.replaced ? 6 : 3);
        EXPECT_EQ(add.Owned, c.replaced);
        EXPECT_EQ(Basic().RowAt(53)->Kind, RLK_STACK_BOX);
        EXPECT_EQ(Basic().GetCount(), 196);
    }
}

TEST_F(RelayTest, ANewBoxGrowsTheTableByFifty) {
    EXPECT_EQ(Basic().GetCapacity(), 196);
    const RelayStr* first = Basic().RowAt(0);
    EXPECT_EQ(Basic().DefineBox("MYBOX, 1, 2, 'aabbcc'"), 0);
    EXPECT_EQ(Basic().GetCount(), 197);
    // The full table of 196 rows grows by 50 to 246, and the next box fits in the room left.
    EXPECT_EQ(Basic().GetCapacity(), 246);
    EXPECT_EQ(Basic().RowAt(0), first); // rows stay where they are
    const RelayStr* row = Basic().Find("MYBOX");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Index, 196);
    // Two outputs make a pin box here, while the boxes with one output, ONE below and ADD with 2
    // inputs above, become stack boxes.
    EXPECT_EQ(row->Kind, RLK_PIN_BOX);
    EXPECT_EQ(row->Group, 6);
    EXPECT_EQ(row->OperandMask, 0u);
    EXPECT_TRUE(row->Owned);
    EXPECT_EQ(Basic().DefineBox("ONE, 1, 1, 'aabb'"), 0);
    EXPECT_EQ(Basic().Find("ONE")->Kind, RLK_STACK_BOX);
    EXPECT_TRUE(AskedTexts().empty());
}

// The codes in the list are 1 for a count that is missing or no number, 3 for a missing comma, 4
// for a missing quote, 5 for a pin text of the wrong length and 6 for text after the closing quote
// that is no comment. The pin text has two characters for each pin, so 2 inputs and 1 output need
// 6.
TEST_F(RelayTest, BadBoxDirectivesAreRefusedWithTheirCode) {
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"ADD, 2, 1, 'abc'", 5},     {"ADD, x, 1, 'abcdef'", 1}, {"ADD, 2, , 'abcdef'", 1},
        {"ADD 2, 1, 'abcdef'", 3},   {"ADD, 2 1, 'abcdef'", 3},  {"ADD, 2, 1 'abcdef'", 3},
        {"ADD", 3},                  {"", 3},                    {"ADD, 2, 1, abcdef", 4},
        {"ADD, 2, 1, 'abcdef", 4},   {"ADD, 2, 1, 'abcdef' x", 6}, {"ADD, 2, 1, 'abcdef'  ;x", 0},
        {"\tbx , 1+1 , 0 , 'abcd'", 0},
    };
    for (const auto& c : cases) {
        std::string name, pins;
        int inputs = -1, outputs = -1;
        EXPECT_EQ(ParseBoxDirective(c.text, name, inputs, outputs, pins), c.error) << c.text;
    }
    std::string name, pins;
    int inputs = 0, outputs = 0;
    // Parsed once more to see the results: the name comes back in capitals, the count "1+1" is
    // worked out to 2, and the pin text keeps its case.
    ASSERT_EQ(ParseBoxDirective("\tbx , 1+1 , 0 , 'abCd'", name, inputs, outputs, pins), 0);
    EXPECT_EQ(name, "BX");
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 0);
    EXPECT_EQ(pins, "abCd");
    // A refused directive adds nothing and shows nothing.
    EXPECT_EQ(Basic().DefineBox("ADD, 2, 1, 'abc'"), 5);
    EXPECT_EQ(Basic().GetCount(), 196);
    EXPECT_TRUE(AskedTexts().empty());
}

TEST_F(RelayTest, ABadTablesFileKeepsTheLoadedTables) {
    std::string error;
    EXPECT_FALSE(LoadRelayTables(DataPath("no-such-file.txt"), error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
    EXPECT_FALSE(LoadRelayTables(DataPath("bad-tables.txt"), error));
    EXPECT_NE(error.find("bad-tables.txt:5:"), std::string::npos) << error;
    EXPECT_EQ(Basic().GetCount(), 196);
    EXPECT_EQ(RelayInstrSetForCpuType(6), &Extended());
    EXPECT_EQ(RelayInstrSetForCpuType(7), &Extended());
    EXPECT_EQ(RelayInstrSetForCpuType(3), &Basic());
}
