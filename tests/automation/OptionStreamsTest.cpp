// The option storage streams: what a writer puts in the file, what a reader gives back, and the
// cookies, texts and files the interface refuses.
#include "AppFixture.h"
#include "automation/KvOptionStreams.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Gives each test a fresh temporary folder and its own interface pointer. Create and Open hand
// back the cookie that later calls use to name the stream, and Text reads the raw file so that a
// test can check the bytes as well as the values read back.
class OptionStreamsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and dir
        // can only be taken from pattern afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-streams-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        streams = As<ITarnOptionsStorageStreams>();
    }
    void TearDown() override {
        // The interface is released before the base fixture is torn down. The error_code overload
        // keeps remove_all from throwing on a file system error.
        streams.Reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        AppTest::TearDown();
    }

    std::string PathOf(const std::string& name) const { return (dir / name).string(); }
    std::string Text(const std::string& name) const {
        // Binary mode keeps the \r\n pairs as they are in the file. A file that can't be opened
        // gives an empty string.
        std::ifstream in(PathOf(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    ULONG Create(const std::string& name) {
        // EXPECT is used because an ASSERT can't return from a function that has a value. After a
        // failure the test therefore carries on with whatever cookie it got, 0 if none was set.
        ULONG cookie = 0;
        EXPECT_EQ(streams->CreateOutputStream(PathOf(name).c_str(), &cookie), S_OK);
        return cookie;
    }
    ULONG Open(const std::string& name) {
        ULONG cookie = 0;
        EXPECT_EQ(streams->OpenInputStream(PathOf(name).c_str(), &cookie), S_OK);
        return cookie;
    }
    std::string ReadString(ULONG in, HRESULT expected = S_OK) {
        LPSTR text = nullptr;
        EXPECT_EQ(streams->ReadString(in, &text), expected);
        return Take(text);
    }

    std::filesystem::path dir;
    platform::ComPtr<ITarnOptionsStorageStreams> streams;
};

TEST_F(OptionStreamsTest, TheDescriptionIsWrittenAsAHeaderAndReadBack) {
    const ULONG out = Create("opt.ini");
    // This one call writes a whole section, from opening to closing line, so no CreateSection is
    // needed. The numbers 4, 3 and 0 become the single text "4.3.0" after the name.
    EXPECT_EQ(streams->SetStreamDescription(out, "sec", 4, 3, 0, "PlugX"), S_OK);
    EXPECT_EQ(streams->CloseOutputStream(out), S_OK);
    EXPECT_EQ(Text("opt.ini"), "[sec]\r\nVersion=\"PlugX\",\"4.3.0\"\r\n[/sec]\r\n\r\n");

    const ULONG in = Open("opt.ini");
    // The nines differ from every expected number, so a value the call failed to set would show.
    ULONG v = 9, s = 9, r = 9;
    LPSTR id = nullptr;
    EXPECT_EQ(streams->GetStreamDescription(in, "sec", &v, &s, &r, &id), S_OK);
    EXPECT_EQ(Take(id), "PlugX");
    EXPECT_EQ(std::vector<ULONG>({v, s, r}), std::vector<ULONG>({4, 3, 0}));

    // An unknown section is S_FALSE, not an error. The variables still hold 4, 3 and 0 from the
    // call before, so the zeros show that the outputs are reset.
    EXPECT_EQ(streams->GetStreamDescription(in, "other", &v, &s, &r, &id), S_FALSE);
    Take(id);
    EXPECT_EQ(std::vector<ULONG>({v, s, r}), std::vector<ULONG>({0, 0, 0}));
    EXPECT_EQ(streams->CloseInputStream(in), S_OK);
}

TEST_F(OptionStreamsTest, ValuesComeBackAsTheyWereWritten) {
    const ULONG out = Create("v.ini");
    EXPECT_EQ(streams->CreateSection(out, "Main"), S_OK);
    EXPECT_EQ(streams->CreateItem(out, "first"), S_OK);
    EXPECT_EQ(streams->WriteSigned(out, -42), S_OK);
    // This is above the signed 32-bit maximum of 2147483647, so a detour through a signed type
    // would show as a negative number.
    EXPECT_EQ(streams->WriteUnsigned(out, 4000000000u), S_OK);
    // Doubles lose their fraction towards zero: 2.75 is stored as 2 and -2.75 as -2, where
    // rounding down would give -3.
    EXPECT_EQ(streams->WriteDouble(out, 2.75), S_OK);
    EXPECT_EQ(streams->WriteDouble(out, -2.75), S_OK);
    EXPECT_EQ(streams->CloseItem(out), S_OK);
    EXPECT_EQ(streams->CreateItem(out, "name"), S_OK);
    EXPECT_EQ(streams->WriteString(out, "Mixed Case"), S_OK);
    // Between OpenString and CloseString the writes are joined into one quoted value, "TwoParts".
    // Outside such a pair each WriteString makes a value of its own.
    EXPECT_EQ(streams->OpenString(out), S_OK);
    EXPECT_EQ(streams->WriteString(out, "Two"), S_OK);
    EXPECT_EQ(streams->WriteString(out, "Parts"), S_OK);
    EXPECT_EQ(streams->CloseString(out), S_OK);
    EXPECT_EQ(streams->CloseItem(out), S_OK);
    EXPECT_EQ(streams->CloseSection(out), S_OK);
    EXPECT_EQ(streams->CloseOutputStream(out), S_OK);
    EXPECT_NE(Text("v.ini").find("first=-42,4000000000,2,-2\r\nname=\"Mixed Case\",\"TwoParts\"\r\n"),
              std::string::npos)
        << Text("v.ini");

    const ULONG in = Open("v.ini");
    EXPECT_EQ(streams->OpenSection(in, "Main"), S_OK);
    EXPECT_EQ(streams->OpenItem(in, "name"), S_OK);
    EXPECT_EQ(ReadString(in), "mixed case"); // lower-case mode from the start
    // The call reports the previous mode through was, which starts at 0 so that the 1 must come
    // from the call. The file holds "Mixed Case" unchanged; lowering happens on reading, and the
    // next value keeps its capitals.
    VARIANT_BOOL was = 0;
    EXPECT_EQ(streams->LowerCaseMode(in, 0, &was), S_OK);
    EXPECT_EQ(was, 1);
    EXPECT_EQ(ReadString(in), "TwoParts");

    // A key before the current position is found from the section's start.
    EXPECT_EQ(streams->OpenItem(in, "first"), S_OK);
    LONG signedValue = 0;
    ULONG unsignedValue = 0;
    double d = 0, e = 0;
    // Each read moves on to the next value of the item, so the reads follow the order of the
    // writes.
    EXPECT_EQ(streams->ReadSigned(in, &signedValue), S_OK);
    EXPECT_EQ(streams->ReadUnsigned(in, &unsignedValue), S_OK);
    EXPECT_EQ(streams->ReadDouble(in, &d), S_OK);
    EXPECT_EQ(streams->ReadDouble(in, &e), S_OK);
    EXPECT_EQ(signedValue, -42);
    EXPECT_EQ(unsignedValue, 4000000000u);
    EXPECT_EQ(d, 2.0);
    EXPECT_EQ(e, -2.0);
    EXPECT_EQ(streams->OpenItem(in, "missing"), E_FAIL);
    EXPECT_EQ(streams->OpenSection(in, "Nowhere"), E_FAIL);
    EXPECT_EQ(streams->CloseInputStream(in), S_OK);
}

TEST_F(OptionStreamsTest, TextsTheFormatCannotCarryAreRefusedAndNothingIsWritten) {
    const ULONG out = Create("t.ini");
    EXPECT_EQ(streams->CreateSection(out, ""), E_INVALIDARG);
    EXPECT_EQ(streams->CreateSection(out, nullptr), E_INVALIDARG);
    EXPECT_EQ(streams->CloseSection(out), E_FAIL); // none open
    // A stream closed straight after creation gives S_OK, as r.ini does in the cookie test. Here
    // the failed section calls make the close fail too, and no file is left. Refused WriteString
    // calls, as on u.ini below, don't have that effect.
    EXPECT_EQ(streams->CloseOutputStream(out), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(PathOf("t.ini")));

    const ULONG good = Create("u.ini");
    EXPECT_EQ(streams->CreateSection(good, "S"), S_OK);
    EXPECT_EQ(streams->CreateItem(good, "k"), S_OK);
    for (const char* bad : {"a\"b", "line\nend", "cr\r"})
        EXPECT_EQ(streams->WriteString(good, bad), E_INVALIDARG) << bad;
    // The longest value is 254 bytes: 255 are refused and 254 accepted.
    EXPECT_EQ(streams->WriteString(good, std::string(255, 'x').c_str()), E_INVALIDARG);
    EXPECT_EQ(streams->WriteString(good, std::string(254, 'x').c_str()), S_OK);
    EXPECT_EQ(streams->OpenString(good), S_OK);
    EXPECT_EQ(streams->WriteString(good, std::string(200, 'y').c_str()), S_OK);
    // The limit covers the joined string: 200 + 55 is 255, so the piece is refused whole and the
    // length stays 200. The refused q" leaves nothing behind either, or the following 54 would not
    // fit to make exactly 254.
    EXPECT_EQ(streams->WriteString(good, std::string(55, 'y').c_str()), E_INVALIDARG); // the 255th byte
    EXPECT_EQ(streams->WriteString(good, "q\""), E_INVALIDARG);
    EXPECT_EQ(streams->WriteString(good, std::string(54, 'y').c_str()), S_OK);
    EXPECT_EQ(streams->CloseString(good), S_OK);
    EXPECT_EQ(streams->CloseItem(good), S_OK);
    EXPECT_EQ(streams->CloseSection(good), S_OK);
    EXPECT_EQ(streams->CloseOutputStream(good), S_OK);
    EXPECT_EQ(Text("u.ini"), "[S]\r\nk=\"" + std::string(254, 'x') + "\",\"" + std::string(254, 'y') +
                                 "\"\r\n[/S]\r\n\r\n");

    const ULONG in = Open("u.ini");
    // Section names are matched without regard to case: "s" finds [S].
    EXPECT_EQ(streams->OpenSection(in, "s"), S_OK);
    EXPECT_EQ(streams->OpenItem(in, "k"), S_OK);
    EXPECT_EQ(ReadString(in), std::string(254, 'x'));
    EXPECT_EQ(ReadString(in), std::string(254, 'y'));
    EXPECT_EQ(streams->CloseInputStream(in), S_OK);
}

TEST_F(OptionStreamsTest, StaleForgedAndWrongDirectionCookiesAreRefused) {
    const ULONG out = Create("c.ini");
    // An output stream closed at once leaves a file that can be opened, which gives a live input
    // cookie while out is still open.
    const ULONG in = [&] {
        EXPECT_EQ(streams->CloseOutputStream(Create("r.ini")), S_OK);
        return Open("r.ini");
    }();
    LONG n = 0;
    VARIANT_BOOL was = 0;
    // Both cookies are live here, so it is the direction alone that is refused. The failed
    // CloseInputStream leaves out open, as its proper close below shows.
    EXPECT_EQ(streams->WriteSigned(in, 1), E_INVALIDARG);
    EXPECT_EQ(streams->ReadSigned(out, &n), E_INVALIDARG);
    EXPECT_EQ(streams->CloseInputStream(out), E_INVALIDARG);
    EXPECT_EQ(streams->LowerCaseMode(0x12345678, 0, &was), E_INVALIDARG);
    EXPECT_EQ(streams->CloseOutputStream(out), S_OK);
    EXPECT_EQ(streams->CreateSection(out, "S"), E_INVALIDARG); // closed
    EXPECT_EQ(streams->CloseOutputStream(out), E_INVALIDARG);
    EXPECT_EQ(streams->CloseInputStream(in), S_OK);
    EXPECT_EQ(streams->OpenItem(in, "k"), E_INVALIDARG);
}

TEST_F(OptionStreamsTest, AFileThatCannotBeOpenedIsLeftAlone) {
    // Starting at 7 shows that a failed call sets the cookie to 0.
    ULONG cookie = 7;
    EXPECT_EQ(streams->CreateOutputStream(PathOf("no/such/folder.ini").c_str(), &cookie), E_FAIL);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(streams->OpenInputStream(PathOf("absent.ini").c_str(), &cookie), E_FAIL);
    EXPECT_EQ(cookie, 0u);

    // A file in a folder that may not be written keeps its contents.
    std::filesystem::create_directory(dir / "locked");
    { std::ofstream(PathOf("locked/keep.ini")) << "precious"; }
    ::chmod(PathOf("locked").c_str(), 0500);
    if (::access(PathOf("locked").c_str(), W_OK) != 0) { // not when the tests run with every right
        // Only the folder loses its write permission; the mode of keep.ini is not touched. The
        // refusal therefore comes from the folder. Restoring 0700 afterwards lets TearDown delete
        // it.
        EXPECT_EQ(streams->CreateOutputStream(PathOf("locked/keep.ini").c_str(), &cookie), E_FAIL);
        EXPECT_EQ(Text("locked/keep.ini"), "precious");
    }
    ::chmod(PathOf("locked").c_str(), 0700);
}

TEST_F(OptionStreamsTest, ALentStreamIsReachableForItsEventOnly) {
    const std::string path = PathOf("lent.ini");
    ULONG cookie = 0;
    {
        // The writer is declared first, so it outlives the object that lends it. The test never
        // closes the stream itself, and reads the file only after both are destroyed.
        KvOFStream writer(path);
        KvLentOutputStream lent(writer);
        cookie = lent.Cookie();
        EXPECT_EQ(streams->CreateSection(cookie, "Plug"), S_OK);
        // The refused close does not disturb the stream: the section can still be closed through
        // the same cookie.
        EXPECT_EQ(streams->CloseOutputStream(cookie), E_INVALIDARG); // the owner's to close
        EXPECT_EQ(streams->CloseSection(cookie), S_OK);
    }
    // The cookie was copied out of the block to be tried once the loan has ended. The text below
    // has no trace of "Late".
    EXPECT_EQ(streams->CreateSection(cookie, "Late"), E_INVALIDARG);
    EXPECT_EQ(Text("lent.ini"), "[Plug]\r\n[/Plug]\r\n\r\n");

    SectionFileTokenizer reader(path);
    // Lending a reader follows the same rule: its cookie works for reading, but can't close the
    // stream.
    KvLentInputStream lentIn(reader);
    EXPECT_EQ(streams->OpenSection(lentIn.Cookie(), "plug"), S_OK);
    EXPECT_EQ(streams->CloseInputStream(lentIn.Cookie()), E_INVALIDARG);
}

} // namespace
