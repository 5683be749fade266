#include "InputBuffer.h"

#include "platform/win/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

bool InputBuffer::LoadFile(const std::string& path)
{
    m_Text.clear();
    m_nCursor = 0;
    m_bHasText = false;
    int fd = platform::OpenFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    std::vector<char> text;
    // Sized once from the file: a large source is not copied again at every growth.
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.insert(text.end(), chunk, chunk + n);
    }
    ::close(fd);
    SetText(std::move(text));
    return true;
}

void InputBuffer::SetText(std::vector<char> text)
{
    m_Text = std::move(text);
    if (!m_Text.empty() && m_Text.back() == 0x1F)
        m_Text.pop_back();
    m_bMadeEmpty = m_Text.empty();
    if (m_bMadeEmpty)
        m_Text.push_back(0);
    m_nCursor = 0;
    m_bHasText = true;
}

bool InputBuffer::ReadLine(char* buffer, int size)
{
    m_bLineCut = false;
    m_nNulColumn = 0;
    if (size > 0)
        buffer[0] = 0;
    if (!m_bHasText || m_nCursor >= m_Text.size())
        return false;
    std::size_t end = m_nCursor;
    while (end < m_Text.size() && m_Text[end] != '\r' && m_Text[end] != '\n')
        ++end;
    std::size_t len = end - m_nCursor;
    if (const void* nul = m_bMadeEmpty ? nullptr : std::memchr(m_Text.data() + m_nCursor, 0, len))
        m_nNulColumn = static_cast<int>(static_cast<const char*>(nul) - (m_Text.data() + m_nCursor)) + 1;
    if (size > 0) {
        if (len > std::size_t(size - 1)) {
            len = std::size_t(size - 1); // a long line is cut, its rest dropped
            m_bLineCut = true;
        }
        std::copy(m_Text.begin() + static_cast<std::ptrdiff_t>(m_nCursor),
                  m_Text.begin() + static_cast<std::ptrdiff_t>(m_nCursor + len), buffer);
        buffer[len] = 0;
    }
    // Windows, Unix and old Macintosh line ends alike.
    if (end < m_Text.size()) {
        if (m_Text[end] == '\r' && end + 1 < m_Text.size() && m_Text[end + 1] == '\n')
            ++end;
        ++end;
    }
    m_nCursor = end;
    return true;
}
