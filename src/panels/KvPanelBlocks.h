// Blocks of a panel: copying one into the clipboard panel, pasting the clipboard panel (or the part of
// it that fits) into a target area, erasing, and where a dragged block would land.
#pragma once

#include <cstdint>

class KvPanelData;

// Cells counted from 1, inclusive: left column, top line, right column, bottom line.
struct KvPanelBlock {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    // A single cell, like the all-zero block, is no block.
    bool IsMarked() const { return Left != Right || Top != Bottom; }
    std::int32_t Width() const { return Right - Left + 1; }
    std::int32_t Height() const { return Bottom - Top + 1; }
    bool operator==(const KvPanelBlock&) const = default;
};

// What block operations take.
enum KvBlockSelectMode { BlockSelectAll = 0, BlockSelectBackground = 1, BlockSelectObjects = 2 };

// The block shifted by (dx, dy), each edge cut by itself to the panel (right to lineWidth + 1, bottom
// to lineCount + 1, as a drag target), so a target pushed against an edge becomes narrower or lower.
KvPanelBlock ShiftBlockTarget(const KvPanelBlock& block, std::int32_t dx, std::int32_t dy,
                              std::int32_t lineWidth, std::int32_t lineCount);

// The clipboard panel becomes exactly the block (cut to the source panel) with its characters,
// colours and copies of the objects meeting it; the copies are not registered.
void CopyBlockToClip(const KvPanelData& source, const KvPanelBlock& block, KvPanelData& clip);

// Writes the clipboard panel into the target area: a target cut at the panel's left or top edge takes
// the clipboard's rightmost columns or lowest lines. Nothing is written outside the target panel; the
// pasted objects are registered. The area as written (cut to the panel); the target marked Modified.
// Nothing happens for an empty area or clipboard.
KvPanelBlock PasteClip(const KvPanelData& clip, KvPanelData& target, const KvPanelBlock& area,
                       int selectMode);

// The block through the clipboard panel: copied into it when a source is given (and is not the
// clipboard), then pasted from it into the target's area when a target is given.
void TransferBlock(const KvPanelData* source, const KvPanelBlock& block, KvPanelData& clip,
                   KvPanelData* target, KvPanelBlock& targetArea, int selectMode);

// The cells become blanks in the pattern colours and the objects meeting the block go (as the mode
// says); the panel is marked Modified.
void EraseBlock(KvPanelData& panel, const KvPanelBlock& block, int selectMode);
