/*
 * Writes codes and colours into one diagram line, changing either half of a cell without
 * disturbing the other. Fill is the one writer that lengthens the line; the others clip at its
 * end. Wires are drawn by merging: JoinAt asks Join which piece results from the present code plus
 * a new direction and stores it through SetChar, so the colour stays.
 */
#include "KvDrawBuffer.h"

#include <new>

KvDrawBuffer::KvDrawBuffer(int count) {
    if (count <= 0)
        return;
    try {
        m_Cells.assign(static_cast<std::size_t>(count), 0);
    } catch (const std::bad_alloc&) {
        // Running out of memory here leaves an empty buffer and no exception, whereas Resize
        // reports the same failure with KvDrawBufferError.
        m_Cells.clear();
    }
}

void KvDrawBuffer::Resize(int count) {
    try {
        m_Cells.resize(static_cast<std::size_t>(count < 0 ? 0 : count), 0);
    } catch (const std::bad_alloc&) {
        throw KvDrawBufferError("Not enougth memory for KvDrawBuffer buffer.");
    }
}

void KvDrawBuffer::Fill(int start, WORD code, int count, int colour) {
    if (start < 0 || count <= 0)
        return;
    if (start + count > GetCount())
        Resize(start + count);
    for (int i = start; i < start + count; ++i)
        m_Cells[i] = RelayCell(code, colour);
}

void KvDrawBuffer::PutText(int start, const char* text, int colour) {
    if (text == nullptr || start < 0)
        return;
    // The unsigned cast matters where char is signed: byte 0xC4 would otherwise be sign-extended
    // and masked to code 0x1C4, outside the character range 1-255.
    for (int i = start; *text != '\0' && i < GetCount(); ++i, ++text)
        m_Cells[i] = RelayCell(static_cast<unsigned char>(*text), colour);
}

void KvDrawBuffer::PutCells(int start, const WORD* codes, int colour) {
    if (codes == nullptr || start < 0)
        return;
    for (int i = start; *codes != 0 && i < GetCount(); ++i, ++codes)
        m_Cells[i] = RelayCell(*codes, colour);
}

void KvDrawBuffer::SetChar(int start, WORD code, int count) {
    // A negative start is clipped without shifting the end: start -2 with count 5 changes cells 0
    // to 2.
    for (int i = start < 0 ? 0 : start; i < start + count && i < GetCount(); ++i)
        m_Cells[i] = static_cast<WORD>((m_Cells[i] & 0xFE00) | (code & 0x1FF));
}

void KvDrawBuffer::SetColour(int start, int colour, int count) {
    for (int i = start < 0 ? 0 : start; i < start + count && i < GetCount(); ++i)
        m_Cells[i] = RelayCell(RelayCellCode(m_Cells[i]), colour);
}

// Wires build up one direction at a time: a blank joined from 'R' gives RLP_H, then 'D' gives
// RLP_DOWN_T, then 'U' gives RLP_CROSS. A direction the piece already has changes nothing, and
// codes without a case, such as text characters or RLP_HH, come back as they are.
WORD KvDrawBuffer::Join(int index, char direction) const {
    const WORD code = GetCode(index);
    const bool horizontal = direction == 'L' || direction == 'R';
    switch (code) {
    case ' ':
        return horizontal ? RLP_H : RLP_V;
    case RLP_H:
        return direction == 'U' ? RLP_UP_T : direction == 'D' ? RLP_DOWN_T : code;
    case RLP_V:
        return direction == 'L' ? RLP_LEFT_T : direction == 'R' ? RLP_RIGHT_T : code;
    case RLP_DOWN_T:
        return direction == 'U' ? RLP_CROSS : code;
    case RLP_UP_T:
        return direction == 'D' ? RLP_CROSS : code;
    case RLP_RIGHT_T:
        return direction == 'L' ? RLP_CROSS : code;
    case RLP_LEFT_T:
        return direction == 'R' ? RLP_CROSS : code;
    case RLP_TOP_LEFT:
        return direction == 'U' ? RLP_RIGHT_T : direction == 'L' ? RLP_DOWN_T : code;
    case RLP_TOP_RIGHT:
        return direction == 'U' ? RLP_LEFT_T : direction == 'R' ? RLP_DOWN_T : code;
    case RLP_BOT_LEFT:
        return direction == 'D' ? RLP_RIGHT_T : direction == 'L' ? RLP_UP_T : code;
    case RLP_BOT_RIGHT:
        return direction == 'D' ? RLP_LEFT_T : direction == 'R' ? RLP_UP_T : code;
    default:
        return code;
    }
}
