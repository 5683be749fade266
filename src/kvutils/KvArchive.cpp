/*
 * Stores and loads binary values through a file descriptor, low byte first on every platform. The
 * typed operators go through Write or Read, which collect failures in m_nError instead of
 * stopping, so a caller can run a whole series and look at the error afterwards. Strings carry a
 * 32-bit length in front, and a reader has to take values in the order and sizes in which they
 * were written.
 */
#include "KvArchive.h"

#include "platform/win/KvByteOrder.h"
#include "KvTemplateHeaders.h"

#include "platform/win/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

KvArchive::KvArchive(const char* path, int mode, int /*bufferSize*/, void* /*buffer*/) : m_nMode(mode) {
    if (path == nullptr)
        return;
    int flags = O_RDONLY;
    // Tested before store and against the full mask, so a mode with only some of the append bits
    // does not count. There is no O_CREAT here: appending to a missing file gives no handle.
    if ((mode & append) == append)
        flags = O_RDWR | O_APPEND;
    else if (mode & store)
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    // A failed open sets no error here; the first Write or Read of at least one byte does.
    do
        m_hFile = platform::OpenFile(path, flags | O_CLOEXEC, 0666);
    while (m_hFile == -1 && errno == EINTR);
}

KvArchive::KvArchive(int hFile, int mode) : m_hFile(hFile), m_nMode(mode) {}

KvArchive::~KvArchive() {
    // A handle passed to the second constructor is closed as well, unless the mode contains
    // dontClose.
    if (m_hFile != -1 && (m_nMode & dontClose) == 0)
        ::close(m_hFile);
}

void KvArchive::Write(const void* data, std::uint32_t count) {
    KV_ASSERT(IsStoring(), kKvArchiveHeader);
    if (count == 0)
        return;
    if (m_hFile == -1) {
        m_nError |= errWriteFailed;
        return;
    }
    if (platform::WriteAll(m_hFile, data, count) != 0)
        m_nError |= errWriteFailed;
}

std::uint32_t KvArchive::Read(void* data, std::uint32_t count) {
    KV_ASSERT(IsLoading(), kKvArchiveHeader);
    std::uint32_t done = 0;
    auto p = static_cast<char*>(data);
    while (done < count && m_hFile != -1) {
        // A read may deliver less than was asked, from a pipe for instance, so the loop goes on
        // until the count is reached.
        ssize_t n = ::read(m_hFile, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the file and a real error end the same way, as a short read; the bytes that
        // did arrive stay in data and are counted.
        if (n <= 0)
            break;
        done += static_cast<std::uint32_t>(n);
    }
    if (done < count)
        m_nError |= errShortRead;
    return done;
}

void KvArchive::StepBack(std::uint32_t count) {
    KV_ASSERT(IsLoading() || IsAppending(), kKvArchiveHeader);
    // The count is widened to off_t before the sign changes; negated as a 32-bit unsigned value, 4
    // would become 4294967292. A step to before the start of the file fails and sets errDamaged.
    if (m_hFile == -1 || ::lseek(m_hFile, -static_cast<off_t>(count), SEEK_CUR) == -1)
        m_nError |= errDamaged;
}

KvArchive& KvArchive::Put8(std::uint8_t v) {
    Write(&v, 1);
    return *this;
}

KvArchive& KvArchive::Put16(std::uint16_t v) {
    unsigned char b[2];
    // The value 0x1234 goes out as the bytes 34 12.
    KvStoreLE16(b, v);
    Write(b, 2);
    return *this;
}

KvArchive& KvArchive::Put32(std::uint32_t v) {
    unsigned char b[4];
    KvStoreLE32(b, v);
    Write(b, 4);
    return *this;
}

KvArchive& KvArchive::operator<<(float v) {
    // The bit pattern is stored, not a converted number: 1.0f is 0x3F800000 and goes out as 00 00
    // 80 3F.
    return Put32(std::bit_cast<std::uint32_t>(v));
}

// The operators decode from local bytes and only when this is true, so after a short read their
// variable keeps its former value.
bool KvArchive::Get(void* data, std::uint32_t count) {
    return Read(data, count) == count;
}

KvArchive& KvArchive::operator>>(char& v) {
    unsigned char b;
    if (Get(&b, 1))
        v = static_cast<char>(b);
    return *this;
}

KvArchive& KvArchive::operator>>(signed char& v) {
    unsigned char b;
    if (Get(&b, 1))
        v = static_cast<signed char>(b);
    return *this;
}

KvArchive& KvArchive::operator>>(unsigned char& v) {
    unsigned char b;
    if (Get(&b, 1))
        v = b;
    return *this;
}

KvArchive& KvArchive::operator>>(bool& v) {
    unsigned char b;
    if (Get(&b, 1))
        v = b != 0;
    return *this;
}

KvArchive& KvArchive::operator>>(std::int16_t& v) {
    unsigned char b[2];
    if (Get(b, 2))
        v = static_cast<std::int16_t>(KvLoadLE16(b));
    return *this;
}

KvArchive& KvArchive::operator>>(std::uint16_t& v) {
    unsigned char b[2];
    if (Get(b, 2))
        v = KvLoadLE16(b);
    return *this;
}

KvArchive& KvArchive::operator>>(std::int32_t& v) {
    unsigned char b[4];
    if (Get(b, 4))
        v = static_cast<std::int32_t>(KvLoadLE32(b));
    return *this;
}

bool KvArchive::ReadInt32(std::int32_t& v) {
    unsigned char b[4];
    if (!Get(b, 4))
        return false;
    v = static_cast<std::int32_t>(KvLoadLE32(b));
    return true;
}

KvArchive& KvArchive::operator>>(std::uint32_t& v) {
    unsigned char b[4];
    if (Get(b, 4))
        v = KvLoadLE32(b);
    return *this;
}

KvArchive& KvArchive::operator>>(float& v) {
    unsigned char b[4];
    if (Get(b, 4))
        v = std::bit_cast<float>(KvLoadLE32(b));
    return *this;
}

void KvArchive::WriteString(const char* text) {
    if (!IsStoring())
        return;
    if (text == nullptr) {
        // A null pointer gets the length -1, which keeps it apart from an empty string with length
        // 0.
        Put32(0xFFFFFFFFu);
        return;
    }
    std::size_t length = std::strlen(text);
    Put32(static_cast<std::uint32_t>(length));
    // No terminating zero is written: "abc" takes 7 bytes, four for the length and three for the
    // text.
    Write(text, static_cast<std::uint32_t>(length));
}

void KvArchive::WriteString(const std::string& text) {
    if (!IsStoring())
        return;
    Put32(static_cast<std::uint32_t>(text.size()));
    Write(text.data(), static_cast<std::uint32_t>(text.size()));
}

bool KvArchive::ReadLength(std::int32_t& length) {
    unsigned char b[4];
    if (!Get(b, 4))
        return false;
    length = static_cast<std::int32_t>(KvLoadLE32(b));
    // -1 is the valid mark of a null string; anything lower cannot come from WriteString's null
    // case and is reported as damage.
    if (length < -1) {
        m_nError |= errDamaged;
        return false;
    }
    return true;
}

void KvArchive::Skip(std::uint32_t count) {
    char scratch[4096];
    while (count > 0) {
        std::uint32_t chunk = std::min<std::uint32_t>(count, sizeof scratch);
        // Reading instead of seeking also works on a pipe, and it notices a file that ends too
        // early, which a seek past the end would not.
        if (Read(scratch, chunk) != chunk)
            return;
        count -= chunk;
    }
}

char* KvArchive::ReadString(char* buffer, int capacity) {
    // Terminated at once, so a null string or an unreadable length leaves an empty text in the
    // buffer.
    if (buffer != nullptr && capacity > 0)
        buffer[0] = '\0';
    std::int32_t length;
    if (!ReadLength(length) || length == -1)
        return buffer;
    std::uint32_t wanted = static_cast<std::uint32_t>(length);
    std::uint32_t fits = (buffer != nullptr && capacity > 0) ? static_cast<std::uint32_t>(capacity - 1) : 0;
    std::uint32_t take = std::min(wanted, fits);
    std::uint32_t got = take > 0 ? Read(buffer, take) : 0;
    if (buffer != nullptr && capacity > 0)
        buffer[got] = '\0';
    // The rest is passed over so that the next value is read from its right place. With length 10
    // and capacity 5, four bytes are kept and six skipped. After a short read there is nothing
    // left to skip.
    if (got == take && wanted > take)
        Skip(wanted - take);
    return buffer;
}

char* KvArchive::ReadNewString() {
    std::int32_t length;
    if (!ReadLength(length) || length == -1)
        return nullptr;
    // A damaged length must not make us allocate gigabytes up front: grow while the bytes arrive.
    std::uint32_t wanted = static_cast<std::uint32_t>(length);
    std::uint32_t capacity = std::min<std::uint32_t>(wanted, 1u << 20);
    std::unique_ptr<char[]> text(new char[capacity + 1]);
    std::uint32_t got = 0;
    while (got < wanted) {
        if (got == capacity) {
            // A text of 3 MiB is held in 1, 2 and then 3 MiB. The length is below 2^31, so the
            // doubling fits into 32 bits.
            std::uint32_t bigger = std::min<std::uint32_t>(wanted, capacity * 2);
            std::unique_ptr<char[]> grown(new char[bigger + 1]);
            std::memcpy(grown.get(), text.get(), got);
            text = std::move(grown);
            capacity = bigger;
        }
        std::uint32_t n = Read(text.get() + got, capacity - got);
        got += n;
        if (n == 0)
            break;
        if (got < capacity && got < wanted)
            break; // Read already flagged the short read
    }
    text[got] = '\0';
    // The caller owns the array and frees it with delete[]. After a short read it holds the part
    // that arrived, and only m_nError tells.
    return text.release();
}

std::uint64_t KvArchive::RemainingBytes() const {
    struct stat st;
    if (m_hFile < 0)
        return 0;
    if (::fstat(m_hFile, &st) != 0 || !S_ISREG(st.st_mode))
        return UINT64_MAX;
    const off_t at = ::lseek(m_hFile, 0, SEEK_CUR);
    if (at < 0)
        return UINT64_MAX;
    // The position may lie beyond the end; the difference would then be negative and turn into a
    // huge unsigned number.
    if (at > st.st_size)
        return 0;
    return static_cast<std::uint64_t>(st.st_size - at);
}
