// A client of the gateway for the tests: a UDP socket bound to an address of this machine (the loopback
// address unless given), and a wait for what a loaded machine may take seconds to do.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvelplctest {

using Bytes = std::vector<std::uint8_t>;

// How long a test waits at most for what a loaded machine may take seconds to do.
constexpr int kWaitMs = 10000;

inline bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Client {
public:
    // The address in host order; the port is any free one.
    explicit Client(std::uint32_t address = INADDR_LOOPBACK) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = At(address, 0);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    static sockaddr_in At(std::uint32_t address, std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        a.sin_port = htons(port);
        return a;
    }
    static sockaddr_in Loopback(std::uint16_t port) { return At(INADDR_LOOPBACK, port); }

    // To the loopback address unless another is given.
    void Send(std::uint16_t port, const Bytes& datagram, std::uint32_t address = INADDR_LOOPBACK) {
        const sockaddr_in to = At(address, port);
        EXPECT_EQ(sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(datagram.size()));
    }
    std::optional<Bytes> Receive(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return std::nullopt;
        Bytes b(2000);
        const ssize_t n = recv(fd_, b.data(), b.size(), 0);
        if (n < 0)
            return std::nullopt;
        b.resize(static_cast<std::size_t>(n));
        return b;
    }

private:
    int fd_ = -1;
};

// A loopback port nobody listens on now.
inline std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Client::Loopback(0);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace korvelplctest
