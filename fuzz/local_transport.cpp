// The local transport's serving of a connection: what a client process of the same user sends on the
// class's socket, in pieces as the input cuts it, against the server of a class object this process
// registered for CLSCTX_LOCAL_SERVER. Every reply that comes back is a whole frame holding a reply,
// the server ends the connection once the client has stopped sending, and afterwards a well-behaved
// client still gets its object and its answer over the socket.
// Input: a control byte (bit 0 the client closes at once instead of half-closing and reading the
// replies; bits 1-7 the size of the pieces, 0 all at once), then the bytes the client sends.
// A control byte 0xFF turns the sides round: this process is the client of a server process whose
// replies come from the input (each a 16-bit little-endian length and the reply body), and the
// environment's class object and proxy read them: the object, the names, calls with by-reference
// arguments, a result, exception and argument-error requests, and what a broken reply leaves.
#include "FuzzSupport.h"

#include "platform/com/BStr.h"
#include "platform/com/Com.h"
#include "platform/com/DispatchWire.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/LocalServer.h"
#include "platform/com/LocalTransport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
        return platform::MakeComObject<EchoObject>()->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

struct Served {
    Served()
    {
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

// A server process of another class, as the client meets it: the socket of the class, and per
// connection one reply of the input for each request (none for a release), the connection closed
// when the input has no reply left.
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

    // Serves the client's connections from the replies until Stop.
    void Start(korvel_fuzz::Input& replies)
    {
        stop_ = false;
        thread_ = std::thread([this, &replies] { Serve(replies); });
    }
    void Stop()
    {
        stop_ = true;
        thread_.join();
    }

private:
    static bool ReadAll(int fd, std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }

    void Serve(korvel_fuzz::Input& replies)
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            for (;;) {
                std::uint8_t header[4];
                std::uint32_t length = 0;
                if (!ReadAll(fd, header, 4) || !platform::wire::ReadFrameHeader(header, length))
                    break;
                std::vector<std::uint8_t> request(length);
                if (!ReadAll(fd, request.data(), length) || request.empty() ||
                    request[0] == static_cast<std::uint8_t>(platform::wire::Kind::Release) || replies.RestSize() < 2)
                    break;
                const std::size_t n = std::min<std::size_t>(replies.Word(), replies.RestSize());
                std::vector<std::uint8_t> frame;
                platform::wire::AppendFrameHeader(static_cast<std::uint32_t>(n), frame);
                frame.insert(frame.end(), replies.Rest(), replies.Rest() + n);
                for (std::size_t i = 0; i < n; ++i)
                    replies.Byte();
                if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
                    break;
            }
            ::close(fd);
        }
    }

    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The client's side: the object made (or not) as the replies say, every call answering whatever came
// back, every string and error object it hands over freed (the sanitizer's leak check).
void RunClient(const CLSID& clsid, korvel_fuzz::Input& replies)
{
    static ScriptedServer server(platform::LocalServerSocketPath(clsid));
    server.Start(replies);
    platform::ComPtr<IClassFactory> factory;
    if (platform::comimpl::GetLocalClassObject(clsid, IID_IClassFactory, factory.GetVoidAddressOf()) == S_OK) {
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
