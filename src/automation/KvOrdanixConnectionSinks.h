// The one process-wide list of the connected server-shutdown sinks of the communication services,
// shared by all their objects. Each entry holds the reference taken when its sink was connected; its
// cookie is a handle of the entry, never an address.
#pragma once

#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/Unknown.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace KvOrdanixConnectionSinks {

// Appends the sink (one reference taken); its cookie, 0 when no more can be added.
ULONG Add(IOrdanixServerShutdownEvent* sink);
// Releases and removes the entry of the cookie, the others keeping their order; false for no entry.
bool Remove(ULONG cookie);
// Removes, as Remove does, every entry whose sink the predicate names.
std::size_t RemoveWhere(const std::function<bool(IOrdanixServerShutdownEvent*)>& belongsToClosedConnection);
// From the first until the second, the entries whose sinks are proxies of a connection that closes are
// removed with it, so a client process that dies leaves no entry behind. The COM server's start and exit
// call them; once the second has returned the list is called by the transport no more.
void FollowConnections();
void StopFollowingConnections();
std::size_t Count();
// The sinks in list order, each with a reference of its own.
std::vector<platform::ComPtr<IOrdanixServerShutdownEvent>> Sinks();

} // namespace KvOrdanixConnectionSinks

// Tells every connected sink, in list order, that the environment closed its controller port; their
// answers are ignored and they stay connected.
void FireServerShutdown();
