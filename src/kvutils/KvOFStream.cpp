/*
 * Formats sectioned text into a memory buffer and hands it to the file in larger pieces. The
 * public writers all end in Emit, which converts line ends and calls Flush once enough has
 * gathered. Two pieces of shared state steer the layout: the value count decides whether a comma
 * goes before the next value, and raw mode decides whether strings are quoted. BeginKey and
 * BeginSection reset both, so a line normally starts with one of them. Errors gather as state bits
 * instead of being thrown.
 */
#include "KvOFStream.h"

#include "platform/win/Files.h"
#include "StreamTokenizer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Compared after a whole Emit call has been appended, so the buffer can grow beyond this size
// before it is flushed.
constexpr std::size_t kFlushAt = 64 * 1024;
}

KvOFStream::~KvOFStream() {
    Close();
}

// The state bits are cleared after the old file is closed, so errors of that file must be read
// with GetState before reopening. A null path counts as a failed open.
void KvOFStream::Open(const char* path) {
    // A writer reopened while holding a file closes it first rather than leaking it.
    Close();
    m_nState = 0;
    m_bRaw = false;
    AutoSeparation = true;
    m_nValueCount = 0;
    m_bHasSection = false;
    m_SectionName.clear();
    if (path != nullptr) {
        do
            m_hFile = platform::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        while (m_hFile == -1 && errno == EINTR);
    }
    if (m_hFile == -1)
        m_nState |= stateOpenFailed;
}

void KvOFStream::Close() {
    if (m_hFile == -1)
        return;
    Flush();
    // An interrupted close is not counted as a lost write. The handle is forgotten in either case,
    // so it is not closed a second time.
    if (::close(m_hFile) != 0 && errno != EINTR)
        m_nState |= stateWriteFailed;
    m_hFile = -1;
}

std::uint32_t KvOFStream::GetState() {
    Flush();
    return m_nState;
}

// Flushes first so that a failure of bytes written earlier is overwritten by the new state and
// does not turn up after it.
void KvOFStream::SetState(std::uint32_t state) {
    Flush();
    m_nState = state;
}

// The buffer is emptied even when the write fails: those bytes are not retried, and the error bit
// remains until SetState or Open replaces it.
void KvOFStream::Flush() {
    if (m_hFile != -1 && platform::WriteAll(m_hFile, m_Pending.data(), m_Pending.size()) != 0)
        m_nState |= stateWriteFailed;
    m_Pending.clear();
}

// Copies the stretches between line feeds and puts CR LF in place of each LF: "a\nb" is stored as
// "a\r\nb". Callers pass a bare LF, since a CR already in front of it would be kept as well.
// Without an open file the bytes are dropped and no state bit is set.
void KvOFStream::Emit(const char* bytes, std::size_t count) {
    if (m_hFile == -1)
        return;
    const char* end = bytes + count;
    while (bytes < end) {
        const char* lf =
            static_cast<const char*>(std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes)));
        if (lf == nullptr) {
            m_Pending.append(bytes, end);
            break;
        }
        m_Pending.append(bytes, lf);
        m_Pending.append("\r\n", 2);
        bytes = lf + 1;
    }
    if (m_Pending.size() >= kFlushAt)
        Flush();
}

// Called before each value. The first value raises the count from 0 to 1 and gets no comma; the
// second finds 1, writes the comma and puts the count back to 1. With AutoSeparation off no comma
// is written and the count goes on rising.
void KvOFStream::SeparatorStep() {
    std::int32_t previous = m_nValueCount++;
    if (previous != 0 && AutoSeparation) {
        Emit(",", 1);
        --m_nValueCount;
    }
}

// Adds no comma and no quotes and leaves the value count alone, but line feeds still become CR LF,
// so the bytes are not stored one to one.
KvOFStream& KvOFStream::Write(const void* bytes, std::size_t count) {
    Emit(static_cast<const char*>(bytes), count);
    return *this;
}

KvOFStream& KvOFStream::PutChar(char c) {
    Emit(&c, 1);
    return *this;
}

KvOFStream& KvOFStream::WriteChar(char c) {
    SeparatorStep();
    return PutChar(c);
}

KvOFStream& KvOFStream::WriteString(const char* text) {
    if (text == nullptr)
        text = "";
    // In raw mode the text is a piece of a value already begun, so it gets neither comma nor
    // quotes.
    if (m_bRaw) {
        Emit(text, std::strlen(text));
        return *this;
    }
    SeparatorStep();
    Emit("\"", 1);
    Emit(text, std::strlen(text));
    Emit("\"", 1);
    return *this;
}

KvOFStream& KvOFStream::WriteString(const std::string& text) {
    if (m_bRaw) {
        Emit(text.data(), text.size());
        return *this;
    }
    SeparatorStep();
    Emit("\"", 1);
    Emit(text.data(), text.size());
    Emit("\"", 1);
    return *this;
}

// A number also ends raw mode, so a string written after it is quoted again.
KvOFStream& KvOFStream::WriteDigits(const char* digits) {
    SeparatorStep();
    Emit(digits, std::strlen(digits));
    m_bRaw = false;
    return *this;
}

KvOFStream& KvOFStream::WriteInt(std::int32_t value) {
    // The longest value, "-2147483648", takes 11 characters. to_chars writes no terminator, so one
    // byte is held back for it.
    char text[16];
    *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
    return WriteDigits(text);
}

KvOFStream& KvOFStream::WriteULong(std::uint32_t value) {
    char text[16];
    *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
    return WriteDigits(text);
}

KvOFStream& KvOFStream::WriteDouble(double value) {
    // Values beyond the 64-bit range are clamped rather than left to undefined conversion.
    std::int64_t integral = 0;
    // NaN is stored as 0. The upper bound, as a double, is rounded up to 2^63, so >= catches the
    // first value that no longer fits. Inside the range 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan(value))
        integral = 0;
    else if (value >= 9223372036854775807.0)
        integral = std::numeric_limits<std::int64_t>::max();
    else if (value <= -9223372036854775808.0)
        integral = std::numeric_limits<std::int64_t>::min();
    else
        integral = static_cast<std::int64_t>(value);
    char text[24];
    *std::to_chars(text, text + sizeof text - 1, integral).ptr = '\0';
    return WriteDigits(text);
}

KvOFStream& KvOFStream::WriteIntPair(std::int32_t a, std::int32_t b) {
    return WriteInt(a).WriteInt(b);
}

KvOFStream& KvOFStream::WriteIntQuad(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return WriteInt(a).WriteInt(b).WriteInt(c).WriteInt(d);
}

KvOFStream& KvOFStream::BeginSection(const char* name) {
    if (name == nullptr)
        name = "";
    // Kept for EndSection, which takes no name. Only one name is held, so sections cannot be
    // nested.
    m_SectionName = name;
    m_bHasSection = true;
    Emit("[", 1);
    Emit(name, std::strlen(name));
    Emit("]\n", 2);
    m_nValueCount = 0;
    m_bRaw = false;
    return *this;
}

KvOFStream& KvOFStream::EndSection() {
    if (!m_bHasSection) {
        m_nState |= stateWriteFailed;
        return *this;
    }
    Emit("[/", 2);
    Emit(m_SectionName.data(), m_SectionName.size());
    Emit("]\n\n", 3);
    m_nValueCount = 0;
    m_bHasSection = false;
    m_SectionName.clear();
    return *this;
}

// Resetting the count keeps the comma away from the first value: BeginKey("Size") followed by
// WriteIntPair(3, 4) gives "Size=3,4".
KvOFStream& KvOFStream::BeginKey(const char* name, char separator) {
    if (name == nullptr)
        name = "";
    Emit(name, std::strlen(name));
    Emit(&separator, 1);
    m_nValueCount = 0;
    m_bRaw = false;
    return *this;
}

KvOFStream& KvOFStream::WriteVersion(const char* formatName, const char* version) {
    BeginKey("Version", '=');
    WriteString(formatName);
    WriteString(version);
    return ApplyManipulator(EndLine);
}

KvOFStream& KvOFStream::ApplyManipulator(Manipulator manipulator) {
    switch (manipulator) {
    case RawOn:
        m_bRaw = true;
        break;
    case RawOff:
        m_bRaw = false;
        break;
    case OpenQuote:
        // The separator belongs in front of the opening quote. The strings that follow in raw mode
        // then count as one value together.
        SeparatorStep();
        m_bRaw = true;
        Emit("\"", 1);
        break;
    case CloseQuote:
        m_bRaw = false;
        Emit("\"", 1);
        break;
    case EndLine:
        // A line ended in raw mode first gets its closing quote. The value count is not reset
        // here; that is left to the next BeginKey or section call.
        if (m_bRaw)
            ApplyManipulator(CloseQuote);
        Emit("\n", 1);
        break;
    }
    return *this;
}

std::string StorableQuotedText(std::string text) {
    // The reader's token holds the text and its closing quote.
    constexpr std::size_t kMaxQuotedText = StreamTokenizer::kTokenTextSize - 2;
    if (text.size() > kMaxQuotedText)
        text.erase(kMaxQuotedText);
    // Each replacement is one byte for one byte, so the length set by the cut above still holds.
    for (char& c : text) {
        if (c == '"')
            c = '\'';
        else if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

bool IsStorableQuotedText(const std::string& text) {
    return StorableQuotedText(text) == text;
}
