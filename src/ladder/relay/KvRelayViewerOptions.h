// The relay views' display options, shared by every view of the program: the pane's font, the
// bookmark glyphs and gutter, and the palette of nine entries the diagram's colour indexes name.
// Read from the registry at start-up and written there by the relay display page.
#pragma once

#include "platform/win/WinTypes.h"

#include <array>
#include <cstdint>
#include <string>

struct KvRelayPaletteEntry {
    std::uint32_t Foreground = 0;
    std::uint32_t Background = 0;
};
using KvRelayPalette = std::array<KvRelayPaletteEntry, 9>;

// System colours in the palette: the window's background and its text.
inline constexpr std::uint32_t kRelayWindowColour = 0x80000005u;
inline constexpr std::uint32_t kRelayWindowTextColour = 0x80000008u;

struct KvRelayViewerOptions {
    static constexpr const char* RegistryKey = "\\Software\\Vask\\Korvel\\1.0\\RelayViewer";
    static constexpr int kPaletteSize = 9;

    std::string FontName = "Courier New";
    int FontSize = 10;
    bool ShowBookmarks = true;
    bool ShowGutter = false;
    bool ShowRightMargin = false;
    int GutterWidth = 18;
    int RightMargin = 80;
    KvRelayPalette Palette = DefaultPalette();

    static KvRelayPalette DefaultPalette();
    // Printing: the same foregrounds on white.
    KvRelayPalette PrintPalette() const;
};

// The options of the process (defaults until they are read).
KvRelayViewerOptions& RelayViewerOptions();
void ResetRelayViewerOptions();
// Reads each value that exists; a value of the wrong type ends the reading, what was read stays.
// At most nine palette entries are read whatever count is stored.
void LoadRelayViewerOptions();
// Writes every value, the palette count as 9; a value that cannot be written ends the writing.
void SaveRelayViewerOptions();
