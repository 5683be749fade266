// The line servers as COM: a client object per CreateInstance, all clients of a class talking to the
// one LineServer of its kind, and the registration of the three class objects.
#pragma once

#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "platform/commservers/CommServerCodes.h"
#include "LineServer.h"

namespace platform::commservers {

// What every line client shares, so that CommitControl can find the client it is handed.
class LineClientBase {
public:
    // Registers with the server at construction; the id returned stands for this client in the
    // calls that change settings, lock or communicate.
    explicit LineClientBase(LineServer& server) : server_(server), id_(server.AddClient()) {}
    // Gives the id back, so it must not be used once the client is gone. The derived parts are
    // already destroyed when this runs.
    virtual ~LineClientBase() { server_.RemoveClient(id_); }
    LineServer& Server() const { return server_; }
    LineClientId Id() const { return id_; }

protected:
    // A reference, not ownership: the server has to outlive its clients.
    LineServer& server_;
    LineClientId id_;
};

// Implements the interfaces common to all line kinds; Settings adds the ones of a single kind.
// Most methods only adapt types: they check output pointers, turn VARIANT_BOOL into bool and
// forward to server_. Plain reads go without the id, while changes carry id_ so that the server
// knows which client is asking.
template <class... Settings>
class LineClient : public ComObject<IConnectedPlc2, IConnectedPlcControl, Settings...>, public LineClientBase {
public:
    // Clients of the same kind get their server from the same Instance call, so a setting changed
    // through one client is what the others read back.
    explicit LineClient(LineKind kind) : LineClientBase(LineServer::Instance(kind)) {}

    HRESULT GetVersion(ULONG* Version, BSTR* Description) override;
    HRESULT LockChannel(VARIANT_BOOL vbLock, int iWaitTimeout) override
    {
        return server_.LockChannel(id_, vbLock != VARIANT_FALSE, iWaitTimeout);
    }
    HRESULT Cancel() override { return server_.Cancel(id_); }
    // The first parameter is unnamed because it is not used; the station is addressed by PlcAdr
    // alone.
    HRESULT Communicate(BYTE, BYTE PlcAdr, tagZBSNetMessageType MsgType, int SendLen, const BYTE* SendBuffer, int* RecLen,
                        BYTE* RecBuffer, int iWaitTimeout) override
    {
        // The range is checked before the cast to BYTE, which would otherwise fold larger numbers
        // onto valid ones: 0x101 would go out as service 1. Out of range gives code 17 and nothing
        // is sent.
        const int service = static_cast<int>(MsgType);
        if (service < 0 || service > 0xFF)
            return CommServerError(17);
        return server_.Communicate(id_, PlcAdr, static_cast<BYTE>(service), SendLen, SendBuffer, RecLen, RecBuffer,
                                   iWaitTimeout);
    }
    HRESULT GetErrorString(HRESULT dwError, LPOLESTR* ppString) override;
    // Accepts any name, null included, and does not keep it.
    HRESULT SetClientName(LPCOLESTR) override { return S_OK; }
    HRESULT GetDirectAccessPoint(ULONG* pdwAccessPoint) override
    {
        // The result is cleared even though the call is refused, so the caller does not read a
        // stale value. A null pointer is tolerated here.
        if (pdwAccessPoint)
            *pdwAccessPoint = 0;
        return E_NOTIMPL;
    }
    HRESULT Communicate2(BYTE, BYTE PlcAdr, int MsgCount, const tagZBSNetMessageType* MsgTypes, const int* SendLens,
                         int SendTotal, const BYTE* SendBuffer, int* RecLens, HRESULT* Results, int* RecTotal,
                         BYTE* RecBuffer, int iWaitTimeout) override
    {
        // The upper limit of 5 is the size of services below; a larger count would write past its
        // end. Only MsgTypes is checked here, the other pointers go to the server as they came.
        if (!MsgTypes || MsgCount < 1 || MsgCount > 5)
            return E_INVALIDARG;
        int services[5];
        for (int i = 0; i < MsgCount; ++i)
            services[i] = static_cast<int>(MsgTypes[i]);
        return server_.Communicate2(id_, PlcAdr, MsgCount, services, SendLens, SendTotal, SendBuffer, RecLens,
                                    Results, RecTotal, RecBuffer, iWaitTimeout);
    }
    HRESULT LockControl(VARIANT_BOOL Lock) override { return server_.LockControl(id_, Lock != VARIANT_FALSE); }
    HRESULT CommitControl(IConnectedPlcControl* other) override
    {
        // A cross-cast from the COM interface to the base that holds the id. It gives null for a
        // null argument and for an object that is not one of these clients, such as a proxy or
        // another implementation.
        auto* client = dynamic_cast<LineClientBase*>(other);
        // Ids belong to the server that issued them, so a client of another server is refused: a
        // USB client cannot commit to a serial one.
        if (!client || &client->Server() != &server_)
            return E_INVALIDARG;
        return server_.CommitControl(id_, client->Id());
    }
    // Answers yes without asking the server; whether control is really granted shows in the result
    // of LockControl.
    HRESULT CanControl() override { return S_OK; }
    HRESULT GetDeviceName(char** DeviceName) override;
    HRESULT GetConnected(VARIANT_BOOL* Connected) override
    {
        if (!Connected)
            return E_POINTER;
        *Connected = server_.Connected() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Comparing with VARIANT_FALSE accepts any other value as true, so a caller passing 1 is
    // understood as well as one passing VARIANT_TRUE, which is -1.
    HRESULT SetConnected(VARIANT_BOOL Connect) override { return server_.SetConnected(id_, Connect != VARIANT_FALSE); }
    HRESULT GetTimeOut(int* TimeOut) override
    {
        if (!TimeOut)
            return E_POINTER;
        *TimeOut = server_.TimeOut();
        return S_OK;
    }
    HRESULT SetTimeOut(int TimeOut) override { return server_.SetTimeOut(id_, TimeOut); }
    HRESULT GetMasterAdr(BYTE* Adr) override
    {
        if (!Adr)
            return E_POINTER;
        *Adr = server_.MasterAdr();
        return S_OK;
    }
    HRESULT SetMasterAdr(BYTE Adr) override { return server_.SetMasterAdr(id_, Adr); }
    HRESULT GetMaxRepeat(int* Cnt) override
    {
        if (!Cnt)
            return E_POINTER;
        *Cnt = server_.MaxRepeat();
        return S_OK;
    }
    HRESULT SetMaxRepeat(int Cnt) override { return server_.SetMaxRepeat(id_, Cnt); }
    HRESULT GetStatistics(LONG* MsgCnt, LONG* ErrorCnt, FILETIME* StartTime) override
    {
        if (!MsgCnt || !ErrorCnt || !StartTime)
            return E_POINTER;
        // The server fills the caller's variables by reference, so all three pointers must be
        // checked before they are dereferenced.
        server_.GetStatistics(*MsgCnt, *ErrorCnt, *StartTime);
        return S_OK;
    }
};

// The client for a serial line, with an optional modem on it. The constructor fixes the kind,
// which is what ties the class to the serial server.
class SerialLineClient final : public LineClient<ISerialLineSettings> {
public:
    SerialLineClient() : LineClient(LineKind::Serial) {}
    HRESULT GetSettings(int* Port, int* SpeedIndex, BYTE* Parity, BYTE* Rs485, int* TimeOut, BYTE* Dtr) override;
    HRESULT SetSettings(int Port, int SpeedIndex, BYTE Parity, BYTE Rs485, int TimeOut, BYTE Dtr) override;
    HRESULT GetModemState(BOOL* OffHook) override;
    HRESULT SetModemState(int Dial, const char* InitString, const char* Number, std::int16_t Tone) override;
};

class UsbClient final : public LineClient<IUsbSettings> {
public:
    UsbClient() : LineClient(LineKind::Usb) {}
    HRESULT GetSettings(int* StationAdr, int* Mode, int* TimeOut) override;
    HRESULT SetSettings(int StationAdr, int Mode, int TimeOut) override;
};

// The Ethernet client. Its settings overloads differ in how much they carry; the shorter ones call
// the three-argument pair, so address handling and null checks stay in one place.
class EthernetClient final : public LineClient<IEthernetSettings, IEthernetSettings2, IEthernetSettings3> {
public:
    EthernetClient() : LineClient(LineKind::Ethernet) {}
    HRESULT GetSettings(char** IpAddress) override;
    HRESULT SetSettings(const char* IpAddress) override;
    HRESULT GetSettings(char** IpAddress, int* TimeOut) override;
    HRESULT SetSettings(const char* IpAddress, int TimeOut) override;
    HRESULT GetSettings(char** IpAddress, int* TimeOut, int* Tunnel) override;
    HRESULT SetSettings(const char* IpAddress, int TimeOut, int Tunnel) override;
};

// Registers the class objects of the serial, USB and Ethernet servers in this process (in-process and
// local-server requests); cookies for CoRevokeClassObject.
HRESULT RegisterLineServerClassObjects(DWORD cookies[3]);

} // namespace platform::commservers
