/*
 * Translates COM calls into calls on the one SimServer of the process. Each client object obtains
 * an id when it is built and passes it along wherever the server must know who is asking, as for
 * the channel lock, control and settings. The methods check pointers and convert COM types, while
 * locking and controller state stay in the server. Two process-wide counters, of live clients and
 * of server locks, tell the library's entry points whether it may be unloaded. The functions at
 * the end register the class, either for this process or in the registry.
 */
#include "SimulatorServer.h"

#include "platform/commservers/CommServerCodes.h"
#include "platform/com/TaskMemory.h"

namespace platform::commservers {

namespace {
// Raised in the constructor of SimClient and lowered in its destructor.
std::atomic<long> liveClients{0};
// Class factories get the address of this counter, here and in DllGetClassObject, so both ways of
// creating clients count in one place.
std::atomic<long> serverLocks{0};
} // namespace

// id_ is initialised through server_, so server_ must stay declared before id_ in the class.
SimClient::SimClient() : server_(SimServer::Instance()), id_(server_.AddClient()) { ++liveClients; }

// The count goes down last, so that it cannot reach zero while RemoveClient is still at work.
SimClient::~SimClient()
{
    server_.RemoveClient(id_);
    --liveClients;
}

long SimulatorLiveObjects() { return liveClients.load(); }
std::atomic<long>& SimulatorServerLocks() { return serverLocks; }

HRESULT SimClient::GetVersion(ULONG* Version, BSTR* Description)
{
    if (!Version || !Description)
        return E_POINTER;
    *Version = 0x00010000;
    *Description = BstrFromUtf8("Korvel simulated PLC server");
    return S_OK;
}

// Any value other than VARIANT_FALSE means lock, not just VARIANT_TRUE; LockControl and
// SetConnected read their flags the same way.
HRESULT SimClient::LockChannel(VARIANT_BOOL vbLock, int iWaitTimeout)
{
    return server_.LockChannel(id_, vbLock != VARIANT_FALSE, iWaitTimeout);
}

HRESULT SimClient::Cancel() { return server_.Cancel(id_); }

HRESULT SimClient::Communicate(BYTE eCommunicationFlags, BYTE PlcAdr, tagZBSNetMessageType MsgType, int SendLen,
                               const BYTE* SendBuffer, int* RecLen, BYTE* RecBuffer, int iWaitTimeout)
{
    const int service = static_cast<int>(MsgType);
    // Without this check the cast to BYTE would turn a type such as 0x101 into service 0x01 and
    // send the wrong message.
    if (service < 0 || service > 0xFF)
        return CommServerError(code::UnknownService);
    return server_.Communicate(id_, eCommunicationFlags, PlcAdr, static_cast<BYTE>(service), SendLen, SendBuffer,
                               RecLen, RecBuffer, iWaitTimeout);
}

HRESULT SimClient::GetErrorString(HRESULT dwError, LPOLESTR* ppString)
{
    if (!ppString)
        return E_POINTER;
    const int c = CommServerCode(dwError);
    // A code of 0 has two meanings here. CommServerError(0) itself gets the text of code 0; any
    // other HRESULT with code 0 gets an empty string, still allocated and returned with S_OK.
    const std::string text = c || dwError == CommServerError(0) ? CommCodeText(c) : std::string();
    *ppString = CoTaskOleStrFromUtf8(text);
    return *ppString ? S_OK : E_OUTOFMEMORY;
}

HRESULT SimClient::SetClientName(LPCOLESTR szName)
{
    server_.SetClientName(id_, Utf8FromOleStr(szName));
    return S_OK;
}

HRESULT SimClient::GetDirectAccessPoint(ULONG* pdwAccessPoint)
{
    // The pointer is optional, as the call fails in either case; a caller that ignores the result
    // finds 0.
    if (pdwAccessPoint)
        *pdwAccessPoint = 0;
    return E_NOTIMPL;
}

HRESULT SimClient::Communicate2(BYTE eCommunicationFlags, BYTE PlcAdr, int MsgCount,
                                const tagZBSNetMessageType* MsgTypes, const int* SendLens, int SendTotal,
                                const BYTE* SendBuffer, int* RecLens, HRESULT* Results, int* RecTotal,
                                BYTE* RecBuffer, int iWaitTimeout)
{
    // The upper limit is the size of the services array below; change both together.
    if (!MsgTypes || MsgCount < 1 || MsgCount > 5)
        return E_INVALIDARG;
    int services[5];
    for (int i = 0; i < MsgCount; ++i)
        services[i] = static_cast<int>(MsgTypes[i]);
    return server_.Communicate2(id_, eCommunicationFlags, PlcAdr, MsgCount, services, SendLens, SendTotal,
                                SendBuffer, RecLens, Results, RecTotal, RecBuffer, iWaitTimeout);
}

HRESULT SimClient::LockControl(VARIANT_BOOL Lock) { return server_.LockControl(id_, Lock != VARIANT_FALSE); }

HRESULT SimClient::CommitControl(IConnectedPlcControl* ifConnectedPlcControl)
{
    // Only a control interface of this server can take control.
    auto* other = dynamic_cast<SimClient*>(ifConnectedPlcControl);
    // A null argument ends here too, since the cast of a null pointer gives null.
    if (!other)
        return E_INVALIDARG;
    return server_.CommitControl(id_, other->id_);
}

// Says only that the interface supports control; it does not ask who holds it.
HRESULT SimClient::CanControl() { return S_OK; }

HRESULT SimClient::GetDeviceName(char** DeviceName)
{
    if (!DeviceName)
        return E_POINTER;
    *DeviceName = CoTaskStrFromUtf8("SIM");
    return *DeviceName ? S_OK : E_OUTOFMEMORY;
}

HRESULT SimClient::GetConnected(VARIANT_BOOL* Connected)
{
    if (!Connected)
        return E_POINTER;
    // The output is written even when the server reports an error, and the start value makes it
    // VARIANT_FALSE unless the server sets it.
    bool c = false;
    const HRESULT hr = server_.GetConnected(c);
    *Connected = c ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

HRESULT SimClient::SetConnected(VARIANT_BOOL Connect) { return server_.SetConnected(id_, Connect != VARIANT_FALSE); }

HRESULT SimClient::GetTimeOut(int* TimeOut)
{
    // The server takes a reference, so null has to be caught before the dereference; the other
    // getters do the same.
    if (!TimeOut)
        return E_POINTER;
    return server_.GetTimeOut(*TimeOut);
}

HRESULT SimClient::SetTimeOut(int TimeOut) { return server_.SetTimeOut(id_, TimeOut); }

HRESULT SimClient::GetMasterAdr(BYTE* Adr)
{
    if (!Adr)
        return E_POINTER;
    return server_.GetMasterAdr(*Adr);
}

HRESULT SimClient::SetMasterAdr(BYTE Adr) { return server_.SetMasterAdr(id_, Adr); }

HRESULT SimClient::GetMaxRepeat(int* Cnt)
{
    if (!Cnt)
        return E_POINTER;
    return server_.GetMaxRepeat(*Cnt);
}

HRESULT SimClient::SetMaxRepeat(int Cnt) { return server_.SetMaxRepeat(id_, Cnt); }

HRESULT SimClient::GetStatistics(LONG* MsgCnt, LONG* ErrorCnt, FILETIME* StartTime)
{
    if (!MsgCnt || !ErrorCnt || !StartTime)
        return E_POINTER;
    server_.GetStatistics(*MsgCnt, *ErrorCnt, *StartTime);
    return S_OK;
}

HRESULT SimClient::Create(BYTE PlcAdr, char CpuLetter, int SystemType, int DataboxSize)
{
    // Fields not set here keep the defaults of SimControllerConfig.
    SimControllerConfig config;
    config.address = PlcAdr;
    config.letter = CpuLetter;
    config.systemType = SystemType;
    config.databoxKiB = DataboxSize;
    return server_.CreateControllerFromInterface(id_, config);
}

HRESULT SimClient::Close() { return server_.CloseController(id_); }

// Null is replaced first because a std::string must not be built from a null pointer.
HRESULT SimClient::SetUsiModules(const char* Names) { return server_.SetUsiModules(id_, Names ? Names : ""); }

HRESULT RegisterSimulatorClassObject(DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    // The local reference ends on return; from then on the registration keeps the factory alive
    // until it is revoked with the cookie.
    auto factory = MakeComObject<ClassFactory<SimClient>>(&serverLocks);
    return CoRegisterClassObject(CLSID_OrdanixSimulatorServer, factory.Get(),
                                 CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, cookie);
}

HRESULT RegisterSimulatorServer(const std::string& libraryPath)
{
    // The path must be absolute, because processes with other working directories load the library
    // by it. The empty test comes first since front() needs a character.
    if (libraryPath.empty() || libraryPath.front() != '/')
        return E_INVALIDARG;
    ComClassRegistration r;
    r.clsid = CLSID_OrdanixSimulatorServer;
    r.name = "Korvel simulated PLC server";
    r.serverPath = libraryPath;
    r.threadingModel = "Both";
    r.progId = kSimulatorProgId;
    r.versionIndependentProgId = kSimulatorIndependentProgId;
    return RegisterComClass(r);
}

HRESULT UnregisterSimulatorServer() { return UnregisterComClass(CLSID_OrdanixSimulatorServer); }

} // namespace platform::commservers
