/*
 * Clears, copies and converts VARIANT values. The copying and converting functions build a
 * complete result in a local variant, clear the destination and then store the result bitwise, so
 * ownership passes without a second copy and a failed step leaves the destination's old value in
 * place. A by-reference source is first resolved to a borrowed view, which must never be cleared.
 * Conversion then goes through one intermediate, an exact integer or a real, or through UTF-8
 * text, and the range is checked against the target type. Dates are day counts that pass through
 * calendar helpers counting from 1970.
 */
#include "Variant.h"

#include "platform/win/AsciiText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Types whose value sits directly in the variant. VT_VARIANT is absent because a nested variant is
// accepted only by reference or as an array element, which IsValidType handles.
bool IsSimpleType(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
        return true;
    default:
        return false;
    }
}

bool IsValidType(VARTYPE vt) {
    // An array needs an element type, so a bare VT_ARRAY, whose masked type is VT_EMPTY, is
    // refused.
    if (vt & VT_ARRAY)
        return !(vt & VT_BYREF) && (vt & VT_TYPEMASK) != VT_EMPTY && (vt & VT_TYPEMASK) != VT_NULL;
    if (vt & VT_BYREF)
        return (vt & VT_TYPEMASK) == VT_VARIANT || IsSimpleType(vt & VT_TYPEMASK);
    return IsSimpleType(vt);
}

// Reads through a by-reference variant: a shallow view of the value, owning nothing.
HRESULT Dereference(const VARIANT* src, VARIANT& view) {
    // Each pass follows one reference. Up to nine are followed and a tenth gives E_INVALIDARG,
    // which also ends a variant that refers to itself.
    for (int depth = 0; src->vt & VT_BYREF; ++depth) {
        if (!src->byref || depth > 8)
            return E_INVALIDARG;
        const VARTYPE base = src->vt & ~VT_BYREF;
        if (base == VT_VARIANT) {
            src = src->pvarVal;
            continue;
        }
        if (base & VT_ARRAY) {
            view.vt = base;
            // The view shares the caller's array descriptor; VariantCopy duplicates it later if a
            // copy is wanted.
            view.parray = *static_cast<SAFEARRAY**>(src->byref);
            return S_OK;
        }
        view.vt = base;
        // Clears all eight bytes first, since the cases below may fill only one, two or four of
        // them.
        view.llVal = 0;
        // The width copied follows the base type, so no byte beyond the referenced object is read.
        switch (base) {
        case VT_I1:
        case VT_UI1:
            std::memcpy(&view.bVal, src->byref, 1);
            break;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            std::memcpy(&view.iVal, src->byref, 2);
            break;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            std::memcpy(&view.lVal, src->byref, 4);
            break;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_DATE:
        case VT_CY:
            std::memcpy(&view.llVal, src->byref, 8);
            break;
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
            // Copies the pointer alone: no string is duplicated and no reference is added.
            std::memcpy(&view.byref, src->byref, sizeof(void*));
            break;
        default:
            return DISP_E_BADVARTYPE;
        }
        return S_OK;
    }
    // A bitwise copy, so any string, array or interface in the view still belongs to the source.
    view = *src;
    return S_OK;
}

// A number as the conversions see it: an exact integer or a real.
struct Number {
    // Selects the member that holds the value. ToNumber sets it only for reals and parsed text, so
    // it relies on being given a fresh Number.
    bool integral = true;
    // Wide enough for both the signed and the unsigned 64-bit range, so one range check serves
    // every integer target.
    __int128 i = 0;
    double d = 0;
};

// Days from 1970-01-01 of a civil date, and back.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end. 1970-01-01 becomes year
    // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, which keeps yoe within 0
    // to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil, with the same March-based year and 400-year eras of 146097 days.
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year, undoing the shift made on the way in.
    y += m <= 2;
}

constexpr long long kOleEpoch = -25569; // 1899-12-30 in days from 1970-01-01
constexpr double kMinDate = -657434.0;  // 0100-01-01

bool DateInRange(double d) {
    // The upper bound is exclusive: 2958465 is 9999-12-31, and its time of day is still accepted.
    // NaN and infinities fail the first test.
    return std::isfinite(d) && d >= kMinDate && d < 2958466.0;
}

std::string FormatDate(DATE date) {
    double whole = std::trunc(date);
    // The fraction counts forward from midnight even for negative dates, hence the absolute value:
    // -1.25 is day -1 plus 21600 seconds, 1899-12-29 06:00:00.
    long long secs = std::llround(std::fabs(date - whole) * 86400.0);
    long long day = static_cast<long long>(whole);
    // Rounding to whole seconds can reach a full day, which must carry over or the text would say
    // 24:00:00.
    if (secs >= 86400) {
        secs -= 86400;
        ++day;
    }
    long long y;
    unsigned m, d;
    CivilFromDays(day + kOleEpoch, y, m, d);
    char buf[96];
    if (secs == 0)
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", y, m, d);
    else
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", y, m, d, secs / 3600,
                      secs / 60 % 60, secs % 60);
    return buf;
}

bool ParseDate(const std::string& text, DATE& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    // Each %n records how far the match got without adding to n. A date alone gives 3, with hours
    // and minutes 5, with seconds 6.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%n %2d:%2d%n:%2d%n", &y, &mo, &d, &used, &h, &mi,
                              &used, &s, &used);
    // Requiring used to equal the length rejects trailing text; an hour without minutes, n == 4,
    // is no valid time.
    if (n < 3 || static_cast<std::size_t>(used) != text.size() || n == 4)
        return false;
    if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
        s < 0)
        return false;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap))
        return false;
    const double day = static_cast<double>(
        DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kOleEpoch);
    const double frac = (h * 3600 + mi * 60 + s) / 86400.0;
    // Before the epoch the time is subtracted, mirroring FormatDate: 1899-12-29 06:00 has day -1
    // and fraction 0.25, giving -1.25.
    out = day < 0 ? day - frac : day + frac;
    return true;
}

// Text of a real with at most `digits` significant digits, '.' for decimals.
std::string FormatReal(double v, int digits) {
    char buf[64];
    // to_chars ignores the locale, so the decimal sign stays '.'. With 15 digits 1e20 gives
    // "1e+20", which the loop below turns into "1E+20".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

HRESULT ParseNumber(std::string text, Number& out) {
    text = platform::TrimBlanks(text);
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text[0] == '+')
        text.erase(0, 1);
    if (text.empty())
        return DISP_E_TYPEMISMATCH;
    const char* b = text.data();
    const char* e = b + text.size();
    long long ll = 0;
    // Integers are tried before reals so that 64-bit values stay exact; a double would lose digits
    // above 2^53. The end pointer must reach e, so "12.5" falls through to the real parse.
    auto ri = std::from_chars(b, e, ll);
    if (ri.ec == std::errc() && ri.ptr == e) {
        out.integral = true;
        out.i = ll;
        return S_OK;
    }
    // Catches values above the signed maximum, such as 18446744073709551615.
    unsigned long long ull = 0;
    auto ru = std::from_chars(b, e, ull);
    if (ru.ec == std::errc() && ru.ptr == e) {
        out.integral = true;
        out.i = ull;
        return S_OK;
    }
    double d = 0;
    auto rd = std::from_chars(b, e, d);
    // Text that is not wholly a number is a type mismatch; only a complete number outside the
    // double range counts as overflow.
    if (rd.ptr != e || (rd.ec != std::errc() && rd.ec != std::errc::result_out_of_range))
        return DISP_E_TYPEMISMATCH;
    if (rd.ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    out.integral = false;
    out.d = d;
    return S_OK;
}

// The source as a number; bool words only where the target is a boolean.
HRESULT ToNumber(const VARIANT& v, bool boolWords, Number& n) {
    switch (v.vt) {
    case VT_EMPTY:
        n.i = 0;
        return S_OK;
    case VT_I1:
        n.i = v.cVal;
        return S_OK;
    case VT_UI1:
        n.i = v.bVal;
        return S_OK;
    case VT_I2:
        n.i = v.iVal;
        return S_OK;
    case VT_UI2:
        n.i = v.uiVal;
        return S_OK;
    case VT_I4:
    case VT_INT:
        n.i = v.lVal;
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        n.i = v.ulVal;
        return S_OK;
    case VT_I8:
        n.i = v.llVal;
        return S_OK;
    case VT_UI8:
        n.i = v.ullVal;
        return S_OK;
    case VT_BOOL:
        // True is -1 as a number, matching VARIANT_TRUE, so an unsigned target reports overflow
        // for it.
        n.i = v.boolVal ? -1 : 0;
        return S_OK;
    case VT_R4:
        n.integral = false;
        n.d = v.fltVal;
        return S_OK;
    case VT_R8:
    case VT_DATE:
        n.integral = false;
        n.d = v.dblVal;
        return S_OK;
    case VT_BSTR: {
        const std::string text = platform::TrimBlanks(platform::Utf8FromBstr(v.bstrVal));
        if (boolWords && platform::EqualsNoCase(text, "True")) {
            n.i = -1;
            return S_OK;
        }
        if (boolWords && platform::EqualsNoCase(text, "False")) {
            n.i = 0;
            return S_OK;
        }
        return ParseNumber(text, n);
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

template <class T> HRESULT ToInteger(const Number& n, T& out) {
    __int128 i = n.i;
    if (!n.integral) {
        // The limit lies just above 2^64, about 1.845e19, so the cast to __int128 is defined and
        // the exact check below decides. NaN is reported as overflow too.
        if (!std::isfinite(n.d) || std::fabs(n.d) > 1.9e19)
            return DISP_E_OVERFLOW;
        i = static_cast<__int128>(std::nearbyint(n.d)); // half to even under the default rounding mode
    }
    // Checked after rounding: for an unsigned byte 255.4 becomes 255 and fits, while 255.5 becomes
    // 256 and overflows.
    if (i < static_cast<__int128>(std::numeric_limits<T>::min()) ||
        i > static_cast<__int128>(std::numeric_limits<T>::max()))
        return DISP_E_OVERFLOW;
    out = static_cast<T>(i);
    return S_OK;
}

double ToReal(const Number& n) {
    return n.integral ? static_cast<double>(n.i) : n.d;
}

// std::to_string has no __int128 form. The values come from 64-bit sources, so splitting by sign
// prints both ranges in full.
std::string IntegerText(__int128 i) {
    if (i < 0)
        return std::to_string(static_cast<long long>(i));
    return std::to_string(static_cast<unsigned long long>(i));
}

HRESULT ToText(const VARIANT& v, USHORT flags, std::string& out) {
    switch (v.vt) {
    case VT_EMPTY:
        out.clear();
        return S_OK;
    case VT_BSTR:
        out = platform::Utf8FromBstr(v.bstrVal);
        return S_OK;
    case VT_BOOL:
        out = (flags & VARIANT_ALPHABOOL) ? (v.boolVal ? "True" : "False") : (v.boolVal ? "-1" : "0");
        return S_OK;
    case VT_R4:
        // Seven digits hide the noise of the widened float: 0.1f prints as "0.1".
        out = FormatReal(v.fltVal, 7);
        return S_OK;
    case VT_R8:
        out = FormatReal(v.dblVal, 15);
        return S_OK;
    case VT_DATE:
        if (!DateInRange(v.date))
            return DISP_E_OVERFLOW;
        out = FormatDate(v.date);
        return S_OK;
    default: {
        Number n;
        const HRESULT hr = ToNumber(v, false, n);
        if (FAILED(hr))
            return hr;
        // Reals, dates and strings were handled above, so a success here always has its value in
        // n.i.
        out = IntegerText(n.i);
        return S_OK;
    }
    }
}

HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& out) {
    // The caller passes uninitialised storage, and VariantCopy clears its destination, so out must
    // be a valid empty variant first.
    VariantInit(&out);
    // An equal type is a deep copy. This is the only way VT_NULL, VT_CY, VT_ERROR and arrays get
    // through.
    if (vt == src.vt)
        return VariantCopy(&out, &src);
    if (src.vt == VT_NULL || (src.vt & VT_ARRAY) || (vt & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) {
        if (vt != VT_UNKNOWN && vt != VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        if (!src.punkVal) {
            out.punkVal = nullptr;
            return S_OK;
        }
        // On success QueryInterface hands over a reference that out then owns.
        const HRESULT hr = src.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch,
                                                       reinterpret_cast<void**>(&out.punkVal));
        if (FAILED(hr))
            out.vt = VT_EMPTY;
        return hr;
    }

    Number n;
    HRESULT hr = S_OK;
    // The target's vt stays VT_EMPTY while its payload is filled, so an early failure leaves
    // nothing for the caller to free.
    auto number = [&](bool boolWords) { return ToNumber(src, boolWords, n); };
    switch (vt) {
    case VT_EMPTY:
        return S_OK;
    case VT_I1:
        if (SUCCEEDED(hr = number(false)))
            hr = ToInteger(n, out.cVal);
        break;
    case VT_UI1:
        if (SUCCEEDED(hr = number(false)))
            hr = ToInteger(n, out.bVal);
        break;
    case VT_I2:
        if (SUCCEEDED(hr = number(false)))
            hr = ToInteger(n, out.iVal);
        break;
    case VT_UI2:
        if (SUCCEEDED(hr = number(false)))
            hr = ToInteger(n, out.uiVal);
        break;
    case VT_I4:
    case VT_INT:
        if (SUCCEEDED(hr = number(false)))
            hr = ToInteger(n, out.lVal);
        break;
    case VT_UI4:
    case VT_UINT:
        if (SUCCEEDED(hr = number(false)))
            hr = ToInteger(n, out.ulVal);
        break;
    case VT_I8:
        if (SUCCEEDED(hr = number(false)))
            hr = ToInteger(n, out.llVal);
        break;
    case VT_UI8:
        if (SUCCEEDED(hr = number(false)))
            hr = ToInteger(n, out.ullVal);
        break;
    case VT_R4:
        if (SUCCEEDED(hr = number(false))) {
            const double d = ToReal(n);
            // A finite value beyond the float range is an overflow, but infinities and NaN pass
            // through as they are.
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                hr = DISP_E_OVERFLOW;
            else
                out.fltVal = static_cast<float>(d);
        }
        break;
    case VT_R8:
        if (SUCCEEDED(hr = number(false)))
            out.dblVal = ToReal(n);
        break;
    case VT_BOOL:
        // Any nonzero number is true, including 0.5, because the test is made before any rounding.
        if (SUCCEEDED(hr = number(true)))
            out.boolVal = ToReal(n) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_DATE:
        // Date text is tried first, then a plain day number: "2.5" becomes 1900-01-01 12:00.
        if (src.vt == VT_BSTR) {
            const std::string text = platform::TrimBlanks(platform::Utf8FromBstr(src.bstrVal));
            if (ParseDate(text, out.date))
                break;
        }
        if (SUCCEEDED(hr = number(false))) {
            out.date = ToReal(n);
            if (!DateInRange(out.date))
                hr = DISP_E_OVERFLOW;
        }
        break;
    case VT_BSTR: {
        std::string text;
        if (SUCCEEDED(hr = ToText(src, flags, text))) {
            out.bstrVal = platform::BstrFromUtf8(text);
            if (!out.bstrVal)
                hr = E_OUTOFMEMORY;
        }
        break;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) {
        out.vt = VT_EMPTY;
        return hr;
    }
    out.vt = vt;
    return S_OK;
}

} // namespace

// Overwrites without freeing, so it is meant for fresh storage or for a value whose ownership has
// moved on.
void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg)
        return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg)
        return E_INVALIDARG;
    if (!IsValidType(pvarg->vt) && pvarg->vt != VT_EMPTY)
        return DISP_E_BADVARTYPE;
    if (pvarg->vt & VT_ARRAY) {
        // If the array cannot be destroyed, the variant keeps it and stays unchanged.
        const HRESULT hr = SafeArrayDestroy(pvarg->parray);
        if (FAILED(hr))
            return hr;
    } else if (pvarg->vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal) {
        pvarg->punkVal->Release();
    }
    // Resetting the type makes a second clear harmless. By-reference types match no branch above
    // and are simply forgotten.
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    // Copying onto itself must stop here, before a new copy replaces the value for nothing.
    if (pvargDest == pvargSrc)
        return S_OK;
    if (!IsValidType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    VARIANT copy = *pvargSrc;
    if (pvargSrc->vt & VT_ARRAY) {
        const HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
        if (FAILED(hr))
            return hr;
    } else if (pvargSrc->vt == VT_BSTR && pvargSrc->bstrVal) {
        // Uses the stored length, so embedded null characters survive.
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    } else if ((pvargSrc->vt == VT_UNKNOWN || pvargSrc->vt == VT_DISPATCH) && pvargSrc->punkVal) {
        pvargSrc->punkVal->AddRef();
    }
    // Cleared only after the copy exists, since the source may live inside the destination, for
    // example as an element of its array.
    const HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc)
        return E_INVALIDARG;
    VARIANT view;
    VariantInit(&view);
    HRESULT hr = Dereference(pvargSrc, view);
    if (FAILED(hr))
        return hr;
    // The view only borrows, so a deep copy is needed before clearing the destination, which may
    // own the referenced value.
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(hr = VariantCopy(&copy, &view)))
        return hr;
    if (FAILED(hr = VariantClear(pvarDest))) {
        VariantClear(&copy);
        return hr;
    }
    *pvarDest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
    if (!pvargDest || !pvarSrc)
        return E_INVALIDARG;
    // Array targets pass here because Convert accepts them when the source has the same type.
    if ((vt & VT_BYREF) || (!(vt & VT_ARRAY) && !IsSimpleType(vt)))
        return DISP_E_BADVARTYPE;
    if (!IsValidType(pvarSrc->vt))
        return DISP_E_BADVARTYPE;
    VARIANT view;
    VariantInit(&view);
    HRESULT hr = Dereference(pvarSrc, view);
    if (FAILED(hr))
        return hr;
    VARIANT result;
    // On failure Convert leaves result without anything owned, so it needs no clearing.
    if (FAILED(hr = Convert(view, wFlags, vt, result)))
        return hr;
    // The source is read completely before the destination, which may be the same variant, is cleared.
    if (FAILED(hr = VariantClear(pvargDest))) {
        VariantClear(&result);
        return hr;
    }
    *pvargDest = result;
    return S_OK;
}
