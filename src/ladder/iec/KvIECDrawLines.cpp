/*
 * Holds a ladder network as a flat, row-by-row array of 16-bit cells and draws into it with fills,
 * text and line ends. The low byte of a cell is its character, bits 8 to 11 its colour and the top
 * four bits its line shape; the writers differ in which of these they preserve. Lines grow cell by
 * cell through MergeLine, which turns meeting lines into branches and crosses. A grid owns its
 * array or is a window on the lower rows of another, whose cells it then changes directly.
 */
#include "KvIECDrawLines.h"

#include "kvutils/KvCellCodePage.h"
#include "platform/win/KvAssert.h"

namespace {

constexpr const char* kSource = "KvIECDrawLines";

// Bits 8 to 11 of value must be clear, since the colour is ORed in: 0x102D with colour 3 gives
// 0x132D.
std::uint16_t WithColour(std::uint16_t value, int colour) {
    return static_cast<std::uint16_t>(value | (colour & 0xF) << 8);
}

struct MergeRow {
    std::uint16_t from;
    std::uint16_t to[4]; // up, right, down, left
};

// A cell holding from, met by a line end from direction d, becomes to[d], so the columns must
// follow the kLineFrom constants. A horizontal line met from above becomes kCellBranchUp; met from
// the left it stays as it is.
constexpr MergeRow kMerges[] = {
    {kCellVertical, {kCellVertical, kCellBranchRight, kCellVertical, kCellBranchLeft}},
    {kCellHorizontal, {kCellBranchUp, kCellHorizontal, kCellBranchDown, kCellHorizontal}},
    {kCellBranchLeft, {kCellBranchLeft, kCellCross, kCellBranchLeft, kCellBranchLeft}},
    {kCellBranchRight, {kCellBranchRight, kCellBranchRight, kCellBranchRight, kCellCross}},
    {kCellBranchUp, {kCellBranchUp, kCellBranchUp, kCellCross, kCellBranchUp}},
    {kCellBranchDown, {kCellCross, kCellBranchDown, kCellBranchDown, kCellBranchDown}},
    {kCellCross, {kCellCross, kCellCross, kCellCross, kCellCross}},
    {kCellCornerRightDown, {kCellBranchRight, kCellCornerRightDown, kCellCornerRightDown, kCellBranchDown}},
    {kCellCornerUpRight, {kCellCornerUpRight, kCellCornerUpRight, kCellBranchRight, kCellBranchUp}},
    {kCellCornerLeftDown, {kCellBranchLeft, kCellBranchDown, kCellCornerLeftDown, kCellCornerLeftDown}},
    {kCellCornerUpLeft, {kCellCornerUpLeft, kCellBranchUp, kCellBranchLeft, kCellCornerUpLeft}},
};

} // namespace

KvIECDrawLines::KvIECDrawLines(int rows, int cols)
    : Rows(rows > 0 ? rows : 0), Cols(cols > 0 ? cols : 0), CellCount(Rows * Cols), OwnsData(true) {
    owned_ = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(CellCount > 0 ? CellCount : 1));
    Data = owned_.get();
    Fill(kCellBlank, 0);
}

// A start past the end is clamped and gives a view of no rows. owned_ stays empty here, so grid
// must outlive the view.
KvIECDrawLines::KvIECDrawLines(KvIECDrawLines& grid, int firstRow) : Cols(grid.Cols) {
    const int first = firstRow < 0 ? 0 : (firstRow > grid.Rows ? grid.Rows : firstRow);
    Rows = grid.Rows - first;
    CellCount = Rows * Cols;
    Data = grid.Data + static_cast<std::ptrdiff_t>(first) * Cols;
}

// Column comes first here, in SetCell and in MergeLine, but row comes first in FillRun, SetChars
// and WriteText; swapped arguments still compile.
std::uint16_t KvIECDrawLines::Cell(int column, int row) const {
    return Inside(column, row) ? Data[row * Cols + column] : 0;
}

void KvIECDrawLines::SetCell(int column, int row, std::uint16_t value) {
    if (Inside(column, row))
        Data[row * Cols + column] = value;
}

void KvIECDrawLines::Fill(std::uint16_t value, int colour) {
    for (int i = 0; i < CellCount; ++i)
        Data[i] = WithColour(value, colour);
}

void KvIECDrawLines::FillRect(const KvCellRect& rect, std::uint16_t value, int colour) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    KV_ASSERT(rect.left >= 0 && rect.top >= 0 && rect.right <= Cols && rect.bottom <= Rows, kSource);
    for (int row = rect.top; row < rect.bottom; ++row)
        for (int column = rect.left; column < rect.right; ++column)
            Data[row * Cols + column] = WithColour(value, colour);
}

void KvIECDrawLines::FillRun(int row, int column, int count, int colour, std::uint16_t value) {
    if (count <= 0)
        return;
    // Only the end of the whole grid bounds the run: with 10 columns, 4 cells from row 1, column 8
    // are indexes 18 to 21, the last two in row 2.
    KV_ASSERT(row >= 0 && column >= 0 && row * Cols + column + count <= CellCount, kSource);
    for (int i = 0; i < count; ++i)
        Data[row * Cols + column + i] = WithColour(value, colour);
}

void KvIECDrawLines::SetChars(int row, int column, int count, char character) {
    if (count <= 0)
        return;
    KV_ASSERT(row >= 0 && column >= 0 && row * Cols + column + count <= CellCount, kSource);
    for (int i = 0; i < count; ++i) {
        std::uint16_t& cell = Data[row * Cols + column + i];
        // The mask keeps the colour and drops the line shape; the unsigned cast stops a negative
        // char from spreading into the upper bits.
        cell = static_cast<std::uint16_t>((cell & 0x0F00) | static_cast<std::uint8_t>(character));
    }
}

void KvIECDrawLines::Put(std::uint16_t& cell, std::uint8_t code, int colour) {
    if (colour == kKeepColour)
        cell = static_cast<std::uint16_t>((cell & 0x0F00) | code);
    else
        cell = static_cast<std::uint16_t>((cell & 0xFF00) | (colour & 0xF) << 8 | code);
}

int KvIECDrawLines::WriteText(int row, int column, bool pad, int length, int colour, const std::string& text) {
    if (row < 0 || row >= Rows || column < 0 || column >= Cols)
        return 0;
    const std::string cells = Utf8ToCellText(text);
    const int wanted = length < 0 ? static_cast<int>(cells.size()) : length;
    const int room = Cols - column;
    const int count = wanted < room ? wanted : room;
    int written = 0;
    // With 20 columns, column 15, length 8 and the text AB, count is 5: two characters are written
    // here and padding adds three blanks.
    for (; written < count && written < static_cast<int>(cells.size()); ++written)
        Put(Data[row * Cols + column + written], static_cast<std::uint8_t>(cells[static_cast<std::size_t>(written)]),
            colour);
    if (!pad)
        return written;
    for (; written < count; ++written)
        Put(Data[row * Cols + column + written], ' ', colour);
    return length < 0 ? written : length;
}

void KvIECDrawLines::WriteTextInRect(const std::string& text, int colour, bool centre, const KvCellRect& rect) {
    if (rect.left >= Cols || rect.top >= Rows)
        return;
    const KvCellRect clipped{rect.left < 0 ? 0 : rect.left, rect.top < 0 ? 0 : rect.top,
                             rect.right > Cols ? Cols : rect.right, rect.bottom > Rows ? Rows : rect.bottom};
    // The fill sets the colour first, so the characters below can be put with kKeepColour.
    FillRect(clipped, kCellBlank, colour);
    const std::string cells = Utf8ToCellText(text);
    const int length = static_cast<int>(cells.size());
    int start = rect.left;
    // 5 characters in a width of 13 start 4 cells in. Longer text starts at the left edge and runs
    // on in the next row, broken wherever the row ends.
    if (centre && length < rect.Width() - 1)
        start = rect.left + (rect.Width() - length) / 2;
    std::size_t next = 0;
    for (int row = clipped.top; row < clipped.bottom && next < cells.size(); ++row)
        for (int column = start < 0 ? 0 : start; column < clipped.right && next < cells.size(); ++column)
            Put(Data[row * Cols + column], static_cast<std::uint8_t>(cells[next++]), kKeepColour);
}

std::uint16_t KvIECDrawLines::MergeLine(int direction, int colour, int column, int row) {
    if (!Inside(column, row) || direction < 0 || direction > 3)
        return 0;
    std::uint16_t& cell = Data[row * Cols + column];
    const std::uint16_t old = CellWithoutColour(cell);
    // This plain line stands when the table has no row for the old cell, as for a blank or a
    // letter.
    std::uint16_t merged = direction == kLineFromUp || direction == kLineFromDown ? kCellVertical : kCellHorizontal;
    for (const MergeRow& m : kMerges)
        if (m.from == old)
            merged = m.to[direction];
    // Keeping the colour, a line from above turns 0x132D into 0x332B and returns 0x102D.
    const int keep = colour == kKeepColour ? CellColour(cell) : colour;
    cell = WithColour(merged, keep);
    return old;
}

std::string KvIECDrawLines::RowText(int row) const {
    std::string text;
    if (row < 0 || row >= Rows)
        return text;
    for (int column = 0; column < Cols; ++column) {
        const auto code = static_cast<char>(Data[row * Cols + column] & 0xFF);
        if (code == 0)
            break;
        text += code;
    }
    return text;
}
