// Test tooling: the simulated controller at the far end of a line channel, listening on a loopback UDP
// port or on a pseudo-terminal. It answers the frames it receives as the raw service does (the
// controller of SimServer::Instance() unless a test gives another answerer), so that the line servers
// are tested against the simulator for real.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/commservers/line/LineServer.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace platform::commservers {

class SimLineEnd {
public:
    // The answer frames to request frames; empty: no answer.
    using Answerer = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;
    // May change the answer frames before they go; false drops them.
    using AnswerFilter = std::function<bool(std::vector<std::uint8_t>&)>;

    virtual ~SimLineEnd();
    void SetAnswerer(Answerer a);
    void SetAnswerFilter(AnswerFilter f);
    int Requests() const { return requests_; }

    // The simulator server's controller answering raw frames.
    static std::vector<std::uint8_t> SimulatorAnswer(std::span<const std::uint8_t> frames);

protected:
    std::vector<std::uint8_t> AnswerFor(std::span<const std::uint8_t> frames);
    void Stop();

    std::mutex mutex_;
    Answerer answerer_;
    AnswerFilter filter_;
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    int wake_ = -1;
    std::thread thread_;
};

class SimUdpEnd final : public SimLineEnd {
public:
    // Listens on 127.0.0.1 at an ephemeral port.
    SimUdpEnd();
    ~SimUdpEnd() override;
    bool Ok() const { return socket_ >= 0; }
    std::uint16_t Port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string Address() const;
    // Called with each requester before its answer goes (a test's foreign sender).
    void SetBeforeAnswer(std::function<void(const sockaddr_in& requester, std::uint16_t id)> f);

private:
    void Run();
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::function<void(const sockaddr_in&, std::uint16_t)> before_;
};

class SimPtyEnd final : public SimLineEnd {
public:
    SimPtyEnd();
    ~SimPtyEnd() override;
    bool Ok() const { return master_ >= 0; }
    // The device the channel opens, /dev/pts/<n>.
    const std::string& DevicePath() const { return slavePath_; }

private:
    void Run();
    int master_ = -1;
    int slave_ = -1; // kept open, so that the terminal stays when the channel closes
    std::string slavePath_;
};

// The user's device setting of a line ("COM3", "USB") in the registry (ERROR_SUCCESS), and all of
// them removed.
LONG SetUserLineDevice(const std::string& name, const std::string& device);
void ClearUserLineDevices();

// A line server's far end for a test: the server of the kind reset, the end listening, and for a
// serial or USB line its pseudo-terminal entered as the user's device of the port the settings name.
class SimLineRig {
public:
    static constexpr int kSerialPort = 1; // "COM2"

    explicit SimLineRig(LineKind kind);
    ~SimLineRig();
    SimLineRig(const SimLineRig&) = delete;
    SimLineRig& operator=(const SimLineRig&) = delete;

    SimLineEnd& End() const;
    SimUdpEnd* Udp() const { return udp_.get(); }
    // The device a client of the line names: the address or the terminal.
    std::string Device() const;
    // Points a client's settings (the line's settings interface) at the end.
    HRESULT Configure(IUnknown* client, int timeoutMs, bool rs485 = false) const;

private:
    LineKind kind_;
    std::unique_ptr<SimUdpEnd> udp_;
    std::unique_ptr<SimPtyEnd> pty_;
};

} // namespace platform::commservers
