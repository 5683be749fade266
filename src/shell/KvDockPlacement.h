// A dockable window's placement item in the desktop file: thirteen values after the key "window".
#pragma once

#include <cstdint>

class KvOFStream;
class SectionFileTokenizer;

struct KvDockPlacement {
    static constexpr const char* kKey = "window";

    std::uint32_t Host = 0; // the site holding the window; 0 when it floats
    bool Visible = false;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Height = 0;
    std::int32_t Width = 0;
    std::int32_t UndockHeight = 0;
    std::int32_t UndockWidth = 0;
    std::int32_t TBDockHeight = 0;
    std::int32_t LRDockWidth = 0;
    bool StayOnTop = false;
    bool CanDock = true;
    std::int32_t PageIndex = -1; // the tab's position in its page control, -1 off a tab sheet

    bool operator==(const KvDockPlacement&) const = default;
};

// The values without the key, on the current key line.
void StorePlacement(KvOFStream& out, const KvDockPlacement& item);
// The values of the current key line; one that cannot be read leaves its field as it was.
void LoadPlacement(SectionFileTokenizer& in, KvDockPlacement& item);

