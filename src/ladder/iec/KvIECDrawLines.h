// The semigraphic cell grid of an IEC ladder network: a cell holds a character (a cell code of
// kvutils/KvCellCodePage.h), a colour index and a line shape; line ends merge into junctions where they
// meet. The rows are also the view's text lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Cell coordinates; right and bottom exclusive.
struct KvCellRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t Width() const { return right - left; }
    friend bool operator==(const KvCellRect&, const KvCellRect&) = default;
};

// Whole cells without their colour: shape × 0x1000 + character.
enum : std::uint16_t {
    kCellBlank = 0x0020,
    kCellHorizontal = 0x102D,
    kCellVertical = 0x107C,
    kCellBranchLeft = 0x102B,
    kCellBranchRight = 0x202B,
    kCellBranchUp = 0x302B,
    kCellBranchDown = 0x402B,
    kCellCross = 0x502B,
    kCellCornerRightDown = 0x602B,
    kCellCornerUpRight = 0x702B,
    kCellCornerLeftDown = 0x802B,
    kCellCornerUpLeft = 0x902B,
    kCellCoilOpen = 0x1028,
    kCellCoilClose = 0x1029,
    kCellContactOpen = 0x105B,
    kCellContactClose = 0x105D,
    kCellNegation = 0x102F,
};

// Directions of MergeLine.
enum : int { kLineFromUp = 0, kLineFromRight = 1, kLineFromDown = 2, kLineFromLeft = 3 };

// Colour 9 given to a writing operation keeps each cell's colour.
constexpr int kKeepColour = 9;

class KvIECDrawLines {
public:
    KvIECDrawLines(int rows, int cols);
    // The cells of grid from firstRow on, shared (not owned).
    KvIECDrawLines(KvIECDrawLines& grid, int firstRow);
    KvIECDrawLines(const KvIECDrawLines&) = delete;
    KvIECDrawLines& operator=(const KvIECDrawLines&) = delete;

    void Fill(std::uint16_t value, int colour);
    void FillRect(const KvCellRect& rect, std::uint16_t value, int colour);
    void FillRun(int row, int column, int count, int colour, std::uint16_t value);
    void SetChars(int row, int column, int count, char character);
    // Up to length characters of a UTF-8 text (-1: all), one cell per character, cut at the right edge;
    // pad fills the rest of the length with blanks. The cells written.
    int WriteText(int row, int column, bool pad, int length, int colour, const std::string& text);
    void WriteTextInRect(const std::string& text, int colour, bool centre, const KvCellRect& rect);
    // Lays the end of a line coming from direction into a cell; the cell's old value without its
    // colour, 0 outside the grid.
    std::uint16_t MergeLine(int direction, int colour, int column, int row);
    // The low bytes of a row: Cols cell codes, cut at the first zero byte.
    std::string RowText(int row) const;

    std::uint16_t Cell(int column, int row) const;
    void SetCell(int column, int row, std::uint16_t value);

    std::int32_t Rows = 0;
    std::int32_t Cols = 0;
    std::int32_t CellCount = 0;
    std::uint16_t* Data = nullptr;
    bool OwnsData = false;

private:
    bool Inside(int column, int row) const { return column >= 0 && column < Cols && row >= 0 && row < Rows; }
    void Put(std::uint16_t& cell, std::uint8_t code, int colour);

    std::unique_ptr<std::uint16_t[]> owned_;
};

// A cell's parts.
inline int CellColour(std::uint16_t cell) { return cell >> 8 & 0xF; }
inline std::uint16_t CellWithoutColour(std::uint16_t cell) { return cell & 0xF0FF; }
