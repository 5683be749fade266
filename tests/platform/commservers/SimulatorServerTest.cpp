// The simulator server through its COM interfaces, as the protocol layers use it.
#include "platform/commservers/CommServerCodes.h"
#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "CommRequests.h"
#include "kvutils/Crc16.h"
#include "platform/commservers/sim/SimulatorServer.h"

#include "platform/com/Apartment.h"
#include "platform/com/TaskMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform::commservers;
using platform::ComPtr;

namespace {

// What one message gave: the result, and the reply cut to its real length, empty after a failure.
struct Reply {
    HRESULT hr;
    std::vector<std::uint8_t> bytes;
};

// Sends one message and gathers its reply. The defaults suit a service without request data, sent
// to address 0.
Reply Call(IConnectedPlc* plc, std::uint8_t service, std::vector<std::uint8_t> request = {}, int capacity = 243,
           BYTE address = 0, int waitTimeout = 10000)
{
    // At least one byte is allocated so that a capacity of 0 still has a valid pointer. The 0xEE
    // filling makes bytes that the server counted but did not write stand out.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(capacity, 1)), 0xEE);
    int len = capacity;
    // The data pointer of an empty vector may be null; this byte stands in for it, so an empty
    // request is not refused for its pointer.
    BYTE dummy = 0;
    const HRESULT hr = plc->Communicate(0x04, address, static_cast<tagZBSNetMessageType>(service),
                                        static_cast<int>(request.size()), request.empty() ? &dummy : request.data(),
                                        &len, buf.data(), waitTimeout);
    buf.resize(SUCCEEDED(hr) ? static_cast<std::size_t>(len) : 0);
    return {hr, buf};
}

// Two clients of the one server of this process, for the tests on sharing and locking. Each test
// starts from a reset server and registers the class object for itself.
class SimulatorServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        SimServer::Instance().Reset();
        ASSERT_EQ(RegisterSimulatorClassObject(&cookie_), S_OK);
        a_ = NewClient();
        b_ = NewClient();
        // Only the first client connects. The connection belongs to the server, so the second one
        // can send messages as well.
        ComPtr<IConnectedPlcControl> control;
        ASSERT_EQ(a_.As(control), S_OK);
        ASSERT_EQ(control->SetConnected(VARIANT_TRUE), S_OK);
    }
    void TearDown() override
    {
        // Both clients go before the class object is revoked and COM is closed. Tests may have
        // released them already; a second Reset does nothing.
        a_.Reset();
        b_.Reset();
        CoRevokeClassObject(cookie_);
        SimServer::Instance().Reset();
        CoUninitialize();
    }
    static ComPtr<IConnectedPlc> NewClient()
    {
        ComPtr<IConnectedPlc> p;
        EXPECT_EQ(CoCreateInstance(CLSID_OrdanixSimulatorServer, nullptr, CLSCTX_INPROC_SERVER, IID_IConnectedPlc,
                                   p.GetVoidAddressOf()),
                  S_OK);
        return p;
    }
    // The result holds a reference of its own to the client, so the client lives on until this
    // pointer is released too.
    static ComPtr<IConnectedPlcControl> Control(const ComPtr<IConnectedPlc>& p)
    {
        ComPtr<IConnectedPlcControl> c;
        EXPECT_EQ(p.As(c), S_OK);
        return c;
    }

    DWORD cookie_ = 0;
    ComPtr<IConnectedPlc> a_, b_;
};

} // namespace

TEST(CommServerCodes, FailureForm)
{
    // A failure is 0x80041644 plus the code: 58 is 0x3A, which gives 0x8004167E. Backwards,
    // 0x80041650 gives 12, and a value that is not of this form gives 0.
    EXPECT_EQ(CommServerError(2), static_cast<HRESULT>(0x80041646));
    EXPECT_EQ(CommServerError(3), static_cast<HRESULT>(0x80041647));
    EXPECT_EQ(CommServerError(58), static_cast<HRESULT>(0x8004167E));
    EXPECT_EQ(CommServerCode(static_cast<HRESULT>(0x80041650)), 12);
    EXPECT_EQ(CommServerCode(E_FAIL), 0);
    EXPECT_EQ(CommCodeText(2), "Timeout error: PLC not responding.");
    // A code without a text gives an empty string, not an error.
    EXPECT_EQ(CommCodeText(35), "");
    // The text holds the backslashes and letters themselves, not a line break.
    EXPECT_EQ(CommCodeText(60), "Cannot open communication channel.\\r\\nCommunication will be closed.");
}

TEST_F(SimulatorServerTest, InterfacesAndIdentity)
{
    ComPtr<IConnectedPlc2> batch;
    ComPtr<IOrdanixPlcSimulControl> simul;
    ComPtr<ISerialLineSettings> serial;
    EXPECT_EQ(a_.As(batch), S_OK);
    EXPECT_EQ(a_.As(simul), S_OK);
    // The simulator has no serial line, and callers learn this from the missing interface.
    EXPECT_EQ(a_.As(serial), E_NOINTERFACE);
    // COM tells objects apart by their IUnknown, so both interfaces have to lead to the same one.
    EXPECT_TRUE(platform::SameObject(a_.Get(), Control(a_).Get()));
    ULONG version = 0;
    BSTR text = nullptr;
    EXPECT_EQ(a_->GetVersion(&version, &text), S_OK);
    EXPECT_EQ(version, 0x00010000u);
    EXPECT_FALSE(platform::Utf8FromBstr(text).empty());
    // The caller owns the strings it gets: this one is a BSTR, while the error texts and the
    // device name come from the COM task allocator, and each kind has its own release call.
    SysFreeString(text);
    LPOLESTR s = nullptr;
    EXPECT_EQ(a_->GetErrorString(CommServerError(1), &s), S_OK);
    EXPECT_EQ(platform::Utf8FromOleStr(s), "Operation canceled.");
    CoTaskMemFree(s);
    // A result that is no server code still succeeds with an empty string, which has to be freed
    // as well.
    EXPECT_EQ(a_->GetErrorString(E_FAIL, &s), S_OK);
    EXPECT_EQ(platform::Utf8FromOleStr(s), "");
    CoTaskMemFree(s);
    ULONG ap = 1;
    EXPECT_EQ(a_->GetDirectAccessPoint(&ap), E_NOTIMPL);
    char* name = nullptr;
    EXPECT_EQ(Control(a_)->GetDeviceName(&name), S_OK);
    EXPECT_STREQ(name, "SIM");
    CoTaskMemFree(name);
}

// Connect, identify, read the memory map and check its CRC, then the program map it names.
TEST_F(SimulatorServerTest, ConnectIdentifyAndMap)
{
    ComPtr<IOrdanixPlcSimulControl> simul;
    ASSERT_EQ(a_.As(simul), S_OK);
    // The new controller listens at address 5, so each message below has to carry that address.
    ASSERT_EQ(simul->Create(5, 'G', 3, 64), S_OK);
    auto r = Call(a_.Get(), svc::Connect, {}, 3, 5);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_TRUE(r.bytes.empty()); // no reply: the layer's own area stays unused
    r = Call(a_.Get(), svc::Ident, {}, 243, 5);
    ASSERT_EQ(r.hr, S_OK);
    // The first byte is the length of the name and the name starts at byte 4: a length of 7 covers
    // bytes 4 to 10.
    EXPECT_EQ(std::string(r.bytes.begin() + 4, r.bytes.begin() + 4 + r.bytes[0]), "SIM240G");
    r = Call(a_.Get(), svc::GetMap, {}, 68, 5);
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_EQ(r.bytes.size(), 68u);
    // The block ends with its own CRC, so the CRC over its full length, given in byte 0, comes out
    // as 0 when it is intact.
    EXPECT_EQ(ComputeCrc16(r.bytes.data(), r.bytes[0]), 0);
    // The address of the program map is taken from the memory map, high byte first, and not from a
    // constant, as a protocol layer would have to do it.
    const std::uint32_t pm = Be32(r.bytes, 18);
    r = Call(a_.Get(), svc::Read, AddrReq(42, pm), 42, 5);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_NE(Be16(r.bytes, 0), 42); // no program yet
    r = Call(a_.Get(), svc::ReadN, Hex("80 00 00 00"), 2, 5);
    EXPECT_EQ(ToHex(r.bytes), "40 00");
    // Another address is not answered.
    EXPECT_EQ(Call(a_.Get(), svc::GetSW, {}, 2, 6).hr, CommServerError(code::Timeout));
}

TEST_F(SimulatorServerTest, RegistersAndTablesThroughTwoClients)
{
    // The register table as seen through the notepad window, so a plain memory write reaches the
    // registers.
    const std::uint32_t r0 = simaddr::NotepadBase + 640;
    EXPECT_EQ(Call(a_.Get(), svc::Write, AddrReq(4, r0, Hex("DE AD BE EF")), 3).hr, S_OK);
    const auto r = Call(b_.Get(), svc::Read, AddrReq(4, r0), 4);
    EXPECT_EQ(ToHex(r.bytes), "DE AD BE EF"); // one controller for every client
    // The request starts with four bytes that name the place and the length; the data follows.
    // ReadN repeats the same four bytes without data.
    EXPECT_EQ(Call(a_.Get(), svc::WriteN, Hex("03 00 00 02 01 02"), 3).hr, S_OK);
    EXPECT_EQ(ToHex(Call(b_.Get(), svc::ReadN, Hex("03 00 00 02"), 2).bytes), "01 02");
}

// The rejection rule: one byte for a service without reply, an HRESULT otherwise.
TEST_F(SimulatorServerTest, RejectionRule)
{
    // A write has no reply of its own, so the call succeeds and the refusal arrives as a single
    // byte. A caller that looks only at the HRESULT would take it for a success.
    auto r = Call(a_.Get(), svc::Write, AddrReq(1, simaddr::NotepadMap, Hex("00")), 3);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(ToHex(r.bytes), "04");
    // A read has a reply, and a lone byte could be taken for data; here the refusal has to come as
    // a failure.
    r = Call(a_.Get(), svc::Read, AddrReq(4, 0x00300000), 4);
    EXPECT_EQ(r.hr, CommServerError(code::WrongParameters));
    // The two short buffers differ: Read names its length in the request, which then contradicts
    // the buffer, while GetMap has a fixed length that does not fit.
    r = Call(a_.Get(), svc::Read, AddrReq(68, simaddr::NotepadMap), 10);
    EXPECT_EQ(r.hr, CommServerError(code::WrongParameters));
    r = Call(a_.Get(), svc::GetMap, {}, 10);
    EXPECT_EQ(r.hr, CommServerError(code::ShortBuffer));
    EXPECT_EQ(Call(a_.Get(), 0x1F).hr, CommServerError(code::UnknownService));
    // The fields are kind, service, code, delay in ms and count. With a count of 1 the first SetCW
    // is refused, and the same message sent again passes with an empty reply.
    SimServer::Instance().InjectFault({SimFault::Kind::Reject, svc::SetCW, reject::State, 0, 1});
    r = Call(a_.Get(), svc::SetCW, Hex("00 80"), 3);
    EXPECT_EQ(ToHex(r.bytes), "03");
    r = Call(a_.Get(), svc::SetCW, Hex("00 80"), 3);
    EXPECT_TRUE(r.bytes.empty());
    int len = 3;
    BYTE buf[3];
    // A negative request length and a missing length pointer are wrong calls, not refusals by the
    // controller, so they give the plain COM error.
    EXPECT_EQ(a_->Communicate(0, 0, static_cast<tagZBSNetMessageType>(svc::GetSW), -1, buf, &len, buf, 0), E_INVALIDARG);
    EXPECT_EQ(a_->Communicate(0, 0, static_cast<tagZBSNetMessageType>(svc::GetSW), 0, buf, nullptr, buf, 0), E_INVALIDARG);
}

TEST_F(SimulatorServerTest, NotConnectedAndClosedController)
{
    ComPtr<IConnectedPlcControl> control = Control(a_);
    // After this the server itself still answers, but messages fail until it is connected again.
    ASSERT_EQ(control->SetConnected(VARIANT_FALSE), S_OK);
    VARIANT_BOOL c = VARIANT_TRUE;
    EXPECT_EQ(control->GetConnected(&c), S_OK);
    EXPECT_EQ(c, VARIANT_FALSE);
    EXPECT_EQ(Call(a_.Get(), svc::GetSW, {}, 2).hr, CommServerError(code::NotConnected));
    ASSERT_EQ(control->SetConnected(VARIANT_TRUE), S_OK);
    ComPtr<IOrdanixPlcSimulControl> simul;
    ASSERT_EQ(a_.As(simul), S_OK);
    EXPECT_EQ(simul->SetUsiModules("USI1\nUSI2"), S_OK);
    std::string usi;
    // Looks into the controller itself, since the modules are set through the interface but read
    // here from its state.
    SimServer::Instance().WithController([&](SimController* s) { usi = s->UsiModules(); });
    EXPECT_EQ(usi, "USI1\nUSI2");
    // An unknown series letter is refused.
    EXPECT_EQ(simul->Create(0, 'X', 0, 0), E_INVALIDARG);
    // A closed controller looks to a client like a missing connection. Creating a new one is
    // enough to end that: no SetConnected follows before the next message succeeds.
    EXPECT_EQ(simul->Close(), S_OK);
    EXPECT_EQ(Call(a_.Get(), svc::GetSW, {}, 2).hr, CommServerError(code::NotConnected));
    EXPECT_EQ(simul->Create(0, 'A', 0, 0), S_OK);
    EXPECT_EQ(Call(a_.Get(), svc::GetSW, {}, 2).hr, S_OK);
}

// The channel lock: exclusive, with a time-out, and given back when its client goes away.
TEST_F(SimulatorServerTest, ChannelLockAgainstASecondClient)
{
    EXPECT_EQ(a_->LockChannel(VARIANT_TRUE, 0), S_OK);
    // Locking again while holding it succeeds but is not counted: the single unlock further down
    // already lets the other client in.
    EXPECT_EQ(a_->LockChannel(VARIANT_TRUE, 0), S_OK); // held already
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(b_->LockChannel(VARIANT_TRUE, 50), CommServerError(code::Timeout));
    // 45 instead of 50 ms leaves room for the grain of the timers; the point is that the call did
    // wait.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
    // A message of the other client waits for the channel too.
    EXPECT_EQ(Call(b_.Get(), svc::GetSW, {}, 2, 0, 30).hr, CommServerError(code::Timeout));
    // The lock keeps out other clients only; its holder goes on sending.
    EXPECT_EQ(Call(a_.Get(), svc::GetSW, {}, 2).hr, S_OK);

    std::thread waiter([&] { EXPECT_EQ(b_->LockChannel(VARIANT_TRUE, 5000), S_OK); });
    // Gives the other thread time to start waiting. If it is late, it finds the channel free, and
    // the checks hold all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(a_->LockChannel(VARIANT_FALSE, 0), S_OK);
    waiter.join();
    // The lock is kept under the client's id, which only the implementing class offers, hence the
    // cast from the interface.
    EXPECT_TRUE(SimServer::Instance().ChannelHeldBy(dynamic_cast<SimClient*>(b_.Get())->Id()));
    // This was the last reference to the second client, so its end has to free the channel; the
    // lock below, with no wait, would otherwise fail.
    b_.Reset(); // goes away holding the channel
    EXPECT_EQ(a_->LockChannel(VARIANT_TRUE, 0), S_OK);
}

TEST_F(SimulatorServerTest, CancelEndsAWaitingCall)
{
    // S_FALSE tells the caller that there was no call to cancel; the loops below rely on it.
    EXPECT_EQ(a_->Cancel(), S_FALSE); // nothing waits
    ASSERT_EQ(a_->LockChannel(VARIANT_TRUE, 0), S_OK);
    std::atomic<HRESULT> result{S_OK};
    // The wait of -1 sets no limit, and the first client keeps the channel until the thread has
    // ended, so only the cancel can end this call.
    std::thread waiter([&] { result = b_->LockChannel(VARIANT_TRUE, -1); });
    HRESULT cancelled = S_FALSE;
    // A cancel that comes before the thread waits finds nothing and gives S_FALSE, so it is tried
    // again, up to 200 times 2 ms apart.
    for (int i = 0; i < 200 && cancelled != S_OK; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cancelled = b_->Cancel();
    }
    waiter.join();
    EXPECT_EQ(cancelled, S_OK);
    EXPECT_EQ(result.load(), CommServerError(code::Cancelled));
    EXPECT_EQ(a_->LockChannel(VARIANT_FALSE, 0), S_OK);

    // A slow answer is cancelled the same way.
    SimServer::Instance().InjectFault({SimFault::Kind::Slow, svc::GetSW, 0, 800, 1});
    // The delay of 800 ms is longer than the 400 ms of pauses in the loop and shorter than the
    // default time-out of 1000 ms, so the cancel should come before either of them ends the call.
    std::thread slow([&] { result = Call(a_.Get(), svc::GetSW, {}, 2).hr; });
    cancelled = S_FALSE;
    for (int i = 0; i < 200 && cancelled != S_OK; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cancelled = a_->Cancel();
    }
    slow.join();
    EXPECT_EQ(result.load(), CommServerError(code::Cancelled));
}

TEST_F(SimulatorServerTest, SlowAnswerAndServerTimeOut)
{
    ComPtr<IConnectedPlcControl> control = Control(a_);
    int t = 0;
    EXPECT_EQ(control->GetTimeOut(&t), S_OK);
    // The time-out after a reset, in milliseconds.
    EXPECT_EQ(t, 1000);
    ASSERT_EQ(control->SetTimeOut(40), S_OK);
    // The service -1 stands for whichever comes next. The 10 ms delay stays below the time-out of
    // 40 ms, so this answer arrives.
    SimServer::Instance().InjectFault({SimFault::Kind::Slow, -1, 0, 10, 1});
    EXPECT_EQ(Call(a_.Get(), svc::GetSW, {}, 2).hr, S_OK);
    // An answer far slower than the time-out (and than any pause of a loaded machine) is not waited for.
    SimServer::Instance().InjectFault({SimFault::Kind::Slow, -1, 0, 10000, 1});
    const auto t0 = std::chrono::steady_clock::now();
    // The call itself allows 10000 ms, so a result within five seconds can only come from the
    // time-out set on the server.
    EXPECT_EQ(Call(a_.Get(), svc::GetSW, {}, 2).hr, CommServerError(code::Timeout));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// Injected failures: each hits its service the given number of times.
TEST_F(SimulatorServerTest, FaultInjection)
{
    // `service` is what the fault is set for, `hit` the message that has to fail with `code`, and
    // `spared` the one after it that has to pass.
    struct Case {
        int service;
        int code;
        std::uint8_t hit;
        std::uint8_t spared;
    };
    const Case cases[] = {
        {-1, code::Timeout, svc::GetSW, svc::GetSW},
        {svc::GetMap, code::NotAvailableNow, svc::GetMap, svc::GetMap},
        {svc::GetSW, code::OtherConnection, svc::GetSW, svc::GetSW},
        {svc::Ident, code::ConnectionCorrupted, svc::Ident, svc::Ident},
    };
    // Where both messages are the same service, the second shows that a count of 1 was used up by
    // the first.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        SimServer::Instance().InjectFault({SimFault::Kind::Fail, k.service, k.code, 0, 1});
        EXPECT_EQ(Call(a_.Get(), k.hit).hr, CommServerError(k.code));
        EXPECT_EQ(Call(a_.Get(), k.spared).hr, S_OK);
    }
    SimServer::Instance().InjectFault({SimFault::Kind::Fail, svc::GetMap, code::NotAvailableNow, 0, 1});
    // GetSW passes and leaves the fault for GetMap pending; only ClearFaults keeps it from hitting
    // the GetMap that follows.
    EXPECT_EQ(Call(a_.Get(), svc::GetSW, {}, 2).hr, S_OK); // other services are not hit
    SimServer::Instance().ClearFaults();
    EXPECT_EQ(Call(a_.Get(), svc::GetMap, {}, 68).hr, S_OK);

    ComPtr<IConnectedPlcControl> control = Control(a_);
    // Each code fails exactly one attempt to connect, and the next attempt succeeds without any
    // clearing.
    for (int c : {46, 59, 60, 62, 70}) {
        SCOPED_TRACE(c);
        SimServer::Instance().FailNextConnect(c);
        EXPECT_EQ(control->SetConnected(VARIANT_TRUE), CommServerError(c));
        EXPECT_EQ(control->SetConnected(VARIANT_TRUE), S_OK);
    }
    LONG messages = 0, errors = 0;
    FILETIME start{};
    EXPECT_EQ(control->GetStatistics(&messages, &errors, &start), S_OK);
    // The loop alone sends eight messages, four of which fail. Lower bounds are used, so other
    // counted traffic does not break the test.
    EXPECT_GE(messages, 8);
    EXPECT_GE(errors, 4);
    // The high half of a FILETIME moves on every seven minutes or so since 1601, so it is 0 only
    // when no start time was filled in.
    EXPECT_NE(start.dwHighDateTime, 0u);
}

// Five messages in one batch, with per-message results and reply slots.
TEST_F(SimulatorServerTest, BatchOfFive)
{
    ComPtr<IConnectedPlc2> batch;
    ASSERT_EQ(a_.As(batch), S_OK);
    const std::uint32_t r0 = simaddr::NotepadBase + 640;
    const auto write = AddrReq(2, r0, Hex("CA FE"));
    const auto read = AddrReq(2, r0);
    // The requests lie one after another without gaps. Connect, GetSW and GetMap send nothing, so
    // only the write and the read take up space here.
    std::vector<std::uint8_t> send;
    send.insert(send.end(), write.begin(), write.end());
    send.insert(send.end(), read.begin(), read.end());
    tagZBSNetMessageType types[5] = {static_cast<tagZBSNetMessageType>(svc::Connect),
                                     static_cast<tagZBSNetMessageType>(svc::Write),
                                     static_cast<tagZBSNetMessageType>(svc::Read),
                                     static_cast<tagZBSNetMessageType>(svc::GetSW),
                                     static_cast<tagZBSNetMessageType>(svc::GetMap)};
    // The lengths have to add up to the send buffer: 7 for the write, five bytes of address and
    // length plus two of data, and 5 for the read make 12.
    int sendLens[5] = {0, 7, 5, 0, 0};
    // Each message gets a slot of this size in the reply buffer. The slots start at 0, 3, 6, 8 and
    // 10 and end at 78.
    int recLens[5] = {3, 3, 2, 2, 68};
    HRESULT results[5] = {};
    std::vector<std::uint8_t> rec(100, 0xEE);
    int recTotal = static_cast<int>(rec.size());
    ASSERT_EQ(batch->Communicate2(0, 0, 5, types, sendLens, static_cast<int>(send.size()), send.data(), recLens,
                                  results, &recTotal, rec.data(), 10000),
              S_OK);
    for (HRESULT hr : results)
        EXPECT_EQ(hr, S_OK);
    // Went in as the size of the buffer, 100, and comes back as the sum of the slots, whatever the
    // real replies were.
    EXPECT_EQ(recTotal, 78);
    EXPECT_EQ(ToHex({rec.begin(), rec.begin() + 3}), "00 00 00"); // Connect's slot, zero-filled
    // The slot keeps its three bytes, while the length now gives the real reply, which is empty.
    // Offsets must therefore come from the lengths asked for, not from these.
    EXPECT_EQ(recLens[0], 0);
    EXPECT_EQ(ToHex({rec.begin() + 6, rec.begin() + 8}), "CA FE");
    EXPECT_EQ(recLens[4], 68);
    EXPECT_EQ(rec[10], 68);
    // The map lies in the last slot, from byte 10, and carries its own CRC, so the sum over it is
    // 0.
    EXPECT_EQ(ComputeCrc16(rec.data() + 10, 68), 0);

    // A failed message stops the batch; the rest get code 57; a refusal inside a batch is code 19.
    types[1] = static_cast<tagZBSNetMessageType>(svc::Write);
    // Has the same length as the write it replaces, so the read behind it stays in place and the
    // send lengths still hold.
    const auto bad = AddrReq(2, simaddr::NotepadMap, Hex("00 00"));
    std::copy(bad.begin(), bad.end(), send.begin());
    // The first batch changed its array of lengths, so this one needs a fresh set.
    int recLens2[5] = {3, 3, 2, 2, 68};
    recTotal = static_cast<int>(rec.size());
    // The batch as a whole succeeds although a message in it fails; the failure shows only in the
    // results. Sent alone, this same write would succeed with one byte of refusal.
    ASSERT_EQ(batch->Communicate2(0, 0, 5, types, sendLens, static_cast<int>(send.size()), send.data(), recLens2,
                                  results, &recTotal, rec.data(), 10000),
              S_OK);
    EXPECT_EQ(results[0], S_OK);
    EXPECT_EQ(results[1], CommServerError(code::WrongParameters));
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(results[i], CommServerError(code::PreviousMessageFailed));

    // Malformed batches are refused as a whole.
    int six = 6;
    // Five messages is the most a batch may hold.
    EXPECT_EQ(batch->Communicate2(0, 0, six, types, sendLens, 12, send.data(), recLens, results, &recTotal, rec.data(), 0),
              E_INVALIDARG);
    // The send lengths add up to 12, not 11.
    EXPECT_EQ(batch->Communicate2(0, 0, 5, types, sendLens, 11, send.data(), recLens, results, &recTotal, rec.data(), 0),
              E_INVALIDARG);
    int small = 10;
    // Ten bytes cannot even hold the slot of the map.
    EXPECT_EQ(batch->Communicate2(0, 0, 5, types, sendLens, 12, send.data(), recLens, results, &small, rec.data(), 0),
              E_INVALIDARG);
}

// Control: exclusive, handed over by the holder and back, guarding the server's configuration.
TEST_F(SimulatorServerTest, ControlHandOver)
{
    // Both pointers add a reference to their client, which matters at the end, where a client has
    // to go away completely.
    ComPtr<IConnectedPlcControl> master = Control(a_), worker = Control(b_);
    EXPECT_EQ(master->CanControl(), S_OK);
    ASSERT_EQ(master->LockControl(VARIANT_TRUE), S_OK);
    EXPECT_EQ(worker->LockControl(VARIANT_TRUE), CommServerError(code::SimultaneousAccess));
    // While one client holds control, the others may not change the settings of the server.
    EXPECT_EQ(worker->SetTimeOut(100), CommServerError(code::AccessDenied));
    // Only the holder can hand control over, so a client cannot take it by committing it to
    // someone.
    EXPECT_EQ(worker->CommitControl(master.Get()), CommServerError(code::OwnerInconsistency));
    // The commitment path: the master hands control over, the worker gives it back.
    ASSERT_EQ(master->CommitControl(worker.Get()), S_OK);
    EXPECT_EQ(worker->SetTimeOut(100), S_OK);
    // After handing over, the former holder is treated like any other client, until the worker
    // commits control back.
    EXPECT_EQ(master->SetTimeOut(200), CommServerError(code::AccessDenied));
    ASSERT_EQ(worker->CommitControl(master.Get()), S_OK);
    EXPECT_EQ(master->SetConnected(VARIANT_TRUE), S_OK);
    EXPECT_EQ(worker->SetConnected(VARIANT_TRUE), CommServerError(code::AccessDenied));
    // Messages are not guarded by control.
    EXPECT_EQ(Call(b_.Get(), svc::GetSW, {}, 2).hr, S_OK);
    // A holder that goes away gives control back.
    worker.Reset();
    // Control is back with the first client, which is held by this pointer and by a_; only when
    // both are gone does it end and free control. b_ still keeps the second client alive.
    master.Reset();
    a_.Reset();
    EXPECT_EQ(Control(b_)->LockControl(VARIANT_TRUE), S_OK);
}

// A program image written block by block and read back, then the map, RUN and HALT, and the flash.
TEST_F(SimulatorServerTest, ProgramRunHaltAndFlash)
{
    std::vector<std::uint8_t> image(700);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    // The first two bytes hold 42, high byte first, the value that is read back below as the mark
    // of a program being there.
    image[0] = 0x00;
    image[1] = 42;
    // 700 bytes go as three blocks of 230 and one of 10. The length passes through a single byte,
    // so a block must not exceed 255.
    for (std::size_t off = 0; off < image.size(); off += 230) {
        const std::size_t n = std::min<std::size_t>(230, image.size() - off);
        const auto r = Call(a_.Get(), svc::Write,
                            AddrReq(static_cast<std::uint8_t>(n), simaddr::Program + static_cast<std::uint32_t>(off),
                                    {image.begin() + static_cast<long>(off), image.begin() + static_cast<long>(off + n)}),
                            3);
        ASSERT_EQ(r.hr, S_OK);
        ASSERT_TRUE(r.bytes.empty());
    }
    std::vector<std::uint8_t> back;
    // Reads in blocks of another size, 243, 243 and 214, so a mistake at the block borders of the
    // write cannot hide behind the same borders here.
    for (std::size_t off = 0; off < image.size(); off += 243) {
        const std::size_t n = std::min<std::size_t>(243, image.size() - off);
        const auto r = Call(a_.Get(), svc::Read,
                            AddrReq(static_cast<std::uint8_t>(n), simaddr::Program + static_cast<std::uint32_t>(off)),
                            static_cast<int>(n));
        back.insert(back.end(), r.bytes.begin(), r.bytes.end());
    }
    EXPECT_EQ(back, image);
    EXPECT_EQ(Be16(Call(a_.Get(), svc::Read, AddrReq(42, simaddr::Program), 42).bytes, 0), 42);

    EXPECT_EQ(Call(a_.Get(), svc::MaskCW, Hex("FF F9 00 82"), 3).hr, S_OK); // RUN
    // at() throws on a reply that is too short, where plain indexing would read past its end.
    EXPECT_EQ(Call(a_.Get(), svc::GetSW, {}, 2).bytes.at(1) & 0x80, 0x80);
    EXPECT_EQ(Call(a_.Get(), svc::MaskCW, Hex("FF 7F 00 40"), 3).hr, S_OK); // HALT
    const auto ss = Call(a_.Get(), svc::Read, AddrReq(12, simaddr::Status), 12).bytes;
    // The same running bit as in GetSW, here seen in the status block, where the word starts at
    // byte 2.
    EXPECT_EQ(Be16(ss, 2) & 0x80, 0);

    std::vector<std::uint8_t> block(100, 0x33);
    ASSERT_EQ(Call(a_.Get(), svc::WriteF, AddrReq(100, 0, block), 3).hr, S_OK);
    int polls = 0;
    // 0x44 means the flash is still busy. Starting from that value forces a first poll, and the
    // limit of ten keeps a flash that never finishes from hanging the test. Three polls mean two
    // busy answers and then the end.
    for (std::uint8_t st = 0x44; st == 0x44 && polls < 10; ++polls)
        st = Call(a_.Get(), svc::Read, AddrReq(1, simaddr::FlashStatus), 1).bytes.at(0);
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(Call(a_.Get(), svc::ReadF, AddrReq(100, 0), 100).bytes, block);
}

TEST_F(SimulatorServerTest, PasswordLockThroughTheServer)
{
    SimControllerConfig cfg;
    cfg.password = "secret";
    cfg.systemText = "2SIM-D";
    // Replaces the controller at address 0; the connection made in SetUp still serves the new one.
    ASSERT_EQ(SimServer::Instance().CreateController(0, cfg), S_OK);
    const std::uint32_t pw = simaddr::Status + simaddr::PasswordOffset;
    // The whole status block is closed until the password was written, so the same read fails here
    // and passes two lines later.
    EXPECT_EQ(Call(a_.Get(), svc::Read, AddrReq(118, simaddr::Status), 118).hr, CommServerError(code::AccessDenied));
    // The password is filled up with leading spaces to eight characters and closed by a zero, nine
    // bytes in all.
    ASSERT_EQ(Call(a_.Get(), svc::Write, AddrReq(9, pw, Hex("20 20 73 65 63 72 65 74 00")), 3).hr, S_OK);
    EXPECT_EQ(Call(a_.Get(), svc::Read, AddrReq(118, simaddr::Status), 118).bytes.size(), 118u);
}

// Server kinds: in-process and local server (2) reach the class object of this process; a remote
// server (3) is refused.
TEST_F(SimulatorServerTest, ServerKinds)
{
    struct Case {
        const char* name;
        CLSCTX context;
        HRESULT hr;
    };
    // The fixture registered the class object in this very process, so a local server is found
    // there too, without another process being started.
    const Case cases[] = {
        {"in-process", CLSCTX_INPROC_SERVER, S_OK},
        {"local server", CLSCTX_LOCAL_SERVER, S_OK},
        {"remote server", CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ComPtr<IConnectedPlc> p;
        EXPECT_EQ(CoCreateInstance(CLSID_OrdanixSimulatorServer, nullptr, k.context, IID_IConnectedPlc,
                                   p.GetVoidAddressOf()),
                  k.hr);
        // After a refusal the pointer is empty and must not be used for a call.
        if (SUCCEEDED(k.hr)) {
            EXPECT_EQ(Call(p.Get(), svc::Connect).hr, S_OK) << "the same server as the other clients";
        }
    }
}

// Link frames relayed through service 0 while connected.
TEST_F(SimulatorServerTest, RawFramesThroughCommunicate)
{
    // The fifth byte is the sum of the three before it: 00 + 1F + 49 = 68. The answer has the two
    // addresses swapped and its own sum, 1F + 00 + 0B = 2A.
    const Reply status = Call(a_.Get(), svc::RawData, Hex("10 00 1F 49 68 16"), 1400);
    EXPECT_EQ(status.hr, S_OK);
    EXPECT_EQ(ToHex(status.bytes), "10 1F 00 0B 2A 16");
    // The same frame with a wrong sum is refused at once.
    EXPECT_EQ(CommServerCode(Call(a_.Get(), svc::RawData, Hex("10 00 1F 49 00 16"), 1400).hr), 12);
    // Here the sum is right, 07 + 1F + 49 = 6F, but nobody listens at address 7, so the result is
    // a time-out and not a refusal.
    EXPECT_EQ(CommServerCode(Call(a_.Get(), svc::RawData, Hex("10 07 1F 49 6F 16"), 1400).hr), code::Timeout);
}

// The simulator found through the registry as an in-process server library, after its own
// DllRegisterServer, and gone after DllUnregisterServer.
TEST(SimulatorServerRegistration, RegisteredLibraryIsFoundByClassId)
{
    // This test has no fixture: it must not register the class object in this process, or the
    // class would be found without the registry.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(platform::CallDllRegisterServer(KORVEL_SIMSERVER_LIBRARY), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(platform::Utf8ToUtf16(kSimulatorIndependentProgId).c_str(), &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_OrdanixSimulatorServer);
    {
        // The inner block releases all pointers into the library before it is unregistered and may
        // be unloaded.
        ComPtr<IConnectedPlc> plc;
        ASSERT_EQ(CoCreateInstance(CLSID_OrdanixSimulatorServer, nullptr, CLSCTX_INPROC_SERVER, IID_IConnectedPlc,
                                   plc.GetVoidAddressOf()),
                  S_OK);
        ComPtr<IConnectedPlcControl> control;
        ASSERT_EQ(plc.As(control), S_OK);
        // The server in the library needs its own connection before it answers messages.
        ASSERT_EQ(control->SetConnected(VARIANT_TRUE), S_OK);
        const Reply id = Call(plc.Get(), svc::Ident);
        ASSERT_EQ(id.hr, S_OK);
        EXPECT_EQ(std::string(id.bytes.begin() + 4, id.bytes.begin() + 4 + id.bytes.at(0)), "SIM380D");
        ComPtr<IOrdanixPlcSimulControl> simul;
        EXPECT_EQ(plc.As(simul), S_OK);
    }
    ASSERT_EQ(platform::CallDllUnregisterServer(KORVEL_SIMSERVER_LIBRARY), S_OK);
    ComPtr<IConnectedPlc> gone;
    // With the entries gone and no class object in this process, nothing is left that could serve
    // the class.
    EXPECT_EQ(CoCreateInstance(CLSID_OrdanixSimulatorServer, nullptr, CLSCTX_INPROC_SERVER, IID_IConnectedPlc,
                               gone.GetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
    // The registry is read by processes with other working directories, so only an absolute path
    // can be registered.
    EXPECT_EQ(RegisterSimulatorServer("relative/path.so"), E_INVALIDARG);
    // Comes after the last object of the library was released, as only an unused library can be
    // unloaded.
    CoFreeUnusedLibraries();
    CoUninitialize();
}
