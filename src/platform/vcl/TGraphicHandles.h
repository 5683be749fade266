// The live-table handles of the window layer's pictures. A picture reaches the environment from a
// plug-in as a 32-bit handle, where a picture object's address once went: each kind has its own
// table, so a handle of another kind, a stale or a made-up number finds nothing.
#pragma once

#include "platform/win/LiveHandleTable.h"
#include "platform/win/WinTypes.h"

namespace platform {

// The table of one picture kind; never destroyed, since a plug-in's pictures may outlive main().
template <class Picture> LiveHandleTable<Picture*>& GraphicHandles() {
    static auto* table = new LiveHandleTable<Picture*>;
    return *table;
}

// The picture of a handle of its kind, or null.
template <class Picture> Picture* GraphicFromHandle(ULONG handle) {
    return GraphicHandles<Picture>().Find(handle).value_or(nullptr);
}

} // namespace platform
