#include "StreamTokenizer.h"

#include "platform/win/AsciiText.h"
#include "platform/win/CharClass.h"

#include <cmath>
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
}

void StreamTokenizer::WordChars(int lo, int hi) {
    for (int c = lo; c <= hi && c < 256; ++c)
        if (c >= 0)
            m_CharClass[c] = ctWord;
}

int StreamTokenizer::NextToken() {
    for (;;) {
        if (m_pInput == nullptr || m_pInput->GetState() != 0)
            return m_nTokenType = TT_EOF;
        int c = m_pInput->Peek();
        if (c < 0)
            return m_nTokenType = TT_EOF;
        unsigned classes = m_CharClass[c];
        if (c == '\n' && m_bEolSignificant) {
            m_pInput->Get();
            return m_nTokenType = TT_EOL;
        }
        if (classes & ctWhitespace) {
            m_pInput->Get();
            continue;
        }
        if (classes & ctComment) {
            int d;
            do
                d = m_pInput->Get();
            while (d != '\n' && d != -1);
            if (d == '\n' && m_bEolSignificant)
                return m_nTokenType = TT_EOL;
            continue;
        }
        if (classes & ctQuote) {
            if (ReadQuoted(c))
                return m_nTokenType = c;
            m_szTokenText[0] = static_cast<char>(c);
            m_szTokenText[1] = '\0';
            return m_nTokenType = TT_WORD;
        }
        if (m_bParseNumbers && ReadNumber())
            return m_nTokenType = TT_NUMBER;
        if (classes & ctWord) {
            ReadWord();
            return m_nTokenType = TT_WORD;
        }
        m_pInput->Get();
        return m_nTokenType = c;
    }
}

bool StreamTokenizer::ReadQuoted(int quote) {
    m_pInput->Get();
    const std::int32_t afterQuote = m_pInput->GetPosition();
    // At most 255 characters are taken, the closing quote among them: 254 characters of text.
    for (int taken = 0, stored = 0; taken < kTokenTextSize - 1; ++taken) {
        int c = m_pInput->Get();
        if (c == quote) {
            m_szTokenText[stored] = '\0';
            return true;
        }
        if (c == '\n' || c == -1)
            break;
        m_szTokenText[stored++] = m_bLowerCase ? platform::ToLowerAscii(static_cast<char>(c)) : static_cast<char>(c);
    }
    // Reading goes on right after the quote character.
    m_pInput->ClearState(MemoryTextStream::stateEnd);
    m_pInput->SetPosition(afterQuote);
    return false;
}

void StreamTokenizer::ReadWord() {
    int stored = 0;
    while (stored < kTokenTextSize - 1 && IsWordChar(m_pInput->Peek())) {
        char c = static_cast<char>(m_pInput->Get());
        m_szTokenText[stored++] = m_bLowerCase ? platform::ToLowerAscii(c) : c;
    }
    m_szTokenText[stored] = '\0';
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

bool StreamTokenizer::ReadNumber() {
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
