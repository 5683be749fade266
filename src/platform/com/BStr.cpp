/*
 * Allocates, measures and frees length-prefixed 16-bit strings and converts text between UTF-8 and
 * UTF-16. All allocation goes through SysAllocStringLen, which writes the byte length in front of
 * the characters; the length functions and SysFreeString step back from the character pointer to
 * reach it. The conversions build a standard string first and then copy it into a BSTR or into
 * task memory, so the caller must release the result with the matching function.
 */
#include "BStr.h"

#include "TaskMemory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// A BSTR block: the byte length (32 bits), then the characters and a terminating zero.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Valid only for a non-null pointer that SysAllocStringLen returned; the address it gives is also
// the start of the malloc block.
std::uint32_t* HeaderOf(BSTR s) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(s) - kPrefix);
}

std::size_t OleLen(const OLECHAR* s) {
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example U+20AC gives E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    // Keeps prefix, characters and terminator within 32 bits: the largest ui accepted is
    // 2147483644, which makes a block of 4294967294 bytes.
    if (ui > (std::numeric_limits<std::uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(kPrefix + (std::size_t{ui} + 1) * sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const std::uint32_t bytes = ui * sizeof(OLECHAR);
    std::memcpy(block, &bytes, kPrefix);
    auto* s = reinterpret_cast<BSTR>(block + kPrefix);
    if (strIn)
        std::memcpy(s, strIn, bytes);
    else
        std::memset(s, 0, bytes);
    // The terminator is not counted: "abc" stores a length of 6 bytes and occupies 12.
    s[ui] = 0;
    return s;
}

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz)
        return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(OleLen(psz)));
}

BOOL SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr)
        return FALSE;
    // Copying before freeing keeps the old string on failure and lets psz point into *pbstr
    // itself.
    BSTR copy = psz ? SysAllocString(psz) : nullptr;
    if (psz && !copy)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = copy;
    return TRUE;
}

void SysFreeString(BSTR bstrString) {
    if (bstrString)
        std::free(HeaderOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
    return bstr ? *HeaderOf(bstr) : 0;
}

UINT SysStringLen(BSTR pbstr) {
    return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: one to three bytes become one unit, four bytes become two, and a
    // malformed byte becomes one.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        char32_t c = 0xFFFD;
        std::size_t len = 1;
        int more = 0;
        char32_t min = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            more = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3, c = b & 0x07, min = 0x10000;
        } else {
            c = 0xFFFD;
        }
        if (more) {
            bool ok = true;
            for (int k = 1; ok && k <= more; ++k) {
                if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                    ok = false;
                else
                    c = c << 6 | (p[i + k] & 0x3F);
            }
            // Rejects overlong forms, surrogates and values past U+10FFFF. C0 80 decodes to 0,
            // below min 0x80, so each of its two bytes becomes its own U+FFFD.
            if (ok && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF))
                len = 1 + more;
            else
                c = 0xFFFD; // a malformed sequence: replace its first byte and go on
        }
        i += len;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is already used; without this step it would be read again as a lone
            // surrogate.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Empty text gives an allocated string of length 0, so null here means the allocation failed.
BSTR BstrFromUtf8(std::string_view text) {
    const std::u16string wide = Utf8ToUtf16(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Uses the stored length, so zeros inside the string are kept, while Utf8FromOleStr stops at the
// first one.
std::string Utf8FromBstr(BSTR bstr) {
    return Utf16ToUtf8(BstrView(bstr));
}

std::string Utf8FromOleStr(LPCOLESTR text) {
    if (!text)
        return {};
    return Utf16ToUtf8(std::u16string_view(text, OleLen(text)));
}

LPOLESTR CoTaskOleStrFromUtf8(std::string_view text) {
    const std::u16string wide = Utf8ToUtf16(text);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!out)
        return nullptr;
    std::memcpy(out, wide.data(), wide.size() * sizeof(OLECHAR));
    out[wide.size()] = 0;
    return out;
}

// The bytes are copied as they are, with no check that they form valid UTF-8.
char* CoTaskStrFromUtf8(std::string_view text) {
    auto* out = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return out;
}

} // namespace platform
