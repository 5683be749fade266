// The panel text file reader: whatever the text, the panel keeps its shape, and what was read writes
// back and reads again alike.
#include "PanelFuzz.h"

KORVEL_FUZZ_TARGET {
    // An old binary panel goes to the import; panel_import covers it.
    if (size >= 2 && data[0] == 0x02 && data[1] == '[')
        return 0;
    // A small window size: files without both size keys keep it, and each input stays fast.
    KvPanelData panel;
    panel.LineCount = 3;
    panel.LineWidth = 5;
    panel.ClearPanel();
    const KvPanelLoadResult result = panel.LoadPanelBytes("fuzz.pnk", data, size);
    korvel_fuzz::CheckPanelShape(panel);
    if (result.Ok())
        korvel_fuzz::CheckPanelRoundTrip(panel);
    return 0;
}
