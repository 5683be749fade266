// GUIDs: interface, class and category ids, with the braced 38-character text form.
#pragma once

#include "platform/win/CharClass.h"
#include "platform/win/KvByteOrder.h"
#include "platform/win/WinTypes.h"

#include <compare>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFCATID = const CATID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

// The braced text with its terminator.
constexpr int CHARS_IN_GUID = 39;

namespace platform {

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces. Returns false on any other text.
constexpr bool ParseGuid(std::string_view text, GUID& out) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}')
            return false;
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        return false;
    BYTE bytes[16]{};
    int n = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        const int hi = HexDigitValue(text[i]);
        const int lo = HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[n++] = static_cast<BYTE>(hi << 4 | lo);
        i += 2;
    }
    out.Data1 = KvLoadBE32(bytes);
    out.Data2 = KvLoadBE16(bytes + 4);
    out.Data3 = KvLoadBE16(bytes + 6);
    for (int i = 0; i < 8; ++i)
        out.Data4[i] = bytes[8 + i];
    return true;
}

// For ids written in the source: a malformed literal fails the build when used in a constant.
consteval GUID MakeGuid(std::string_view text) {
    GUID g{};
    if (!ParseGuid(text, g))
        throw std::invalid_argument("malformed GUID literal");
    return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const GUID& g);

struct GuidHash {
    std::size_t operator()(const GUID& g) const noexcept;
};

} // namespace platform

// Writes the braced text into sz (cchMax characters with the terminator); returns the characters
// written with the terminator, 0 when the buffer is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The braced text in memory from CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Braced text only; anything else gives CO_E_CLASSSTRING (CLSIDFromString also accepts a ProgID).
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
// A new random (version 4) GUID.
HRESULT CoCreateGuid(GUID* pguid);
BOOL IsEqualGUID(REFGUID a, REFGUID b);
inline BOOL IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
inline BOOL IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}
