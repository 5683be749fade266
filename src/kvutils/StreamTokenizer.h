// Character-class tokenizer over a MemoryTextStream: words, numbers, quoted strings, single
// characters and line ends.
#pragma once

#include "MemoryTextStream.h"

#include "platform/win/AsciiText.h"

#include <cstdint>
#include <cstring>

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
        constexpr unsigned notPlain = ctWhitespace | ctComment | ctQuote | ctHexPrefix | ctBinPrefix;
        if (m_CharClass[first] & notPlain)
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
        if (m_nTokenType != TT_EOL) {
            pos = SkipBlanks(text, pos, length);
            if (pos >= length || text[pos] != '\n')
                return false;
            ++pos;
        }
        pos = SkipBlanks(text, pos, length);
        if (pos >= length || !StartsPlainWord(text[pos]))
            return false;
        const std::int32_t end = length - pos < kTokenTextSize - 1 ? length : pos + kTokenTextSize - 1;
        // One index for the key and the word.
        const unsigned char* word = text + pos;
        const std::int32_t room = end - pos;
        std::int32_t matched = 0;
        for (char k; (k = key[matched]) != '\0'; ++matched) {
            if (matched >= room)
                return false;
            const unsigned char t = word[matched];
            if (!(m_CharClass[t] & ctWord) ||
                (t != static_cast<unsigned char>(k) &&
                 platform::ToLowerAscii(static_cast<char>(t)) != platform::ToLowerAscii(k)))
                return false;
        }
        const std::int32_t p = pos + matched;
        if (p < end && (m_CharClass[text[p]] & ctWord))
            return false; // a longer word
        // The word is the key's length: taken as ReadWord takes it.
        const std::int32_t n = p - pos;
        if (length - pos >= ((n + 7) & ~7)) {
            // Eight at a time (the token text holds the rounded length; what follows its end is
            // no part of it).
            for (std::int32_t i = 0; i < n; i += 8) {
                std::uint64_t x;
                std::memcpy(&x, text + pos + i, 8);
                if (m_bLowerCase)
                    x = platform::LowerAsciiEight(x);
                std::memcpy(m_szTokenText + i, &x, 8);
            }
            m_szTokenText[n] = '\0';
            m_nTextLength = n;
            m_pInput->MoveTo(p);
        } else {
            m_pInput->SetPosition(pos);
            ReadWord();
        }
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
        char* to = m_szTokenText;
        if (m_bLowerCase) {
            while (pos < end && (m_CharClass[text[pos]] & ctWord))
                *to++ = platform::ToLowerAscii(static_cast<char>(text[pos++]));
        } else {
            while (pos < end && (m_CharClass[text[pos]] & ctWord))
                *to++ = static_cast<char>(text[pos++]);
        }
        *to = '\0';
        m_nTextLength = pos - start;
        in.SetPosition(pos);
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
