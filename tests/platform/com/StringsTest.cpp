// The task allocator and BSTR with the conversion to and from the system's UTF-8 texts.
#include "platform/com/Com.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the allocation and length rules of task memory and BSTR, then the conversion between
// UTF-8 and UTF-16, malformed text included. Blocks obtained directly go back through their own
// family: CoTaskMemFree for task memory, SysFreeString for a BSTR.
TEST(TaskMemory, AllocatesReallocatesAndFrees) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abc", 4);
    // The block may move, so p takes the new address; the four bytes copied, terminator included,
    // must survive.
    p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
    // A request for zero bytes still gives a pointer that has to be freed.
    void* empty = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);

    char* text = platform::CoTaskStrFromUtf8("Korvel PLC");
    EXPECT_STREQ(text, "Korvel PLC");
    CoTaskMemFree(text);
}

TEST(BStr, LengthsAndEmbeddedZeros) {
    // The explicit length keeps the embedded zero: three characters of two bytes make 6, and s[3]
    // is the terminator that the length leaves out.
    BSTR s = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s[3], 0);
    SysFreeString(s);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);

    BSTR t = SysAllocString(u"one");
    // Takes the address of t because the string may be replaced by another block.
    ASSERT_TRUE(SysReAllocString(&t, u"three"));
    EXPECT_EQ(platform::Utf8FromBstr(t), "three");
    SysFreeString(t);
}

TEST(BStr, Utf8RoundTrips) {
    const char* cases[] = {
        "",
        "ASCII only",
        "Příliš žluťoučký kůň úpěl ďábelské ódy", // Czech
        "ŘEŠENÍ Ůů Ťť Ňň Ďď",
        "€ and 𝄞 (outside the basic plane)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        platform::BStr b(text);
        EXPECT_EQ(b.Utf8(), text);
    }
    platform::BStr czech("čš");
    ASSERT_EQ(czech.Length(), 2u);
    EXPECT_EQ(czech.Get()[0], u'č');
    platform::BStr clef("𝄞");
    EXPECT_EQ(clef.Length(), 2u) << "a surrogate pair";
}

// Each refused byte becomes one U+FFFD: the overlong pair gives two, the encoded surrogate three.
TEST(BStr, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC4", u"\uFFFD"},                     // truncated sequence
        {"\xC0\x80", u"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(platform::Utf16ToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy") << "lone surrogate";
}

} // namespace
