#include "InputBuffer.h"

#include "WordScan.h"
#include "kvutils/KvBlock.h"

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
    // Read straight into a buffer sized once from the file, its pages brought in at once: a large
    // source is neither copied again nor faulted in a page at a time.
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && st.st_size > 0;
    if (sized) {
        const std::size_t expected = static_cast<std::size_t>(st.st_size);
        text.reserve(expected + 1);
        KvPrefaultPages(text.data(), expected);
        text.resize(expected);
    }
    std::size_t used = 0;
    if (sized && S_ISREG(st.st_mode)) {
        // A regular file read whole in one call: asked for one byte more than its size, a shorter
        // answer is its end. A full answer means it grew: the rest is read on below.
        text.push_back(0);
        const ssize_t n = ::read(fd, text.data(), text.size());
        if (n < 0) {
            ::close(fd);
            return false;
        }
        used = static_cast<std::size_t>(n);
        if (used < text.size()) {
            text.resize(used);
            ::close(fd);
            SetText(std::move(text));
            return true;
        }
    }
    for (;;) {
        ssize_t n;
        if (used < text.size()) {
            n = ::read(fd, text.data() + used, text.size() - used);
            if (n > 0)
                used += static_cast<std::size_t>(n);
        } else {
            // Past the size the file had (it grows, or tells none): on in chunks until its end.
            char chunk[65536];
            n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                text.insert(text.end(), chunk, chunk + n);
                used += static_cast<std::size_t>(n);
            }
        }
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
    }
    text.resize(used);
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
    m_nTextLength = 0;
    if (size > 0)
        buffer[0] = 0;
    if (!m_bHasText || m_nCursor >= m_Text.size())
        return false;
    const char* const line = m_Text.data() + m_nCursor;
    const char* const textEnd = m_Text.data() + m_Text.size();
    // One pass finds the line's end and its first NUL: every byte above CR is plain text, and
    // whole words of it are passed over.
    const char* end = line;
    const char* nul = nullptr;
    while (end < textEnd) {
        if (textEnd - end >= 8) {
            const std::uint64_t marks = wordscan::BytesBelow(wordscan::Load(end), '\r' + 1);
            if (!marks) {
                end += 8;
                continue;
            }
            end += wordscan::FirstMarked(marks);
        }
        const unsigned char c = static_cast<unsigned char>(*end);
        if (c == '\n' || c == '\r')
            break;
        if (c == 0 && !nul)
            nul = end;
        ++end;
    }
    std::size_t len = static_cast<std::size_t>(end - line);
    if (nul && !m_bMadeEmpty)
        m_nNulColumn = static_cast<int>(nul - line) + 1;
    if (size > 0) {
        if (len > std::size_t(size - 1)) {
            len = std::size_t(size - 1); // a long line is cut, its rest dropped
            m_bLineCut = true;
        }
        wordscan::CopyLine(buffer, line, len);
        buffer[len] = 0;
        const std::size_t beforeNul = nul ? static_cast<std::size_t>(nul - line) : len;
        m_nTextLength = beforeNul < len ? beforeNul : len;
    }
    // Windows, Unix and old Macintosh line ends alike.
    if (end < textEnd) {
        if (*end == '\r' && end + 1 < textEnd && end[1] == '\n')
            ++end;
        ++end;
    }
    m_nCursor = static_cast<std::size_t>(end - m_Text.data());
    return true;
}
