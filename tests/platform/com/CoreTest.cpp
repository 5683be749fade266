// GUIDs, HRESULTs, IUnknown and the live-object handle table.
#include "platform/com/Com.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using platform::ComPtr;

// Two interfaces, one extending another, so QueryInterface must walk to the base.
struct IAlpha : IUnknown {
    STDMETHOD_(int, Alpha)() = 0;
};
KORVEL_INTERFACE_ID(IAlpha, IUnknown, "8D2F0E51-7B0C-4E22-9C43-8D7A3A9E0F01")
struct IAlpha2 : IAlpha {
    STDMETHOD_(int, Alpha2)() = 0;
};
// Naming IAlpha as the base lets a class that lists only IAlpha2 answer for IAlpha as well.
KORVEL_INTERFACE_ID(IAlpha2, IAlpha, "8D2F0E51-7B0C-4E22-9C43-8D7A3A9E0F02")
struct IBeta : IUnknown {
    STDMETHOD_(int, Beta)() = 0;
};
KORVEL_INTERFACE_ID(IBeta, IUnknown, "8D2F0E51-7B0C-4E22-9C43-8D7A3A9E0F03")
struct IGamma : IUnknown {};
// No class here implements it, so asking for it must fail.
KORVEL_INTERFACE_ID(IGamma, IUnknown, "8D2F0E51-7B0C-4E22-9C43-8D7A3A9E0F04")

namespace {

TEST(Guid, TextRoundTrip) {
    const GUID g = platform::MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(g.Data1, 0x01234567u);
    EXPECT_EQ(g.Data2, 0x89ABu);
    EXPECT_EQ(g.Data3, 0xCDEFu);
    // Data4 keeps its bytes in text order: [0] is the first byte of the fourth group, 01, and [7]
    // the last byte of the text, EF.
    EXPECT_EQ(g.Data4[0], 0x01);
    EXPECT_EQ(g.Data4[7], 0xEF);

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(g, &text), S_OK);
    EXPECT_EQ(platform::Utf8FromOleStr(text), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, g);
    // StringFromCLSID allocates the text with the task allocator, so the caller must free it this
    // way.
    CoTaskMemFree(text);

    OLECHAR buffer[CHARS_IN_GUID];
    // The count includes the closing null: 32 digits, 4 dashes and 2 braces make 38, and the null
    // makes 39. With room for one less the function returns 0 instead of cutting the text.
    EXPECT_EQ(StringFromGUID2(g, buffer, CHARS_IN_GUID), CHARS_IN_GUID);
    EXPECT_EQ(StringFromGUID2(g, buffer, CHARS_IN_GUID - 1), 0);
}

TEST(Guid, MalformedTextIsRefused) {
    const char* cases[] = {
        "",
        "{01234567-89AB-CDEF-0123-456789ABCDEF",  // no closing brace
        "{01234567-89AB-CDEF-0123-456789ABCDEG}", // not hex
        "{0123456789AB-CDEF-0123-456789ABCDEF-}", // dashes misplaced
        "{01234567-89AB-CDEF-0123-456789ABCDE}",  // short
        "01234567-89AB-CDEF-0123-456789ABCDEF",   // CLSIDFromString wants braces (and this is no ProgID)
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::u16string wide = platform::Utf8ToUtf16(text);
        CLSID out{};
        EXPECT_EQ(IIDFromString(wide.c_str(), &out), CO_E_CLASSSTRING);
    }
    // Length, braces and dashes are right; only the last digit is wrong, and it lies outside
    // ASCII, so the parser must judge whole 16-bit units.
    const std::u16string czech = u"{01234567-89AB-CDEF-0123-456789ABCDEČ}";
    IID out{};
    EXPECT_EQ(IIDFromString(czech.c_str(), &out), CO_E_CLASSSTRING);
}

TEST(Guid, CreatedGuidsAreVersionFourAndDistinct) {
    GUID a{}, b{};
    ASSERT_EQ(CoCreateGuid(&a), S_OK);
    ASSERT_EQ(CoCreateGuid(&b), S_OK);
    EXPECT_NE(a, b);
    // The version is in the top four bits of Data3. The variant is in the top two bits of
    // Data4[0], which must be binary 10, hence the mask 0xC0 and the value 0x80.
    EXPECT_EQ(a.Data3 >> 12, 4);
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
}

TEST(HResult, CodesAndFacilities) {
    struct Case {
        HRESULT hr;
        std::uint32_t value;
    } cases[] = {
        {E_INVALIDARG, 0x80070057},
        {E_FAIL, 0x80004005},
        {E_NOTIMPL, 0x80004001},
        {E_NOINTERFACE, 0x80004002},
        {CLASS_E_NOAGGREGATION, 0x80040110},
        {CONNECT_E_NOCONNECTION, 0x80040200},
        {CONNECT_E_CANNOTCONNECT, 0x80040202},
        {MAKE_ITF_ERROR(5700 + 3), 0x80040000 + 5703},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0x80070002},
        {HRESULT_FROM_WIN32(0), 0},
    };
    // HRESULT is signed and failures have the top bit set, so the codes are compared as unsigned.
    // The last case shows that Win32 code 0 stays 0 and does not become 0x80070000.
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(c.hr), c.value);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_EQ(HRESULT_FACILITY(MAKE_ITF_ERROR(1)), FACILITY_ITF);
}

TEST(HResult, SystemTexts) {
    // The function takes both HRESULTs, cast to DWORD, and plain Win32 codes such as
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(platform::SystemErrorText(static_cast<DWORD>(E_FAIL)), "Unspecified error");
    EXPECT_EQ(platform::SystemErrorText(static_cast<DWORD>(E_INVALIDARG)), "The parameter is incorrect.");
    EXPECT_EQ(platform::SystemErrorText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
    EXPECT_EQ(platform::SystemErrorText(static_cast<DWORD>(REGDB_E_CLASSNOTREG)), "Class not registered");
    EXPECT_EQ(platform::SystemErrorText(0x80041234u), "");

    const EOleSysError e(platform::SystemErrorText(static_cast<DWORD>(E_NOINTERFACE)), E_NOINTERFACE);
    EXPECT_EQ(e.ErrorCode, E_NOINTERFACE);
    EXPECT_STREQ(e.what(), "No such interface supported");
}

// Counts the runs of the CBoth destructor. The tests share it, so those that check it set it to 0
// first. A plain int is enough, as the last release happens after the threads are joined.
int destroyed = 0;

// Lists only IAlpha2 and IBeta, so IAlpha must be found through its base. Each method returns a
// different number, which exposes a pointer to the wrong interface.
class CBoth final : public platform::ComObject<IAlpha2, IBeta> {
public:
    ~CBoth() override { ++destroyed; }
    int Alpha() override { return 1; }
    int Alpha2() override { return 2; }
    int Beta() override { return 3; }
};

TEST(Unknown, QueryInterfaceAnswersEachInterfaceAndItsBases) {
    auto obj = platform::MakeComObject<CBoth>();
    ComPtr<IAlpha> a;
    ComPtr<IAlpha2> a2;
    ComPtr<IBeta> b;
    ComPtr<IGamma> g;
    ASSERT_EQ(obj.As(a), S_OK);
    ASSERT_EQ(obj.As(a2), S_OK);
    // Goes from IAlpha to IBeta, which are related only through the object, so the query must
    // search all its interfaces.
    ASSERT_EQ(a.As(b), S_OK);
    EXPECT_EQ(a->Alpha(), 1);
    EXPECT_EQ(a2->Alpha2(), 2);
    EXPECT_EQ(b->Beta(), 3);
    EXPECT_EQ(b.As(g), E_NOINTERFACE);
    EXPECT_FALSE(g);

    // Identity: every interface gives the same IUnknown.
    EXPECT_TRUE(platform::SameObject(a.Get(), b.Get()));
    // Interface pointers to one object may differ in value; only the IUnknown pointers can be
    // compared to tell whether it is the same object.
    EXPECT_EQ(platform::IdentityOf(b.Get()).Get(), platform::IdentityOf(a2.Get()).Get());
    EXPECT_EQ(obj->QueryInterface(IID_IAlpha, nullptr), E_POINTER);
}

TEST(Unknown, ReleaseReturnsTheNewCountAndFreesAtZero) {
    destroyed = 0;
    // Detach gives up the pointer without releasing it, so raw owns the single reference and the
    // next AddRef returns 2.
    CBoth* raw = platform::MakeComObject<CBoth>().Detach();
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(Unknown, CountsAndIdentityHoldUnderConcurrentUse) {
    destroyed = 0;
    auto obj = platform::MakeComObject<CBoth>();
    IUnknown* identity = obj->Identity();
    constexpr int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    std::atomic<int> identityMismatches{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                void* p = nullptr;
                // Threads with even and odd t begin on different interfaces and alternate each
                // round, so both are queried at the same time.
                const IID& iid = (i + t) % 2 ? IID_IBeta : IID_IAlpha;
                if (FAILED(obj->QueryInterface(iid, &p)))
                    ++identityMismatches;
                auto* unk = static_cast<IUnknown*>(p);
                if (platform::IdentityOf(unk).Get() != identity)
                    ++identityMismatches;
                // Each round balances itself: QueryInterface and this AddRef add two references,
                // and the two releases below drop them.
                unk->AddRef();
                unk->Release();
                unk->Release();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(identityMismatches, 0);
    EXPECT_EQ(destroyed, 0);
    // obj holds the only reference left, so AddRef must return 2. One lost or doubled step in the
    // 8 x 20000 rounds would change that number.
    EXPECT_EQ(obj->AddRef(), 2u); // only ours and this one left
    EXPECT_EQ(obj->Release(), 1u);
    obj.Reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(LiveHandleTable, RefusesStaleForgedAndForeignHandles) {
    platform::LiveHandleTable<int> table, other;
    const std::uint32_t h = table.Add(42);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(table.Find(h), 42);
    EXPECT_FALSE(table.Find(0));
    // Nothing was added to the second table, so a handle from the first must not lead to 42
    // through it.
    EXPECT_FALSE(other.Contains(h) && other.Find(h) == 42);

    // Remove hands back the stored value. A second removal with the same handle yields nothing.
    ASSERT_EQ(table.Remove(h), 42);
    EXPECT_FALSE(table.Find(h)) << "stale after removal";
    EXPECT_FALSE(table.Remove(h));

    // The slot is used again under another handle; the old one stays refused.
    const std::uint32_t h2 = table.Add(7);
    EXPECT_NE(h2, h);
    EXPECT_FALSE(table.Find(h));
    EXPECT_EQ(table.Find(h2), 7);

    // Made-up numbers do not find the live entry.
    int hits = 0;
    // Tries 1, 8, 15 and so on up to 199998, 28572 numbers in all, leaving out h2, the only handle
    // that may be found.
    for (std::uint32_t forged = 1; forged < 200000; forged += 7)
        if (forged != h2 && table.Find(forged))
            ++hits;
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(table.Size(), 1u);
    // Clear returns the values it drops, and their handles are refused from then on.
    EXPECT_EQ(table.Clear(), std::vector<int>{7});
    EXPECT_FALSE(table.Find(h2));
}

TEST(ErrorInfo, SetGetClearsAndIsPerThread) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.GetAddressOf()), S_OK);
    // The setter takes a non-const pointer, so the literal needs a cast.
    create->SetSource(const_cast<LPOLESTR>(u"KorvelAutomation"));
    create->SetDescription(const_cast<LPOLESTR>(u"Chyba při čtení"));
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(info), S_OK);
    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);

    // The thread runs and is joined while this thread's error object is still set, so S_FALSE
    // inside it shows that the other thread has a slot of its own.
    std::thread([] {
        IErrorInfo* none = nullptr;
        EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
        EXPECT_EQ(none, nullptr);
    }).join();

    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got.GetAddressOf()), S_OK);
    EXPECT_TRUE(platform::SameObject(got.Get(), info.Get()));
    platform::BStr source, description;
    got->GetSource(source.GetAddressOf());
    got->GetDescription(description.GetAddressOf());
    EXPECT_EQ(source.Utf8(), "KorvelAutomation");
    EXPECT_EQ(description.Utf8(), "Chyba při čtení");
    EXPECT_EQ(GetErrorInfo(0, got.GetAddressOf()), S_FALSE) << "taking it clears it";

    // The slot was emptied by the read above, so it is filled again first; otherwise the check
    // could not show that setting null clears it.
    SetErrorInfo(0, info.Get());
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(GetErrorInfo(0, got.GetAddressOf()), S_FALSE);
}

} // namespace
