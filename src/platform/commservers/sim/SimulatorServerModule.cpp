// The simulator server as an in-process server library: the entry points through which the COM
// stand-in loads it by CLSID and the setup registers it.
#include "SimulatorServer.h"

using namespace platform::commservers;

KORVEL_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_OrdanixSimulatorServer)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto factory = platform::MakeComObject<platform::ClassFactory<SimClient>>(&SimulatorServerLocks());
    return factory->QueryInterface(riid, ppv);
}

KORVEL_DLL_EXPORT HRESULT DllCanUnloadNow()
{
    return SimulatorLiveObjects() == 0 && SimulatorServerLocks() == 0 ? S_OK : S_FALSE;
}

KORVEL_DLL_EXPORT HRESULT DllRegisterServer()
{
    return RegisterSimulatorServer(platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

KORVEL_DLL_EXPORT HRESULT DllUnregisterServer() { return UnregisterSimulatorServer(); }
