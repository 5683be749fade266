// Character-class tokenizer over a MemoryTextStream: words, numbers, quoted strings, single
// characters and line ends.
#pragma once

#include "MemoryTextStream.h"

#include "platform/win/AsciiText.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class StreamTokenizer final {
public:
    // Token types; any other single character is its own code 0..255, a quoted string the code of
    // its quote character.
    enum { TT_EOF = -1, TT_EOL = -2, TT_NUMBER = -3, TT_WORD = -4 };

    // Character classes (bits).
    enum {
        ctOrdinary = 1,
        ctWhitespace = 2,
        ctWord = 4,
        ctComment = 8,
        ctQuote = 16,
        ctHexPrefix = 32,
        ctBinPrefix = 64,
    };

    static constexpr int kTokenTextSize = 256;

    explicit StreamTokenizer(MemoryTextStream* input);
    virtual ~StreamTokenizer() = default;

    virtual int NextToken();
    // Takes the next token when it is the character c and NextToken would give it as a character of
    // its own (blanks before it skipped the same way); otherwise takes nothing and returns false. The
    // separators of a key line are read so, without a call per token.
    bool TakeCharacter(int c) {
        if (m_pInput == nullptr || m_pInput->GetState() != 0 || !IsPlainSeparator(c))
            return false;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(m_pInput->GetText());
        const std::int32_t length = m_pInput->GetLength();
        const std::int32_t pos = SkipBlanks(text, m_pInput->GetPosition(), length);
        if (pos >= length || text[pos] != c)
            return false;
        m_pInput->MoveTo(pos + 1);
        m_nTokenType = c;
        m_nTextLength = -1;
        return true;
    }
    // The separator c (none when 0) and a plain decimal number of at most 15 digits right after it,
    // taken as NextTokenAfter(c) would take them (the same number, position and token type), in line
    // in the caller. False, having taken nothing, for anything else: blanks before either, another
    // kind of number, another class given to the characters.
    [[gnu::always_inline]] bool TakePlainNumberAfter(int c) {
        if (m_pInput == nullptr || m_pInput->GetState() != 0 || !m_bParseNumbers)
            return false;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(m_pInput->GetText());
        const std::int32_t pos = m_pInput->GetPosition();
        // Up to seven digits read as one word, with ten bytes of the text ahead: the separator, the
        // sign and eight bytes, so no test of the end on the way. Longer numbers and the end of the
        // text go digit by digit.
        if (m_pInput->GetLength() - pos < 10)
            return TakePlainNumberByDigits(c);
        const unsigned char* at = text + pos;
        if (c != 0) {
            if (*at != c || !IsPlainSeparator(c))
                return false;
            ++at;
        }
        const unsigned char first = *at;
        if (m_CharClass[first] & kNotPlainNumber)
            return false;
        const bool negative = first == '-';
        at += negative ? 1 : 0;
        std::uint64_t eight;
        std::memcpy(&eight, at, 8);
        const std::uint64_t digits = eight ^ 0x3030303030303030ull; // a digit's byte is its value
        // The top bit of each byte that is no digit (a byte's carry only reaches the bytes after a
        // marked one).
        const std::uint64_t others = ((digits + 0x7676767676767676ull) | digits) & 0x8080808080808080ull;
        if (others == 0)
            return TakePlainNumberByDigits(c);
        const int n = __builtin_ctzll(others) >> 3;
        if (n == 0 || !(m_Roles[at[n]] & roleEndsNumber))
            return false;
        const double value = static_cast<double>(ValueOfDigits(digits, n));
        m_dNumber = negative ? -value : value;
        m_pInput->MoveTo(static_cast<std::int32_t>(at + n - text));
        m_nTokenType = TT_NUMBER;
        m_nTextLength = -1;
        return true;
    }
    // The separator c (none when 0) right before a quoted text that closes within 31 characters, on
    // its line and without a NUL: both taken as NextTokenAfter(c) takes them (the same text, length,
    // position and token type), in line in the caller. Null, having taken nothing, for anything else;
    // otherwise the token text, or the same characters where they stand in the text when no letter
    // changed case (a copy of them from there waits for no store to the token text).
    [[gnu::always_inline]] const char* TakeShortQuotedAfter(int c) {
#if defined(__SSE2__)
        if (m_pInput == nullptr || m_pInput->GetState() != 0)
            return nullptr;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(m_pInput->GetText());
        const std::int32_t pos = m_pInput->GetPosition() + (c != 0 ? 1 : 0);
        // The quote and 32 bytes after it in the text: both blocks looked at without a test of the end.
        if (m_pInput->GetLength() - pos < 33)
            return nullptr;
        if (c != 0 && (text[pos - 1] != c || !IsPlainSeparator(c)))
            return nullptr;
        const unsigned char q = text[pos];
        // As NextTokenAfter: a quote that is no comment, no blank and no line end; NUL and the line
        // end, which also end the text, are left to it.
        if ((m_CharClass[q] & (ctQuote | ctComment)) != ctQuote || (m_Roles[q] & roleBlank) || q <= '\n')
            return nullptr;
        const char* from = reinterpret_cast<const char*>(text + pos + 1);
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        const __m128i quotes = _mm_set1_epi8(static_cast<char>(q));
        const __m128i controls = _mm_set1_epi8('\n');
        // The quote, and every byte up to the line end (NUL among them): the first one found is the
        // end of the text when it is the quote; anything else is left to NextTokenAfter.
        const auto special = [&](__m128i x) {
            return static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(x, quotes), _mm_cmpeq_epi8(_mm_min_epu8(x, controls), x))));
        };
        const unsigned found = special(a) | special(b) << 16;
        if (found == 0)
            return nullptr;
        const int n = __builtin_ctz(found);
        if (static_cast<unsigned char>(from[n]) != q)
            return nullptr;
        const char* same = from;
        if (m_bLowerCase && !m_bKeepQuotedCase) {
            // A capital moved to the lowest 26 signed bytes, where one comparison finds it.
            const __m128i top = _mm_set1_epi8(static_cast<char>(-128 + 26));
            const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
            const __m128i capitalA = _mm_cmpgt_epi8(top, _mm_add_epi8(a, shift));
            const __m128i capitalB = _mm_cmpgt_epi8(top, _mm_add_epi8(b, shift));
            const unsigned capitals = static_cast<unsigned>(_mm_movemask_epi8(capitalA)) |
                                      static_cast<unsigned>(_mm_movemask_epi8(capitalB)) << 16;
            if (capitals & ((1u << n) - 1)) { // (what follows the text is no part of it)
                same = m_szTokenText;
                a = _mm_or_si128(a, _mm_and_si128(capitalA, _mm_set1_epi8(0x20)));
                b = _mm_or_si128(b, _mm_and_si128(capitalB, _mm_set1_epi8(0x20)));
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_szTokenText), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_szTokenText + 16), b);
        m_szTokenText[n] = '\0';
        m_nTextLength = n;
        m_nTokenType = q;
        m_pInput->MoveTo(static_cast<std::int32_t>(from + n + 1 - m_pInput->GetText()));
        return same;
#else
        (void)c;
        return nullptr;
#endif
    }
    // The separator c taken as TakeCharacter or NextToken takes it (none when c is 0), then the next
    // token read (its type in GetTokenType): the steps of a key line's value in one call. False, with
    // that token read, when the separator is not there.
    bool NextTokenAfter(int c);
    // Blanks and the line end taken when nothing else is left on the line, as NextToken giving TT_EOL
    // would; otherwise nothing is taken.
    bool TakeLineEnd() {
        if (m_pInput == nullptr || m_pInput->GetState() != 0 || !m_bEolSignificant)
            return false;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(m_pInput->GetText());
        const std::int32_t length = m_pInput->GetLength();
        const std::int32_t pos = SkipBlanks(text, m_pInput->GetPosition(), length);
        if (pos >= length || text[pos] != '\n')
            return false;
        m_pInput->MoveTo(pos + 1);
        m_nTokenType = TT_EOL;
        m_nTextLength = -1;
        return true;
    }
    // When nothing but blanks is left on the line (or the last token was a line end) and the next
    // line starts, after blanks, with a word that is key (letter case aside): the line end and the
    // word taken as NextToken takes them, true. Otherwise nothing is taken. A key line found so in
    // line in the caller.
    [[gnu::always_inline]] bool TakeKeyOnNextLine(const char* key) {
        if (m_pInput == nullptr || m_pInput->GetState() != 0 || !m_bEolSignificant)
            return false;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(m_pInput->GetText());
        const std::int32_t length = m_pInput->GetLength();
        std::int32_t pos = m_pInput->GetPosition();
        // Most key lines follow the value before at once: its line end (no blank), then the word
        // (no blank either), each looked at without the loop over blanks.
        if (m_nTokenType != TT_EOL) {
            if (pos < length && text[pos] == '\n') {
                ++pos;
            } else {
                pos = SkipBlanks(text, pos, length);
                if (pos >= length || text[pos] != '\n')
                    return false;
                ++pos;
            }
        }
        if (pos >= length)
            return false;
        if ((m_Roles[text[pos]] & (roleBlank | roleStartsWord)) != roleStartsWord) {
            pos = SkipBlanks(text, pos, length);
            if (pos >= length || !StartsPlainWord(text[pos]))
                return false;
        }
        const std::int32_t end = length - pos < kTokenTextSize - 1 ? length : pos + kTokenTextSize - 1;
        // One index for the key and the word.
        const unsigned char* word = text + pos;
        const std::int32_t room = end - pos;
        const auto alike = [this](unsigned char t, char k) {
            return (m_CharClass[t] & ctWord) &&
                   (t == static_cast<unsigned char>(k) ||
                    platform::ToLowerAscii(static_cast<char>(t)) == platform::ToLowerAscii(k));
        };
        std::int32_t matched = 0;
        for (;;) {
            // Four characters a step while all four are in the room, without asking it of each.
            if (matched + 4 <= room) {
                const char* k = key + matched;
                const unsigned char* t = word + matched;
                std::int32_t step = 0;
#pragma GCC unroll 4
                for (; step < 4; ++step) {
                    if (k[step] == '\0' || !alike(t[step], k[step]))
                        break;
                }
                if (step == 4) {
                    matched += 4;
                    continue;
                }
                matched += step;
                if (key[matched] == '\0')
                    break;
                return false;
            }
            const char k = key[matched];
            if (k == '\0')
                break;
            if (matched >= room || !alike(word[matched], k))
                return false;
            ++matched;
        }
        const std::int32_t p = pos + matched;
        if (p < end && (m_CharClass[text[p]] & ctWord))
            return false; // a longer word
        // The word is the key's length: taken as ReadWord takes it.
        StoreWord(text, length, pos, p - pos);
        m_pInput->MoveTo(p);
        m_nTokenType = TT_WORD;
        return true;
    }
    // The next token that is no line end: NextToken called until it gives no TT_EOL, the first token of
    // the next line that holds one.
    int NextTokenPastLineEnds();
    // When the rest of the line is a character of its own, a word, a character of its own and the line
    // end (a section line): those tokens taken as NextToken takes them, the word last in the token
    // text, and true. Otherwise nothing is taken.
    bool TakeBracketedWordLine();

    // The input has neither reached its end nor failed.
    bool Good() const { return m_pInput != nullptr && m_pInput->GetState() == 0; }

    unsigned GetCharClass(int c) const { return m_CharClass[static_cast<unsigned char>(c)]; }
    void SetCharClass(int c, unsigned classes) {
        m_CharClass[static_cast<unsigned char>(c)] = static_cast<unsigned char>(classes);
        UpdateRole(static_cast<unsigned char>(c));
    }
    void AddCharClass(int c, unsigned classes) {
        m_CharClass[static_cast<unsigned char>(c)] |= static_cast<unsigned char>(classes);
        UpdateRole(static_cast<unsigned char>(c));
    }
    // Makes the characters lo..hi letters of words (and nothing else).
    void WordChars(int lo, int hi);

    void LowerCaseMode(bool on) { m_bLowerCase = on; }
    bool GetLowerCaseMode() const { return m_bLowerCase; }
    // In lower-case mode, quoted texts keep their case (file names, commands, histories); words are
    // still lower-cased.
    void KeepQuotedCase(bool on) { m_bKeepQuotedCase = on; }
    bool GetKeepQuotedCase() const { return m_bKeepQuotedCase; }
    void EolIsSignificant(bool on) {
        m_bEolSignificant = on;
        UpdateRoles();
    }
    void ParseNumbers(bool on) {
        m_bParseNumbers = on;
        UpdateRoles();
    }

    int GetTokenType() const { return m_nTokenType; }
    char* GetTokenText() { return m_szTokenText; }
    // The strlen of the token text when the last token was a word or a quoted text, read into it just
    // now; -1 after any other token.
    int GetTextLength() const { return m_nTextLength; }
    double GetNumber() const { return m_dNumber; }
    MemoryTextStream* GetInput() const { return m_pInput; }

private:
    static constexpr unsigned kNotPlainNumber = ctWhitespace | ctComment | ctQuote | ctHexPrefix | ctBinPrefix;
    // TakePlainNumberAfter digit by digit (near the end of the text, and for eight digits or more).
    bool TakePlainNumberByDigits(int c);
    // The number of the first n (1..7) bytes of digits, each byte a digit's value, the first digit in
    // the lowest byte: the bytes moved up past the others, then summed in pairs, fours and eights.
    static std::uint64_t ValueOfDigits(std::uint64_t digits, int n) {
        std::uint64_t v = digits << (8 * (8 - n));
        v = v * 10 + (v >> 8);
        constexpr std::uint64_t mask = 0x000000FF000000FFull;
        constexpr std::uint64_t mul1 = 100 + (1000000ull << 32), mul2 = 1 + (10000ull << 32);
        return ((v & mask) * mul1 + ((v >> 16) & mask) * mul2) >> 32;
    }
    // A character with which NextToken, not in blanks or a line end, starts a word.
    bool StartsPlainWord(unsigned char c) const { return (m_Roles[c] & roleStartsWord) != 0; }
    // The word at the position, at most 255 characters of it, into the token text.
    void ReadWord() {
        MemoryTextStream& in = *m_pInput;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(in.GetText());
        const std::int32_t start = in.GetPosition();
        const std::int32_t length = in.GetLength();
        const std::int32_t end = length - start < kTokenTextSize - 1 ? length : start + kTokenTextSize - 1;
        std::int32_t pos = start;
        while (pos < end && (m_CharClass[text[pos]] & ctWord))
            ++pos;
        StoreWord(text, length, start, pos - start);
        in.SetPosition(pos);
    }
    // The n characters of a word at start (at most 255) into the token text, lower-cased in that
    // mode: eight at a time when the text holds the rounded length (the token text holds it too;
    // what follows the word's end is no part of it), otherwise one by one.
    void StoreWord(const unsigned char* text, std::int32_t length, std::int32_t start, std::int32_t n) {
        if (length - start >= ((n + 7) & ~7)) {
            for (std::int32_t i = 0; i < n; i += 8) {
                std::uint64_t x;
                std::memcpy(&x, text + start + i, 8);
                if (m_bLowerCase)
                    x = platform::LowerAsciiEight(x);
                std::memcpy(m_szTokenText + i, &x, 8);
            }
        } else {
            for (std::int32_t i = 0; i < n; ++i) {
                const char c = static_cast<char>(text[start + i]);
                m_szTokenText[i] = m_bLowerCase ? platform::ToLowerAscii(c) : c;
            }
        }
        m_szTokenText[n] = '\0';
        m_nTextLength = n;
    }
    // A character NextToken gives as a token of its own wherever it stands.
    bool IsPlainSeparator(int c) const { return c >= 0 && c <= 255 && (m_Roles[c] & rolePlainSeparator); }
    // Blanks, and line ends that are no tokens, in one run: the position after them.
    std::int32_t SkipBlanks(const unsigned char* text, std::int32_t pos, std::int32_t length) const {
        while (pos < length && (m_Roles[text[pos]] & roleBlank))
            ++pos;
        return pos;
    }
    // What the fast readers ask of a character, from its classes and the modes, in one table: kept
    // up to date by every setter of either.
    enum : unsigned char {
        roleBlank = 1,          // skipped before a token
        rolePlainSeparator = 2, // a token of its own wherever it stands
        roleStartsWord = 4,     // NextToken, not in blanks or a line end, starts a word with it
        roleEndsNumber = 8,     // no digit, point, exponent or word character: a number stops before it
    };
    void UpdateRole(unsigned char c);
    void UpdateRoles() {
        for (int c = 0; c < 256; ++c)
            UpdateRole(static_cast<unsigned char>(c));
    }
    // The readers work on the text image directly: a settings file is read at the speed of a scan
    // over its bytes, not a call per character. They are in line in ReadToken, NextToken's body, which
    // is in line in the tokenizer's other readers (a member defined out of line in a shared library is
    // not inlined into its callers).
    int ReadToken();
    bool ReadQuoted(int quote);
    int ReadQuotedToken(int quote);
    bool ReadQuotedWithNul(int quote);
    bool ReadNumber();
    bool ReadNumberSlowly();
    bool ReadExponent(int& exponent);
    bool IsWordChar(int c) const { return c >= 0 && (m_CharClass[c] & ctWord) != 0; }

    char m_szTokenText[kTokenTextSize] = {};
    double m_dNumber = 0;
    int m_nTokenType = TT_EOF;
    int m_nTextLength = -1;
    MemoryTextStream* m_pInput;
    bool m_bEolSignificant = true;
    bool m_bParseNumbers = false;
    bool m_bLowerCase = false;
    bool m_bKeepQuotedCase = false;
    unsigned char m_CharClass[256];
    unsigned char m_Roles[256];
};
