// The communication monitor window's rules apart from its widgets: what the buffer meter shows for the
// buffer's statistics, and the window's desktop section "communscanner".
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class KvMonitorList;
class KvOFStream;
class SectionFileTokenizer;

// The meter and the counts beside it.
struct KvMonitorMeter {
    int percent = 0;
    std::string counts;       // "stored/seen ", empty without a buffer
    bool overflow = false;    // the counts painted red
    bool listEnabled = false; // no buffer: the list is disabled
};
KvMonitorMeter MonitorMeterOf(bool hasBuffer, int percent, DWORD seen, DWORD stored, bool alarm);
// From the buffer's statistics, read under its lock.
KvMonitorMeter ReadMonitorMeter();

// The list font as the section keeps it: quoted name, character set, pitch, size in points, height in
// pixels (negative: the character height), colour 0x00BBGGRR, bold, italic.
struct KvMonitorFont {
    std::string Face;
    std::int32_t Charset = 1; // the default set: Qt fonts have none
    std::int32_t Pitch = 1;   // fixed
    std::int32_t Size = 10;
    std::int32_t Height = -13;
    std::uint32_t Color = 0;
    bool Bold = false, Italic = false;
};

// What the section held; a key missing leaves its field empty.
struct KvCommunScannerDesktop {
    static constexpr const char* kSection = "communscanner";
    std::optional<bool> autostart;
    std::optional<WORD> monitorFilter, scannerFilter, displayFilter;
    std::optional<std::size_t> bufferLength; // clamped to 50000..5000000
    std::optional<KvMonitorFont> font;

    // The keys of what is read into the list's fields (the display filter rebuilds its rows).
    void ApplyTo(KvMonitorList& list) const;
};

// The placement line first (placement writes it), then the list's settings and the font.
void WriteCommunScannerSection(KvOFStream& out, const KvMonitorList& list, const KvMonitorFont& font,
                               const std::function<void(KvOFStream&)>& placement);
// False when the section is missing. placement reads the placement line.
bool ReadCommunScannerSection(SectionFileTokenizer& in, KvCommunScannerDesktop& desktop,
                              const std::function<void(SectionFileTokenizer&)>& placement);
