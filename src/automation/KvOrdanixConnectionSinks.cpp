#include "KvOrdanixConnectionSinks.h"

#include "plccomm/TPlcClass.h"
#include "platform/com/LocalServer.h"
#include "platform/win/LiveHandleTable.h"

#include <mutex>
#include <utility>

namespace {

struct Entry {
    ULONG cookie;
    platform::ComPtr<IOrdanixServerShutdownEvent> sink;
};

// Objects of any thread advise and unadvise, and the port closes on yet another; the lock is never
// held while a sink runs or is released.
struct SinkList {
    std::mutex mutex;
    std::vector<Entry> entries;
    platform::LiveHandleTable<bool> cookies;
    DWORD closedHandler = 0; // the transport's connection-closed handler while connections are followed
    SinkList() { entries.reserve(16); }
};

// Never destroyed: the sinks of libraries and processes may outlive any exit order of ours.
SinkList& List() {
    static SinkList* list = new SinkList;
    return *list;
}

} // namespace

namespace KvOrdanixConnectionSinks {

ULONG Add(IOrdanixServerShutdownEvent* sink) {
    if (!sink)
        return 0;
    // The controller object tells the sinks when it closes its port.
    SetServerShutdownNotice(&FireServerShutdown);
    SinkList& l = List();
    std::lock_guard lock(l.mutex);
    const ULONG cookie = l.cookies.Add(true);
    if (cookie != 0)
        l.entries.push_back({cookie, platform::ComPtr<IOrdanixServerShutdownEvent>(sink)});
    return cookie;
}

bool Remove(ULONG cookie) {
    platform::ComPtr<IOrdanixServerShutdownEvent> gone;
    SinkList& l = List();
    {
        std::lock_guard lock(l.mutex);
        for (auto it = l.entries.begin(); it != l.entries.end(); ++it) {
            if (it->cookie == cookie) {
                gone = std::move(it->sink);
                l.entries.erase(it);
                l.cookies.Remove(cookie);
                break;
            }
        }
    }
    return gone != nullptr;
}

std::size_t RemoveWhere(const std::function<bool(IOrdanixServerShutdownEvent*)>& belongsToClosedConnection) {
    std::vector<Entry> gone;
    SinkList& l = List();
    {
        std::lock_guard lock(l.mutex);
        for (auto it = l.entries.begin(); it != l.entries.end();) {
            if (belongsToClosedConnection(it->sink.Get())) {
                l.cookies.Remove(it->cookie);
                gone.push_back(std::move(*it));
                it = l.entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    return gone.size();
}

void FollowConnections() {
    SinkList& l = List();
    std::lock_guard lock(l.mutex);
    if (l.closedHandler == 0)
        l.closedHandler = platform::AddConnectionClosedHandler([](platform::LocalConnectionId id) {
            RemoveWhere([id](IOrdanixServerShutdownEvent* s) { return platform::IsProxyOfConnection(s, id); });
        });
}

void StopFollowingConnections() {
    SinkList& l = List();
    DWORD handler = 0;
    {
        std::lock_guard lock(l.mutex);
        handler = std::exchange(l.closedHandler, 0);
    }
    // Outside the list's lock: the removal waits for a running notice, which takes that lock.
    if (handler != 0)
        platform::RemoveConnectionClosedHandler(handler);
}

std::size_t Count() {
    SinkList& l = List();
    std::lock_guard lock(l.mutex);
    return l.entries.size();
}

std::vector<platform::ComPtr<IOrdanixServerShutdownEvent>> Sinks() {
    std::vector<platform::ComPtr<IOrdanixServerShutdownEvent>> out;
    SinkList& l = List();
    std::lock_guard lock(l.mutex);
    out.reserve(l.entries.size());
    for (const Entry& e : l.entries)
        out.push_back(e.sink);
    return out;
}

} // namespace KvOrdanixConnectionSinks

void FireServerShutdown() {
    // A copy, so a sink that unadvises while it is told does not shift the walk.
    for (const auto& sink : KvOrdanixConnectionSinks::Sinks())
        sink->OnServerShutdown();
}
