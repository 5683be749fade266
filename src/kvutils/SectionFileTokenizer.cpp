#include "SectionFileTokenizer.h"

#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// One line end of the text from `in` to `end`, written from `out` on: the text up to the next CR
// and the LF it becomes (with the LF after it, if any, skipped), or the rest of the text.
void TranslateLineEnd(char*& out, const char*& in, const char* end) {
    const char* cr = static_cast<const char*>(std::memchr(in, '\r', static_cast<std::size_t>(end - in)));
    const char* stop = cr ? cr : end;
    if (out != in)
        std::memmove(out, in, static_cast<std::size_t>(stop - in));
    out += stop - in;
    if (cr == nullptr) {
        in = end;
        return;
    }
    *out++ = '\n';
    in = cr + 1;
    if (in < end && *in == '\n')
        ++in;
}

// The n bytes at `in` translated one by one to `out` on (at most one byte more taken, the LF of a
// CR LF that ends them); the new ends of both.
void TranslateBlock(char*& out, const char*& in, const char* end, int n = 16) {
    const char* stop = in + n;
    while (in < stop) {
        const char c = *in++;
        if (c != '\r') {
            *out++ = c;
            continue;
        }
        *out++ = '\n';
        if (in < end && *in == '\n')
            ++in;
    }
}

#if defined(__x86_64__)
// Sixty-four bytes a step, without a branch on where the line ends fall: each lone CR becomes LF, the
// CR of each CR LF is dropped, and what is kept is packed together and stored whole (the store ends
// at most at the block's end, over bytes read already). Stops 64 bytes before the end, so the byte
// after each block is there to look at.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) void TranslateWide(char*& outRef, const char*& inRef,
                                                                                 const char* end) {
    // In locals: through the references, each store of the text could change them, so every step
    // would read them back from memory.
    char* out = outRef;
    const char* in = inRef;
    const __m512i crs = _mm512_set1_epi8('\r');
    const __m512i lfs = _mm512_set1_epi8('\n');
    while (end - in > 64) {
        const __m512i bytes = _mm512_loadu_si512(in);
        const std::uint64_t cr = _mm512_cmpeq_epi8_mask(bytes, crs);
        if (cr == 0) {
            _mm512_storeu_si512(out, bytes);
        } else {
            const std::uint64_t lf = _mm512_cmpeq_epi8_mask(bytes, lfs);
            const std::uint64_t lfAfter = (lf >> 1) | (static_cast<std::uint64_t>(in[64] == '\n') << 63);
            const std::uint64_t keep = ~(cr & lfAfter);
            const __m512i lone = _mm512_mask_mov_epi8(bytes, cr & ~lfAfter, lfs);
            _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, lone));
            out += 64 - __builtin_popcountll(~keep);
            in += 64;
            continue;
        }
        out += 64;
        in += 64;
    }
    outRef = out;
    inRef = in;
}

// Thirty-two bytes a step, for text written at least 32 bytes behind where it is read (each store
// then covers only bytes read before): a block without CR is stored whole; in a block whose every CR
// starts a CR LF, the pieces between the CRs are stored one after the other, each store whole, the
// next one over the rest of the one before. A block with a lone CR goes byte by byte. Stops 64 bytes
// before the end, so the piece after a block's last CR is there to read whole.
__attribute__((target("avx2,bmi"))) void TranslateAvx2(char*& outRef, const char*& inRef, const char* end) {
    char* out = outRef; // in locals, as in TranslateWide
    const char* in = inRef;
    const __m256i crs = _mm256_set1_epi8('\r');
    const __m256i lfs = _mm256_set1_epi8('\n');
    while (in - out >= 32 && end - in >= 64) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        std::uint32_t cr = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, crs)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        if (cr == 0) {
            out += 32;
            in += 32;
            continue;
        }
        const std::uint32_t lf = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lfs)));
        const std::uint32_t lfAfter = (lf >> 1) | (static_cast<std::uint32_t>(in[32] == '\n') << 31);
        if ((cr & ~lfAfter) != 0) { // a lone CR: written again, byte by byte
            TranslateBlock(out, in, end, 32);
            continue;
        }
        // The piece before the first CR is stored already.
        std::uint32_t at = static_cast<std::uint32_t>(__builtin_ctz(cr));
        out += at;
        std::uint32_t from = at + 1; // where the next piece starts in the block
        cr &= cr - 1;
        while (cr != 0) {
            at = static_cast<std::uint32_t>(__builtin_ctz(cr));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + from)));
            out += at - from;
            from = at + 1;
            cr &= cr - 1;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + from)));
        out += 32 - from;
        in += 32;
    }
    outRef = out;
    inRef = in;
}

bool HasAvx2Translation() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    return has;
}

bool HasWideTranslation() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi2");
    return has;
}
#endif

// CR LF and a lone CR both become LF: the text from `in` to `end` written from `out` on (out at or
// before in, the same text); where the written text ends.
char* TranslateLineEnds(char* out, const char* in, const char* end) {
    if (out == in) {
        // Nothing to move until the first CR (most files have none): found by the library's scan.
        const void* cr = std::memchr(in, '\r', static_cast<std::size_t>(end - in));
        if (cr == nullptr)
            return out + (end - in);
        out += static_cast<const char*>(cr) - in;
        in = static_cast<const char*>(cr);
    }
#if defined(__x86_64__)
    if (HasWideTranslation())
        TranslateWide(out, in, end);
#endif
#if defined(__SSE2__)
    // Sixteen bytes at a time, written behind where they were read, each line end on its own until
    // the text written lags sixteen bytes behind the text read: from then on a store of sixteen
    // covers only bytes read before.
    const __m128i crs = _mm_set1_epi8('\r');
#if defined(__x86_64__)
    // With the wider blocks until the text written lags 32 bytes behind.
    const std::ptrdiff_t lagWanted = HasAvx2Translation() ? 32 : 16;
#else
    const std::ptrdiff_t lagWanted = 16;
#endif
    while (in - out < lagWanted && end - in >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, crs));
        if (found != 0) {
            TranslateLineEnd(out, in, end);
            continue;
        }
        if (out != in)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        in += 16;
        out += 16;
    }
#if defined(__x86_64__)
    if (lagWanted == 32)
        TranslateAvx2(out, in, end);
#endif
    // Then without a branch on where the line ends fall: a block with no CR, or with one CR of a CR LF,
    // is written whole, and the bytes after the CR once more one place earlier (a block without CR
    // writes them past its end, where the next block writes over them). The second store ends at most
    // 32 bytes after out, so before what is still to be read. Any other block goes byte by byte.
    while (in - out >= 16 && end - in >= 33) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, crs)));
        const unsigned at = static_cast<unsigned>(__builtin_ctz(cr | 0x10000u));
        if ((cr & (cr - 1)) != 0 || (cr != 0 && in[at + 1] != '\n')) {
            TranslateBlock(out, in, end);
            continue;
        }
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), after);
        out += 16 - (cr != 0 ? 1 : 0);
        in += 16;
    }
#endif
    while (in < end)
        TranslateLineEnd(out, in, end);
    return out;
}

// Where each "[" of the text stands, noted as the file is read (a piece at a time, while it is still
// in the cache), for the index of section lines. A text of many "[" is left to the index to scan.
struct BracketNotes {
    std::vector<std::int32_t> at;
    bool complete = true;
    void Note(const char* text, std::size_t from, std::size_t to) {
        if (!complete)
            return;
        for (const char* p = text + from;;) {
            p = static_cast<const char*>(std::memchr(p, '[', static_cast<std::size_t>(text + to - p)));
            if (p == nullptr)
                return;
            if (at.size() > to / 16 + 64) {
                at = {};
                complete = false;
                return;
            }
            at.push_back(static_cast<std::int32_t>(p - text));
            ++p;
        }
    }
};

// Of the text as ToLowerAscii gives it, eight characters at a time.
std::uint32_t HashNoCase(const char* text, std::int32_t length) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = static_cast<std::uint64_t>(length) * k;
    std::int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, text + i, 8);
        hash = (hash ^ platform::LowerAsciiEight(eight)) * k;
        hash ^= hash >> 32;
    }
    std::uint64_t rest = 0;
    for (int shift = 0; i < length; ++i, shift += 8)
        rest |= static_cast<std::uint64_t>(static_cast<unsigned char>(platform::ToLowerAscii(text[i]))) << shift;
    hash = (hash ^ rest) * k;
    return static_cast<std::uint32_t>(hash >> 32);
}

// As platform::EqualsNoCase, eight characters at a time.
bool SameNoCase(const char* a, const char* b, std::int32_t length) {
    std::int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y && platform::LowerAsciiEight(x) != platform::LowerAsciiEight(y))
            return false;
    }
    for (; i < length; ++i)
        if (platform::ToLowerAscii(a[i]) != platform::ToLowerAscii(b[i]))
            return false;
    return true;
}

// The number truncated toward zero to 64 bits; out-of-range values are clamped.
std::int64_t Truncate(double value) {
    if (value != value)
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// "%d%c%d%c%d": numbers separated by any single characters; what is missing stays 0.
void ScanVersion(const char* text, std::int32_t* numbers[3]) {
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        if (*p < '0' || *p > '9')
            return;
        std::int64_t value = 0;
        while (*p >= '0' && *p <= '9') {
            value =
                std::min<std::int64_t>(value * 10 + (*p++ - '0'), std::numeric_limits<std::int32_t>::max());
        }
        *numbers[i] = static_cast<std::int32_t>(negative ? -value : value);
        if (i < 2) {
            if (*p == '\0')
                return;
            ++p;
        }
    }
}

} // namespace

SectionFileTokenizer::~SectionFileTokenizer() = default;

void SectionFileTokenizer::TextDeleter::operator()(char* text) const {
    if (mapped != 0)
        ::munmap(text, mapped);
    else
        delete[] text;
}

// A large text is read into memory mapped on its own and asked for in huge pages: a 4 KB page at a
// time, the faults of first touching it cost the kernel more than reading the file does.
SectionFileTokenizer::TextPtr SectionFileTokenizer::NewText(std::size_t size) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (size >= 2 * kHuge) {
        const std::size_t mapped = (size + kHuge - 1) & ~(kHuge - 1);
        // Mapped one huge page longer, so that a start on a huge page's boundary can be cut from it.
        void* at = ::mmap(nullptr, mapped + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at != MAP_FAILED) {
            char* base = static_cast<char*>(at);
            char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + kHuge - 1) & ~(kHuge - 1));
            if (aligned != base)
                ::munmap(base, static_cast<std::size_t>(aligned - base));
            if (const std::size_t after = static_cast<std::size_t>(base + mapped + kHuge - (aligned + mapped)))
                ::munmap(aligned + mapped, after);
#if defined(MADV_HUGEPAGE)
            ::madvise(aligned, mapped, MADV_HUGEPAGE); // a hint: without it, 4 KB pages
#endif
            return TextPtr(aligned, TextDeleter(mapped));
        }
    }
    return TextPtr(new char[size]);
}

void SectionFileTokenizer::Reset() {
    m_pTokenizer.reset();
    m_pImage.reset();
    m_Text.reset();
    m_nTextLength = 0;
    m_nSectionStart = m_nSectionEnd = 0;
    m_nValueCount = 0;
    AutoSeparation = true;
    HeaderName[0] = '\0';
    HeaderMajor = HeaderMinor = HeaderBuild = 0;
    m_bIndexBuilt = false;
    m_SectionLineForms.clear();
    m_SectionLineStarts.clear();
    m_OpeningLines.clear();
    m_SectionLines.clear();
    m_nNextLine = 0;
    m_Brackets.clear();
    m_bBracketsNoted = false;
    m_bSawUnclosed = false;
}

bool SectionFileTokenizer::Open(const char* path) {
    Reset();
    if (path == nullptr)
        return false;
    int fd;
    do
        fd = platform::OpenFile(path, O_RDONLY | O_CLOEXEC);
    while (fd == -1 && errno == EINTR);
    if (fd == -1)
        return false;
    struct stat info {};
    std::size_t size = 65536;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1;
    TextPtr text = NewText(size);
    // Read a piece at a time, each piece's line ends translated while it is still in the cache: the
    // text up to `translated` is the translation of the file up to `done`. A CR at a piece's end waits
    // for the next piece, which may start with its LF.
    constexpr std::size_t kPiece = 256 * 1024;
    std::size_t used = 0, done = 0, translated = 0;
    BracketNotes brackets;
    bool ok = true;
    for (;;) {
        if (used == size) { // the file grew, or is no regular file
            TextPtr larger = NewText(size * 2);
            std::memcpy(larger.get(), text.get(), used);
            text = std::move(larger);
            size *= 2;
        }
        ssize_t n = ::read(fd, text.get() + used, std::min(size - used, kPiece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
        // Positions are 32-bit: a larger file is not a settings file.
        if (used > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            ok = false;
            break;
        }
        const std::size_t upTo = text[used - 1] == '\r' ? used - 1 : used;
        char* base = text.get();
        const std::size_t from = translated;
        translated = static_cast<std::size_t>(TranslateLineEnds(base + translated, base + done, base + upTo) - base);
        brackets.Note(base, from, translated);
        done = upTo;
    }
    ::close(fd);
    if (!ok)
        return false;
    char* base = text.get();
    const std::size_t from = translated;
    translated = static_cast<std::size_t>(TranslateLineEnds(base + translated, base + done, base + used) - base);
    brackets.Note(base, from, translated);
    Attach(std::move(text), translated);
    if (brackets.complete)
        m_Brackets = std::move(brackets.at);
    m_bBracketsNoted = brackets.complete;
    return true;
}

bool SectionFileTokenizer::OpenText(const char* text, std::size_t length) {
    Reset();
    if (text == nullptr || length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    TextPtr copy = NewText(length + 1);
    if (length)
        std::memcpy(copy.get(), text, length);
    const std::size_t translated =
        static_cast<std::size_t>(TranslateLineEnds(copy.get(), copy.get(), copy.get() + length) - copy.get());
    Attach(std::move(copy), translated);
    return true;
}

void SectionFileTokenizer::Attach(TextPtr text, std::size_t length) {
    m_Text = std::move(text);
    m_nTextLength = length;
    m_pImage = std::make_unique<MemoryTextStream>(m_Text.get(), static_cast<std::int32_t>(m_nTextLength));
    if (m_nTextLength == 0)
        m_pImage->Attach("", 0); // an empty file is a text image, not a missing one
    m_pTokenizer = std::make_unique<StreamTokenizer>(m_pImage.get());
    m_pTokenizer->EolIsSignificant(true);
    m_pTokenizer->ParseNumbers(true);
    m_pTokenizer->AddCharClass(';', StreamTokenizer::ctComment);
    m_pTokenizer->AddCharClass('"', StreamTokenizer::ctQuote);
    m_pTokenizer->AddCharClass('\'', StreamTokenizer::ctQuote);
    m_pTokenizer->AddCharClass('$', StreamTokenizer::ctHexPrefix);
    m_pTokenizer->AddCharClass('%', StreamTokenizer::ctBinPrefix);
}

bool SectionFileTokenizer::Failed() const {
    return m_pImage == nullptr || (m_pImage->GetState() & MemoryTextStream::stateFailed) != 0;
}

void SectionFileTokenizer::ClearFail() {
    if (m_pImage)
        m_pImage->ClearState(MemoryTextStream::stateFailed);
}

bool SectionFileTokenizer::CheckHeader(const char* name) {
    if (m_pImage == nullptr || name == nullptr)
        return false;
    m_pImage->SetPosition(0);
    m_pImage->ClearState(MemoryTextStream::stateEnd | MemoryTextStream::stateFailed);
    const std::size_t nameLength = std::strlen(name);
    if (nameLength > static_cast<std::size_t>(kMaxHeaderName)) {
        Fail();
        return false;
    }
    const char* text = m_pImage->GetText();
    const std::size_t length = static_cast<std::size_t>(m_pImage->GetLength());
    std::size_t p = 0;
    while (p < length && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n'))
        ++p;
    // The header line compares with letter case, unlike sections and keys.
    if (length - p < nameLength + 2 || text[p] != '[' || std::memcmp(text + p + 1, name, nameLength) != 0 ||
        text[p + 1 + nameLength] != ']') {
        m_pImage->SetPosition(0);
        Fail();
        return false;
    }
    HeaderName[0] = '\0';
    HeaderMajor = HeaderMinor = HeaderBuild = 0;
    if (OpenSection(name) && FindKey("Version", true)) {
        const bool savedAuto = AutoSeparation;
        const bool savedLower = m_pTokenizer->GetLowerCaseMode();
        AutoSeparation = true;
        m_pTokenizer->LowerCaseMode(false);
        GetString(HeaderName, sizeof HeaderName, 0, '"');
        m_pTokenizer->LowerCaseMode(savedLower);
        char version[64];
        GetString(version, sizeof version, 0, '"');
        AutoSeparation = savedAuto;
        std::int32_t* numbers[3] = {&HeaderMajor, &HeaderMinor, &HeaderBuild};
        ScanVersion(version, numbers);
    }
    m_pImage->SetPosition(0);
    return true;
}

void SectionFileTokenizer::BuildSectionIndex() {
    // The line reader cuts the text into lines of at most 999 characters, the rest of a longer line
    // being a piece of its own; a section line is such a piece of "[", at most the longest name and
    // "]". Only the "[" are looked at: a piece starts at a line start or 999 characters on from one.
    const char* text = m_pImage->GetText();
    const std::int32_t length = m_pImage->GetLength();
    const std::int32_t maxForm = kMaxSectionName + 3;
    const std::int32_t piece = kLineBufferSize - 1;
    constexpr std::size_t kLinesAhead = 16;
    struct Line {
        std::int32_t start, length;
    };
    std::vector<Line> lines;
    std::int32_t lineStart = 0; // of the line holding the last "[" looked at
    std::int32_t scanned = 0;   // no line end between lineStart and here
    std::size_t noted = 0;
    for (std::int32_t p = 0; p < length;) {
        std::int32_t q;
        if (m_bBracketsNoted) {
            if (noted == m_Brackets.size())
                break;
            // The lines some brackets on asked for in advance: spread over the text, mostly out of
            // the cache by now, they are then fetched together rather than one after the other.
            if (noted + kLinesAhead < m_Brackets.size())
                __builtin_prefetch(text + m_Brackets[noted + kLinesAhead]);
            q = m_Brackets[noted++];
        } else {
            const char* bracket =
                static_cast<const char*>(std::memchr(text + p, '[', static_cast<std::size_t>(length - p)));
            if (bracket == nullptr)
                break;
            q = static_cast<std::int32_t>(bracket - text);
        }
        p = q + 1;
        const std::int32_t from = std::max(lineStart, scanned);
        if (q > from && text[q - 1] == '\n') // most "[" start their line: no scan back for it
            lineStart = q;
        else if (const void* lf = ::memrchr(text + from, '\n', static_cast<std::size_t>(q - from)))
            lineStart = static_cast<std::int32_t>(static_cast<const char*>(lf) - text) + 1;
        scanned = q;
        if ((q - lineStart) % piece != 0)
            continue;
        const std::size_t window = static_cast<std::size_t>(std::min(length - q, maxForm + 1));
        const char* lf = static_cast<const char*>(std::memchr(text + q, '\n', window));
        std::int32_t stored;
        if (lf != nullptr)
            stored = static_cast<std::int32_t>(lf - text) - q;
        else if (length - q <= maxForm)
            stored = length - q;
        else
            continue; // longer than any section line
        if (stored >= 2 && text[q + stored - 1] == ']') {
            lines.push_back({q, stored});
            if (text[q + 1] != '/')
                m_OpeningLines.push_back(q);
        }
    }
    // Each distinct line once in the table, then the starts of its lines gathered in order.
    std::size_t slots = 16;
    while (slots < lines.size() * 2)
        slots *= 2;
    m_SectionLineForms.assign(slots, SectionLineForm{});
    // The hashes first, then the table's slots: each pass asks for what it reads some lines ahead.
    std::vector<std::uint32_t> hashes(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + kLinesAhead < lines.size())
            __builtin_prefetch(text + lines[i + kLinesAhead].start);
        hashes[i] = HashNoCase(text + lines[i].start, lines[i].length);
    }
    std::vector<std::int32_t> formOf(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + kLinesAhead < lines.size())
            __builtin_prefetch(&m_SectionLineForms[hashes[i + kLinesAhead] & (slots - 1)]);
        const char* line = text + lines[i].start;
        const std::uint32_t hash = hashes[i];
        for (std::size_t slot = hash & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
            SectionLineForm& form = m_SectionLineForms[slot];
            if (form.length < 0) {
                form.hash = hash;
                form.length = lines[i].length;
                form.start = lines[i].start;
            } else if (form.hash != hash || form.length != lines[i].length ||
                       !SameNoCase(text + form.start, line, lines[i].length)) {
                continue;
            }
            ++form.count;
            formOf[i] = static_cast<std::int32_t>(slot);
            break;
        }
    }
    std::int32_t first = 0;
    for (SectionLineForm& form : m_SectionLineForms) {
        form.first = first;
        first += form.count;
        form.count = 0;
    }
    m_SectionLineStarts.resize(lines.size());
    m_SectionLines.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SectionLineForm& form = m_SectionLineForms[static_cast<std::size_t>(formOf[i])];
        const std::int32_t before =
            form.count > 0 ? m_SectionLineStarts[static_cast<std::size_t>(form.first + form.count - 1)] : -1;
        m_SectionLineStarts[static_cast<std::size_t>(form.first + form.count++)] = lines[i].start;
        const bool closesBefore = i > 0 && lines[i].length == lines[i - 1].length + 1 &&
                                  text[lines[i].start + 1] == '/' &&
                                  SameNoCase(text + lines[i].start + 2, text + lines[i - 1].start + 1,
                                             lines[i - 1].length - 2);
        m_SectionLines[i] = {lines[i].start, lines[i].length, before, closesBefore};
    }
    m_nNextLine = 0;
    m_bIndexBuilt = true;
    m_Brackets = {};
    m_bBracketsNoted = false;
}

const SectionFileTokenizer::SectionLineForm* SectionFileTokenizer::FindSectionLineForm(const char* line,
                                                                                     std::int32_t length) const {
    const std::size_t slots = m_SectionLineForms.size();
    if (slots == 0)
        return nullptr;
    const char* text = m_pImage->GetText();
    const std::uint32_t hash = HashNoCase(line, length);
    for (std::size_t slot = hash & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
        const SectionLineForm& form = m_SectionLineForms[slot];
        if (form.length < 0)
            return nullptr;
        if (form.hash == hash && form.length == length && SameNoCase(text + form.start, line, length))
            return &form;
    }
}

bool SectionFileTokenizer::FindSectionLine(const char* name, bool closing, std::int32_t from,
                                           std::int32_t& found) {
    m_pImage->ClearState(MemoryTextStream::stateEnd | MemoryTextStream::stateFailed);
    const std::size_t nameLength = std::strlen(name);
    if (nameLength > static_cast<std::size_t>(kMaxSectionName)) {
        Fail();
        return false;
    }
    if (!m_bIndexBuilt)
        BuildSectionIndex();
    char form[kMaxSectionName + 3];
    std::int32_t length = 0;
    form[length++] = '[';
    if (closing)
        form[length++] = '/';
    std::memcpy(form + length, name, nameLength);
    length += static_cast<std::int32_t>(nameLength);
    form[length++] = ']';
    const char* text = m_pImage->GetText();
    if (m_nNextLine < m_SectionLines.size()) {
        const SectionLine& next = m_SectionLines[m_nNextLine];
        if (next.length == length && next.start >= from && next.sameBefore < from &&
            SameNoCase(text + next.start, form, length)) {
            found = next.start;
            ++m_nNextLine;
            return true;
        }
    }
    if (const SectionLineForm* entry = FindSectionLineForm(form, length)) {
        const auto begin = m_SectionLineStarts.begin() + entry->first;
        const auto end = begin + entry->count;
        const auto it = std::lower_bound(begin, end, from);
        if (it != end) {
            found = *it;
            const auto line = std::lower_bound(m_SectionLines.begin(), m_SectionLines.end(), found,
                                               [](const SectionLine& l, std::int32_t at) { return l.start < at; });
            m_nNextLine = static_cast<std::size_t>(line - m_SectionLines.begin()) + 1;
            return true;
        }
    }
    // As the line reader: it ran to the end of the text.
    m_pImage->SetPosition(m_pImage->GetLength());
    m_pImage->AddState(MemoryTextStream::stateEnd | MemoryTextStream::stateFailed);
    return false;
}

bool SectionFileTokenizer::OpenSectionFrom(const char* name, std::int32_t from) {
    std::int32_t opening = 0, closing = 0;
    bool ok = FindSectionLine(name, false, from, opening);
    if (ok) {
        std::int32_t after = opening + static_cast<std::int32_t>(std::strlen(name)) + 2;
        if (after < m_pImage->GetLength() && m_pImage->GetText()[after] == '\n')
            ++after;
        // The opening line's own closing line next in the index, as the line search would find it:
        // taken without reading it again (it lies at the section's end, mostly not in the cache).
        const SectionLine* next =
            m_nNextLine > 0 && m_nNextLine < m_SectionLines.size() && m_SectionLines[m_nNextLine - 1].start == opening
                ? &m_SectionLines[m_nNextLine]
                : nullptr;
        if (next != nullptr && next->closesBefore && next->start >= after && next->sameBefore < after) {
            m_pImage->ClearState(MemoryTextStream::stateEnd | MemoryTextStream::stateFailed);
            closing = next->start;
            ++m_nNextLine;
        } else {
            ok = FindSectionLine(name, true, after, closing);
        }
        if (!ok && AcceptUnclosedSections) {
            auto next = std::upper_bound(m_OpeningLines.begin(), m_OpeningLines.end(), opening);
            closing = next != m_OpeningLines.end() ? *next : m_pImage->GetLength();
            m_pImage->ClearState(MemoryTextStream::stateEnd | MemoryTextStream::stateFailed);
            m_bSawUnclosed = ok = true;
        }
    }
    if (!ok) {
        m_nSectionStart = m_nSectionEnd = 0;
        return false;
    }
    m_nSectionStart = opening;
    m_nSectionEnd = closing;
    m_pImage->SetPosition(opening);
    return true;
}

bool SectionFileTokenizer::OpenSection(const char* name) {
    SmartAutoSeparation guard(*this);
    if (m_pImage == nullptr || name == nullptr)
        return false;
    m_pImage->SetPosition(0);
    return OpenSectionFrom(name, 0);
}

bool SectionFileTokenizer::OpenNextSection(const char* name) {
    SmartAutoSeparation guard(*this);
    if (m_pImage == nullptr || name == nullptr || !HasSection())
        return false;
    m_pImage->SetPosition(m_nSectionEnd);
    return OpenSectionFrom(name, m_nSectionEnd);
}

namespace {

// The word is the key, letter case aside (a key is compared up to its NUL, without measuring it).
bool IsKey(const char* word, int length, const char* key) {
    for (int i = 0; i < length; ++i)
        if (key[i] == '\0' || platform::ToLowerAscii(word[i]) != platform::ToLowerAscii(key[i]))
            return false;
    return key[length] == '\0';
}

} // namespace

bool SectionFileTokenizer::ScanForKey(const char* key) {
    StreamTokenizer& tokens = *m_pTokenizer;
    while (m_pImage->GetState() == 0 && m_pImage->GetPosition() < m_nSectionEnd) {
        // Skip the rest of the current line token by token (at once when only its end is left).
        if (tokens.GetTokenType() != StreamTokenizer::TT_EOL && !tokens.TakeLineEnd() &&
            tokens.NextToken() != StreamTokenizer::TT_EOL)
            continue;
        if (tokens.NextTokenPastLineEnds() != StreamTokenizer::TT_WORD)
            continue;
        if (IsKey(tokens.GetTokenText(), tokens.GetTextLength(), key))
            return true;
    }
    return false;
}

bool SectionFileTokenizer::SearchKey(const char* key, bool wrap) {
    SmartAutoSeparation guard(*this);
    if (m_pImage == nullptr || key == nullptr || !HasSection())
        return false;
    m_pImage->ClearState(MemoryTextStream::stateFailed);
    // The section's first key sought from its opening line: the line taken at once, when it holds
    // nothing but its name.
    if (m_pImage->GetPosition() == m_nSectionStart)
        m_pTokenizer->TakeBracketedWordLine();
    if (ScanForKey(key)) {
        m_nValueCount = 0;
        return true;
    }
    if (!wrap)
        return false;
    m_pImage->SetPosition(m_nSectionStart);
    if (ScanForKey(key)) {
        m_nValueCount = 0;
        return true;
    }
    Fail();
    return false;
}

char* SectionFileTokenizer::CopyOfTokenText() {
    const std::size_t length = TokenTextLength();
    char* owned = new char[length + 1];
    std::memcpy(owned, m_pTokenizer->GetTokenText(), length + 1);
    return owned;
}

char* SectionFileTokenizer::GetString(char* buffer, int size, int separator, int wantedType) {
    if (buffer == nullptr || size <= 0)
        return buffer;
    buffer[0] = '\0';
    const char* text = GetTokenString(wantedType, separator, false);
    if (text != nullptr) {
        const std::size_t length = std::min(TokenTextLength(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
    }
    return buffer;
}

inline bool SectionFileTokenizer::GetNumber(double& value, int separator) {
    if (m_pImage == nullptr || !ReadValueToken(separator, StreamTokenizer::TT_NUMBER))
        return false;
    value = m_pTokenizer->GetNumber();
    return true;
}

bool SectionFileTokenizer::GetChar(char& value, int separator) {
    double number;
    if (!GetNumber(number, separator))
        return false;
    value = static_cast<char>(static_cast<std::uint8_t>(Truncate(number)));
    return true;
}

bool SectionFileTokenizer::GetChar(unsigned char& value, int separator) {
    double number;
    if (!GetNumber(number, separator))
        return false;
    value = static_cast<std::uint8_t>(Truncate(number));
    return true;
}

bool SectionFileTokenizer::GetWord(std::uint16_t& value, int separator) {
    double number;
    if (!GetNumber(number, separator))
        return false;
    value = static_cast<std::uint16_t>(Truncate(number));
    return true;
}

bool SectionFileTokenizer::ReadInt(std::int32_t& value, int separator) {
    double number;
    if (!GetNumber(number, separator))
        return false;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(Truncate(number)));
    return true;
}

bool SectionFileTokenizer::GetLong(std::int32_t& value, int separator) {
    return GetInt(value, separator);
}

bool SectionFileTokenizer::GetUInt(std::uint32_t& value, int separator) {
    double number;
    if (!GetNumber(number, separator))
        return false;
    value = static_cast<std::uint32_t>(Truncate(number));
    return true;
}

bool SectionFileTokenizer::GetULong(std::uint32_t& value, int separator) {
    return GetUInt(value, separator);
}

bool SectionFileTokenizer::GetBool(bool& value, int separator) {
    double number;
    if (!GetNumber(number, separator))
        return false;
    value = static_cast<std::uint32_t>(Truncate(number)) != 0;
    return true;
}

bool SectionFileTokenizer::GetDouble(double& value, int separator) {
    return GetNumber(value, separator);
}

bool SectionFileTokenizer::GetIntPair(std::int32_t& a, std::int32_t& b, int separator, int separator2) {
    if (!GetInt(a, separator))
        return false;
    // The further numbers count as part of the one value.
    const std::int32_t count = m_nValueCount;
    const bool ok = GetInt(b, separator2);
    m_nValueCount = count;
    return ok;
}

bool SectionFileTokenizer::GetRect(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                                   std::int32_t& bottom, int separator, int separator2) {
    if (!GetInt(left, separator))
        return false;
    const std::int32_t count = m_nValueCount;
    const bool ok = GetInt(top, separator2) && GetInt(right, separator2) && GetInt(bottom, separator2);
    m_nValueCount = count;
    return ok;
}

SmartKeepCase::SmartKeepCase(SectionFileTokenizer& reader) : m_pTokenizer(reader.GetTokenizer()) {
    if (m_pTokenizer) {
        m_bSaved = m_pTokenizer->GetLowerCaseMode();
        m_pTokenizer->LowerCaseMode(false);
    }
}

SmartKeepCase::~SmartKeepCase() {
    if (m_pTokenizer)
        m_pTokenizer->LowerCaseMode(m_bSaved);
}

std::int32_t KvKeyValueReader::Int(std::int32_t missing) {
    std::int32_t value = 0;
    m_bOk = m_bOk && m_In.GetInt(value);
    return m_bOk ? value : missing;
}

std::uint32_t KvKeyValueReader::ULong() {
    std::uint32_t value = 0;
    m_bOk = m_bOk && m_In.GetULong(value);
    return m_bOk ? value : 0;
}

bool KvKeyValueReader::Bool() {
    bool value = false;
    m_bOk = m_bOk && m_In.GetBool(value);
    return m_bOk && value;
}

std::string KvKeyValueReader::String() {
    if (!m_bOk)
        return {};
    SmartKeepCase keepCase(m_In);
    const char* text = m_In.GetTokenString('"');
    m_bOk = text != nullptr;
    return m_bOk ? std::string(text, m_In.TokenTextLength()) : std::string();
}
