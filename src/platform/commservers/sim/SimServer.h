// The simulator server's shared state: one simulated controller, the channel lock, control of the
// server, the connection, the time-out, statistics and the faults tests inject. Every client object of
// the simulator class talks through it; the COM objects (SimulatorServer.h) are thin.
#pragma once

#include "platform/commservers/ServerChannel.h"
#include "SimController.h"

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::commservers {

using SimClientId = std::uint64_t;

// A fault for the next messages of one service (or of any, service -1).
struct SimFault {
    enum class Kind { Fail, Reject, Slow };
    Kind kind = Kind::Fail;
    int service = -1;
    int code = 0;              // Fail: the communication code; Reject: the rejection byte
    int delayMs = 0;           // Slow: the answer comes after this time
    int count = 1;             // how many messages it hits
};

class SimRunner;

class SimServer {
public:
    SimServer();
    ~SimServer(); // stops the program runner
    // The one server of the simulator class in this process.
    static SimServer& Instance();

    // Back to the state at start: default controller, no clients' locks, no faults, not connected.
    void Reset();

    SimClientId AddClient();
    // A client that goes away gives back the channel and control.
    void RemoveClient(SimClientId client);
    void SetClientName(SimClientId client, std::string name);

    HRESULT LockChannel(SimClientId client, bool lock, int timeoutMs);
    HRESULT Cancel(SimClientId client);
    HRESULT Communicate(SimClientId client, BYTE flags, BYTE address, BYTE service, int sendLen, const BYTE* send,
                        int* recLen, BYTE* rec, int waitTimeoutMs);
    HRESULT Communicate2(SimClientId client, BYTE flags, BYTE address, int count, const int* services,
                         const int* sendLens, int sendTotal, const BYTE* send, int* recLens, HRESULT* results,
                         int* recTotal, BYTE* rec, int waitTimeoutMs);

    HRESULT LockControl(SimClientId client, bool lock);
    HRESULT CommitControl(SimClientId client, SimClientId target);
    HRESULT GetConnected(bool& connected);
    HRESULT SetConnected(SimClientId client, bool connect);
    HRESULT GetTimeOut(int& ms);
    HRESULT SetTimeOut(SimClientId client, int ms);
    HRESULT GetMasterAdr(BYTE& adr);
    HRESULT SetMasterAdr(SimClientId client, BYTE adr);
    HRESULT GetMaxRepeat(int& count);
    HRESULT SetMaxRepeat(SimClientId client, int count);
    void GetStatistics(LONG& messages, LONG& errors, FILETIME& start);

    HRESULT CreateController(SimClientId client, const SimControllerConfig& config);
    HRESULT CloseController(SimClientId client);
    // The Create of the COM interface: the address, letter, type and data box it carries, with the
    // system text and password that tests set for it (SetCreateExtras; none after Reset).
    HRESULT CreateControllerFromInterface(SimClientId client, SimControllerConfig config);
    void SetCreateExtras(std::string systemText, std::string password);
    HRESULT SetUsiModules(SimClientId client, std::string names);

    // Tests: faults, and the controller under the server's lock.
    void InjectFault(const SimFault& fault);
    void FailNextConnect(int code);
    void ClearFaults();
    void WithController(const std::function<void(SimController*)>& f);
    bool ChannelHeldBy(SimClientId client);
    SimClientId ControlHolder();

private:
    // One message with the channel held: faults, address, answer. Fills the reply into rec.
    HRESULT RunMessage(std::unique_lock<std::mutex>& l, SimClientId client, BYTE address, BYTE service,
                       std::span<const BYTE> request, std::size_t capacity, bool inBatch,
                       std::vector<BYTE>& reply);
    void Count(HRESULT hr);
    // Stops the runner (without the lock, which its thread takes), then puts next in place with its runner.
    void ReplaceController(std::unique_lock<std::mutex>& l, std::unique_ptr<SimController> next);

    std::mutex mutex_;
    ServerChannel channel_; // under mutex_
    std::unique_ptr<SimController> controller_;
    bool connected_ = false;
    std::vector<SimFault> faults_;
    int connectFault_ = 0;
    std::string createSystemText_, createPassword_;
    // Runs controller_'s program in real time under mutex_; last, so it stops before they go.
    std::unique_ptr<SimRunner> runner_;
};

} // namespace platform::commservers
