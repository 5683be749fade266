// VARIANTs as a script hands them in: a text, or a number given by its type and the bits of its value.
#pragma once

#include "platform/com/BStr.h"
#include "platform/com/Variant.h"

#include <cstdint>

inline platform::Variant TextVariant(const char* text) {
    platform::Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = platform::BstrFromUtf8(text);
    return v;
}

// The bits fill the value field from its first byte, so a narrower type reads its own part of them.
inline platform::Variant NumberVariant(VARTYPE vt, std::uint64_t bits) {
    platform::Variant v;
    v.vt = vt;
    v.ullVal = bits;
    return v;
}
