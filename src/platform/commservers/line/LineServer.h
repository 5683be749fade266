// The server state of one line channel kind (serial line, USB, Ethernet): the channel lock, control,
// the connection and its line, the time-out, statistics, the settings and the modem. Each controller
// message travels as a long link frame (docs/link-frames.md). The COM objects are in LineServerObjects.h.
#pragma once

#include "LineChannel.h"
#include "ModemChannel.h"
#include "platform/commservers/ServerChannel.h"

#include "platform/win/WinTypes.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform::commservers {

enum class LineKind { Serial, Usb, Ethernet };
using LineClientId = std::uint64_t;

struct SerialLineSettings {
    int port = 0;
    int speedIndex = 9;
    bool parity = true;
    bool rs485 = true;
    int timeoutMs = 500;
    bool dtr = false;
    bool operator==(const SerialLineSettings&) const = default;
};

class LineServer {
public:
    explicit LineServer(LineKind kind);
    ~LineServer();
    // The one server of each kind in this process.
    static LineServer& Instance(LineKind kind);

    // Back to the state at start: closed, defaults, no holders.
    void Reset();
    LineKind Kind() const { return kind_; }

    LineClientId AddClient();
    void RemoveClient(LineClientId client);

    HRESULT LockChannel(LineClientId client, bool lock, int timeoutMs);
    HRESULT Cancel(LineClientId client);
    HRESULT Communicate(LineClientId client, BYTE address, BYTE service, int sendLen, const BYTE* send,
                        int* recLen, BYTE* rec, int waitTimeoutMs);
    HRESULT Communicate2(LineClientId client, BYTE address, int count, const int* services, const int* sendLens,
                         int sendTotal, const BYTE* send, int* recLens, HRESULT* results, int* recTotal, BYTE* rec,
                         int waitTimeoutMs);

    HRESULT LockControl(LineClientId client, bool lock);
    HRESULT CommitControl(LineClientId client, LineClientId target);
    bool Connected();
    HRESULT SetConnected(LineClientId client, bool connect);
    int TimeOut();
    HRESULT SetTimeOut(LineClientId client, int ms);
    BYTE MasterAdr();
    HRESULT SetMasterAdr(LineClientId client, BYTE adr);
    int MaxRepeat();
    HRESULT SetMaxRepeat(LineClientId client, int count);
    void GetStatistics(LONG& messages, LONG& errors, FILETIME& start);
    std::string DeviceName();

    SerialLineSettings SerialSettings();
    HRESULT SetSerialSettings(LineClientId client, const SerialLineSettings& s);
    void GetUsbSettings(int& station, int& mode, int& timeoutMs);
    HRESULT SetUsbSettings(LineClientId client, int station, int mode, int timeoutMs);
    void GetEthernetSettings(std::string& address, int& timeoutMs, int& tunnel);
    HRESULT SetEthernetSettings(LineClientId client, const std::string& address, int timeoutMs, int tunnel);
    bool OffHook();
    HRESULT SetModemState(LineClientId client, bool dial, const std::string& init, const std::string& number,
                          bool tone);
    void SetModemTimings(const ModemTimings& t);

private:
    // With io_ held: one message on the line.
    int RunMessage(BYTE address, BYTE service, std::span<const BYTE> request, std::size_t capacity, bool inBatch,
                   std::vector<BYTE>& reply);
    // With io_ held: opens the line for the current settings; 0 or the code.
    int OpenLine();
    void CloseLine();

    const LineKind kind_;
    std::mutex io_; // held while the line is used, opened or closed; taken before mutex_
    std::mutex mutex_;
    ServerChannel channel_; // under mutex_
    LineClientId onLine_ = 0;
    std::unique_ptr<LineChannel> line_;
    bool connected_ = false, offHook_ = false;
    SerialLineSettings serial_;
    int usbStation_ = 0, usbMode_ = 1;
    std::string ipAddress_ = "192.168.1.10";
    int tunnel_ = 0;
    ModemTimings modem_;
};

} // namespace platform::commservers
