// IKorvelPlcControl and IKorvelCommLoop of the application object: the connection page filled and its
// connect button pressed as the user does it, the main window's run and halt, and the communication
// loop's hooks by their registered handles.
//
// The connect methods and SetRun wait with the window layer's dispatching wait: other window messages,
// timers and COM calls run inside them meanwhile.
#include "CKorvel.h"
#include "KvAppServicesEnvironment.h"
#include "plccomm/KvCommLoopHooks.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "platform/com/LocalServer.h"
#include "platform/vcl/WindowLayer.h"

#include <array>

namespace {

// The serial line's speeds, in the order of the connection page's speed list.
constexpr std::array<LONG, 13> kBaudRates = {110,   300,   600,   1200,  2400,  4800,  9600,
                                             14400, 19200, 38400, 56000, 57600, 115200};

constexpr DWORD kConnectWaitMs = 500;
constexpr DWORD kRunWaitMs = 200;

int BaudRateIndex(LONG rate) {
    for (std::size_t i = 0; i < kBaudRates.size(); ++i)
        if (kBaudRates[i] == rate)
            return static_cast<int>(i);
    return -1;
}

// Keeps the user interface alive for the time given.
void DispatchFor(DWORD ms) {
    platform::GetWindowLayer().WaitDispatching([] { return false; }, ms);
}

// After the connect button: S_OK when the controller is halted or running.
HRESULT ConnectedResult() {
    DispatchFor(kConnectWaitMs);
    const int mode = AppServicesPlcMode();
    return mode == 0 || mode == 1 ? S_OK : S_FALSE;
}

// The fields that both connect methods fill first.
void FillStation(IKvConnectionPage& page, unsigned char address, int kind, VARIANT_BOOL shared) {
    page.SetStationAddress(address);
    page.SelectConnectionKind(kind);
    if (page.IsLocalServerEnabled())
        page.SetLocalServer(shared != 0);
}

} // namespace

// ---- IKorvelPlcControl

HRESULT CKorvel::Connect(VARIANT_BOOL DoConnect) {
    if (TPlcClass* plc = AppServicesPlc())
        plc->SetDumbPlc(DoConnect == 0);
    return S_OK;
}

HRESULT CKorvel::ConnectSimulatedPlc(VARIANT_BOOL SharedConnection, unsigned char PlcAddress,
                                     tagEnumCpmType CpmType, tagEnumVaskSystem VaskSystem) {
    VARIANT_BOOL success = 0;
    if (const HRESULT hr = SetSystemAndCpm(VaskSystem, CpmType, -1, &success); FAILED(hr))
        return hr;
    IKvConnectionPage* page = GetKvAppServicesEnvironment().connectionPage;
    if (!success || !page)
        return E_FAIL;
    FillStation(*page, PlcAddress, plcConSimul, SharedConnection);
    page->PressConnect();
    return ConnectedResult();
}

HRESULT CKorvel::ConnectSerialLinePlc(VARIANT_BOOL SharedConnection, unsigned char PlcAddress, int Port,
                                      LONG BaudRate, VARIANT_BOOL Parity, VARIANT_BOOL RS485Mode, int TimeOut,
                                      VARIANT_BOOL SetDTROn) {
    // A speed the line does not have is refused before the page changes: its fields are the project's
    // stored connection settings.
    const int speed = BaudRateIndex(BaudRate);
    if (speed < 0)
        return E_INVALIDARG;
    IKvConnectionPage* page = GetKvAppServicesEnvironment().connectionPage;
    if (!page)
        return E_FAIL;
    FillStation(*page, PlcAddress, plcConSerialLine, SharedConnection);
    page->SelectSpeed(-1);
    page->SelectSpeed(speed);
    page->SelectDevice(Port);
    page->SetTimeOut(TimeOut);
    page->SetParity(Parity != 0);
    page->SetRS485(RS485Mode != 0);
    page->SetDTROn(SetDTROn != 0);
    page->PressConnect();
    return ConnectedResult();
}

HRESULT CKorvel::Disconnect() {
    TPlcClass* plc = AppServicesPlc();
    if (!plc)
        return E_FAIL;
    plc->SetDumbPlc(true);
    return plc->GetDumbPlc() ? S_OK : E_FAIL;
}

HRESULT CKorvel::GetConnectionStatus(tagEnumPlcMode* PlcMode) {
    if (!PlcMode)
        return E_INVALIDARG;
    if (!IsCommunicationOn()) {
        *PlcMode = epmDoNotComm;
        return S_FALSE;
    }
    const int mode = AppServicesPlcMode();
    *PlcMode = static_cast<tagEnumPlcMode>(mode);
    return mode == 0 || mode == 1 ? S_OK : S_FALSE;
}

HRESULT CKorvel::SetRun(VARIANT_BOOL RunPlc) {
    IKvAppMainCommands* commands = GetKvAppServicesEnvironment().commands;
    if (!commands)
        return E_FAIL;
    if (RunPlc)
        commands->PlcRun();
    else
        commands->PlcHalt();
    DispatchFor(kRunWaitMs);
    return AppServicesPlcMode() == (RunPlc ? 1 : 0) ? S_OK : S_FALSE;
}

HRESULT CKorvel::GetRun(VARIANT_BOOL* PlcRunning) {
    if (!PlcRunning)
        return E_INVALIDARG;
    *PlcRunning = AppServicesPlcMode() == 1 ? 1 : 0;
    return S_OK;
}

// ---- IKorvelCommLoop

// The value is the handle RegisterCommLoopFunction gave, never an address. No function of another
// process can run on the communication thread, so a call from another process is refused.
HRESULT CKorvel::AddToCommLoop(ULONG dwFuncAddr) {
    if (platform::CallCameOverConnection())
        return E_INVALIDARG;
    return AddCommLoopFunction(dwFuncAddr);
}

HRESULT CKorvel::RemoveFromCommLoop(ULONG dwFuncAddr) {
    if (platform::CallCameOverConnection())
        return E_INVALIDARG;
    return RemoveCommLoopFunction(dwFuncAddr);
}
