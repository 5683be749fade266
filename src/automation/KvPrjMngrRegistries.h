// The project manager's live cookies: option holders (pages shown in the manager) and the tree nodes
// they register. A cookie is a handle of its registry, never an address; every method that takes one
// looks it up first.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "platform/com/LocalServer.h"

#include <optional>
#include <string>

struct TKvHolderData {
    platform::ComPtr<IPrjMngrTreeEvents> events; // the one reference the registry keeps
    DWORD managerWord = 0;                       // the project manager's own
};

struct TKvNodeData {
    ULONG control = 0; // the window control the node shows
    ULONG holder = 0;  // the holder's cookie
    std::string name;
};

// The records behind live cookies (copies; the interface with a reference of the caller's).
std::optional<TKvHolderData> FindHolder(ULONG cookie);
std::optional<TKvNodeData> FindNode(ULONG cookie);
std::size_t HolderCount();
std::size_t NodeCount();
// Unadvises every holder whose events are a proxy of that connection, as UnadviseForm does.
void RemovePeerHolders(platform::LocalConnectionId connection);
// Lets every record go (exit, and tests).
void ClearPrjMngrRegistries();
