// The communication services for plug-ins against the simulated controller and a scripted server:
// the channel discipline, the services and their records, bad input, and the shutdown connection.
#include "automation/CKorvelPlcCommunications.h"
#include "automation/CKorvelPlcCommunicationsFactory.h"
#include "automation/ComServerLifetime.h"
#include "automation/KvOrdanixConnectionSinks.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/Apartment.h"
#include "platform/com/BStr.h"
#include "platform/com/TaskMemory.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "support/FakePlcServer.h"
#include "support/SimulatedPlc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using platform::ComPtr;

// Three outcomes the tests must tell apart: kCancelled is a wait ended by Cancel, kTimedOut a
// request semaphore that stayed taken for the whole timeout, kNotConnected a call made while no
// channel server class is set.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x80041645);
constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x80041646);
constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x80041647);
constexpr CLSID kFakeServerClass = platform::MakeGuid("6B1E5C0A-2F4D-4B8E-9C3A-71D2E0F4A915");

// Making the object already asks the configured class for its server, so the class must be set
// before this call. After UseFakeLocalServer, Server(0) can be used as soon as the first object is
// made.
ComPtr<CKorvelPlcCommunications> MakeServices() {
    return platform::MakeComObject<CKorvelPlcCommunications>();
}

// Makes a scripted server per request and keeps each, so tests see what every client's server got.
class FakeServerClass final : public platform::ComObject<IClassFactory> {
public:
    // The new server gets a default answer that fills the whole capacity asked for with 0x5A, so
    // no service fails for want of bytes and tests can count the bytes that came from the server.
    // A test may replace the answer or set other hooks afterwards through Server(i).
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto server = platform::MakeComObject<FakePlcServer>();
        server->answer = [](const FakeCall& call, std::vector<BYTE>& reply) {
            reply.assign(static_cast<std::size_t>(call.capacity), 0x5A);
            return S_OK;
        };
        // Objects may be made on several threads, so adding to the list is guarded. The list keeps
        // a reference besides the caller's, which lets a test read a server's records after its
        // client object has been released.
        std::lock_guard lock(mutex);
        made.push_back(server);
        return server->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    std::mutex mutex;
    std::vector<ComPtr<FakePlcServer>> made;
};

// A server without a control interface.
class PlainServer final : public platform::ComObject<IConnectedPlc> {
public:
    HRESULT GetVersion(ULONG*, BSTR*) override { return E_NOTIMPL; }
    HRESULT LockChannel(VARIANT_BOOL, int) override { return S_OK; }
    HRESULT Cancel() override { return S_FALSE; }
    // Succeeds with a reply of zero bytes; r must point to an int.
    HRESULT Communicate(BYTE, BYTE, tagZBSNetMessageType, int, const BYTE*, int* r, BYTE*, int) override {
        *r = 0;
        return S_OK;
    }
    HRESULT GetErrorString(HRESULT, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetClientName(LPCOLESTR) override { return S_OK; }
    HRESULT GetDirectAccessPoint(ULONG*) override { return E_NOTIMPL; }
};

// Counts the shutdowns it hears. Its failing answer matters: a sink that fails must stay in the
// list, which a second fire reaching it again shows.
class ShutdownSink final : public platform::ComObject<IOrdanixServerShutdownEvent> {
public:
    HRESULT OnServerShutdown() override {
        ++heard;
        return E_FAIL; // ignored
    }
    // Read straight after a fire, so the tests rely on the sinks having been called by the time
    // the fire returns.
    int heard = 0;
};

// A working COM object that lacks the shutdown interface. Advise has to refuse it for the missing
// interface, not for a null pointer; its methods are there just to make the class complete.
class NoSink final : public platform::ComObject<IConnectedPlcControl> {
public:
    HRESULT LockControl(VARIANT_BOOL) override { return S_OK; }
    HRESULT CommitControl(IConnectedPlcControl*) override { return S_OK; }
    HRESULT CanControl() override { return S_OK; }
    HRESULT GetDeviceName(LPSTR*) override { return S_OK; }
    HRESULT GetConnected(VARIANT_BOOL*) override { return S_OK; }
    HRESULT SetConnected(VARIANT_BOOL) override { return S_OK; }
    HRESULT GetTimeOut(int*) override { return S_OK; }
    HRESULT SetTimeOut(int) override { return S_OK; }
    HRESULT GetMasterAdr(unsigned char*) override { return S_OK; }
    HRESULT SetMasterAdr(unsigned char) override { return S_OK; }
    HRESULT GetMaxRepeat(int*) override { return S_OK; }
    HRESULT SetMaxRepeat(int) override { return S_OK; }
    HRESULT GetStatistics(LONG*, LONG*, FILETIME*) override { return S_OK; }
};

// Whether the process-wide request semaphore is free: taken and given back at once by a context of
// the environment's.
bool RequestSemaphoreFree() {
    // A context of its own holds nothing beforehand, so the answer tells of the other holders.
    // Zero from the wait means the semaphore was taken; after any other result nothing was taken
    // and nothing may be released.
    TCommContext probe;
    if (probe.WaitRequestSemaphore(0) != 0)
        return false;
    probe.ReleaseRequestSemaphore();
    return true;
}

// Process-wide state is set up here for each test: the message table, the simulated controller and
// its channel, and the server class. Tests that want the scripted server call UseFakeLocalServer
// first and make their service objects after it.
class PlcCommunications : public ::testing::Test {
protected:
    void SetUp() override {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        // A fatal failure inside Connect returns from Connect alone, so the macro is needed to
        // stop the set-up here as well.
        ASSERT_NO_FATAL_FAILURE(sim.Connect(true));
    }
    void TearDown() override {
        // Zero means the test registered no scripted class. A registration left behind would
        // outlive the test, since class objects are registered for the process and not for the
        // fixture.
        if (fakeCookie)
            CoRevokeClassObject(fakeCookie);
        sim.Disconnect();
        FreeMessageTable();
    }
    // The channel's server becomes the scripted one, reached as a local server, so the request
    // semaphore takes part; the controller object stays identified from the simulator.
    void UseFakeLocalServer() {
        fakeClass = platform::MakeComObject<FakeServerClass>();
        // Multiple use lets the one registration serve every object a test makes. The context
        // given here has to match the one passed to SetCommServerClass below, or the class would
        // not be found.
        ASSERT_EQ(CoRegisterClassObject(kFakeServerClass, fakeClass.Get(), CLSCTX_LOCAL_SERVER,
                                        REGCLS_MULTIPLEUSE, &fakeCookie),
                  S_OK);
        SetCommServerClass(kFakeServerClass, CLSCTX_LOCAL_SERVER);
        ASSERT_TRUE(CreateRequestSemaphore());
    }
    // Servers are numbered in the order they were made. An index without a server throws, which
    // fails the test instead of reading past the list.
    FakePlcServer& Server(std::size_t i) { return *fakeClass->made.at(i).Get(); }

    SimulatedPlc sim;
    ComPtr<FakeServerClass> fakeClass;
    DWORD fakeCookie = 0;
};

TEST_F(PlcCommunications, WithoutChannelClassOnlyIdentityAndConnectionPointAnswerUntilOneIsConfigured) {
    // The null class id stands for no configured server. It is set before the object is made, so
    // the object starts without one.
    SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    auto services = MakeServices();
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(services->QueryInterface(IID_IUnknown, unknown.GetVoidAddressOf()), S_OK);
    for (const IID& iid : {IID_IConnectedPlc, IID_IConnectedPlcControl, IID_ITarnPlcSysCommunication}) {
        // Starts as a non-null value so that the check below proves a failed QueryInterface
        // cleared the pointer, as COM requires.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(services->QueryInterface(iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(services.As(container), S_OK);

    unsigned char record[272] = {};
    LONG got = 7;
    int recLen = 10;
    EXPECT_EQ(services->LockChannel(VARIANT_TRUE, 100), kNotConnected);
    EXPECT_EQ(services->Communicate(0, 0, tagZBSNetMessageType(0x01), 0, nullptr, &recLen, record, 100),
              kNotConnected);
    EXPECT_EQ(services->SetClientName(u"client"), kNotConnected);
    EXPECT_EQ(services->GetSStat(record), kNotConnected);
    EXPECT_EQ(services->GetBlock(0, 4, record, &got), kNotConnected);
    int timeout = 0;
    EXPECT_EQ(services->GetTimeOut(&timeout), kNotConnected);

    // The next call tries the server again.
    SetCommServerClass(CLSID_OrdanixSimulatorServer, CLSCTX_INPROC_SERVER);
    // The same object is used as before: its earlier failures are not remembered. Its interfaces
    // follow suit, so a refusal with E_NOINTERFACE is not final for this object and a client may
    // ask again once a server is configured.
    EXPECT_EQ(services->GetSStat(record), S_OK);
    ComPtr<ITarnPlcSysCommunication> sys;
    EXPECT_EQ(services.As(sys), S_OK);
}

TEST_F(PlcCommunications, ServicesReadTheSimulatedControllerWithFieldsInMachineOrder) {
    auto services = MakeServices();
    ComPtr<ITarnPlcSysCommunication> sys;
    ASSERT_EQ(services.As(sys), S_OK);

    // The notepad map's first field is the notepad base address, little-endian, within 36 bytes.
    unsigned char noteMap[40];
    // 0xEE marks bytes nobody has written. The buffer is 40 bytes for a 36-byte record, so index
    // 36 is the first byte beyond it and would show an overrun.
    std::fill(std::begin(noteMap), std::end(noteMap), 0xEE);
    ASSERT_EQ(sys->GetNoteMap(noteMap), S_OK);
    EXPECT_EQ(KvLoadLE(noteMap, 4), platform::commservers::simaddr::NotepadBase);
    EXPECT_EQ(noteMap[36], 0xEE) << "written past the declared 36 bytes";

    // No program in the controller: no head and no program information, nothing written.
    unsigned char head[58];
    std::fill(std::begin(head), std::end(head), 0xEE);
    EXPECT_EQ(sys->GetProgHead(head), E_FAIL);
    unsigned char pinfo[10] = {};
    EXPECT_EQ(sys->GetProgInfo(pinfo), E_FAIL);
    // All 58 marks are still there, so the failed call left the caller's buffer alone.
    EXPECT_EQ(std::count(std::begin(head), std::end(head), 0xEE), 58);

    unsigned char ioMap[98], sstat[12], lstat[138], dmap[42];
    EXPECT_EQ(sys->GetIoMap(ioMap), S_OK);
    EXPECT_EQ(sys->GetSStat(sstat), S_OK);
    EXPECT_EQ(sys->GetLStat(lstat), S_OK);
    EXPECT_EQ(sys->GetDebugMap(dmap), S_OK);
    // The buffer was not initialised, so the zeros at offsets 118 to 137 must have been written by
    // GetLStat itself: the record is filled to its full 138 bytes.
    EXPECT_EQ(std::count(lstat + 118, lstat + 138, 0), 20);

    // A block written goes into the controller's memory and reads back.
    const std::uint32_t address = SimOperandAddress(*sim.plc, "R", 10);
    const unsigned char data[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(sys->PutBlock(address, 5, data), S_OK);
    // Looks into the controller's memory without going through the services. A PutBlock and a
    // GetBlock that were wrong in the same way would still agree with each other, but not with
    // this.
    EXPECT_EQ(PeekOperand(*sim.plc, "R", 10, 5), std::vector<std::uint8_t>(data, data + 5));
    unsigned char back[5] = {};
    LONG got = 0;
    ASSERT_EQ(sys->GetBlock(address, 5, back, &got), S_OK);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(std::vector<unsigned char>(back, back + 5), std::vector<unsigned char>(data, data + 5));

    unsigned char fw = 0, hw = 0;
    EXPECT_EQ(sys->GetVersionFWHW(&fw, &hw), S_OK);
    EXPECT_EQ(fw, sim.plc->VersionA);
    EXPECT_EQ(hw, sim.plc->VersionB);
    EXPECT_EQ(sys->GetVersionFWHW(nullptr, &hw), E_INVALIDARG);

    ComPtr<IConnectedPlcControl> control;
    ASSERT_EQ(services.As(control), S_OK);
    VARIANT_BOOL connected = 0;
    EXPECT_EQ(control->GetConnected(&connected), S_OK);
    // The flag comes back as 1 and not as VARIANT_TRUE, which is -1, so a client should test it
    // for non-zero.
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(control->GetConnected(nullptr), E_INVALIDARG);
    int timeout = 0;
    EXPECT_EQ(control->GetTimeOut(&timeout), S_OK);
    EXPECT_GT(timeout, 0);
}

TEST_F(PlcCommunications, ServicesThatMoveTooFewBytesFail) {
    auto services = MakeServices();
    // Outside every memory the simulated controller has.
    const ULONG nowhere = 0x7FFFFF00;
    unsigned char buffer[8] = {};
    // Set to a value the call cannot leave by chance: a failed read has to report 0 bytes moved,
    // not keep the caller's old count.
    LONG got = 99;
    EXPECT_EQ(services->GetBlock(nowhere, 8, buffer, &got), E_FAIL);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(services->PutBlock(nowhere, 8, buffer), E_FAIL);
}

TEST_F(PlcCommunications, ErrorStringsComeFromTheMessageTable) {
    auto services = MakeServices();
    // The last code has no text in the table. It still has to give S_OK and an allocated, empty
    // string, so a client can use and free the result without a special case.
    const std::pair<HRESULT, const char*> cases[] = {
        {kTimedOut, "Timeout error: PLC not responding."},
        {kCancelled, "Operation canceled."},
        {kNotConnected, "PLC not connected."},
        {static_cast<HRESULT>(0x8004FFF7), ""},
    };
    for (const auto& [code, text] : cases) {
        LPOLESTR s = nullptr;
        ASSERT_EQ(services->GetErrorString(code, &s), S_OK);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(platform::Utf8FromOleStr(s), text);
        // The string belongs to the caller and comes from the COM task allocator, so it is freed
        // with that allocator and not with delete.
        CoTaskMemFree(s);
    }
    EXPECT_EQ(services->GetErrorString(kTimedOut, nullptr), E_INVALIDARG);
    ULONG point = 0;
    EXPECT_EQ(services->GetDirectAccessPoint(&point), E_NOTIMPL);
}

TEST_F(PlcCommunications, LockChannelHoldsTheChannelForEveryLaterRequest) {
    ASSERT_NO_FATAL_FAILURE(UseFakeLocalServer());
    auto services = MakeServices();
    FakePlcServer& server = Server(0);
    int locks = 0;
    // Adds 1 for a lock and 0 for an unlock, so locks counts the channels taken; the server counts
    // the unlocks by itself.
    server.lockChannel = [&](bool lock, int) {
        locks += lock;
        return S_OK;
    };
    unsigned char sstat[12];
    unsigned char reply[8];
    int recLen = 8;

    // One call takes two things: the request semaphore, which keeps out other clients, and the
    // server's channel. Both stay held until LockChannel is called with VARIANT_FALSE or the
    // object goes.
    ASSERT_EQ(services->LockChannel(VARIANT_TRUE, 1000), S_OK);
    EXPECT_EQ(locks, 1);
    EXPECT_FALSE(RequestSemaphoreFree());
    // Without the lock this service would take and give back a channel of its own. Under it, locks
    // stays at 1 and unlocks at 0 across both this call and the message after it.
    EXPECT_EQ(services->GetSStat(sstat), S_OK);
    EXPECT_EQ(services->Communicate(0, 0, tagZBSNetMessageType(0x02), 0, nullptr, &recLen, reply, 1000),
              S_OK);
    EXPECT_EQ(locks, 1) << "a request took a channel of its own";
    EXPECT_EQ(server.unlocks, 0);
    EXPECT_FALSE(RequestSemaphoreFree())
        << "a message without bit 2 gave back the locked channel's semaphore";
    // The message was sent with flags 0, yet the server sees bit 2 set: while the channel is
    // locked, Communicate adds the bit so that the server keeps the channel too.
    EXPECT_EQ(server.calls.back().flags & 0x04, 0x04);

    ASSERT_EQ(services->LockChannel(VARIANT_FALSE, 0), S_OK);
    EXPECT_EQ(server.unlocks, 1);
    EXPECT_TRUE(RequestSemaphoreFree());
    // Unlocked again, the service brackets itself: locks goes from 1 to 2 and unlocks from 1 to 2
    // within this one call.
    EXPECT_EQ(services->GetSStat(sstat), S_OK);
    EXPECT_EQ(locks, 2);
    EXPECT_EQ(server.unlocks, 2);

    // Cleared, Communicate waits for the semaphore again.
    TCommContext environment;
    ASSERT_EQ(environment.WaitRequestSemaphore(0), 0);
    // The length goes in as the room in the buffer and comes out as the length of the reply, so it
    // is set again before reuse.
    recLen = 8;
    EXPECT_EQ(services->Communicate(0, 0, tagZBSNetMessageType(0x02), 0, nullptr, &recLen, reply, 20),
              kTimedOut);
    environment.ReleaseRequestSemaphore();
}

TEST_F(PlcCommunications, BitTwoKeepsTheSemaphoreUntilAMessageWithoutIt) {
    ASSERT_NO_FATAL_FAILURE(UseFakeLocalServer());
    auto first = MakeServices();
    auto second = MakeServices();
    unsigned char reply[8];
    int recLen = 8;
    // 0x05 is bit 2 (0x04) together with bit 0. Bit 2 makes the object keep the semaphore after
    // the reply, and bit 0 shows that the other flags reach the server unchanged.
    ASSERT_EQ(first->Communicate(0x05, 0, tagZBSNetMessageType(0x02), 0, nullptr, &recLen, reply, 1000),
              S_OK);
    EXPECT_EQ(Server(0).calls.back().flags, 0x05);

    int otherLen = 8;
    // The first object still holds the semaphore between its messages, so another object in the
    // same process has to wait like any other client, and gives up after its timeout of 20.
    EXPECT_EQ(second->Communicate(0, 0, tagZBSNetMessageType(0x02), 0, nullptr, &otherLen, reply, 20),
              kTimedOut);

    std::atomic<HRESULT> secondResult{E_UNEXPECTED};
    // The wait is long enough to outlast the first object's closing message. It does not matter
    // whether this thread starts waiting before or after that message: it gets the semaphore
    // either way.
    std::thread waiter([&] {
        unsigned char own[8];
        int len = 8;
        secondResult = second->Communicate(0, 0, tagZBSNetMessageType(0x02), 0, nullptr, &len, own, 10000);
    });
    recLen = 8;
    // The first object must not wait for the semaphore it already holds, or it would block on
    // itself. With bit 2 clear (0x01), the semaphore is given back after this message and the
    // waiting thread goes on.
    ASSERT_EQ(first->Communicate(0x01, 0, tagZBSNetMessageType(0x02), 0, nullptr, &recLen, reply, 1000),
              S_OK);
    EXPECT_EQ(Server(0).calls.back().flags, 0x01);
    waiter.join();
    EXPECT_EQ(secondResult.load(), S_OK);
    EXPECT_TRUE(RequestSemaphoreFree());
}

TEST_F(PlcCommunications, CancelEndsAWaitForTheRequestSemaphore) {
    ASSERT_NO_FATAL_FAILURE(UseFakeLocalServer());
    auto services = MakeServices();
    TCommContext environment;
    // Held here for the whole test, so the thread's wait cannot succeed. With its limit of 60000 a
    // timeout is far off too, which leaves Cancel as the way out.
    ASSERT_EQ(environment.WaitRequestSemaphore(0), 0);
    std::atomic<bool> finished{false};
    // Needs no atomic: the thread writes it once and it is read after the join. The flag beside it
    // is polled while the thread runs and so has to be one.
    HRESULT result = S_OK;
    std::thread waiter([&] {
        unsigned char reply[8];
        int recLen = 8;
        result = services->Communicate(0, 0, tagZBSNetMessageType(0x02), 0, nullptr, &recLen, reply, 60000);
        finished = true;
    });
    // A cancel that comes before the wait has begun is not kept, so it is repeated until it lands.
    while (!finished) {
        services->Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_EQ(result, kCancelled);
    environment.ReleaseRequestSemaphore();
    // The semaphore comes before the message, so a cancelled wait has sent nothing to the server.
    EXPECT_TRUE(Server(0).calls.empty());
}

TEST_F(PlcCommunications, TheLastReleaseGivesBackWhatTheObjectHeld) {
    ASSERT_NO_FATAL_FAILURE(UseFakeLocalServer());
    {
        // The only reference goes at the closing brace without an unlock, as when a client drops
        // its object. The release must then unlock the server's channel and give back the
        // semaphore, or later requests would wait in vain.
        auto locked = MakeServices();
        ASSERT_EQ(locked->LockChannel(VARIANT_TRUE, 1000), S_OK);
        EXPECT_FALSE(RequestSemaphoreFree());
    }
    EXPECT_EQ(Server(0).unlocks, 1);
    EXPECT_TRUE(RequestSemaphoreFree());
    {
        auto keeping = MakeServices();
        unsigned char reply[8];
        int recLen = 8;
        // Here no channel was locked; the object holds just the semaphore, kept by bit 2 from a
        // message that had no successor. That is a separate state from LockChannel's and has to be
        // cleaned up as well.
        ASSERT_EQ(keeping->Communicate(0x04, 0, tagZBSNetMessageType(0x02), 0, nullptr, &recLen, reply, 1000),
                  S_OK);
        EXPECT_FALSE(RequestSemaphoreFree());
    }
    EXPECT_TRUE(RequestSemaphoreFree());
}

TEST_F(PlcCommunications, AClientHoldingTheSimulatorsChannelLeavesItFreeWhenReleased) {
    auto services = MakeServices();
    ASSERT_EQ(services->LockChannel(VARIANT_TRUE, 1000), S_OK);
    TCommContext environment;
    ASSERT_TRUE(sim.plc->AttachServer(environment));
    // The channel asked for here is the simulated controller's own, not the request semaphore of
    // the scripted local server. The environment's context is refused while the client's lock
    // stands and served once the client is released.
    EXPECT_EQ(sim.plc->RequestSemaphore(environment, 20), commcode::Timeout);
    services.Reset();
    EXPECT_EQ(sim.plc->RequestSemaphore(environment, 1000), 0);
    sim.plc->ReleaseSemaphore(environment);
}

TEST_F(PlcCommunications, BadSizesAndPointersAreRefusedWithNothingSent) {
    ASSERT_NO_FATAL_FAILURE(UseFakeLocalServer());
    auto services = MakeServices();
    unsigned char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    LONG got = 3;
    const unsigned char request[2] = {1, 2};
    // Each call has one bad argument and good ones otherwise, so every refusal can be put down to
    // that argument. Sizes below zero and missing buffers or counters are all answered the same
    // way.
    const HRESULT results[] = {
        services->GetBlock(0x10000, -1, buffer, &got),
        services->GetBlock(0x10000, 4, buffer, nullptr),
        services->GetBlock(0x10000, 4, nullptr, &got),
        services->PutBlock(0x10000, -5, buffer),
        services->PutBlock(0x10000, 4, nullptr),
        services->ReadFlash(-1, request, 4, buffer, &got),
        services->ReadFlash(2, request, -1, buffer, &got),
        services->ReadFlash(2, request, 4, buffer, nullptr),
        services->ReadFlash(2, nullptr, 4, buffer, &got),
        services->WriteFlash(-1, request),
        services->WriteFlash(2, nullptr),
        services->GetSStat(nullptr),
        services->GetDeviceDescr(0, nullptr),
    };
    for (HRESULT hr : results)
        EXPECT_EQ(hr, E_INVALIDARG);
    // The checks run before anything is sent: the server has seen no call, the 16 marks are intact
    // and the semaphore is not left taken.
    EXPECT_TRUE(Server(0).calls.empty());
    EXPECT_EQ(std::count(std::begin(buffer), std::end(buffer), 0xEE), 16);
    EXPECT_TRUE(RequestSemaphoreFree());
}

TEST_F(PlcCommunications, AFlashReplyBeyondTheDeclaredSizeIsRefusedAndNotWritten) {
    ASSERT_NO_FATAL_FAILURE(UseFakeLocalServer());
    auto services = MakeServices();
    // The server will claim 10 bytes where the request below has room for 4. Trusting the claim
    // would write past the caller's declared size.
    Server(0).claimed = 10;
    unsigned char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    const unsigned char request[2] = {1, 2};
    LONG got = 0;
    EXPECT_EQ(services->ReadFlash(2, request, 4, buffer, &got), E_FAIL);
    EXPECT_EQ(got, 0);
    // Bytes 4 to 15, twelve in all, lie beyond the declared 4 and must keep their marks. The first
    // four are not looked at.
    EXPECT_EQ(std::count(buffer + 4, std::end(buffer), 0xEE), 12);
    EXPECT_TRUE(RequestSemaphoreFree());
}

TEST_F(PlcCommunications, TheProgramHeadFillsNoMoreThanItsDeclaredSize) {
    ASSERT_NO_FATAL_FAILURE(UseFakeLocalServer());
    // A program map that asks for the whole 58-byte head.
    sim.plc->ProgramMapValid = true;
    // The length stands in two bytes, high byte first: 0 * 256 + 58 = 58.
    sim.plc->PMap.Bytes[4] = 0;
    sim.plc->PMap.Bytes[5] = 58;
    auto services = MakeServices();
    unsigned char head[64];
    std::fill(std::begin(head), std::end(head), 0xEE);
    ASSERT_EQ(services->GetProgHead(head), S_OK);
    // The map asks for 58 bytes but just 55 are handed to the caller. In the 64-byte buffer that
    // leaves 64 - 55 = 9 marks, so the length in the controller's map cannot widen what is
    // written.
    EXPECT_EQ(std::count(head, head + 55, 0x5A), 55);
    EXPECT_EQ(std::count(head + 55, std::end(head), 0xEE), 9);
}

TEST_F(PlcCommunications, AServerWithoutControlInterfaceRefusesTheControlMethods) {
    static constexpr CLSID kPlain = platform::MakeGuid("0C8F7A44-51B2-4E0D-8C61-9A3E5D2B7F10");
    auto plainClass = platform::MakeComObject<platform::ClassFactory<PlainServer>>();
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(kPlain, plainClass.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    SetCommServerClass(kPlain, CLSCTX_INPROC_SERVER);
    auto services = MakeServices();
    int timeout = 0;
    // A server is attached, so the answer is not kNotConnected: the error says that this server
    // lacks the control interface.
    EXPECT_EQ(services->GetTimeOut(&timeout), E_NOINTERFACE);
    EXPECT_EQ(services->LockControl(VARIANT_TRUE), E_NOINTERFACE);
    // The fixture revokes just the scripted class, so this registration is taken back here.
    CoRevokeClassObject(cookie);
}

// ---- the shutdown connection ----

TEST_F(PlcCommunications, TheConnectionPointIsFoundOnlyByTheShutdownConnectionId) {
    auto services = MakeServices();
    ComPtr<IConnectionPoint> point;
    // The id of the event interface does not find the point; a separate connection id does.
    // Clients that look it up by the sink's interface, as is usual in COM, get E_NOINTERFACE and a
    // null pointer.
    EXPECT_EQ(services->FindConnectionPoint(IID_IOrdanixServerShutdownEvent, point.GetAddressOf()),
              E_NOINTERFACE);
    EXPECT_EQ(point.Get(), nullptr);
    EXPECT_EQ(services->FindConnectionPoint(IID_OrdanixServerShutdownConnection, nullptr), E_INVALIDARG);
    ASSERT_EQ(services->FindConnectionPoint(IID_OrdanixServerShutdownConnection, point.GetAddressOf()), S_OK);
    GUID id{};
    EXPECT_EQ(point->GetConnectionInterface(&id), S_OK);
    EXPECT_EQ(id, IID_OrdanixServerShutdownConnection);
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(point->GetConnectionPointContainer(container.GetAddressOf()), S_OK);
    EXPECT_TRUE(platform::SameObject(container.Get(), services->Identity()));
    EXPECT_EQ(services->EnumConnectionPoints(nullptr), E_NOTIMPL);
    EXPECT_EQ(point->EnumConnections(nullptr), E_NOTIMPL);
}

TEST_F(PlcCommunications, SinksHearTheShutdownUntilUnadvisedEvenAfterTheirObjectWent) {
    // The sink list is shared by the whole process and may hold entries already, so the tests
    // compare with the count at the start and not with zero.
    const std::size_t before = KvOrdanixConnectionSinks::Count();
    auto sink = platform::MakeComObject<ShutdownSink>();
    auto noSink = platform::MakeComObject<NoSink>();
    // A non-zero start shows that a refused Advise sets the cookie to 0, leaving the client
    // nothing it could mistake for a connection.
    ULONG cookie = 5;
    {
        auto services = MakeServices();
        EXPECT_EQ(services->Advise(noSink.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
        EXPECT_EQ(cookie, 0u);
        ASSERT_EQ(services->Advise(sink.Get(), &cookie), S_OK);
        EXPECT_NE(cookie, 0u);
    }
    // The services object is gone, yet its sink is still listed: a connection lasts until its
    // cookie is unadvised, not until the object that took it is released.
    EXPECT_EQ(KvOrdanixConnectionSinks::Count(), before + 1);

    // The environment closes its port: the controller object tells the sinks.
    sim.plc->SetDumbPlc(true);
    EXPECT_EQ(sink->heard, 1);
    FireServerShutdown();
    EXPECT_EQ(sink->heard, 2);

    // Any services object can end a connection by its cookie, since the list is shared. The cookie
    // works once; the second try finds no connection.
    auto other = MakeServices();
    EXPECT_EQ(other->Unadvise(cookie), S_OK);
    EXPECT_EQ(other->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    FireServerShutdown();
    EXPECT_EQ(sink->heard, 2);
    EXPECT_EQ(KvOrdanixConnectionSinks::Count(), before);
}

TEST_F(PlcCommunications, AClosedConnectionsSinksLeaveNoEntryBehind) {
    const std::size_t before = KvOrdanixConnectionSinks::Count();
    auto services = MakeServices();
    auto dead = platform::MakeComObject<ShutdownSink>();
    auto alive = platform::MakeComObject<ShutdownSink>();
    ULONG deadCookie = 0, aliveCookie = 0;
    ASSERT_EQ(services->Advise(dead.Get(), &deadCookie), S_OK);
    ASSERT_EQ(services->Advise(alive.Get(), &aliveCookie), S_OK);
    // The same sink is connected a second time and gets a second entry. The new cookie overwrites
    // the first, so the removal below has to go by the sink's identity: it takes 2 of the 3
    // entries and leaves the living one.
    ASSERT_EQ(services->Advise(dead.Get(), &deadCookie), S_OK);

    EXPECT_EQ(KvOrdanixConnectionSinks::RemoveWhere(
                  [&](IOrdanixServerShutdownEvent* s) { return platform::SameObject(s, dead.Get()); }),
              2u);
    EXPECT_EQ(KvOrdanixConnectionSinks::Count(), before + 1);
    FireServerShutdown();
    EXPECT_EQ(dead->heard, 0);
    EXPECT_EQ(alive->heard, 1);
    // The removal also ended the cookie, so a late Unadvise is refused and cannot hit another
    // sink's entry.
    EXPECT_EQ(services->Unadvise(deadCookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(services->Unadvise(aliveCookie), S_OK);
}

TEST_F(PlcCommunications, ObjectsCountInTheServersObjectCountAndAnswerIMarshal) {
    const long before = GetComServerObjectCount();
    {
        auto services = MakeServices();
        EXPECT_EQ(GetComServerObjectCount(), before + 1);
        EXPECT_TRUE(platform::AnswersIMarshal(services->Identity()));
    }
    EXPECT_EQ(GetComServerObjectCount(), before);
}

// ---- the class object ----

// A window layer whose dispatching wait first runs what a message would bring in (a nested call) or
// reports the quit request of the message loop, as a user-interface thread's wait may meet them.
class DispatchingLayer : public platform::HeadlessWindowLayer {
public:
    platform::WaitResult WaitDispatching(const std::function<bool()>& done, DWORD timeoutMs) override {
        // The message is taken out before it runs. Its own nested call may wait through this same
        // layer, and if it were still set there it would start itself again without end.
        if (auto message = std::exchange(incoming, nullptr)) {
            message();
            return platform::HeadlessWindowLayer::WaitDispatching(done, timeoutMs);
        }
        // A quit is reported just while the wait is unfinished, so a caller that gives up on it
        // would leave without its result. Once the requests are used up, the ordinary wait takes
        // over.
        if (quitRequests > 0 && !done()) {
            --quitRequests;
            ++quitsMet;
            return platform::WaitResult::Quit;
        }
        return platform::HeadlessWindowLayer::WaitDispatching(done, timeoutMs);
    }
    // Runs once, inside the next dispatching wait.
    std::function<void()> incoming;
    int quitRequests = 0;
    // Lets a test prove that a wait really met a quit and did not pass by finishing first.
    int quitsMet = 0;
};

ComPtr<IClassFactory> MakeFactory() {
    return platform::MakeComObject<CKorvelPlcCommunicationsFactory>();
}

TEST_F(PlcCommunications, TheClassObjectHandsOutObjectsWithTheirServerAttached) {
    const long before = GetComServerObjectCount();
    auto factory = MakeFactory();
    EXPECT_EQ(GetComServerObjectCount(), before + 1);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(factory.As(unknown), S_OK);
    ComPtr<IClassFactory> again;
    EXPECT_EQ(factory.As(again), S_OK);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->QueryInterface(IID_IConnectedPlc, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    ComPtr<IUnknown> aggregated;
    // IUnknown is asked for, as COM demands for aggregation, so the refusal is due to the outer
    // object and not to the interface.
    EXPECT_EQ(factory->CreateInstance(unknown.Get(), IID_IUnknown, aggregated.GetVoidAddressOf()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated.Get(), nullptr);

    ComPtr<IConnectedPlc> plc;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IConnectedPlc, plc.GetVoidAddressOf()), S_OK);
    ComPtr<ITarnPlcSysCommunication> sys;
    ASSERT_EQ(plc.As(sys), S_OK);
    unsigned char sstat[12];
    EXPECT_EQ(sys->GetSStat(sstat), S_OK);
    EXPECT_EQ(plc->LockChannel(VARIANT_TRUE, 1000), S_OK);
    EXPECT_EQ(plc->LockChannel(VARIANT_FALSE, 0), S_OK);

    ComPtr<ITarnApp> wrong;
    // An interface the object does not have: the object made for the request must be released
    // again. The counts below would be one too high if it were kept.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITarnApp, wrong.GetVoidAddressOf()), E_NOINTERFACE);
    EXPECT_EQ(wrong.Get(), nullptr);

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The factory, the object behind plc and sys, and the server lock make three. Two interfaces
    // of one object count once, and unlocking brings the sum back to two.
    EXPECT_EQ(GetComServerObjectCount(), before + 3);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(GetComServerObjectCount(), before + 2);
    sys.Reset();
    plc.Reset();
    // These are references to the factory itself. They have to go first so that the reset below is
    // its last release.
    unknown.Reset();
    again.Reset();
    factory.Reset(); // ends the creator thread before it returns
    EXPECT_EQ(GetComServerObjectCount(), before);
}

TEST_F(PlcCommunications, WithoutChannelClassTheClassObjectGivesAnObjectThatTriesAgainLater) {
    SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    auto factory = MakeFactory();
    ComPtr<IConnectedPlc> plc;
    // An object without a server answers only for its identity and connection point, so asking for
    // the channel interface at creation fails. Asking for IUnknown gives a usable object, which
    // can be queried again later.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IConnectedPlc, plc.GetVoidAddressOf()), E_NOINTERFACE);
    EXPECT_EQ(plc.Get(), nullptr);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, unknown.GetVoidAddressOf()), S_OK);
    EXPECT_EQ(unknown.As(plc), E_NOINTERFACE);

    SetCommServerClass(CLSID_OrdanixSimulatorServer, CLSCTX_INPROC_SERVER);
    ASSERT_EQ(unknown.As(plc), S_OK);
    ComPtr<ITarnPlcSysCommunication> sys;
    ASSERT_EQ(plc.As(sys), S_OK);
    unsigned char sstat[12];
    EXPECT_EQ(sys->GetSStat(sstat), S_OK);
}

TEST_F(PlcCommunications, ConcurrentAndNestedRequestsEachGetAnObjectOfTheirOwn) {
    auto factory = MakeFactory();
    ComPtr<IUnknown> fromThreads[2];
    HRESULT results[2] = {E_UNEXPECTED, E_UNEXPECTED};
    {
        // Both threads ask the one factory at the same time. Each writes its own slot, read after
        // the joins; a factory that mixed up its requests would give one object twice or leave a
        // slot empty.
        std::thread a([&] {
            results[0] = factory->CreateInstance(nullptr, IID_IUnknown, fromThreads[0].GetVoidAddressOf());
        });
        std::thread b([&] {
            results[1] = factory->CreateInstance(nullptr, IID_IUnknown, fromThreads[1].GetVoidAddressOf());
        });
        a.join();
        b.join();
    }
    EXPECT_EQ(results[0], S_OK);
    EXPECT_EQ(results[1], S_OK);
    ASSERT_TRUE(fromThreads[0] && fromThreads[1]);
    EXPECT_FALSE(platform::SameObject(fromThreads[0].Get(), fromThreads[1].Get()));

    // A call that arrives while the user-interface thread waits for its own object.
    DispatchingLayer layer;
    ComPtr<IConnectedPlc> nested, outer;
    HRESULT nestedResult = E_UNEXPECTED;
    // Runs in the middle of the outer CreateInstance below, while that call waits. The inner
    // request must be finished and must not take the object meant for the outer one. The result
    // starts as a failure, so a message that never ran is noticed.
    layer.incoming = [&] {
        nestedResult = factory->CreateInstance(nullptr, IID_IConnectedPlc, nested.GetVoidAddressOf());
    };
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IConnectedPlc, outer.GetVoidAddressOf()), S_OK);
    EXPECT_EQ(nestedResult, S_OK);
    ASSERT_TRUE(nested && outer);
    EXPECT_FALSE(platform::SameObject(nested.Get(), outer.Get()));
}

TEST_F(PlcCommunications, AQuitRequestDoesNotEndTheWaitsOfTheClassObject) {
    DispatchingLayer layer;
    // Up to three times the wait for the new object is told to quit. CreateInstance has to go on
    // waiting until the object is there.
    layer.quitRequests = 3;
    auto factory = MakeFactory();
    ComPtr<IConnectedPlc> plc;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IConnectedPlc, plc.GetVoidAddressOf()), S_OK);
    EXPECT_TRUE(plc);
    // Set anew for the second wait, the one in which the factory's last release ends its creator
    // thread.
    layer.quitRequests = 1;
    factory.Reset();
    // At least one and no exact number, because a quit is reported just when a wait has not
    // finished yet, and that depends on the creator thread's speed.
    EXPECT_GE(layer.quitsMet, 1);
    unsigned char fw = 0, hw = 0;
    ComPtr<ITarnPlcSysCommunication> sys;
    ASSERT_EQ(plc.As(sys), S_OK);
    EXPECT_EQ(sys->GetVersionFWHW(&fw, &hw), S_OK); // handed-out objects outlive their class object
}

} // namespace
