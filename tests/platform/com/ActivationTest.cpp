// Class objects of the process, in-process servers found through the registry, ProgIDs and categories.
#include "TestServerApi.h"

#include <gtest/gtest.h>

#include "platform/win/Registry.h"

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using platform::ComPtr;
namespace fs = std::filesystem;

// Checks how the platform layer finds and creates COM objects. The ClassObjects tests register
// factories in this process and create through Create; the InprocServer tests register a real test
// library and reach it through the registry; the Registration tests cover refused and failing
// entries. Registrations are visible beyond a single test, so the tests work with class ids of
// their own and take their entries back, and the fixture registers its library anew before each
// test.
struct ICounter : IUnknown {
    STDMETHOD_(int, Next)() = 0;
};
// Binds the id to the interface and gives the IID_ICounter that Create asks for.
KORVEL_INTERFACE_ID(ICounter, IUnknown, "0E8A2C47-91D6-4C55-8F3B-7D21B64A9C01")

namespace {

class CCounter final : public platform::ComObject<ICounter> {
public:
    // Counts before returning, so a fresh object answers 1.
    int Next() override { return ++n_; }

private:
    int n_ = 0;
};

constexpr CLSID kLocalClass = platform::MakeGuid("0E8A2C47-91D6-4C55-8F3B-7D21B64A9C02");

ComPtr<IClassFactory> CounterFactory() {
    return platform::MakeComObject<platform::ClassFactory<CCounter>>();
}

// Returns the result code untouched, so the tests can compare exact failures and not just success.
HRESULT Create(const CLSID& clsid, DWORD context, ComPtr<ICounter>& out) {
    return CoCreateInstance(clsid, nullptr, context, IID_ICounter, out.GetVoidAddressOf());
}

TEST(ClassObjects, SuspendedIsServedOnlyAfterResumeAndNotAfterRevoke) {
    const CLSID clsid = platform::MakeGuid("0E8A2C47-91D6-4C55-8F3B-7D21B64A9C03");
    DWORD cookie = 0;
    // The temporary factory pointer is gone after this statement, so the registration lives on a
    // reference of its own.
    ASSERT_EQ(CoRegisterClassObject(clsid, CounterFactory().Get(), CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                                    REGCLS_SUSPENDED | REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    EXPECT_NE(cookie, 0u);
    ComPtr<ICounter> counter;
    // A suspended class looks the same to a caller as one never registered.
    EXPECT_EQ(Create(clsid, CLSCTX_ALL, counter), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(CoResumeClassObjects(), S_OK);
    ASSERT_EQ(Create(clsid, CLSCTX_ALL, counter), S_OK);
    EXPECT_EQ(counter->Next(), 1);
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(Create(clsid, CLSCTX_ALL, counter), REGDB_E_CLASSNOTREG);
    // The cookie is spent with the first revoke.
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
}

TEST(ClassObjects, ContextsDecideWhatIsServed) {
    DWORD local = 0;
    ASSERT_EQ(CoRegisterClassObject(kLocalClass, CounterFactory().Get(), CLSCTX_LOCAL_SERVER,
                                    REGCLS_MULTIPLEUSE, &local),
              S_OK);
    struct Case {
        DWORD context;
        HRESULT expected;
    } cases[] = {
        {CLSCTX_LOCAL_SERVER, S_OK},
        {CLSCTX_ALL, S_OK},
        {CLSCTX_SERVER, S_OK},
        {CLSCTX_INPROC_SERVER, S_OK}, // a multiple-use local registration also serves the process itself
        {CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
        {0, E_INVALIDARG},
    };
    // One registration serves every row, so a row's outcome depends on its context alone. A
    // context of 0 is an invalid argument and not merely a class that is not found.
    for (const Case& c : cases) {
        ComPtr<ICounter> counter;
        EXPECT_EQ(Create(kLocalClass, c.context, counter), c.expected) << c.context;
    }
    // The class table belongs to the process, so an entry left here would still be served in later
    // tests.
    CoRevokeClassObject(local);

    // A single-use registration is served once.
    const CLSID single = platform::MakeGuid("0E8A2C47-91D6-4C55-8F3B-7D21B64A9C04");
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(single, CounterFactory().Get(), CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE,
                                    &cookie),
              S_OK);
    ComPtr<ICounter> counter;
    EXPECT_EQ(Create(single, CLSCTX_INPROC_SERVER, counter), S_OK);
    // The first creation used up the registration, although its cookie has not been revoked.
    EXPECT_EQ(Create(single, CLSCTX_INPROC_SERVER, counter), REGDB_E_CLASSNOTREG);
    CoRevokeClassObject(cookie);

    // Neither a registration without a context nor one without a factory is accepted.
    EXPECT_EQ(CoRegisterClassObject(single, CounterFactory().Get(), 0, REGCLS_MULTIPLEUSE, &cookie),
              E_INVALIDARG);
    EXPECT_EQ(CoRegisterClassObject(single, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              E_INVALIDARG);
}

TEST(ClassObjects, FactoryRefusesAggregation) {
    auto factory = CounterFactory();
    auto outer = platform::MakeComObject<CCounter>();
    void* p = nullptr;
    // An outer object asks for aggregation, which the factory refuses, and the out pointer stays
    // null.
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    // The object is made but has no IClassFactory, so the failure comes from the interface query.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
}

// Registers the test servers into the temporary registry and removes them again.
class InprocServer : public ::testing::Test {
protected:
    // Runs once after the last test. The results are not checked, because a test may already have
    // removed an entry.
    static void TearDownTestSuite() {
        platform::CallDllUnregisterServer(KORVEL_TEST_SERVER);
        platform::CallDllUnregisterServer(KORVEL_TEST_NOENTRY_SERVER);
    }
    // Repeated before every test, since one of them unregisters the library. If it fails, the test
    // body does not run.
    void SetUp() override { ASSERT_EQ(platform::CallDllRegisterServer(KORVEL_TEST_SERVER), S_OK); }

    static HRESULT Greet(const CLSID& clsid, std::string& greeting) {
        ComPtr<ITestGreeter> greeter;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestGreeter,
                                      greeter.GetVoidAddressOf());
        // The greeting is left as it was when no object could be created.
        if (FAILED(hr))
            return hr;
        platform::BStr name("Světe"), out;
        hr = greeter->Greet(name.Get(), out.GetAddressOf());
        greeting = out.Utf8();
        return hr;
    }

    static CLSID ClassOf(const char* progId) {
        CLSID clsid{};
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return nothing.
        // The id starts zeroed, so a failed lookup does not return garbage.
        EXPECT_EQ(platform::ClsidFromProgId(progId, clsid), S_OK) << progId;
        return clsid;
    }
};

TEST_F(InprocServer, IsFoundByClsidAndByProgId) {
    std::string greeting;
    ASSERT_EQ(Greet(CLSID_TestGreeter, greeting), S_OK);
    EXPECT_EQ(greeting, "Ahoj, Světe!");

    EXPECT_EQ(ClassOf(kTestGreeterProgId), CLSID_TestGreeter);
    EXPECT_EQ(ClassOf(kTestGreeterIndependentProgId), CLSID_TestGreeter) << "through CurVer";
    // Kept in a variable, so the characters behind c_str() last through the call.
    const std::u16string wide = platform::Utf8ToUtf16(kTestGreeterIndependentProgId);
    CLSID viaString{};
    // CLSIDFromString takes a ProgID as well as a GUID in braces.
    EXPECT_EQ(CLSIDFromString(wide.c_str(), &viaString), S_OK);
    EXPECT_EQ(viaString, CLSID_TestGreeter);

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestGreeter, &progId), S_OK);
    EXPECT_EQ(platform::Utf8FromOleStr(progId), kTestGreeterProgId);
    // The string was allocated for the caller, who has to free it with the COM task allocator.
    CoTaskMemFree(progId);

    // Read with the program's own registry functions: the runtime's registry copy wrote it to the file.
    platform::Registry reg(HKEY_CLASSES_ROOT, KEY_READ);
    ASSERT_TRUE(
        reg.OpenKeyReadOnly("CLSID\\" + platform::GuidToString(CLSID_TestGreeter) + "\\InprocServer32"));
    EXPECT_EQ(reg.ReadString("ThreadingModel"), "Both");
    // An empty name reads the key's default value. The path is compared in canonical form, with
    // links resolved.
    EXPECT_EQ(reg.ReadString(""), fs::canonical(KORVEL_TEST_SERVER).string());
}

TEST_F(InprocServer, ObjectsLiveAcrossTheLibraryAndItUnloadsWhenUnused) {
    ComPtr<ITestGreeter> a, b;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestGreeter, nullptr, CLSCTX_ALL, IID_ITestGreeter, a.GetVoidAddressOf()),
        S_OK);
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestGreeter, nullptr, CLSCTX_ALL, IID_ITestGreeter, b.GetVoidAddressOf()),
        S_OK);
    // Two creations give two objects; both are counted by the one loaded library.
    EXPECT_FALSE(platform::SameObject(a.Get(), b.Get()));
    LONG live = 0;
    a->LiveObjects(&live);
    EXPECT_EQ(live, 2);
    CoFreeUnusedLibraries(); // must keep the library: objects are alive
    b.Reset();
    a->LiveObjects(&live);
    EXPECT_EQ(live, 1);
    // The last object goes first and the unused library after it. The next Greet therefore has to
    // start again from the registry.
    a.Reset();
    CoFreeUnusedLibraries();
    std::string greeting;
    EXPECT_EQ(Greet(CLSID_TestGreeter, greeting), S_OK) << "loaded again on demand";
}

TEST_F(InprocServer, ReportsItsCategories) {
    ComPtr<ICatInformation> info;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                               info.GetVoidAddressOf()),
              S_OK);
    CATID wanted[] = {CATID_TestBand};
    ComPtr<IEnumGUID> classes;
    // One implemented category is asked for and no required ones.
    ASSERT_EQ(info->EnumClassesOfCategories(1, wanted, 0, nullptr, classes.GetAddressOf()), S_OK);
    std::vector<CLSID> found;
    CLSID clsid{};
    // Next gives S_OK for each full step and S_FALSE at the end, which stops the loop.
    while (classes->Next(1, &clsid, nullptr) == S_OK)
        found.push_back(clsid);
    EXPECT_EQ(found, std::vector<CLSID>{CLSID_TestGreeter});

    LPOLESTR text = nullptr;
    ASSERT_EQ(info->GetCategoryDesc(CATID_TestBand, kTestBandLocale, &text), S_OK);
    EXPECT_EQ(platform::Utf8FromOleStr(text), kTestBandText);
    CoTaskMemFree(text);
    // A count of -1 means that the required categories are not looked at, so no array is needed.
    EXPECT_EQ(info->IsClassOfCategories(CLSID_TestGreeter, 1, wanted, static_cast<ULONG>(-1), nullptr), S_OK);
    // S_FALSE is a success code, so a test with FAILED would not see this answer as a no.
    EXPECT_EQ(info->IsClassOfCategories(CLSID_NoEntry, 1, wanted, 0, nullptr), S_FALSE);
    // A class id stands in for a category id that nobody has registered.
    EXPECT_EQ(info->GetCategoryDesc(CLSID_NoEntry, 0, &text), CAT_E_CATIDNOEXIST);

    ComPtr<IEnumCATEGORYINFO> categories;
    ASSERT_EQ(info->EnumCategories(kTestBandLocale, categories.GetAddressOf()), S_OK);
    CATEGORYINFO record{};
    ULONG fetched = 0;
    ASSERT_EQ(categories->Next(1, &record, &fetched), S_OK);
    EXPECT_EQ(record.catid, CATID_TestBand);
    EXPECT_EQ(platform::Utf8FromOleStr(record.szDescription), kTestBandText);
}

TEST_F(InprocServer, UnregistersCleanly) {
    ASSERT_EQ(platform::CallDllUnregisterServer(KORVEL_TEST_SERVER), S_OK);
    std::string greeting;
    EXPECT_EQ(Greet(CLSID_TestGreeter, greeting), REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    // With the ProgID keys gone, the name itself is invalid, which is a different code from a
    // class that is not registered.
    EXPECT_EQ(platform::ClsidFromProgId(kTestGreeterProgId, clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(platform::ClsidFromProgId(kTestGreeterIndependentProgId, clsid), CO_E_CLASSSTRING);
    LPOLESTR progId = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_TestGreeter, &progId), REGDB_E_CLASSNOTREG);

    ComPtr<ICatInformation> info;
    // The category manager does not depend on the test library and can still be created.
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICatInformation, info.GetVoidAddressOf()),
              S_OK);
    CATID wanted[] = {CATID_TestBand};
    ComPtr<IEnumGUID> classes;
    ASSERT_EQ(info->EnumClassesOfCategories(1, wanted, 0, nullptr, classes.GetAddressOf()), S_OK);
    CLSID none{};
    // An empty enumeration ends at the first step: the category no longer lists the class.
    EXPECT_EQ(classes->Next(1, &none, nullptr), S_FALSE);
}

TEST_F(InprocServer, MissingEntryOrLibraryGivesAFailure) {
    ASSERT_EQ(platform::CallDllRegisterServer(KORVEL_TEST_NOENTRY_SERVER), S_OK);
    ComPtr<IUnknown> object;
    // Registration works and the library file exists; the failure appears only when an object is
    // created.
    EXPECT_EQ(CoCreateInstance(CLSID_NoEntry, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               object.GetVoidAddressOf()),
              CO_E_ERRORINDLL);

    struct Case {
        const char* what;
        std::string path;
        HRESULT expected;
    } cases[] = {
        {"missing file", "/nonexistent/libnothing.so", CO_E_DLLNOTFOUND},
        {"relative path", "libkorvel_test_com_server.so", CO_E_DLLNOTFOUND},
        {"a folder", KORVEL_TEST_BINARY_DIR, CO_E_DLLNOTFOUND},
        {"not a library", KORVEL_TEST_DATA_DIR "/panels/sample.pan", CO_E_ERRORINDLL},
    };
    // The cases share one class id, so each accepted registration replaces the path of the one
    // before.
    const CLSID clsid = platform::MakeGuid("0E8A2C47-91D6-4C55-8F3B-7D21B64A9C05");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ComClassRegistration r;
        r.clsid = clsid;
        r.name = c.what;
        r.serverPath = c.path;
        // A relative path is refused, so that case creates through the entry left by the missing
        // file before it. That is why it also expects CO_E_DLLNOTFOUND, and why it cannot come
        // first.
        if (c.path[0] == '/')
            ASSERT_EQ(platform::RegisterComClass(r), S_OK);
        else
            EXPECT_EQ(platform::RegisterComClass(r), E_INVALIDARG) << "only absolute paths are registered";
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.GetVoidAddressOf()),
            c.expected);
    }
    EXPECT_EQ(platform::UnregisterComClass(clsid), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.GetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(platform::CallDllRegisterServer("/nonexistent/libnothing.so"), CO_E_DLLNOTFOUND);
}

// A library is loaded only when no one but root or this user could have replaced it.
TEST_F(InprocServer, LibraryOthersCouldReplaceIsNotLoaded) {
    // The process id keeps test runs at the same time out of each other's folders.
    const fs::path base = fs::temp_directory_path() / ("korvel-com-open-" + std::to_string(::getpid()));
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*spoil)(const fs::path& dir, const fs::path& library);
    };
    std::vector<Case> cases = {
        {"a folder anyone may write",
         [](const fs::path& d, const fs::path&) { fs::permissions(d, fs::perms::all); }},
        {"a folder the group may write",
         [](const fs::path& d, const fs::path&) {
             fs::permissions(d, fs::perms::group_write, fs::perm_options::add);
         }},
        {"a library the group may write",
         [](const fs::path&, const fs::path& l) {
             fs::permissions(l, fs::perms::group_write, fs::perm_options::add);
         }},
    };
    // Only a privileged run can give a file to another user.
    if (::geteuid() == 0)
        cases.push_back({"a library of another user", [](const fs::path&, const fs::path& l) {
                             ASSERT_EQ(::chown(l.c_str(), 65534, 65534), 0);
                         }});
    const CLSID clsid = platform::MakeGuid("0E8A2C47-91D6-4C55-8F3B-7D21B64A9C06");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so permissions changed for one do not affect the next.
        const fs::path dir = base / std::to_string(n++);
        fs::create_directories(dir);
        // Starts from a folder that only its owner may write, so the one change made by spoil is
        // what decides the result.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        const fs::path copy = dir / "libgreeter.so";
        fs::copy_file(KORVEL_TEST_SERVER, copy, fs::copy_options::overwrite_existing);
        c.spoil(dir, copy);
        platform::ComClassRegistration r;
        r.clsid = clsid;
        r.name = c.what;
        r.serverPath = copy.string();
        // Registering does not look at the permissions; the refusal comes when the library is
        // about to be loaded.
        ASSERT_EQ(platform::RegisterComClass(r), S_OK);
        ComPtr<IUnknown> object;
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.GetVoidAddressOf()),
            E_ACCESSDENIED);
    }
    platform::UnregisterComClass(clsid);
    fs::remove_all(base);
}

TEST(Registration, ProgIdsCannotReachOtherKeys) {
    platform::ComClassRegistration r;
    r.clsid = platform::MakeGuid("0E8A2C47-91D6-4C55-8F3B-7D21B64A9C07");
    r.name = "sneaky";
    r.serverPath = "/usr/lib/libx.so";
    // The backslash would make this name a path to a key under CLSID and not a key of its own.
    r.progId = "CLSID\\{60B88188-1B06-4778-BD6C-10E6F541FFBB}";
    EXPECT_EQ(platform::RegisterComClass(r), E_INVALIDARG);
}

// The registered program ends at once instead of listening: reported without waiting for the time-out.
TEST(Registration, LocalServerThatNeverListensIsReported) {
    platform::ComClassRegistration r;
    r.clsid = platform::MakeGuid("0E8A2C47-91D6-4C55-8F3B-7D21B64A9C08");
    r.name = "outside server";
    // This program exists and ends at once with success, so starting it works but no class object
    // ever appears.
    r.serverPath = "/usr/bin/true";
    r.localServer = true;
    ASSERT_EQ(platform::RegisterComClass(r), S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(
        CoCreateInstance(r.clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.GetVoidAddressOf()),
        CO_E_SERVER_EXEC_FAILURE);
    // The entry names a local server only, so asking for an in-process one finds nothing.
    EXPECT_EQ(
        CoCreateInstance(r.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.GetVoidAddressOf()),
        REGDB_E_CLASSNOTREG);
    platform::UnregisterComClass(r.clsid);
}

} // namespace
