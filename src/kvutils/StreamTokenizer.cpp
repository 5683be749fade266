#include "StreamTokenizer.h"

#include "platform/win/AsciiText.h"
#include "platform/win/CharClass.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// 10 to the power -k as the nearest double, the way the fraction digits are weighted.
double NegativePowerOfTen(int k) {
    static const double table[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                   1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                   1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
    return k < static_cast<int>(std::size(table)) ? table[k] : std::pow(10.0, -k);
}

// Nonzero when one of the eight bytes of x is b.
constexpr std::uint64_t HasByte(std::uint64_t x, unsigned char b) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t y = x ^ (ones * b);
    return (y - ones) & ~y & (ones * 0x80);
}

#if defined(__x86_64__)
// The first `room` bytes from `from` (at most 64 looked at) copied to `to` (64 bytes stored, lower-cased
// when asked) up to the first quote, line end or NUL: its offset, or -1 when none is in the first 64.
// One masked load, so no byte past the room is read.
__attribute__((target("avx512f,avx512bw"))) int CopyUpToSpecialWide(char* to, const char* from, std::int32_t room,
                                                                     int quote, bool lower) {
    const std::uint64_t valid = room >= 64 ? ~0ull : (1ull << room) - 1;
    const __m512i x = _mm512_maskz_loadu_epi8(valid, from);
    const std::uint64_t special = (_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(static_cast<char>(quote))) |
                                   _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n')) | _mm512_testn_epi8_mask(x, x)) &
                                  valid;
    const int at = special != 0 ? __builtin_ctzll(special) : 64;
    __m512i y = x;
    if (lower) {
        const std::uint64_t capital =
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8('A')), _mm512_set1_epi8(26));
        y = _mm512_mask_add_epi8(x, capital, x, _mm512_set1_epi8(0x20));
    }
    _mm512_storeu_si512(to, y); // whole: a store of part of it is not forwarded to the loads that follow
    return special != 0 ? at : -1;
}

// Asked once, at load time: no guard on each use.
const bool hasWideCopy = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif

} // namespace

StreamTokenizer::StreamTokenizer(MemoryTextStream* input) : m_pInput(input) {
    for (int c = 0; c < 256; ++c)
        m_CharClass[c] = ctOrdinary;
    for (int c = 9; c <= 13; ++c)
        m_CharClass[c] = ctWhitespace;
    m_CharClass[' '] = ctWhitespace;
    WordChars('0', '9');
    WordChars('A', 'Z');
    WordChars('a', 'z');
    UpdateRoles();
}

void StreamTokenizer::WordChars(int lo, int hi) {
    for (int c = lo; c <= hi && c < 256; ++c)
        if (c >= 0) {
            m_CharClass[c] = ctWord;
            UpdateRole(static_cast<unsigned char>(c));
        }
}

void StreamTokenizer::UpdateRole(unsigned char c) {
    const unsigned classes = m_CharClass[c];
    const bool lineEnd = c == '\n' && m_bEolSignificant;
    const bool numberLike = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E';
    const bool mayBeNumber = m_bParseNumbers && (numberLike || (classes & (ctHexPrefix | ctBinPrefix)));
    unsigned char roles = 0;
    if ((classes & ctWhitespace) && !lineEnd)
        roles |= roleBlank;
    if (c != '\n' && classes == ctOrdinary && !numberLike)
        roles |= rolePlainSeparator;
    if ((classes & (ctWord | ctComment | ctQuote)) == ctWord && !mayBeNumber && !lineEnd)
        roles |= roleStartsWord;
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E') && !(classes & ctWord))
        roles |= roleEndsNumber;
    m_Roles[c] = roles;
}

bool StreamTokenizer::TakePlainNumberByDigits(int c) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(m_pInput->GetText());
    const std::int32_t length = m_pInput->GetLength();
    std::int32_t pos = m_pInput->GetPosition();
    if (c != 0) {
        if (pos >= length || text[pos] != c || !IsPlainSeparator(c))
            return false;
        ++pos;
    }
    if (pos >= length)
        return false;
    const unsigned char first = text[pos];
    if (m_CharClass[first] & kNotPlainNumber)
        return false;
    const bool negative = first == '-';
    std::int32_t p = pos + (negative ? 1 : 0);
    const std::int32_t end = p + 15 < length ? p + 15 : length;
    if (p >= end || text[p] < '0' || text[p] > '9')
        return false;
    std::int64_t sum = 0;
    const unsigned char* digit = text + p;
    for (unsigned d; digit < text + end && (d = *digit - static_cast<unsigned>('0')) <= 9; ++digit)
        sum = sum * 10 + d;
    p = static_cast<std::int32_t>(digit - text);
    if (p < length && !(m_Roles[text[p]] & roleEndsNumber))
        return false;
    const double value = static_cast<double>(sum);
    m_dNumber = negative ? -value : value;
    m_pInput->MoveTo(p);
    m_nTokenType = TT_NUMBER;
    m_nTextLength = -1;
    return true;
}

bool StreamTokenizer::ReadQuotedWithNul(int quote) {
    MemoryTextStream& in = *m_pInput;
    const char* text = in.GetText();
    const std::int32_t afterQuote = in.GetPosition() + 1;
    const std::int32_t room = std::min<std::int32_t>(in.GetLength() - afterQuote, kTokenTextSize - 1);
    const char* from = text + afterQuote;
    const char* close = room > 0 ? static_cast<const char*>(std::memchr(from, quote, static_cast<std::size_t>(room))) : nullptr;
    const std::int32_t n = close ? static_cast<std::int32_t>(close - from) : room;
    if (close == nullptr || std::memchr(from, '\n', static_cast<std::size_t>(n)) != nullptr) {
        in.SetPosition(afterQuote);
        return false;
    }
    if (m_bLowerCase && !m_bKeepQuotedCase) {
        platform::CopyLowerAscii(m_szTokenText, from, static_cast<std::size_t>(n));
    } else {
        std::memcpy(m_szTokenText, from, static_cast<std::size_t>(n));
    }
    m_szTokenText[n] = '\0';
    m_nTextLength = static_cast<int>(std::strlen(m_szTokenText));
    in.SetPosition(afterQuote + n + 1);
    return true;
}

[[gnu::always_inline]] inline bool StreamTokenizer::ReadQuoted(int quote) {
    MemoryTextStream& in = *m_pInput;
    const char* text = in.GetText();
    const std::int32_t afterQuote = in.GetPosition() + 1;
    // At most 255 characters are taken, the closing quote among them: 254 characters of text.
    const std::int32_t room = std::min<std::int32_t>(in.GetLength() - afterQuote, kTokenTextSize - 1);
    const char* from = text + afterQuote;
    const bool lower = m_bLowerCase && !m_bKeepQuotedCase;
    // One pass to the first quote, line end or NUL, copying as it goes: sixteen or eight bytes at a
    // time while none of them is one of those, then byte by byte.
    std::int32_t i = 0;
#if defined(__x86_64__)
    // Most texts are shorter than 64 bytes: found and copied in one step.
    bool scanned = false;
    if (hasWideCopy) {
        const int at = CopyUpToSpecialWide(m_szTokenText, from, room, quote, lower);
        scanned = at >= 0 || room <= 64;
        i = at >= 0 ? at : (scanned ? room : 0);
    }
    if (!scanned) {
#endif
#if defined(__SSE2__)
    // Sixteen bytes at a time: all sixteen are stored (the buffer holds them; what follows the end
    // of the text is never read).
    const __m128i quotes = _mm_set1_epi8(static_cast<char>(quote));
    const __m128i lineEnds = _mm_set1_epi8('\n');
    const __m128i zeros = _mm_setzero_si128();
    bool special = false;
    while (i + 16 <= room) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quotes), _mm_cmpeq_epi8(x, lineEnds)), _mm_cmpeq_epi8(x, zeros)));
        if (lower) {
            const __m128i capital =
                _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('Z' + 1)));
            x = _mm_or_si128(x, _mm_and_si128(capital, _mm_set1_epi8(0x20)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_szTokenText + i), x);
        if (found != 0) {
            i += __builtin_ctz(static_cast<unsigned>(found));
            special = true;
            break;
        }
        i += 16;
    }
    if (!special)
#endif
    for (; i + 8 <= room; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, from + i, 8);
        if (HasByte(x, static_cast<unsigned char>(quote)) | HasByte(x, '\n') | HasByte(x, 0))
            break;
        if (lower)
            x = platform::LowerAsciiEight(x);
        std::memcpy(m_szTokenText + i, &x, 8);
    }
    for (; i < room; ++i) { // (at once past the loops above when they stopped at the character)
        const char c = from[i];
        if (static_cast<unsigned char>(c) == quote || c == '\n' || c == '\0')
            break;
        m_szTokenText[i] = lower ? platform::ToLowerAscii(c) : c;
    }
#if defined(__x86_64__)
    }
#endif
    if (i < room && from[i] == '\0' && static_cast<unsigned char>(from[i]) != quote)
        return ReadQuotedWithNul(quote); // the text is cut at the NUL for every reader of it
    if (i >= room || static_cast<unsigned char>(from[i]) != quote) {
        // No closing quote in reach, or a line end before it: reading goes on right after the quote
        // character.
        in.SetPosition(afterQuote);
        return false;
    }
    m_szTokenText[i] = '\0';
    m_nTextLength = i;
    in.MoveTo(afterQuote + i + 1);
    return true;
}

// The quoted text at the position, or the quote alone as a word when it is not closed on its line.
[[gnu::always_inline]] inline int StreamTokenizer::ReadQuotedToken(int quote) {
    if (ReadQuoted(quote))
        return m_nTokenType = quote;
    m_szTokenText[0] = static_cast<char>(quote);
    m_szTokenText[1] = '\0';
    m_nTextLength = 1;
    return m_nTokenType = TT_WORD;
}

bool StreamTokenizer::ReadExponent(int& exponent) {
    bool negative = false;
    int c = m_pInput->Peek();
    if (c == '+' || c == '-') {
        negative = c == '-';
        m_pInput->Get();
    }
    if (!IsDigit(m_pInput->Peek()))
        return false;
    int value = 0;
    while (IsDigit(m_pInput->Peek())) {
        int d = m_pInput->Get() - '0';
        if (value < 100000) // far beyond any double: the result is 0 or infinite anyway
            value = value * 10 + d;
    }
    exponent = negative ? -value : value;
    return true;
}

[[gnu::always_inline]] inline bool StreamTokenizer::ReadNumber() {
    // A plain decimal number ("12", "-7") ended by no point, exponent or word character: the same
    // digit by digit sum as below, without the general reader's steps.
    MemoryTextStream& in = *m_pInput;
    const char* text = in.GetText();
    const std::int32_t length = in.GetLength();
    std::int32_t pos = in.GetPosition();
    if (pos >= length)
        return false;
    // What the general reader takes at all: a digit, a sign, a point, an exponent or a prefix.
    const unsigned char first = static_cast<unsigned char>(text[pos]);
    if (!IsDigit(first) && first != '-' && first != '.' && first != 'e' && first != 'E' &&
        !(m_CharClass[first] & (ctHexPrefix | ctBinPrefix)))
        return false;
    const bool negative = first == '-';
    if (negative)
        ++pos;
    if (pos < length && IsDigit(text[pos]) && !(m_CharClass[static_cast<unsigned char>(text[pos - negative])] &
                                                 (ctHexPrefix | ctBinPrefix))) {
        // Up to 15 digits every step of the double sum is exact: the same sum in integers.
        const std::int32_t exactEnd = std::min(length, pos + 15);
        std::int64_t sum = 0;
        while (pos < exactEnd && IsDigit(text[pos]))
            sum = sum * 10 + (text[pos++] - '0');
        double value = static_cast<double>(sum);
        while (pos < length && IsDigit(text[pos]))
            value = value * 10 + (text[pos++] - '0');
        const int next = pos < length ? static_cast<unsigned char>(text[pos]) : -1;
        if (next != '.' && next != 'e' && next != 'E' && !IsWordChar(next)) {
            m_dNumber = negative ? -value : value;
            in.SetPosition(pos);
            return true;
        }
    }
    return ReadNumberSlowly();
}

[[gnu::always_inline]] inline int StreamTokenizer::ReadToken() {
    m_nTextLength = -1;
    if (m_pInput == nullptr)
        return m_nTokenType = TT_EOF;
    MemoryTextStream& in = *m_pInput;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(in.GetText());
    const std::int32_t length = in.GetLength();
    for (;;) {
        if (in.GetState() != 0)
            return m_nTokenType = TT_EOF;
        const std::int32_t pos = SkipBlanks(text, in.GetPosition(), length);
        in.SetPosition(pos);
        if (pos >= length)
            return m_nTokenType = TT_EOF;
        const int c = text[pos];
        const unsigned classes = m_CharClass[c];
        if (c == '\n' && m_bEolSignificant) {
            in.SetPosition(pos + 1);
            return m_nTokenType = TT_EOL;
        }
        if (classes & ctComment) {
            const void* lf = std::memchr(text + pos, '\n', static_cast<std::size_t>(length - pos));
            if (lf == nullptr) {
                in.SetPosition(length);
                in.AddState(MemoryTextStream::stateEnd); // the comment ran into the end
                continue;
            }
            in.SetPosition(static_cast<std::int32_t>(static_cast<const unsigned char*>(lf) - text) + 1);
            if (m_bEolSignificant)
                return m_nTokenType = TT_EOL;
            continue;
        }
        if (classes & ctQuote)
            return ReadQuotedToken(c);
        if (m_bParseNumbers && ReadNumber())
            return m_nTokenType = TT_NUMBER;
        if (classes & ctWord) {
            ReadWord();
            return m_nTokenType = TT_WORD;
        }
        in.SetPosition(pos + 1);
        return m_nTokenType = c;
    }
}

int StreamTokenizer::NextToken() {
    return ReadToken();
}

bool StreamTokenizer::NextTokenAfter(int c) {
    if (m_pInput != nullptr && m_pInput->GetState() == 0) {
        // A quoted text right after the separator, as most texts of a settings file stand: read at
        // once, as ReadToken reads it there.
        MemoryTextStream& in = *m_pInput;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(in.GetText());
        const std::int32_t length = in.GetLength();
        const std::int32_t pos = in.GetPosition() + (c != 0 ? 1 : 0);
        if (pos < length && (c == 0 || (text[pos - 1] == c && IsPlainSeparator(c)))) {
            const int q = text[pos];
            const unsigned classes = m_CharClass[q];
            if ((classes & (ctQuote | ctComment)) == ctQuote && !(m_Roles[q] & roleBlank) &&
                !(q == '\n' && m_bEolSignificant)) {
                in.SetPosition(pos);
                m_nTextLength = -1;
                ReadQuotedToken(q);
                return true;
            }
        }
    }
    if (c != 0 && !TakeCharacter(c) && ReadToken() != c)
        return false;
    ReadToken();
    return true;
}

bool StreamTokenizer::TakeBracketedWordLine() {
    if (m_pInput == nullptr || m_pInput->GetState() != 0 || !m_bEolSignificant)
        return false;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(m_pInput->GetText());
    const std::int32_t length = m_pInput->GetLength();
    std::int32_t pos = SkipBlanks(text, m_pInput->GetPosition(), length);
    if (pos >= length || !IsPlainSeparator(text[pos]))
        return false;
    const std::int32_t word = SkipBlanks(text, pos + 1, length);
    if (word >= length || !StartsPlainWord(text[word]))
        return false;
    // The word as ReadWord takes it: at most 255 characters, the rest of a longer one being no separator.
    const std::int32_t limit = length - word < kTokenTextSize - 1 ? length : word + kTokenTextSize - 1;
    std::int32_t after = word;
    while (after < limit && (m_CharClass[text[after]] & ctWord))
        ++after;
    pos = SkipBlanks(text, after, length);
    if (pos >= length || !IsPlainSeparator(text[pos]))
        return false;
    pos = SkipBlanks(text, pos + 1, length);
    if (pos >= length || text[pos] != '\n')
        return false;
    m_pInput->SetPosition(word);
    ReadWord();
    m_pInput->SetPosition(pos + 1);
    m_nTokenType = TT_EOL;
    m_nTextLength = -1;
    return true;
}

int StreamTokenizer::NextTokenPastLineEnds() {
    if (m_pInput != nullptr && m_pInput->GetState() == 0) {
        // A word at the line start read at once: the line ends and blanks before it skipped as
        // NextToken skips them, the word taken when NextToken would take nothing else there.
        MemoryTextStream& in = *m_pInput;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(in.GetText());
        const std::int32_t length = in.GetLength();
        std::int32_t pos = SkipBlanks(text, in.GetPosition(), length);
        while (pos < length && text[pos] == '\n' && m_bEolSignificant)
            pos = SkipBlanks(text, pos + 1, length);
        in.SetPosition(pos);
        if (pos < length && StartsPlainWord(text[pos])) {
            ReadWord();
            return m_nTokenType = TT_WORD;
        }
    }
    int type;
    do
        type = ReadToken();
    while (type == TT_EOL);
    return type;
}

bool StreamTokenizer::ReadNumberSlowly() {
    const std::int32_t start = m_pInput->GetPosition();
    int c = m_pInput->Peek();
    if (c < 0)
        return false;
    unsigned classes = m_CharClass[c];
    double value = 0;
    bool ok = true;
    if (classes & (ctHexPrefix | ctBinPrefix)) {
        const bool hex = (classes & ctHexPrefix) != 0;
        m_pInput->Get();
        std::uint32_t bits = 0;
        int digits = 0;
        for (;;) {
            int p = m_pInput->Peek();
            int d = hex ? platform::HexDigitValue(p) : ((p == '0' || p == '1') ? p - '0' : -1);
            if (d < 0)
                break;
            m_pInput->Get();
            bits = hex ? (bits << 4) | static_cast<std::uint32_t>(d)
                       : (bits << 1) | static_cast<std::uint32_t>(d);
            ++digits;
        }
        ok = digits > 0;
        value = bits;
    } else if (c == 'e' || c == 'E') {
        m_pInput->Get();
        int exponent = 0;
        ok = ReadExponent(exponent);
        value = std::pow(10.0, exponent);
    } else {
        bool negative = false, point = false;
        if (c == '-') {
            negative = true;
            m_pInput->Get();
        }
        if (m_pInput->Peek() == '.') {
            point = true;
            m_pInput->Get();
        }
        ok = IsDigit(m_pInput->Peek());
        int fractionDigits = 0;
        while (ok) {
            int p = m_pInput->Peek();
            if (IsDigit(p)) {
                m_pInput->Get();
                if (point)
                    value += (p - '0') * NegativePowerOfTen(++fractionDigits);
                else
                    value = value * 10 + (p - '0');
            } else if (p == '.') {
                if (point)
                    ok = false;
                point = true;
                m_pInput->Get();
            } else {
                break;
            }
        }
        if (ok && (m_pInput->Peek() == 'e' || m_pInput->Peek() == 'E')) {
            m_pInput->Get();
            int exponent = 0;
            ok = ReadExponent(exponent);
            if (ok)
                value *= std::pow(10.0, exponent);
        }
        if (negative)
            value = -value;
    }
    if (ok && IsWordChar(m_pInput->Peek()))
        ok = false;
    if (!ok) {
        m_pInput->SetPosition(start);
        return false;
    }
    m_dNumber = value;
    return true;
}
