// Apartments, the Global Interface Table, the free-threaded marshaler and interfaces passed in a stream.
#include "platform/com/Com.h"

#include <gtest/gtest.h>

#include "AgileObject.h"

#include <thread>

using platform::ComPtr;

// Checks how a thread's apartment is chosen and given up, and how an interface reaches another
// thread through the global table or a stream. A trivial worker object is what gets passed; its
// agile variant adds the free-threaded marshaler. The tests observe ownership by calling AddRef,
// which returns the new count, and undoing it with Release, so the number expected is the
// references held plus one.
struct IWorker : IUnknown {
    STDMETHOD_(int, Work)() = 0;
};
KORVEL_INTERFACE_ID(IWorker, IUnknown, "3D0B7F0A-5E49-4F4F-B6C3-51A0D7E3E201")

namespace {

class CWorker : public platform::ComObject<IWorker> {
public:
    int Work() override { return 7; }
};

// An agile object: it aggregates the free-threaded marshaler and hands IMarshal to it.
class CAgileWorker final : public agileobject::Agile<CWorker> {};

TEST(Apartment, KindIsKeptPerThread) {
    // A new thread begins without an initialisation of its own, whatever the test's main thread
    // has done, and the changes made here end with it.
    std::thread([] {
        EXPECT_FALSE(platform::IsSingleThreadedApartment());
        APTTYPE type{};
        int qualifier = 0;
        EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_TRUE(platform::IsSingleThreadedApartment());
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        // The way the system tells the user-interface thread: asking for the other kind fails.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        std::thread([] {
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            EXPECT_EQ(platform::CurrentApartment(), APTTYPE_MTA);
            CoUninitialize();
        }).join();
        // Two of the three calls above count, the one with S_OK and the repeat with S_FALSE; the
        // refused one does not. Each of the two needs its CoUninitialize, so one is left after
        // this call and none after the next.
        CoUninitialize();
        EXPECT_TRUE(platform::IsSingleThreadedApartment()) << "one initialisation left";
        CoUninitialize();
        EXPECT_EQ(platform::CurrentApartment(), -2);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "free to choose again";
        CoUninitialize();
    }).join();
}

TEST(GlobalInterfaceTable, RegisterGetFromAnotherThreadAndRevoke) {
    ComPtr<IGlobalInterfaceTable> git, again;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, git.GetVoidAddressOf()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, again.GetVoidAddressOf()),
              S_OK);
    EXPECT_EQ(git.Get(), again.Get()) << "one table per process";

    auto worker = platform::MakeComObject<CWorker>();
    DWORD cookie = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(worker.Get(), IID_IWorker, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // The cookie must be a value of its own and not the low 32 bits of the object's address.
    EXPECT_NE(static_cast<std::uintptr_t>(cookie),
              reinterpret_cast<std::uintptr_t>(worker.Get()) & 0xFFFFFFFFu);
    // Three is made up of worker, the table and this AddRef itself.
    EXPECT_EQ(worker->AddRef(), 3u) << "the table holds one reference";
    worker->Release();

    // The lambda captures git and cookie by reference, which holds because the thread is joined
    // before they change or go away.
    std::thread([&] {
        ComPtr<IWorker> fetched;
        ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IWorker, fetched.GetVoidAddressOf()), S_OK);
        EXPECT_EQ(fetched->Work(), 7);
    }).join();

    ASSERT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
    // The table's reference is gone: worker and this AddRef are left.
    EXPECT_EQ(worker->AddRef(), 2u);
    worker->Release();
    ComPtr<IWorker> stale;
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IWorker, stale.GetVoidAddressOf()), E_INVALIDARG);
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
    // Flipping some bits gives a number that was not handed out, which must fail like a revoked
    // one.
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie ^ 0x5A5A, IID_IWorker, stale.GetVoidAddressOf()),
              E_INVALIDARG);
    // CWorker does not answer IMarshal, so the table has to refuse it at registration.
    EXPECT_EQ(git->RegisterInterfaceInGlobal(worker.Get(), IID_IMarshal, &cookie), E_NOINTERFACE);
}

TEST(FreeThreadedMarshaler, MarksAnObjectAgileWithoutBreakingIdentity) {
    auto plain = platform::MakeComObject<CWorker>();
    auto agile = platform::MakeComObject<CAgileWorker>();
    EXPECT_FALSE(platform::AnswersIMarshal(plain.Get()));
    ASSERT_TRUE(platform::AnswersIMarshal(agile.Get()));

    ComPtr<IMarshal> marshal;
    ASSERT_EQ(agile.As(marshal), S_OK);
    EXPECT_TRUE(platform::SameObject(marshal.Get(), agile.Get())) << "IMarshal belongs to the outer object";
    ComPtr<IWorker> back;
    ASSERT_EQ(marshal.As(back), S_OK);
    EXPECT_EQ(back->Work(), 7);
    // Both extra references are dropped first, so that only agile and the AddRef below should
    // count. A marshaler counting on its own would not show up in this number.
    marshal.Reset();
    back.Reset();
    EXPECT_EQ(agile->AddRef(), 2u) << "references through IMarshal count on the outer object";
    agile->Release();

    // The marshaler is meant to be aggregated, and here it is refused without an outer object.
    IUnknown* inner = nullptr;
    EXPECT_EQ(CoCreateFreeThreadedMarshaler(nullptr, &inner), E_INVALIDARG);
}

TEST(Stream, CarriesAnInterfaceToAnotherThreadOnce) {
    auto worker = platform::MakeComObject<CWorker>();
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IWorker, worker.Get(), &stream), S_OK);
    // The stream is captured by value and used up by the one call in the thread, which also
    // releases it; nothing here may touch or release it afterwards.
    std::thread([stream] {
        ComPtr<IWorker> fetched;
        ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_IWorker, fetched.GetVoidAddressOf()), S_OK);
        EXPECT_EQ(fetched->Work(), 7);
    }).join();
    EXPECT_EQ(worker->AddRef(), 2u) << "the stream's reference is gone";
    worker->Release();

    // The variable still holds the pointer of the released stream, so the null expected next shows
    // that a failed call clears it.
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IMarshal, worker.Get(), &stream), E_NOINTERFACE);
    EXPECT_EQ(stream, nullptr);
}

} // namespace
