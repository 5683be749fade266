/*
 * Copies rectangles of cells, with the objects over them, between panels by way of a clipboard
 * panel, and blanks rectangles out. Blocks count cells from 1 with inclusive edges, while strings,
 * colour lines and object rectangles count from 0 with exclusive right and bottom edges, so left
 * and top lose 1 on the way and right and bottom stay. The copy, paste and erase functions cut a
 * block to the panel first and index with the cut one. Text and colours are indexed in step, so a
 * panel needs a colour line for each text line.
 */
#include "KvPanelBlocks.h"

#include "KvPanelData.h"

#include <algorithm>
#include <memory>

namespace {

// The block cut to the panel's cells; false when nothing of it lies inside.
bool CutToPanel(const KvPanelData& panel, KvPanelBlock& block) {
    // The cuts are written into the block even when the answer is false. On a panel 80 wide,
    // columns 75..90 become 75..80, while 85..90 become 85..80, which is the false case.
    block.Left = std::max(block.Left, 1);
    block.Top = std::max(block.Top, 1);
    block.Right = std::min(block.Right, panel.LineWidth);
    block.Bottom = std::min(block.Bottom, static_cast<std::int32_t>(panel.Lines.size()));
    return block.Left <= block.Right && block.Top <= block.Bottom;
}

} // namespace

KvPanelBlock ShiftBlockTarget(const KvPanelBlock& block, std::int32_t dx, std::int32_t dy,
                              std::int32_t lineWidth, std::int32_t lineCount) {
    KvPanelBlock t{block.Left + dx, block.Top + dy, block.Right + dx, block.Bottom + dy};
    // Width 80 and columns 70..75 shifted by 8 give 78..83, cut to 78..81. A block pushed wholly
    // past an edge comes out inverted; CutToPanel then refuses it in PasteClip.
    t.Left = std::max(t.Left, 1);
    t.Right = std::min(t.Right, lineWidth + 1);
    t.Top = std::max(t.Top, 1);
    t.Bottom = std::min(t.Bottom, lineCount + 1);
    return t;
}

void CopyBlockToClip(const KvPanelData& source, const KvPanelBlock& block, KvPanelData& clip) {
    KvPanelBlock b = block;
    // Clearing the clipboard would destroy the source if both were one panel. On this return the
    // clipboard keeps what it held.
    if (&source == &clip || !b.IsMarked() || !CutToPanel(source, b))
        return;
    clip.LineWidth = b.Width();
    clip.LineCount = b.Height();
    // ClearPanel builds its lines from LineCount and LineWidth, so both must be set before it. It
    // also drops the objects of the previous copy.
    clip.ClearPanel();
    for (std::int32_t line = b.Top; line <= b.Bottom; ++line) {
        const std::size_t to = static_cast<std::size_t>(line - b.Top);
        const KvTarnPanelColorLine& colors = *source.ColorLines[line - 1];
        clip.Lines[to] = source.Lines[static_cast<std::size_t>(line - 1)].substr(
            static_cast<std::size_t>(b.Left - 1), static_cast<std::size_t>(b.Width()));
        for (std::int32_t column = b.Left; column <= b.Right; ++column)
            clip.ColorLines[static_cast<int>(to)]->SetColors(
                column - b.Left, colors.GetForeground(column - 1), 1, colors.GetBackground(column - 1));
    }
    for (int i = 0; i < source.Objects.GetCount(); ++i) {
        const TKvPanelObject& o = *source.Objects[i];
        // With b.Left 5 the block starts at offset 4, so an object whose exclusive right edge is 4
        // only touches it and is passed over.
        if (o.Rect.Right <= b.Left - 1 || o.Rect.Left >= b.Right || o.Rect.Bottom <= b.Top - 1 ||
            o.Rect.Top >= b.Bottom)
            continue;
        auto copy = std::make_unique<TKvPanelObject>(o);
        // Object positions become relative to the block's first cell, which is offset 0 in the
        // clipboard.
        copy->MoveTo(o.Rect.Left - (b.Left - 1), o.Rect.Top - (b.Top - 1));
        clip.Objects.Add(copy.release());
    }
}

KvPanelBlock PasteClip(const KvPanelData& clip, KvPanelData& target, const KvPanelBlock& area,
                       int selectMode) {
    KvPanelBlock r = area;
    const std::int32_t wc = clip.LineWidth, hc = static_cast<std::int32_t>(clip.Lines.size());
    if (&clip == &target || !r.IsMarked() || wc <= 0 || hc <= 0)
        return r;
    // Measured before the cut to the panel, since the size of the area as given tells whether
    // ShiftBlockTarget narrowed it.
    const std::int32_t w = r.Width(), h = r.Height();
    // A target cut at the left or top edge takes the clipboard's rightmost columns or lowest lines.
    const std::int32_t dx = w < wc && r.Left == 1 ? wc - w : 0;
    const std::int32_t dy = h < hc && r.Top == 1 ? hc - h : 0;
    KvPanelBlock cut = r;
    if (!CutToPanel(target, cut))
        return cut;
    // Only what the clipboard holds: a target larger than it takes no more.
    cut.Right = std::min(cut.Right, r.Left + wc - dx - 1);
    cut.Bottom = std::min(cut.Bottom, r.Top + hc - dy - 1);
    if (cut.Left > cut.Right || cut.Top > cut.Bottom)
        return cut;
    // Where the area's first cell reads from the clipboard (the area may start before the panel).
    const std::int32_t fromColumn = dx + (cut.Left - r.Left), fromLine = dy + (cut.Top - r.Top);

    if (selectMode != BlockSelectObjects)
        for (std::int32_t line = cut.Top; line <= cut.Bottom; ++line) {
            const int from = fromLine + (line - cut.Top);
            const std::string& text = clip.Lines[static_cast<std::size_t>(from)];
            const KvTarnPanelColorLine& colors = *clip.ColorLines[from];
            std::string& to = target.Lines[static_cast<std::size_t>(line - 1)];
            KvTarnPanelColorLine& toColors = *target.ColorLines[line - 1];
            for (std::int32_t column = cut.Left; column <= cut.Right; ++column) {
                const int c = fromColumn + (column - cut.Left);
                to[static_cast<std::size_t>(column - 1)] = text[static_cast<std::size_t>(c)];
                toColors.SetColors(column - 1, colors.GetForeground(c), 1, colors.GetBackground(c));
            }
        }

    if (selectMode != BlockSelectBackground) {
        // The part of the clipboard taken, counted from 0, right and bottom exclusive.
        const std::int32_t left = fromColumn, top = fromLine;
        const std::int32_t right = left + cut.Width(), bottom = top + cut.Height();
        for (int i = 0; i < clip.Objects.GetCount(); ++i) {
            const TKvPanelObject& o = *clip.Objects[i];
            if (o.Rect.Right <= left || o.Rect.Left >= right || o.Rect.Bottom <= top || o.Rect.Top >= bottom)
                continue;
            auto copy = std::make_unique<TKvPanelObject>(o);
            // An object reaching before the part keeps its place, but never before the panel's first cell.
            copy->MoveTo(std::max(o.Rect.Left - left + (cut.Left - 1), 0),
                         std::max(o.Rect.Top - top + (cut.Top - 1), 0));
            copy->ResolveType(false, nullptr);
            target.AddObject(std::move(copy));
        }
    }
    // The early returns above leave the flag alone, because nothing was written.
    target.Modified = true;
    return cut;
}

void TransferBlock(const KvPanelData* source, const KvPanelBlock& block, KvPanelData& clip,
                   KvPanelData* target, KvPanelBlock& targetArea, int selectMode) {
    // Copying completes before pasting starts, so source and target may be the same panel and the
    // areas may overlap. Without a source the clipboard's present content is pasted.
    if (source && source != &clip)
        CopyBlockToClip(*source, block, clip);
    if (target && target != &clip)
        targetArea = PasteClip(clip, *target, targetArea, selectMode);
}

void EraseBlock(KvPanelData& panel, const KvPanelBlock& block, int selectMode) {
    KvPanelBlock b = block;
    // A single cell can be erased, as IsMarked is not asked here; the all-zero block is cut to
    // 1..0 and refused.
    if (CutToPanel(panel, b)) {
        if (selectMode != BlockSelectObjects)
            for (std::int32_t line = b.Top; line <= b.Bottom; ++line) {
                std::string& text = panel.Lines[static_cast<std::size_t>(line - 1)];
                // The inclusive right column serves as the exclusive end: columns 3..5 fill
                // offsets 2..4.
                std::fill(text.begin() + (b.Left - 1), text.begin() + b.Right, ' ');
                panel.ColorLines[line - 1]->SetColors(b.Left - 1, PatternForeColor, b.Width(),
                                                      PatternBackColor);
            }
        // Each object found leaves the list before the next search, which is what ends the loop.
        if (selectMode != BlockSelectBackground)
            while (TKvPanelObject* o = panel.Objects.FindInRect(b.Left - 1, b.Top - 1, b.Right, b.Bottom))
                panel.RemoveObject(o);
    }
    panel.Modified = true;
}
