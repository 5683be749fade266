// The main window's inspector commands without windows: the items of the create-inspector menu (one per
// top-level program call the symbol manager knows), the instance named by an item, the cascade of new
// floating inspectors and the caption of an inspector's entry in the inspectors' lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct KvDebugContextBuildItem {
    std::string Caption; // "name : type"
    int Image = -1;      // 90 program, 91 function block, 92 function, -1 none
};
inline constexpr int kBuildItemImageProgram = 90, kBuildItemImageFunctionBlock = 91, kBuildItemImageFunction = 92;

// The root's calls of the last build's call tree, as the symbol manager names them; a call whose
// instance it does not know (or that it fails on) gives no item.
std::vector<KvDebugContextBuildItem> DebugContextBuildItems();
// The instance an item's caption names: the text before its first ':' (trimmed) when that lies after
// the first character, else the whole caption. A '&' hot-key marker is dropped first.
std::string InstanceNameOfBuildCaption(std::string_view caption);

// The instance a break's call stack starts in: the root's call whose call instruction lies 4 before
// rootAddress (its return address, from the code start). Known is false when that call's instance is
// not in the symbol manager (or it fails on it); without such a call the name is empty.
struct KvBreakInstance {
    bool Known = true;
    std::string Name;
};
KvBreakInstance BreakInstanceOfRootAddress(std::uint32_t rootAddress);

struct KvInspectorBounds {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// The n-th (count open) new floating inspector over the central pages at (x, y), width by height: n
// borders to the right and n times two borders and a caption down, 40 in, 80 narrower, 100 lower.
// Border or caption below 0 (the metrics could not be read) count as 4 and 8 for the caption's row.
KvInspectorBounds NewInspectorBounds(int x, int y, int width, int height, int border, int caption, int count);

// An inspector's entry in the inspectors' lists: its caption after the last ':' (trimmed), then its
// state in brackets when it has one.
std::string InspectorListCaption(std::string_view caption, std::string_view state);

// What the debug commands' enabled states follow.
struct KvDebugActionInputs {
    bool enable = false;          // the controller's commands are enabled
    bool iecProject = false;
    bool supportsDebugContext = false;
    bool programImage = false;    // a compiled program is there
    bool traceRequestSet = false; // some trace slot (8-23) has its request set
    bool inspectorsOpen = false;
};
struct KvDebugActionStates {
    bool build = false, kill = false, pause = false, showAll = false;
};
KvDebugActionStates DebugActionStates(const KvDebugActionInputs& in);
