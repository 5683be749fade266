// The data windows' commands by name: each is an action whose shortcut only shows in the menus, since a
// key the form sees before the main window's commands triggers it through OnShortCut.
#pragma once

#include <QKeySequence>

#include <map>
#include <string>

class QAction;
class QObject;
struct TWMKey;

// True when an action has the key; it is triggered when it is enabled.
bool TriggerShortCutAction(const std::map<std::string, QAction*>& actions, const TWMKey& message);

// A new action of the owner, named and kept in actions.
QAction* MakeNamedAction(QObject* owner, std::map<std::string, QAction*>& actions, const char* name,
                         const QKeySequence& key = {});
// The action of that name; null when none.
QAction* FindNamedAction(const std::map<std::string, QAction*>& actions, const std::string& name);
