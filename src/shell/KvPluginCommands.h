// The command objects of plug-ins behind the main window's 32 plug-in actions. A plug-in that takes an
// action over registers its command object here and the action keeps the handle; a stale or made-up
// handle reaches nothing.
#pragma once

#include "platform/win/LiveHandleTable.h"

#include <string>

// What a plug-in's command may set on its action.
struct KvPluginActionState {
    std::string caption, hint;
    bool enabled = true, visible = true, checked = false;
};

class IKvPluginCommand {
public:
    virtual ~IKvPluginCommand() = default;
    // action: 1 to 32.
    virtual void Execute(int action, KvPluginActionState& state) = 0;
    virtual void Update(int action, KvPluginActionState& state) = 0;
};

platform::LiveHandleTable<IKvPluginCommand*>& PluginCommandHandles();
