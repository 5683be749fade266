// Shared by the panel fuzz targets: the model's invariants and a write-and-read-back comparison.
#pragma once

#include "FuzzSupport.h"

#include "kvutils/KvOFStream.h"
#include "panels/KvPanelData.h"

#include <string>

namespace korvel_fuzz {

// Checks a panel's line, colour and object data against its own counts and limits, then writes the
// panel out as text, loads that into a second panel and compares the two. Both functions take the
// panel as const and report through KORVEL_FUZZ_CHECK. A failed check aborts a fuzzing build, but
// a replay build records the first failure and runs on, so code after a check can't rely on its
// condition.
inline void CheckPanelShape(const KvPanelData& panel) {
    KORVEL_FUZZ_CHECK(panel.LineCount >= 0 && panel.LineCount <= KvPanelData::MaxLineCount);
    KORVEL_FUZZ_CHECK(panel.LineWidth >= 0 && panel.LineWidth <= KvPanelData::MaxLineWidth);
    KORVEL_FUZZ_CHECK(static_cast<int>(panel.Lines.size()) == panel.LineCount);
    KORVEL_FUZZ_CHECK(panel.ColorLines.GetCount() == panel.LineCount);
    for (int i = 0; i < panel.LineCount; ++i) {
        KORVEL_FUZZ_CHECK(static_cast<int>(panel.Lines[static_cast<std::size_t>(i)].size()) ==
                          panel.LineWidth);
        // A colour line may be longer than the text line; only its first LineWidth cells are
        // compared after a round trip.
        KORVEL_FUZZ_CHECK(panel.ColorLines[i]->GetCount() >= panel.LineWidth);
    }
    for (int i = 0; i < panel.Objects.GetCount(); ++i) {
        const TKvPanelObject& o = *panel.Objects[i];
        KORVEL_FUZZ_CHECK(o.DisplayType >= -1 && o.DisplayType <= TKvPanelObject::TwoStateType);
        KORVEL_FUZZ_CHECK(o.TextIn1.size() <= TKvPanelObject::MaxTextLength);
        KORVEL_FUZZ_CHECK(o.TextIn0.size() <= TKvPanelObject::MaxTextLength);
        // Objects stay sorted by top edge, and equal tops are allowed.
        KORVEL_FUZZ_CHECK(i == 0 || panel.Objects[i - 1]->Rect.Top <= o.Rect.Top);
        std::uint32_t fg, bg;
        const std::string shown = o.GetDisplay(fg, bg);
        KORVEL_FUZZ_CHECK(shown.size() <= 81);
        KORVEL_FUZZ_CHECK(o.GetDisplayWidth() >= 0);
    }
}

// Writes the panel as a text file and reads it back: the same panel must come back.
inline void CheckPanelRoundTrip(const KvPanelData& panel) {
    static MemFile file("korvel-panel");
    // The file is shared by all inputs, so without this a shorter panel could be followed by the
    // tail of an earlier one.
    file.Empty();
    {
        // The stream takes a path, so the descriptor is named through /proc: handle 5 becomes
        // "/proc/self/fd/5". The inner block destroys the stream before the bytes are read.
        KvOFStream out(("/proc/self/fd/" + std::to_string(file.Handle())).c_str());
        panel.WritePanel(out);
        KORVEL_FUZZ_CHECK(out.GetState() == 0);
    }
    const std::string text = file.Contents();
    KvPanelData back;
    const KvPanelLoadResult result =
        back.LoadPanelBytes("back.pnk", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    KORVEL_FUZZ_CHECK(result.Ok() && !result.OldBinary);
    KORVEL_FUZZ_CHECK(back.LineCount == panel.LineCount && back.LineWidth == panel.LineWidth);
    KORVEL_FUZZ_CHECK(back.Lines == panel.Lines);
    if (back.ColorLines.GetCount() != panel.ColorLines.GetCount() ||
        back.Objects.GetCount() != panel.Objects.GetCount()) {
        // A negated string literal is false, so this check fails each time it is reached and its
        // text shows up in the report. The return keeps a replay from indexing past the shorter
        // list below.
        KORVEL_FUZZ_CHECK(!"colour lines and objects come back");
        return;
    }
    for (int i = 0; i < panel.LineCount; ++i)
        for (int c = 0; c < panel.LineWidth; ++c) {
            KORVEL_FUZZ_CHECK(back.ColorLines[i]->GetForeground(c) == panel.ColorLines[i]->GetForeground(c));
            KORVEL_FUZZ_CHECK(back.ColorLines[i]->GetBackground(c) == panel.ColorLines[i]->GetBackground(c));
        }
    for (int i = 0; i < panel.Objects.GetCount(); ++i) {
        const TKvPanelObject& x = *panel.Objects[i];
        const TKvPanelObject& y = *back.Objects[i];
        // Compared with the StorableQuotedText form, so a text which that function alters still
        // passes.
        KORVEL_FUZZ_CHECK(y.Expression == StorableQuotedText(x.Expression));
        KORVEL_FUZZ_CHECK(y.PresetValue == StorableQuotedText(x.PresetValue));
        KORVEL_FUZZ_CHECK(y.ItemCount == x.ItemCount && y.DisplayType == x.DisplayType);
        KORVEL_FUZZ_CHECK(y.IsContext() == x.IsContext() && y.Rect == x.Rect && y.Protected == x.Protected);
        KORVEL_FUZZ_CHECK(y.TextIn1Foreg == x.TextIn1Foreg && y.TextIn1Backg == x.TextIn1Backg);
        KORVEL_FUZZ_CHECK(y.TextIn0Foreg == x.TextIn0Foreg && y.TextIn0Backg == x.TextIn0Backg);
        KORVEL_FUZZ_CHECK(y.TextIn1 == x.TextIn1 && y.TextIn0 == x.TextIn0);
    }
}

} // namespace korvel_fuzz
