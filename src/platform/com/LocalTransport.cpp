#include "LocalTransport.h"

#include "ClassObjects.h"
#include "ComRegistry.h"
#include "DispatchWire.h"
#include "ErrorInfo.h"
#include "platform/win/Files.h"
#include "LocalServer.h"
#include "platform/win/Process.h"
#include "platform/win/UserFolders.h"
#include "SlotMarshal.h"
#include "Variant.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

using wire::Kind;

// Connections one server serves at once; more are closed at once.
constexpr int kMaxConnections = 64;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            Reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }
    void Reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

using Clock = std::chrono::steady_clock;
// No deadline: a client waits for its server's replies as long as a call in one process would take.
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

struct ConnectionTimeouts {
    std::atomic<DWORD> idleMs{10000};
    std::atomic<DWORD> receiveMs{10000};
};

ConnectionTimeouts& Timeouts() {
    static ConnectionTimeouts* timeouts = new ConnectionTimeouts;
    return *timeouts;
}

Clock::time_point After(DWORD ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Waits until the descriptor can be read; false once the deadline has passed or on an error.
bool AwaitReadable(int fd, Clock::time_point deadline) {
    if (deadline == kNoDeadline)
        return true;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// All n bytes through op (a send or a receive); false on an error or the end of the connection. Before
// each step, ready (if given) must say the descriptor is ready.
template <class Byte, class Op, class Ready> bool TransferAll(Byte* p, std::size_t n, Op op, Ready ready) {
    while (n > 0) {
        if (!ready())
            return false;
        const ssize_t r = op(p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// A peer that has gone must not end this process with SIGPIPE.
bool SendAll(int fd, const std::uint8_t* p, std::size_t n) {
    return TransferAll(
        p, n, [fd](const std::uint8_t* q, std::size_t k) { return ::send(fd, q, k, MSG_NOSIGNAL); },
        [] { return true; });
}

bool ReceiveAll(int fd, std::uint8_t* p, std::size_t n, Clock::time_point deadline) {
    return TransferAll(
        p, n, [fd](std::uint8_t* q, std::size_t k) { return ::recv(fd, q, k, 0); },
        [fd, deadline] { return AwaitReadable(fd, deadline); });
}

bool SendMessage(int fd, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> frame;
    frame.reserve(body.size() + 4);
    wire::AppendFrameHeader(static_cast<std::uint32_t>(body.size()), frame);
    frame.insert(frame.end(), body.begin(), body.end());
    return SendAll(fd, frame.data(), frame.size());
}

// False at the end of the connection, on an error, or for a length out of bounds. A server gives its
// peer firstByte to begin the message and then the receive time-out to complete it.
bool ReceiveMessage(int fd, std::vector<std::uint8_t>& body, Clock::time_point firstByte = kNoDeadline,
                    bool timed = false) {
    std::uint8_t header[4];
    std::uint32_t length = 0;
    if (!AwaitReadable(fd, firstByte))
        return false;
    const Clock::time_point deadline = timed ? After(Timeouts().receiveMs.load()) : kNoDeadline;
    if (!ReceiveAll(fd, header, sizeof header, deadline) || !wire::ReadFrameHeader(header, length))
        return false;
    body.resize(length);
    return ReceiveAll(fd, body.data(), length, deadline);
}

bool SameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == ::geteuid();
}

// The socket folder as it must be: a real folder of ours that no one else can write to. S_FALSE when it
// does not exist and is not to be made. A missing parent (the user's cache folder) is made private too.
HRESULT CheckFolder(const std::string& dir, bool create) {
    if (dir.empty())
        return E_ACCESSDENIED; // no home to keep a private folder in
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return E_ACCESSDENIED;
        if (!create)
            return S_FALSE;
        const std::string parent = dir.substr(0, dir.find_last_of('/'));
        if (!parent.empty() && ::lstat(parent.c_str(), &st) != 0 && errno == ENOENT)
            ::mkdir(parent.c_str(), 0700);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return HRESULT_FROM_WIN32(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        if (::lstat(dir.c_str(), &st) != 0)
            return E_ACCESSDENIED;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return E_ACCESSDENIED;
    return S_OK;
}

bool SocketAddress(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    path.copy(addr.sun_path, path.size());
    return true;
}

// --- serving ---

struct RunnerSlot {
    std::mutex mutex;
    std::shared_ptr<const LocalCallRunner> runner;
};

RunnerSlot& Runner() {
    static RunnerSlot* slot = new RunnerSlot; // used by connection threads until the process ends
    return *slot;
}

// How many calls that came over a connection run on this thread now (nested ones included).
thread_local int remoteCalls = 0;

void RunServed(const std::function<void()>& call) {
    std::shared_ptr<const LocalCallRunner> runner;
    {
        std::lock_guard lock(Runner().mutex);
        runner = Runner().runner;
    }
    const std::function<void()> marked = [&call] {
        ++remoteCalls;
        try {
            call();
        } catch (...) {
            --remoteCalls;
            throw;
        }
        --remoteCalls;
    };
    if (runner && *runner)
        (*runner)(marked);
    else
        marked();
}

// Interfaces whose calls this transport carries: IDispatch's, and those of the announced tables.
bool IsCarriedInterface(const IID& iid) {
    return iid == IID_IUnknown || iid == IID_IDispatch || marshal::FindInterface(iid);
}

// Interfaces one connection exports at most; a query beyond gives E_OUTOFMEMORY.
constexpr std::size_t kMaxExports = 1024;
// References a peer may hold on one export.
constexpr std::uint32_t kMaxHeld = 1u << 20;

// The interface pointers one side of a connection has handed to the other: the peer names them by id
// and holds references on them. One entry per object and interface; the pointers are let go on the
// serving thread.
class ExportTable {
public:
    struct Entry {
        ComPtr<IUnknown> pointer; // of the interface iid
        ComPtr<IUnknown> identity;
        IID iid{};
        std::uint32_t held = 0;
    };

    // The entry's id with one reference more for the peer; 0 when the table is full.
    std::uint32_t Export(IUnknown* pointer, const IID& iid) {
        ComPtr<IUnknown> identity = IdentityOf(pointer);
        for (auto& [id, e] : entries_)
            if (e.iid == iid && e.identity == identity) {
                if (e.held >= kMaxHeld)
                    return 0;
                ++e.held;
                return id;
            }
        if (entries_.size() >= kMaxExports)
            return 0;
        const std::uint32_t id = next_++;
        entries_.emplace(id, Entry{ComPtr<IUnknown>(pointer), std::move(identity), iid, 1});
        return id;
    }

    Entry* Find(std::uint32_t id) {
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : &it->second;
    }

    // False for a count the peer does not hold. An entry whose last reference goes is removed; its
    // pointers are moved into gone, to be let go where the object lives.
    bool Release(std::uint32_t id, std::uint32_t count, std::vector<ComPtr<IUnknown>>& gone) {
        auto it = entries_.find(id);
        if (it == entries_.end() || count > it->second.held)
            return false;
        if ((it->second.held -= count) == 0) {
            gone.push_back(std::move(it->second.pointer));
            gone.push_back(std::move(it->second.identity));
            entries_.erase(it);
        }
        return true;
    }

    bool AddRef(std::uint32_t id, std::uint32_t count) {
        Entry* e = Find(id);
        if (!e || count > kMaxHeld - e->held)
            return false;
        e->held += count;
        return true;
    }

    bool Empty() const { return entries_.empty(); }
    // Everything, for letting go on the serving thread.
    void TakeAll(std::vector<ComPtr<IUnknown>>& gone) {
        for (auto& [id, e] : entries_) {
            gone.push_back(std::move(e.pointer));
            gone.push_back(std::move(e.identity));
        }
        entries_.clear();
    }

private:
    std::map<std::uint32_t, Entry> entries_;
    std::uint32_t next_ = wire::kFirstExport;
};

void ReadErrorInfo(IErrorInfo* info, wire::ErrorData& out) {
    info->GetGUID(&out.guid);
    BStr text;
    if (SUCCEEDED(info->GetSource(text.GetAddressOf())))
        out.source = std::u16string(BstrView(text.Get()));
    if (SUCCEEDED(info->GetDescription(text.GetAddressOf())))
        out.description = std::u16string(BstrView(text.Get()));
    if (SUCCEEDED(info->GetHelpFile(text.GetAddressOf())))
        out.helpFile = std::u16string(BstrView(text.Get()));
    info->GetHelpContext(&out.helpContext);
}

wire::Text TakeText(BSTR& s) {
    wire::Text t;
    if (s)
        t = std::u16string(BstrView(s));
    SysFreeString(s);
    s = nullptr;
    return t;
}

// One dispatch call on the serving thread, its reply encoded there too, so that everything the object
// handed out is let go on that thread.
void ServeInvoke(IDispatch* object, wire::Request& request, std::vector<std::uint8_t>& replyBody) {
    std::vector<VARIANT> views = wire::ArgumentViews(request.args);
    DISPPARAMS params{views.data(), request.named.data(), static_cast<UINT>(views.size()),
                      static_cast<UINT>(request.named.size())};
    Variant result;
    EXCEPINFO excep{};
    UINT argErr = request.argErr.value_or(0);
    HRESULT hr;
    SetErrorInfo(0, nullptr);
    try {
        hr = object->Invoke(request.member, request.dispIid, request.lcid, request.flags, &params,
                            request.wantResult ? &result : nullptr, request.wantExcepInfo ? &excep : nullptr,
                            request.argErr ? &argErr : nullptr);
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (excep.pfnDeferredFillIn) {
        excep.pfnDeferredFillIn(&excep);
        excep.pfnDeferredFillIn = nullptr;
    }
    ComPtr<IErrorInfo> error;
    GetErrorInfo(0, error.GetAddressOf());

    wire::Reply reply;
    reply.kind = Kind::InvokeReply;
    reply.hr = hr;
    reply.hasOutputs = true;
    if (request.wantResult) {
        reply.result.emplace();
        wire::MoveVariant(result, *reply.result);
    }
    for (wire::Argument& a : request.args) {
        if (a.byref) {
            reply.outputs.emplace_back();
            wire::MoveVariant(a.value, reply.outputs.back());
        }
    }
    wire::ExceptionData e;
    e.code = excep.wCode;
    e.source = TakeText(excep.bstrSource);
    e.description = TakeText(excep.bstrDescription);
    e.helpFile = TakeText(excep.bstrHelpFile);
    e.helpContext = excep.dwHelpContext;
    e.scode = excep.scode;
    if (request.wantExcepInfo && hr == DISP_E_EXCEPTION)
        reply.exception = std::move(e);
    if (request.argErr)
        reply.argErr = argErr;
    if (error)
        ReadErrorInfo(error.Get(), reply.error.emplace());
    if (FAILED(wire::EncodeReply(reply, replyBody))) {
        // A value the wire cannot carry: the call's outputs are dropped, the caller learns why.
        wire::Reply bare;
        bare.kind = Kind::InvokeReply;
        bare.hr = DISP_E_BADVARTYPE;
        wire::EncodeReply(bare, replyBody);
    }
}

// One call of a custom interface's slot: the parameters decoded by this side's table of the slot, the
// method called through its stub on the serving thread, the outputs (after a byte saying whether they
// are there) and the error object encoded back. False for parameters that do not decode.
bool ServeSlot(IUnknown* object, const typelib::MethodInfo& method, std::span<const std::uint8_t> payload,
               std::vector<std::uint8_t>& replyBody) {
    wire::Reply reply;
    reply.kind = Kind::CallReply;
    if (!marshal::Crosses(method) || !method.stub) {
        reply.hr = E_NOTIMPL; // nothing of it can be copied faithfully
        reply.payload = {0};
        wire::EncodeReply(reply, replyBody);
        return true;
    }
    auto frame = std::make_unique<marshal::CallFrame>(method);
    if (!frame->Decode(payload))
        return false;
    RunServed([&] {
        SetErrorInfo(0, nullptr);
        try {
            reply.hr = method.stub(object, frame->Args());
        } catch (...) {
            reply.hr = E_UNEXPECTED;
        }
        std::vector<std::uint8_t> outputs;
        if (const HRESULT hr = frame->EncodeOut(outputs); FAILED(hr)) {
            reply.hr = hr;
            reply.payload = {0};
        } else {
            reply.payload = {1};
            reply.payload.insert(reply.payload.end(), outputs.begin(), outputs.end());
        }
        ComPtr<IErrorInfo> error;
        GetErrorInfo(0, error.GetAddressOf());
        if (error)
            ReadErrorInfo(error.Get(), reply.error.emplace());
        frame.reset(); // what the call handed out goes where it was made
    });
    wire::EncodeReply(reply, replyBody);
    return true;
}

// Serves one client until it lets go of everything, breaks the protocol or goes away. Once the
// registration is revoked or suspended (open cleared), a connection that has no object yet is closed
// instead of creating one, so a client holding the class object since before tries afresh.
void ServeConnection(Fd fd, ComPtr<IUnknown> classObject, std::shared_ptr<std::atomic<int>> active,
                     std::shared_ptr<const std::atomic<bool>> open) {
    ExportTable exports;
    bool created = false;
    std::vector<std::uint8_t> body, replyBody;
    std::vector<ComPtr<IUnknown>> gone;
    wire::Request request;
    // A peer must ask for its object soon and then send each message whole, and take each reply, so
    // that no process holds connections by saying nothing. One that holds an object may pause freely.
    const DWORD receiveMs = Timeouts().receiveMs.load();
    const timeval sendLimit{static_cast<time_t>(receiveMs / 1000),
                            static_cast<suseconds_t>(receiveMs % 1000 * 1000)};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    const Clock::time_point firstMessage = After(Timeouts().idleMs.load());
    while (ReceiveMessage(fd.Get(), body, created ? kNoDeadline : firstMessage, true) &&
           wire::DecodeRequest(body, request)) {
        // One creation first, and after it only calls that name what the peer was given.
        if ((request.kind == Kind::Create) == created)
            break;
        wire::Reply reply;
        bool replied = true, encoded = false;
        if (request.kind == Kind::Create) {
            reply.kind = Kind::CreateReply;
            bool closed = false;
            RunServed([&] {
                // Checked on the serving thread, which is also where revoking happens in the environment.
                if (!open->load()) {
                    closed = true;
                    return;
                }
                ComPtr<IUnknown> object;
                try {
                    ComPtr<IClassFactory> factory;
                    reply.hr = classObject->QueryInterface(IID_IClassFactory, factory.GetVoidAddressOf());
                    if (SUCCEEDED(reply.hr) && !IsCarriedInterface(request.iid))
                        reply.hr = E_NOINTERFACE;
                    if (SUCCEEDED(reply.hr))
                        reply.hr = factory->CreateInstance(nullptr, request.iid, object.GetVoidAddressOf());
                } catch (...) {
                    reply.hr = E_UNEXPECTED;
                }
                if (SUCCEEDED(reply.hr) && (!object || exports.Export(object.Get(), request.iid) == 0))
                    reply.hr = E_UNEXPECTED;
                created = SUCCEEDED(reply.hr);
            });
            if (closed)
                break;
        } else if (request.kind == Kind::AddRef || request.kind == Kind::Release) {
            const bool held = request.kind == Kind::AddRef ? exports.AddRef(request.object, request.count)
                                                           : exports.Release(request.object, request.count, gone);
            if (!held)
                break; // a reference the peer was never given
            if (!gone.empty())
                RunServed([&] { gone.clear(); });
            if (exports.Empty())
                break; // the peer let go of everything
            replied = false;
        } else {
            ExportTable::Entry* entry = exports.Find(request.object);
            if (!entry || (request.kind == Kind::Call && entry->iid != request.iid))
                break; // not an export of this connection, or not through its interface
            if (request.kind == Kind::QueryInterface) {
                reply.kind = Kind::QueryReply;
                if (!IsCarriedInterface(request.iid)) {
                    reply.hr = E_NOINTERFACE;
                } else {
                    RunServed([&] {
                        ComPtr<IUnknown> other;
                        try {
                            reply.hr = entry->pointer->QueryInterface(request.iid, other.GetVoidAddressOf());
                        } catch (...) {
                            reply.hr = E_UNEXPECTED;
                        }
                        if (SUCCEEDED(reply.hr) && other) {
                            reply.hr = S_OK;
                            reply.object = exports.Export(other.Get(), request.iid);
                            if (reply.object == 0)
                                reply.hr = E_OUTOFMEMORY;
                        } else if (SUCCEEDED(reply.hr)) {
                            reply.hr = E_NOINTERFACE;
                        }
                    });
                }
            } else if (request.iid != IID_IDispatch) {
                const typelib::InterfaceInfo* itf = marshal::FindInterface(request.iid);
                const typelib::MethodInfo* method =
                    itf ? marshal::FindSlot(*itf, static_cast<std::int32_t>(request.slot)) : nullptr;
                if (!method)
                    break; // past the interface's table
                if (!ServeSlot(entry->pointer.Get(), *method, request.payload, replyBody))
                    break; // not the slot's parameters, or a size above its cap: the method never runs
                encoded = true;
            } else if (request.slot == wire::kSlotGetIDsOfNames) {
                auto* object = static_cast<IDispatch*>(entry->pointer.Get());
                reply.kind = Kind::NamesReply;
                reply.ids.assign(request.names.size(), DISPID_UNKNOWN);
                std::vector<LPOLESTR> names;
                for (auto& n : request.names)
                    names.push_back(n.data());
                RunServed([&] {
                    try {
                        reply.hr = object->GetIDsOfNames(request.dispIid, names.data(),
                                                         static_cast<UINT>(names.size()), request.lcid,
                                                         reply.ids.data());
                    } catch (...) {
                        reply.hr = E_UNEXPECTED;
                    }
                });
            } else {
                auto* object = static_cast<IDispatch*>(entry->pointer.Get());
                RunServed([&] { ServeInvoke(object, request, replyBody); });
                encoded = true;
            }
        }
        if (replied) {
            if (!encoded)
                wire::EncodeReply(reply, replyBody);
            if (!SendMessage(fd.Get(), replyBody) || (reply.kind == Kind::CreateReply && FAILED(reply.hr)))
                break;
        }
        request = wire::Request{};
    }
    fd.Reset();
    exports.TakeAll(gone);
    RunServed([&] {
        gone.clear();
        classObject.Reset();
    });
    --*active;
}

struct Listener {
    Fd socket;
    Fd wake;
    std::thread thread;
    std::string path;
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(true);
    dev_t dev = 0;
    ino_t ino = 0;
};

struct ServerTable {
    std::mutex mutex;
    std::map<DWORD, std::unique_ptr<Listener>> listeners;
};

ServerTable& Servers() {
    static ServerTable* table = new ServerTable;
    return *table;
}

// Removes the socket file only while it is still the one this listener made.
void RemoveSocketFile(const Listener& l) {
    struct stat st {};
    if (::lstat(l.path.c_str(), &st) == 0 && st.st_dev == l.dev && st.st_ino == l.ino)
        ::unlink(l.path.c_str());
}

void Listen(Listener* l, ComPtr<IUnknown> classObject, bool singleUse) {
    auto active = std::make_shared<std::atomic<int>>(0);
    for (;;) {
        pollfd fds[2] = {{l->socket.Get(), POLLIN, 0}, {l->wake.Get(), POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        Fd client(::accept4(l->socket.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) {
            // Out of descriptors the connection stays queued and the socket readable: wait a little
            // (still woken by a revoke) instead of spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pollfd wake = {l->wake.Get(), POLLIN, 0};
                if (::poll(&wake, 1, 50) > 0)
                    return;
            }
            continue;
        }
        if (!SameUser(client.Get()) || *active >= kMaxConnections)
            continue;
        ++*active;
        std::thread(ServeConnection, std::move(client), classObject, active,
                    std::shared_ptr<const std::atomic<bool>>(l->open))
            .detach();
        if (singleUse) {
            RemoveSocketFile(*l);
            l->socket.Reset();
            return;
        }
    }
}

// --- client ---

struct LaunchSettings {
    std::mutex mutex;
    DWORD timeoutMs = 30000;
    // Server programs this process started, kept until they end so none is left a zombie.
    std::vector<std::unique_ptr<ChildProcess>> started;
};

LaunchSettings& Launch() {
    static LaunchSettings* settings = new LaunchSettings;
    return *settings;
}

void ForgetEndedServers() {
    LaunchSettings& s = Launch();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.started, [](const std::unique_ptr<ChildProcess>& p) { return p->Wait(0); });
}

enum class Reach { Connected, NoServer, Refused };

Reach ConnectSocket(const std::string& path, Fd& out) {
    sockaddr_un addr;
    if (!SocketAddress(path, addr))
        return Reach::NoServer;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return Reach::NoServer;
    int r;
    do
        r = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (r < 0 && errno == EINTR);
    if (r != 0)
        return Reach::NoServer;
    if (!SameUser(fd.Get()))
        return Reach::Refused;
    out = std::move(fd);
    return Reach::Connected;
}

// The running server's socket: S_OK and connected, S_FALSE when none listens, else the failure.
HRESULT ConnectRunning(const CLSID& clsid, Fd& out) {
    const HRESULT folder = CheckFolder(LocalServerFolder(), false);
    if (folder != S_OK)
        return folder;
    switch (ConnectSocket(LocalServerSocketPath(clsid), out)) {
    case Reach::Connected:
        return S_OK;
    case Reach::Refused:
        return E_ACCESSDENIED;
    default:
        return S_FALSE;
    }
}

// The program of a LocalServer32 value and its arguments, with "-Embedding" added. The value is a path,
// or a command line whose first word is one; the program must be executable and pass the trusted-path
// rule.
HRESULT ServerCommand(const std::string& value, std::vector<std::string>& argv) {
    argv.clear();
    std::string program = ConvertStoredPath(value);
    struct stat st {};
    if (::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        argv.push_back(program);
    } else {
        argv = SplitCommandLine(value);
        if (argv.empty())
            return CO_E_SERVER_EXEC_FAILURE;
        argv[0] = ConvertStoredPath(argv[0]);
    }
    std::string path;
    const PathTrust trust = CheckTrustedFile(argv[0], path);
    if (trust == PathTrust::Missing || ::access(path.c_str(), X_OK) != 0)
        return CO_E_SERVER_EXEC_FAILURE;
    if (trust == PathTrust::Untrusted)
        return E_ACCESSDENIED;
    argv[0] = path;
    argv.emplace_back("-Embedding");
    return S_OK;
}

DWORD StartTimeout() {
    std::lock_guard lock(Launch().mutex);
    return Launch().timeoutMs;
}

// Pauses of a client that waits for something another process does: short at first, then 50 ms.
class Backoff {
public:
    void Pause() {
        std::this_thread::sleep_for(pause_);
        pause_ = std::min(pause_ * 2, std::chrono::milliseconds(50));
    }

private:
    std::chrono::milliseconds pause_{5};
};

// The lock on "<class id>.start" in the socket folder that one client at a time holds while it looks for
// the server and starts it. The kernel lets go of it when its holder ends, however it ends.
HRESULT TakeStartLock(const CLSID& clsid, Fd& lock) {
    const std::string folder = LocalServerFolder();
    if (const HRESULT hr = CheckFolder(folder, true); hr != S_OK)
        return FAILED(hr) ? hr : E_ACCESSDENIED;
    const std::string id = GuidToString(clsid);
    const std::string path = folder + "/" + id.substr(1, id.size() - 2) + ".start";
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return E_ACCESSDENIED;
    const Clock::time_point deadline = After(StartTimeout());
    Backoff backoff;
    for (;;) {
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0)
            break;
        if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline)
            return CO_E_SERVER_EXEC_FAILURE;
        backoff.Pause();
    }
    lock = std::move(fd);
    return S_OK;
}

HRESULT OpenConnection(const CLSID& clsid, Fd& out) {
    ForgetEndedServers();
    HRESULT hr = ConnectRunning(clsid, out);
    if (hr != S_FALSE)
        return hr;
    const std::string key = "CLSID\\" + GuidToString(clsid) + "\\LocalServer32";
    const auto command = comreg::ReadString(key);
    if (!command)
        return comreg::KeyExists(key) ? CO_E_SERVER_EXEC_FAILURE : REGDB_E_CLASSNOTREG;
    ProcessOptions options;
    options.detached = true;
    if (FAILED(hr = ServerCommand(*command, options.argv)))
        return hr;
    // Whoever held the lock before may have started the server meanwhile.
    Fd lock;
    if (FAILED(hr = TakeStartLock(clsid, lock)) || (hr = ConnectRunning(clsid, out)) != S_FALSE)
        return hr;
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(options);
    if (!child)
        return CO_E_SERVER_EXEC_FAILURE;

    const Clock::time_point deadline = After(StartTimeout());
    Backoff backoff;
    hr = CO_E_SERVER_EXEC_FAILURE;
    for (;;) {
        const HRESULT r = ConnectRunning(clsid, out);
        if (r != S_FALSE) {
            hr = r;
            break;
        }
        if (child->Wait(0) || Clock::now() >= deadline)
            break;
        backoff.Pause();
    }
    if (!child->Wait(0)) {
        std::lock_guard guard(Launch().mutex);
        Launch().started.push_back(std::move(child));
    }
    return hr;
}

// The caller's thread ends up with the error object the server left, or none.
void SetReceivedErrorInfo(const std::optional<wire::ErrorData>& error) {
    ComPtr<IErrorInfo> info;
    if (error) {
        ComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.GetAddressOf()))) {
            std::u16string source = error->source, description = error->description, helpFile = error->helpFile;
            create->SetGUID(error->guid);
            create->SetSource(source.data());
            create->SetDescription(description.data());
            create->SetHelpFile(helpFile.data());
            create->SetHelpContext(error->helpContext);
            create.As(info);
        }
    }
    SetErrorInfo(0, info.Get());
}

// The client's end of one connection: calls are one message and its reply each, one at a time. A broken
// connection stays broken.
class ClientConnection {
public:
    explicit ClientConnection(Fd fd) : fd_(std::move(fd)) {}

    // False when the connection is (or now becomes) broken.
    bool Exchange(const std::vector<std::uint8_t>& body, Kind expected, wire::Reply& reply) {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> in;
        if (!fd_ || !SendMessage(fd_.Get(), body) || !ReceiveMessage(fd_.Get(), in) ||
            !wire::DecodeReply(in, reply) || reply.kind != expected) {
            fd_.Reset();
            return false;
        }
        return true;
    }
    // A message that has no reply.
    void Post(const std::vector<std::uint8_t>& body) {
        std::lock_guard lock(mutex_);
        if (fd_ && !SendMessage(fd_.Get(), body))
            fd_.Reset();
    }
    HRESULT Broken() {
        std::lock_guard lock(mutex_);
        fd_.Reset();
        return RPC_E_DISCONNECTED;
    }

private:
    std::mutex mutex_;
    Fd fd_;
};

// An object in the server process, one proxy for all its interfaces there: each interface is an export of
// the connection, asked for across when first wanted, and the references held on it go back when the
// proxy goes.
class ObjectProxy final : public ComObject<IDispatch> {
public:
    ObjectProxy(std::shared_ptr<ClientConnection> connection, const IID& iid, std::uint32_t object)
        : connection_(std::move(connection)) {
        exports_.push_back({iid, object, 1, nullptr, nullptr});
    }
    ~ObjectProxy() override {
        std::vector<std::uint8_t> body;
        for (const Held& h : exports_) {
            wire::EncodeRelease(body, h.object, h.count);
            connection_->Post(body);
        }
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        const typelib::InterfaceInfo* custom =
            riid == IID_IUnknown || riid == IID_IDispatch ? nullptr : marshal::FindInterface(riid);
        if ((riid == IID_IDispatch || custom) && !Export(riid))
            if (const HRESULT hr = Ask(riid); FAILED(hr))
                return hr;
        if (!custom)
            return ComObject::QueryInterface(riid, ppv);
        std::lock_guard lock(mutex_);
        for (Held& h : exports_)
            if (h.iid == riid) {
                if (!h.proxy) {
                    h.site = std::make_unique<Site>(this, riid);
                    h.proxy.reset(custom->makeProxy(h.site.get()));
                }
                AddRef();
                *ppv = h.proxy->Pointer();
                return S_OK;
            }
        return E_NOINTERFACE;
    }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo)
            return E_INVALIDARG;
        *pctinfo = 0; // type information stays home
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo)
            *ppTInfo = nullptr;
        return DISP_E_BADINDEX;
    }

    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId) override {
        if (cNames && !rgDispId)
            return E_INVALIDARG;
        const std::uint32_t object = Export(IID_IDispatch);
        if (!object)
            return E_NOINTERFACE;
        std::vector<std::uint8_t> body;
        if (const HRESULT hr = wire::EncodeNames(riid, lcid, rgszNames, cNames, body, object); FAILED(hr))
            return hr;
        wire::Reply reply;
        if (!connection_->Exchange(body, Kind::NamesReply, reply))
            return RPC_E_DISCONNECTED;
        if (reply.ids.size() != cNames)
            return connection_->Broken();
        std::copy(reply.ids.begin(), reply.ids.end(), rgDispId);
        return reply.hr;
    }

    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
        const std::uint32_t object = Export(IID_IDispatch);
        if (!object)
            return E_NOINTERFACE;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        DISPPARAMS& params = pDispParams ? *pDispParams : none;
        std::vector<std::uint8_t> body;
        if (const HRESULT hr =
                wire::EncodeInvoke(dispIdMember, riid, lcid, wFlags, params, pVarResult != nullptr,
                                   pExcepInfo != nullptr, puArgErr, body, object);
            FAILED(hr))
            return hr;
        std::vector<VARIANT*> byref;
        for (UINT i = 0; i < params.cArgs; ++i)
            if (params.rgvarg[i].vt & VT_BYREF)
                byref.push_back(&params.rgvarg[i]);

        wire::Reply reply;
        if (!connection_->Exchange(body, Kind::InvokeReply, reply))
            return RPC_E_DISCONNECTED;
        if (reply.hasOutputs) {
            if (reply.outputs.size() != byref.size() || (reply.result && !pVarResult))
                return connection_->Broken();
            for (std::size_t i = 0; i < byref.size(); ++i)
                if (!wire::OutputFits(byref[i]->vt, reply.outputs[i]))
                    return connection_->Broken();
        }
        if ((reply.exception && !pExcepInfo) || (reply.argErr && !puArgErr))
            return connection_->Broken();
        if (reply.hasOutputs) {
            for (std::size_t i = 0; i < byref.size(); ++i)
                wire::StoreOutput(*byref[i], reply.outputs[i]);
            if (reply.result)
                wire::MoveVariant(*reply.result, *pVarResult);
        }
        if (reply.exception) {
            const wire::ExceptionData& e = *reply.exception;
            auto bstr = [](const wire::Text& t) {
                return t ? SysAllocStringLen(t->data(), static_cast<UINT>(t->size())) : nullptr;
            };
            *pExcepInfo = EXCEPINFO{};
            pExcepInfo->wCode = e.code;
            pExcepInfo->bstrSource = bstr(e.source);
            pExcepInfo->bstrDescription = bstr(e.description);
            pExcepInfo->bstrHelpFile = bstr(e.helpFile);
            pExcepInfo->dwHelpContext = e.helpContext;
            pExcepInfo->scode = e.scode;
        }
        if (reply.argErr)
            *puArgErr = *reply.argErr;
        SetReceivedErrorInfo(reply.error);
        return reply.hr;
    }

    // A slot of a custom interface, marshalled by this side's table of it.
    HRESULT CallSlot(const IID& iid, std::int32_t slot, void* const* args) {
        const typelib::InterfaceInfo* itf = marshal::FindInterface(iid);
        const typelib::MethodInfo* method = itf ? marshal::FindSlot(*itf, slot) : nullptr;
        const std::uint32_t object = Export(iid);
        if (!method || !object)
            return E_NOTIMPL;
        if (!marshal::Crosses(*method)) {
            marshal::ClearOut(*method, args);
            return E_NOTIMPL; // a wrong copy is worse than none
        }
        std::vector<std::uint8_t> payload, body;
        if (const HRESULT hr = marshal::EncodeIn(*method, args, payload); FAILED(hr))
            return hr;
        wire::EncodeCall(object, iid, static_cast<std::uint32_t>(slot), payload, body);
        wire::Reply reply;
        if (!connection_->Exchange(body, Kind::CallReply, reply)) {
            marshal::ClearOut(*method, args);
            return RPC_E_DISCONNECTED;
        }
        const bool withOutputs = !reply.payload.empty() && reply.payload[0] == 1;
        if (reply.payload.empty() || reply.payload[0] > 1 || (!withOutputs && reply.payload.size() != 1) ||
            (withOutputs && !marshal::DecodeOut(*method, args,
                                                std::span<const std::uint8_t>(reply.payload).subspan(1)))) {
            marshal::ClearOut(*method, args);
            return connection_->Broken();
        }
        if (!withOutputs)
            marshal::ClearOut(*method, args);
        SetReceivedErrorInfo(reply.error);
        return reply.hr;
    }

private:
    // What a generated proxy of one interface forwards to: this object.
    class Site final : public typelib::ProxySite {
    public:
        Site(ObjectProxy* owner, const IID& iid) : owner_(owner), iid_(iid) {}
        HRESULT SiteQueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
        ULONG SiteAddRef() override { return owner_->AddRef(); }
        ULONG SiteRelease() override { return owner_->Release(); }
        HRESULT SiteCall(const IID& iid, std::int32_t slot, void* const* args) override {
            return owner_->CallSlot(iid == iid_ ? iid : iid_, slot, args);
        }

    private:
        ObjectProxy* owner_;
        IID iid_;
    };

    struct Held {
        IID iid;
        std::uint32_t object;
        std::uint32_t count;
        std::unique_ptr<Site> site;
        std::unique_ptr<typelib::InterfaceProxy> proxy;
    };

    // The export of the interface on this connection; 0 when not had yet.
    std::uint32_t Export(const IID& iid) {
        std::lock_guard lock(mutex_);
        for (const Held& h : exports_)
            if (h.iid == iid)
                return h.object;
        return 0;
    }

    // Queries the object across for the interface and keeps the export it gets.
    HRESULT Ask(const IID& iid) {
        std::uint32_t from;
        {
            std::lock_guard lock(mutex_);
            from = exports_.front().object;
        }
        std::vector<std::uint8_t> body;
        wire::EncodeQueryInterface(from, iid, body);
        wire::Reply reply;
        if (!connection_->Exchange(body, Kind::QueryReply, reply))
            return RPC_E_DISCONNECTED;
        if (FAILED(reply.hr))
            return reply.hr;
        std::lock_guard lock(mutex_);
        for (Held& h : exports_)
            if (h.object == reply.object) {
                ++h.count; // asked twice at once: the same export, one reference more
                return S_OK;
            }
        exports_.push_back({iid, reply.object, 1, nullptr, nullptr});
        return S_OK;
    }

    std::shared_ptr<ClientConnection> connection_;
    std::mutex mutex_;
    std::vector<Held> exports_;
};

// The class object of a server in another process. It holds the connection it was found through and uses
// it for the first object; every further object gets a connection of its own.
class LocalClassFactory final : public ComObject<IClassFactory> {
public:
    LocalClassFactory(const CLSID& clsid, Fd first) : clsid_(clsid), first_(std::move(first)) {}

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        if (!IsCarriedInterface(riid))
            return E_NOINTERFACE;
        for (int attempt = 0; attempt < 2; ++attempt) {
            Fd fd;
            {
                std::lock_guard lock(mutex_);
                fd = std::move(first_);
            }
            if (!fd)
                if (const HRESULT hr = OpenConnection(clsid_, fd); FAILED(hr))
                    return hr;
            std::vector<std::uint8_t> body, in;
            wire::EncodeCreate(body, riid);
            wire::Reply reply;
            // A connection the server dropped (revoked since, or ended) is tried once more afresh.
            if (!SendMessage(fd.Get(), body) || !ReceiveMessage(fd.Get(), in) ||
                !wire::DecodeReply(in, reply) || reply.kind != Kind::CreateReply)
                continue;
            if (FAILED(reply.hr))
                return reply.hr;
            auto proxy = MakeComObject<ObjectProxy>(std::make_shared<ClientConnection>(std::move(fd)), riid,
                                                    wire::kFirstExport);
            return proxy->QueryInterface(riid, ppv);
        }
        return RPC_E_DISCONNECTED;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    CLSID clsid_;
    std::mutex mutex_;
    Fd first_;
};

} // namespace

std::string LocalServerFolder() {
    // A runtime folder that is named but missing (a session without one) is passed over, as for none.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (xdg && xdg[0] == '/' && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(xdg) + "/korvel";
    // Not the temporary folder, where another user could make the folder first: the user's own cache,
    // named by the machine, since a home folder may be shared by machines whose sockets never meet.
    const std::string cache = GetUserFolder(UserFolder::Cache);
    if (cache.empty())
        return {};
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0] || std::strchr(host, '/'))
        std::strcpy(host, "localhost");
    return cache + "/korvel-" + host;
}

std::string LocalServerSocketPath(const CLSID& clsid) {
    const std::string id = GuidToString(clsid);
    return LocalServerFolder() + "/" + id.substr(1, id.size() - 2) + ".sock";
}

void SetLocalServerCallRunner(LocalCallRunner runner) {
    auto shared = runner ? std::make_shared<const LocalCallRunner>(std::move(runner)) : nullptr;
    std::lock_guard lock(Runner().mutex);
    Runner().runner = std::move(shared);
}

bool CallCameOverConnection() { return remoteCalls > 0; }

void SetLocalServerStartTimeout(DWORD milliseconds) {
    std::lock_guard lock(Launch().mutex);
    Launch().timeoutMs = milliseconds;
}

void SetLocalServerConnectionTimeouts(DWORD idleMilliseconds, DWORD receiveMilliseconds) {
    Timeouts().idleMs = idleMilliseconds;
    Timeouts().receiveMs = receiveMilliseconds;
}

namespace comimpl {

HRESULT StartLocalServer(DWORD cookie, const CLSID& clsid, IUnknown* classObject, bool singleUse) {
    ServerTable& t = Servers();
    std::lock_guard lock(t.mutex);
    if (t.listeners.count(cookie))
        return S_OK;
    const std::string folder = LocalServerFolder();
    if (const HRESULT hr = CheckFolder(folder, true); hr != S_OK)
        return FAILED(hr) ? hr : E_ACCESSDENIED;
    auto l = std::make_unique<Listener>();
    l->path = LocalServerSocketPath(clsid);
    sockaddr_un addr;
    if (!SocketAddress(l->path, addr))
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND); // the folder's name is too long for a socket
    struct stat st {};
    l->socket = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    l->wake = Fd(::eventfd(0, EFD_CLOEXEC));
    if (!l->socket || !l->wake)
        return E_OUTOFMEMORY;
    // A socket left by a server that ended, or one this registration takes over. Another process may
    // bind between the removal and the bind; the newer registration wins then too, so try again.
    for (int attempt = 0;; ++attempt) {
        if (::lstat(l->path.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode))
                return E_ACCESSDENIED;
            ::unlink(l->path.c_str());
        }
        if (::bind(l->socket.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            break;
        if (errno != EADDRINUSE || attempt == 7)
            return E_ACCESSDENIED;
    }
    if (::chmod(l->path.c_str(), 0600) != 0 || ::lstat(l->path.c_str(), &st) != 0 ||
        ::listen(l->socket.Get(), 16) != 0) {
        ::unlink(l->path.c_str());
        return E_ACCESSDENIED;
    }
    l->dev = st.st_dev;
    l->ino = st.st_ino;
    try {
        l->thread = std::thread(Listen, l.get(), ComPtr<IUnknown>(classObject), singleUse);
    } catch (...) {
        RemoveSocketFile(*l);
        return E_OUTOFMEMORY;
    }
    t.listeners.emplace(cookie, std::move(l));
    return S_OK;
}

void StopLocalServer(DWORD cookie) {
    std::unique_ptr<Listener> l;
    {
        ServerTable& t = Servers();
        std::lock_guard lock(t.mutex);
        auto it = t.listeners.find(cookie);
        if (it == t.listeners.end())
            return;
        l = std::move(it->second);
        t.listeners.erase(it);
    }
    l->open->store(false);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(l->wake.Get(), &one, sizeof one);
    l->thread.join();
    if (l->socket) {
        RemoveSocketFile(*l);
        l->socket.Reset();
    }
}

void StopAllLocalServers() {
    std::vector<DWORD> cookies;
    {
        ServerTable& t = Servers();
        std::lock_guard lock(t.mutex);
        for (const auto& [cookie, l] : t.listeners)
            cookies.push_back(cookie);
    }
    for (DWORD c : cookies)
        StopLocalServer(c);
}

HRESULT GetLocalClassObject(const CLSID& clsid, REFIID riid, void** ppv) {
    Fd fd;
    if (const HRESULT hr = OpenConnection(clsid, fd); FAILED(hr))
        return hr;
    auto factory = MakeComObject<LocalClassFactory>(clsid, std::move(fd));
    return factory->QueryInterface(riid, ppv);
}

} // namespace comimpl

} // namespace platform
