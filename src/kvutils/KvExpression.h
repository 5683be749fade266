// Constant expressions: the numbers the compiler and the windows read from text.
// Results are message ids: 0 on success, else 1006 to 1012. Each call keeps its own state, so
// evaluations on the compiler thread and the user-interface thread do not disturb each other.
#pragma once

#include "platform/win/WinTypes.h"

constexpr int EXPR_ZERO_DIVISION = 1006;
constexpr int EXPR_MISMATCHED_PARENTHESES = 1007;
constexpr int EXPR_INVALID_BASE = 1008;
constexpr int EXPR_UNEXPECTED_CHARACTER = 1009;
constexpr int EXPR_EXPECTED = 1010;
constexpr int EXPR_EXPONENT_EXPECTED = 1011;
constexpr int EXPR_FLOAT_RANGE = 1012;
constexpr int EXPR_STOPPED = 1013; // stopped at "." or a single "="; reported through the stop flag

// length: characters of text that belong to the expression (blanks before the first one that does
// not are included); when a single "=" ends it, text[length] is that "=". Every out argument may
// be null. In integer mode an exponent is read (1e3 is 1000 on both sides); a character constant
// gives its plain code 0 to 255.

// Integer mode, unsigned 32-bit result (above 4294967295 gives 0xFFFFFFFF, else modulo 2^32).
// stop: the expression ended at "." or a single "=". uFlag/lFlag: a U or L suffix was read; a
// suffix is only read when its flag is given. aboveRange: the value was above 4294967295.
int EvaluateIntExpression(const char* text, int* length, DWORD* value, bool* stop = nullptr,
                          bool* uFlag = nullptr, bool* lFlag = nullptr, bool* aboveRange = nullptr);

// Integer mode, the 64-bit integer side; value receives two 32-bit words, low word first.
int EvaluateInt64Expression(const char* text, int* length, DWORD* value);

// Real numbers allowed.
int EvaluateDoubleExpression(const char* text, int* length, double* value);

// As EvaluateDoubleExpression; a non-zero result outside the normal float range gives 1012.
int EvaluateFloatExpression(const char* text, int* length, float* value);
