// The sink server of a window's event component: one sink per switched-on group of events, connected
// to the application object's points; each sink turns a call into the component's handler, handles
// into window-layer objects and back. At Unadvise the sinks drop the component, so a call that is
// still running (or arrives late) never reaches a window that is going away; each sink dies when the
// last fire holding it returns.
#pragma once

#include "platform/win/WinTypes.h"

#include <array>

struct IConnectionPointContainer;
struct IConnectionPoint;
class TKvTarnSink;
class TSynEdit;

namespace kvsinks {
class SinkBase;
}

class TKvTarnSinkServer {
public:
    static constexpr int kConnections = 10;

    explicit TKvTarnSinkServer(TKvTarnSink* component);
    ~TKvTarnSinkServer();
    TKvTarnSinkServer(const TKvTarnSinkServer&) = delete;
    TKvTarnSinkServer& operator=(const TKvTarnSinkServer&) = delete;

    // Connects the switched-on groups; a failing COM call throws EOleSysError, keeping what was
    // connected before it.
    HRESULT Advise();
    // Disconnects everything; nothing when not advised. A failing point Unadvise throws EOleSysError.
    HRESULT Unadvise();
    bool IsAdvised() const { return container_ != nullptr; }
    // The holder cookie the project manager gave the tree sink (0 when that is not connected).
    ULONG HolderCookie() const { return cookies_[0]; }

    // Unadvises every registered server, last first (the exit sequence); they stay registered.
    static void UnadviseAll();

    TKvTarnSink* Component() const { return component_; }

private:
    TKvTarnSink* component_;
    IConnectionPointContainer* container_ = nullptr;
    std::array<IConnectionPoint*, kConnections> points_{};
    std::array<ULONG, kConnections> cookies_{};
    std::array<kvsinks::SinkBase*, kConnections> sinks_{};
};

// The registry of live servers, in creation order; it owns none.
class KvSinkCollection {
public:
    static int Count();
    static TKvTarnSinkServer* At(int index);
};

// Editors reach sinks as handles: an editor window registers its editor for its life.
ULONG AddEditorHandle(TSynEdit* editor);
void RemoveEditorHandle(ULONG handle);
TSynEdit* EditorFromHandle(ULONG handle);
// The handle an editor was registered with, 0 when it is not registered.
ULONG HandleOfEditor(const TSynEdit* editor);
