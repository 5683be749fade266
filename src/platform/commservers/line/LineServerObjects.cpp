/*
 * Carries COM calls on the serial, USB and Ethernet line clients over to the LineServer each
 * client was built with. Getters check their pointers before reading the server; setters turn
 * COM-style flags into bool and pass the client's id along, and the server's HRESULT goes back
 * unchanged. COM reaches the clients through the factories that RegisterLineServerClassObjects
 * registers.
 */
#include "LineServerObjects.h"

#include "platform/commservers/CommServerCodes.h"
#include "platform/com/TaskMemory.h"

namespace platform::commservers {

namespace {

// One counter for the three factories below, which get its address, so it has static storage.
std::atomic<long> lineServerLocks{0};

const char* KindText(LineServer& s)
{
    switch (s.Kind()) {
    case LineKind::Serial:
        return "Korvel serial line PLC server";
    case LineKind::Usb:
        return "Korvel USB PLC server";
    default:
        return "Korvel Ethernet PLC server";
    }
}

HRESULT TextOut(const std::string& text, char** out)
{
    if (!out)
        return E_POINTER;
    *out = CoTaskStrFromUtf8(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace

template <class... S> HRESULT LineClient<S...>::GetVersion(ULONG* Version, BSTR* Description)
{
    if (!Version || !Description)
        return E_POINTER;
    *Version = 0x00010000;
    *Description = BstrFromUtf8(KindText(server_));
    return S_OK;
}

template <class... S> HRESULT LineClient<S...>::GetErrorString(HRESULT dwError, LPOLESTR* ppString)
{
    if (!ppString)
        return E_POINTER;
    // A c of 0 does not by itself show that dwError is a server code, so it gets a text only when
    // dwError is exactly CommServerError(0). Any other result with c of 0 yields an empty string
    // and still S_OK.
    const int c = CommServerCode(dwError);
    const std::string text = c || dwError == CommServerError(0) ? CommCodeText(c) : std::string();
    *ppString = CoTaskOleStrFromUtf8(text);
    return *ppString ? S_OK : E_OUTOFMEMORY;
}

template <class... S> HRESULT LineClient<S...>::GetDeviceName(char** DeviceName)
{
    return TextOut(server_.DeviceName(), DeviceName);
}

// The members above are defined in this .cpp, so each interface set in use is instantiated here; a
// client with a new set needs its own line or it will not link.
template class LineClient<ISerialLineSettings>;
template class LineClient<IUsbSettings>;
template class LineClient<IEthernetSettings, IEthernetSettings2, IEthernetSettings3>;

HRESULT SerialLineClient::GetSettings(int* Port, int* SpeedIndex, BYTE* Parity, BYTE* Rs485, int* TimeOut, BYTE* Dtr)
{
    if (!Port || !SpeedIndex || !Parity || !Rs485 || !TimeOut || !Dtr)
        return E_POINTER;
    // One call fetches the whole set, so the six results belong together.
    const SerialLineSettings s = server_.SerialSettings();
    *Port = s.port;
    *SpeedIndex = s.speedIndex;
    *Parity = s.parity;
    *Rs485 = s.rs485;
    *TimeOut = s.timeoutMs;
    *Dtr = s.dtr;
    return S_OK;
}

HRESULT SerialLineClient::SetSettings(int Port, int SpeedIndex, BYTE Parity, BYTE Rs485, int TimeOut, BYTE Dtr)
{
    // Any non-zero byte means on: a Parity of 2 arrives as true.
    return server_.SetSerialSettings(id_, SerialLineSettings{Port, SpeedIndex, Parity != 0, Rs485 != 0, TimeOut,
                                                             Dtr != 0});
}

HRESULT SerialLineClient::GetModemState(BOOL* OffHook)
{
    if (!OffHook)
        return E_POINTER;
    *OffHook = server_.OffHook() ? TRUE : FALSE;
    return S_OK;
}

HRESULT SerialLineClient::SetModemState(int Dial, const char* InitString, const char* Number, std::int16_t Tone)
{
    // Null strings are accepted and become empty ones, since std::string must not be built from
    // null.
    return server_.SetModemState(id_, Dial != 0, InitString ? InitString : "", Number ? Number : "", Tone != 0);
}

HRESULT UsbClient::GetSettings(int* StationAdr, int* Mode, int* TimeOut)
{
    if (!StationAdr || !Mode || !TimeOut)
        return E_POINTER;
    server_.GetUsbSettings(*StationAdr, *Mode, *TimeOut);
    return S_OK;
}

HRESULT UsbClient::SetSettings(int StationAdr, int Mode, int TimeOut)
{
    return server_.SetUsbSettings(id_, StationAdr, Mode, TimeOut);
}

HRESULT EthernetClient::GetSettings(char** IpAddress)
{
    // The full overload refuses null pointers, so the values this caller did not ask for need
    // somewhere to go.
    int t = 0, tunnel = 0;
    return GetSettings(IpAddress, &t, &tunnel);
}

// Keeps the server's present time-out but sets the tunnel to 0, whatever it was before.
HRESULT EthernetClient::SetSettings(const char* IpAddress) { return SetSettings(IpAddress, server_.TimeOut(), 0); }

HRESULT EthernetClient::GetSettings(char** IpAddress, int* TimeOut)
{
    int tunnel = 0;
    return GetSettings(IpAddress, TimeOut, &tunnel);
}

HRESULT EthernetClient::SetSettings(const char* IpAddress, int TimeOut) { return SetSettings(IpAddress, TimeOut, 0); }

HRESULT EthernetClient::GetSettings(char** IpAddress, int* TimeOut, int* Tunnel)
{
    if (!IpAddress || !TimeOut || !Tunnel)
        return E_POINTER;
    std::string address;
    server_.GetEthernetSettings(address, *TimeOut, *Tunnel);
    // TimeOut and Tunnel are already written here, even if the string then fails with
    // E_OUTOFMEMORY.
    return TextOut(address, IpAddress);
}

HRESULT EthernetClient::SetSettings(const char* IpAddress, int TimeOut, int Tunnel)
{
    if (!IpAddress)
        return E_POINTER;
    return server_.SetEthernetSettings(id_, IpAddress, TimeOut, Tunnel);
}

HRESULT RegisterLineServerClassObjects(DWORD cookies[3])
{
    if (!cookies)
        return E_POINTER;
    constexpr CLSCTX context = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
    auto serial = MakeComObject<ClassFactory<SerialLineClient>>(&lineServerLocks);
    auto usb = MakeComObject<ClassFactory<UsbClient>>(&lineServerLocks);
    auto ethernet = MakeComObject<ClassFactory<EthernetClient>>(&lineServerLocks);
    // Registration stops at the first failure, and cookies after that point are not written here.
    // COM holds its own reference to a registered factory, so the locals may go out of scope.
    HRESULT hr = CoRegisterClassObject(CLSID_OrdanixSerialLineServer, serial.Get(), context, REGCLS_MULTIPLEUSE,
                                       &cookies[0]);
    if (SUCCEEDED(hr))
        hr = CoRegisterClassObject(CLSID_OrdanixUsbServer, usb.Get(), context, REGCLS_MULTIPLEUSE, &cookies[1]);
    if (SUCCEEDED(hr))
        hr = CoRegisterClassObject(CLSID_OrdanixEthernetServer, ethernet.Get(), context, REGCLS_MULTIPLEUSE,
                                   &cookies[2]);
    return hr;
}

} // namespace platform::commservers
