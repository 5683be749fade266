/*
 * Exchanges one request for one answer with a fixed UDP peer. Open parses the address, binds a
 * local port and picks the first request id; Exchange sends the request under the next id and
 * waits for the datagram that bears it. The socket is not connected, so Exchange itself compares
 * each sender with the peer. Datagrams that do not fit are counted in dropped_ and the wait goes
 * on to the same deadline. Interrupt ends the wait through an eventfd.
 */
#include "UdpChannel.h"

#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/LinkFrames.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::commservers {

namespace {

// Sorts errno values into communication codes, for failed receives and for the send errors that
// say the network is unreachable or down.
int ReceiveErrorCode(int e)
{
    switch (e) {
    case ENETDOWN:
        return code::NetDown;
    case ENOTCONN:
        return code::NetNotConnected;
    case ECONNRESET:
    case ENETRESET:
        return code::NetReset;
    case EHOSTUNREACH:
    case ENETUNREACH:
        return code::NetDropped;
    default:
        return code::OtherError;
    }
}

} // namespace

// Accepts an IPv4 address in dotted form, optionally followed by a colon and a port; host names
// are not resolved. The address comes back in network byte order and the port in host order. On
// false, port may already have been changed.
bool ParseUdpAddress(const std::string& text, std::uint32_t& address, std::uint16_t& port)
{
    std::string host = text;
    port = kLinkUdpPort;
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        // Digits only and five at most, so stoul can neither throw nor overflow. 70000 passes here
        // and is caught by the range check after it.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long p = std::stoul(digits);
        if (p == 0 || p > 65535)
            return false;
        port = static_cast<std::uint16_t>(p);
    }
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1)
        return false;
    address = a.s_addr;
    return true;
}

UdpChannel::UdpChannel(std::string address) : address_(std::move(address)) {}

UdpChannel::~UdpChannel() { Close(); }

int UdpChannel::Open()
{
    Close();
    std::uint16_t port = 0;
    if (!ParseUdpAddress(address_, peerAddress_, port))
        return code::NetBadAddress;
    // Kept in network order, so that it can be compared directly with the sender's port.
    peerPort_ = htons(port);
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        return code::NetSocket;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The local port is left at 0, which lets the system choose a free one.
    if (wake_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        Close();
        return code::NetInit;
    }
    dropped_ = 0;
    // A random first id, so that an answer meant for an earlier run of the channel, or a forged one
    // guessed from a fixed start, does not match.
    nextId_ = static_cast<std::uint16_t>(std::random_device{}());
    return code::Ok;
}

void UdpChannel::Close()
{
    if (socket_ >= 0)
        ::close(socket_);
    if (wake_ >= 0)
        ::close(wake_);
    socket_ = wake_ = -1;
}

void UdpChannel::Interrupt()
{
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
    }
}

int UdpChannel::Exchange(std::span<const std::uint8_t> request, std::size_t /*frames*/, int timeoutMs,
                         std::vector<std::uint8_t>& answer)
{
    answer.clear();
    if (socket_ < 0)
        return code::NotConnected;
    // The largest request accepted is MaxDatagram - DatagramHeader - 1 bytes; a longer one is
    // refused before anything is sent.
    if (request.size() + link::DatagramHeader + 1 > link::MaxDatagram)
        return code::TooMuchData;
    // One byte more than the largest datagram.
    std::uint8_t buffer[link::MaxDatagram + 1];
    // Whatever waits now answers an earlier request.
    while (recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
    // A wake-up meant for an earlier exchange must not cancel this one. It also clears the one
    // that ended the last exchange, since the wait below does not read it.
    std::uint64_t ignored = 0;
    while (::read(wake_, &ignored, sizeof ignored) > 0) {
    }

    // Wraps from 65535 to 0, which is harmless because the id is only compared for equality.
    const std::uint16_t id = nextId_++;
    std::vector<std::uint8_t> datagram;
    link::AppendDatagram(datagram, id, false, request);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = peerAddress_;
    peer.sin_port = peerPort_;
    const ssize_t sent =
        sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    if (sent < 0)
        return errno == ENETDOWN || errno == EHOSTUNREACH || errno == ENETUNREACH ? ReceiveErrorCode(errno)
                                                                                  : code::NetTransmission;
    if (static_cast<std::size_t>(sent) != datagram.size())
        return code::NetTransmission;

    using Clock = std::chrono::steady_clock;
    // Set once, outside the loop, so that stray datagrams cannot prolong the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return code::Timeout;
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return code::OtherError;
        // After an interrupted poll revents still holds the 0 it was initialised with, so this
        // test is false and the loop goes round again.
        if (fds[1].revents & POLLIN)
            return code::Cancelled;
        if (ready <= 0 || !(fds[0].revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC makes recvfrom return the datagram's real length even when it is larger than
        // the buffer, which is how an oversized answer is noticed.
        const ssize_t got = recvfrom(socket_, buffer, sizeof buffer, MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0) {
            // None of these settles the request, so waiting continues; a refused port may still
            // answer before the deadline.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED)
                continue;
            return ReceiveErrorCode(errno);
        }
        // Tested before the length, so an oversized datagram from another sender is only counted
        // and does not end the exchange.
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != peerAddress_ || from.sin_port != peerPort_) {
            ++dropped_;
            continue;
        }
        // Must come before the span below: got can exceed the buffer, and the span would then
        // reach past its end.
        if (static_cast<std::size_t>(got) > link::MaxDatagram)
            return code::InputBufferFull;
        std::uint16_t answerId = 0;
        std::uint8_t kind = 0;
        std::span<const std::uint8_t> body;
        if (!link::ReadDatagram(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), answerId, kind,
                                body) ||
            kind != 2 || answerId != id) {
            ++dropped_; // not an answer, or a late answer to an earlier request
            continue;
        }
        // Copied because body may point into buffer, which ends with this call.
        answer.assign(body.begin(), body.end());
        return code::Ok;
    }
}

} // namespace platform::commservers
