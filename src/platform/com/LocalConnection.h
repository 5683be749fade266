// One connection of the local transport as both its ends use it (internal to the COM stand-in): the
// descriptor and its messages, the export table of each side, the proxies of what the other side
// exported, and the threads that read the connection and serve the calls arriving on it.
#pragma once

#include "Unknown.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform::comimpl {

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
    void Reset();
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

using Clock = std::chrono::steady_clock;
// No deadline: a client waits for its server's replies as long as a call in one process would take.
inline constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

struct ConnectionTimeouts {
    std::atomic<DWORD> idleMs{10000};
    std::atomic<DWORD> receiveMs{10000};
};
ConnectionTimeouts& Timeouts();
Clock::time_point After(DWORD ms);

bool SendMessage(int fd, const std::vector<std::uint8_t>& body);
// False at the end of the connection, on an error, or for a length out of bounds. A server gives its
// peer firstByte to begin the message and then the receive time-out to complete it.
bool ReceiveMessage(int fd, std::vector<std::uint8_t>& body, Clock::time_point firstByte = kNoDeadline,
                    bool timed = false);
bool SameUser(int fd);

// Runs a call that came over a connection on the thread the process chose (SetLocalServerCallRunner),
// marked as such for CallCameOverConnection.
void RunServed(const std::function<void()>& call);

// Interfaces whose calls the transport carries: IUnknown, IDispatch and those of the announced tables.
bool IsCarriedInterface(const IID& iid);

// Serves a connection a listener accepted, on threads of its own, until the peer lets go of everything,
// breaks the protocol or goes away. The class object makes the first object; once open is cleared a
// connection that has no object yet is closed instead.
void ServeAccepted(Fd fd, ComPtr<IUnknown> classObject, std::shared_ptr<std::atomic<int>> active,
                   std::shared_ptr<const std::atomic<bool>> open);

// The client's side: asks the server on fd for an object of its class for riid and gives its proxy. S_FALSE
// with nothing when the server dropped the connection without an answer (revoked meanwhile, or gone).
HRESULT CreateOverConnection(Fd fd, REFIID riid, void** ppv);

} // namespace platform::comimpl
