#include "LocalTransport.h"

#include "LocalConnection.h"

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

using comimpl::After;
using comimpl::Clock;
using comimpl::CreateOverConnection;
using comimpl::Fd;
using comimpl::SameUser;
using comimpl::ServeAccepted;
using comimpl::Timeouts;

// Connections one server serves at once; more are closed at once.
constexpr int kMaxConnections = 64;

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
        ServeAccepted(std::move(client), classObject, active, std::shared_ptr<const std::atomic<bool>>(l->open));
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
// rule (CheckTrustedCode).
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
    if (const HRESULT hr = CheckTrustedCode(argv[0], TrustedCode::Program, path); FAILED(hr))
        return hr;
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
        if (!comimpl::IsCarriedInterface(riid))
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
            // A connection the server dropped (revoked since, or ended) is tried once more afresh.
            const HRESULT hr = CreateOverConnection(std::move(fd), riid, ppv);
            if (hr != S_FALSE)
                return hr;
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
