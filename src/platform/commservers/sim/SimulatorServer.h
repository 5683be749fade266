// The simulator server as COM: a client object per CreateInstance, all clients talking to the one
// SimServer of the process, and the registration of its class object.
#pragma once

#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "platform/commservers/CommServerCodes.h"
#include "SimServer.h"

#include <atomic>
#include <string>

namespace platform::commservers {

class SimClient final
    : public ComObject<IConnectedPlc2, IConnectedPlcControl, IOrdanixPlcSimulControl> {
public:
    SimClient();
    ~SimClient() override;

    SimClientId Id() const { return id_; }

    // IConnectedPlc
    HRESULT GetVersion(ULONG* Version, BSTR* Description) override;
    HRESULT LockChannel(VARIANT_BOOL vbLock, int iWaitTimeout) override;
    HRESULT Cancel() override;
    HRESULT Communicate(BYTE eCommunicationFlags, BYTE PlcAdr, tagZBSNetMessageType MsgType, int SendLen,
                        const BYTE* SendBuffer, int* RecLen, BYTE* RecBuffer, int iWaitTimeout) override;
    HRESULT GetErrorString(HRESULT dwError, LPOLESTR* ppString) override;
    HRESULT SetClientName(LPCOLESTR szName) override;
    HRESULT GetDirectAccessPoint(ULONG* pdwAccessPoint) override;
    // IConnectedPlc2
    HRESULT Communicate2(BYTE eCommunicationFlags, BYTE PlcAdr, int MsgCount, const tagZBSNetMessageType* MsgTypes,
                         const int* SendLens, int SendTotal, const BYTE* SendBuffer, int* RecLens,
                         HRESULT* Results, int* RecTotal, BYTE* RecBuffer, int iWaitTimeout) override;
    // IConnectedPlcControl
    HRESULT LockControl(VARIANT_BOOL Lock) override;
    HRESULT CommitControl(IConnectedPlcControl* ifConnectedPlcControl) override;
    HRESULT CanControl() override;
    HRESULT GetDeviceName(char** DeviceName) override;
    HRESULT GetConnected(VARIANT_BOOL* Connected) override;
    HRESULT SetConnected(VARIANT_BOOL Connect) override;
    HRESULT GetTimeOut(int* TimeOut) override;
    HRESULT SetTimeOut(int TimeOut) override;
    HRESULT GetMasterAdr(BYTE* Adr) override;
    HRESULT SetMasterAdr(BYTE Adr) override;
    HRESULT GetMaxRepeat(int* Cnt) override;
    HRESULT SetMaxRepeat(int Cnt) override;
    HRESULT GetStatistics(LONG* MsgCnt, LONG* ErrorCnt, FILETIME* StartTime) override;
    // IOrdanixPlcSimulControl
    HRESULT Create(BYTE PlcAdr, char CpuLetter, int SystemType, int DataboxSize) override;
    HRESULT Close() override;
    HRESULT SetUsiModules(const char* Names) override;

private:
    SimServer& server_;
    SimClientId id_;
};

// Registers the simulator's class object for in-process creation (multiple use); the cookie is for
// CoRevokeClassObject. It also answers a request for a local server (server kind 2), so that the
// controller object's request-semaphore path runs against it in this process.
HRESULT RegisterSimulatorClassObject(DWORD* cookie);

// The simulator as an in-process server library found through the registry: the registration that its
// DllRegisterServer writes (CLSID key, InprocServer32 = libraryPath with threading model "Both", the
// ProgIDs below) and removes. The library keeps its own server state, apart from a process's own
// class object, which CoCreateInstance prefers.
inline constexpr const char* kSimulatorProgId = "Korvel.SimulatorServer.1";
inline constexpr const char* kSimulatorIndependentProgId = "Korvel.SimulatorServer";
HRESULT RegisterSimulatorServer(const std::string& libraryPath);
HRESULT UnregisterSimulatorServer();

// Live client objects and server locks of this copy of the server, for DllCanUnloadNow.
long SimulatorLiveObjects();
std::atomic<long>& SimulatorServerLocks();

} // namespace platform::commservers
