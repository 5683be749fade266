/*
 * These tests check the text form of a registry hive: Format writes a HiveData as REGEDIT4 text
 * under a given root key, and Parse reads such text back. Keys are looked up by their lower-case
 * path, while KeyData keeps the spelling to be written. One group sends data through both
 * functions, another feeds Parse text in other styles, and the last gives it damaged text and
 * expects a reason that starts with the line number.
 */
#include "platform/win/RegistryFile.h"

#include <gtest/gtest.h>

using platform::regfile::Format;
using platform::regfile::HiveData;
using platform::regfile::KeyData;
using platform::regfile::Parse;
using platform::regfile::ValueData;

namespace {

// The string is copied by its length, so zero bytes inside it survive. The flag decides whether
// the stored data also includes a terminating zero.
std::vector<BYTE> Bytes(const std::string& s, bool nul) {
    std::vector<BYTE> b(s.begin(), s.end());
    if (nul)
        b.push_back(0);
    return b;
}

// Builds the root, the parent and the key itself as separate entries, since each level of the path
// has its own place in the map. Only the deepest key gets the values.
HiveData OneKey(std::vector<ValueData> values) {
    HiveData h;
    h.keys[""] = KeyData{};
    h.keys["software"] = KeyData{"Software", {}};
    h.keys["software\\vask"] = KeyData{"Software\\Vask", std::move(values)};
    return h;
}

} // namespace

TEST(RegistryFile, ValuesSurviveFormatAndParse) {
    // Besides plain values, the list holds data that does not fit the usual notation of its type,
    // such as a dword of two bytes or a string without a terminator. "Multi" is built with an
    // explicit length, as a literal would otherwise stop at its first zero; its data is a, 0, b,
    // 0, 0.
    std::vector<ValueData> values = {
        {"", 1, Bytes("default", true)},
        {"Path", 1, Bytes("C:\\Program Files\\\"Korvel\"", true)},
        {"Two lines", 1, Bytes("a\r\nb", true)},     // not representable in quotes
        {"No terminator", 1, Bytes("abc", false)},   // kept byte for byte
        {"Language", 4, {0x05, 0x04, 0, 0}},
        {"Short dword", 4, {1, 2}},
        {"Blob", 3, {0x00, 0xff, 0x10}},
        {"Empty blob", 3, {}},
        {"Multi", 7, Bytes(std::string("a\0b\0", 4), true)},
        {"name with \"quotes\" and \\", 1, Bytes("x", true)},
        {"Utf8 ěščř", 1, Bytes("Žluťoučký", true)},
    };
    HiveData in = OneKey(values);
    std::string text = Format(in, "HKEY_CURRENT_USER");
    HiveData out;
    std::string reason;
    ASSERT_TRUE(Parse(text, "HKEY_CURRENT_USER", out, reason)) << reason << "\n" << text;
    // The key is counted first because operator[] would quietly insert an empty one if it were
    // missing.
    ASSERT_EQ(out.keys.count("software\\vask"), 1u);
    const KeyData& k = out.keys["software\\vask"];
    EXPECT_EQ(k.name, "Software\\Vask");
    ASSERT_EQ(k.values.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i].name);
        EXPECT_EQ(k.values[i].name, values[i].name);
        EXPECT_EQ(k.values[i].type, values[i].type);
        EXPECT_EQ(k.values[i].data, values[i].data);
    }
    // The bytes 05 04 00 00 are read with the lowest first, which gives 00000405. In the quoted
    // string below, every backslash and every quote gets a backslash in front of it.
    EXPECT_NE(text.find("\"Language\"=dword:00000405"), std::string::npos);
    EXPECT_NE(text.find("\"Path\"=\"C:\\\\Program Files\\\\\\\"Korvel\\\"\""), std::string::npos);
}

TEST(RegistryFile, EmptyKeysAreKept) {
    // With no values to write, the key can only survive through its header line.
    HiveData in = OneKey({});
    HiveData out;
    std::string reason;
    ASSERT_TRUE(Parse(Format(in, "HKEY_LOCAL_MACHINE"), "HKEY_LOCAL_MACHINE", out, reason)) << reason;
    EXPECT_EQ(out.keys.count("software\\vask"), 1u);
}

TEST(RegistryFile, ReadsWhatOtherWritersProduce) {
    // CR-only line ends, continued hex lines, comments, classes-root headers, deletions.
    std::string text = "REGEDIT4\r\r; comment\r[HKEY_CLASSES_ROOT\\Pavlit.App\\CLSID]\r@=\"{1}\"\r"
                       "[HKEY_LOCAL_MACHINE\\A]\r\"Bin\"=hex:01,02,\\\r  03,04\r\"Gone\"=\"x\"\r\"Gone\"=-\r"
                       "[HKEY_LOCAL_MACHINE\\B\\C]\r[-HKEY_LOCAL_MACHINE\\B]\r";
    HiveData out;
    std::string reason;
    ASSERT_TRUE(Parse(text, "HKEY_LOCAL_MACHINE", out, reason)) << reason;
    // The classes root has no hive of its own, so its header is accepted in the machine hive and
    // lands below software\classes.
    ASSERT_EQ(out.keys.count("software\\classes\\pavlit.app\\clsid"), 1u);
    EXPECT_EQ(out.keys["software\\classes\\pavlit.app\\clsid"].values.at(0).data, Bytes("{1}", true));
    const KeyData& a = out.keys["a"];
    // "Gone" is set and then removed by its "=-" line, which leaves "Bin" alone. The four bytes of
    // "Bin" come from two lines joined by the trailing backslash.
    ASSERT_EQ(a.values.size(), 1u);
    EXPECT_EQ(a.values[0].data, (std::vector<BYTE>{1, 2, 3, 4}));
    // The header with a minus sign removes B together with the key C below it.
    EXPECT_EQ(out.keys.count("b"), 0u);
    EXPECT_EQ(out.keys.count("b\\c"), 0u);
}

TEST(RegistryFile, DamageIsReportedWithItsLine) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "line 1: empty file"},
        {"garbage\n", "line 1: \"REGEDIT4\" expected"},
        {"REGEDIT4\n\"a\"=\"b\"\n", "line 2: a value outside any key"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=dword:xyz\n", "line 3: bad dword"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=\"open\n", "line 3: bad string"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a=1\n", "line 3: the value name has no closing quote"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n", "line 2: key \"HKEY_LOCAL_MACHINE\\A\" does not belong"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A\n", "line 2: \"]\" missing"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex:1,zz\n", "line 3: bad hex bytes"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\\n", "line 3: the continued value ends"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\nstray text\n", "line 3: a key in brackets or a value expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HiveData out;
        // Several cases fail only after a key line has been accepted, so this entry shows whether
        // Parse discarded the caller's data before it knew that the whole text was good.
        out.keys["kept"] = KeyData{};
        std::string reason;
        EXPECT_FALSE(Parse(c.text, "HKEY_CURRENT_USER", out, reason));
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        EXPECT_EQ(out.keys.count("kept"), 1u); // left alone on failure
    }
}
