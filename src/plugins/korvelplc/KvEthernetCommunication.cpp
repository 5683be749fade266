/*
 * Runs a UDP gateway between permitted peers and the controller. Run, on the worker thread,
 * receives and checks a datagram and queues its frames; TransferRequest takes them, fills the
 * answer buffer and signals; Run then readdresses the answer frames and sends them to the
 * requester. One request is handled at a time, through shared buffers guarded by RequestQueued and
 * RequestInTransfer under FlagsLock. CreateWorker must make the event descriptors before the
 * thread starts, as Run polls them.
 */
#include "KvEthernetCommunication.h"

#include "platform/commservers/CommServerCodes.h"
#include "platform/com/HResult.h"
#include "plccomm/KvCommLoopHooks.h"
#include "platform/commservers/LinkFrames.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lf = platform::commservers::link;

namespace {

using Clock = std::chrono::steady_clock;

// Start byte, the length twice, and the start byte repeated.
constexpr std::size_t kLongHead = 4;
// The largest answer that fits with the header and its pad byte into one datagram.
constexpr std::size_t kMaxAnswer = GatewayBufferSize - lf::DatagramHeader;

// Adds modulo 256: 0xF0 and 0x20 give 0x10.
std::uint8_t Sum(const std::uint8_t* bytes, std::size_t n) {
    unsigned s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += bytes[i];
    return static_cast<std::uint8_t>(s);
}

// The eventfd keeps its count until it is read, so a signal sent while Run is busy is not lost,
// and several before one read make a single wake-up.
void Signal(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

// The first read returns the count and resets it; the next fails because the descriptor is
// non-blocking, which ends the loop.
void Drain(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

// Where a frame's summed bytes start and how many there are; 0 or the status of a head no frame has.
// Every byte the frame claims must lie inside the length.
int FrameExtent(const std::uint8_t* at, std::size_t left, std::size_t& head, std::size_t& summed) {
    // A short frame takes 1 + 3 + 2 = 6 bytes; a long one with length byte 5 takes 4 + 5 + 2 = 11.
    // The callers make sure at least one byte is left.
    if (at[0] == lf::ShortStart) {
        head = 1;
        summed = 3;
    } else if (at[0] == lf::LongStart) {
        if (left < kLongHead)
            return gatewaystatus::WrongDataLength;
        if (at[1] != at[2] || at[1] < 3) // DA, SA and FC are summed bytes
            return gatewaystatus::WrongDataLength;
        head = kLongHead;
        summed = at[1];
    } else {
        return gatewaystatus::BadStartDelimiter;
    }
    // The 2 stands for the checksum and the end delimiter.
    if (head + summed + 2 > left)
        return gatewaystatus::WrongDataLength;
    return gatewaystatus::Ok;
}

} // namespace

KvEthernetCommunication::KvEthernetCommunication(std::uint16_t port, std::uint32_t bindAddress,
                                                 int queueTimeoutMs, std::vector<std::uint32_t> allowedPeers)
    : port_(port), bindAddress_(bindAddress), queueTimeoutMs_(queueTimeoutMs),
      allowedPeers_(std::move(allowedPeers)) {
    // The sockets need no library to be started here, so the constructor cannot fail (status 48).
}

KvEthernetCommunication::~KvEthernetCommunication() {
    // The worker must have ended before its descriptors and this object go away.
    if (HasWorkerThread())
        Stop();
    CloseEvents();
}

bool KvEthernetCommunication::CreateWorker() {
    {
        std::lock_guard g(eventsLock_);
        stopEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        answerReadyEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    if (stopEvent_ < 0 || answerReadyEvent_ < 0) {
        CloseEvents();
        return false;
    }
    if (!LaunchSuspended([this] { return ThreadProc(this); })) {
        CloseEvents();
        return false;
    }
    return true;
}

void KvEthernetCommunication::CloseEvents() {
    // The lock keeps a signal from going to a descriptor that was closed and perhaps reused. Run
    // and the destructor may both get here; -1 makes the second call do nothing.
    std::lock_guard g(eventsLock_);
    for (int* fd : {&stopEvent_, &answerReadyEvent_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void KvEthernetCommunication::SignalStop() {
    std::lock_guard g(eventsLock_);
    if (stopEvent_ >= 0)
        Signal(stopEvent_);
}

void KvEthernetCommunication::SignalAnswerReady() {
    std::lock_guard g(eventsLock_);
    if (answerReadyEvent_ >= 0)
        Signal(answerReadyEvent_);
}

bool KvEthernetCommunication::IsPeerAllowed(std::uint32_t address) const {
    // Loopback addresses pass without being listed, so an empty list admits this machine only. The
    // address is in host byte order.
    if ((address >> 24) == 127)
        return true;
    return std::find(allowedPeers_.begin(), allowedPeers_.end(), address) != allowedPeers_.end();
}

bool KvEthernetCommunication::TakePendingRequest() {
    FlagsLock g;
    // Queued turns into in transfer under one lock, so a request is taken once and TakeDatagram
    // cannot replace it afterwards.
    if (!g.Held() || !RequestQueued || RequestInTransfer)
        return false;
    RequestInTransfer = true;
    RequestQueued = false;
    return true;
}

void KvEthernetCommunication::ClearPendingRequest() {
    FlagsLock g;
    RequestInTransfer = false;
}

std::size_t KvEthernetCommunication::QueuedRequestLength() const {
    FlagsLock g;
    return RequestQueued ? GatewayRequestLength : 0;
}

// Carries a queued request through the loop's transfer. On success RequestInTransfer stays set
// until Run has dealt with the answer, which keeps both buffers from being reused. On failure
// nothing is sent to the requester.
void KvEthernetCommunication::TransferRequest(DWORD transfer) {
    if (!TakePendingRequest())
        return;
    int answerLength = static_cast<int>(GatewayBufferSize);
    const HRESULT hr = CallCommLoopTransfer(
        transfer, platform::commservers::svc::RawData, GatewayRequestLength, GatewayRequestBuffer,
        &answerLength, GatewayAnswerBuffer, GatewayTransferTimeoutMs, GatewayMonitorClient);
    if (FAILED(hr)) {
        ClearPendingRequest();
        return;
    }
    // Stored with release after the buffer is filled; the acquire load in Run then sees the
    // matching bytes.
    GatewayAnswerLength.store(answerLength, std::memory_order_release);
    SignalAnswerReady();
}

// Walks the frames end to end and queues them only if each one passes. An error in the third frame
// rejects the whole datagram.
int KvEthernetCommunication::CheckRequestFrames(const std::uint8_t* frames, std::size_t length, bool queue) {
    if (length > GatewayBufferSize)
        return gatewaystatus::InputBufferFull;
    std::size_t pos = 0;
    while (pos < length) {
        const std::uint8_t* f = frames + pos;
        std::size_t head = 0, summed = 0;
        // A long request frame's repeated SD is left to the controller.
        if (const int c = FrameExtent(f, length - pos, head, summed); c != 0)
            return c;
        if (f[head] != GatewayControllerAddress.load())
            return gatewaystatus::BadPlcAddress;
        // Kept for RewriteAnswerFrames, which puts it in as the answer's destination. With several
        // frames the last one's address stays.
        SourceAddress = f[head + 1];
        if (Sum(f + head, summed) != f[head + summed])
            return gatewaystatus::BadCheckSum;
        if (f[head + summed + 1] != lf::EndDelimiter)
            return gatewaystatus::BadEndDelimiter;
        pos += head + summed + 2;
    }
    // TakeDatagram has already cleared RequestQueued and found no transfer, so no pass reads the
    // buffer while it is filled. The flag is set last.
    if (queue) {
        if (length)
            std::memcpy(GatewayRequestBuffer, frames, length);
        GatewayRequestLength = static_cast<std::uint16_t>(length);
        FlagsLock g;
        RequestQueued = true;
    }
    return gatewaystatus::Ok;
}

// Puts the requester's address into each frame except a lone Ack byte, in place. Frames before a
// bad one are already changed when it fails, so ComposeAnswer throws the datagram away.
int KvEthernetCommunication::RewriteAnswerFrames(std::uint8_t* frames, std::size_t length) {
    std::size_t pos = 0;
    while (pos < length) {
        std::uint8_t* f = frames + pos;
        if (f[0] == lf::Ack) {
            ++pos;
            continue;
        }
        std::size_t head = 0, summed = 0;
        if (const int c = FrameExtent(f, length - pos, head, summed); c != 0)
            return c;
        if (head == kLongHead && f[3] != lf::LongStart)
            return gatewaystatus::BadStartDelimiter;
        f[head] = SourceAddress;
        // The first summed byte has just changed, so the checksum has to be worked out again after
        // it.
        f[head + summed] = Sum(f + head, summed);
        if (f[head + summed + 1] != lf::EndDelimiter)
            return gatewaystatus::BadEndDelimiter;
        pos += head + summed + 2;
    }
    return gatewaystatus::Ok;
}

bool KvEthernetCommunication::RequestBody(std::span<const std::uint8_t> datagram,
                                          std::span<const std::uint8_t>& body) {
    body = {};
    if (datagram.size() < lf::DatagramHeader)
        return false;
    // With 11 body bytes and a field of 10 the last byte is dropped as padding; another mismatch
    // leaves all 11.
    const std::size_t field = std::size_t{KvLoadBE16(datagram.data() + 4)};
    std::size_t size = datagram.size() - lf::DatagramHeader;
    // The length field only tells a pad byte: it then holds the body without it.
    if (size > 0 && field == size - 1)
        --size;
    body = datagram.subspan(lf::DatagramHeader, size);
    return true;
}

std::int32_t KvEthernetCommunication::ReceiveErrorStatus(int error) {
    switch (error) {
    case 0:
        return gatewaystatus::Ok;
    case EMSGSIZE:
        return gatewaystatus::InputBufferFull;
    case ENETDOWN:
        return gatewaystatus::NetDown;
    case ENETRESET:
        return gatewaystatus::NetReset;
    case ENOTCONN:
        return gatewaystatus::NotConnected;
    case ETIMEDOUT:
        return gatewaystatus::Timeout;
    default:
        return gatewaystatus::OtherReceiveError;
    }
}

// Decides under the lock whether the datagram is accepted, and an accepted one cancels the waiting
// request even if its own checks then fail. Run uses accepted to drop the old deadline and queued
// to set a new one.
KvEthernetCommunication::Received
KvEthernetCommunication::TakeDatagram(std::span<const std::uint8_t> datagram, bool truncated, int error) {
    Received r;
    {
        FlagsLock g;
        // While a request is in transfer nothing else is relayed; otherwise a newer datagram replaces a
        // request no pass has taken yet.
        r.accepted = g.Held() && !RequestInTransfer;
        if (r.accepted)
            RequestQueued = false;
    }
    r.status = error       ? ReceiveErrorStatus(error)
               : truncated ? gatewaystatus::InputBufferFull
                           : gatewaystatus::Ok;
    if (!r.accepted || r.status != gatewaystatus::Ok)
        return r;
    std::span<const std::uint8_t> body;
    if (!RequestBody(datagram, body) || body.empty())
        r.status = gatewaystatus::WrongDataLength;
    else
        r.status = CheckRequestFrames(body.data(), body.size(), true);
    r.queued = r.status == gatewaystatus::Ok;
    return r;
}

// Builds header and answer first and then rewrites the frames inside the datagram, so
// GatewayAnswerBuffer stays unchanged. After a failure the datagram is empty.
int KvEthernetCommunication::ComposeAnswer(std::span<const std::uint8_t> answer, std::uint16_t requestId,
                                           std::vector<std::uint8_t>& datagram) {
    datagram.clear();
    if (answer.size() > kMaxAnswer)
        return gatewaystatus::InputBufferFull;
    lf::AppendDatagram(datagram, requestId, true, answer);
    const int c = RewriteAnswerFrames(datagram.data() + lf::DatagramHeader, answer.size());
    if (c != 0)
        datagram.clear();
    return c;
}

int KvEthernetCommunication::ThreadProc(KvEthernetCommunication* worker) {
    return worker->Run();
}

// One poll turn handles one event: stop first, then a datagram, then an answer. An event passed
// over stays readable for the next turn.
int KvEthernetCommunication::Run() {
    std::vector<std::uint8_t> receive(GatewayBufferSize);
    std::vector<std::uint8_t> send;
    send.reserve(GatewayBufferSize);
    // The requester and the id of the last request that passed the checks: the only place an answer goes.
    sockaddr_in requester{};
    bool haveRequester = false;
    std::uint16_t requestId = 0;
    std::optional<Clock::time_point> deadline;

    int exitCode = 0;
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) {
        exitCode = gatewaystatus::NoSocket;
    } else {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(bindAddress_);
        local.sin_port = htons(port_);
        socklen_t localLength = sizeof local;
        // getsockname gives the port actually in use, which differs from port_ when that is 0 and
        // the system picks one.
        if (bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
            exitCode = gatewaystatus::NetConnectionInit;
        else {
            boundAddress_.store(ntohl(local.sin_addr.s_addr));
            boundPort_.store(ntohs(local.sin_port));
        }
    }

    if (exitCode == 0) {
        SetReadyEvent();
        for (;;) {
            int timeout = -1;
            if (deadline) {
                // Rounded up, because a poll that times out is taken as expiry without another
                // look at the clock: 0.4 ms left waits 1 ms, not 0.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
            }
            pollfd fds[3] = {{stopEvent_, POLLIN, 0}, {socket_, POLLIN, 0}, {answerReadyEvent_, POLLIN, 0}};
            const int ready = poll(fds, 3, timeout);
            if (ready < 0) {
                if (errno != EINTR)
                    SetStatus(gatewaystatus::OtherReceiveError);
                continue;
            }
            if (fds[0].revents)
                break;
            if (fds[1].revents) {
                sockaddr_in from{};
                iovec io{receive.data(), receive.size()};
                msghdr msg{};
                msg.msg_name = &from;
                msg.msg_namelen = sizeof from;
                msg.msg_iov = &io;
                msg.msg_iovlen = 1;
                const ssize_t n = recvmsg(socket_, &msg, 0);
                const int error = n < 0 ? errno : 0;
                if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                    continue;
                // A peer not allowed changes nothing: its datagram is dropped before it is looked at.
                if (n >= 0 && (from.sin_family != AF_INET || msg.msg_namelen != sizeof from ||
                               !IsPeerAllowed(ntohl(from.sin_addr.s_addr)))) {
                    ++refused_;
                    continue;
                }
                // A datagram larger than the buffer arrives cut; the kernel has dropped its rest.
                receiveFlags_ = n < 0 ? 0 : msg.msg_flags;
                const std::size_t got = n < 0 ? 0 : static_cast<std::size_t>(n);
                const Received r = TakeDatagram(std::span<const std::uint8_t>(receive.data(), got),
                                                (receiveFlags_ & MSG_TRUNC) != 0, error);
                SetStatus(r.status);
                if (r.accepted)
                    deadline.reset();
                if (r.queued) {
                    // Reached only for a queued request, so a datagram arriving during a transfer
                    // cannot redirect the answer.
                    requester = from;
                    haveRequester = from.sin_family == AF_INET && msg.msg_namelen == sizeof from;
                    requestId = KvLoadBE16(receive.data());
                    deadline = Clock::now() + std::chrono::milliseconds(queueTimeoutMs_);
                }
                continue;
            }
            if (fds[2].revents) {
                // Emptied before the length is read, so a signal that comes later wakes the loop
                // again.
                Drain(answerReadyEvent_);
                const std::int32_t length = GatewayAnswerLength.load(std::memory_order_acquire);
                int c = gatewaystatus::InputBufferFull;
                if (length >= 0 && static_cast<std::size_t>(length) <= GatewayBufferSize)
                    c = ComposeAnswer(std::span<const std::uint8_t>(GatewayAnswerBuffer, std::size_t(length)),
                                      requestId, send);
                // Only the request being served is answered, and only to the one who sent it.
                bool serving = false;
                {
                    FlagsLock g;
                    serving = RequestInTransfer;
                }
                if (c == 0 && (!serving || !haveRequester))
                    c = gatewaystatus::Transmission;
                if (c == 0) {
                    const ssize_t sent =
                        sendto(socket_, send.data(), send.size(), 0,
                               reinterpret_cast<const sockaddr*>(&requester), sizeof requester);
                    c = sent == static_cast<ssize_t>(send.size()) ? gatewaystatus::Ok
                                                                  : gatewaystatus::Transmission;
                }
                SetStatus(c);
                // Done whether or not the answer went out; otherwise RequestInTransfer would block
                // later requests.
                ClearPendingRequest();
                deadline.reset();
                continue;
            }
            // The queued request was not taken in time.
            {
                FlagsLock g;
                // A request already in transfer is left to finish. Test and clearing share one
                // lock, so a pass cannot take the request in between.
                if (!RequestInTransfer) {
                    RequestQueued = false;
                    SetStatus(gatewaystatus::Timeout);
                }
            }
            deadline.reset();
        }
    }

    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    boundPort_.store(0);
    boundAddress_.store(0);
    // SignalAnswerReady then finds -1 and does nothing if a transfer ends after the worker.
    CloseEvents();
    return exitCode;
}
