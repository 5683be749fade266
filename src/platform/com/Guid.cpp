/*
 * Converts GUIDs to and from braced text, hashes them and makes random ones. All text output goes
 * through GuidToString, which the OLE-string functions widen character by character. Parsing first
 * narrows the text to ASCII and then leaves the digits to ParseGuid.
 */
#include "Guid.h"

#include "BStr.h"
#include "HResult.h"
#include "TaskMemory.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace platform {

std::string GuidToString(const GUID& g) {
    // 32 digits, 4 hyphens and 2 braces make 38 characters, plus the terminator.
    char buf[CHARS_IN_GUID];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

std::size_t GuidHash::operator()(const GUID& g) const noexcept {
    // Data1 fills the upper 32 bits, Data2 the next 16 and Data3 the lowest 16, so no bits
    // overlap.
    std::uint64_t a = std::uint64_t{g.Data1} << 32 | std::uint64_t{g.Data2} << 16 | g.Data3;
    std::uint64_t b = 0;
    std::memcpy(&b, g.Data4, 8);
    return std::hash<std::uint64_t>{}(a * 0x9E3779B97F4A7C15ull ^ b);
}

} // namespace platform

namespace {

// Only ASCII can form a GUID; anything wider makes the text invalid.
bool NarrowAscii(LPCOLESTR text, std::string& out) {
    if (!text)
        return false;
    for (; *text; ++text) {
        // The length limit stops the copy early on long text; the exact length is checked by
        // ParseBraced.
        if (*text > 0x7F || out.size() > 40)
            return false;
        out += static_cast<char>(*text);
    }
    return true;
}

HRESULT ParseBraced(LPCOLESTR text, GUID* out) {
    if (!out)
        return E_INVALIDARG;
    std::string narrow;
    GUID g{};
    // The test for 38 is needed because ParseGuid also accepts the 36 characters without braces.
    // The output is written only after every check has passed.
    if (!NarrowAscii(text, narrow) || narrow.size() != 38 || !platform::ParseGuid(narrow, g))
        return CO_E_CLASSSTRING;
    *out = g;
    return S_OK;
}

} // namespace

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (!lpsz || cchMax < CHARS_IN_GUID)
        return 0;
    const std::string text = platform::GuidToString(rguid);
    for (std::size_t i = 0; i < text.size(); ++i)
        lpsz[i] = static_cast<OLECHAR>(text[i]);
    lpsz[text.size()] = 0;
    return CHARS_IN_GUID;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz)
        return E_INVALIDARG;
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
    if (!*lplpsz)
        return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, *lplpsz, CHARS_IN_GUID);
    return S_OK;
}

HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) {
    return StringFromCLSID(riid, lplpsz);
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) {
    return ParseBraced(lpsz, lpiid);
}

BOOL IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b ? TRUE : FALSE;
}

HRESULT CoCreateGuid(GUID* pguid) {
    if (!pguid)
        return E_INVALIDARG;
    // One engine per thread, so drawing numbers needs no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    const std::uint64_t hi = engine(), lo = engine();
    BYTE b[16];
    std::memcpy(b, &hi, 8);
    std::memcpy(b + 8, &lo, 8);
    // Keeps the low four bits and sets the high ones: 0xAB becomes 0x4B.
    b[6] = static_cast<BYTE>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<BYTE>((b[8] & 0x3F) | 0x80); // variant 1
    // Loaded big-endian so that b[6] becomes the high byte of Data3 and the version digit 4 leads
    // the third group of the text.
    pguid->Data1 = KvLoadBE32(b);
    pguid->Data2 = KvLoadBE16(b + 4);
    pguid->Data3 = KvLoadBE16(b + 6);
    std::memcpy(pguid->Data4, b + 8, 8);
    return S_OK;
}
