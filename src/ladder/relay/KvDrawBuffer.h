// One line of the relay diagram before it is painted: 16-bit cells, each a code (bits 0-8) and a
// colour index (bits 9-15). Code 0 ends the drawn line, 1-255 are cell characters (the cell code
// page, kvutils/KvCellCodePage.h), 256-269 line pieces that the painter draws as strokes.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

inline constexpr WORD RLP_H = 256; // ─
inline constexpr WORD RLP_HH = 257; // ═
inline constexpr WORD RLP_UP_T = 258; // ┴
inline constexpr WORD RLP_DOWN_T = 259; // ┬
inline constexpr WORD RLP_V = 260; // │
inline constexpr WORD RLP_LEFT_T = 261; // ┤
inline constexpr WORD RLP_LEFT_T2 = 262; // ╣
inline constexpr WORD RLP_RIGHT_T = 263; // ├
inline constexpr WORD RLP_RIGHT_T2 = 264; // ╠
inline constexpr WORD RLP_CROSS = 265; // ┼
inline constexpr WORD RLP_TOP_LEFT = 266; // ┌
inline constexpr WORD RLP_TOP_RIGHT = 267; // ┐
inline constexpr WORD RLP_BOT_LEFT = 268; // └
inline constexpr WORD RLP_BOT_RIGHT = 269; // ┘

constexpr WORD RelayCell(WORD code, int colour) { return static_cast<WORD>((code & 0x1FF) | ((colour & 0x7F) << 9)); }
constexpr WORD RelayCellCode(WORD cell) { return cell & 0x1FF; }
constexpr int RelayCellColour(WORD cell) { return cell >> 9; }

// Raised when a buffer cannot grow.
class KvDrawBufferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class KvDrawBuffer {
public:
    explicit KvDrawBuffer(int count = 0);

    int GetCount() const { return static_cast<int>(m_Cells.size()); }
    WORD GetCell(int index) const { return index >= 0 && index < GetCount() ? m_Cells[index] : 0; }
    WORD GetCode(int index) const { return RelayCellCode(GetCell(index)); }
    int GetColour(int index) const { return RelayCellColour(GetCell(index)); }
    const WORD* GetCells() const { return m_Cells.data(); }

    // Grows the buffer first when the cells reach past its end.
    void Fill(int start, WORD code, int count, int colour);
    // New cells are zero; raises KvDrawBufferError when memory runs out.
    void Resize(int count);
    // Writes as far as the buffer reaches. text is cell codes (one byte a cell), ended by 0 or its end.
    void PutText(int start, const char* text, int colour);
    void PutCells(int start, const WORD* codes, int colour);
    void SetChar(int start, WORD code, int count);
    void SetColour(int start, int colour, int count);
    // The code of the cell after a wire from direction 'L', 'R', 'U' or 'D' is added to it.
    WORD Join(int index, char direction) const;
    // Joins in place, keeping the colour.
    void JoinAt(int index, char direction) { SetChar(index, Join(index, direction), 1); }

private:
    std::vector<WORD> m_Cells;
};

// The buffers of one view, one per diagram line.
using KvRelayLineCollection = std::vector<std::unique_ptr<KvDrawBuffer>>;
