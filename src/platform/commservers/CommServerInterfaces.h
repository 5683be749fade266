// The interfaces of the controller communication servers, their class ids, and the form of their
// failure codes. Every channel's server offers IConnectedPlc, IConnectedPlc2 and IConnectedPlcControl;
// the simulator adds IOrdanixPlcSimulControl, the other servers their settings interface.
#pragma once

#include "platform/com/BStr.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <cstdint>

// The type library's numbering of the services (from 1). The wire, the Communicate argument and the
// batch list carry the service codes of the protocol instead (see CommServiceCodes.h); the parameter
// keeps the type library's declared type.
enum tagZBSNetMessageType : int {
    ZBS_Kv_RawData = 0,
    ZBS_Connect = 1,
    ZBS_Ident,
    ZBS_GetMap,
    ZBS_Read,
    ZBS_Write,
    ZBS_ReadS,
    ZBS_WriteS,
    ZBS_WandR,
    ZBS_WandRS,
    ZBS_Settid,
    ZBS_SetCW,
    ZBS_GetSW,
    ZBS_ReadN,
    ZBS_WriteN,
    ZBS_WandRN,
    ZBS_GetErr,
    ZBS_ReadB,
    ZBS_WriteB,
    ZBS_MaskCW,
    ZBS_GNF,
    ZBS_SetBBuf,
    ZBS_GetBBuf,
    ZBS_WriteF,
    ZBS_ReadF,
    ZBS_SetBrk,
    ZBS_ClrBrk,
    ZBS_ReadTrc,
    ZBS_OnlineChgs,
    ZBS_ReadD,
    ZBS_ReadSD,
    ZBS_WandRD,
    ZBS_WandRSD,
    ZBS_ReadBD,
    ZBS_ReadND,
    ZBS_WandRND,
};

struct IConnectedPlc : IUnknown {
    STDMETHOD(GetVersion)(ULONG* Version, BSTR* Description) = 0;
    STDMETHOD(LockChannel)(VARIANT_BOOL vbLock, int iWaitTimeout) = 0;
    STDMETHOD(Cancel)() = 0;
    // MsgType carries the service code; RecLen is the buffer size in and the reply length out.
    STDMETHOD(Communicate)(BYTE eCommunicationFlags, BYTE PlcAdr, tagZBSNetMessageType MsgType, int SendLen,
                           BYTE* SendBuffer, int* RecLen, BYTE* RecBuffer, int iWaitTimeout) = 0;
    // The text in memory from CoTaskMemAlloc, for the caller to free.
    STDMETHOD(GetErrorString)(HRESULT dwError, LPOLESTR* ppString) = 0;
    STDMETHOD(SetClientName)(LPCOLESTR szName) = 0;
    STDMETHOD(GetDirectAccessPoint)(ULONG* pdwAccessPoint) = 0;
};
KORVEL_INTERFACE_ID(IConnectedPlc, IUnknown, "C26677F4-9761-498C-A665-64C34EB7B4D5")

// The batch: up to 5 messages in one call. RecLens: in the slot of each reply, out the bytes answered;
// RecTotal: in the size of RecBuffer, out the bytes used; Results: one HRESULT per message.
struct IConnectedPlc2 : IConnectedPlc {
    STDMETHOD(Communicate2)(BYTE eCommunicationFlags, BYTE PlcAdr, int MsgCount,
                            const tagZBSNetMessageType* MsgTypes, const int* SendLens, int SendTotal,
                            const BYTE* SendBuffer, int* RecLens, HRESULT* Results, int* RecTotal,
                            BYTE* RecBuffer, int iWaitTimeout) = 0;
};
KORVEL_INTERFACE_ID(IConnectedPlc2, IConnectedPlc, "848105F1-F80C-43DE-894C-72E23C5B3DF5")

struct IConnectedPlcControl : IUnknown {
    STDMETHOD(LockControl)(VARIANT_BOOL Lock) = 0;
    STDMETHOD(CommitControl)(IConnectedPlcControl* ifConnectedPlcControl) = 0;
    STDMETHOD(CanControl)() = 0;
    // An 8-bit text in memory from CoTaskMemAlloc.
    STDMETHOD(GetDeviceName)(char** DeviceName) = 0;
    STDMETHOD(GetConnected)(VARIANT_BOOL* Connected) = 0;
    STDMETHOD(SetConnected)(VARIANT_BOOL Connect) = 0;
    STDMETHOD(GetTimeOut)(int* TimeOut) = 0;
    STDMETHOD(SetTimeOut)(int TimeOut) = 0;
    STDMETHOD(GetMasterAdr)(BYTE* Adr) = 0;
    STDMETHOD(SetMasterAdr)(BYTE Adr) = 0;
    STDMETHOD(GetMaxRepeat)(int* Cnt) = 0;
    STDMETHOD(SetMaxRepeat)(int Cnt) = 0;
    STDMETHOD(GetStatistics)(LONG* MsgCnt, LONG* ErrorCnt, FILETIME* StartTime) = 0;
};
KORVEL_INTERFACE_ID(IConnectedPlcControl, IUnknown, "09FDEEA3-214F-4D71-9D09-88DFD60221DF")

// The simulator's own interface; its presence marks the simulator server.
struct IOrdanixPlcSimulControl : IUnknown {
    // Creates (or re-creates) the simulated controller. databoxSize in KiB.
    STDMETHOD(Create)(BYTE PlcAdr, char CpuLetter, int SystemType, int DataboxSize) = 0;
    STDMETHOD(Close)() = 0;
    // The USI module names of the last build, one per line.
    STDMETHOD(SetUsiModules)(const char* Names) = 0;
};
KORVEL_INTERFACE_ID(IOrdanixPlcSimulControl, IUnknown, "68529269-8701-4F8E-A7D8-2D61A296C71A")

// Settings interfaces of the line servers; texts are zero-terminated 8-bit texts owned by the caller.
struct ISerialLineSettings : IUnknown {
    STDMETHOD(GetSettings)(int* Port, int* SpeedIndex, BYTE* Parity, BYTE* Rs485, int* TimeOut, BYTE* Dtr) = 0;
    STDMETHOD(SetSettings)(int Port, int SpeedIndex, BYTE Parity, BYTE Rs485, int TimeOut, BYTE Dtr) = 0;
    STDMETHOD(GetModemState)(BOOL* OffHook) = 0;
    // Dial is 0 to hang up (the texts are then empty).
    STDMETHOD(SetModemState)(int Dial, const char* InitString, const char* Number, std::int16_t Tone) = 0;
};
KORVEL_INTERFACE_ID(ISerialLineSettings, IUnknown, "826A4F49-A10F-4071-A8CF-B3741AE27A39")

struct IUsbSettings : IUnknown {
    STDMETHOD(GetSettings)(int* StationAdr, int* Mode, int* TimeOut) = 0;
    STDMETHOD(SetSettings)(int StationAdr, int Mode, int TimeOut) = 0;
};
KORVEL_INTERFACE_ID(IUsbSettings, IUnknown, "7FBB0B5F-E07B-48B1-8F34-BA2C167C92F7")

struct IEthernetSettings : IUnknown {
    // The text in memory from CoTaskMemAlloc.
    STDMETHOD(GetSettings)(char** IpAddress) = 0;
    STDMETHOD(SetSettings)(const char* IpAddress) = 0;
};
KORVEL_INTERFACE_ID(IEthernetSettings, IUnknown, "4030F097-EF07-4DAD-BC1A-8B2F4C178D57")

struct IEthernetSettings2 : IUnknown {
    STDMETHOD(GetSettings)(char** IpAddress, int* TimeOut) = 0;
    STDMETHOD(SetSettings)(const char* IpAddress, int TimeOut) = 0;
};
KORVEL_INTERFACE_ID(IEthernetSettings2, IUnknown, "F5310AB6-0B20-457A-A519-6F01C5626A73")

struct IEthernetSettings3 : IUnknown {
    STDMETHOD(GetSettings)(char** IpAddress, int* TimeOut, int* Tunnel) = 0;
    STDMETHOD(SetSettings)(const char* IpAddress, int TimeOut, int Tunnel) = 0;
};
KORVEL_INTERFACE_ID(IEthernetSettings3, IUnknown, "71587ADF-C22C-4399-9D89-C9E9A20D85A3")

// The server classes, one per channel kind.
inline constexpr CLSID CLSID_OrdanixSerialLineServer = platform::MakeGuid("768984B6-6951-4024-9715-68CFD8F3E0C3");
inline constexpr CLSID CLSID_OrdanixUsbServer = platform::MakeGuid("30C76DB8-2310-440B-8D5D-16DD40BFF1C7");
inline constexpr CLSID CLSID_OrdanixEthernetServer = platform::MakeGuid("BEF87367-28DB-4BEB-87AE-F8D8BD69B02E");
inline constexpr CLSID CLSID_OrdanixSimulatorServer = platform::MakeGuid("C5B4E4EA-4A7C-44FE-A427-BCD921863BDC");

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
