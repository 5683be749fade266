// Character classes shared by the text readers of every layer.
#pragma once

namespace platform {

// The value of a hexadecimal digit, or -1.
constexpr int HexDigitValue(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace platform
