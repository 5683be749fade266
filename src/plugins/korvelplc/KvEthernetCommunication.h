// The UDP gateway: a client sends link frames for the controller in a datagram, the communication
// thread relays them in its next pass, and the answer frames go back, addressed to the client, to the
// sender of that request only. One request is handled at a time.
#pragma once

#include "KvPlcCommunication.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

constexpr std::uint16_t GatewayPort = 61682;
// Whatever frames a client sends reach the controller, so only clients on this machine are served unless
// the caller binds a wider address on purpose (0 = every interface).
constexpr std::uint32_t GatewayLoopbackAddress = 0x7F000001;
// How long a queued request waits for a communication pass to take it.
constexpr int GatewayQueueTimeoutMs = 500;
// What the relayed request may take of the controller, and the monitor's client number of the gateway.
constexpr DWORD GatewayTransferTimeoutMs = 500;
constexpr BYTE GatewayMonitorClient = 30;

class KvEthernetCommunication final : public KvPlcCommunication {
public:
    // port 0 takes any free port (BoundPort tells which); addresses are in host order. Peers on the
    // loopback network are always served, others only when listed among the allowed peers.
    explicit KvEthernetCommunication(std::uint16_t port = GatewayPort,
                                     std::uint32_t bindAddress = GatewayLoopbackAddress,
                                     int queueTimeoutMs = GatewayQueueTimeoutMs,
                                     std::vector<std::uint32_t> allowedPeers = {});
    ~KvEthernetCommunication() override;

    bool CreateWorker() override;
    void SignalStop() override;
    void SignalAnswerReady() override;

    // The port the worker's socket is bound to while it listens, else 0.
    std::uint16_t BoundPort() const { return boundPort_.load(); }
    // The address (host order) the socket is bound to while it listens, else 0.
    std::uint32_t BoundAddress() const { return boundAddress_.load(); }

    // Whether a datagram from this address (host order) is looked at; any other is dropped unread.
    bool IsPeerAllowed(std::uint32_t address) const;
    // How many datagrams were dropped for their peer.
    std::size_t RefusedDatagrams() const { return refused_.load(); }

    // Communication thread, inside a pass: relays a queued request through the pass's transfer.
    void TransferRequest(DWORD transfer);
    bool TakePendingRequest();
    void ClearPendingRequest();
    // The length of the request waiting for a pass, 0 when none waits.
    std::size_t QueuedRequestLength() const;

    // The frames of a request: 0 or the status of the first bad frame. With queue the frames become
    // the pending request.
    int CheckRequestFrames(const std::uint8_t* frames, std::size_t length, bool queue);
    // Addresses every answer frame to the request's sender (SourceAddress) and seals it again.
    int RewriteAnswerFrames(std::uint8_t* frames, std::size_t length);

    // The body of a request datagram after the pad rule; false for a datagram shorter than its header.
    static bool RequestBody(std::span<const std::uint8_t> datagram, std::span<const std::uint8_t>& body);

    struct Received {
        std::int32_t status = gatewaystatus::Ok;
        bool accepted = false; // no request was in transfer: it replaced a queued one
        bool queued = false;   // it passed the checks and waits for a pass
    };
    // What the worker does with one received datagram (or a failed receive, error being its errno).
    Received TakeDatagram(std::span<const std::uint8_t> datagram, bool truncated, int error = 0);
    // The answer datagram for the request id (big-endian, as received); 0 or the status that keeps it
    // from being sent.
    int ComposeAnswer(std::span<const std::uint8_t> answer, std::uint16_t requestId,
                      std::vector<std::uint8_t>& datagram);
    static std::int32_t ReceiveErrorStatus(int error);

    static int ThreadProc(KvEthernetCommunication* worker);

private:
    int Run();
    void CloseEvents();

    std::mutex eventsLock_; // the communication thread may signal while the worker closes the events
    int stopEvent_ = -1;
    int answerReadyEvent_ = -1;
    std::uint16_t port_;
    std::uint32_t bindAddress_;
    int queueTimeoutMs_;
    std::vector<std::uint32_t> allowedPeers_;
    std::atomic<std::size_t> refused_{0};
    std::atomic<std::uint16_t> boundPort_{0};
    std::atomic<std::uint32_t> boundAddress_{0};
    int receiveFlags_ = 0;
    int socket_ = -1;
};
