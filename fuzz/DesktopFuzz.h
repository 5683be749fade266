// The headless layout the desktop file's fuzz target reads into and its seeds are written from: the
// four sites and windows with placement items in panes, the central area and floating.
#pragma once

#include "shell/KvHeadlessDockLayout.h"

#include <memory>
#include <optional>

namespace korvel_fuzz {

inline std::unique_ptr<KvHeadlessDockLayout> MakeDesk(bool arrange) {
    auto layout = std::make_unique<KvHeadlessDockLayout>(900, 600);
    const char* sections[] = {"prjmngrwin", "msgwin1", "msgwin2", "watch2win", "txedwin", "symbwin", ""};
    const std::optional<KvMainSite> sites[] = {KvMainSite::LeftPageCtrl, KvMainSite::Bottom, KvMainSite::Bottom,
                                               KvMainSite::Right, KvMainSite::Central, std::nullopt, std::nullopt};
    for (int i = 0; i < 7; ++i) {
        KvHeadlessDockWindow& w = layout->AddWindow(sections[i], sections[i]);
        if (!arrange || i == 6)
            continue;
        w.Values.Visible = true;
        w.SetDockDimensions(100 + i, 200 + i, 120 + i, 150 + i);
        layout->DoDockWindow(w, sites[i], KvDockAlign::Bottom);
    }
    return layout;
}

} // namespace korvel_fuzz
