// One open source file, held whole in memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class InputBuffer {
public:
    // Empty: no text (the file could not be read).
    InputBuffer() = default;
    explicit InputBuffer(std::vector<char> text) { SetText(std::move(text)); }

    // Reads the file whole; false (and no text) when it cannot be opened or read.
    bool LoadFile(const std::string& path);
    // A final byte 0x1F is dropped; an empty text becomes one NUL byte (one empty line).
    void SetText(std::vector<char> text);

    // The next line without its end (CR LF, LF or CR), cut to size - 1 characters. False when
    // the text is used up. What the buffer cannot show is told by the two below.
    bool ReadLine(char* buffer, int size);
    // The last line read was longer than the buffer and lost its rest.
    bool WasLineCut() const { return m_bLineCut; }
    // The 1-based column of the first NUL byte of the last line read (where its text ends for the
    // compiler), 0 when it has none.
    int GetNulColumn() const { return m_nNulColumn; }
    // The length of what the buffer holds as a string after the last read: the reader need not
    // measure it again.
    std::size_t GetTextLength() const { return m_nTextLength; }

    bool HasText() const { return m_bHasText; }
    std::size_t GetRemaining() const { return m_Text.size() - m_nCursor; }
    std::size_t GetLength() const { return m_Text.size(); }

private:
    std::vector<char> m_Text;
    std::size_t m_nCursor = 0;
    bool m_bHasText = false;
    bool m_bMadeEmpty = false; // the NUL of an empty text is no byte of the file
    bool m_bLineCut = false;
    int m_nNulColumn = 0;
    std::size_t m_nTextLength = 0;
};
