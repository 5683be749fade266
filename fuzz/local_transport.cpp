// The local transport's serving of a connection: what a client process of the same user sends on the
// class's socket, in pieces as the input cuts it, against the server of a class object this process
// registered for CLSCTX_LOCAL_SERVER. Every reply that comes back is a whole frame holding a reply,
// the server ends the connection once the client has stopped sending, and afterwards a well-behaved
// client still gets its object and its answer over the socket.
// Input: a control byte (bit 0 the client closes at once instead of half-closing and reading the
// replies; bits 1-7 the size of the pieces, 0 all at once), then the bytes the client sends.
// A control byte 0xFE makes the client one that keeps to the turns of the protocol: the input is its
// messages (each a 16-bit little-endian length and the body); it waits for the reply of each request,
// and answers each call the server makes to it meanwhile (to the objects it passed, a sink called
// back during a call) with its next message. The served object answers the test definition's custom
// interfaces too, so calls carry every kind of parameter and interface pointers both ways.
// A control byte 0xFF turns the sides round: this process is the client of a server process whose
// messages come from the input (in the same form), answering each request with the next one, or
// calling the client's objects back first, and the environment's class object and proxies read them:
// the object, the names, calls with by-reference arguments, a result, exception and argument-error
// requests, every slot of the custom interfaces with a sink passed and called back, and what a broken
// reply leaves.
// In both scripted forms a reply whose call id is 0 answers the call it follows, and a call whose
// parent is 0xFFFFFFFF is made during that call, as a peer that keeps to the turns numbers them.
#include "FuzzSupport.h"
#include "SampleCall.h"

#include "platform/com/BStr.h"
#include "platform/com/Com.h"
#include "platform/com/DispatchWire.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/LocalServer.h"
#include "platform/com/LocalTransport.h"
#include "platform/com/WireTestObject.h"
#include "platform/win/KvByteOrder.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr DISPID kEcho = 1;
constexpr DISPID kFail = 2, kThrow = 3, kSelf = 4;

// Echo(value): the value back. Like any server's object it also fails: Fail raises an exception (and
// leaves an error object), Throw throws, Self returns the object itself, which no wire carries; any
// other member is not there.
class EchoObject final : public platform::ComObject<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return count ? S_OK : E_INVALIDARG;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            const bool echo = i == 0 && names[i] && std::u16string_view(names[i]) == u"Echo";
            ids[i] = echo ? kEcho : DISPID_UNKNOWN;
            if (!echo)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT*) override
    {
        if (member == kFail) {
            platform::ComPtr<ICreateErrorInfo> create;
            platform::ComPtr<IErrorInfo> info;
            std::u16string source = u"Echo", description = u"failed";
            if (SUCCEEDED(CreateErrorInfo(create.GetAddressOf()))) {
                create->SetSource(source.data());
                create->SetDescription(description.data());
                create.As(info);
                SetErrorInfo(0, info.Get());
            }
            if (!exception)
                return E_FAIL;
            *exception = EXCEPINFO{};
            exception->bstrSource = platform::BstrFromUtf8("Echo");
            exception->bstrDescription = platform::BstrFromUtf8("failed");
            exception->scode = E_FAIL;
            return DISP_E_EXCEPTION;
        }
        if (member == kThrow)
            throw std::runtime_error("object fault");
        if (member == kSelf && result) {
            VariantInit(result);
            result->vt = VT_DISPATCH;
            result->pdispVal = this;
            AddRef();
            return S_OK;
        }
        if (member != kEcho)
            return DISP_E_MEMBERNOTFOUND;
        if (!params || params->cArgs != 1)
            return DISP_E_BADPARAMCOUNT;
        return result ? VariantCopyInd(result, &params->rgvarg[0]) : S_OK;
    }
};

class EchoFactory final : public platform::ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The test definition's object for its custom interfaces, else the dispatch object.
        if (riid == IID_IKvWireTest || riid == IID_IKvWireMore)
            return platform::MakeComObject<wiretest::CWireTest>()->QueryInterface(riid, ppv);
        return platform::MakeComObject<EchoObject>()->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// The custom interfaces both sides announce.
const korvel_fuzz::SlotTables& WireTables()
{
    static const korvel_fuzz::SlotTables tables{&KvWireTestTypeLibImage};
    return tables;
}

struct Served {
    Served()
    {
        WireTables();
#ifndef KORVEL_FUZZ_REPLAY
        // The fuzzing process's sockets in a folder of its own (the replay's test program has one).
        static korvel_fuzz::ScratchFolder runtime("korvel-fuzz-run");
        setenv("XDG_RUNTIME_DIR", runtime.dir.c_str(), 1);
#endif
        if (CoCreateGuid(&clsid) != S_OK ||
            CoRegisterClassObject(clsid, platform::MakeComObject<EchoFactory>().Get(), CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie) != S_OK)
            std::abort();
        path = platform::LocalServerSocketPath(clsid);
    }
    ~Served() { CoRevokeClassObject(cookie); }
    CLSID clsid{};
    DWORD cookie = 0;
    std::string path;
};

int Connect(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    path.copy(addr.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes; false when it keeps the connection beyond the wait.
bool ReadUntilClosed(int fd, std::vector<std::uint8_t>& received)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::uint8_t chunk[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return true; // closed (or reset by a server that dropped the connection)
        received.insert(received.end(), chunk, chunk + n);
    }
}

// The frames of what came back, each a reply; false at the first that is not.
bool WholeReplies(const std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uint32_t length = 0;
        if (bytes.size() - at < 4 || !platform::wire::ReadFrameHeader(bytes.data() + at, length) ||
            bytes.size() - at - 4 < length)
            return false;
        platform::wire::Reply reply;
        if (!platform::wire::DecodeReply(std::span<const std::uint8_t>(bytes.data() + at + 4, length), reply))
            return false;
        at += 4 + length;
    }
    return true;
}

// A client as the environment's proxy is one: the object, then Echo(42).
bool ServerStillServes(const CLSID& clsid)
{
    platform::ComPtr<IClassFactory> factory;
    if (platform::comimpl::GetLocalClassObject(clsid, IID_IClassFactory, factory.GetVoidAddressOf()) != S_OK)
        return false;
    platform::ComPtr<IDispatch> object;
    if (factory->CreateInstance(nullptr, IID_IDispatch, object.GetVoidAddressOf()) != S_OK || !object)
        return false;
    platform::Variant arg, result;
    arg.vt = VT_I4;
    arg.lVal = 42;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    return object->Invoke(kEcho, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr) == S_OK &&
           result.vt == VT_I4 && result.lVal == 42;
}

// Whether a body is a whole message of either side.
bool IsMessage(const std::vector<std::uint8_t>& body)
{
    platform::wire::Reply reply;
    platform::wire::Request request;
    return platform::wire::DecodeReply(body, reply) || platform::wire::DecodeRequest(body, request);
}

// One end of a connection as a scripted peer keeps its turns: the input's messages (each a 16-bit
// length and the body) sent framed, the next one as the answer to each call of the other side.
class ScriptedPeer {
public:
    using Clock = std::chrono::steady_clock;
    ScriptedPeer(int fd, korvel_fuzz::Input& messages, Clock::time_point deadline)
        : fd_(fd), messages_(messages), deadline_(deadline)
    {
    }

    // The input's next message; false when none is left.
    bool Next(std::vector<std::uint8_t>& body)
    {
        if (messages_.RestSize() < 2)
            return false;
        const std::size_t length = messages_.Word(); // read before the size that is left is taken
        const std::size_t n = std::min(length, messages_.RestSize());
        body.assign(messages_.Rest(), messages_.Rest() + n);
        for (std::size_t i = 0; i < n; ++i)
            messages_.Byte();
        return true;
    }

    bool Send(const std::vector<std::uint8_t>& body)
    {
        std::vector<std::uint8_t> frame;
        platform::wire::AppendFrameHeader(static_cast<std::uint32_t>(body.size()), frame);
        frame.insert(frame.end(), body.begin(), body.end());
        return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    }

    // The other side's next message, which must be whole; false at the end of the connection or past the
    // deadline.
    bool Receive(std::vector<std::uint8_t>& body)
    {
        std::uint8_t header[4];
        std::uint32_t length = 0;
        if (!ReadExactly(header, 4) || !platform::wire::ReadFrameHeader(header, length))
            return false;
        body.resize(length);
        if (!ReadExactly(body.data(), length))
            return false;
        KORVEL_FUZZ_CHECK(IsMessage(body));
        return true;
    }

    // The requests that want an answer: the creation, calls and queries; and the call id they carry.
    static bool IsCall(const std::vector<std::uint8_t>& body)
    {
        return platform::wire::HasReply(body) ||
               (!body.empty() && body[0] == static_cast<std::uint8_t>(platform::wire::Kind::Create));
    }
    static std::uint32_t CallIdOf(const std::vector<std::uint8_t>& body)
    {
        return platform::wire::HasReply(body) ? KvLoadLE32(body.data() + 1) : 0;
    }

    // Answers the other side's call: calls of this side's made during it first, then the reply. False
    // when the input has no answer left or the connection ended.
    bool Answer(std::uint32_t call, int depth)
    {
        std::vector<std::uint8_t> body;
        while (Next(body)) {
            Number(body, call);
            if (!Send(body))
                return false;
            if (platform::wire::IsReply(body))
                return true;
            if (platform::wire::HasReply(body) && !AwaitReply(depth + 1))
                return false;
        }
        return false;
    }

    // Reads until the reply comes, answering the other side's calls made meanwhile.
    bool AwaitReply(int depth)
    {
        if (depth > 8)
            return false;
        std::vector<std::uint8_t> body;
        while (Receive(body)) {
            if (platform::wire::IsReply(body))
                return true;
            if (IsCall(body) && !Answer(CallIdOf(body), depth))
                return false;
        }
        return false;
    }

    bool TimedOut() const { return timedOut_; }

private:
    // A reply with call id 0 answers the call it follows; a call with parent 0xFFFFFFFF is made during it.
    static void Number(std::vector<std::uint8_t>& body, std::uint32_t call)
    {
        using platform::wire::Kind;
        if (platform::wire::IsReply(body) && body.size() >= 9 && body[0] != static_cast<std::uint8_t>(Kind::CreateReply) &&
            KvLoadLE32(body.data() + 5) == 0)
            KvStoreLE32(body.data() + 5, call);
        else if (platform::wire::HasReply(body) && KvLoadLE32(body.data() + 5) == 0xFFFFFFFFu)
            KvStoreLE32(body.data() + 5, call);
    }

    bool ReadExactly(std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            if (left <= 0) {
                timedOut_ = true;
                return false;
            }
            pollfd q{fd_, POLLIN, 0};
            if (::poll(&q, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0)
                continue;
            const ssize_t r = ::recv(fd_, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }

    int fd_;
    korvel_fuzz::Input& messages_;
    Clock::time_point deadline_;
    bool timedOut_ = false;
};

// A client process that keeps to the turns: each of the input's messages sent, the reply of each
// request awaited, the server's calls to it answered; then it stops sending and reads to the end.
void RunTurnClient(const Served& served, korvel_fuzz::Input& messages)
{
    const int fd = Connect(served.path);
    KORVEL_FUZZ_CHECK(fd >= 0);
    if (fd < 0)
        return;
    ScriptedPeer peer(fd, messages, ScriptedPeer::Clock::now() + std::chrono::seconds(5));
    std::vector<std::uint8_t> body;
    while (peer.Next(body))
        if (!peer.Send(body) || (ScriptedPeer::IsCall(body) && !peer.AwaitReply(0)))
            break;
    KORVEL_FUZZ_CHECK(!peer.TimedOut());
    ::shutdown(fd, SHUT_WR);
    std::vector<std::uint8_t> rest;
    KORVEL_FUZZ_CHECK(ReadUntilClosed(fd, rest));
    ::close(fd);
    KORVEL_FUZZ_CHECK(ServerStillServes(served.clsid));
}

// A server process of another class, as the client meets it: the socket of the class, and per
// connection the input's next message as the answer to each request (none for references), the
// connection closed when the input has no answer left.
class ScriptedServer {
public:
    explicit ScriptedServer(const std::string& path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, std::min(path.size(), sizeof addr.sun_path - 1));
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(path.c_str());
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::chmod(path.c_str(), 0600) != 0 || ::listen(listener_, 4) != 0)
            std::abort();
    }

    // Serves the client's connections from the messages until Stop.
    void Start(korvel_fuzz::Input& messages)
    {
        stop_ = false;
        thread_ = std::thread([this, &messages] { Serve(messages); });
    }
    // Ends the connection being served too (a client that still holds objects keeps it open).
    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            if (active_ >= 0)
                ::shutdown(active_, SHUT_RDWR);
        }
        thread_.join();
    }

private:
    void Serve(korvel_fuzz::Input& messages)
    {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stop_)
                    return;
            }
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                active_ = fd;
                if (stop_)
                    ::shutdown(fd, SHUT_RDWR);
            }
            ScriptedPeer peer(fd, messages, ScriptedPeer::Clock::now() + std::chrono::seconds(30));
            std::vector<std::uint8_t> body;
            while (peer.Receive(body))
                if (ScriptedPeer::IsCall(body) && !peer.Answer(ScriptedPeer::CallIdOf(body), 0))
                    break;
            {
                std::lock_guard lock(mutex_);
                active_ = -1;
            }
            ::close(fd);
        }
    }

    int listener_ = -1;
    std::mutex mutex_;
    bool stop_ = false;
    int active_ = -1;
    std::thread thread_;
};

// A client's sink: twice the value.
class Sink final : public platform::ComObject<IKvWireSink> {
public:
    HRESULT Notify(int value, int* answer) override
    {
        *answer = value * 2;
        return S_OK;
    }
};

// Every slot of the test definition's interfaces as a client calls them, whatever came back let go.
void CallEverySlot(IKvWireMore* object)
{
    double sum = 0;
    object->Scalars(1, 2, kwFast, 3, 4.5, VARIANT_TRUE, 6, &sum);

    LPSTR upper = nullptr;
    BSTR twice = SysAllocString(u"ab");
    LPOLESTR joined = nullptr;
    BSTR plain = SysAllocString(u"plain");
    object->Texts("text", u"wide", plain, &upper, &twice, &joined);
    CoTaskMemFree(upper);
    SysFreeString(twice);
    CoTaskMemFree(joined);
    SysFreeString(plain);

    tagKvWirePair byValue{1, 2, "pair", 0.5}, one{3, 4, "one", 1.5}, both{5, 6, "both", 2.5}, pairSum{};
    object->Records(byValue, &one, &both, &pairSum);

    unsigned char send[4] = {1, 2, 3, 4}, rec[4] = {};
    int recLen = 4;
    object->Buffers(4, send, &recLen, rec);

    int count = 0;
    int* ids = nullptr;
    LPSTR* names = nullptr;
    object->Collect(3, &count, &ids, &names);
    for (int i = 0; names && i < count; ++i)
        CoTaskMemFree(names[i]);
    CoTaskMemFree(names);
    CoTaskMemFree(ids);

    unsigned char block[12] = {};
    object->Fixed(block);

    GUID same{};
    platform::Variant value, back;
    value.vt = VT_BSTR;
    value.bstrVal = platform::BstrFromUtf8("value");
    object->Values(IID_IKvWireSink, value, &same, &back);

    object->Fail(E_FAIL);
    SetErrorInfo(0, nullptr);

    void* other = nullptr;
    if (SUCCEEDED(object->Query(IID_IKvWireTest, &other)) && other)
        static_cast<IUnknown*>(other)->Release();

    auto sink = platform::MakeComObject<Sink>();
    object->Advise(sink.Get());
    int answer = 0;
    object->Ping(5, &answer);
    double half = 0;
    object->Half(3, &half);
}

// The client's side: the object made (or not) as the replies say, every call answering whatever came
// back, every string and error object it hands over freed (the sanitizer's leak check).
void RunClient(const CLSID& clsid, korvel_fuzz::Input& replies)
{
    static ScriptedServer server(platform::LocalServerSocketPath(clsid));
    server.Start(replies);
    platform::ComPtr<IClassFactory> factory;
    if (platform::comimpl::GetLocalClassObject(clsid, IID_IClassFactory, factory.GetVoidAddressOf()) == S_OK) {
        // What the class object refuses without asking the server.
        platform::ComPtr<IUnknown> refused;
        static constexpr IID kUndescribed = platform::MakeGuid("3C9F2E51-7A0B-4D6E-8F14-92B5C07DE1A8");
        KORVEL_FUZZ_CHECK(factory->CreateInstance(nullptr, kUndescribed, refused.GetVoidAddressOf()) ==
                              E_NOINTERFACE && !refused);
        KORVEL_FUZZ_CHECK(factory->CreateInstance(factory.Get(), IID_IDispatch, refused.GetVoidAddressOf()) ==
                              CLASS_E_NOAGGREGATION && !refused);
        KORVEL_FUZZ_CHECK(factory->CreateInstance(nullptr, IID_IDispatch, nullptr) == E_POINTER);
        KORVEL_FUZZ_CHECK(factory->LockServer(TRUE) == S_OK);

        platform::ComPtr<IDispatch> object;
        const HRESULT created = factory->CreateInstance(nullptr, IID_IDispatch, object.GetVoidAddressOf());
        KORVEL_FUZZ_CHECK((created == S_OK) == (object != nullptr));
        if (object) {
            // Type information does not travel: the proxy answers for it itself.
            UINT infos = 1;
            KORVEL_FUZZ_CHECK(object->GetTypeInfoCount(&infos) == S_OK && infos == 0);
            ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
            KORVEL_FUZZ_CHECK(object->GetTypeInfo(0, 0, &info) == DISP_E_BADINDEX && info == nullptr);
            std::u16string echo = u"Echo", other = u"Other";
            LPOLESTR names[2] = {echo.data(), other.data()};
            DISPID ids[2] = {0, 0};
            object->GetIDsOfNames(IID_NULL, names, 2, 0, ids);

            // Echo(7, [in, out] 5, [in, out] "text") with a result, an exception and an argument error.
            platform::Variant args[3];
            args[2].vt = VT_I4;
            args[2].lVal = 7;
            LONG count = 5;
            args[1].vt = VT_I4 | VT_BYREF;
            args[1].byref = &count;
            BSTR text = platform::BstrFromUtf8("text");
            args[0].vt = VT_BSTR | VT_BYREF;
            args[0].byref = &text;
            DISPPARAMS params{args, nullptr, 3, 0};
            platform::Variant result;
            EXCEPINFO exception{};
            UINT argErr = 0;
            object->Invoke(kEcho, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, &argErr);
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrHelpFile);
            SysFreeString(text);
            args[0].vt = VT_EMPTY;
            args[1].vt = VT_EMPTY;
            // A call that wants nothing back: a reply with outputs or an exception breaks the connection.
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            object->Invoke(kEcho, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
            object->Invoke(kEcho, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
            // Another interface of the same object, asked across.
            platform::ComPtr<IKvWireTest> custom;
            if (SUCCEEDED(object->QueryInterface(IID_IKvWireTest, custom.GetVoidAddressOf())) && custom) {
                double sum = 0;
                custom->Scalars(1, 2, kwSlow, 3, 4, VARIANT_FALSE, 5, &sum);
            }
            SetErrorInfo(0, nullptr);
        }
        object.Reset();

        // The custom interfaces' object on a connection of its own.
        platform::ComPtr<IKvWireMore> more;
        if (factory->CreateInstance(nullptr, IID_IKvWireMore, more.GetVoidAddressOf()) == S_OK && more) {
            CallEverySlot(more.Get());
            SetErrorInfo(0, nullptr);
        }
    }
    factory.Reset();
    server.Stop();
}

} // namespace

KORVEL_FUZZ_TARGET
{
    static Served served;
    if (size == 0)
        return 0;
    if (data[0] == 0xFE) {
        korvel_fuzz::Input messages(data + 1, size - 1);
        RunTurnClient(served, messages);
        return 0;
    }
    if (data[0] == 0xFF) {
        // The class of the server process: any other than the one this process serves.
        static const CLSID other = [] {
            CLSID id{};
            if (CoCreateGuid(&id) != S_OK)
                std::abort();
            return id;
        }();
        korvel_fuzz::Input replies(data + 1, size - 1);
        RunClient(other, replies);
        return 0;
    }
    const bool abrupt = (data[0] & 1) != 0;
    const std::size_t piece = data[0] >> 1;
    const int fd = Connect(served.path);
    KORVEL_FUZZ_CHECK(fd >= 0);
    if (fd < 0)
        return 0;
    // The input is smaller than the socket's buffers, so sending never waits for the server to read.
    bool sent = true;
    for (std::size_t at = 1; sent && at < size;) {
        const std::size_t n = piece == 0 ? size - at : std::min(piece, size - at);
        sent = ::send(fd, data + at, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
        at += n;
    }
    if (!abrupt) {
        ::shutdown(fd, SHUT_WR);
        std::vector<std::uint8_t> received;
        KORVEL_FUZZ_CHECK(ReadUntilClosed(fd, received));
        KORVEL_FUZZ_CHECK(WholeReplies(received));
    }
    ::close(fd);
    KORVEL_FUZZ_CHECK(ServerStillServes(served.clsid));
    return 0;
}
