// Custom interfaces between processes: every kind of parameter of the test definition marshalled from
// its tables to a server program and back, and what a peer's numbers may not make the server do.
#include <gtest/gtest.h>

#include "RawPeer.h"
#include "WireTestObject.h"

#include "platform/com/Com.h"
#include "platform/com/DispatchWire.h"
#include "platform/com/LocalServer.h"
#include "platform/com/SlotMarshal.h"
#include "support/ServingProcess.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using platform::ComPtr;
using platform::Variant;
namespace wire = platform::wire;

namespace {

class LocalInterfaces : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RegisterInterfaceTables(KvWireTestTypeLibImage);
        ASSERT_EQ(CoCreateGuid(&clsid_), S_OK);
        std::string error;
        ASSERT_TRUE(server_.Start({KORVEL_TEST_WIRE_SERVER, "serve", platform::GuidToString(clsid_)}, &error))
            << error;
        ASSERT_TRUE(server_.AwaitLine("ready"));
    }

    ComPtr<IKvWireTest> Connect() {
        ComPtr<IKvWireTest> object;
        EXPECT_EQ(CoCreateInstance(clsid_, nullptr, CLSCTX_LOCAL_SERVER, IID_IKvWireTest,
                                   object.GetVoidAddressOf()),
                  S_OK);
        return object;
    }

    CLSID clsid_{};
    korveltest::ServingProcess server_;
};

TEST_F(LocalInterfaces, ValuesTextsAndRecordsCrossBothWays) {
    ComPtr<IKvWireTest> object = Connect();
    ASSERT_TRUE(object);

    double sum = 0;
    ASSERT_EQ(object->Scalars(-7, 4000000000u, kwFast, -3, 0.5, VARIANT_TRUE, 250, &sum), S_OK);
    EXPECT_DOUBLE_EQ(sum, -7 + 4000000000.0 + 5 - 3 + 0.5 + 1000 + 250);

    LPSTR upper = nullptr;
    BSTR twice = SysAllocString(u"ab");
    LPOLESTR joined = nullptr;
    BSTR plain = SysAllocString(u"čaj");
    ASSERT_EQ(object->Texts("pivo a víno", u"šíře", plain, &upper, &twice, &joined), S_OK);
    EXPECT_STREQ(upper, "PIVO A VíNO");
    EXPECT_EQ(platform::BstrView(twice), u"abab");
    EXPECT_EQ(std::u16string(joined), u"šíře|čaj");
    CoTaskMemFree(upper);
    CoTaskMemFree(joined);
    // Null texts stay null.
    SysFreeString(twice);
    twice = nullptr;
    ASSERT_EQ(object->Texts(nullptr, nullptr, nullptr, &upper, &twice, &joined), S_OK);
    EXPECT_STREQ(upper, "(NULL)");
    ASSERT_NE(twice, nullptr) << "the server's empty text, apart from none";
    EXPECT_EQ(SysStringLen(twice), 0u);
    EXPECT_EQ(std::u16string(joined), u"|null");
    CoTaskMemFree(upper);
    CoTaskMemFree(joined);
    SysFreeString(twice);
    SysFreeString(plain);

    tagKvWirePair byValue{1, 10, "hodnota", 0.25}, one{2, 20, "jedna", 0.5}, both{3, 30, "obe", 1.0}, total{};
    ASSERT_EQ(object->Records(byValue, &one, &both, &total), S_OK);
    EXPECT_EQ(total.Small, 6);
    EXPECT_EQ(total.Big, 60);
    EXPECT_STREQ(total.Name, "hodnota");
    EXPECT_DOUBLE_EQ(total.Ratio, 1.75);
    EXPECT_EQ(both.Big, 60);
    EXPECT_STREQ(both.Name, "both");

    GUID id{}, same{};
    ASSERT_EQ(CoCreateGuid(&id), S_OK);
    Variant value, back;
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(u"v");
    ASSERT_EQ(object->Values(id, value, &same, &back), S_OK);
    EXPECT_EQ(same, id);
    ASSERT_EQ(back.vt, VT_BSTR);
    EXPECT_EQ(platform::BstrView(back.bstrVal), u"v");
}

TEST_F(LocalInterfaces, BuffersAndArraysCrossWithTheirCounts) {
    ComPtr<IKvWireTest> object = Connect();
    ASSERT_TRUE(object);
    const unsigned char send[] = {1, 2, 3, 4, 5};
    unsigned char rec[8];
    std::memset(rec, 0xEE, sizeof rec);
    int recLen = 3;
    ASSERT_EQ(object->Buffers(5, send, &recLen, rec), S_OK);
    EXPECT_EQ(recLen, 3);
    EXPECT_EQ(std::vector<unsigned char>(rec, rec + 4), (std::vector<unsigned char>{5, 4, 3, 0xEE}))
        << "only what the size allows comes back";
    recLen = 2;
    EXPECT_EQ(object->Buffers(-1, send, &recLen, rec), E_INVALIDARG) << "a negative size reaches the method";

    int count = -1;
    int* ids = nullptr;
    LPSTR* names = nullptr;
    ASSERT_EQ(object->Collect(3, &count, &ids, &names), S_OK);
    ASSERT_EQ(count, 3);
    ASSERT_TRUE(ids && names);
    EXPECT_EQ(ids[2], 4);
    EXPECT_STREQ(names[1], "item 1");
    for (int i = 0; i < count; ++i)
        CoTaskMemFree(names[i]);
    CoTaskMemFree(names);
    CoTaskMemFree(ids);
    EXPECT_EQ(object->Collect(-5, &count, &ids, &names), E_INVALIDARG);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids, nullptr);

    unsigned char block[12] = {};
    ASSERT_EQ(object->Fixed(block), S_OK);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[11], 12);
}

// A derived interface is asked for across, the object keeps one identity, interface pointers come back
// as proxies of it, and failures bring their error object.
TEST_F(LocalInterfaces, InterfacesErrorsAndWhatCannotCross) {
    ComPtr<IKvWireTest> object = Connect();
    ASSERT_TRUE(object);
    // An interface pointer out, named by its iid_is parameter, of an interface not had yet: the proxy of
    // the same remote object, found by its identity.
    void* first = nullptr;
    ASSERT_EQ(object->Query(IID_IKvWireMore, &first), S_OK);
    ComPtr<IKvWireMore> viaQuery = ComPtr<IKvWireMore>::Adopt(static_cast<IKvWireMore*>(first));
    EXPECT_TRUE(platform::SameObject(viaQuery.Get(), object.Get()));
    ComPtr<IKvWireMore> more;
    ASSERT_EQ(object.As(more), S_OK);
    EXPECT_EQ(more.Get(), viaQuery.Get()) << "one proxy per remote object and interface";
    double half = 0;
    ASSERT_EQ(more->Half(5, &half), S_OK);
    EXPECT_DOUBLE_EQ(half, 2.5);
    double sum = 0;
    EXPECT_EQ(more->Scalars(1, 1, kwSlow, 1, 1, VARIANT_FALSE, 1, &sum), S_OK) << "a base slot through it";
    EXPECT_DOUBLE_EQ(sum, 3);
    EXPECT_TRUE(platform::SameObject(object.Get(), more.Get()));
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(object.As(dispatch), E_NOINTERFACE);

    EXPECT_EQ(object->Fail(E_ACCESSDENIED), E_ACCESSDENIED);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.GetAddressOf()), S_OK);
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_EQ(platform::BstrView(description), u"Wire failure");
    SysFreeString(description);

    void* asked = nullptr;
    ASSERT_EQ(object->Query(IID_IKvWireMore, &asked), S_OK);
    ComPtr<IKvWireMore> again = ComPtr<IKvWireMore>::Adopt(static_cast<IKvWireMore*>(asked));
    EXPECT_TRUE(platform::SameObject(again.Get(), object.Get()));
    ASSERT_EQ(again->Half(1, &half), S_OK);
    EXPECT_DOUBLE_EQ(half, 0.5);
    asked = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->Query(IID_IClassFactory, &asked), E_NOINTERFACE);
    EXPECT_EQ(asked, nullptr);
}

// A size that would make the server allocate more than a message can hold, a slot past the interface's
// table, or parameters that are not the slot's close that connection before the method runs; the
// server serves the others.
TEST_F(LocalInterfaces, NumbersBeyondTheirCapsCloseTheConnection) {
    ComPtr<IKvWireTest> other = Connect();
    ASSERT_TRUE(other);
    const platform::typelib::InterfaceInfo* itf = platform::marshal::FindInterface(IID_IKvWireTest);
    ASSERT_TRUE(itf);
    const auto slotOf = [&](const char* name) {
        for (int i = 0; i < itf->methodCount; ++i)
            if (std::strcmp(itf->methods[i].name, name) == 0)
                return itf->methods[i].slot;
        return -1;
    };
    const auto payloadOf = [&](const char* name, std::vector<void*> args) {
        std::vector<std::uint8_t> payload;
        const int slot = slotOf(name);
        EXPECT_EQ(platform::marshal::EncodeIn(*platform::marshal::FindSlot(*itf, slot), args.data(), payload),
                  S_OK);
        return payload;
    };
    int sendLen = 0, hugeRec = static_cast<int>(wire::kMaxMessage) + 1, n = 2;
    unsigned char byte = 0;
    unsigned char* send = &byte;
    unsigned char* rec = &byte;
    int* recLen = &hugeRec;
    const std::vector<std::uint8_t> hugeBuffer = payloadOf("Buffers", {&sendLen, &send, &recLen, &rec});
    int fullRec = static_cast<int>(wire::kMaxMessage); // within the cap, but no reply can carry it
    recLen = &fullRec;
    const std::vector<std::uint8_t> fullBuffer = payloadOf("Buffers", {&sendLen, &send, &recLen, &rec});
    int count = 0;
    int* countAt = &count;
    int* ids = nullptr;
    int** idsAt = &ids;
    LPSTR* names = nullptr;
    LPSTR** namesAt = &names;
    std::vector<std::uint8_t> cut = payloadOf("Collect", {&n, &countAt, &idsAt, &namesAt});
    cut.pop_back();
    const struct {
        const char* what;
        std::int32_t slot;
        std::vector<std::uint8_t> payload;
    } cases[] = {
        {"a buffer size beyond the cap", slotOf("Buffers"), hugeBuffer},
        {"a buffer size beyond what a reply carries", slotOf("Buffers"), fullBuffer},
        {"parameters cut short", slotOf("Collect"), cut},
        {"a slot past the table", 3 + itf->methodCount, {}},
        {"a slot of IUnknown", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = rawpeer::Created(clsid_, IID_IKvWireTest);
        ASSERT_GE(fd, 0);
        std::vector<std::uint8_t> body;
        wire::EncodeCall(wire::kFirstExport, IID_IKvWireTest, static_cast<std::uint32_t>(c.slot), c.payload, body);
        rawpeer::Send(fd, body);
        EXPECT_TRUE(rawpeer::Closed(fd));
        ::close(fd);
        double half = 0;
        EXPECT_EQ(other->Scalars(1, 2, kwFast, 3, 4, VARIANT_FALSE, 5, &half), S_OK);
        EXPECT_DOUBLE_EQ(half, 20);
    }
}

// A sink of this process: twice the value, and where and how it was called.
class RecordingSink final : public platform::ComObject<IKvWireSink> {
public:
    HRESULT Notify(int value, int* answer) override {
        thread = std::this_thread::get_id();
        remote = platform::CallCameOverConnection();
        *answer = value * 2;
        return S_OK;
    }
    std::thread::id thread;
    bool remote = false;
};

// The environment calls a client's sink over the client's own connection, also during the client's call:
// the thread waiting for its reply serves it.
TEST_F(LocalInterfaces, SinkIsCalledDuringTheClientsCall) {
    ComPtr<IKvWireTest> object = Connect();
    ASSERT_TRUE(object);
    auto sink = platform::MakeComObject<RecordingSink>();
    ASSERT_EQ(object->Advise(sink.Get()), S_OK);
    int answer = 0;
    ASSERT_EQ(object->Ping(5, &answer), S_OK);
    EXPECT_EQ(answer, 11);
    EXPECT_EQ(sink->thread, std::this_thread::get_id());
    EXPECT_TRUE(sink->remote);
    EXPECT_FALSE(platform::CallCameOverConnection()) << "the mark ends with the call";
    ASSERT_EQ(object->Advise(nullptr), S_OK);
    EXPECT_EQ(object->Ping(5, &answer), E_FAIL);
}

// A sink that calls the object back during each call it gets, one level less each time.
class RecursingSink final : public platform::ComObject<IKvWireSink> {
public:
    HRESULT Notify(int value, int* answer) override {
        *answer = value;
        return value <= 0 ? S_OK : object->Ping(value - 1, answer);
    }
    ComPtr<IKvWireTest> object;
};

// Calls nested into each other across one connection are served up to the cap; beyond it the call gives
// E_OUTOFMEMORY, which comes back through every level, and the connection serves on.
TEST_F(LocalInterfaces, NestedCallsStopAtTheirCap) {
    ComPtr<IKvWireTest> object = Connect();
    ASSERT_TRUE(object);
    auto sink = platform::MakeComObject<RecursingSink>();
    sink->object = object;
    ASSERT_EQ(object->Advise(sink.Get()), S_OK);
    int answer = -1;
    EXPECT_EQ(object->Ping(10, &answer), S_OK);
    EXPECT_EQ(answer, 11) << "every level adds one on its way back";
    EXPECT_EQ(object->Ping(100, &answer), E_OUTOFMEMORY);
    EXPECT_EQ(object->Ping(0, &answer), S_OK);
    EXPECT_EQ(answer, 1);
    sink->object.Reset();
    ASSERT_EQ(object->Advise(nullptr), S_OK);
}

// The class object of a test that serves the object itself: it keeps the last object it made.
class KeepingFactory final : public platform::ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        std::lock_guard lock(mutex);
        made = platform::MakeComObject<wiretest::CWireTest>();
        return made->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    std::mutex mutex;
    ComPtr<wiretest::CWireTest> made;
};

// A client that goes away while the environment calls its sink: the call returns RPC_E_DISCONNECTED at
// once, later calls too, and the end of its connection is told where the environment's objects live,
// with the sink known as a proxy of that connection.
TEST(LocalPeers, DeadClientsSinkAnswersDisconnected) {
    platform::RegisterInterfaceTables(KvWireTestTypeLibImage);
    CLSID clsid{};
    ASSERT_EQ(CoCreateGuid(&clsid), S_OK);
    auto factory = platform::MakeComObject<KeepingFactory>();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    std::mutex mutex;
    std::condition_variable told;
    std::vector<bool> closedWithSink;
    ComPtr<IKvWireSink> sink;
    const DWORD handler = platform::AddConnectionClosedHandler([&](platform::LocalConnectionId id) {
        std::lock_guard lock(mutex);
        closedWithSink.push_back(sink && platform::IsProxyOfConnection(sink.Get(), id));
        told.notify_all();
    });

    korveltest::ServingProcess client;
    ASSERT_TRUE(client.Start({KORVEL_TEST_WIRE_SERVER, "client", platform::GuidToString(clsid)}));
    ASSERT_TRUE(client.AwaitLine("advised"));
    {
        std::lock_guard lock(factory->mutex);
        ASSERT_TRUE(factory->made);
        std::lock_guard told(mutex);
        sink = factory->made->Sink();
    }
    ASSERT_TRUE(sink);
    int answer = 0;
    ASSERT_EQ(factory->made->Ping(4, &answer), S_OK) << "a fire from here reaches the client's sink";
    EXPECT_EQ(answer, 9);

    HRESULT during = S_OK;
    std::thread caller([&] { during = factory->made->Ping(-1, &answer); });
    ASSERT_TRUE(client.AwaitLine("hanging"));
    client->Terminate();
    caller.join();
    EXPECT_EQ(during, RPC_E_DISCONNECTED);
    EXPECT_EQ(sink->Notify(1, &answer), RPC_E_DISCONNECTED);
    {
        std::unique_lock lock(mutex);
        // Connections of earlier tests may close late; the client's is the one its sink still names.
        const auto sinksClosed = [&] { return std::count(closedWithSink.begin(), closedWithSink.end(), true); };
        told.wait_for(lock, std::chrono::seconds(10), [&] { return sinksClosed() != 0; });
        EXPECT_EQ(sinksClosed(), 1) << "the client's connection is told closed once, its sink still known";
        sink.Reset();
    }
    platform::RemoveConnectionClosedHandler(handler);
    client->Wait(5000);
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
}

// Interface pointers as ids for the reply tests: the object sent is id 7 and comes back as itself.
class OnePointer final : public platform::marshal::PointerCodec {
public:
    explicit OnePointer(IUnknown* object) : object_(object) {}
    HRESULT ExportPointer(IUnknown* pointer, const IID&, std::uint32_t& id) override {
        id = pointer ? 7 : 0;
        return S_OK;
    }
    bool ImportPointer(std::uint32_t id, const IID&, void** out) override {
        *out = nullptr;
        if (id != 7)
            return id == 0;
        object_->AddRef();
        *out = object_;
        return true;
    }

private:
    IUnknown* object_;
};

// A reply that turns out broken after some of its outputs were stored (an array, a pointer) leaves the
// caller's outputs holding nothing: what was stored is let go, not left for the caller's clearing to lose.
TEST(LocalInterfaceReplies, BrokenReplyLetsGoOfTheOutputsItStored) {
    platform::RegisterInterfaceTables(KvWireTestTypeLibImage);
    const platform::typelib::InterfaceInfo* itf = platform::marshal::FindInterface(IID_IKvWireTest);
    ASSERT_TRUE(itf);
    const auto method = [&](const char* name) {
        for (int i = 0; i < itf->methodCount; ++i)
            if (std::strcmp(itf->methods[i].name, name) == 0)
                return &itf->methods[i];
        return static_cast<const platform::typelib::MethodInfo*>(nullptr);
    };
    wiretest::CWireTest callee;
    callee.AddRef();

    // Collect(2): the ids arrive whole, the second name is cut short.
    const platform::typelib::MethodInfo* collect = method("Collect");
    ASSERT_TRUE(collect);
    int n = 2, count = 0;
    int* countAt = &count;
    int* ids = nullptr;
    int** idsAt = &ids;
    LPSTR* names = nullptr;
    LPSTR** namesAt = &names;
    void* collectArgs[] = {&n, &countAt, &idsAt, &namesAt};
    std::vector<std::uint8_t> in, out;
    ASSERT_EQ(platform::marshal::EncodeIn(*collect, collectArgs, in), S_OK);
    {
        platform::marshal::CallFrame frame(*collect);
        ASSERT_TRUE(frame.Decode(in));
        ASSERT_EQ(collect->stub(static_cast<IKvWireTest*>(&callee), frame.Args()), S_OK);
        ASSERT_EQ(frame.EncodeOut(out), S_OK);
    }
    out.pop_back();
    EXPECT_FALSE(platform::marshal::DecodeOut(*collect, collectArgs, out));
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(names, nullptr);

    // Query: the object arrives, then a byte more than the slot's outputs.
    const platform::typelib::MethodInfo* query = method("Query");
    ASSERT_TRUE(query);
    auto object = platform::MakeComObject<wiretest::CWireTest>();
    OnePointer pointers(object.Get());
    IID riid = IID_IKvWireTest;
    void* got = nullptr;
    void** gotAt = &got;
    void* queryArgs[] = {&riid, &gotAt};
    std::vector<std::uint8_t> reply = {7, 0, 0, 0, 0};
    EXPECT_FALSE(platform::marshal::DecodeOut(*query, queryArgs, reply, &pointers));
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(object->AddRef(), 2u) << "the reference the broken reply brought is let go";
    object->Release();
    reply.pop_back();
    ASSERT_TRUE(platform::marshal::DecodeOut(*query, queryArgs, reply, &pointers));
    EXPECT_EQ(got, static_cast<IUnknown*>(object.Get()));
    static_cast<IUnknown*>(got)->Release();
}

} // namespace
