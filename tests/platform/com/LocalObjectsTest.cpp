// The objects one connection carries: the export table, its references, the interfaces asked across,
// and what a peer may name.
#include <gtest/gtest.h>

#include "AgileObject.h"
#include "RawPeer.h"
#include "support/ServingThread.h"

#include "platform/com/Com.h"
#include "platform/com/DispatchWire.h"
#include "platform/com/LocalServer.h"
#include "platform/com/LocalTransport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using platform::ComPtr;
using platform::Variant;
namespace wire = platform::wire;

namespace {

std::atomic<int> liveObjects{0};

// An object reached by its dispatch ids alone, without type information or names.
class ByIdOnly : public platform::ComObject<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** p) override {
        *p = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
};

// Member 1 tells whether the call came over a connection.
class Marked final : public ByIdOnly {
public:
    Marked() { ++liveObjects; }
    ~Marked() override { --liveObjects; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (member != 1 || !result)
            return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_BOOL;
        result->boolVal = platform::CallCameOverConnection() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

class LocalObjects : public ::testing::Test {
protected:
    void SetUp() override {
        // An earlier test's proxies are released over their connection after it ended: count from none.
        for (int i = 0; i < 500 && liveObjects != 0; ++i)
            ::usleep(10000);
        ASSERT_EQ(liveObjects, 0) << "an object of an earlier test never went";
        ASSERT_EQ(CoCreateGuid(&clsid_), S_OK);
        classObject_ = platform::MakeComObject<platform::ClassFactory<Marked>>();
        ASSERT_EQ(CoRegisterClassObject(clsid_, classObject_.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie_),
                  S_OK);
    }
    void TearDown() override { CoRevokeClassObject(cookie_); }

    int Created(const IID& iid = IID_IDispatch) {
        const int fd = rawpeer::Created(clsid_, iid);
        EXPECT_GE(fd, 0);
        return fd;
    }
    // An object of the class over a connection (a request in the process would be answered directly).
    ComPtr<IUnknown> Remote(const IID& iid) {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(platform::comimpl::GetLocalClassObject(clsid_, IID_IClassFactory, factory.GetVoidAddressOf()),
                  S_OK);
        ComPtr<IUnknown> object;
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, iid, object.GetVoidAddressOf()), S_OK);
        }
        return object;
    }
    static VARIANT_BOOL AskMark(IDispatch* object) {
        Variant result;
        EXPECT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), S_OK);
        return result.vt == VT_BOOL ? result.boolVal : VARIANT_BOOL(1);
    }

    CLSID clsid_{};
    ComPtr<IClassFactory> classObject_;
    DWORD cookie_ = 0;
};

// An object made for IUnknown gives its IDispatch through a query across; the call it carries is
// marked as one from another process, a call in the process is not.
TEST_F(LocalObjects, InterfacesAreAskedAcrossAndCallsAreMarked) {
    ComPtr<IUnknown> unknown = Remote(IID_IUnknown);
    ASSERT_TRUE(unknown);
    ComPtr<IDispatch> object;
    ASSERT_EQ(unknown.As(object), S_OK);
    EXPECT_EQ(AskMark(object.Get()), VARIANT_TRUE);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(object.As(identity), S_OK);
    EXPECT_EQ(identity.Get(), unknown.Get()) << "one proxy is the object's identity";
    ComPtr<IClassFactory> notCarried;
    EXPECT_EQ(unknown.As(notCarried), E_NOINTERFACE);
    EXPECT_EQ(AskMark(object.Get()), VARIANT_TRUE) << "a refused query keeps the connection";

    ComPtr<IDispatch> direct;
    ASSERT_EQ(classObject_->CreateInstance(nullptr, IID_IDispatch, direct.GetVoidAddressOf()), S_OK);
    EXPECT_EQ(AskMark(direct.Get()), VARIANT_FALSE);
    EXPECT_FALSE(platform::CallCameOverConnection());
}

// The references the peer holds go with its releases: the object lives while any is held and goes with
// the last, and the connection with it.
TEST_F(LocalObjects, ReleasesLetTheObjectGoWithTheLast) {
    const int fd = Created(IID_IUnknown);
    std::vector<std::uint8_t> body;
    wire::EncodeQueryInterface(wire::kFirstExport, IID_IDispatch, body);
    rawpeer::Send(fd, body);
    wire::Reply reply;
    ASSERT_TRUE(rawpeer::Receive(fd, reply));
    ASSERT_EQ(reply.kind, wire::Kind::QueryReply);
    ASSERT_EQ(reply.hr, S_OK);
    const std::uint32_t dispatch = reply.object;
    EXPECT_NE(dispatch, wire::kFirstExport);
    rawpeer::Send(fd, body); // the same interface again: the same export, one reference more
    ASSERT_TRUE(rawpeer::Receive(fd, reply));
    EXPECT_EQ(reply.object, dispatch);
    EXPECT_EQ(liveObjects, 1);

    wire::EncodeRelease(body, wire::kFirstExport, 1);
    rawpeer::Send(fd, body);
    wire::EncodeRelease(body, dispatch, 1);
    rawpeer::Send(fd, body);
    EXPECT_EQ(liveObjects, 1) << "one reference to IDispatch is still held";
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(wire::EncodeInvoke(1, IID_NULL, 0, DISPATCH_METHOD, none, true, false, nullptr, body, dispatch),
              S_OK);
    rawpeer::Send(fd, body);
    ASSERT_TRUE(rawpeer::Receive(fd, reply));
    EXPECT_EQ(reply.kind, wire::Kind::InvokeReply);
    EXPECT_EQ(reply.result->boolVal, VARIANT_TRUE);
    wire::EncodeRelease(body, dispatch, 1);
    rawpeer::Send(fd, body);
    EXPECT_TRUE(rawpeer::Closed(fd)) << "nothing is left to call";
    ::close(fd);
    for (int i = 0; i < 500 && liveObjects != 0; ++i)
        ::usleep(10000);
    EXPECT_EQ(liveObjects, 0);
}

// What names no export of the connection, calls one through an interface it is not, goes past the
// interface's table or lets go of more than was given closes that connection; the others are served.
TEST_F(LocalObjects, WhatThePeerWasNotGivenClosesItsConnection) {
    ComPtr<IDispatch> other;
    ASSERT_EQ(Remote(IID_IDispatch).As(other), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    std::vector<std::uint8_t> unknownExport, overRelease, unknownRelease, addRefUnknown, queryUnknown,
        pastTable, wrongInterface;
    ASSERT_EQ(wire::EncodeInvoke(1, IID_NULL, 0, DISPATCH_METHOD, none, true, false, nullptr, unknownExport, 7),
              S_OK);
    wire::EncodeRelease(overRelease, wire::kFirstExport, 2);
    wire::EncodeRelease(unknownRelease, 9, 1);
    wire::EncodeAddRef(addRefUnknown, 9, 1);
    wire::EncodeQueryInterface(9, IID_IDispatch, queryUnknown);
    ASSERT_EQ(wire::EncodeInvoke(1, IID_NULL, 0, DISPATCH_METHOD, none, true, false, nullptr, pastTable), S_OK);
    pastTable[29] = 7; // the slot after Invoke
    wrongInterface = pastTable;
    wrongInterface[29] = static_cast<std::uint8_t>(wire::kSlotInvoke);
    wrongInterface[13] ^= 1; // the interface id of the call
    const struct {
        const char* what;
        IID iid;
        std::vector<std::uint8_t> body;
    } cases[] = {
        {"call on an unknown export", IID_IDispatch, unknownExport},
        {"more released than held", IID_IDispatch, overRelease},
        {"release of an unknown export", IID_IDispatch, unknownRelease},
        {"reference to an unknown export", IID_IDispatch, addRefUnknown},
        {"query of an unknown export", IID_IDispatch, queryUnknown},
        {"slot past the table", IID_IDispatch, pastTable},
        {"call through another interface", IID_IDispatch, wrongInterface},
        {"IDispatch's slot on an IUnknown export", IID_IUnknown,
         [&] {
             std::vector<std::uint8_t> b;
             wire::EncodeInvoke(1, IID_NULL, 0, DISPATCH_METHOD, none, true, false, nullptr, b);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = Created(c.iid);
        rawpeer::Send(fd, c.body);
        EXPECT_TRUE(rawpeer::Closed(fd));
        ::close(fd);
        EXPECT_EQ(AskMark(other.Get()), VARIANT_TRUE);
    }
}

// The new messages decode only whole and as the encoder writes them; what is not a message of the
// protocol is refused.
TEST(DispatchWire, ObjectMessagesRoundTrip) {
    std::vector<std::vector<std::uint8_t>> bodies(5);
    wire::EncodeCreate(bodies[0], IID_IUnknown);
    wire::EncodeQueryInterface(3, IID_IDispatch, bodies[1]);
    wire::EncodeAddRef(bodies[2], 4, 2);
    wire::EncodeRelease(bodies[3], 5, 3);
    const LPOLESTR name = const_cast<LPOLESTR>(u"Jméno");
    ASSERT_EQ(wire::EncodeNames(IID_NULL, 1029, &name, 1, bodies[4], 6), S_OK);
    const std::uint32_t objects[] = {wire::kFirstExport, 3, 4, 5, 6};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(i);
        wire::Request request;
        for (std::size_t n = 0; n < bodies[i].size(); ++n)
            ASSERT_FALSE(wire::DecodeRequest(std::span(bodies[i].data(), n), request)) << n;
        ASSERT_TRUE(wire::DecodeRequest(bodies[i], request));
        EXPECT_EQ(request.object, objects[i]);
        std::vector<std::uint8_t> again;
        ASSERT_EQ(wire::EncodeRequest(request, again), S_OK);
        EXPECT_EQ(again, bodies[i]);
    }
    wire::Request request;
    ASSERT_TRUE(wire::DecodeRequest(bodies[0], request));
    EXPECT_EQ(request.iid, IID_IUnknown);
    EXPECT_EQ(request.version, wire::kVersion);
    ASSERT_TRUE(wire::DecodeRequest(bodies[4], request));
    EXPECT_EQ(request.kind, wire::Kind::Call);
    EXPECT_EQ(request.slot, wire::kSlotGetIDsOfNames);
    EXPECT_EQ(request.lcid, 1029u);

    std::vector<std::uint8_t> noCount;
    wire::EncodeRelease(noCount, 5, 1);
    noCount[5] = 0; // a release of no reference
    EXPECT_FALSE(wire::DecodeRequest(noCount, request));
    std::vector<std::uint8_t> oldCreate = {1, 1, 0}; // the first version's creation
    EXPECT_FALSE(wire::DecodeRequest(oldCreate, request));

    wire::Reply reply;
    reply.kind = wire::Kind::QueryReply;
    reply.object = 8;
    std::vector<std::uint8_t> body, again;
    ASSERT_EQ(wire::EncodeReply(reply, body), S_OK);
    for (std::size_t n = 0; n < body.size(); ++n)
        ASSERT_FALSE(wire::DecodeReply(std::span(body.data(), n), reply));
    ASSERT_TRUE(wire::DecodeReply(body, reply));
    EXPECT_EQ(reply.object, 8u);
    ASSERT_EQ(wire::EncodeReply(reply, again), S_OK);
    EXPECT_EQ(again, body);
    reply.hr = E_NOINTERFACE; // a failed query names no export
    ASSERT_EQ(wire::EncodeReply(reply, body), S_OK);
    EXPECT_FALSE(wire::DecodeReply(body, reply));
}

// A handler removed while a connection's end is being told is not called after its removal, and the
// removal of one that is running returns once it has, so what it uses may go right after; a handler
// may remove itself.
TEST_F(LocalObjects, ARemovedClosedHandlerIsNeitherRunningNorCalledAgain) {
    std::mutex mutex;
    std::condition_variable changed;
    platform::LocalConnectionId ending = 0; // the connection whose end the first handler holds up
    bool go = false, firstReturned = false, thirdRemovedItself = false;
    int secondCalls = 0;
    DWORD third = 0;
    const DWORD first = platform::AddConnectionClosedHandler([&](platform::LocalConnectionId id) {
        std::unique_lock lock(mutex);
        if (ending != 0)
            return;
        ending = id;
        changed.notify_all();
        changed.wait(lock, [&] { return go; });
        firstReturned = true;
    });
    const DWORD second = platform::AddConnectionClosedHandler([&](platform::LocalConnectionId id) {
        std::lock_guard lock(mutex);
        secondCalls += id == ending;
    });
    {
        std::lock_guard lock(mutex);
        third = platform::AddConnectionClosedHandler([&](platform::LocalConnectionId id) {
            DWORD self = 0;
            {
                std::lock_guard lock(mutex);
                if (id != ending)
                    return;
                self = third;
            }
            platform::RemoveConnectionClosedHandler(self);
            std::lock_guard lock(mutex);
            thirdRemovedItself = true;
            changed.notify_all();
        });
    }

    ::close(Created());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return ending != 0; }));
    }
    platform::RemoveConnectionClosedHandler(second);
    {
        std::lock_guard lock(mutex);
        go = true;
        changed.notify_all();
    }
    platform::RemoveConnectionClosedHandler(first);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(firstReturned) << "the removal returned while the handler ran";
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return thirdRemovedItself; }));
        EXPECT_EQ(secondCalls, 0) << "called after its removal";
    }
    platform::RemoveConnectionClosedHandler(third); // gone already: nothing
}

std::thread::id servingThreadId;

// Member 1 tells whether the call runs on the serving thread.
class ThreadTelling : public ByIdOnly {
public:
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        result->vt = VT_BOOL;
        result->boolVal = std::this_thread::get_id() == servingThreadId ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

// Calls to an agile object run on the connection's own thread, so that one waiting long never holds the
// serving thread; the others go through the call runner. Proxies answer IMarshal themselves.
TEST(LocalThreads, AgileObjectsAreCalledOnTheConnectionsThread) {
    // Kept to the end of the program: a connection's last cleanup may still come after the test.
    static auto* serving = new servingthread::ServingThread;
    servingThreadId = serving->Id();
    platform::SetLocalServerCallRunner([](const std::function<void()>& call) { serving->Run(call); });
    const auto remoteAnswer = [](IClassFactory* classObject) {
        CLSID clsid{};
        CoCreateGuid(&clsid);
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(clsid, classObject, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(platform::comimpl::GetLocalClassObject(clsid, IID_IClassFactory, factory.GetVoidAddressOf()), S_OK);
        ComPtr<IDispatch> object;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.GetVoidAddressOf()), S_OK);
        Variant result;
        EXPECT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), S_OK);
        EXPECT_TRUE(platform::AnswersIMarshal(object.Get()));
        object.Reset();
        factory.Reset();
        CoRevokeClassObject(cookie);
        return result.boolVal;
    };
    auto plain = platform::MakeComObject<platform::ClassFactory<ThreadTelling>>();
    auto agile = platform::MakeComObject<platform::ClassFactory<agileobject::Agile<ThreadTelling>>>();
    EXPECT_EQ(remoteAnswer(plain.Get()), VARIANT_TRUE);
    EXPECT_EQ(remoteAnswer(agile.Get()), VARIANT_FALSE);
    platform::SetLocalServerCallRunner(nullptr);
}

} // namespace
