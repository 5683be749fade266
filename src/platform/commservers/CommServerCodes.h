// Service codes of the controller protocol, the communication codes the servers report, and the
// simulator's rejection codes.
#pragma once

#include "platform/com/HResult.h"

#include <cstdint>
#include <string>

// A server failure of communication code c.
constexpr HRESULT CommServerError(int code) { return MAKE_ITF_ERROR(static_cast<UINT>(5700 + code)); }
// The communication code of a server failure, 0 for any other HRESULT.
constexpr int CommServerCode(HRESULT hr)
{
    if (hr >= 0 || HRESULT_FACILITY(hr) != FACILITY_ITF)
        return 0;
    const int c = static_cast<int>(HRESULT_CODE(hr)) - 5700;
    return c >= 0 && c <= 74 ? c : 0;
}

namespace platform::commservers {

// Service codes as they travel: the type library's tagZBSNetMessageType numbers.
namespace svc {
constexpr std::uint8_t RawData = 0x00;
constexpr std::uint8_t GetMap = 0x01;
constexpr std::uint8_t Read = 0x02;
constexpr std::uint8_t Write = 0x03;
constexpr std::uint8_t ReadS = 0x04;
constexpr std::uint8_t WriteS = 0x05;
constexpr std::uint8_t WandR = 0x06;
constexpr std::uint8_t WandRS = 0x07;
constexpr std::uint8_t SetTimeDate = 0x08;
constexpr std::uint8_t SetCW = 0x09;
constexpr std::uint8_t GetSW = 0x0A;
constexpr std::uint8_t ReadN = 0x0B;
constexpr std::uint8_t WriteN = 0x0C;
constexpr std::uint8_t WandRN = 0x0D;
constexpr std::uint8_t GetErr = 0x0E;
constexpr std::uint8_t ReadB = 0x0F;
constexpr std::uint8_t WriteB = 0x10;
constexpr std::uint8_t MaskCW = 0x11;
constexpr std::uint8_t SetBBuf = 0x20;
constexpr std::uint8_t GetBBuf = 0x21;
constexpr std::uint8_t WriteF = 0x22;
constexpr std::uint8_t ReadF = 0x23;
constexpr std::uint8_t SetBrk = 0x24;
constexpr std::uint8_t ClrBrk = 0x25;
constexpr std::uint8_t ReadTrc = 0x26;
constexpr std::uint8_t OnlineChgs = 0x27;
constexpr std::uint8_t Connect = 0x69;
constexpr std::uint8_t Ident = 0x6E;
constexpr std::uint8_t ReadD = 0x82;
constexpr std::uint8_t ReadSD = 0x84;
constexpr std::uint8_t WandRD = 0x85;
constexpr std::uint8_t WandRSD = 0x87;
constexpr std::uint8_t ReadBD = 0x90;
constexpr std::uint8_t ReadND = 0x91;
constexpr std::uint8_t WandRND = 0x93;
} // namespace svc

// Communication codes used by the servers (the full list is the protocol's table of codes 0 to 74).
namespace code {
constexpr int Ok = 0;
constexpr int Cancelled = 1;
constexpr int Timeout = 2;
constexpr int NotConnected = 3;
constexpr int SimultaneousAccess = 4;
constexpr int OwnerInconsistency = 5;
constexpr int AccessDenied = 7;
constexpr int LineHardware = 8;
constexpr int BadPcAddress = 9;
constexpr int BadPlcAddress = 10;
constexpr int BadFrameControl = 11;
constexpr int BadCheckSum = 12;
constexpr int BadEndDelimiter = 13;
constexpr int BadStartDelimiter = 14;
constexpr int WrongDataLength = 15;
constexpr int UnknownService = 17;
constexpr int WriteFailed = 22;
constexpr int WrongParameters = 19;
constexpr int NotAvailableNow = 21;
constexpr int TooMuchData = 23;
constexpr int InputBufferFull = 25;
constexpr int CannotOpenDevice = 28;
constexpr int ShortBuffer = 42;
constexpr int OtherError = 45;
constexpr int NetSocket = 49;
constexpr int NetInit = 50;
constexpr int NetTransmission = 51;
constexpr int NetDown = 52;
constexpr int NetNotConnected = 53;
constexpr int NetReset = 54;
constexpr int NetDropped = 55;
constexpr int NetBadAddress = 56;
constexpr int PreviousMessageFailed = 57;
constexpr int OtherConnection = 58;
constexpr int ConnectionCorrupted = 61;
constexpr int UsbNotFound = 64;
constexpr int UsbCannotOpen = 65;
constexpr int UsbIo = 66;
constexpr int UsbResources = 67;
constexpr int UsbBadParameter = 68;
constexpr int UsbLine = 69;
constexpr int ModemFailed = 70;
constexpr int ModemHook = 71;
} // namespace code

// The one-byte reply with which the controller refuses a request of a service without a reply.
namespace reject {
constexpr std::uint8_t BadForm = 0x01;
constexpr std::uint8_t OutOfMemory = 0x02;
constexpr std::uint8_t State = 0x03;
constexpr std::uint8_t ReadOnly = 0x04;
} // namespace reject

// True for the services whose reply is empty (a refusal then comes as a one-byte reply).
bool ServiceWithoutReply(std::uint8_t service);

// The server's English text of communication code c; empty for a code without text.
std::string CommCodeText(int code);

} // namespace platform::commservers
