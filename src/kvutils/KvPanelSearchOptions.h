// The operator panel's search option byte: the panel editor's search and the find and replace dialogs
// that give it share it.
#pragma once

#include <cstdint>

enum KvPanelSearchOption : std::uint8_t {
    PanelSearchFind = 0x01,
    PanelSearchBackward = 0x02,
    PanelSearchMatchCase = 0x04,
    PanelSearchFromStart = 0x08, // entire scope
    PanelSearchReplace = 0x10,
    PanelSearchReplaceAll = 0x20,
    PanelSearchWholeWords = 0x40,
    PanelSearchSelectedOnly = 0x80,
};
