// The old binary panel import: a damaged file is refused and leaves the panel as it was; an imported
// panel has the standard size at least and converts to a text file that reads back alike.
#include "PanelFuzz.h"

#include <algorithm>
#include <vector>

KORVEL_FUZZ_TARGET {
    KvPanelData panel;
    panel.LineCount = 3;
    panel.LineWidth = 5;
    panel.ClearPanel();
    std::vector<std::uint8_t> bytes{0x02, '['};
    bytes.insert(bytes.end(), data, data + size);
    const KvPanelLoadResult result = panel.LoadPanelBytes("fuzz.pan", bytes.data(), bytes.size());
    KORVEL_FUZZ_CHECK(result.OldBinary);
    korvel_fuzz::CheckPanelShape(panel);
    if (!result.Ok()) {
        KORVEL_FUZZ_CHECK(result.Status == KvPanelLoadResult::Damaged && !result.Error.empty());
        KORVEL_FUZZ_CHECK(panel.LineCount == 3 && panel.LineWidth == 5 && panel.Objects.GetCount() == 0);
        return 0;
    }
    KORVEL_FUZZ_CHECK(panel.LineCount >= KvPanelData::DefaultLineCount);
    KORVEL_FUZZ_CHECK(panel.LineWidth == KvPanelData::DefaultLineWidth);
    // The conversion of the first rows and of every object; the text file's cells at large are
    // panel_file's, and a whole 65-line panel per input would slow the search tenfold.
    const int kept = std::min(panel.LineCount, 4);
    panel.LineCount = kept;
    panel.Lines.resize(static_cast<std::size_t>(kept));
    while (panel.ColorLines.GetCount() > kept)
        panel.ColorLines.DeleteAt(panel.ColorLines.GetCount() - 1);
    korvel_fuzz::CheckPanelRoundTrip(panel);
    return 0;
}
