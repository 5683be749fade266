/*
 * Classifies single characters and skips runs of them. Both skip functions stop at the first
 * character outside their class, so the terminating zero ends the loop and an empty text comes
 * back unmoved.
 */
#pragma once

#include "platform/win/AsciiText.h"

// Character classes of the controller languages, shared by the lookup sources.

inline bool IsIdentStart(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == '?' || u == '@';
}

inline bool IsIdentChar(char c)
{
    // Where char is signed, the codes 128 to 171 would compare as negative numbers and miss the
    // last range.
    unsigned char u = static_cast<unsigned char>(c);
    return IsIdentStart(c) || (u >= '0' && u <= '9') || (u >= 128 && u <= 171);
}

inline bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

inline bool IsHexDigitChar(char c)
{
    return IsDigitChar(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

inline bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

// Blank or one of the control characters 9 to 13.
inline bool IsSpaceOrControl(char c) { return c == ' ' || (c >= 9 && c <= 13); }

inline char UpperChar(char c) { return platform::ToUpperAscii(c); }

inline const char* SkipBlankChars(const char* p)
{
    while (IsBlankChar(*p))
        ++p;
    return p;
}

inline char* SkipBlankChars(char* p)
{
    while (IsBlankChar(*p))
        ++p;
    return p;
}

inline const char* SkipIdent(const char* p)
{
    while (IsIdentChar(*p))
        ++p;
    return p;
}
