#include "KvFindInFilesEngine.h"

#include "KvSearchDialogState.h"
#include "platform/win/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kNone = std::string::npos;
// The block scanners read up to a block past the window's last offset.
constexpr std::size_t kPadding = 64;

// Pieces are read to page-aligned places: the kernel's copy out of the page cache is up to three times
// slower when the destination lies a few bytes past the source's place in its page.
constexpr std::size_t kPage = 4096;

char* PageAligned(std::vector<char>& storage, std::size_t size) {
    if (storage.size() != size + kPage)
        storage.assign(size + kPage, 0);
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    return storage.data() + (kPage - address % kPage) % kPage;
}

unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool SameFolded(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The entries of a ";"-separated list, leading spaces skipped, empty ones left out.
std::vector<std::string> SplitList(const std::string& list, bool skipLeadingSpaces) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == kNone)
            end = list.size();
        std::size_t first = start;
        if (skipLeadingSpaces)
            while (first < end && list[first] == ' ')
                ++first;
        if (first < end)
            entries.push_back(list.substr(first, end - first));
        start = end + 1;
    }
    return entries;
}

bool MatchFrom(const char* mask, const char* name) {
    // Iterative "*" with one back-track point: linear enough for masks.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask == '?' ||
                   (*mask && Fold(static_cast<unsigned char>(*mask)) == Fold(static_cast<unsigned char>(*name)))) {
            ++mask;
            ++name;
        } else if (star) {
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*')
        ++mask;
    return *mask == 0;
}

} // namespace

KvFindInFilesEngine::KvFindInFilesEngine(IKvFindInFilesSink& sink, std::string text, std::uint8_t options,
                                         std::size_t pieceSize)
    : m_Sink(sink), m_Text(std::move(text)), m_Options(options),
      m_nPieceSize(std::max({pieceSize, kLineHeadLength, m_Text.size() * 2 + 2})) {
    if (!m_Text.empty())
        ChooseProbes();
}

bool KvFindInFilesEngine::IsWordChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '@' ||
           c >= 128;
}

bool KvFindInFilesEngine::MaskMatches(const std::string& mask, const std::string& name) {
    if (mask == "*.*")
        return true;
    return MatchFrom(mask.c_str(), name.c_str());
}

std::string KvFindInFilesEngine::ShownLine(std::string_view line) {
    std::string shown;
    for (char c : line) {
        if (shown.size() >= kShownLength || IsLineEnd(c))
            break;
        if (c == '\t')
            shown.append(8 - shown.size() % 8, ' ');
        else
            shown += c;
    }
    if (shown.size() > kShownLength)
        shown.resize(kShownLength);
    return shown;
}

const std::vector<std::string>& KvFindInFilesEngine::OutputInstructions() {
    static const std::vector<std::string> words{"WR", "WRC", "SET", "RES", "LET", "BET", "PUT", "IMP"};
    return words;
}

// ---- files and folders ----

void KvFindInFilesEngine::SearchFolders(const std::string& folders, const std::string& masks) {
    std::vector<std::string> maskList = SplitList(masks, true);
    if (masks.empty())
        maskList = {"*.*"};
    const std::vector<std::string> folderList = SplitList(folders, false);
    for (const std::string& mask : maskList) {
        // Each mask sees every folder once.
        m_Visited.clear();
        for (const std::string& folder : folderList)
            SearchFolderLevel(folder, mask);
    }
}

void KvFindInFilesEngine::SearchFolder(const std::string& folder, const std::string& mask) {
    m_Visited.clear();
    SearchFolderLevel(folder, mask);
}

void KvFindInFilesEngine::SearchFolderLevel(const std::string& given, const std::string& mask) {
    std::string folder = given;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        folder = platform::ResolveExistingPath(given);
        if (folder.empty() || ::stat(folder.c_str(), &st) != 0)
            return;
    }
    if (!S_ISDIR(st.st_mode) || !m_Visited.insert({st.st_dev, st.st_ino}).second)
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // Names with their types as the folder gives them.
    std::vector<std::pair<std::string, unsigned char>> names;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name, entry->d_type);
    const int dirFd = ::dirfd(dir);
    std::sort(names.begin(), names.end());
    std::vector<std::string> subfolders;
    for (const auto& [name, type] : names) {
        // A link is not a folder here; only an entry without a type costs a look-up.
        bool isFolder = type == DT_DIR;
        if (type == DT_UNKNOWN) {
            struct stat entry {};
            if (::fstatat(dirFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isFolder = S_ISDIR(entry.st_mode);
        }
        if (isFolder) {
            subfolders.push_back(name);
            continue;
        }
        if (MaskMatches(mask, name))
            SearchFile(JoinPath(folder, name));
    }
    ::closedir(dir);
    if (m_Options & fifSubfolders)
        for (const std::string& name : subfolders)
            SearchFolderLevel(JoinPath(folder, name), mask);
}

void KvFindInFilesEngine::SearchFile(const std::string& fileName) {
    if (m_Text.empty())
        return;
    std::string path = fileName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        path = platform::ResolveExistingPath(fileName);
        if (path.empty() || ::stat(path.c_str(), &st) != 0)
            return;
    }
    // A FIFO or a device is never opened: opening one may block or act.
    if (!S_ISREG(st.st_mode))
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        SearchOpenFile(fd, fileName);
    }
    ::close(fd);
}

void KvFindInFilesEngine::SearchOpenFile(int fd, const std::string& fileName) {
    // The carried bytes, never more than a piece, are put just before the place each piece is read to.
    const std::size_t room = (m_nPieceSize + kPage - 1) / kPage * kPage;
    char* const readTo = PageAligned(m_Buffer, room + m_nPieceSize + kPadding) + room;
    m_nFd = fd;
    m_FileName = fileName;
    m_nLine = 1;
    m_nWindowOffset = 0;
    m_nCountedOffset = 0;
    m_nLineStart = 0;
    m_LineHead.clear();
    std::size_t carried = 0;
    std::size_t from = 0;
    const std::size_t length = m_Text.size();
    for (;;) {
        char* const data = readTo - carried;
        m_pWindow = data;
        const std::size_t wanted = m_nPieceSize;
        std::size_t got = 0;
        while (got < wanted) {
            const ssize_t r = ::read(fd, readTo + got, wanted - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return; // a file that cannot be read is passed by
            if (r == 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        const std::size_t size = carried + got;
        std::memset(data + size, 0, kPadding);
        m_nScannedTo = 0;
        if (got < wanted) {
            if (size >= length)
                SearchWindow(size, from, size - length + 1);
            return;
        }
        // The window ends after its last line end; a CR at its very end may be the first half of a CR LF.
        std::size_t end = data[size - 1] == '\r' ? size - 1 : size;
        while (end > 0 && !IsLineEnd(data[end - 1]))
            --end;
        if (end > from) {
            if (!SearchWindow(size, from, end))
                return;
            m_nWindowOffset += end;
            carried = size - end;
            std::memmove(readTo - carried, data + end, carried);
            from = 0;
            m_nLineStart = 0;
            m_LineHead.clear();
        } else {
            // A line longer than the window: its head is kept, and the last bytes go on with the next
            // piece, the byte before a possible occurrence included.
            if (m_nLineStart != kNone)
                m_LineHead.assign(data + m_nLineStart, std::min(kLineHeadLength, size - m_nLineStart));
            if (!SearchWindow(size, from, size - length))
                return;
            carried = length + 1;
            m_nWindowOffset += size - carried;
            std::memmove(readTo - carried, data + size - carried, carried);
            from = 1;
            m_nLineStart = kNone;
        }
    }
}

// ---- one window ----

bool KvFindInFilesEngine::SearchWindow(std::size_t size, std::size_t from, std::size_t to) {
    const char* data = m_pWindow;
    const std::size_t length = m_Text.size();
    to = std::min(to, size - length + 1);
    std::size_t at = from;
    while (at < to) {
        at = NextOccurrence(data, at, to);
        if (at == kNone)
            return true;
        if (m_Options & fifWholeWords) {
            const bool before = at > 0 && IsWordChar(static_cast<unsigned char>(data[at - 1]));
            const bool after = at + length < size && IsWordChar(static_cast<unsigned char>(data[at + length]));
            if (before || after) {
                ++at;
                continue;
            }
        }
        // The occurrence's line; no line end lies between the last line start found and m_nScannedTo.
        std::size_t start = at;
        while (start > m_nScannedTo && !IsLineEnd(data[start - 1]))
            --start;
        if (start > m_nScannedTo)
            m_nLineStart = start;
        m_nScannedTo = at;
        if (m_Options & fifOutputOnly) {
            const std::string_view line = m_nLineStart != kNone
                                              ? std::string_view(data + m_nLineStart, at - m_nLineStart + 1)
                                              : std::string_view(m_LineHead);
            if (!OutputInstructionBefore(line)) {
                at += length;
                continue;
            }
        }
        if (!CountLinesTo(m_nWindowOffset + (m_nLineStart != kNone ? m_nLineStart : 0)))
            return false;
        const std::string shown =
            m_nLineStart != kNone
                ? ShownLine(std::string_view(data + m_nLineStart, std::min(size - m_nLineStart, kShownLength)))
                : ShownLine(m_LineHead);
        if (!m_Sink.AddHit(m_FileName, m_nLine, shown)) {
            m_bRefused = true;
            return false;
        }
        ++m_nHits;
        at += length;
    }
    return true;
}

bool KvFindInFilesEngine::OutputInstructionBefore(std::string_view line) const {
    // line runs from the line's start to the occurrence's first byte; a head ends before the occurrence.
    const std::size_t occurrence = m_nLineStart != kNone ? line.size() - 1 : line.size();
    std::size_t i = 0;
    while (i < occurrence && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    for (const std::string& word : OutputInstructions()) {
        const std::size_t end = i + word.size();
        if (end <= occurrence && end < line.size() && SameFolded(line.data() + i, word.data(), word.size()) &&
            !IsWordChar(static_cast<unsigned char>(line[end])))
            return true;
    }
    return false;
}

bool KvFindInFilesEngine::Matches(const char* data, std::size_t at) const {
    return (m_Options & fifMatchCase) ? std::memcmp(data + at, m_Text.data(), m_Text.size()) == 0
                                      : SameFolded(data + at, m_Text.data(), m_Text.size());
}

namespace {

// How often a byte (letters folded) turns up in source text, higher for more often: the filter tests
// the two rarest bytes of the text, so few places pass it for the full comparison.
int Commonness(unsigned char c) {
    static const char* const byFrequency = " etaoinsrhldcumfpgwybvkxjqz\t\r\n;.,:()=0123456789";
    const char* at = std::strchr(byFrequency, Fold(c));
    return at && c ? static_cast<int>(std::strlen(byFrequency) - static_cast<std::size_t>(at - byFrequency)) : 0;
}

using Probes = KvFindInFilesEngine::Probe[2];

std::atomic<KvFindInFilesEngine::Scan> g_Scan{KvFindInFilesEngine::Scan::Widest};

// The block scanners below return the start of the first block from `at` on (below `to`) in which some
// offsets pass both probes, with those offsets as bits (bit i for start + i), or `to` and no bits. A
// block may reach past `to`, into the window's rest and the padding: the caller drops those bits.
// Loads go up to a block's width minus one past the last offset's text, hence the padding.
#if defined(__x86_64__)
__attribute__((target("avx2"), always_inline)) inline __m256i PassAvx2(const char* p0, const char* p1, __m256i key0,
                                                                        __m256i bit0, __m256i key1, __m256i bit1) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, bit0), key0),
                            _mm256_cmpeq_epi8(_mm256_or_si256(b, bit1), key1));
}

// 64 offsets a step, tested with one branch.
__attribute__((target("avx2"))) std::size_t NextBlockAvx2(const char* data, std::size_t at, std::size_t to,
                                                           const Probes& probes, std::uint64_t& bits) {
    const __m256i key0 = _mm256_set1_epi8(static_cast<char>(probes[0].key));
    const __m256i bit0 = _mm256_set1_epi8(static_cast<char>(probes[0].bit));
    const __m256i key1 = _mm256_set1_epi8(static_cast<char>(probes[1].key));
    const __m256i bit1 = _mm256_set1_epi8(static_cast<char>(probes[1].bit));
    const char* const p0 = data + probes[0].offset;
    const char* const p1 = data + probes[1].offset;
    for (; at < to; at += 64) {
        const __m256i low = PassAvx2(p0 + at, p1 + at, key0, bit0, key1, bit1);
        const __m256i high = PassAvx2(p0 + at + 32, p1 + at + 32, key0, bit0, key1, bit1);
        if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0) {
            bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
            return at;
        }
    }
    bits = 0;
    return to;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

#if defined(__SSE2__)
std::size_t NextBlockSse2(const char* data, std::size_t at, std::size_t to, const Probes& probes,
                          std::uint64_t& bits) {
    const __m128i key0 = _mm_set1_epi8(static_cast<char>(probes[0].key));
    const __m128i bit0 = _mm_set1_epi8(static_cast<char>(probes[0].bit));
    const __m128i key1 = _mm_set1_epi8(static_cast<char>(probes[1].key));
    const __m128i bit1 = _mm_set1_epi8(static_cast<char>(probes[1].bit));
    const char* const p0 = data + probes[0].offset;
    const char* const p1 = data + probes[1].offset;
    for (; at < to; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + at));
        const int mask = _mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, bit0), key0), _mm_cmpeq_epi8(_mm_or_si128(b, bit1), key1)));
        if (mask != 0) {
            bits = static_cast<std::uint32_t>(mask);
            return at;
        }
    }
    bits = 0;
    return to;
}
#endif

// The first offset in [from, to) that a block scanner of the given width offers and verify accepts.
template <std::size_t Width, class NextBlock, class Verify>
std::size_t FirstVerified(std::size_t from, std::size_t to, NextBlock nextBlock, Verify verify) {
    for (std::size_t at = from; at < to; at += Width) {
        std::uint64_t bits = 0;
        at = nextBlock(at, bits);
        if (to - at < Width)
            bits &= (std::uint64_t{1} << (to - at)) - 1;
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctzll(bits));
            if (verify(candidate))
                return candidate;
        }
    }
    return kNone;
}

} // namespace

void KvFindInFilesEngine::ChooseProbes() {
    // Without regard to case a letter is compared with its 0x20 bit set, so both cases pass.
    const bool exact = (m_Options & fifMatchCase) != 0;
    std::size_t rarest = 0, second = m_Text.size() - 1;
    for (std::size_t i = 0; i < m_Text.size(); ++i)
        if (Commonness(static_cast<unsigned char>(m_Text[i])) < Commonness(static_cast<unsigned char>(m_Text[rarest])))
            rarest = i;
    for (std::size_t i = 0; i < m_Text.size(); ++i)
        if (i != rarest && (second == rarest || Commonness(static_cast<unsigned char>(m_Text[i])) <
                                                    Commonness(static_cast<unsigned char>(m_Text[second]))))
            second = i;
    std::size_t chosen[2] = {rarest, second};
    for (int k = 0; k < 2; ++k) {
        const auto c = static_cast<unsigned char>(m_Text[chosen[k]]);
        m_Probes[k].offset = chosen[k];
        m_Probes[k].bit = !exact && IsAsciiLetter(c) ? 0x20 : 0;
        m_Probes[k].key = static_cast<unsigned char>(c | m_Probes[k].bit);
    }
}

std::size_t KvFindInFilesEngine::NextOccurrence(const char* data, std::size_t from, std::size_t to) const {
    const auto verify = [this, data](std::size_t at) { return Matches(data, at); };
    const Probes& probes = m_Probes;
    const Scan scan = g_Scan.load(std::memory_order_relaxed);
#if defined(__x86_64__)
    if (scan == Scan::Widest && HasAvx2())
        return FirstVerified<64>(
            from, to, [&](std::size_t at, std::uint64_t& bits) { return NextBlockAvx2(data, at, to, probes, bits); },
            verify);
#endif
#if defined(__SSE2__)
    if (scan != Scan::Bytes)
        return FirstVerified<16>(
            from, to, [&](std::size_t at, std::uint64_t& bits) { return NextBlockSse2(data, at, to, probes, bits); },
            verify);
#endif
    for (std::size_t at = from; at < to; ++at)
        if ((static_cast<unsigned char>(data[at + probes[0].offset]) | probes[0].bit) == probes[0].key &&
            (static_cast<unsigned char>(data[at + probes[1].offset]) | probes[1].bit) == probes[1].key && verify(at))
            return at;
    return kNone;
}

void KvFindInFilesEngine::UseScan(Scan scan) { g_Scan.store(scan, std::memory_order_relaxed); }

std::size_t KvFindInFilesEngine::CountLineEnds(const char* data, std::size_t from, std::size_t to) {
    // A line end is an LF, or a CR not followed by an LF; data[to] is read for a CR just before it.
    std::size_t ends = 0;
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    while (at + 16 <= to) {
        __m128i counts = zero;
        for (int round = 0; round < 255 && at + 16 <= to; ++round, at += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
            const __m128i end =
                _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(x, cr)));
            counts = _mm_sub_epi8(counts, end);
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; at < to; ++at)
        if (data[at] == '\n' || (data[at] == '\r' && data[at + 1] != '\n'))
            ++ends;
    return ends;
}

bool KvFindInFilesEngine::CountLinesTo(std::uint64_t offset) {
    // Lines are counted only up to the hits, so a file without one costs no counting. What lies before
    // the window is read again; a CR at the end of a range is never the first half of a CR LF.
    if (offset <= m_nCountedOffset)
        return true;
    std::size_t ends = 0;
    if (m_nCountedOffset < m_nWindowOffset) {
        // A piece, the byte after it and the scanners' padding.
        char* const gap = PageAligned(m_Gap, m_nPieceSize + 1 + kPadding);
        for (std::uint64_t at = m_nCountedOffset; at < m_nWindowOffset;) {
            // One byte more than is counted, for the CR LF test at the piece's end.
            const std::size_t counted = static_cast<std::size_t>(std::min<std::uint64_t>(m_nPieceSize, m_nWindowOffset - at));
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(counted + 1, m_nWindowOffset - at + 1));
            std::size_t got = 0;
            while (got < wanted) {
                const ssize_t r = ::pread(m_nFd, gap + got, wanted - got, static_cast<off_t>(at + got));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    break;
                got += static_cast<std::size_t>(r);
            }
            if (got < counted)
                return false; // the file changed under the search
            std::memset(gap + got, 0, kPadding);
            ends += CountLineEnds(gap, 0, counted);
            at += counted;
        }
        m_nCountedOffset = m_nWindowOffset;
    }
    ends += CountLineEnds(m_pWindow, static_cast<std::size_t>(m_nCountedOffset - m_nWindowOffset),
                          static_cast<std::size_t>(offset - m_nWindowOffset));
    m_nLine += static_cast<std::int32_t>(ends);
    m_nCountedOffset = offset;
    return true;
}
