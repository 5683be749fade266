// Local servers: class objects of one process reached by the other processes of the same user.
// A class object registered for CLSCTX_LOCAL_SERVER listens, once resumed, on a Unix-domain socket named
// after its class id in the user's private folder; every connection gets one object of the class and
// carries the calls made on it and on the interfaces asked of it. The client side is CoGetClassObject /
// CoCreateInstance with CLSCTX_LOCAL_SERVER, which gives a proxy answering IUnknown and IDispatch.
#pragma once

#include "Guid.h"
#include "HResult.h"
#include "Unknown.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The folder of the sockets: $XDG_RUNTIME_DIR/korvel, else (unset or missing) korvel-<host name> in the
// user's cache folder (empty without a home). It must be a folder (not a link) of the current user that
// no one else may write to.
std::string LocalServerFolder();
std::string LocalServerSocketPath(const CLSID& clsid);

// Runs one call from a client (creating the object, a dispatch call, letting it go) on the thread the
// served objects live on and returns when it is done. Without a runner (the default) calls run on the
// connection's own thread. The environment hands them to its user-interface thread. Replacing the runner
// (with another or none) waits until every call handed to the old one has come back from it, so what the
// old runner uses (its serving thread) may go afterwards; replace it from a thread those calls do not
// wait for (never from the thread the old runner hands calls to, unless inside a served call there).
using LocalCallRunner = std::function<void(const std::function<void()>& call)>;
void SetLocalServerCallRunner(LocalCallRunner runner);

// Whether the call running on this thread came from another process over a connection (also while a
// call in process made from inside it runs), so that a method can refuse what only a caller in the
// process may pass.
bool CallCameOverConnection();

// A connection of the local transport, as the notice of its end names it.
using LocalConnectionId = std::uint64_t;

// Handlers of the end of a connection: each is called on the serving thread (the call runner's) once the
// connection has closed, after its proxies began answering RPC_E_DISCONNECTED. There the sinks the peer
// connected are removed as their Unadvise would remove them, without calling them. The cookie removes
// the handler again; once the removal has returned the handler is not running and is not called again,
// so what it uses may go (a call on the removing thread itself, a handler removing itself, is not waited
// for). A handler therefore must not wait for a thread that may be removing it.
DWORD AddConnectionClosedHandler(std::function<void(LocalConnectionId)> handler);
void RemoveConnectionClosedHandler(DWORD cookie);
// Whether the pointer is one of the transport's proxies of an object reached over that connection.
bool IsProxyOfConnection(IUnknown* pointer, LocalConnectionId connection);
// The connection a proxy of the transport reaches its object over; 0 (never a connection's) for anything
// else. For a holder that keeps no pointer to ask later.
LocalConnectionId ProxyConnection(IUnknown* pointer);

// How long a client waits for another client's start of the server program, and then for a program it
// started to listen (milliseconds, 30000 by default each).
void SetLocalServerStartTimeout(DWORD milliseconds);

// How long a server gives a new connection to ask for its object, and a peer to send a message whole once
// begun or to take a reply (milliseconds, 10000 each by default); then the connection is closed. A
// connection that holds an object may stay silent between calls.
void SetLocalServerConnectionTimeouts(DWORD idleMilliseconds, DWORD receiveMilliseconds);

} // namespace platform
