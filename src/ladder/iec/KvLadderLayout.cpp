// Layout and drawing of the IEC ladder networks: contacts and coils on 13-column elements, parallel
// branches under what is there, coils pushed to the right rail at column 78.
#include "KvLadderScheme.h"

#include "kvutils/KvCellCodePage.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kElementWidth = 13;
constexpr int kElementHeight = 3;
constexpr int kRightRail = 78;
constexpr int kSpareRows = 2;
constexpr int kCommentWidth = 78;
constexpr int kLineColour = 3;

bool HasFlag(const KvNetworkPart& part, std::uint32_t flag) { return (part.Flags() & flag) != 0; }

// Moves the rungs, symbols and operands of a part and of everything it holds down by d.
void ShiftDown(KvNetworkPart& part, int d) {
    // Bounds.top stays as it is: the rung is drawn at Bounds.top + RungRow, so moving both would
    // shift it twice.
    part.Bounds.bottom += d;
    part.SymbolRect.top += d;
    part.SymbolRect.bottom += d;
    part.RungRow += d;
    for (auto& child : part.Children)
        ShiftDown(*child, d);
}

// Grows P to rung row r, with the parts of its list before index.
void GrowTo(KvNetworkPart& p, std::size_t index, int r) {
    // With the rung at row 1 and an operand of two rows, d is 1: the network gets one row taller
    // and the earlier parts move down by one, which keeps their rungs on one line. The part at
    // index itself is placed by the caller.
    const int d = r - p.RungRow;
    p.Bounds.bottom += d;
    p.SymbolRect.top += d;
    p.SymbolRect.bottom += d;
    p.RungRow += d;
    for (std::size_t i = 0; i < index && i < p.Children.size(); ++i)
        ShiftDown(*p.Children[i], d);
}

// Counts cells, not UTF-8 bytes: a character of several bytes would otherwise make the operand
// look too wide.
int CellLength(const std::string& text) { return static_cast<int>(Utf8ToCellText(text).size()); }

// Adds the part at the right end of the main rung, 13 columns wide. The second contact of a
// network thus covers columns 13 to 25, as right edges are exclusive.
void LayoutSeries(KvNetworkPart& p, std::size_t index, KvNetworkPart& part) {
    part.Bounds = {p.Bounds.right, p.Bounds.top, p.Bounds.right + kElementWidth, p.Bounds.top + kElementHeight};
    // The operand stands above the rung, so an operand with more rows than there are above it
    // pushes the whole rung down; a shorter one is set directly above the common rung.
    if (part.OperandRows > p.RungRow) {
        GrowTo(p, index, part.OperandRows);
        part.RungRow = part.OperandRows;
    } else {
        part.RungRow = p.RungRow;
    }
    // From top to bottom: the operand rows, the rung row and one row below it. One operand row on
    // rung 1 gives rows 0 to 2.
    part.SymbolRect = {part.Bounds.left, part.RungRow - part.OperandRows, part.Bounds.right, part.RungRow + 2};
    part.Bounds.bottom = part.SymbolRect.bottom;
    p.Bounds.right = part.Bounds.right;
}

// Puts a parallel branch below all that is there, as wide as the network so far. RungRow counts
// from the branch's own top: under a network of 3 rows, a one-row operand puts the rung at row 3 +
// 1 = 4.
void LayoutBranch(KvNetworkPart& p, KvNetworkPart& part) {
    part.Bounds = {p.Bounds.left, p.Bounds.bottom, p.Bounds.right, p.Bounds.bottom + kElementHeight};
    // Computed again because a branch can be wider than one element: across two contacts its
    // operand has 26 - 2 = 24 columns per row.
    part.OperandRows = ElementTextRows(Utf8ToCellText(part.Operand), part.Bounds.Width() - 2);
    part.RungRow = part.OperandRows;
    part.SymbolRect = {part.Bounds.left, part.Bounds.top, part.Bounds.left + kElementWidth,
                       part.Bounds.top + part.OperandRows + 2};
    part.Bounds.bottom = part.SymbolRect.bottom;
    p.Bounds.bottom = part.Bounds.bottom;
}

// Places a coil on the main rung or, when the part before it is right-justified too, under that
// part (q). It counts as RightJustified when no part without that flag follows, and Layout then
// moves it to the rail.
void LayoutCoil(KvNetworkPart& p, std::size_t index, KvNetworkPart& part) {
    KvNetworkPart* q = index > 0 && HasFlag(*p.Children[index - 1], kPartRJustif) ? p.Children[index - 1].get() : nullptr;
    bool more = false;
    for (std::size_t i = index + 1; i < p.Children.size(); ++i)
        more = more || !HasFlag(*p.Children[i], kPartRJustif);
    // A coil at the rail keeps its operand in one row and may grow past the rail instead: 20 cells
    // give a width of 22. With other parts behind it, the operand has to wrap within the element.
    const int w = std::max(kElementWidth, CellLength(part.Operand) + 2);
    const std::string cells = Utf8ToCellText(part.Operand);
    part.RightJustified = !more;
    if (!q) {
        part.Bounds = {p.Bounds.right, p.Bounds.top, p.Bounds.right + (more ? kElementWidth : w), p.Bounds.bottom};
        part.OperandRows = more ? ElementTextRows(cells, kElementWidth - 2) : 1;
    } else {
        part.Bounds = {q->Bounds.left, q->Bounds.bottom, more ? q->Bounds.right : q->Bounds.left + w,
                       q->Bounds.bottom + kElementHeight};
        part.OperandRows = more ? ElementTextRows(cells, part.Bounds.Width() - 2) : 1;
    }
    part.RungRow = part.OperandRows;
    // On the main rung the coil shares the network's rung row and may push it down. Under q it has
    // a rung of its own, counted from its own top.
    if (!q) {
        if (part.RungRow > p.RungRow)
            GrowTo(p, index, part.RungRow);
        else
            part.RungRow = p.RungRow;
        part.SymbolRect.top = part.RungRow - part.OperandRows;
    } else {
        part.SymbolRect.top = part.Bounds.top;
    }
    part.SymbolRect.left = part.Bounds.left;
    part.SymbolRect.right = part.Bounds.left + kElementWidth;
    part.SymbolRect.bottom = part.SymbolRect.top + part.OperandRows + 2;
    part.Bounds.bottom = part.SymbolRect.bottom;
    // The network grows by the symbol's width alone, not by a longer operand, so that the symbol
    // is what ends at the rail. A coil under q takes no further columns.
    if (!q)
        p.Bounds.right = part.Bounds.left + kElementWidth;
    // Branches may already reach lower than this coil, so the bottom must not shrink.
    p.Bounds.bottom = std::max(p.Bounds.bottom, part.Bounds.bottom);
}

// Parts without a ladder form (deferred operators, jumps, calls, returns, boxes): one text row each,
// under what is there.
void LayoutTextRow(KvNetworkPart& p, KvNetworkPart& part) {
    part.Bounds = {p.Bounds.left, p.Bounds.bottom, std::max(p.Bounds.right, p.Bounds.left + kElementWidth),
                   p.Bounds.bottom + 1};
    part.SymbolRect = part.Bounds;
    part.RungRow = 0;
    part.OperandRows = 1;
    p.Bounds.bottom = part.Bounds.bottom;
    p.Bounds.right = std::max(p.Bounds.right, part.Bounds.right);
}

// Has to agree with the choice of q in LayoutCoil: a coil laid out on the main rung is drawn as a
// series part, one laid out under another coil as a branch.
bool IsSeries(const KvNetworkPart& part, std::size_t index, const KvNetworkPart& p) {
    const int t = part.Type();
    if (t == lptLD || t == lptAND)
        return true;
    const bool coil = t == lptST || t == lptSET || t == lptRES;
    return coil && !(index > 0 && HasFlag(*p.Children[index - 1], kPartRJustif));
}

} // namespace

void KvNetwork::Layout() {
    if (Number != 0) {
        // Room for one operand row, the rung at row 1 and the row below it. The parts are then
        // placed in list order, each one relying on the bounds the earlier ones left.
        Bounds = {0, 0, 0, kElementHeight};
        RungRow = 1;
        for (std::size_t i = 0; i < Children.size(); ++i) {
            KvNetworkPart& part = *Children[i];
            switch (part.Type()) {
            case lptLD:
            case lptAND: LayoutSeries(*this, i, part); break;
            case lptOR: LayoutBranch(*this, part); break;
            case lptST:
            case lptSET:
            case lptRES: LayoutCoil(*this, i, part); break;
            default: LayoutTextRow(*this, part); break;
            }
        }
    } else {
        Bounds = {0, 0, 0, 0};
    }

    // Moves the coils at the end of the list to the rail. A contact at 0 to 13 and a coil at 13 to
    // 26 give d = 78 - 26 = 52, so the coil goes to 65 to 78.
    if (Bounds.right <= kRightRail - 1) {
        const int d = kRightRail - Bounds.right;
        std::size_t i = Children.size();
        while (i > 0 && Children[i - 1]->RightJustified) {
            KvNetworkPart& part = *Children[--i];
            part.Bounds.left += d;
            part.Bounds.right += d;
            part.SymbolRect.left += d;
            part.SymbolRect.right += d;
        }
        // The gap is closed by widening the last part that is not an OR, in the example the
        // contact to 0 to 65; its symbol stays in place. OR branches keep their width, since they
        // join the rung above at their own right end.
        while (i > 0) {
            KvNetworkPart& part = *Children[--i];
            if (part.Type() != lptOR) {
                part.Bounds.right += d;
                break;
            }
        }
        Bounds.right += d;
    }
    // Draw subtracts these spare rows again when it draws the rails.
    Bounds.bottom += kSpareRows;

    // Operands of coils at the rail may stick out: the coil of width 22, moved to column 65, needs
    // 87 columns.
    int width = Bounds.right;
    for (std::size_t i = Children.size(); i > 0 && Children[i - 1]->RightJustified; --i)
        width = std::max(width, Children[i - 1]->Bounds.right);
    const int rows = static_cast<int>(CommentLines.size()) + HeaderRows() + Bounds.bottom;
    // The cells are kept while their size fits. Their old contents do not matter, as Draw fills
    // them first.
    if (!Cells || Cells->Rows != rows || Cells->Cols != width)
        Cells = std::make_unique<KvIECDrawLines>(rows, width);
}

namespace {

void DrawSymbol(KvIECDrawLines& g, const KvNetworkPart& part, int y) {
    // The middle column of the symbol, 6 to the right of its left edge for a width of 13. The
    // colour goes into the high byte of each cell.
    const int s = part.SymbolRect.left + part.SymbolRect.Width() / 2;
    const int colour = part.GetColour() << 8;
    const bool negated = (part.Flags() & kPartNegated) != 0;
    std::uint16_t left = kCellCoilOpen;
    std::uint16_t middle = negated ? kCellNegation : kCellBlank;
    std::uint16_t right = kCellCoilClose;
    switch (part.Type()) {
    case lptLD:
    case lptAND:
    case lptOR:
        left = kCellContactClose;
        right = kCellContactOpen;
        break;
    // The letters of SET and RES take the middle cell, where the negation mark would otherwise
    // stand.
    case lptSET: middle = 'S'; break;
    case lptRES: middle = 'R'; break;
    default: break;
    }
    g.SetCell(s - 1, y, static_cast<std::uint16_t>(left | colour));
    g.SetCell(s, y, static_cast<std::uint16_t>(middle | colour));
    g.SetCell(s + 1, y, static_cast<std::uint16_t>(right | colour));
}

void HorizontalRun(KvIECDrawLines& g, int y, int from, int to, int colour) {
    for (int x = from; x <= to; ++x)
        g.SetCell(x, y, static_cast<std::uint16_t>(kCellHorizontal | colour << 8));
}

// Writes the operand, then the rung line across the part and the symbol last, because the line
// runs through the symbol's cells and would overwrite it.
void DrawSeries(KvIECDrawLines& g, const KvNetworkPart& part, int networkRight) {
    const int y = part.Bounds.top + part.RungRow;
    // The line of a coil at the rail ends with its symbol, since Bounds may be wider because of
    // the operand.
    const int e = part.RightJustified ? part.SymbolRect.right : part.Bounds.right;
    const KvCellRect& sr = part.SymbolRect;
    if (!part.RightJustified) {
        g.WriteTextInRect(part.Operand, 0, true, {sr.left + 1, sr.top, sr.right - 1, sr.top + part.OperandRows});
    } else {
        // Operands of 11 cells or more are not centred; they start at the left and may use the
        // full width of Bounds.
        const bool centre = CellLength(part.Operand) < sr.Width() - 2;
        g.WriteTextInRect(part.Operand, 0, centre, {sr.left + 1, sr.top, part.Bounds.right - 1, sr.top + part.OperandRows});
    }
    int from = part.Bounds.left;
    int to = e - 1;
    // Column 0 holds the left rail, so the line is merged into that cell and the run starts at 1.
    // The last column of the network is treated the same way below.
    if (from == 0) {
        from = 1;
        g.MergeLine(kLineFromRight, kKeepColour, 0, y);
    }
    const bool atRail = e == networkRight;
    if (atRail)
        --to;
    HorizontalRun(g, y, from, to, part.GetColour());
    if (atRail)
        g.MergeLine(kLineFromLeft, kKeepColour, e - 1, y);
    DrawSymbol(g, part, y);
}

// Up from the row above y, each blank merges a line from below until a cell that was not blank.
void JoinUp(KvIECDrawLines& g, int column, int y, bool colourFromJunction) {
    int row = y - 1;
    int junction = -1;
    for (; row >= 1; --row) {
        // MergeLine returns the cell as it was before, which tells a blank to pass through from a
        // line to stop at. Row 0 is never reached.
        const std::uint16_t old = g.MergeLine(kLineFromDown, kKeepColour, column, row);
        if (old != kCellBlank) {
            junction = row;
            break;
        }
        g.SetCell(column, row, static_cast<std::uint16_t>(CellWithoutColour(g.Cell(column, row)) | kLineColour << 8));
    }
    if (colourFromJunction && junction >= 0) {
        // Gives the connection the colour of the line it starts from, down to and including the
        // corner at y.
        const int colour = CellColour(g.Cell(column, junction));
        for (int r = junction; r <= y; ++r)
            g.SetCell(column, r, static_cast<std::uint16_t>(CellWithoutColour(g.Cell(column, r)) | colour << 8));
    }
}

// Draws a rung of its own below the main one and ties both ends to what is above. It needs the
// rails and the earlier parts to be drawn already, since it looks for them in the cells.
void DrawBranch(KvIECDrawLines& g, const KvNetworkPart& part) {
    const int y = part.Bounds.top + part.RungRow;
    const int e = part.RightJustified ? part.SymbolRect.right : part.Bounds.right;
    const KvCellRect& sr = part.SymbolRect;
    if (CellLength(part.Operand) < sr.Width() - 2)
        g.WriteTextInRect(part.Operand, 0, true, {sr.left + 1, sr.top, sr.right - 1, sr.top + part.OperandRows});
    else
        g.WriteTextInRect(part.Operand, 0, false, {sr.left + 1, sr.top, part.Bounds.right - 1, sr.top + part.OperandRows});

    // The left end sits in the last column of the part before, or on the rail for a branch at
    // column 0.
    const int c = part.Bounds.left == 0 ? 0 : part.Bounds.left - 1;
    // A blank cell means nothing passes here yet, so it becomes a corner with a line up. A cell
    // that holds a rail or another line only gets the extra arm.
    if (g.MergeLine(kLineFromRight, kKeepColour, c, y) == kCellBlank) {
        g.SetCell(c, y, static_cast<std::uint16_t>(kCellCornerUpRight | kLineColour << 8));
        JoinUp(g, c, y, true);
    }
    // A coil at 65 to 78 meets the rail in column 77 and needs no corner; an OR at 0 to 13 gets
    // one in column 12 and a line up.
    if (g.MergeLine(kLineFromLeft, kKeepColour, e - 1, y) == kCellBlank) {
        g.SetCell(e - 1, y, static_cast<std::uint16_t>(kCellCornerUpLeft | kLineColour << 8));
        JoinUp(g, e - 1, y, false);
    }
    HorizontalRun(g, y, part.Bounds.left == 0 ? 1 : part.Bounds.left, e - 2, part.GetColour());
    DrawSymbol(g, part, y);
}

void DrawTextRow(KvIECDrawLines& g, const KvNetworkPart& part) {
    std::string text = part.Element ? part.Element->Name : std::string();
    if (!part.Operand.empty())
        text += " " + part.Operand;
    // Starts at column 1 to leave the left rail untouched.
    g.WriteText(part.Bounds.top, 1, false, -1, 0, text);
}

} // namespace

// Paints the whole network into Cells: header, comment, rails, then the parts in list order.
// Returns 1 when Layout has not created the cells yet, otherwise 0.
int KvNetwork::Draw(bool powered) {
    if (!Cells)
        return 1;
    KvIECDrawLines& g = *Cells;
    g.Fill(kCellBlank, 0);
    int row = 0;
    if (Number != 0) {
        char header[16];
        // Network 12 gives "0012" and four blanks; the label starts at the column WriteText
        // returns.
        std::snprintf(header, sizeof header, "%04d    ", static_cast<int>(Number));
        int column = g.WriteText(0, 0, false, -1, 0, header);
        if (!Label.empty())
            g.WriteText(0, column, false, -1, 0, Label + ":");
        row = 1;
    }
    if (!CommentLines.empty())
        g.FillRect({0, row, std::min(kCommentWidth, g.Cols), row + static_cast<int>(CommentLines.size())}, kCellBlank, 1);
    for (const std::string& line : CommentLines)
        g.WriteText(row++, 0, false, -1, 1, line);
    // Network 0 carries just a comment: no rails, no rungs.
    if (Number == 0)
        return 0;

    // Addresses the rows of g from here on, so that the parts can be drawn with the row numbers of
    // Layout, which start at 0.
    KvIECDrawLines ladder(g, row);
    const int railColour = powered ? 5 : kLineColour;
    const int last = g.Cols - 1;
    // Bounds.bottom includes the two spare rows, so the last rail row is bottom - 3: for a single
    // rung of 3 rows, 5 - 3 = 2.
    for (int r = 0; r <= Bounds.bottom - 3; ++r) {
        ladder.SetCell(0, r, static_cast<std::uint16_t>(kCellVertical | railColour << 8));
        ladder.SetCell(last, r, static_cast<std::uint16_t>(kCellVertical | kLineColour << 8));
    }
    // A network without parts is shown as one unbroken line from rail to rail.
    if (Children.empty()) {
        ladder.MergeLine(kLineFromRight, kKeepColour, 0, 1);
        HorizontalRun(ladder, 1, 1, Bounds.right - 2, railColour);
        ladder.MergeLine(kLineFromLeft, kKeepColour, last, 1);
        return 0;
    }
    for (std::size_t i = 0; i < Children.size(); ++i) {
        const KvNetworkPart& part = *Children[i];
        const int t = part.Type();
        if (IsSeries(part, i, *this))
            DrawSeries(ladder, part, Bounds.right);
        else if (t == lptOR || t == lptST || t == lptSET || t == lptRES)
            DrawBranch(ladder, part);
        else
            DrawTextRow(ladder, part);
    }
    return 0;
}
