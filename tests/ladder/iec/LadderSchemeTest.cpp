// The IEC ladder scheme: the cell grid, reading Instruction List networks, layout and drawing, and
// writing the source back.
#include "IECPartsFixture.h"

#include "ladder/iec/KvIECDrawLines.h"
#include "ladder/iec/KvLadderScheme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A grid as text: line pieces as box-drawing characters, other cells as their character.
std::string Dump(const KvIECDrawLines& g) {
    // Colours are stripped first so that a line piece matches its constant whatever its colour.
    // Trailing blanks are cut from each row, so the expected files need none, but empty rows still
    // give a line.
    std::string out;
    for (int row = 0; row < g.Rows; ++row) {
        std::string line;
        for (int column = 0; column < g.Cols; ++column) {
            const std::uint16_t cell = CellWithoutColour(g.Cell(column, row));
            switch (cell) {
            case kCellHorizontal: line += "─"; break;
            case kCellVertical: line += "│"; break;
            case kCellBranchLeft: line += "┤"; break;
            case kCellBranchRight: line += "├"; break;
            case kCellBranchUp: line += "┴"; break;
            case kCellBranchDown: line += "┬"; break;
            case kCellCross: line += "┼"; break;
            case kCellCornerRightDown: line += "┌"; break;
            case kCellCornerUpRight: line += "└"; break;
            case kCellCornerLeftDown: line += "┐"; break;
            case kCellCornerUpLeft: line += "┘"; break;
            default: line += static_cast<char>(cell & 0xFF); break;
            }
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

// Read in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty text, which fails against a drawn ladder.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(KORVEL_TEST_DATA_DIR) + "/ladder/iec/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// It has no line end of its own, as the tests compare it directly with what the scheme returns.
const std::string kInterface = "FUNCTION_BLOCK FB\r\nVAR_INPUT a : BOOL; END_VAR";

// Builds the layout that writing back must reproduce exactly: interface, block comment between
// marks on their own lines, two empty lines, then the networks.
std::string Source(const std::string& networks, const std::string& comment = "Block comment") {
    return kInterface + "\r\n(*\r\n" + comment + "\r\n*)\r\n\r\n\r\n" + networks;
}

// The head goes between the network mark and the comment, which is the place for a label. Both
// head and lines bring their own line ends.
std::string Network(int n, const std::string& lines, const std::string& head = "") {
    return "{NETWORK:" + std::to_string(n) + "}\r\n" + head + "(* net " + std::to_string(n) + " *)\r\n" + lines +
           "{/NETWORK}\r\n";
}

class LadderScheme : public IECPartsTest {
protected:
    void SetUp() override {
        IECPartsTest::SetUp();
        // Reading a network looks its operators up in the part list, so the list has to exist
        // before any LoadText.
        BuildOperatorsOnly();
    }
    // Reads, lays out and draws; the ladder area of network n as text.
    std::string Ladder(const std::string& lines, int n = 1) {
        EXPECT_EQ(scheme.LoadText(Source(Network(1, lines))), 0);
        // Layout comes before drawing, since it settles the positions that the parts are drawn at.
        scheme.LayoutAll();
        scheme.DrawAll(false);
        // Index 0 is the entry for the block comment, so network 1 of the source is also at index
        // 1.
        KvNetwork& network = *scheme.Networks.at(static_cast<std::size_t>(n));
        // A view of the grid that starts below the comment lines and the header, so the expected
        // files hold the ladder alone.
        KvIECDrawLines area(*network.Cells, static_cast<int>(network.CommentLines.size()) + network.HeaderRows());
        return Dump(area);
    }
    KvLadderScheme scheme;
};

TEST(IECDrawLines, LinesMergeIntoJunctions) {
    KvIECDrawLines g(3, 13);
    EXPECT_EQ(g.RowText(0), std::string(13, ' '));
    g.SetCell(1, 1, kCellVertical);
    // MergeLine returns the cell as it was before. The vertical line gains an arm to the right,
    // and the next call adds one to the left, which makes a cross.
    EXPECT_EQ(g.MergeLine(kLineFromRight, kKeepColour, 1, 1), kCellVertical);
    EXPECT_EQ(g.Cell(1, 1), kCellBranchRight);
    g.MergeLine(kLineFromLeft, kKeepColour, 1, 1);
    EXPECT_EQ(g.Cell(1, 1), kCellCross);
    // Into a blank, into a letter; from the right into a horizontal line.
    EXPECT_EQ(g.MergeLine(kLineFromUp, 3, 2, 0), kCellBlank);
    // The colour sits in the high byte, so colour 3 adds 0x0300 to the line piece.
    EXPECT_EQ(g.Cell(2, 0), kCellVertical | 0x0300);
    // WriteText takes the row first and then the column, whereas SetCell, Cell and MergeLine take
    // the column first. This writes to the cell that the next line merges into.
    g.WriteText(2, 0, false, -1, 0, "x");
    g.MergeLine(kLineFromDown, kKeepColour, 0, 2);
    EXPECT_EQ(g.Cell(0, 2), kCellVertical);
    g.SetCell(5, 2, kCellHorizontal);
    g.MergeLine(kLineFromRight, kKeepColour, 5, 2);
    EXPECT_EQ(g.Cell(5, 2), kCellHorizontal);
    // The 13 columns are 0 to 12, so column 13 lies outside and the call returns 0.
    EXPECT_EQ(g.MergeLine(kLineFromUp, 3, 13, 0), 0);
}

TEST(IECDrawLines, TextsCountCharactersAndStayInside) {
    KvIECDrawLines g(2, 20);
    // Centred in columns 2 to 14, which are 13 cells: (13 - 3) / 2 gives 5 blanks on the left.
    g.WriteTextInRect("abc", 0, true, {2, 0, 15, 1});
    EXPECT_EQ(g.RowText(0).find("abc"), 7u); // left + 5
    // A Czech letter takes one cell.
    EXPECT_EQ(g.WriteText(1, 0, false, -1, 0, "Žluť"), 4);
    EXPECT_EQ(g.RowText(1).substr(0, 4).size(), 4u);
    // Only columns 18 and 19 are left in the row, so two letters land there, yet the result is 5.
    // It is not the number of cells written.
    EXPECT_EQ(g.WriteText(1, 18, true, 5, 0, "abcdef"), 5);
    EXPECT_EQ(g.RowText(1).substr(18), "ab");
    EXPECT_EQ(g.WriteText(2, 0, false, -1, 0, "x"), 0);
    // The rectangle reaches to column 30 but the grid ends at 20, so each row holds five
    // characters. Two rows take the first ten, and the rest is cut off.
    g.WriteTextInRect("long text here", 0, false, {15, 0, 30, 2});
    EXPECT_EQ(g.RowText(0).substr(15), "long ");
    EXPECT_EQ(g.RowText(1).substr(15), "text ");
}

TEST_F(LadderScheme, NetworksAreReadWithTheirCodes) {
    struct Case {
        std::string networks;
        int result;
        std::size_t networksRead; // network 0 included
    };
    // An error in a network's head, such as a wrong number, a label without its colon or no
    // comment, leaves that network out. An error in its lines keeps it with what was read. The cut
    // at 35 characters falls right behind the first instruction: 13 for the mark, 13 for the
    // comment and 9 for the line, with no line end.
    const Case cases[] = {
        {Network(1, "LD_BOOL a\r\nST b\r\n") + Network(2, "LD_BOOL b\r\nST c\r\n"), 0, 3},
        {Network(1, "LD_BOOL a\r\nST b\r\n") + Network(3, "LD_BOOL b\r\nST c\r\n"), 1, 2},
        {Network(1, "LD_BOOL a\r\n", "Lbl:\r\n"), 0, 2},
        {Network(1, "LD_BOOL a\r\n", "Lbl\r\n"), 2, 1},
        {"{NETWORK:1}\r\n'no comment'\r\nLD_BOOL a\r\n{/NETWORK}\r\n", 3, 1},
        {Network(1, "FOO a\r\n"), 3, 2},
        {Network(1, "LD_BOOL a\r\n\r\nST b\r\n"), 4, 2},
        {Network(1, "LD_BOOL a\r\n{x}\r\n"), 2, 2},
        {"{NETWORK:1}\r\n(* c *)\r\nLD_BOOL a\r\n", 1, 2},
        {Network(1, "LD_BOOL a\r\n").substr(0, 35), 1, 2},
        // A zero byte ends the text for the parser: inside a network, or before networks it would hide.
        {Network(1, std::string("LD_BOOL a\r\nST\0 b\r\n", 18)), 1, 1},
        {std::string("O\0L a\r\n{/NETWORK}\r\n", 19) + Network(2, "LD_BOOL a\r\n"), 1, 1},
    };
    // One scheme takes every case in turn, so the counts also show that a load drops the networks
    // of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.networks);
        EXPECT_EQ(scheme.LoadText(Source(c.networks)), c.result);
        EXPECT_EQ(scheme.Networks.size(), c.networksRead);
    }
    // What was read before an error stays, the failing line's network with its lines before it.
    EXPECT_EQ(scheme.LoadText(Source(Network(1, "LD_BOOL a\r\nAND x // c\r\nFOO\r\n"))), 3);
    ASSERT_EQ(scheme.Networks.size(), 2u);
    ASSERT_EQ(scheme.Networks[1]->Children.size(), 2u);
    EXPECT_EQ(scheme.Networks[1]->Children[1]->Operand, "x");
    EXPECT_EQ(scheme.Networks[1]->Children[1]->Comment, "c");
}

TEST_F(LadderScheme, LinesAndOperands) {
    // RET takes no operand, so one behind it is an error.
    ASSERT_EQ(scheme.LoadText(Source(Network(1, "LD_BOOL\r\nRET x\r\n", "Go:\r\n"))), 3);
    ASSERT_EQ(scheme.LoadText(Source(Network(1, "LD_BOOL\r\nRET\r\nST q\r\n", "Go:\r\n"))), 0);
    EXPECT_EQ(scheme.InterfaceText(), kInterface);
    const KvNetwork& n = *scheme.Networks[1];
    EXPECT_EQ(n.Label, "Go");
    ASSERT_EQ(n.Children.size(), 3u);
    EXPECT_EQ(n.Children[0]->Operand, "???");
    EXPECT_EQ(n.Children[1]->Operand, "");
    // A comment on a single line is spread over three, with the marks on their own, so it takes as
    // many rows as the block comment.
    EXPECT_EQ(n.CommentLines, (std::vector<std::string>{"(*", "net 1", "*)"}));
    EXPECT_EQ(scheme.Networks[0]->CommentLines, (std::vector<std::string>{"(*", "Block comment", "*)"}));
}

TEST_F(LadderScheme, ASourceWithoutNetworksKeepsTheInterface) {
    // The text loaded next has no interface of its own, so the one set here must survive. It also
    // earns the scheme an empty network 1.
    scheme.SetInterfaceText(kInterface);
    EXPECT_EQ(scheme.LoadText("LD x\r\n"), 0);
    EXPECT_EQ(scheme.InterfaceText(), kInterface);
    ASSERT_EQ(scheme.Networks.size(), 2u);
    EXPECT_TRUE(scheme.Networks[0]->CommentLines.empty());
    EXPECT_TRUE(scheme.Networks[1]->Children.empty());
    scheme.LayoutAll();
    scheme.DrawAll(false);
    std::vector<std::string> lines;
    scheme.GetAllLines(lines);
    // Network 0 has no comment and takes two rows, so network 1 begins at index 2. Its number and
    // 74 blanks fill the 78 columns, as does the frame line with 1 + 76 + 1.
    ASSERT_EQ(lines.size(), 2u + 1 + 5);
    EXPECT_EQ(lines[2], "0001" + std::string(74, ' '));
    EXPECT_EQ(lines[4], "+" + std::string(76, '-') + "+");

    // Without a recognisable interface the load still returns 0 but creates no networks, so
    // callers cannot rely on network 0 being there.
    scheme.SetInterfaceText("no POU here");
    EXPECT_EQ(scheme.LoadText("LD x\r\n"), 0);
    EXPECT_TRUE(scheme.Networks.empty());
}

TEST_F(LadderScheme, AContactAndACoil) {
    const std::string area = Ladder("LD_BOOL a\r\nST b\r\n");
    EXPECT_EQ(area, ReadFixture("contact-coil.txt"));
    const KvNetwork& n = *scheme.Networks[1];
    EXPECT_EQ(n.Cells->Cols, 78);
    EXPECT_EQ(n.Bounds.bottom, 5);
    const KvNetworkPart& coil = *n.Children[1];
    EXPECT_TRUE(coil.RightJustified);
    // Right-justified parts are moved to the right end of the 78 columns, which puts the middle of
    // the coil symbol at column 71.
    EXPECT_EQ(coil.SymbolRect.left + coil.SymbolRect.Width() / 2, 71);
    EXPECT_EQ(n.Cells->RowText(0), "0001" + std::string(74, ' '));
}

TEST_F(LadderScheme, ALongOperandLowersTheRungOfTheSeries) {
    const std::string area = Ladder("LD_BOOL a\r\nAND abcdefghijkl\r\nST b\r\n");
    EXPECT_EQ(area, ReadFixture("long-operand.txt"));
    // The operand of 12 characters needs two rows. Parts in series share one rung, so the first
    // contact moves down as well although its own operand is short.
    EXPECT_EQ(scheme.Networks[1]->Children[0]->RungRow, 2);
    EXPECT_EQ(scheme.Networks[1]->Children[1]->OperandRows, 2);
}

TEST_F(LadderScheme, ABranchAndStackedCoils) {
   
   
   
    // OR puts its contact on a parallel path below the first. A second ST stores the same result
    // again, so its coil goes under the first one instead of behind it.
    EXPECT_EQ(Ladder("LD_BOOL a\r\nOR c\r\nST b\r\n"), ReadFixture("branch.txt"));
    EXPECT_EQ(Ladder("LD_BOOL a\r\nST b\r\nST c\r\n"), ReadFixture("two-coils.txt"));
}

TEST_F(LadderScheme, WideNetworksAndOtherParts) {
    Ladder("LD_BOOL a\r\nAND b\r\nAND c\r\nAND d\r\nAND e\r\nAND f\r\nST g\r\n");
    const KvNetwork& n = *scheme.Networks[1];
    EXPECT_GT(n.Cells->Cols, 78);
    // The six contacts already use up columns 0 to 77, so there is no room to move the coil to the
    // right and the grid grows instead.
    EXPECT_EQ(n.Children.back()->Bounds.left, 78); // not aligned: it stays where it was placed
    // This loads the scheme anew, so the checks on n, which refers to a network of the first load,
    // have to come before it.
    EXPECT_EQ(Ladder("LD_BOOL a\r\nJMPC next\r\n"), ReadFixture("text-row.txt"));
}

TEST_F(LadderScheme, NetworkZeroAndHeaders) {
    std::string networks;
    for (int i = 1; i <= 12; ++i)
        networks += Network(i, "LD_BOOL a\r\nST b\r\n");
    ASSERT_EQ(scheme.LoadText(Source(networks)), 0);
    scheme.LayoutAll();
    scheme.DrawAll(false);
    const KvNetwork& zero = *scheme.Networks[0];
    // Three comment lines, marks included, and two further rows.
    EXPECT_EQ(zero.Cells->Rows, 3 + 2);
    EXPECT_EQ(zero.Cells->Cols, 78);
    EXPECT_EQ(CellColour(zero.Cells->Cell(77, 0)), 1);
    EXPECT_EQ(scheme.Networks[12]->Cells->RowText(0).substr(0, 8), "0012    ");

    int row = -1;
    // The row is counted through all networks from the top. The result is the grid it falls in,
    // and the argument receives the row within that grid. Network 0 covers rows 0 to 4, so row 5
    // is the first of network 1.
    EXPECT_EQ(scheme.FindRow(0, row), zero.Cells.get());
    EXPECT_EQ(row, 0);
    EXPECT_EQ(scheme.FindRow(5, row), scheme.Networks[1]->Cells.get());
    EXPECT_EQ(row, 0);
    // Each of the twelve networks takes nine rows, so 5 + 9 * 12 = 113 is the first row past the
    // end and gives null.
    EXPECT_EQ(scheme.FindRow(5 + 9 * 12, row), nullptr);
}

TEST_F(LadderScheme, WritingBackKeepsTheInterfaceAndTheCommentAsTheyStand) {
    // Stars, trailing blanks, indentation and an overlong line are what wrapping for display would
    // change. Writing back has to use the comment as it was read, not its display lines.
    const std::string comment = "A comment ** with *** runs   \r\n  indented line   \r\n" + std::string(200, 'x');
    const std::string networks = Network(1, "LD_BOOL a\r\nST b\r\n");
    const std::string source = Source(networks, comment);
    ASSERT_EQ(scheme.LoadText(source), 0);
    std::string tail;
    ASSERT_TRUE(scheme.ComposeSourceTail(tail));
    // The tail starts right behind the interface, line end included, so joining the two must give
    // the source byte for byte.
    EXPECT_EQ(scheme.InterfaceText() + tail, source);

    KvLadderScheme again;
    ASSERT_EQ(again.LoadText(scheme.InterfaceText() + tail), 0);
    // Reading the written text again gives the same display lines, so repeated loading and saving
    // does not shift the comment.
    EXPECT_EQ(again.Networks[0]->CommentLines, scheme.Networks[0]->CommentLines);
    EXPECT_EQ(again.Networks.size(), scheme.Networks.size());

    KvLadderScheme none;
    none.SetInterfaceText(kInterface);
    none.LoadText("LD x");
    // The loaded text had no networks, so there is nothing to compose. The caller has to check the
    // result before using the tail.
    EXPECT_FALSE(none.ComposeSourceTail(tail));
}

} // namespace
