/*
 * Keeps a window's commands in a map by name and matches key messages against their shortcuts.
 * MakeNamedAction fills the map and FindNamedAction looks a command up. TriggerShortCutAction
 * walks it in name order, so of two actions with one key the first name decides.
 */
#include "KvFormShortCuts.h"

#include "platform/vcl/Messages.h"
#include "platform/vcl/QtKeys.h"

#include <QAction>

bool TriggerShortCutAction(const std::map<std::string, QAction*>& actions, const TWMKey& message) {
    for (const auto& [name, action] : actions) {
        if (action->shortcut().isEmpty())
            continue;
        // Only the first key combination of a shortcut is compared.
        const TWMKey key = platform::KeyMessageOf(action->shortcut()[0]);
        if (key.CharCode != message.CharCode || key.Shift != message.Shift)
            continue;
        if (action->isEnabled())
            action->trigger();
        // A disabled action still claims its key: the search ends and the caller sees it as
        // handled.
        return true;
    }
    return false;
}

QAction* MakeNamedAction(QObject* owner, std::map<std::string, QAction*>& actions, const char* name,
                         const QKeySequence& key) {
    auto* action = new QAction(owner);
    action->setObjectName(name);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // The form's keys come through OnShortCut; the shortcut only shows in the menus.
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    actions[name] = action;
    return action;
}

QAction* FindNamedAction(const std::map<std::string, QAction*>& actions, const std::string& name) {
    auto it = actions.find(name);
    return it == actions.end() ? nullptr : it->second;
}
