// The panel file reader as a file is opened: whatever the bytes, the panel keeps its shape and its
// cells are what was read; a text file read writes back and reads again alike, an old binary one is
// imported to the standard size (panel_import checks the conversion itself).
#include "PanelFuzz.h"

#include <algorithm>
#include <string>

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::MemFile file("korvel-fuzz-panel");
    file.Load(data, size);
    // A small window size: files without both size keys keep it, and each input stays fast.
    KvPanelData panel;
    panel.LineCount = 3;
    panel.LineWidth = 5;
    panel.ClearPanel();
    const KvPanelLoadResult result = panel.LoadPanelFile("/proc/self/fd/" + std::to_string(file.Handle()));
    korvel_fuzz::CheckPanelShape(panel);
    // The cells as the panel's window asks for them: the rows and colours read, nothing outside.
    for (int line = 1; line <= std::min(panel.LineCount, 8); ++line)
        for (int column = 1; column <= std::min(panel.LineWidth, 16); ++column) {
            std::uint8_t character = 0;
            std::uint32_t foreground = 0, background = 0;
            KORVEL_FUZZ_CHECK(panel.GetCell(line, column, character, foreground, background));
            KORVEL_FUZZ_CHECK(character == static_cast<std::uint8_t>(panel.Lines[std::size_t(line - 1)][std::size_t(column - 1)]));
            KORVEL_FUZZ_CHECK(foreground == panel.ColorLines[line - 1]->GetForeground(column - 1));
            KORVEL_FUZZ_CHECK(background == panel.ColorLines[line - 1]->GetBackground(column - 1));
        }
    std::uint8_t character = 0;
    std::uint32_t foreground = 0, background = 0;
    KORVEL_FUZZ_CHECK(!panel.GetCell(0, 1, character, foreground, background));
    KORVEL_FUZZ_CHECK(!panel.GetCell(panel.LineCount + 1, 1, character, foreground, background));
    KORVEL_FUZZ_CHECK(!panel.GetCell(1, panel.LineWidth + 1, character, foreground, background));
    if (!result.Ok()) {
        // A refused file leaves the panel as it was.
        KORVEL_FUZZ_CHECK(!result.Error.empty());
        KORVEL_FUZZ_CHECK(panel.LineCount == 3 && panel.LineWidth == 5 && panel.Objects.GetCount() == 0);
        return 0;
    }
    if (result.OldBinary) {
        KORVEL_FUZZ_CHECK(panel.LineCount >= KvPanelData::DefaultLineCount);
        KORVEL_FUZZ_CHECK(panel.LineWidth == KvPanelData::DefaultLineWidth);
        return 0;
    }
    korvel_fuzz::CheckPanelRoundTrip(panel);
    return 0;
}
