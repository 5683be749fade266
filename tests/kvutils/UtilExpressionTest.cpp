/*
 * Runs expression texts through the integer, 64-bit, double and float evaluators and compares the
 * return code, value, consumed length and flags. Evaluate hides the differing signatures: it calls
 * the evaluator that the mode names and gathers whatever comes back into one Outcome. The tables
 * of Case rows feed a single parameterized test, so a new rule usually needs just a new row. Two
 * plain tests at the end cover null arguments and the value left behind after an error.
 */
#include "kvutils/KvExpression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

enum class Mode { Int, IntFlags, Int64, Double, Float };

// The length starts at -1, so an evaluator that fails to write it is caught by a row that names a
// length. The flags start false and stay so in modes that have no place for them.
struct Outcome {
    int rc = -1;
    double value = 0;
    int length = -1;
    bool stop = false;
    bool u = false;
    bool l = false;
};

Outcome Evaluate(Mode mode, const char* text) {
    Outcome o;
    switch (mode) {
    case Mode::Int:
    case Mode::IntFlags: {
        DWORD v = 0;
        // Plain Int leaves out the two suffix arguments, which is itself a case under test:
        // without them a U or L is not consumed.
        if (mode == Mode::Int)
            o.rc = EvaluateIntExpression(text, &o.length, &v, &o.stop);
        else
            o.rc = EvaluateIntExpression(text, &o.length, &v, &o.stop, &o.u, &o.l);
        o.value = v;
        break;
    }
    case Mode::Int64: {
        DWORD w[2] = {0, 0};
        o.rc = EvaluateInt64Expression(text, &o.length, w);
        // The low half comes first in memory. The high half is widened before the shift, since
        // shifting a 32-bit value by 32 is undefined. Words {0, 1} give 4294967296, and two words
        // of all ones give -1 once read as signed. A double is exact for the values used here, as
        // even -9223372036854775808 is a power of two.
        o.value = static_cast<double>(static_cast<std::int64_t>((std::uint64_t{w[1]} << 32) | w[0]));
        break;
    }
    case Mode::Double:
        o.rc = EvaluateDoubleExpression(text, &o.length, &o.value);
        break;
    case Mode::Float: {
        float f = 0;
        o.rc = EvaluateFloatExpression(text, &o.length, &f);
        o.value = f;
        break;
    }
    }
    return o;
}

constexpr int ANY = -1; // length not checked

// One row of a table. The trailing flags may be left out and then mean false. For a row that
// expects an error the value is a mere placeholder, because the test skips it when rc is not 0.
struct Case {
    const char* text;
    Mode mode;
    int rc;
    double value; // checked when rc is 0
    int length;
    bool stop = false; // checked in the integer modes
    bool u = false;
    bool l = false;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    // The names are indexed by the value of Mode, so their order must follow the enum, and a new
    // mode needs a name here too.
    static const char* names[] = {"Int", "IntFlags", "Int64", "Double", "Float"};
    return os << names[static_cast<int>(c.mode)] << " \"" << c.text << "\"";
}

// The tables below all run through this class. A row is best read by tracing it from left to
// right: 2*3^2 is first 6 and then 36, 2^3^2 is first 8 and then 64, and 100/10/5 is first 10 and
// then 2.
class ExpressionTable : public testing::TestWithParam<Case> {};

TEST_P(ExpressionTable, GivesResultLengthAndFlags) {
    const Case& c = GetParam();
    Outcome o = Evaluate(c.mode, c.text);
    EXPECT_EQ(o.rc, c.rc);
    if (c.rc == 0) {
        if (c.mode == Mode::Float || c.mode == Mode::Double) {
            // The tolerance is relative, because a float keeps only about seven digits and 3e38
            // does not survive the trip exactly. For an expected 0 the tolerance is 0 too, so the
            // match must then be exact.
            EXPECT_NEAR(o.value, c.value, std::fabs(c.value) * 1e-7);
        } else {
            EXPECT_EQ(o.value, c.value);
        }
    }
    if (c.length != ANY) {
        EXPECT_EQ(o.length, c.length);
    }
    // The stop flag is compared after success and in the 32-bit modes alone, since the other
    // evaluators have no argument to report it.
    if (c.rc == 0 && (c.mode == Mode::Int || c.mode == Mode::IntFlags)) {
        EXPECT_EQ(o.stop, c.stop);
    }
    // Compared in every mode and also after an error, so a flag set without a suffix in the text
    // fails the row.
    EXPECT_EQ(o.u, c.u);
    EXPECT_EQ(o.l, c.l);
}

// Two different rules end at this value in the Numbers table. Too large a number is held at the
// limit, so 4294967296 gives it instead of wrapping to 0; a negative one wraps modulo 2^32, so -1
// gives it as well.
const double U32MAX = 4294967295.0;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Operators, ExpressionTable, testing::Values(
    Case{"1+2*3", Mode::Int, 0, 7, 5},
    Case{"(1+2)*3", Mode::Int, 0, 9, 7},
    Case{"2*3^2", Mode::Int, 0, 36, ANY},          // ^ binds no tighter than *
    Case{"2^3^2", Mode::Int64, 0, 64, ANY},        // left-associative
    Case{"-2^2", Mode::Int, 0, 4, ANY},            // negation belongs to the primary
    Case{"10-4-3", Mode::Int64, 0, 3, ANY},
    Case{"100/10/5", Mode::Int64, 0, 2, ANY},
    Case{"-(-3)", Mode::Int64, 0, 3, ANY},
    Case{" 1 +\t2 ", Mode::Int, 0, 3, 7},       // trailing blanks count
    Case{"7/2", Mode::Int, 0, 3, ANY},
    Case{"7/2", Mode::Int64, 0, 3, ANY},
    Case{"7/2", Mode::Double, 0, 3.5, ANY},
    Case{"7\\2", Mode::Int, 0, 1, ANY},
    Case{"-7\\2", Mode::Int64, 0, -1, ANY},
    Case{"7\\0", Mode::Int, 1006, 0, ANY},
    Case{"1/0", Mode::Int64, 1006, 0, ANY},
    Case{"1/0", Mode::Double, 1006, 0, ANY},
    Case{"7\\0.5", Mode::Double, 1006, 0, ANY},    // the truncated 32-bit divisor is 0
    Case{"1/(1/2)", Mode::Int, 0, 2, ANY},         // the double side only
    Case{"1/(1/2)", Mode::Int64, 1006, 0, ANY},    // the integer divisor is 0
    Case{"2^0.5", Mode::Double, 0, 1.4142135623730951, ANY},
    Case{"2^-1", Mode::Double, 0, 0.5, ANY},
    Case{"2^-1", Mode::Int64, 0, 0, ANY},
    Case{"-2147483648\\-1", Mode::Int, 0, 0, ANY}, // would trap the machine
    Case{"-9223372036854775808/-1", Mode::Int64, 0, -9223372036854775808.0, ANY},
    Case{"-9223372036854775808\\-1", Mode::Int64, 0, 0, ANY}
));

// A comparison yields 1 or 0 and binds weaker than arithmetic, so 1+1<3 compares 2 with 3. The
// result can be compared again: 3>2>1 becomes 1>1, which is 0. In "1 = 2" the length of 2 covers
// the digit and the blank before the sign. The 64-bit evaluator stops at the sign in the same way,
// but has no flag to say so.
INSTANTIATE_TEST_SUITE_P(Comparisons, ExpressionTable, testing::Values(
    Case{"3<5", Mode::Int, 0, 1, 3},
    Case{"3<>3", Mode::Int, 0, 0, ANY},
    Case{"5>=5", Mode::Int, 0, 1, ANY},
    Case{"2<=1", Mode::Int64, 0, 0, ANY},
    Case{"3>2", Mode::Double, 0, 1, ANY},
    Case{"2==2", Mode::Int, 0, 1, ANY},
    Case{"3!=2", Mode::Int64, 0, 1, ANY},
    Case{"-1<0", Mode::Int64, 0, 1, ANY},          // signed on the integer side
    Case{"3>2>1", Mode::Int, 0, 0, ANY},           // (3>2)>1
    Case{"1+1<3", Mode::Int, 0, 1, ANY},
    Case{"3!2", Mode::Int, 1009, 0, ANY},
    Case{"1 = 2", Mode::Int, 0, 1, 2, true},       // a single "=" stops; length ends at it
    Case{"4=", Mode::Int64, 0, 4, 1}
));

INSTANTIATE_TEST_SUITE_P(Numbers, ExpressionTable, testing::Values(
    Case{"#16#FF", Mode::Int, 0, 255, 6},
    Case{"#2#1010_0001", Mode::Int, 0, 161, 12},
    Case{"#8#17", Mode::Int, 0, 15, ANY},
    Case{"#10#99", Mode::Int, 0, 99, ANY},
    Case{"#8#19", Mode::Int, 0, 1, 4},             // digits below the base only
    Case{"#16", Mode::Int, 0, 16, 3},
    Case{"#60#1.30", Mode::Int, 0, 90, 8},
    Case{"#60#130", Mode::Int, 0, 780, ANY},       // groups of two digits
    Case{"#12#5", Mode::Int, 1008, 0, ANY},
    Case{"#x", Mode::Int, 1009, 0, ANY},
    Case{"$1F", Mode::Int, 0, 31, 3},
    Case{"$1f", Mode::Int, 0, 31, ANY},
    Case{"%1010", Mode::Int, 0, 10, 5},
    Case{"%10_10", Mode::Int64, 0, 10, ANY},
    Case{"%2", Mode::Int, 1010, 0, ANY},
    Case{"'A'", Mode::Int, 0, 65, 3},
    Case{"'\xC8'", Mode::Int, 0, 200, 3},          // the plain code of a character above 127
    Case{"'A", Mode::Int, 1009, 0, ANY},
    Case{"'", Mode::Int, 1009, 0, ANY},
    Case{"$FFFFFFFFFFFFFFFF", Mode::Int64, 0, -1, ANY},
    Case{"$FFFFFFFFFFFFFFFF", Mode::Int, 0, U32MAX, ANY},
    Case{"4294967296", Mode::Int, 0, U32MAX, ANY},
    Case{"-1", Mode::Int, 0, U32MAX, ANY},
    Case{"-4294967297", Mode::Int, 0, U32MAX, ANY}, // modulo 2^32
    Case{"4294967296", Mode::Int64, 0, 4294967296.0, ANY},
    Case{"-1", Mode::Int64, 0, -1, ANY},
    Case{"1.5", Mode::Double, 0, 1.5, 3},
    Case{"15e-1", Mode::Double, 0, 1.5, 5},
    Case{"1.2.3", Mode::Double, 0, 1.23, 5},
    Case{"2.50E+2", Mode::Double, 0, 250, 7},
    Case{"1e", Mode::Double, 1011, 0, ANY},
    Case{"1e+x", Mode::Double, 1011, 0, ANY},
    Case{"1e5.", Mode::Double, 1009, 0, ANY},
    Case{"1e3", Mode::Int, 0, 1000, 3},            // integer mode reads the exponent too ...
    Case{"1e3", Mode::Int64, 0, 1000, 3},          // ... on both sides
    Case{".5", Mode::Double, 1010, 0, ANY}
));

// Here an integer expression meets text it cannot use. A decimal point ends the evaluation with
// success and raises the stop flag, even inside an open parenthesis: "(1.5)" gives 1 with length
// 2. An unknown word or a surplus ")" also ends it with success, but without the flag. The end of
// the text is stricter: "(1+2" fails for its missing parenthesis and "1+" for its missing operand.
INSTANTIATE_TEST_SUITE_P(StopAndLength, ExpressionTable, testing::Values(
    Case{"1.5", Mode::Int, 0, 1, 1, true},
    Case{"1.5", Mode::Int64, 0, 1, 1},
    Case{"2+1.5", Mode::Int, 0, 3, 3, true},
    Case{"(1.5)", Mode::Int, 0, 1, 2, true},
    Case{"2*.", Mode::Int, 0, 2, 2, true},         // a stop with no operand drops the operator
    Case{".", Mode::Int, 1010, 0, ANY},
    Case{"5 abc", Mode::Int, 0, 5, 2},
    Case{"  7", Mode::Int, 0, 7, 3},
    Case{"1)", Mode::Int, 0, 1, 1},
    Case{"(1+2", Mode::Int, 1007, 0, ANY},
    Case{"", Mode::Int, 1010, 0, 0},
    Case{" \t", Mode::Double, 1010, 0, ANY},
    Case{"abc", Mode::Int, 1010, 0, ANY},
    Case{"(", Mode::Int, 1010, 0, ANY},
    Case{"1+", Mode::Int64, 1010, 0, ANY}
));

// Each suffix letter is taken once, in either order and either case, and counts in the length. In
// "10UU" the second U is left over, hence length 3. In "#16#AU" the A is still a digit while U is
// not, so the value is 10 and U becomes the flag.
INSTANTIATE_TEST_SUITE_P(Suffixes, ExpressionTable, testing::Values(
    Case{"10U", Mode::IntFlags, 0, 10, 3, false, true, false},
    Case{"10U", Mode::Int, 0, 10, 2},              // no place for the flag: U is not read
    Case{"10U", Mode::Int64, 0, 10, 2},
    Case{"10l", Mode::IntFlags, 0, 10, 3, false, false, true},
    Case{"10UL", Mode::IntFlags, 0, 10, 4, false, true, true},
    Case{"10LU", Mode::IntFlags, 0, 10, 4, false, true, true},
    Case{"10UU", Mode::IntFlags, 0, 10, 3, false, true, false},
    Case{"$FFu", Mode::IntFlags, 0, 255, 4, false, true, false},
    Case{"%1L", Mode::IntFlags, 0, 1, 3, false, false, true},
    Case{"#16#AU", Mode::IntFlags, 0, 10, 6, false, true, false}
));

// Values that a double holds but a float cannot are errors: 1e39 lies above the largest float, and
// 1e-39 below the smallest normal one. A true 0 passes. A division by zero keeps its own code and
// is not reported as a range error.
INSTANTIATE_TEST_SUITE_P(FloatRange, ExpressionTable, testing::Values(
    Case{"1e39", Mode::Float, 1012, 0, ANY},
    Case{"-1e39", Mode::Float, 1012, 0, ANY},
    Case{"1e-39", Mode::Float, 1012, 0, ANY},
    Case{"0", Mode::Float, 0, 0, 1},
    Case{"1.5", Mode::Float, 0, 1.5, 3},
    Case{"3e38", Mode::Float, 0, 3e38, ANY},
    Case{"1/0", Mode::Float, 1006, 0, ANY}
));
// clang-format on

TEST(Expression, NullArgumentsAreAllowed) {
    // A null text comes back as an error code. Null outputs are skipped, so a caller can test
    // whether a text is valid without taking its value.
    EXPECT_EQ(EvaluateIntExpression(nullptr, nullptr, nullptr), EXPR_EXPECTED);
    EXPECT_EQ(EvaluateIntExpression("1+1", nullptr, nullptr), 0);
    EXPECT_EQ(EvaluateDoubleExpression("1+1", nullptr, nullptr), 0);
}

TEST(Expression, ErrorLeavesTheValueUntouched) {
    // The 5 has already been read when the missing parenthesis is noticed, so the evaluator may
    // store its result only after the whole text has proved valid. The odd start value makes an
    // early write visible.
    DWORD value = 1234;
    EXPECT_EQ(EvaluateIntExpression("(5", nullptr, &value), EXPR_MISMATCHED_PARENTHESES);
    EXPECT_EQ(value, 1234u);
}

} // namespace
