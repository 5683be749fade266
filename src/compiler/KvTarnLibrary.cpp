// Library files: trailer, text body, code part and masked code records; the collection of the
// libraries of a compile with their dependency and used-function lines.
#include "KvTarnLibrary.h"

#include "Compiler380.h"
#include "kvutils/Crc16.h"
#include "kvutils/KvArchive.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvPaths.h"
#include "platform/win/KvAtomicFile.h"
#include "platform/win/KvByteOrder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unistd.h>

namespace {

// Library message ids.
enum {
    kMsgExpectedBrace = 2080,
    kMsgExpectedQuote = 2083,
    kMsgLibraryCrc = 2214,
    kMsgBadlyGenerated = 2215,
    kMsgUnknownLibrary = 2216,
    kMsgCannotOpenLibrary = 2217,
    kMsgCannotCreateHeader = 2218,
    kMsgUnknownPou = 2220,
    kMsgCannotCreateCall = 2221,
};

// Dependencies nest no deeper than this; a deeper chain is a damaged or looping set of files.
constexpr int kMaxLoadDepth = 64;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenRead(const char* path) {
    return File(std::fopen(path, "rb"));
}

// Reads exactly count bytes at offset into a new array with one NUL after them.
char* ReadRange(const char* path, std::uint32_t offset, std::uint32_t count) {
    File f = OpenRead(path);
    if (!f || std::fseek(f.get(), static_cast<long>(offset), SEEK_SET) != 0)
        return nullptr;
    // The extra byte for the NUL lets callers treat the data as a C string, and makes a count of 0
    // a valid, empty result rather than null.
    auto data = std::make_unique<char[]>(std::size_t(count) + 1);
    if (std::fread(data.get(), 1, count, f.get()) != count)
        return nullptr;
    data[count] = 0;
    // Ownership passes to the caller, who must free the array with delete[]; the callers here hold
    // it in a unique_ptr<char[]>.
    return data.release();
}

// Undoes a two-byte mask run: the low byte comes first and is masked with the key, the high byte
// with the key's complement. With key 0x5A the bytes 5B A5 give 0x0001.
std::uint16_t UnmaskCode(const std::uint8_t* p, std::uint8_t key) {
    return static_cast<std::uint16_t>((p[0] ^ key) | ((p[1] ^ std::uint8_t(~key)) << 8));
}

// Finds the pattern in text[from, length).
const char* FindIn(const char* text, int from, int length, const char* pattern) {
    const std::size_t n = std::strlen(pattern);
    if (from < 0 || n == 0)
        return nullptr;
    // Compares bytes within the given length instead of relying on a terminator, so a NUL inside
    // the text does not end the search.
    for (int i = from; i + static_cast<int>(n) <= length; ++i)
        if (std::memcmp(text + i, pattern, n) == 0)
            return text + i;
    return nullptr;
}

} // namespace

// Masking is an XOR, so the same call masks and unmasks. The alternation of key and complement
// starts afresh with each run: key 0x0F gives 0F F0 0F and so on. Reader and writer must therefore
// split the data into the same runs, or the odd and even bytes change places.
void MaskLibraryRun(std::uint8_t* bytes, std::size_t count, std::uint8_t key) {
    const std::uint8_t odd = static_cast<std::uint8_t>(~key);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] ^= (i & 1) ? odd : key;
}

// The low byte of the 16-bit sum is the 8-bit sum.
std::uint8_t LibraryByteSum(const void* bytes, std::size_t count) {
    return static_cast<std::uint8_t>(ComputeByteSum16(bytes, count));
}

// Builds what ReadTrailer takes apart: body length in bytes 0 to 3, low byte first, then the body
// sum, a zero, the key and the code sum. Only the first six bytes are masked; the key must stay
// readable because it is needed to unmask them. A key of 0 means no masking.
std::array<std::uint8_t, kLibraryTrailerSize>
MakeLibraryTrailer(std::uint32_t bodyLength, std::uint8_t bodySum, std::uint8_t key, std::uint8_t codeSum) {
    std::array<std::uint8_t, kLibraryTrailerSize> t{};
    KvStoreLE32(t.data(), bodyLength);
    t[4] = bodySum;
    t[5] = 0;
    if (key != 0)
        MaskLibraryRun(t.data(), 6, key);
    t[6] = key;
    t[7] = codeSum;
    return t;
}

// Appends one record: a masked 16-bit code, then a payload masked as a run of its own. Leading
// blanks and tabs are dropped, but at the end only CR and LF are, so trailing blanks survive. A
// line of nothing but blanks becomes an empty record.
void AppendMaskedCodeLine(std::vector<std::uint8_t>& out, std::string_view line, std::uint8_t key) {
    std::size_t b = 0, e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t'))
        ++b;
    while (e > b && (line[e - 1] == '\r' || line[e - 1] == '\n'))
        --e;
    line = line.substr(b, e - b);
    auto putCode = [&](std::uint16_t code) {
        std::uint8_t c[2];
        KvStoreLE16(c, code);
        MaskLibraryRun(c, 2, key);
        out.insert(out.end(), c, c + 2);
    };
    if (line.empty()) {
        putCode(kLibRecordEmpty);
        return;
    }
    // A marker holds the line number only; "#srcline n, column" or any other form stays a text line.
    if (line.size() > 8 && strncasecmp(line.data(), "#srcline", 8) == 0 &&
        (line[8] == ' ' || line[8] == '\t')) {
        std::size_t i = 8;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::uint64_t number = 0;
        std::size_t digits = 0;
        // Ten digits hold the largest 32-bit number and cannot overflow the 64-bit sum. An
        // eleventh digit stops the loop short of the line's end, so the test below leaves such a
        // line as text.
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 10) {
            number = number * 10 + std::uint64_t(line[i++] - '0');
            ++digits;
        }
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // Only the value is kept, so "#SRCLINE 007" is read back as "#srcline 7". A number such as
        // 4294967296 does not fit the four bytes and falls through to a text record.
        if (digits > 0 && i == line.size() && number <= 0xFFFFFFFFu) {
            putCode(kLibRecordMarker);
            std::uint8_t n[kLibMarkerPayload];
            KvStoreLE32(n, static_cast<std::uint32_t>(number));
            MaskLibraryRun(n, sizeof n, key);
            out.insert(out.end(), n, n + sizeof n);
            return;
        }
    }
    // The compiler reads at most 254 characters of a line; a longer line keeps its first 32767.
    const std::size_t length = std::min<std::size_t>(line.size(), kLibMaxTextLine);
    // For a text line the length itself is the record code; ReadCodeLine takes it as the number of
    // bytes that follow.
    putCode(static_cast<std::uint16_t>(length));
    // An offset is kept rather than a pointer, because the insert may move the vector's storage.
    const std::size_t at = out.size();
    out.insert(out.end(), line.begin(), line.begin() + static_cast<std::ptrdiff_t>(length));
    MaskLibraryRun(out.data() + at, length, key);
}

std::vector<std::uint8_t> EncodeMaskedCode(std::string_view codeText, std::uint8_t key) {
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    while (pos < codeText.size()) {
        std::size_t end = codeText.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            AppendMaskedCodeLine(out, codeText.substr(pos), key);
            break;
        }
        AppendMaskedCodeLine(out, codeText.substr(pos, end - pos), key);
        // CR LF counts as one line end, and so does a single CR or LF. "A", CR LF, CR LF, "B"
        // gives a text, an empty and a text record, while a line end at the very end of the text
        // adds no further record.
        pos =
            end + ((codeText[end] == '\r' && end + 1 < codeText.size() && codeText[end + 1] == '\n') ? 2 : 1);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

KvTarnLibrary::KvTarnLibrary(const char* path) {
    if (path) {
        // strncpy writes no terminator when the path fills the buffer, so the last byte is set by
        // hand. AddLibraryPath turns longer paths away beforehand, so none is cut there.
        std::strncpy(m_szPath, path, sizeof m_szPath - 1);
        m_szPath[sizeof m_szPath - 1] = 0;
    }
}

bool KvTarnLibrary::ReadTrailer() {
    // The state is -2 from the start so that each early return leaves the library marked as
    // failed. ReadText and ReadCodePart call this method only at -1, so they do not retry a failed
    // trailer; a state of 0 or more is the file length.
    m_nTrailerState = -2;
    m_nCodeCursor = 0;
    m_nBodyLength = 0;
    m_nBodySum = m_nReserved = m_nKey = m_nCodeSum = 0;
    File f = OpenRead(m_szPath);
    if (!f)
        return false;
    if (std::fseek(f.get(), 0, SEEK_END) != 0)
        return false;
    const long length = std::ftell(f.get());
    // The state holds the length: a file beyond 2 GiB is no library.
    if (length < kLibraryTrailerSize || length > 0x7FFFFFFFL ||
        std::fseek(f.get(), length - kLibraryTrailerSize, SEEK_SET) != 0)
        return false;
    std::uint8_t t[kLibraryTrailerSize];
    if (std::fread(t, 1, sizeof t, f.get()) != sizeof t)
        return false;
    // The key lies outside the masked bytes, so it can be tested and used before anything else is
    // decoded.
    if (t[6] != 0)
        MaskLibraryRun(t, 6, t[6]);
    const std::uint32_t body = KvLoadLE32(t);
    // The text body and the trailer must both lie inside the file.
    if (std::uint64_t(body) + kLibraryTrailerSize > std::uint64_t(length))
        return false;
    // The fields are filled only after the checks have passed; a rejected trailer leaves them at
    // zero.
    m_nBodyLength = body;
    m_nBodySum = t[4];
    m_nReserved = t[5];
    m_nKey = t[6];
    m_nCodeSum = t[7];
    m_nTrailerState = static_cast<std::int32_t>(length);
    return true;
}

std::uint32_t KvTarnLibrary::GetCodeLength() const {
    if (m_nTrailerState < 0)
        return 0;
    // The code part is whatever lies between the body and the trailer. The subtraction cannot go
    // below zero, because ReadTrailer accepts only a body that fits the file together with the
    // trailer.
    return static_cast<std::uint32_t>(m_nTrailerState) - m_nBodyLength - kLibraryTrailerSize;
}

// Returns the text body in a new array that the caller owns. Null means that it could not be read;
// a text with a wrong sum is still returned, with ok false, so callers must test both.
// LoadLibraryText reports the two cases with different messages.
char* KvTarnLibrary::ReadText(bool& ok) {
    ok = false;
    if (m_nTrailerState == -1)
        ReadTrailer();
    if (m_nTrailerState < 0)
        return nullptr;
    char* text = ReadRange(m_szPath, 0, m_nBodyLength);
    if (text)
        ok = LibraryByteSum(text, m_nBodyLength) == m_nBodySum;
    return text;
}

// Loads the code part and rewinds the cursor for ReadCodeLine. The bytes stay masked and the sum
// is taken over them in that form, so unmasking them before the check would make it fail.
char* KvTarnLibrary::ReadCodePart(bool& ok) {
    ok = false;
    m_nCodeCursor = 0;
    if (m_nTrailerState == -1)
        ReadTrailer();
    if (m_nTrailerState < 0)
        return nullptr;
    const std::uint32_t length = GetCodeLength();
    char* code = ReadRange(m_szPath, m_nBodyLength, length);
    if (code)
        ok = LibraryByteSum(code, length) == m_nCodeSum;
    return code;
}

// Decodes the record at the cursor and moves past it. The result is the full length of the line, 0
// for an empty one, and -1 at the end, on damage or for a library without a key. The code part
// must come from ReadCodePart of this same object, since the bounds are taken from its trailer.
int KvTarnLibrary::ReadCodeLine(const char* codePart, char* line, int size) {
    if (m_nKey == 0 || !codePart)
        return -1;
    if (!line || size <= 0)
        return 0;
    line[0] = 0;
    const std::int64_t length = GetCodeLength();
    if (m_nCodeCursor < 0 || m_nCodeCursor >= length)
        return -1;
    const auto* p = reinterpret_cast<const std::uint8_t*>(codePart);
    // The end of the data and damage both return -1; the value left in the cursor tells them
    // apart.
    auto damaged = [this]() {
        m_nCodeCursor = kCursorDamaged;
        return -1;
    };
    if (m_nCodeCursor + 2 > length)
        return damaged();
    const std::uint16_t code = UnmaskCode(p + m_nCodeCursor, m_nKey);
    const std::int64_t payload = m_nCodeCursor + 2;
    switch (code & kLibRecordClassMask) {
    case kLibRecordEmpty:
        m_nCodeCursor = static_cast<std::int32_t>(payload);
        return 0;
    case kLibRecordMarker: {
        if (payload + kLibMarkerPayload > length)
            return damaged();
        std::uint8_t n[kLibMarkerPayload];
        std::memcpy(n, p + payload, sizeof n);
        MaskLibraryRun(n, sizeof n, m_nKey);
        m_nCodeCursor = static_cast<std::int32_t>(payload + kLibMarkerPayload);
        char text[32];
        // The result is the length before the line is cut to the caller's buffer: number 42 gives
        // "#srcline 42" and 11. The longest form has 19 characters and fits the local array.
        const int full =
            std::snprintf(text, sizeof text, "#srcline %u", static_cast<unsigned>(KvLoadLE32(n)));
        std::snprintf(line, static_cast<std::size_t>(size), "%s", text);
        return full;
    }
    default: {
        const int count = code;
        if (payload + count > length)
            return damaged();
        // A short buffer cuts only the copy. With 300 characters and a size of 255, 254 are
        // copied, 300 is returned and the cursor still passes the whole record, so the next call
        // starts at a record boundary.
        const int copy = std::min(count, size - 1);
        std::memcpy(line, p + payload, static_cast<std::size_t>(copy));
        // Only the copy is unmasked. The code part stays as loaded and can be read again once the
        // cursor is rewound.
        MaskLibraryRun(reinterpret_cast<std::uint8_t*>(line), static_cast<std::size_t>(copy), m_nKey);
        line[copy] = 0;
        m_nCodeCursor = static_cast<std::int32_t>(payload + count);
        return count;
    }
    }
}

// ---------------------------------------------------------------------------------------------

int KvUseFunctionsCollection::AddUses(const char* text) {
    std::string s = text ? text : "";
    // The line is normalised in place, so it needs a writable, terminated copy. Its length is
    // measured afterwards, because that step may change it.
    std::vector<char> line(s.begin(), s.end());
    line.push_back(0);
    Compiler380::NormalizeSourceLine(line.data());
    const std::size_t n = std::strlen(line.data()) + 1;
    const int offset = m_nCount;
    if (std::int64_t(m_nCount) + std::int64_t(n) > kMaxElements)
        return -1;
    // Grows in whole steps until the text and its NUL fit: with a size of 2048, a step of 2048,
    // 2000 bytes used and 100 more needed, the new size is 4096. The limit checked above also caps
    // the last step.
    if (m_nCount + static_cast<int>(n) > m_nSize) {
        const int step = m_nGrowBy > 0 ? m_nGrowBy : 2048;
        const std::int64_t want = std::int64_t(m_nCount) + std::int64_t(n);
        std::int64_t size = m_nSize;
        while (size < want)
            size += step;
        SetSize(static_cast<int>(std::min<std::int64_t>(size, kMaxElements)), -1);
    }
    std::memcpy(m_pData + m_nCount, line.data(), n);
    m_nCount += static_cast<int>(n);
    return offset;
}

// Walks the pool text by text and returns the offset of the first whose name matches in any case
// and is followed at once by a colon. "FOO" thus does not find "FOOBAR:X". Of several lines for
// one name, the earliest wins.
int KvUseFunctionsCollection::FindUses(const char* pouName) const {
    if (!pouName)
        return -1;
    const std::size_t n = std::strlen(pouName);
    for (int at = 0; at < m_nCount;) {
        const char* text = m_pData + at;
        const std::size_t len = strnlen(text, static_cast<std::size_t>(m_nCount - at));
        if (len > n && strncasecmp(text, pouName, n) == 0 && text[n] == ':')
            return at;
        at += static_cast<int>(len) + 1;
    }
    return -1;
}

// For "MAIN: A, B" this gives the part from "A" on. The pointer leads into the pool itself, so it
// must not be kept while texts are added or the pool is cleared. Null means a bad offset or a text
// without a colon; an empty list gives "".
const char* KvUseFunctionsCollection::GetUsedList(int offset) const {
    if (offset < 0 || offset >= m_nCount)
        return nullptr;
    const char* text = m_pData + offset;
    const std::size_t len = strnlen(text, static_cast<std::size_t>(m_nCount - offset));
    const char* colon = static_cast<const char*>(std::memchr(text, ':', len));
    if (!colon)
        return nullptr;
    const char* p = colon + 1;
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

void KvUseFunctionsCollection::Clear() {
    if (m_pData && m_nCount > 0)
        std::memset(m_pData, 0, static_cast<std::size_t>(m_nCount));
    m_nCount = 0;
}

int KvUseFunctionsCollection::Serialize(KvArchive& ar) {
    if (int result = StreamableObject::Serialize(ar))
        return result;
    if (ar.IsStoring()) {
        ar << static_cast<std::int32_t>(m_nCount);
        if (m_nCount > 0)
            ar.Write(m_pData, static_cast<std::uint32_t>(m_nCount));
        return 0;
    }
    Clear();
    std::int32_t length = -1;
    ar >> length;
    if (ar.Failed() || length < 0 || std::uint64_t(length) > ar.RemainingBytes() || length > kMaxElements)
        return kStreamErrorDamaged;
    if (length == 0)
        return 0;
    // The bytes go through a buffer of their own, so a short read or a missing final NUL leaves
    // the pool empty instead of half filled. The length was compared with the remaining bytes
    // first, so a damaged value cannot ask for a huge buffer.
    std::vector<char> bytes(static_cast<std::size_t>(length));
    if (ar.Read(bytes.data(), static_cast<std::uint32_t>(length)) != static_cast<std::uint32_t>(length))
        return kStreamErrorDamaged;
    // Every text ends with its NUL; a pool that does not is damaged.
    if (bytes.back() != 0)
        return kStreamErrorDamaged;
    if (length > m_nSize)
        SetSize(length, -1);
    std::memcpy(m_pData, bytes.data(), bytes.size());
    m_nCount = length;
    return 0;
}

// ---------------------------------------------------------------------------------------------

KvTarnLibraryCollection::KvTarnLibraryCollection()
    : KvTCollection<KvTarnLibrary, KvTarnLibrary&>(16, 16), m_pUses(new KvUseFunctionsCollection) {}

KvTarnLibraryCollection::~KvTarnLibraryCollection() {
    delete m_pUses;
}

void KvTarnLibraryCollection::Clear() {
    m_pUses->Clear();
    while (m_nCount > 0)
        RemoveAt(m_nCount - 1);
}

std::string KvTarnLibraryCollection::PathMacros() const {
    // A macro text set on the collection replaces the one from GetPathMacros.
    return m_PathMacros.empty() ? GetPathMacros(HWND{}, false) : m_PathMacros;
}

// Turns a quoted operand into a path and adds that library. The result is its index, or a message
// id with its sign reversed, so callers test for a value below 0.
int KvTarnLibraryCollection::AddLibrary(const char* operand, int position) {
    const char* p = operand ? operand : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* close = *p == '"' ? std::strchr(p + 1, '"') : nullptr;
    if (!close)
        return -kMsgExpectedQuote;
    const std::string quoted(p + 1, close);
    PathParts parts = SplitPath(quoted);
    // A bare name gets a default folder and extension: "Motor" in quotes is looked for as
    // $(LIB)/Motor.klb. A folder or extension that is given is kept.
    if (parts.dir.empty())
        parts.dir = "$(LIB)/";
    if (parts.ext.empty() || parts.ext == ".")
        parts.ext = ".klb";
    const std::string macros = PathMacros();
    const std::string path = FindFileOnSearchPath(MergePath(parts.dir, parts.name, parts.ext), "", macros);
    if (path.size() >= kLibraryPathSize || ::access(path.c_str(), R_OK) != 0)
        return -kMsgCannotOpenLibrary;
    return AddLibraryPath(path.c_str(), position);
}

int KvTarnLibraryCollection::AddLibraryPath(const char* path, int position) {
    if (!path || std::strlen(path) >= kLibraryPathSize)
        return -kMsgCannotOpenLibrary;
    // A library already in the list is not loaded twice. As the record is inserted before its text
    // is read, this also ends a loop: when A names B and B names A, the second request for A finds
    // its record and returns.
    const int existing = IndexOfLibrary(path);
    if (existing >= 0)
        return existing;
    if (m_nLoadDepth >= kMaxLoadDepth)
        return -kMsgBadlyGenerated;
    KvTarnLibrary record(path);
    record.ReadTrailer();
    if (position < 0 || position > m_nCount)
        Add(record);
    else
        InsertAt(position, record);
    ++m_nLoadDepth;
    const int m = LoadLibraryText(path);
    --m_nLoadDepth;
    // The index must be looked up again, because loading the text may have inserted dependencies
    // in front of the record. Added at 0 with one new dependency, the library now stands at 1.
    const int index = IndexOfLibrary(path);
    if (m != 0) {
        // A library that cannot be read takes no place in the compile; its dependencies stay.
        if (index >= 0)
            RemoveAt(index);
        return -m;
    }
    return index;
}

int KvTarnLibraryCollection::IndexOfLibrary(const char* path) const {
    if (!path)
        return -1;
    for (int i = 0; i < m_nCount; ++i)
        if (strcasecmp(m_pData[i].m_szPath, path) == 0)
            return i;
    return -1;
}

// Collects the used-function lines and loads the dependencies of a library already in the list.
// Returns 0 or a positive message id, which AddLibraryPath negates.
int KvTarnLibraryCollection::LoadLibraryText(const char* path) {
    const int index = IndexOfLibrary(path);
    if (index < 0)
        return kMsgUnknownLibrary;
    bool ok = false;
    // The text is held here and not through the record, because adding dependencies may move the
    // records. For the same reason the index is not used once they are being loaded.
    std::unique_ptr<char[]> text(m_pData[index].ReadText(ok));
    if (!text)
        return kMsgCannotOpenLibrary;
    if (!ok)
        return kMsgLibraryCrc;
    const int length = static_cast<int>(m_pData[index].m_nBodyLength);
    // Keywords are matched in an upper-case copy; paths are taken from the text as written.
    std::string upper(text.get(), static_cast<std::size_t>(length));
    // Changing only a to z, one byte for one, keeps both copies the same length, so an offset
    // found in the upper-case copy is valid in the original.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    const char* u = upper.data();

    // The pattern includes the CR LF before the brace, so the directive counts only at the start
    // of a line that follows another.
    static const char kUses[] = "\r\n{USES=";
    for (const char* at = FindIn(u, 0, length, kUses); at;
         at = FindIn(u, static_cast<int>(at - u) + 1, length, kUses)) {
        const int start = static_cast<int>(at - u) + static_cast<int>(sizeof kUses - 1);
        const char* end =
            static_cast<const char*>(std::memchr(u + start, '}', static_cast<std::size_t>(length - start)));
        if (!end)
            return kMsgExpectedBrace;
        // These names are stored in upper case; FindUses compares without regard to case, so they
        // are still found.
        m_pUses->AddUses(std::string(u + start, end).c_str());
    }

    static const char kLib[] = "\r\n{LIB=\"";
    for (const char* at = FindIn(u, 0, length, kLib); at;
         at = FindIn(u, static_cast<int>(at - u) + 1, length, kLib)) {
        const int start = static_cast<int>(at - u) + static_cast<int>(sizeof kLib - 1);
        const char* end =
            static_cast<const char*>(std::memchr(u + start, '"', static_cast<std::size_t>(length - start)));
        // The closing quote must be followed at once by the brace. The bound is tested first so
        // that the look at the next character stays inside the text.
        if (!end || end + 1 >= u + length || end[1] != '}')
            return kMsgBadlyGenerated;
        const char* original = text.get();
        const std::string operand(original + start - 1, original + (end - u) + 1); // with its quotes
        // The position is worked out anew for each dependency, which places it directly before
        // this library. If A names B and then C, the list becomes B, A and then B, C, A, so newly
        // added dependencies precede the library that needs them.
        const int r = AddLibrary(operand.c_str(), IndexOfLibrary(path));
        if (r < 0)
            return -r;
    }
    return 0;
}

int KvTarnLibraryCollection::WriteLibraryTexts(const char* target) {
    if (!target)
        return kMsgCannotCreateHeader;
    // Replaced whole: a failed write keeps the previous header and is reported.
    KvAtomicFile out(target, KvAtomicFile::ExactName);
    if (out.Open() == -1)
        return kMsgCannotCreateHeader;
    for (int i = 0; i < m_nCount; ++i) {
        bool ok = false;
        std::unique_ptr<char[]> text(m_pData[i].ReadText(ok));
        if (!text)
            continue;
        if (!ok)
            return kMsgBadlyGenerated;
        int length = static_cast<int>(m_pData[i].m_nBodyLength);
        // Each call shortens length in place, and only the remaining bytes are written. The sum
        // was checked in ReadText, before the text is changed here.
        RemoveLibraryLines(text.get(), length, "\r\n{LIB=\"");
        RemoveLibraryLines(text.get(), length, "\r\n{USES=");
        if (!out.Write(text.get(), static_cast<std::size_t>(length)))
            return kSystemErrorBase + out.GetError();
    }
    // The new content takes the target's place only here; the returns above leave without a
    // commit.
    if (!out.Commit())
        return kSystemErrorBase + out.GetError();
    return 0;
}

// Adds a call from the node to each function in its USES line, using the two callbacks to look up
// and link nodes. A node without such a line is no error. A name that cannot be found stops the
// work with a message id, and calls added before it remain.
int KvTarnLibraryCollection::LinkUsedFunctions(const char* nodeName,
                                               const std::function<int(const char*, bool)>& indexOf,
                                               const std::function<bool(int, int)>& addCall) {
    const int caller = nodeName ? indexOf(nodeName, false) : -1;
    if (caller < 0)
        return kMsgUnknownPou;
    // USES lines carry the plain name, so a "_L0" ending in any case is cut off: "Motor_L0" is
    // looked up as "Motor".
    std::string name = nodeName;
    if (name.size() >= 3 && strcasecmp(name.c_str() + name.size() - 3, "_L0") == 0)
        name.resize(name.size() - 3);
    const int uses = m_pUses->FindUses(name.c_str());
    if (uses < 0)
        return 0;
    const char* p = m_pUses->GetUsedList(uses);
    while (p && *p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* e = p;
        while (*e && *e != ' ' && *e != '\t' && *e != ',')
            ++e;
        // An empty name ends the list, so a trailing comma does no harm, and "A,,B" links only A.
        if (e == p)
            break;
        const std::string called(p, e);
        const int index = indexOf(called.c_str(), true);
        if (index < 0)
            return kMsgUnknownPou;
        if (!addCall(caller, index))
            return kMsgCannotCreateCall;
        while (*e == ' ' || *e == '\t')
            ++e;
        // Only a comma continues the list; after "A B, C" the walk stops behind A.
        if (*e != ',')
            break;
        p = e + 1;
    }
    return 0;
}

// Stores the capacity, the growth step, the count and the paths, followed by the pool of USES
// lines. Lengths, keys and sums are not stored, as they belong to the library files and are read
// by ReadTrailer.
int KvTarnLibraryCollection::Serialize(KvArchive& ar) {
    if (int result = StreamableObject::Serialize(ar))
        return result;
    if (ar.IsStoring()) {
        ar << static_cast<std::int32_t>(m_nSize) << static_cast<std::int32_t>(m_nGrowBy)
           << static_cast<std::int32_t>(m_nCount);
        for (int i = 0; i < m_nCount; ++i)
            ar.WriteString(m_pData[i].m_szPath);
        return m_pUses->Serialize(ar);
    }
    Clear();
    std::int32_t capacity = 0, growBy = 0, count = 0;
    ar >> capacity >> growBy >> count;
    // Each path takes at least its 4-byte length in the file.
    if (ar.Failed() || capacity < 0 || growBy < 0 || capacity > 0x10000 || growBy > 0x10000 || count < 0 ||
        count > capacity || std::uint64_t(count) * 4 > ar.RemainingBytes())
        return kStreamErrorDamaged;
    // A growth step of 0 is replaced by 16, the step the constructor uses.
    SetSize(std::max(capacity, m_nCount), growBy > 0 ? growBy : 16);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<char[]> path(ar.ReadNewString());
        if (ar.Failed() || !path || std::strlen(path.get()) >= kLibraryPathSize) {
            Clear();
            return kStreamErrorDamaged;
        }
        Add(KvTarnLibrary(path.get()));
    }
    // An archive that ends after the paths is accepted and leaves the pool of USES lines empty.
    if (ar.RemainingBytes() == 0) {
        m_pUses->Clear();
        return 0;
    }
    if (int result = m_pUses->Serialize(ar)) {
        // A damaged pool also discards the paths already loaded, so a failed load leaves no
        // partial list.
        Clear();
        return result;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

void RemoveLibraryLines(char* text, int& length, const char* pattern) {
    if (!text || !pattern || length <= 0)
        return;
    const int n = static_cast<int>(std::strlen(pattern));
    for (int at = 0; at + n <= length;) {
        if (std::memcmp(text + at, pattern, static_cast<std::size_t>(n)) != 0) {
            ++at;
            continue;
        }
        // The CR LF before the directive stays and the one after it goes: "A", CR LF, "{USES=X}",
        // CR LF, "B" becomes "A", CR LF, "B". A directive on the last line is cut to the end of
        // the text.
        const int from = at + 2; // the line after the pattern's CR LF
        const char* cr =
            static_cast<const char*>(std::memchr(text + from, '\r', static_cast<std::size_t>(length - from)));
        int to = length;
        if (cr) {
            to = static_cast<int>(cr - text) + 1;
            if (to < length && text[to] == '\n')
                ++to;
        }
        std::memmove(text + from, text + to, static_cast<std::size_t>(length - to));
        length -= to - from;
        text[length] = 0; // the same CR LF now stands before the next line: look again at it
        if (!cr)
            break;
    }
}

// Removes "__DECL" and the blanks after it at line starts, then drops the USES lines. "__DECL VAR"
// becomes "VAR"; the marker is matched in upper case only.
void StripLibraryDeclMarkers(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Line starts are judged in the source text, not in the output, so a second marker on the
        // same line is kept.
        const bool lineStart = i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r';
        if (lineStart && text.compare(i, 6, "__DECL") == 0) {
            i += 6;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            continue;
        }
        out.push_back(text[i++]);
    }
    int length = static_cast<int>(out.size());
    std::vector<char> buffer(out.begin(), out.end());
    buffer.push_back(0);
    RemoveLibraryLines(buffer.data(), length, "\r\n{USES=");
    // The buffer keeps its old size after lines are removed, so the result is taken by length.
    text.assign(buffer.data(), static_cast<std::size_t>(length));
}
