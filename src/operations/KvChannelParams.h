// The channel parameter set: everything a channel's communication server needs beside what the
// controller object keeps itself (channel, station address, server kind). One set per process; it
// starts from the defaults, is stored in the project file's "plcselection" section, is filled by the
// connection page when the user connects and is pushed into the channel's server whenever the
// controller object opens a port (SetChannelParams), or into the serial server before a modem dials
// (ApplySerialParams).
#pragma once

#include "platform/com/HResult.h"

#include <cstdint>
#include <string>

class KvOFStream;
class SectionFileTokenizer;
class TCommContext;
struct ISerialLineSettings;

// Channel numbers, as the controller object and the connection page's radio items count them.
namespace plcchannel {
constexpr int None = -1, Serial = 0, Usb = 1, Ethernet = 2, Simulated = 3, SoftPlc = 4;
}

struct TChannelParams {
    static constexpr int kPortCount = 8;   // COM1 .. COM8
    static constexpr int kSpeedCount = 13; // 110 .. 115200 bps
    static constexpr int kMinLineTimeout = 20;
    static constexpr const char* kDefaultIpAddress = "192.168.1.10";

    std::int32_t chanel = 0; // serial port index, 0 = COM1; outside 0..7: no port
    std::int32_t speed = 9;  // index into the speed list, 9 = 38400 bps
    std::int32_t tout = 500;
    bool parity = true;
    bool rs485 = true;
    bool dtron = false;
    std::string ipaddr = kDefaultIpAddress;
    std::int32_t iptout = 1000;
    bool iptcptunnel = false;
    bool korvelplc = false;
    std::int32_t usbtout = 500;
    std::string modeminit;
    std::string modemphnum;
    bool modemtonedial = true;

    bool operator==(const TChannelParams&) const = default;
};

// The process's one set.
TChannelParams& GetChannelParams();

// The port index of the user's default serial port ("ComPort" under the product's key, "COM", the
// port number and a colon as setup writes it): the number after "COM" less one, so "COM3:" gives 2
// and "COM10" gives 9, outside the list (no port). 0 when the value is missing or too short.
int PortIndexOfComPortValue(const std::string& value);
// Resets the whole set to the defaults, the port from the registry's "ComPort".
void SetDefaultChannelParams();

// The section "plcselection" of the project file, keys in their fixed order.
void WriteChannelParams(KvOFStream& out);
// Reads the set anew (the defaults first): from "serline" of the group options file, or from
// "plcselection" of the project file; the older "realplc" when that is missing. A file of a major
// version below 4 numbers speeds without 56000 and 57600 and is converted.
void ReadChannelParams(SectionFileTokenizer& in, bool fromGroupOptions);
// The project file's "plcselection" is read and written through the set from now on.
void RegisterChannelParamsSection();
void UnregisterChannelParamsSection();

// The station address the user has entered on the connection page: the USB server is told it when a
// port opens. The page keeps it current; the settings push reads it on the calling thread.
void SetEnteredStationAddress(int address);
int GetEnteredStationAddress();

// Pushes the set into the server of the context, by the kind of server it is: the simulator takes
// nothing (S_FALSE), the Ethernet, USB and serial servers their settings; E_NOINTERFACE (the last
// query's failure) for a server of none of these kinds. The settings calls are made on a worker
// thread of the multithreaded apartment, the server marshalled to it, while this thread waits
// dispatching window messages. The controller object's OnSetChannelParams.
HRESULT SetChannelParams(TCommContext& context, int channel);
// The same with the station address given.
HRESULT SetChannelParams(TCommContext& context, int channel, int stationAddress);
// Serial settings (time-out raised to 20 first, also in the set).
HRESULT ApplySerialLineParams(ISerialLineSettings* settings);
// Serial settings, then the modem dials with the set's strings: E_INVALIDARG without a number, before
// anything reaches the modem. The controller object's OnDialModem.
HRESULT ApplySerialParams(ISerialLineSettings* settings);

// The modem line state: true while the serial server's modem line is off hook. Only the controller
// object's ChangeModemState changes it, through ModemConnectedFlag.
bool IsModemConnected();
bool& ModemConnectedFlag();
