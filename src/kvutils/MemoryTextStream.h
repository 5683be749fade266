// In-memory character input over a text image (not owned).
#pragma once

#include <cstdint>

class MemoryTextStream {
public:
    enum {
        stateNoText = 1,
        stateEnd = 2,    // a read found no character
        stateFailed = 4, // a position out of range, an impossible step back
    };

    MemoryTextStream() = default;
    MemoryTextStream(const char* text, std::int32_t length) { Attach(text, length); }

    void Attach(const char* text, std::int32_t length);

    // The character's code 0..255, or -1 (with stateEnd) at the end.
    int Get() {
        if (m_nPosition < m_nLength)
            return static_cast<unsigned char>(m_pText[m_nPosition++]);
        m_nState |= stateEnd;
        return -1;
    }

    // The next character without taking it, or -1 at the end.
    int Peek() const {
        return m_nPosition < m_nLength ? static_cast<unsigned char>(m_pText[m_nPosition]) : -1;
    }

    void StepBack();
    void SetPosition(std::int32_t position) {
        if (position >= 0 && position <= m_nLength)
            m_nPosition = position;
        else
            m_nState |= stateFailed;
    }
    // A position the caller knows to be in range (found by reading the text): without SetPosition's test.
    void MoveTo(std::int32_t position) { m_nPosition = position; }
    std::int32_t GetPosition() const { return m_nPosition; }
    std::int32_t GetLength() const { return m_nLength; }
    const char* GetText() const { return m_pText; }

    // Up to the line end (taken, not stored) or the end of the text, at most size - 1 characters; the
    // rest of a longer line is left for the next read. False, without reading, unless the state is
    // empty; false with stateEnd when nothing was left.
    bool ReadLine(char* buffer, int size);

    std::uint32_t GetState() const { return m_nState; }
    void AddState(std::uint32_t bits) { m_nState |= bits; }
    void ClearState(std::uint32_t bits) { m_nState &= ~bits; }

private:
    const char* m_pText = nullptr;
    std::int32_t m_nPosition = 0;
    std::uint32_t m_nState = stateNoText;
    std::int32_t m_nLength = 0;
};
