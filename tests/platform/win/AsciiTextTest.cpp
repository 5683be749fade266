#include "platform/win/AsciiText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every byte value at every place of an eight-byte step and of the tail: the same as one at a time.
TEST(AsciiText, CopyLowerAsciiIsToLowerAsciiOnEachByte)
{
    for (std::size_t length : {1u, 7u, 8u, 9u, 23u}) {
        for (int b = 0; b < 256; ++b) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string from(length, 'Q');
                from[at] = static_cast<char>(b);
                std::string to(length, '\0'), expected(length, '\0');
                for (std::size_t i = 0; i < length; ++i)
                    expected[i] = platform::ToLowerAscii(from[i]);
                platform::CopyLowerAscii(to.data(), from.data(), length);
                ASSERT_EQ(to, expected) << "byte " << b << " at " << at << " of " << length;
            }
        }
    }
}

} // namespace
