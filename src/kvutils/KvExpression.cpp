/*
 * Evaluates arithmetic expressions in text by recursive descent: Comparison calls Additive, that
 * calls Multiplicative, that calls Primary, and a parenthesis in Primary starts again at
 * Comparison. Each step carries a double and a 64-bit integer result side by side, and the entry
 * point picks the side it returns. Parsing ends at the first character that continues nothing,
 * which is no error in itself; the length handed back tells the caller how much was used. Errors
 * and stops are flags that each loop tests, so the call chain unwinds without exceptions.
 */
#include "KvExpression.h"

#include "platform/win/CharClass.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// Both sides of a value: the double and the 64-bit integer (unsigned, so that sums and products
// wrap instead of overflowing).
struct Value {
    // The sides can part: 7/2*2 is 7 on the double side, which passes through 3.5, and 6 on the
    // integer side, which passes through 3.
    double d = 0.0;
    std::uint64_t i = 0;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Conversions as the x86 instructions make them: out of range and NaN give the smallest value.
std::int32_t TruncToInt32(double x) {
    // The lower bound is one below the smallest int32 because -2147483648.5 still truncates into
    // range. Written as a negated test so that NaN fails it too.
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

std::int64_t TruncToInt64(double x) {
    // No double lies between -2^63 - 1 and -2^63, so here the lower bound itself is the limit.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

std::int64_t Signed(std::uint64_t v) {
    return static_cast<std::int64_t>(v);
}

class Evaluator {
public:
    // The text must be zero-terminated and outlive the evaluator. Null flag pointers mean that the
    // suffix is not accepted; flags that are given must start out false.
    Evaluator(const char* text, bool realMode, bool checkIntSide, bool* uFlag, bool* lFlag)
        : m_text(text), m_real(realMode), m_checkInt(checkIntSide), m_u(uFlag), m_l(lFlag) {}

    Value Run() {
        SkipBlanks();
        return Comparison();
    }

    // 0 or the id of the error; pos then stays where the parser gave up.
    int error = 0;
    bool stopped = false; // 1013: the expression ended at "." or a single "="
    // Set by each kind of number, so that a lone "." in integer mode can be told from a real
    // result of 0.
    bool numberSeen = false;
    // Index of the next unread character. The operator loops skip blanks before they look, so
    // blanks after the last operand are counted as used.
    std::size_t pos = 0;

private:
    char Cur() const { return m_text[pos]; }
    // At the terminator this gives '\0' instead of reading beyond it.
    char Next() const { return m_text[pos] ? m_text[pos + 1] : '\0'; }
    void SkipBlanks() {
        while (Cur() == ' ' || Cur() == '\t')
            ++pos;
    }
    void Fail(int id) { error = id; }
    bool Done() const { return error != 0 || stopped; }
    // A stop with no operand before it ("2*." in integer mode): the pending operator is dropped.
    bool m_missing = false;

    // Lowest level, left to right: 3>2>1 first gives 1 and then 1>1, so 0.
    Value Comparison() {
        Value left = Additive();
        while (!Done()) {
            SkipBlanks();
            char c = Cur();
            int op = 0; // 1 ==, 2 !=, 3 <=, 4 >=, 5 <, 6 >
            if (c == '=') {
                if (Next() != '=') {
                    stopped = true; // a single "=" ends the expression before it
                    break;
                }
                op = 1;
                pos += 2;
            } else if (c == '!') {
                if (Next() != '=') {
                    Fail(EXPR_UNEXPECTED_CHARACTER);
                    break;
                }
                op = 2;
                pos += 2;
            } else if (c == '<') {
                if (Next() == '>') {
                    op = 2;
                    pos += 2;
                } else if (Next() == '=') {
                    op = 3;
                    pos += 2;
                } else {
                    op = 5;
                    ++pos;
                }
            } else if (c == '>') {
                if (Next() == '=') {
                    op = 4;
                    pos += 2;
                } else {
                    op = 6;
                    ++pos;
                }
            } else {
                break;
            }
            Value right = Additive();
            // After a stop with an operand the operator is still applied: "1+2." in integer mode
            // gives 3. Only a missing operand leaves the left side as it was, so "2*." gives 2.
            if (error || m_missing)
                return left;
            // The integer side is compared as signed, and each side gets its own answer: 7/2==3 is
            // 0 on the double side (3.5) and 1 on the integer side (3).
            std::int64_t a = Signed(left.i), b = Signed(right.i);
            bool rd = false, ri = false;
            switch (op) {
            case 1:
                rd = left.d == right.d;
                ri = a == b;
                break;
            case 2:
                rd = left.d != right.d;
                ri = a != b;
                break;
            case 3:
                rd = left.d <= right.d;
                ri = a <= b;
                break;
            case 4:
                rd = left.d >= right.d;
                ri = a >= b;
                break;
            case 5:
                rd = left.d < right.d;
                ri = a < b;
                break;
            default:
                rd = left.d > right.d;
                ri = a > b;
                break;
            }
            left.d = rd ? 1.0 : 0.0;
            left.i = ri ? 1 : 0;
        }
        return left;
    }

    Value Additive() {
        Value left = Multiplicative();
        while (!Done()) {
            SkipBlanks();
            char c = Cur();
            if (c != '+' && c != '-')
                break;
            ++pos;
            Value right = Multiplicative();
            if (error || m_missing)
                return left;
            if (c == '+') {
                left.d += right.d;
                left.i += right.i;
            } else {
                left.d -= right.d;
                left.i -= right.i;
            }
        }
        return left;
    }

    // The four operators share one level and run left to right, power included: 2*3^2 is 36 and
    // 2^3^2 is 64.
    Value Multiplicative() {
        Value left = Primary();
        while (!Done()) {
            SkipBlanks();
            char c = Cur();
            if (c != '*' && c != '/' && c != '\\' && c != '^')
                break;
            ++pos;
            Value right = Primary();
            if (error || m_missing)
                return left;
            if (c == '*') {
                left.d *= right.d;
                left.i *= right.i;
            } else if (c == '/') {
                // An integer divisor of 0 counts only when that side is the result. 1/(1/2) is 2
                // as a double, but its integer divisor is 1/2 = 0, so EvaluateInt64Expression
                // reports a zero division.
                if (right.d == 0.0 || (m_checkInt && right.i == 0)) {
                    Fail(EXPR_ZERO_DIVISION);
                    return left;
                }
                left.d /= right.d;
                left.i = DivideInt(left.i, right.i);
            } else if (c == '\\') {
                // The double side takes the remainder of both operands truncated to 32 bits, so
                // 7.9\4 is 3 in real mode. A divisor such as 0.5 truncates to 0 and has to be
                // caught before the % below. The sign follows the left operand: -7\3 is -1.
                std::int32_t r32 = TruncToInt32(right.d);
                if (right.d == 0.0 || r32 == 0 || (m_checkInt && right.i == 0)) {
                    Fail(EXPR_ZERO_DIVISION);
                    return left;
                }
                // -2147483648 \ -1 and its 64-bit kin trap on the machine; their remainder is 0.
                std::int32_t l32 = TruncToInt32(left.d);
                left.d = r32 == -1 ? 0.0 : static_cast<double>(l32 % r32);
                std::int64_t b = Signed(right.i);
                left.i = (b == 0 || b == -1) ? 0 : static_cast<std::uint64_t>(Signed(left.i) % b);
            } else {
                left.d = std::pow(left.d, right.d);
                // Taken from the double result and not multiplied out, so 2^(-1) leaves 0.5 on one
                // side and 0 on the other.
                left.i = static_cast<std::uint64_t>(TruncToInt64(left.d));
            }
        }
        return left;
    }

    static std::uint64_t DivideInt(std::uint64_t a, std::uint64_t b) {
        std::int64_t sb = Signed(b);
        if (sb == 0)
            return 0; // only reached when the integer side is not asked for
        if (sb == -1)
            return 0 - a; // the quotient of the smallest value wraps instead of trapping
        // Signed division cuts toward zero: -7/2 is -3.
        return static_cast<std::uint64_t>(Signed(a) / sb);
    }

    // Reads one operand with its signs, or a whole expression in parentheses. The prefix character
    // picks the number form; a "%" not followed by 0 or 1 is no operand.
    Value Primary() {
        SkipBlanks();
        char c = Cur();
        if (IsDigit(c))
            return Decimal();
        if (c == '%' && (Next() == '0' || Next() == '1')) {
            ++pos;
            return Binary();
        }
        if (c == '$') {
            ++pos;
            return Hexadecimal();
        }
        if (c == '#') {
            ++pos;
            return Based();
        }
        if (c == '\'') {
            ++pos;
            return Character();
        }
        if (c == '(') {
            ++pos;
            Value v = Comparison();
            // A stop inside the parentheses ends the whole expression, so no ")" is asked for
            // then.
            if (Done())
                return v;
            SkipBlanks();
            if (Cur() != ')') {
                Fail(EXPR_MISMATCHED_PARENTHESES);
                return v;
            }
            ++pos;
            return v;
        }
        if (c == '-') {
            ++pos;
            // The minus takes just the next operand and so binds tighter than any operator: -2^2
            // is (-2)^2 = 4. Calling Primary again allows "--2".
            Value v = Primary();
            v.d = -v.d;
            v.i = 0 - v.i;
            return v;
        }
        // Only integer mode stops here; in real mode a number has to begin with a digit, and ".5"
        // is reported as a missing operand.
        if (c == '.' && !m_real) {
            stopped = true;
            m_missing = true;
            return {};
        }
        Fail(EXPR_EXPECTED);
        return {};
    }

    // Collects the digits without the point and counts those after it, then leaves the rounding to
    // strtod. The integer side is built along the way and wraps beyond 64 bits.
    Value Decimal() {
        Value v;
        std::string digits;
        int fractionDigits = 0;
        bool point = false;
        while (IsDigit(Cur()) || (m_real && Cur() == '.')) {
            if (Cur() == '.') {
                point = true; // a further "." is passed over like the first
            } else {
                digits += Cur();
                // In real mode the fraction digits run into this side too (1.5 gives 15), which
                // does not matter because the real entry points return the double alone.
                v.i = v.i * 10 + static_cast<std::uint64_t>(Cur() - '0');
                if (point)
                    ++fractionDigits;
            }
            ++pos;
        }
        numberSeen = true;
        if (!m_real && Cur() == '.') {
            // The position stays on the ".", so the length returned covers just the text before
            // it.
            stopped = true; // integer mode: the number and the expression end before the "."
            v.d = std::strtod(digits.c_str(), nullptr);
            return v;
        }
        long exponent = 0;
        bool hasExponent = false;
        if (Cur() == 'e' || Cur() == 'E') {
            hasExponent = true;
            ++pos;
            bool negative = false;
            if (Cur() == '+' || Cur() == '-') {
                negative = Cur() == '-';
                ++pos;
            }
            if (!IsDigit(Cur())) {
                Fail(EXPR_EXPONENT_EXPECTED);
                return v;
            }
            while (IsDigit(Cur())) {
                // The cap keeps the exponent at 999999 or less, so it cannot overflow; further
                // digits are still passed over.
                if (exponent < 100000)
                    exponent = exponent * 10 + (Cur() - '0');
                ++pos;
            }
            if (Cur() == '.') {
                Fail(EXPR_UNEXPECTED_CHARACTER);
                return v;
            }
            if (negative)
                exponent = -exponent;
        }
        // strtod rounds digits x 10^(exponent - fraction digits) exactly once.
        std::string number = digits + "e" + std::to_string(exponent - fractionDigits);
        // "12.50" arrives here as "1250e-2", which is 12.5.
        v.d = std::strtod(number.c_str(), nullptr);
        if (hasExponent && !m_real)
            v.i = static_cast<std::uint64_t>(TruncToInt64(v.d)); // 1e3 is 1000 on both sides
        // Suffixes belong to whole numbers only; after 1.5 or 1e3 a "U" is left unread and ends
        // the expression.
        if (!point && !hasExponent)
            Suffixes();
        return v;
    }

    Value Binary() {
        Value v;
        // "_" may separate digits and adds nothing: %1010_0101 is 165.
        while (Cur() == '0' || Cur() == '1' || Cur() == '_') {
            if (Cur() != '_') {
                v.i = v.i * 2 + static_cast<std::uint64_t>(Cur() - '0');
                v.d = v.d * 2 + (Cur() - '0');
            }
            ++pos;
        }
        numberSeen = true;
        Suffixes();
        return v;
    }

    Value Hexadecimal() {
        Value v;
        // A negative digit value ends the loop. The integer side keeps 64 bits exactly, while the
        // double side rounds once a number needs more than 53.
        for (int h; (h = platform::HexDigitValue(static_cast<unsigned char>(Cur()))) >= 0; ++pos) {
            v.i = v.i * 16 + static_cast<std::uint64_t>(h);
            v.d = v.d * 16 + h;
        }
        numberSeen = true;
        Suffixes();
        return v;
    }

    // Reads "#base#digits" after the first "#", with the base in decimal: #16#FF is 255 and #8#17
    // is 15. Bases 2 and 16 share the readers of the "%" and "$" forms and so take suffixes; 8, 10
    // and 60 do not.
    Value Based() {
        if (!IsDigit(Cur())) {
            Fail(EXPR_UNEXPECTED_CHARACTER);
            return {};
        }
        Value base;
        while (IsDigit(Cur())) {
            base.i = base.i * 10 + static_cast<std::uint64_t>(Cur() - '0');
            base.d = base.d * 10 + (Cur() - '0');
            ++pos;
        }
        numberSeen = true;
        if (Cur() != '#')
            return base; // "#16" is the number 16
        ++pos;
        if (base.d == 2)
            return Binary();
        if (base.d == 16)
            return Hexadecimal();
        Value v;
        if (base.d == 8 || base.d == 10) {
            int radix = static_cast<int>(base.d);
            // A digit too large for the base ends the number: #8#19 reads 1 and leaves the 9.
            while (IsDigit(Cur()) && Cur() - '0' < radix) {
                v.i = v.i * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(Cur() - '0');
                v.d = v.d * radix + (Cur() - '0');
                ++pos;
            }
            return v;
        }
        // Base 60 takes groups of one or two decimal digits, with an optional "." after each:
        // #60#1.30 is 1*60 + 30 = 90, and so is #60#0130. This "." is part of the number and does
        // not stop integer mode.
        if (base.d == 60) {
            while (IsDigit(Cur())) {
                int group = Cur() - '0';
                ++pos;
                if (IsDigit(Cur())) {
                    group = group * 10 + (Cur() - '0');
                    ++pos;
                }
                v.i = v.i * 60 + static_cast<std::uint64_t>(group);
                v.d = v.d * 60 + group;
                if (Cur() == '.')
                    ++pos;
            }
            return v;
        }
        Fail(EXPR_INVALID_BASE);
        return v;
    }

    // Exactly one byte between quotes: 'A' is 65, and a quote between quotes is 39.
    Value Character() {
        if (Cur() == '\0') {
            Fail(EXPR_UNEXPECTED_CHARACTER);
            return {};
        }
        // The plain code 0 to 255: a character above 127 is not widened as a signed byte.
        unsigned code = static_cast<unsigned char>(Cur());
        ++pos;
        if (Cur() != '\'') {
            Fail(EXPR_UNEXPECTED_CHARACTER);
            return {};
        }
        ++pos;
        numberSeen = true;
        Value v;
        v.d = code;
        v.i = code;
        return v;
    }

    // Each suffix is taken once in the whole expression, in either order. In "1U+2U" the second U
    // finds its flag already set, stays unread and ends the expression.
    void Suffixes() {
        for (;;) {
            char c = Cur();
            if ((c == 'U' || c == 'u') && m_u && !*m_u)
                *m_u = true;
            else if ((c == 'L' || c == 'l') && m_l && !*m_l)
                *m_l = true;
            else
                break;
            ++pos;
        }
    }

    const char* m_text;
    bool m_real;
    bool m_checkInt;
    bool* m_u;
    bool* m_l;
};

// The common rules of the entry points; result in value when 0 is returned.
int Evaluate(const char* text, bool realMode, bool checkIntSide, bool* uFlag, bool* lFlag, int* length,
             Value& value, bool& stopped) {
    stopped = false;
    if (length)
        *length = 0;
    if (!text || !*text)
        return EXPR_EXPECTED;
    Evaluator evaluator(text, realMode, checkIntSide, uFlag, lFlag);
    Value result = evaluator.Run();
    // Set before the error test, so a failed call also tells how far the text was read.
    if (length)
        *length = static_cast<int>(evaluator.pos);
    if (evaluator.error)
        return evaluator.error;
    // Reached without an error when integer mode stops before any number, as for "." or "-.".
    if (!evaluator.numberSeen)
        return EXPR_EXPECTED;
    value = result;
    stopped = evaluator.stopped;
    return 0;
}

} // namespace

// Returns the double side as 32 bits: above the range it is capped, below 0 it wraps. On an error
// the value is left alone and stop and aboveRange are false, but a suffix read before the error
// has already set its flag.
int EvaluateIntExpression(const char* text, int* length, DWORD* value, bool* stop, bool* uFlag, bool* lFlag,
                          bool* aboveRange) {
    if (stop)
        *stop = false;
    if (aboveRange)
        *aboveRange = false;
    // Must come before the evaluation, since a flag that is already true makes its suffix
    // unreadable.
    if (uFlag)
        *uFlag = false;
    if (lFlag)
        *lFlag = false;
    Value v;
    bool stopped = false;
    int rc = Evaluate(text, false, false, uFlag, lFlag, length, v, stopped);
    if (rc)
        return rc;
    if (stop)
        *stop = stopped;
    if (aboveRange)
        *aboveRange = v.d > 4294967295.0;
    if (value) {
        DWORD result = 0;
        if (v.d > 4294967295.0) {
            result = 0xFFFFFFFFu;
        } else if (std::isfinite(v.d)) {
            // For -1 the remainder is -1, and adding 2^32 gives 4294967295. NaN and minus infinity
            // skip this and give 0.
            double m = std::fmod(std::trunc(v.d), 4294967296.0); // exact, also far below -2^63
            if (m < 0)
                m += 4294967296.0;
            result = static_cast<DWORD>(m);
        }
        *value = result;
    }
    return 0;
}

// Returns the integer side, low half in value[0] and high half in value[1], so value needs room
// for two. A U or L ends the expression here, and a stop shows only in the length.
int EvaluateInt64Expression(const char* text, int* length, DWORD* value) {
    Value v;
    bool stopped = false;
    int rc = Evaluate(text, false, true, nullptr, nullptr, length, v, stopped);
    if (rc)
        return rc;
    if (value) {
        value[0] = static_cast<DWORD>(v.i & 0xFFFFFFFFu);
        value[1] = static_cast<DWORD>(v.i >> 32);
    }
    return 0;
}

// Real mode, where "." belongs to the number; only the single "=" still ends the expression as a
// stop.
int EvaluateDoubleExpression(const char* text, int* length, double* value) {
    Value v;
    bool stopped = false;
    int rc = Evaluate(text, true, false, nullptr, nullptr, length, v, stopped);
    if (rc)
        return rc;
    if (value)
        *value = v.d;
    return 0;
}

int EvaluateFloatExpression(const char* text, int* length, float* value) {
    double d = 0.0;
    int rc = EvaluateDoubleExpression(text, length, &d);
    if (rc)
        return rc;
    double magnitude = std::fabs(d);
    // Zero is let through, but a result too small for a normal float is refused like one too
    // large: 1e-40 gives EXPR_FLOAT_RANGE, with the length set and the value untouched.
    if (d != 0.0 && (magnitude > 3.4028235e38 || magnitude < 1.1754944e-38))
        return EXPR_FLOAT_RANGE;
    if (value)
        *value = static_cast<float>(d);
    return 0;
}
