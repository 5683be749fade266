// BSTR: a counted string of 16-bit characters, and conversion to and from the system's 8-bit texts (UTF-8).
#pragma once

#include "Guid.h"

#include <string>
#include <string_view>

using BSTR = OLECHAR*;

// The length lives in front of the characters, which end with a zero; null stands for the empty string.
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// Replaces *pbstr by a copy of psz; FALSE (and *pbstr unchanged) when out of memory.
BOOL SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);

namespace platform {

// Malformed input becomes U+FFFD, never an error.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

BSTR BstrFromUtf8(std::string_view text);
std::string Utf8FromBstr(BSTR bstr);
// Text of a zero-terminated 16-bit string (null gives "").
std::string Utf8FromOleStr(LPCOLESTR text);
// A zero-terminated 16-bit copy in memory from CoTaskMemAlloc (null when out of memory).
LPOLESTR CoTaskOleStrFromUtf8(std::string_view text);
// A zero-terminated 8-bit copy in memory from CoTaskMemAlloc, as the system's interfaces hand out texts.
char* CoTaskStrFromUtf8(std::string_view text);

inline std::u16string_view BstrView(BSTR bstr) {
    return bstr ? std::u16string_view(bstr, SysStringLen(bstr)) : std::u16string_view();
}

// Owns one BSTR.
class BStr {
public:
    BStr() = default;
    explicit BStr(std::string_view utf8) : s_(BstrFromUtf8(utf8)) {}
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;
    BStr(BStr&& o) noexcept : s_(o.Detach()) {}
    BStr& operator=(BStr&& o) noexcept {
        if (this != &o)
            Attach(o.Detach());
        return *this;
    }
    ~BStr() { SysFreeString(s_); }

    BSTR Get() const { return s_; }
    BSTR* GetAddressOf() {
        Attach(nullptr);
        return &s_;
    }
    BSTR Detach() {
        BSTR s = s_;
        s_ = nullptr;
        return s;
    }
    void Attach(BSTR s) {
        SysFreeString(s_);
        s_ = s;
    }
    std::string Utf8() const { return Utf8FromBstr(s_); }
    UINT Length() const { return SysStringLen(s_); }

private:
    BSTR s_ = nullptr;
};

} // namespace platform
