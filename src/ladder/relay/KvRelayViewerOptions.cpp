/*
 * Keeps one set of display options for the process and moves it to and from the current user's
 * registry. RelayViewerOptions hands out the shared object; loading overwrites just the values it
 * finds, so the rest keep what they had, while saving writes the full set. Both sides use the same
 * names, and a palette entry is stored as two integers named by index and part.
 */
#include "KvRelayViewerOptions.h"

#include "platform/win/Registry.h"

#include <algorithm>

namespace {

// These names are the stored format: after renaming one, the value saved under the former name is
// no longer found.
constexpr const char* kFontSize = "GRelayFontSize";
constexpr const char* kFontName = "GRelayFontName";
constexpr const char* kShowBookmarks = "GRelayShowBookmarks";
// The stored name as it always was.
constexpr const char* kShowGutter = "GRelayShowGRelayutter";
constexpr const char* kShowRightMargin = "GRelayShowRightMargin";
constexpr const char* kLeftMargin = "GRelayLeftMargin";
constexpr const char* kRightMargin = "GRelayRightMargin";
constexpr const char* kPalette = "GRelayColorPalette";

// Part 0 is the foreground and part 1 the background, so entry 3's background is
// GRelayColorPalette_3_1.
std::string EntryName(int entry, int part) {
    return std::string(kPalette) + "_" + std::to_string(entry) + "_" + std::to_string(part);
}

} // namespace

KvRelayPalette KvRelayViewerOptions::DefaultPalette() {
    // Each pair is foreground, then background. The position is the colour index, so reordering
    // recolours the diagram.
    return {{{0x0000FFFFu, 0x00000000u},
             {0x00008000u, kRelayWindowColour},
             {0x00FF00FFu, kRelayWindowColour},
             {0x00808080u, kRelayWindowColour},
             {0x00000000u, 0x00C0C0C0u},
             {0x000000FFu, kRelayWindowColour},
             {0x00FFFF00u, kRelayWindowColour},
             {kRelayWindowTextColour, kRelayWindowColour},
             {0x00808000u, kRelayWindowColour}}};
}

KvRelayPalette KvRelayViewerOptions::PrintPalette() const {
    KvRelayPalette print = Palette;
    for (KvRelayPaletteEntry& entry : print)
        entry.Background = 0x00FFFFFFu;
    return print;
}

KvRelayViewerOptions& RelayViewerOptions() {
    static KvRelayViewerOptions options;
    return options;
}

// Assigns into the shared object, so references already handed out see the defaults.
void ResetRelayViewerOptions() { RelayViewerOptions() = KvRelayViewerOptions{}; }

void LoadRelayViewerOptions() {
    platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
    if (!registry.OpenKeyReadOnly(KvRelayViewerOptions::RegistryKey))
        return;
    KvRelayViewerOptions& o = RelayViewerOptions();
    try {
        if (registry.ValueExists(kFontSize))
            o.FontSize = registry.ReadInteger(kFontSize);
        if (registry.ValueExists(kFontName))
            o.FontName = registry.ReadString(kFontName);
        if (registry.ValueExists(kShowBookmarks))
            o.ShowBookmarks = registry.ReadInteger(kShowBookmarks) != 0;
        if (registry.ValueExists(kShowGutter))
            o.ShowGutter = registry.ReadInteger(kShowGutter) != 0;
        if (registry.ValueExists(kShowRightMargin))
            o.ShowRightMargin = registry.ReadInteger(kShowRightMargin) != 0;
        if (registry.ValueExists(kLeftMargin))
            o.GutterWidth = registry.ReadInteger(kLeftMargin);
        if (registry.ValueExists(kRightMargin))
            o.RightMargin = registry.ReadInteger(kRightMargin);
        // Without a stored count no entry is looked for, even if some exist.
        if (!registry.ValueExists(kPalette))
            return;
        // A stored 4 replaces entries 0 to 3 and leaves the others; a negative count replaces
        // none.
        const int count = std::min(registry.ReadInteger(kPalette), KvRelayViewerOptions::kPaletteSize);
        for (int i = 0; i < count; ++i) {
            KvRelayPaletteEntry& entry = o.Palette[static_cast<std::size_t>(i)];
            if (const std::string name = EntryName(i, 0); registry.ValueExists(name))
                entry.Foreground = static_cast<std::uint32_t>(registry.ReadInteger(name));
            if (const std::string name = EntryName(i, 1); registry.ValueExists(name))
                entry.Background = static_cast<std::uint32_t>(registry.ReadInteger(name));
        }
    } catch (const platform::ERegistryException&) {
        // What was read so far stays.
    }
}

void SaveRelayViewerOptions() {
    platform::Registry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(KvRelayViewerOptions::RegistryKey, true))
        return;
    const KvRelayViewerOptions& o = RelayViewerOptions();
    try {
        registry.WriteInteger(kFontSize, o.FontSize);
        registry.WriteString(kFontName, o.FontName);
        registry.WriteInteger(kShowBookmarks, o.ShowBookmarks ? 1 : 0);
        registry.WriteInteger(kShowGutter, o.ShowGutter ? 1 : 0);
        registry.WriteInteger(kShowRightMargin, o.ShowRightMargin ? 1 : 0);
        registry.WriteInteger(kLeftMargin, o.GutterWidth);
        registry.WriteInteger(kRightMargin, o.RightMargin);
        // The count is written ahead of the entries. As the loader tests each entry for existence,
        // a palette whose writing stopped halfway can still be read.
        registry.WriteInteger(kPalette, KvRelayViewerOptions::kPaletteSize);
        for (int i = 0; i < KvRelayViewerOptions::kPaletteSize; ++i) {
            const KvRelayPaletteEntry& entry = o.Palette[static_cast<std::size_t>(i)];
            // A system colour such as 0x80000005 becomes a negative integer here and the cast on
            // loading restores the same value.
            registry.WriteInteger(EntryName(i, 0), static_cast<int>(entry.Foreground));
            registry.WriteInteger(EntryName(i, 1), static_cast<int>(entry.Background));
        }
    } catch (const platform::ERegistryException&) {
        // A value that cannot be written ends the writing.
    }
}
