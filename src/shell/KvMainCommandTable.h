// The main window's commands as data: each command's name, its caption and hint ids in the message
// table, its keys and its state at start. The window layer makes one action per row and finds them
// by name; the menus and tool bars are lists of these names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kvcmd {
// Disabled at start: it needs a project, a program, a connection, a debug context or an editor.
constexpr std::uint8_t Off = 1;
constexpr std::uint8_t Hidden = 2;
// The caption from the table, no hint.
constexpr std::uint8_t CaptionOnly = 4;
constexpr std::uint8_t Checkable = 8;
// A menu item that runs the command named in `runs` (its own caption, no keys of its own).
constexpr std::uint8_t Alias = 16;
} // namespace kvcmd

struct KvCommandDef {
    const char* name;
    int captionId; // 0: the designed caption
    int hintId;    // 0: the next id after the caption; -1: none
    const char* keys; // comma-separated, as a key sequence reads them ("Ctrl+S, F2")
    std::uint8_t flags;
    const char* runs = nullptr;     // for an alias
    const char* designed = nullptr; // the designed caption (kept when captionId is 0)
};

// Every command of the action list, plus the menu items that only run another command.
std::span<const KvCommandDef> MainCommandTable();
const KvCommandDef* FindMainCommand(std::string_view name);

// The caption and hint a command gets from the current table ("" where it has none).
struct KvCommandTexts {
    int captionId = 0;
    int hintId = 0; // 0: none
};
KvCommandTexts CommandTextIds(const KvCommandDef& def);

// The menus and submenus with their caption ids (the hint is the next id unless caption-only).
struct KvMenuDef {
    const char* name;
    int captionId;
    bool captionOnly;
};
std::span<const KvMenuDef> MainMenuTable();

// The letters of the View shortcuts, in the order of their commands.
struct KvViewShortcut {
    const char* command;
    char letter;
};
std::span<const KvViewShortcut> ViewShortcutTable();

// The languages of the Tools menu: id, item name, designed caption, visible.
struct KvLanguageItem {
    std::uint16_t id;
    const char* name;
    const char* caption;
    bool visible;
};
std::span<const KvLanguageItem> LanguageItemTable();

// The 33 status texts in their declaration order.
std::span<const int> StatusTextIds();
