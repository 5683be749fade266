// The local transport as the class-object table uses it (internal to the COM stand-in).
#pragma once

#include "Unknown.h"

namespace platform::comimpl {

// Starts listening for the registration with this cookie (nothing when it already listens). A single-use
// registration serves one connection.
HRESULT StartLocalServer(DWORD cookie, const CLSID& clsid, IUnknown* classObject, bool singleUse);
// Stops listening; connections already made keep their objects.
void StopLocalServer(DWORD cookie);
void StopAllLocalServers();

// The class object of a server in another process: connects to its socket, or starts the program named by
// "CLSID\{id}\LocalServer32" with "-Embedding" and waits for it. REGDB_E_CLASSNOTREG when neither is
// there, CO_E_SERVER_EXEC_FAILURE when the program does not come up, E_ACCESSDENIED for an unsafe
// socket folder or program.
HRESULT GetLocalClassObject(const CLSID& clsid, REFIID riid, void** ppv);

} // namespace platform::comimpl
