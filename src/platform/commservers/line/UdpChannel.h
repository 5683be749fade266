// The Ethernet channel: link frames in datagrams (LinkFrames.h) to the controller's address and port.
// Only the controller's own answer to the request just sent is taken: datagrams from any other address
// or port, and answers carrying another request id, are dropped. The ids count up from a random one
// chosen at each Open.
#pragma once

#include "LineChannel.h"

#include <atomic>

namespace platform::commservers {

// The controller's UDP port when the address names none: the gateway's port.
constexpr std::uint16_t kLinkUdpPort = 61682;

class UdpChannel final : public LineChannel {
public:
    // "a.b.c.d" or "a.b.c.d:port".
    explicit UdpChannel(std::string address);
    ~UdpChannel() override;

    int Open() override;
    void Close() override;
    bool IsOpen() const override { return socket_ >= 0; }
    int Exchange(std::span<const std::uint8_t> request, std::size_t frames, int timeoutMs,
                 std::vector<std::uint8_t>& answer) override;
    void Interrupt() override;
    std::string DeviceName() const override { return address_; }

    // Datagrams dropped as foreign or stale since Open, for tests and diagnostics.
    int DroppedDatagrams() const { return dropped_; }

private:
    std::string address_;
    int socket_ = -1;
    int wake_ = -1; // eventfd that Interrupt signals
    std::uint32_t peerAddress_ = 0; // network order
    std::uint16_t peerPort_ = 0;    // network order
    std::uint16_t nextId_ = 0;
    std::atomic<int> dropped_{0};
};

// Splits "a.b.c.d[:port]"; false for anything else (port 1 to 65535).
bool ParseUdpAddress(const std::string& text, std::uint32_t& address, std::uint16_t& port);

} // namespace platform::commservers
