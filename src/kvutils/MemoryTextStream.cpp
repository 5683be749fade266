/*
 * Moves a position over borrowed text and records the end and errors as state bits, which stay set
 * until cleared or until the next Attach.
 */
#include "MemoryTextStream.h"

void MemoryTextStream::Attach(const char* text, std::int32_t length) {
    m_pText = text;
    m_nPosition = 0;
    m_nState = 0;
    m_nLength = length < 0 ? 0 : length;
    if (text == nullptr) {
        m_nLength = 0;
        m_nState = stateNoText;
    }
}

void MemoryTextStream::StepBack() {
    if (m_nState == 0 && m_nPosition > 0)
        --m_nPosition;
    else
        m_nState |= stateFailed;
}

bool MemoryTextStream::ReadLine(char* buffer, int size) {
    if (m_nState != 0 || buffer == nullptr || size <= 0)
        return false;
    if (m_nPosition >= m_nLength) {
        m_nState |= stateEnd;
        buffer[0] = '\0';
        return false;
    }
    int stored = 0;
    // With size 4, "abc\n" reads as "abc" and then as an empty line, since the full buffer leaves
    // the line end untaken.
    while (stored < size - 1 && m_nPosition < m_nLength) {
        char c = m_pText[m_nPosition++];
        if (c == '\n')
            break;
        buffer[stored++] = c;
    }
    buffer[stored] = '\0';
    return true;
}
