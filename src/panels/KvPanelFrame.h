// Drawing a frame around a block of a panel and filling its inside: single or double box lines, one
// chosen character, or new colours only; the fill none, in the frame's colours, or its own.
#pragma once

#include "KvPanelBlocks.h"

#include <cstdint>

class KvPanelData;

enum KvFrameKind { FrameSingle = 0, FrameDouble = 1, FrameCharacter = 2, FrameRecolour = 3 };

// The frame and fill characters last chosen, offered again in every panel window for the whole run.
inline std::uint8_t PanelFrameChar = '*';
inline std::uint8_t PanelFillChar = ' ';

struct KvPanelFrameSettings {
    int Kind = FrameSingle;
    // Box lines drawn over box lines join them.
    bool ConnectLines = false;
    // A fill was chosen; a block of one or two lines or columns has no inside and takes none.
    bool Fill = false;
    std::uint32_t FramePen = 0xC0C0C0, FrameBrush = 0;
    std::uint32_t FillPen = 0xC0C0C0, FillBrush = 0;
    std::uint8_t FrameChar = '*';
    std::uint8_t FillChar = ' ';
};

// Whether the block has an inside to fill.
bool BlockCanBeFilled(const KvPanelBlock& block);

// Writes the frame (and the fill) into the block, cut to the panel; the panel is marked Modified.
void ApplyBlockFrame(KvPanelData& panel, const KvPanelBlock& block, const KvPanelFrameSettings& settings);
