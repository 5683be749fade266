#include "LocalConnection.h"

#include "Apartment.h"
#include "DispatchWire.h"
#include "ErrorInfo.h"
#include "LocalServer.h"
#include "SlotMarshal.h"
#include "Variant.h"
#include "platform/win/KvByteOrder.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace platform::comimpl {

namespace {

using wire::Kind;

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

struct RunnerSlot {
    std::mutex mutex;
    std::condition_variable returned;
    std::shared_ptr<const LocalCallRunner> runner;
    // Calls handed to a runner that have not come back from it, by runner: a runner replaced is waited
    // for until it has none, so what it uses may go then.
    std::map<const LocalCallRunner*, int> handed;
};

RunnerSlot& Runner() {
    static RunnerSlot* slot = new RunnerSlot; // used by connection threads until the process ends
    return *slot;
}

// How many calls that came over a connection run on this thread now (nested ones included).
thread_local int remoteCalls = 0;
// How many served calls the runner runs on this thread now.
thread_local int onServingThread = 0;


} // namespace

void Fd::Reset() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

ConnectionTimeouts& Timeouts() {
    static ConnectionTimeouts* timeouts = new ConnectionTimeouts;
    return *timeouts;
}

Clock::time_point After(DWORD ms) { return Clock::now() + std::chrono::milliseconds(ms); }

bool SendMessage(int fd, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> frame;
    frame.reserve(body.size() + 4);
    wire::AppendFrameHeader(static_cast<std::uint32_t>(body.size()), frame);
    frame.insert(frame.end(), body.begin(), body.end());
    return SendAll(fd, frame.data(), frame.size());
}

// False at the end of the connection, on an error, or for a length out of bounds. A server gives its
// peer firstByte to begin the message and then the receive time-out to complete it.
bool ReceiveMessage(int fd, std::vector<std::uint8_t>& body, Clock::time_point firstByte, bool timed) {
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

void RunServed(const std::function<void()>& call) {
    RunnerSlot& slot = Runner();
    std::shared_ptr<const LocalCallRunner> runner;
    {
        std::lock_guard lock(slot.mutex);
        // Already where served calls run (a proxy let go there, say): at once, never handed to itself.
        if (slot.runner && *slot.runner && onServingThread == 0) {
            runner = slot.runner;
            ++slot.handed[runner.get()];
        }
    }
    const std::function<void()> marked = [&call] {
        ++remoteCalls;
        ++onServingThread;
        try {
            call();
        } catch (...) {
            --remoteCalls;
            --onServingThread;
            throw;
        }
        --remoteCalls;
        --onServingThread;
    };
    if (!runner) {
        marked();
        return;
    }
    struct Back {
        RunnerSlot& slot;
        std::shared_ptr<const LocalCallRunner>& runner;
        ~Back() {
            const LocalCallRunner* key = runner.get();
            runner.reset(); // the last reference of a replaced runner goes with the one who replaced it
            std::lock_guard lock(slot.mutex);
            if (--slot.handed[key] == 0)
                slot.handed.erase(key);
            slot.returned.notify_all();
        }
    } back{slot, runner};
    (*runner)(marked);
}

bool IsCarriedInterface(const IID& iid) {
    return iid == IID_IUnknown || iid == IID_IDispatch || marshal::FindInterface(iid);
}

namespace {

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
void ServeInvoke(IDispatch* object, wire::Request& request, std::vector<std::uint8_t>& replyBody,
                 std::uint32_t callId) {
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
    reply.callId = callId;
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
        bare.callId = callId;
        bare.hr = DISP_E_BADVARTYPE;
        wire::EncodeReply(bare, replyBody);
    }
}


// One call of a custom interface's slot on the thread it runs on: the parameters decoded by this side's
// table of the slot, the method called through its stub, the outputs (after a byte saying whether they
// are there) and the error object into the reply. False for parameters that do not decode.
bool ServeSlot(IUnknown* object, const typelib::MethodInfo& method, std::span<const std::uint8_t> payload,
               wire::Reply& reply, marshal::PointerCodec* pointers) {
    reply.kind = Kind::CallReply;
    if (!marshal::Crosses(method) || !method.stub) {
        reply.hr = E_NOTIMPL; // nothing of it can be copied faithfully
        reply.payload = {0};
        return true;
    }
    marshal::CallFrame frame(method, pointers);
    if (!frame.Decode(payload))
        return false;
    SetErrorInfo(0, nullptr);
    try {
        reply.hr = method.stub(object, frame.Args());
    } catch (...) {
        reply.hr = E_UNEXPECTED;
    }
    std::vector<std::uint8_t> outputs;
    if (const HRESULT hr = frame.EncodeOut(outputs); FAILED(hr)) {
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
    return true;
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

// --- the connection ---

// Calls served at once on one connection, nested ones included; beyond, a call gives E_OUTOFMEMORY.
constexpr int kMaxNested = 32;
// An id on the wire with this bit names an export of the side that receives it (a proxy sent back home).
constexpr std::uint32_t kYours = 0x80000000u;
// Private: answered by the transport's proxies only, with the proxy itself.
constexpr IID kIidObjectProxy = MakeGuid("6B1F7C3A-4E2D-4B8E-9A51-0C7D2E93F4A6");

class ObjectProxy;

// The handlers of the end of a connection. A handler is looked up again right before each call and
// counted while it runs, so that once its removal has returned it is neither running nor called again:
// its owner may go then (a point, a list, a test's locals), even while connections still close.
struct ClosedHandlers {
    struct Handler {
        std::function<void(LocalConnectionId)> call;
        std::vector<std::thread::id> running; // one per call in progress
    };
    std::mutex mutex;
    std::condition_variable finished;
    DWORD next = 1;
    std::map<DWORD, std::shared_ptr<Handler>> handlers;
};

ClosedHandlers& ClosedHandlerTable() {
    static ClosedHandlers* handlers = new ClosedHandlers; // called from connection threads until the end
    return *handlers;
}

// Tells the handlers registered now, in the order they were added, that the connection has closed.
void NotifyConnectionClosed(LocalConnectionId id) {
    ClosedHandlers& t = ClosedHandlerTable();
    std::vector<DWORD> cookies;
    {
        std::lock_guard lock(t.mutex);
        for (const auto& [cookie, h] : t.handlers)
            cookies.push_back(cookie);
    }
    const std::thread::id self = std::this_thread::get_id();
    for (DWORD cookie : cookies) {
        std::shared_ptr<ClosedHandlers::Handler> h;
        {
            std::lock_guard lock(t.mutex);
            auto it = t.handlers.find(cookie);
            if (it == t.handlers.end())
                continue; // removed meanwhile
            h = it->second;
            h->running.push_back(self);
        }
        // The handler is let go before a removal waiting for it can return, so none of it is destroyed
        // here after its removal; only when this call removed it itself is this reference the last.
        struct Done {
            ClosedHandlers& t;
            std::shared_ptr<ClosedHandlers::Handler>& h;
            std::thread::id self;
            ~Done() {
                {
                    std::lock_guard lock(t.mutex);
                    h->running.erase(std::find(h->running.begin(), h->running.end(), self));
                    if (h.use_count() > 1)
                        h.reset();
                    t.finished.notify_all();
                }
                h.reset();
            }
        } done{t, h, self};
        h->call(id);
    }
}

std::atomic<LocalConnectionId> nextConnection{1};

class Connection final : public std::enable_shared_from_this<Connection>, public marshal::PointerCodec {
public:
    enum class Role { Server, Client };

    Connection(Fd fd, Role role) : fd_(std::move(fd)), role_(role), id_(nextConnection++) {}
    LocalConnectionId Id() const { return id_; }
    ~Connection() {
        // Whatever is still exported goes on the serving thread (the worker has ended).
        std::vector<ComPtr<IUnknown>> gone;
        exports_.TakeAll(gone);
        if (!gone.empty())
            RunServed([&] { gone.clear(); });
    }

    // The server's side: what makes the first object, and the count of the listener's connections.
    void SetServed(ComPtr<IUnknown> classObject, std::shared_ptr<std::atomic<int>> active,
                   std::shared_ptr<const std::atomic<bool>> open) {
        classObject_ = std::move(classObject);
        active_ = std::move(active);
        open_ = std::move(open);
    }

    // The reader and the worker; each holds the connection until it is closed.
    void Start() {
        auto self = shared_from_this();
        std::thread([self] { self->ReadLoop(); }).detach();
        std::thread([self] { self->WorkLoop(); }).detach();
    }

    // One call to the other side and its reply. While it waits, this thread serves the calls the other
    // side makes during it. RPC_E_DISCONNECTED once the connection is closed.
    HRESULT Call(std::vector<std::uint8_t> body, Kind expected, wire::Reply& reply) {
        Waiter waiter;
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return RPC_E_DISCONNECTED;
            if (waiters_.size() >= static_cast<std::size_t>(kMaxNested))
                return E_OUTOFMEMORY;
            waiter.callId = nextCall_++;
            if (nextCall_ == 0)
                nextCall_ = 1;
            waiters_[waiter.callId] = &waiter;
        }
        wire::SetCallIds(body, waiter.callId, CurrentParent());
        if (!Send(body)) {
            Forget(waiter);
            Close();
            return RPC_E_DISCONNECTED;
        }
        std::unique_lock lock(mutex_);
        for (;;) {
            waiter.wake.wait(lock, [&] { return waiter.reply || !waiter.inbox.empty() || closed_; });
            if (!waiter.inbox.empty()) {
                std::vector<std::uint8_t> request = std::move(waiter.inbox.front());
                waiter.inbox.pop_front();
                lock.unlock();
                ++remoteCalls; // served here, on the thread that waits
                Serve(request);
                --remoteCalls;
                lock.lock();
                continue;
            }
            if (waiter.reply || closed_)
                break;
        }
        waiters_.erase(waiter.callId);
        if (!waiter.reply)
            return RPC_E_DISCONNECTED;
        lock.unlock();
        if (!wire::DecodeReply(*waiter.reply, reply) || reply.kind != expected) {
            Close();
            return RPC_E_DISCONNECTED;
        }
        return S_OK;
    }

    // A message that has no reply.
    void Post(const std::vector<std::uint8_t>& body) {
        if (!Closed() && !Send(body))
            Close();
    }

    void Close() {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            closed_ = true;
            for (auto& [id, w] : waiters_)
                w->wake.notify_all();
            work_.notify_all();
        }
        ::shutdown(fd_.Get(), SHUT_RDWR);
    }
    bool Closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // --- proxies of what the other side exported ---

    void AddProxy(std::uint32_t object, ObjectProxy* proxy) {
        std::lock_guard lock(proxiesMutex_);
        proxies_[object] = proxy;
        ++liveProxies_;
    }
    // The proxy's last reference went: its exports are released and, with nothing left on either side,
    // the connection ends.
    void ProxyGone(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& held) {
        std::vector<std::uint8_t> body;
        for (const auto& [object, count] : held) {
            wire::EncodeRelease(body, object, count);
            Post(body);
        }
        bool idle;
        {
            std::lock_guard lock(proxiesMutex_);
            for (const auto& [object, count] : held)
                proxies_.erase(object);
            idle = --liveProxies_ == 0;
        }
        if (idle && ExportsEmpty())
            Close();
    }
    std::mutex& ProxiesMutex() { return proxiesMutex_; }
    // The proxy of an export with one reference more for the caller; none when there is none.
    ComPtr<ObjectProxy> FindProxy(std::uint32_t id);
    std::map<std::uint32_t, ObjectProxy*>& Proxies() { return proxies_; }

    // PointerCodec
    HRESULT ExportPointer(IUnknown* pointer, const IID& iid, std::uint32_t& id) override;
    bool ImportPointer(std::uint32_t id, const IID& iid, void** out) override;

    // The export of the object's IUnknown behind an export, asked across (0 when it has none).
    HRESULT Identity(std::uint32_t id, std::uint32_t& identity);
    // Keeps the identity's export with the proxy, under which it is found again.
    void KnowIdentity(ObjectProxy* proxy, std::uint32_t id, std::uint32_t identity);

private:
    struct Waiter {
        std::uint32_t callId = 0;
        std::condition_variable wake;
        std::optional<std::vector<std::uint8_t>> reply;
        std::deque<std::vector<std::uint8_t>> inbox; // calls of the other side made during this one
    };

    // The call this thread serves for the other side on this connection, if any: a call made from inside
    // it is made during it.
    struct Serving {
        Connection* connection;
        std::uint32_t callId;
    };
    static thread_local std::vector<Serving> serving_;

    std::uint32_t CurrentParent() const {
        for (auto it = serving_.rbegin(); it != serving_.rend(); ++it)
            if (it->connection == this)
                return it->callId;
        return 0;
    }

    bool Send(const std::vector<std::uint8_t>& body) {
        std::lock_guard lock(sendMutex_);
        return SendMessage(fd_.Get(), body);
    }

    void Forget(const Waiter& waiter) {
        std::lock_guard lock(mutex_);
        waiters_.erase(waiter.callId);
    }

    bool ExportsEmpty() {
        std::lock_guard lock(exportsMutex_);
        return exports_.Empty();
    }

    // No proxy of the other side's objects and nothing exported: the connection has done its work.
    bool Idle() {
        std::lock_guard lock(proxiesMutex_);
        return liveProxies_ == 0 && ExportsEmpty();
    }

    // Whether the call names an export whose object answers IMarshal.
    bool Agile(const std::vector<std::uint8_t>& body) {
        if (body.size() < 13)
            return false;
        ComPtr<IUnknown> pointer;
        {
            std::lock_guard lock(exportsMutex_);
            ExportTable::Entry* e = exports_.Find(KvLoadLE32(body.data() + 9));
            if (!e)
                return false;
            pointer = e->pointer;
        }
        return AnswersIMarshal(pointer.Get());
    }

    void ReadLoop();
    void WorkLoop();
    bool Create(const wire::Request& request);
    void Serve(std::vector<std::uint8_t>& body);
    void Reply(wire::Reply& reply, std::vector<std::uint8_t>& body) {
        if (body.empty())
            wire::EncodeReply(reply, body);
        if (!Send(body))
            Close();
    }
    void Queue(std::vector<std::uint8_t> body) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(body));
        work_.notify_all();
    }
    void Drop(std::vector<ComPtr<IUnknown>>& gone) {
        if (gone.empty())
            return;
        std::lock_guard lock(mutex_);
        for (auto& p : gone)
            dropped_.push_back(std::move(p));
        gone.clear();
        work_.notify_all();
    }

    Fd fd_;
    const Role role_;
    const LocalConnectionId id_;
    std::mutex sendMutex_;

    std::mutex mutex_; // waiters, jobs, closed
    std::map<std::uint32_t, Waiter*> waiters_;
    std::uint32_t nextCall_ = 1;
    std::deque<std::vector<std::uint8_t>> jobs_;
    std::vector<ComPtr<IUnknown>> dropped_; // pointers released by the peer, let go on the serving thread
    std::condition_variable work_;
    bool closed_ = false;
    std::atomic<int> servedNow_{0};

    std::mutex exportsMutex_;
    ExportTable exports_;

    std::recursive_mutex importMutex_; // one import of a new object at a time; a call inside may import
    std::mutex proxiesMutex_;
    std::map<std::uint32_t, ObjectProxy*> proxies_;
    int liveProxies_ = 0;

    bool created_ = false;
    ComPtr<IUnknown> classObject_;
    std::shared_ptr<std::atomic<int>> active_;
    std::shared_ptr<const std::atomic<bool>> open_;
};

thread_local std::vector<Connection::Serving> Connection::serving_;

// An object of the other side, one proxy for all its interfaces there: each interface is an export of
// the connection, asked for across when first wanted; the references held on them go back when the
// proxy goes. A closed connection makes every call RPC_E_DISCONNECTED at once.
class ObjectProxy final : public ComObject<IDispatch, IMarshal> {
public:
    ObjectProxy(std::shared_ptr<Connection> connection, const IID& iid, std::uint32_t object)
        : connection_(std::move(connection)) {
        exports_.push_back({iid, object, 1, nullptr, nullptr});
        connection_->AddProxy(object, this);
    }
    ~ObjectProxy() override {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> held;
        for (const Held& h : exports_)
            held.emplace_back(h.object, h.count);
        exports_.clear(); // the generated proxies first: they forward to this object
        connection_->ProxyGone(held);
    }

    // Counted under the connection's proxy lock, so that a proxy found there is never one going away.
    ULONG AddRef() override {
        std::lock_guard lock(connection_->ProxiesMutex());
        return ++refs_;
    }
    ULONG Release() override {
        ULONG n;
        {
            std::lock_guard lock(connection_->ProxiesMutex());
            n = --refs_;
            if (n == 0)
                for (const Held& h : exports_)
                    connection_->Proxies().erase(h.object);
        }
        if (n == 0)
            delete this;
        return n;
    }
    // Under the connection's proxy lock: one reference more for a caller, and one more held on an export
    // the other side sent again.
    void AddRefLocked() { ++refs_; }
    // One reference more held on an export the other side sent again.
    void HeldAgain(std::uint32_t object) {
        std::lock_guard lock(mutex_);
        for (Held& h : exports_)
            if (h.object == object)
                ++h.count;
    }
    // Another export of the same remote object.
    void AddExport(const IID& iid, std::uint32_t object) {
        std::lock_guard lock(mutex_);
        for (Held& h : exports_)
            if (h.object == object) {
                ++h.count;
                return;
            }
        exports_.push_back({iid, object, 1, nullptr, nullptr});
    }
    bool IsOn(const Connection* c) const { return connection_.get() == c; }
    LocalConnectionId ConnectionId() const { return connection_->Id(); }
    std::uint32_t ExportFor(const IID& iid) { return Export(iid); }
    std::uint32_t AnyExport() {
        std::lock_guard lock(mutex_);
        return exports_.front().object;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == kIidObjectProxy) {
            AddRef();
            *ppv = this;
            return S_OK;
        }
        const typelib::InterfaceInfo* custom =
            riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IMarshal ? nullptr
                                                                                  : marshal::FindInterface(riid);
        if ((riid == IID_IDispatch || custom) && !Export(riid))
            if (const HRESULT hr = Ask(riid); FAILED(hr))
                return hr;
        if (!custom)
            return ComObject::QueryInterface(riid, ppv);
        std::lock_guard lock(mutex_);
        for (Held& h : exports_)
            if (h.iid == riid) {
                if (!h.proxy) {
                    h.site = std::make_unique<Site>(this);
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
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    HRESULT CallSlot(const IID& iid, std::int32_t slot, void* const* args);

private:
    // What a generated proxy of one interface forwards to: this object.
    class Site final : public typelib::ProxySite {
    public:
        explicit Site(ObjectProxy* owner) : owner_(owner) {}
        HRESULT SiteQueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
        ULONG SiteAddRef() override { return owner_->AddRef(); }
        ULONG SiteRelease() override { return owner_->Release(); }
        HRESULT SiteCall(const IID& iid, std::int32_t slot, void* const* args) override {
            return owner_->CallSlot(iid, slot, args);
        }

    private:
        ObjectProxy* owner_;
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
        std::vector<std::uint8_t> body;
        wire::EncodeQueryInterface(AnyExport(), iid, body);
        wire::Reply reply;
        if (const HRESULT hr = connection_->Call(std::move(body), Kind::QueryReply, reply); FAILED(hr))
            return hr;
        if (FAILED(reply.hr))
            return reply.hr;
        {
            std::lock_guard lock(connection_->ProxiesMutex());
            connection_->Proxies()[reply.object] = this;
        }
        std::lock_guard lock(mutex_);
        for (Held& h : exports_)
            if (h.object == reply.object) {
                ++h.count; // asked twice at once: the same export, one reference more
                return S_OK;
            }
        exports_.push_back({iid, reply.object, 1, nullptr, nullptr});
        return S_OK;
    }

    std::shared_ptr<Connection> connection_;
    ULONG refs_ = 1;
    std::mutex mutex_;
    std::vector<Held> exports_;
};

ObjectProxy* AsProxy(IUnknown* p) {
    void* proxy = nullptr;
    if (!p || FAILED(p->QueryInterface(kIidObjectProxy, &proxy)))
        return nullptr;
    auto* op = static_cast<ObjectProxy*>(proxy);
    op->Release();
    return op;
}

ComPtr<ObjectProxy> Connection::FindProxy(std::uint32_t id) {
    std::lock_guard lock(proxiesMutex_);
    auto it = proxies_.find(id);
    if (it == proxies_.end())
        return nullptr;
    it->second->AddRefLocked();
    return ComPtr<ObjectProxy>::Adopt(it->second);
}

HRESULT Connection::ExportPointer(IUnknown* pointer, const IID& iid, std::uint32_t& id) {
    id = 0;
    if (!pointer)
        return S_OK;
    // A proxy of this connection goes home as the other side's own export.
    if (ObjectProxy* proxy = AsProxy(pointer); proxy && proxy->IsOn(this)) {
        const std::uint32_t object = proxy->ExportFor(iid);
        id = (object ? object : proxy->AnyExport()) | kYours;
        return S_OK;
    }
    std::lock_guard lock(exportsMutex_);
    id = exports_.Export(pointer, iid);
    return id ? S_OK : E_OUTOFMEMORY;
}

bool Connection::ImportPointer(std::uint32_t id, const IID& iid, void** out) {
    *out = nullptr;
    if (id == 0)
        return true;
    if (id & kYours) {
        // One of ours, back home: the object itself.
        ComPtr<IUnknown> pointer;
        {
            std::lock_guard lock(exportsMutex_);
            ExportTable::Entry* e = exports_.Find(id & ~kYours);
            if (!e)
                return false;
            pointer = e->pointer;
        }
        return SUCCEEDED(pointer->QueryInterface(iid, out));
    }
    std::lock_guard imports(importMutex_);
    if (ComPtr<ObjectProxy> proxy = FindProxy(id)) {
        proxy->HeldAgain(id);
        return SUCCEEDED(proxy->QueryInterface(iid, out));
    }
    // A new export: its object's identity tells whether a proxy of the object is here already, so that
    // there is one per remote object.
    std::uint32_t identity = 0;
    if (const HRESULT hr = Identity(id, identity); hr == RPC_E_DISCONNECTED)
        return false;
    ComPtr<ObjectProxy> proxy = identity && identity != id ? FindProxy(identity) : nullptr;
    if (proxy) {
        proxy->HeldAgain(identity);
        proxy->AddExport(iid, id);
    } else {
        proxy = MakeComObject<ObjectProxy>(shared_from_this(), iid, id);
        KnowIdentity(proxy.Get(), id, identity);
    }
    {
        std::lock_guard lock(proxiesMutex_);
        proxies_[id] = proxy.Get();
        if (identity)
            proxies_[identity] = proxy.Get();
    }
    // An interface the proxy cannot answer is a pointer the other side cannot have sent.
    return SUCCEEDED(proxy->QueryInterface(iid, out));
}

HRESULT Connection::Identity(std::uint32_t id, std::uint32_t& identity) {
    identity = 0;
    std::vector<std::uint8_t> body;
    wire::EncodeQueryInterface(id, IID_IUnknown, body);
    wire::Reply reply;
    if (const HRESULT hr = Call(std::move(body), Kind::QueryReply, reply); FAILED(hr))
        return hr;
    if (SUCCEEDED(reply.hr))
        identity = reply.object;
    return reply.hr;
}

void Connection::KnowIdentity(ObjectProxy* proxy, std::uint32_t id, std::uint32_t identity) {
    if (!identity)
        return;
    if (identity == id)
        proxy->HeldAgain(id); // the export is the object's IUnknown: one reference more on it
    else
        proxy->AddExport(IID_IUnknown, identity);
    std::lock_guard lock(proxiesMutex_);
    proxies_[identity] = proxy;
}

// Reads the connection: replies go to the call waiting for them, calls made during one of ours to the
// thread that waits, the others to the worker. References the peer gives back are counted here.
void Connection::ReadLoop() {
    const bool server = role_ == Role::Server;
    std::vector<std::uint8_t> body;
    if (server) {
        // A peer must ask for its object soon and then send each message whole, and take each reply, so
        // that no process holds connections by saying nothing. One that holds an object may pause freely.
        const DWORD receiveMs = Timeouts().receiveMs.load();
        const timeval sendLimit{static_cast<time_t>(receiveMs / 1000),
                                static_cast<suseconds_t>(receiveMs % 1000 * 1000)};
        ::setsockopt(fd_.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    }
    const Clock::time_point firstMessage = server ? After(Timeouts().idleMs.load()) : kNoDeadline;
    while (ReceiveMessage(fd_.Get(), body, server && !created_ ? firstMessage : kNoDeadline, server)) {
        if (wire::IsReply(body)) {
            if (body.size() < 9)
                break;
            const std::uint32_t callId = KvLoadLE32(body.data() + 5);
            std::lock_guard lock(mutex_);
            auto it = waiters_.find(callId);
            if (it == waiters_.end() || it->second->reply)
                break; // an answer to nothing asked
            it->second->reply = std::move(body);
            it->second->wake.notify_all();
            body = {};
            continue;
        }
        if (!body.empty() && static_cast<Kind>(body[0]) == Kind::Create) {
            wire::Request request;
            if (!server || created_ || !wire::DecodeRequest(body, request) || !Create(request))
                break;
            continue;
        }
        if (!created_ && server)
            break; // a call before the first object
        if (!body.empty() && (static_cast<Kind>(body[0]) == Kind::AddRef || static_cast<Kind>(body[0]) == Kind::Release)) {
            wire::Request request;
            if (!wire::DecodeRequest(body, request))
                break;
            std::vector<ComPtr<IUnknown>> gone;
            bool held;
            {
                std::lock_guard lock(exportsMutex_);
                held = request.kind == Kind::AddRef ? exports_.AddRef(request.object, request.count)
                                                    : exports_.Release(request.object, request.count, gone);
            }
            if (!held)
                break; // a reference the peer was never given
            Drop(gone);
            if (Idle())
                break; // the peer let go of everything
            continue;
        }
        if (!wire::HasReply(body))
            break;
        const std::uint32_t parent = KvLoadLE32(body.data() + 5);
        if (parent == 0) {
            Queue(std::move(body));
            body = {};
            continue;
        }
        std::lock_guard lock(mutex_);
        auto it = waiters_.find(parent);
        if (it == waiters_.end())
            break; // made during a call of ours that is not waiting
        it->second->inbox.push_back(std::move(body));
        it->second->wake.notify_all();
        body = {};
    }
    Close();
}

// Serves the calls that were made during none of ours, one at a time on the serving thread, and lets go
// of what the peer released; after the connection closes, of everything it exported.
void Connection::WorkLoop() {
    for (;;) {
        std::vector<std::uint8_t> job;
        std::vector<ComPtr<IUnknown>> dropped;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return closed_ || !jobs_.empty() || !dropped_.empty(); });
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            } else if (!dropped_.empty()) {
                dropped.swap(dropped_);
            } else {
                break;
            }
        }
        if (!dropped.empty()) {
            RunServed([&] { dropped.clear(); });
            continue;
        }
        if (Closed())
            continue; // not served any more: its caller has its answer already
        // An agile object (one answering IMarshal) is called right here, so that a call waiting long
        // (a communication waiting for its channel) never holds the serving thread.
        if (Agile(job)) {
            ++remoteCalls;
            Serve(job);
            --remoteCalls;
        } else {
            RunServed([&] { Serve(job); });
        }
    }
    std::vector<ComPtr<IUnknown>> gone;
    {
        std::lock_guard lock(exportsMutex_);
        exports_.TakeAll(gone);
    }
    RunServed([&] {
        gone.clear();
        classObject_.Reset();
        // Where the environment's objects live, the sinks of this peer are taken off their points.
        NotifyConnectionClosed(id_);
    });
    if (active_)
        --*active_;
}

// The creation, the first message: the object the class object makes for the interface asked for becomes
// export 1. False to close the connection (the registration was revoked meanwhile, or it failed).
bool Connection::Create(const wire::Request& request) {
    wire::Reply reply;
    reply.kind = Kind::CreateReply;
    bool closed = false;
    RunServed([&] {
        // Checked on the serving thread, which is also where revoking happens in the environment.
        if (!open_->load()) {
            closed = true;
            return;
        }
        ComPtr<IUnknown> object;
        try {
            ComPtr<IClassFactory> factory;
            reply.hr = classObject_->QueryInterface(IID_IClassFactory, factory.GetVoidAddressOf());
            if (SUCCEEDED(reply.hr) && !IsCarriedInterface(request.iid))
                reply.hr = E_NOINTERFACE;
            if (SUCCEEDED(reply.hr))
                reply.hr = factory->CreateInstance(nullptr, request.iid, object.GetVoidAddressOf());
        } catch (...) {
            reply.hr = E_UNEXPECTED;
        }
        if (SUCCEEDED(reply.hr)) {
            std::lock_guard lock(exportsMutex_);
            if (!object || exports_.Export(object.Get(), request.iid) == 0)
                reply.hr = E_UNEXPECTED;
        }
    });
    if (closed)
        return false;
    created_ = SUCCEEDED(reply.hr);
    std::vector<std::uint8_t> body;
    wire::EncodeReply(reply, body);
    return Send(body) && created_;
}

// One call of the other side, on the thread it runs on: the query, IDispatch's slots, or a custom
// interface's slot marshalled by this side's table of it. What the peer was not given closes the
// connection.
void Connection::Serve(std::vector<std::uint8_t>& body) {
    wire::Request request;
    if (!wire::DecodeRequest(body, request)) {
        Close();
        return;
    }
    ComPtr<IUnknown> pointer;
    IID exported{};
    {
        std::lock_guard lock(exportsMutex_);
        ExportTable::Entry* entry = exports_.Find(request.object);
        if (!entry || (request.kind == Kind::Call && entry->iid != request.iid)) {
            Close(); // not an export of this connection, or not through its interface
            return;
        }
        pointer = entry->pointer;
        exported = entry->iid;
    }
    serving_.push_back({this, request.callId});
    struct Pop {
        ~Pop() { serving_.pop_back(); }
    } pop;
    wire::Reply reply;
    reply.callId = request.callId;
    std::vector<std::uint8_t> replyBody;
    if (++servedNow_ > kMaxNested) {
        --servedNow_;
        reply.kind = request.kind == Kind::QueryInterface ? Kind::QueryReply
                     : request.iid != IID_IDispatch       ? Kind::CallReply
                     : request.slot == wire::kSlotInvoke  ? Kind::InvokeReply
                                                          : Kind::NamesReply;
        reply.hr = E_OUTOFMEMORY;
        if (reply.kind == Kind::CallReply)
            reply.payload = {0};
        if (reply.kind == Kind::NamesReply)
            reply.ids.assign(request.names.size(), DISPID_UNKNOWN);
        Reply(reply, replyBody);
        return;
    }
    struct Count {
        std::atomic<int>& n;
        ~Count() { --n; }
    } count{servedNow_};
    if (request.kind == Kind::QueryInterface) {
        reply.kind = Kind::QueryReply;
        if (!IsCarriedInterface(request.iid)) {
            reply.hr = E_NOINTERFACE;
        } else {
            ComPtr<IUnknown> other;
            try {
                reply.hr = pointer->QueryInterface(request.iid, other.GetVoidAddressOf());
            } catch (...) {
                reply.hr = E_UNEXPECTED;
            }
            if (SUCCEEDED(reply.hr) && other) {
                reply.hr = S_OK;
                std::lock_guard lock(exportsMutex_);
                reply.object = exports_.Export(other.Get(), request.iid);
                if (reply.object == 0)
                    reply.hr = E_OUTOFMEMORY;
            } else if (SUCCEEDED(reply.hr)) {
                reply.hr = E_NOINTERFACE;
            }
        }
    } else if (request.iid != IID_IDispatch) {
        const typelib::InterfaceInfo* itf = marshal::FindInterface(request.iid);
        const typelib::MethodInfo* method =
            itf ? marshal::FindSlot(*itf, static_cast<std::int32_t>(request.slot)) : nullptr;
        if (!method || !ServeSlot(pointer.Get(), *method, request.payload, reply, this)) {
            Close(); // past the interface's table, or not the slot's parameters: the method never runs
            return;
        }
    } else if (request.slot == wire::kSlotGetIDsOfNames) {
        auto* object = static_cast<IDispatch*>(pointer.Get());
        reply.kind = Kind::NamesReply;
        reply.ids.assign(request.names.size(), DISPID_UNKNOWN);
        std::vector<LPOLESTR> names;
        for (auto& n : request.names)
            names.push_back(n.data());
        try {
            reply.hr = object->GetIDsOfNames(request.dispIid, names.data(), static_cast<UINT>(names.size()),
                                             request.lcid, reply.ids.data());
        } catch (...) {
            reply.hr = E_UNEXPECTED;
        }
    } else {
        ServeInvoke(static_cast<IDispatch*>(pointer.Get()), request, replyBody, request.callId);
    }
    pointer.Reset();
    Reply(reply, replyBody);
}

HRESULT ObjectProxy::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) {
    if (cNames && !rgDispId)
        return E_INVALIDARG;
    const std::uint32_t object = Export(IID_IDispatch);
    if (!object)
        return E_NOINTERFACE;
    std::vector<std::uint8_t> body;
    if (const HRESULT hr = wire::EncodeNames(riid, lcid, rgszNames, cNames, body, object); FAILED(hr))
        return hr;
    wire::Reply reply;
    if (const HRESULT hr = connection_->Call(std::move(body), Kind::NamesReply, reply); FAILED(hr))
        return hr;
    if (reply.ids.size() != cNames) {
        connection_->Close();
        return RPC_E_DISCONNECTED;
    }
    std::copy(reply.ids.begin(), reply.ids.end(), rgDispId);
    return reply.hr;
}

HRESULT ObjectProxy::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                            VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    const std::uint32_t object = Export(IID_IDispatch);
    if (!object)
        return E_NOINTERFACE;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    DISPPARAMS& params = pDispParams ? *pDispParams : none;
    std::vector<std::uint8_t> body;
    if (const HRESULT hr = wire::EncodeInvoke(dispIdMember, riid, lcid, wFlags, params, pVarResult != nullptr,
                                              pExcepInfo != nullptr, puArgErr, body, object);
        FAILED(hr))
        return hr;
    std::vector<VARIANT*> byref;
    for (UINT i = 0; i < params.cArgs; ++i)
        if (params.rgvarg[i].vt & VT_BYREF)
            byref.push_back(&params.rgvarg[i]);

    wire::Reply reply;
    if (const HRESULT hr = connection_->Call(std::move(body), Kind::InvokeReply, reply); FAILED(hr))
        return hr;
    bool fits = !(reply.exception && !pExcepInfo) && !(reply.argErr && !puArgErr);
    if (reply.hasOutputs) {
        fits = fits && reply.outputs.size() == byref.size() && !(reply.result && !pVarResult);
        for (std::size_t i = 0; fits && i < byref.size(); ++i)
            fits = wire::OutputFits(byref[i]->vt, reply.outputs[i]);
    }
    if (!fits) {
        connection_->Close();
        return RPC_E_DISCONNECTED;
    }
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

HRESULT ObjectProxy::CallSlot(const IID& iid, std::int32_t slot, void* const* args) {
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
    if (const HRESULT hr = marshal::EncodeIn(*method, args, payload, connection_.get()); FAILED(hr))
        return hr;
    wire::EncodeCall(object, iid, static_cast<std::uint32_t>(slot), payload, body);
    wire::Reply reply;
    if (const HRESULT hr = connection_->Call(std::move(body), Kind::CallReply, reply); FAILED(hr)) {
        marshal::ClearOut(*method, args);
        return hr;
    }
    const bool withOutputs = !reply.payload.empty() && reply.payload[0] == 1;
    if (reply.payload.empty() || reply.payload[0] > 1 || (!withOutputs && reply.payload.size() != 1) ||
        (withOutputs && !marshal::DecodeOut(*method, args, std::span<const std::uint8_t>(reply.payload).subspan(1),
                                            connection_.get()))) {
        marshal::ClearOut(*method, args);
        connection_->Close();
        return RPC_E_DISCONNECTED;
    }
    if (!withOutputs)
        marshal::ClearOut(*method, args);
    SetReceivedErrorInfo(reply.error);
    return reply.hr;
}

} // namespace

void ServeAccepted(Fd fd, ComPtr<IUnknown> classObject, std::shared_ptr<std::atomic<int>> active,
                   std::shared_ptr<const std::atomic<bool>> open) {
    auto connection = std::make_shared<Connection>(std::move(fd), Connection::Role::Server);
    connection->SetServed(std::move(classObject), std::move(active), std::move(open));
    connection->Start();
}

HRESULT CreateOverConnection(Fd fd, REFIID riid, void** ppv) {
    *ppv = nullptr;
    std::vector<std::uint8_t> body, in;
    wire::EncodeCreate(body, riid);
    wire::Reply reply;
    // The creation is the first message; nothing else can arrive before its answer.
    if (!SendMessage(fd.Get(), body) || !ReceiveMessage(fd.Get(), in) || !wire::DecodeReply(in, reply) ||
        reply.kind != Kind::CreateReply)
        return S_FALSE;
    if (FAILED(reply.hr))
        return reply.hr;
    auto connection = std::make_shared<Connection>(std::move(fd), Connection::Role::Client);
    connection->Start();
    auto proxy = MakeComObject<ObjectProxy>(connection, riid, wire::kFirstExport);
    std::uint32_t identity = 0;
    if (connection->Identity(wire::kFirstExport, identity) == RPC_E_DISCONNECTED)
        return RPC_E_DISCONNECTED;
    connection->KnowIdentity(proxy.Get(), wire::kFirstExport, identity);
    return proxy->QueryInterface(riid, ppv);
}

} // namespace platform::comimpl

namespace platform {

DWORD AddConnectionClosedHandler(std::function<void(LocalConnectionId)> handler) {
    auto& c = comimpl::ClosedHandlerTable();
    auto h = std::make_shared<comimpl::ClosedHandlers::Handler>();
    h->call = std::move(handler);
    std::lock_guard lock(c.mutex);
    const DWORD cookie = c.next++;
    c.handlers[cookie] = std::move(h);
    return cookie;
}

void RemoveConnectionClosedHandler(DWORD cookie) {
    auto& c = comimpl::ClosedHandlerTable();
    std::unique_lock lock(c.mutex);
    auto it = c.handlers.find(cookie);
    if (it == c.handlers.end())
        return;
    std::shared_ptr<comimpl::ClosedHandlers::Handler> h = std::move(it->second);
    c.handlers.erase(it);
    // A call on this thread (the handler removing itself) is not waited for: it returns after this.
    const std::thread::id self = std::this_thread::get_id();
    c.finished.wait(lock, [&] {
        return std::all_of(h->running.begin(), h->running.end(), [&](std::thread::id t) { return t == self; });
    });
    lock.unlock();
    h.reset(); // what the handler holds goes outside the table's lock
}

LocalConnectionId ProxyConnection(IUnknown* pointer) {
    const comimpl::ObjectProxy* proxy = comimpl::AsProxy(pointer);
    return proxy ? proxy->ConnectionId() : 0;
}

bool IsProxyOfConnection(IUnknown* pointer, LocalConnectionId connection) {
    return connection != 0 && ProxyConnection(pointer) == connection;
}

bool CallCameOverConnection() { return comimpl::remoteCalls > 0; }

void SetLocalServerCallRunner(LocalCallRunner runner) {
    auto shared = runner ? std::make_shared<const LocalCallRunner>(std::move(runner)) : nullptr;
    comimpl::RunnerSlot& slot = comimpl::Runner();
    std::unique_lock lock(slot.mutex);
    std::shared_ptr<const LocalCallRunner> old = std::exchange(slot.runner, std::move(shared));
    // Inside a served call the calls handed to the old runner may be waiting for this very one.
    if (old && comimpl::onServingThread == 0)
        slot.returned.wait(lock, [&] { return slot.handed.count(old.get()) == 0; });
    lock.unlock();
    old.reset();
}

} // namespace platform
