// VARIANT copy and change of type, and one-dimensional SAFEARRAY.
#include "platform/com/Com.h"

#include <gtest/gtest.h>

#include <cmath>

using platform::Variant;

namespace {

// These makers set the tag and the matching union member by hand. The two must agree, since
// everything that later reads, copies or clears the value goes by vt.
Variant I4(LONG v) {
    Variant r;
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}
Variant R8(double v) {
    Variant r;
    r.vt = VT_R8;
    r.dblVal = v;
    return r;
}
// The new BSTR belongs to the returned Variant, which frees it when it is cleared.
Variant Text(const char* v) {
    Variant r;
    r.vt = VT_BSTR;
    r.bstrVal = platform::BstrFromUtf8(v);
    return r;
}
// VARIANT_TRUE is -1, not 1, which is why a true value converts to "-1" as a number and as plain
// text.
Variant Bool(bool v) {
    Variant r;
    r.vt = VT_BOOL;
    r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}

// The converted value as text, or the failure.
std::string Converted(const VARIANT& src, VARTYPE vt, USHORT flags = 0) {
    Variant out;
    // Only this first conversion is under test, and only it gets the caller's flags. The second
    // one merely makes the result readable for comparison.
    const HRESULT hr = VariantChangeType(&out, &src, flags, vt);
    // Same form as Error() below, so a failure and a value can share one column of expectations.
    if (FAILED(hr))
        return "error " + std::to_string(static_cast<std::uint32_t>(hr));
    EXPECT_EQ(out.vt, vt);
    Variant text;
    // The flag makes a VT_BOOL result read "True" or "False". A result that is already text passes
    // unchanged, so the "-1" of a plain bool-to-text conversion survives.
    if (FAILED(VariantChangeType(&text, &out, VARIANT_ALPHABOOL, VT_BSTR)))
        return "untextable";
    return platform::Utf8FromBstr(text.bstrVal);
}

// Takes the source by reference so that a temporary such as Text("...") can be passed; the address
// of a temporary can't be taken directly.
HRESULT ChangeTo(VARIANT* out, const Variant& src, VARTYPE vt) {
    return VariantChangeType(out, &src, 0, vt);
}

std::string Error(HRESULT hr) {
    return "error " + std::to_string(static_cast<std::uint32_t>(hr));
}

TEST(Variant, ChangeType) {
    struct Case {
        const char* what;
        Variant src;
        VARTYPE vt;
        // Text of the result or of the failure. Ties in rounding go to the even neighbour, so 2.5
        // gives "2" and 3.5 gives "4". The number 2.5 as a date is two and a half days after
        // 1899-12-30, that is 1900-01-01 at noon.
        std::string expected;
        USHORT flags = 0;
    } cases[] = {
        {"int to text", I4(-42), VT_BSTR, "-42"},
        {"text to int", Text(" 1234 "), VT_I4, "1234"},
        {"text to byte overflows", Text("256"), VT_UI1, Error(DISP_E_OVERFLOW)},
        {"negative to unsigned overflows", I4(-1), VT_UI4, Error(DISP_E_OVERFLOW)},
        {"real rounds half to even", R8(2.5), VT_I2, "2"},
        {"real rounds half to even, odd", R8(3.5), VT_I2, "4"},
        {"negative real rounds", R8(-1.5), VT_I4, "-2"},
        {"huge real overflows", R8(1e30), VT_I8, Error(DISP_E_OVERFLOW)},
        {"text to real with point", Text("3.25"), VT_R8, "3.25"},
        {"real to text", R8(0.1), VT_BSTR, "0.1"},
        {"big real to float overflows", R8(1e300), VT_R4, Error(DISP_E_OVERFLOW)},
        {"word to bool", Text("true"), VT_BOOL, "True"},
        {"number to bool", I4(5), VT_BOOL, "True"},
        {"bool to text plain", Bool(true), VT_BSTR, "-1"},
        {"bool to text alpha", Bool(false), VT_BSTR, "False", VARIANT_ALPHABOOL},
        {"bool to int", Bool(true), VT_I4, "-1"},
        {"not a number", Text("12x"), VT_I4, Error(DISP_E_TYPEMISMATCH)},
        {"empty text", Text(""), VT_R8, Error(DISP_E_TYPEMISMATCH)},
        {"empty to int", Variant(), VT_I4, "0"},
        {"uint64 max", Text("18446744073709551615"), VT_UI8, "18446744073709551615"},
        {"int64 min", Text("-9223372036854775808"), VT_I8, "-9223372036854775808"},
        {"text to date", Text("2024-02-29 13:45:10"), VT_DATE, "2024-02-29 13:45:10"},
        {"number to date", R8(2.5), VT_DATE, "1900-01-01 12:00:00"},
        {"invalid date", Text("2023-02-29"), VT_DATE, Error(DISP_E_TYPEMISMATCH)},
        {"date out of range", R8(1e9), VT_DATE, Error(DISP_E_OVERFLOW)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Converted(c.src, c.vt, c.flags), c.expected);
    }
}

TEST(Variant, DateSerialsMatchTheCalendar) {
    Variant d;
    ASSERT_EQ(ChangeTo(&d, Text("1899-12-30"), VT_DATE), S_OK);
    EXPECT_EQ(d.date, 0.0);
    ASSERT_EQ(ChangeTo(&d, Text("2000-01-01 06:00:00"), VT_DATE), S_OK);
    // 36526 whole days after day 0, and six of 24 hours make .25.
    EXPECT_DOUBLE_EQ(d.date, 36526.25);
    ASSERT_EQ(ChangeTo(&d, Text("1899-12-29 06:00:00"), VT_DATE), S_OK);
    // The whole part counts days back and the fraction is the time of that day, both under one
    // minus sign: day -1 at 06:00 is -1.25. On a plain number line the same moment would be -0.75.
    EXPECT_DOUBLE_EQ(d.date, -1.25) << "before the epoch the time still counts forward";
}

TEST(Variant, ChangeTypeInPlaceAndThroughReference) {
    Variant v = Text("77");
    // Source and target are the same variant, so the text has to be read before the target is
    // cleared for the number.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_UI2), S_OK);
    EXPECT_EQ(v.vt, VT_UI2);
    EXPECT_EQ(v.uiVal, 77);

    Variant target = R8(1.75);
    Variant ref;
    ref.vt = VT_BYREF | VT_VARIANT;
    // The reference only points at `target` and doesn't own it, so `target` has to outlive it.
    ref.pvarVal = &target;
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(platform::Utf8FromBstr(out.bstrVal), "1.75");

    // Copying a reference keeps a reference; VariantCopyInd copies what it refers to.
    Variant copy;
    ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
    EXPECT_EQ(copy.vt, VT_BYREF | VT_VARIANT);
    EXPECT_EQ(copy.pvarVal, &target);
    ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
    EXPECT_EQ(copy.vt, VT_R8);
    EXPECT_EQ(copy.dblVal, 1.75);
}

TEST(Variant, BadTypesAreRefused) {
    Variant v;
    v.vt = 0x0FFF;
    Variant out;
    EXPECT_EQ(VariantCopy(&out, &v), DISP_E_BADVARTYPE);
    // VT_VARIANT and by-reference types can't be the target of a conversion at all. An array of
    // variants is a valid type, only not one an integer converts to, hence the different code
    // below.
    EXPECT_EQ(ChangeTo(&out, I4(1), VT_VARIANT), DISP_E_BADVARTYPE);
    EXPECT_EQ(ChangeTo(&out, I4(1), VT_I4 | VT_BYREF), DISP_E_BADVARTYPE);
    EXPECT_EQ(ChangeTo(&out, I4(1), VT_ARRAY | VT_VARIANT), DISP_E_TYPEMISMATCH);
    // Takes the invalid tag away before the destructor clears the variant.
    v.vt = VT_EMPTY;
}

struct IProbe : IUnknown {};
} // namespace
// Used at global scope, so the unnamed namespace is closed before it and opened again after it;
// IProbe stays visible here by its plain name.
KORVEL_INTERFACE_ID(IProbe, IUnknown, "5B1C1D3E-3A59-4F7C-8A1B-2C8F6E4D9A10")
namespace {

class CProbe final : public platform::ComObject<IProbe> {};

TEST(Variant, InterfacesAreCountedByCopyAndClear) {
    auto probe = platform::MakeComObject<CProbe>();
    {
        Variant a;
        a.vt = VT_UNKNOWN;
        a.punkVal = probe.Get();
        // `a` was given the bare pointer and will release it when it goes, so it needs a reference
        // of its own. The count is now 2.
        probe->AddRef();
        Variant b(a);
        // probe, `a` and `b` hold three references, so the call made to read the count returns 4;
        // the Release undoes it.
        EXPECT_EQ(probe->AddRef(), 4u);
        probe->Release();
        Variant asDispatch;
        EXPECT_EQ(VariantChangeType(&asDispatch, &a, 0, VT_DISPATCH), E_NOINTERFACE);
    }
    // Back to one holder plus this probing call. A reference leaked by the copy or by the failed
    // conversion to IDispatch would show here as 3 or more.
    EXPECT_EQ(probe->AddRef(), 2u);
    probe->Release();
}

TEST(SafeArray, VariantArrayRoundTripThroughCopyAndChangeType) {
    // Lower bound 1 and three elements, so the valid indices are 1 to 3.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 1, 3);
    ASSERT_NE(sa, nullptr);
    Variant items[] = {I4(10), Text("Žlutý"), R8(2.5)};
    for (LONG i = 0; i < 3; ++i) {
        LONG index = i + 1;
        ASSERT_EQ(SafeArrayPutElement(sa, &index, &items[i]), S_OK);
    }
    Variant array;
    array.vt = VT_ARRAY | VT_VARIANT;
    // From here on the array belongs to this Variant and goes with it, so the test does not
    // destroy `sa` itself.
    array.parray = sa;

    Variant copy;
    // Asking for the type the source already has must give a full copy, not a second owner of the
    // same array.
    ASSERT_EQ(VariantChangeType(&copy, &array, 0, VT_ARRAY | VT_VARIANT), S_OK);
    ASSERT_NE(copy.parray, sa) << "a deep copy";
    LONG lower = 0, upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(copy.parray, 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(copy.parray, 1, &upper), S_OK);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);

    const char* expected[] = {"10", "Žlutý", "2.5"};
    for (LONG index = lower; index <= upper; ++index) {
        // A plain VARIANT, which SafeArrayGetElement fills without regard to its old content.
        // Nothing clears it automatically, hence the VariantClear at the end of the loop.
        VARIANT element;
        ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &element), S_OK);
        Variant text;
        ASSERT_EQ(VariantChangeType(&text, &element, 0, VT_BSTR), S_OK);
        EXPECT_EQ(platform::Utf8FromBstr(text.bstrVal), expected[index - 1]);
        VariantClear(&element);
    }

    // Changing the original leaves the copy alone.
    LONG first = 1;
    Variant changed = I4(99);
    SafeArrayPutElement(sa, &first, &changed);
    Variant element;
    SafeArrayGetElement(copy.parray, &first, &element);
    EXPECT_EQ(element.lVal, 10);
}

TEST(SafeArray, BoundsAndArgumentsAreChecked) {
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(bytes, nullptr);
    BYTE value = 0xAB;
    struct Case {
        LONG index;
        HRESULT expected;
    } cases[] = {
        {0, S_OK}, {3, S_OK}, {4, DISP_E_BADINDEX}, {-1, DISP_E_BADINDEX}, {0x7FFFFFFF, DISP_E_BADINDEX}};
    for (const Case& c : cases) {
        LONG index = c.index;
        EXPECT_EQ(SafeArrayPutElement(bytes, &index, &value), c.expected) << c.index;
        // Starts from a value other than 0xAB, so a read that reports success without storing
        // anything is noticed.
        BYTE out = 0;
        EXPECT_EQ(SafeArrayGetElement(bytes, &index, &out), c.expected) << c.index;
        if (c.expected == S_OK) {
            EXPECT_EQ(out, 0xAB);
        }
    }
    LONG index = 0;
    LONG bound = 0;
    EXPECT_EQ(SafeArrayGetElement(nullptr, &index, &value), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(bytes, nullptr, &value), E_INVALIDARG);
    // Dimensions are numbered from 1 and a vector has just one.
    EXPECT_EQ(SafeArrayGetLBound(bytes, 2, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElemsize(bytes), 1u);

    void* data = nullptr;
    // Access locks the array until it is given back. Meanwhile destroying it must fail and leave
    // it usable; an unlock without a matching lock is an error, and only then does the last
    // destroy succeed.
    ASSERT_EQ(SafeArrayAccessData(bytes, &data), S_OK);
    EXPECT_EQ(static_cast<BYTE*>(data)[3], 0xAB);
    EXPECT_EQ(SafeArrayDestroy(bytes), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(bytes), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(bytes), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(bytes), S_OK);

    SAFEARRAYBOUND twoDims[2] = {{2, 0}, {2, 0}};
    // Two dimensions are refused with a null result, as is a vector of interface pointers below.
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, twoDims), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_UNKNOWN, 0, 2), nullptr);
}

TEST(SafeArray, EmptyArrayHasUpperBoundBelowLower) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    ASSERT_NE(sa, nullptr);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(sa, 1, &upper), S_OK);
    // Upper bound is lower bound plus count minus 1, here 0 + 0 - 1. A loop from lower to upper
    // therefore runs zero times, and even index 0 is out of range.
    EXPECT_EQ(upper, -1);
    LONG index = 0;
    VARIANT v;
    EXPECT_EQ(SafeArrayGetElement(sa, &index, &v), DISP_E_BADINDEX);
    SafeArrayDestroy(sa);
}

} // namespace
