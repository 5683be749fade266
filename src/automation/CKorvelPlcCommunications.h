// The communication services for plug-ins and other clients that talk to the controller themselves
// (coclass KorvelPlcCommunicationServices). Each object holds a communication server of its own, of the
// class of the environment's current channel, and every request goes through the environment's channel
// discipline: the request semaphore and the server's channel lock, so a client's messages never
// interleave with the environment's. The object is also its own single connection point, through which
// clients hear that the environment closed its controller port.
#pragma once

#include "automation/KorvelLocalTypeLib.h"
#include "automation/KorvelTypeLib.h"
#include "plccomm/TCommContext.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/com/Unknown.h"

class TPlcClass;

class CKorvelPlcCommunications final
    : public platform::ComObject<IConnectedPlc, IConnectedPlcControl, ITarnPlcSysCommunication,
                                 IConnectionPointContainer, IConnectionPoint> {
public:
    // Creates the object's server (it may fail: the object then answers only IUnknown and the connection
    // point, and tries again at every call).
    CKorvelPlcCommunications();
    ~CKorvelPlcCommunications() override;

    // The controller interfaces only while a server is held.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    // The class object hands the server over between apartments.
    TCommContext& Context() { return ctx_; }

    // IConnectedPlc
    HRESULT GetVersion(ULONG* Version, BSTR* Description) override;
    HRESULT LockChannel(VARIANT_BOOL vbLock, int iWaitTimeout) override;
    HRESULT Cancel() override;
    HRESULT Communicate(unsigned char eCommunicationFlags, unsigned char PlcAdr, tagZBSNetMessageType MsgType,
                        int SendLen, const unsigned char* SendBuffer, int* RecLen, unsigned char* RecBuffer,
                        int iWaitTimeout) override;
    HRESULT GetErrorString(HRESULT dwError, LPOLESTR* ppString) override;
    HRESULT SetClientName(LPCOLESTR szName) override;
    HRESULT GetDirectAccessPoint(ULONG* pdwAccessPoint) override;

    // IConnectedPlcControl: passed to the server's own, except GetConnected.
    HRESULT LockControl(VARIANT_BOOL Lock) override;
    HRESULT CommitControl(IConnectedPlcControl* ifConnectedPlcControl) override;
    HRESULT CanControl() override;
    HRESULT GetDeviceName(LPSTR* DeviceName) override;
    HRESULT GetConnected(VARIANT_BOOL* Connected) override;
    HRESULT SetConnected(VARIANT_BOOL Connect) override;
    HRESULT GetTimeOut(int* TimeOut) override;
    HRESULT SetTimeOut(int TimeOut) override;
    HRESULT GetMasterAdr(unsigned char* Adr) override;
    HRESULT SetMasterAdr(unsigned char Adr) override;
    HRESULT GetMaxRepeat(int* Cnt) override;
    HRESULT SetMaxRepeat(int Cnt) override;
    HRESULT GetStatistics(LONG* MsgCnt, LONG* ErrorCnt, FILETIME* StartTime) override;

    // ITarnPlcSysCommunication: the controller object's services with this object's context. Records go
    // out with their fields in the machine's (little-endian) order.
    HRESULT GetSStat(unsigned char* pbSStat) override;
    HRESULT GetLStat(unsigned char* pbLStat) override;
    HRESULT GetProgInfo(unsigned char* pbProgInfo) override;
    HRESULT GetProgHead(unsigned char* pbProgHead) override;
    HRESULT GetIoMap(unsigned char* pbIoMap) override;
    HRESULT GetDeviceDescr(LONG lPerifModuleAdr, unsigned char* pbDeviceDescr) override;
    HRESULT GetNoteMap(unsigned char* pbNoteMap) override;
    HRESULT GetDebugMap(unsigned char* pbDebugMap) override;
    HRESULT GetBlock(ULONG ulBlockAddr, LONG lBlockSize, unsigned char* pbDataBuff,
                     LONG* plReceivedBytes) override;
    HRESULT PutBlock(ULONG ulBlockAddr, LONG lBlockSize, const unsigned char* pbDataBuff) override;
    HRESULT ReadFlash(LONG lSendLen, const unsigned char* pbSendBuff, LONG lRecSizeMax,
                      unsigned char* pbRecBuff, LONG* plRecLen) override;
    HRESULT WriteFlash(LONG lBufSize, const unsigned char* pbDataBuff) override;
    HRESULT MaskCW(unsigned short wAndMaks, unsigned short wOrMask) override;
    HRESULT GetVersionFWHW(unsigned char* pbyVersionFW, unsigned char* pbyVersionHW) override;

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;
    // IConnectionPoint: the sinks go into the process-wide KvOrdanixConnectionSinks.
    HRESULT GetConnectionInterface(GUID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* pUnkSink, ULONG* pdwCookie) override;
    HRESULT Unadvise(ULONG dwCookie) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override;

private:
    // Making sure of the server: S_OK with one held, else the failure of creating it.
    HRESULT MakeSureOfServer();
    // The channel guard around one service of the controller object.
    template <class Service> HRESULT WithChannel(Service&& service);
    // The semaphore guard around one call of the server.
    template <class Call> HRESULT WithSemaphore(Call&& call);
    // A method of the server's IConnectedPlcControl under the semaphore guard.
    template <class Call> HRESULT ForwardControl(Call&& call);
    HRESULT Failure() const;

    TCommContext ctx_;
    IUnknown* marshaler_ = nullptr;
    // Set while LockChannel holds the channel for the client.
    bool lockedByClient_ = false;
};

// The controller object the services use (the environment's one).
TPlcClass* CommunicationServicesPlc();
