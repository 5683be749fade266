/*
 * Builds what the buffer meter shows and carries the monitor's settings between the list and their
 * section in a settings file. Reading goes in two steps: ReadCommunScannerSection fills a struct
 * of optionals, then ApplyTo copies the values present into the list, so a missing key leaves the
 * list's own setting alone. The read helpers clear the reader's fail state after a miss, because
 * one bad key would otherwise spoil the reading of those after it. The font travels in the struct
 * but ApplyTo does not touch it; the caller has to take it from there.
 */
#include "KvCommunScannerRules.h"

#include "KvMonitorList.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "plccomm/CommMonitor.h"

KvMonitorMeter MonitorMeterOf(bool hasBuffer, int percent, DWORD seen, DWORD stored, bool alarm) {
    KvMonitorMeter meter;
    if (!hasBuffer)
        return meter;
    // A percentage outside the scale is pulled to its nearest end: -5 gives 0 and 130 gives 100.
    meter.percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    meter.counts = std::to_string(stored) + "/" + std::to_string(seen) + " ";
    meter.overflow = alarm;
    meter.listEnabled = true;
    return meter;
}

KvMonitorMeter ReadMonitorMeter() {
    int percent = 0;
    DWORD seen = 0, stored = 0;
    bool alarm = false;
    // The zeros set above are harmless without a buffer, since MonitorMeterOf then ignores the
    // figures.
    const bool has = MonitorGetStatistics(percent, seen, stored, alarm);
    return MonitorMeterOf(has, percent, seen, stored, alarm);
}

void KvCommunScannerDesktop::ApplyTo(KvMonitorList& list) const {
    if (autostart)
        list.autostart = *autostart;
    if (monitorFilter)
        list.monitorFilter = *monitorFilter;
    if (scannerFilter)
        list.scannerFilter = *scannerFilter;
    if (bufferLength)
        list.bufferLength = *bufferLength;
    if (displayFilter)
        list.SetDisplayFilter(*displayFilter);
}

namespace {

// The filters are 16-bit values, -1 standing for all.
std::int32_t StoredFilter(WORD filter) { return static_cast<std::int16_t>(filter); }

std::optional<std::int32_t> ReadInt(SectionFileTokenizer& in, const char* key) {
    std::int32_t value = 0;
    // A missing key and a value that is no number end the same way, as an empty result.
    if (!in.FindKey(key, true) || !in.GetInt(value)) {
        in.ClearFail();
        return std::nullopt;
    }
    return value;
}

std::optional<WORD> ReadFilter(SectionFileTokenizer& in, const char* key) {
    const auto value = ReadInt(in, key);
    if (!value)
        return std::nullopt;
    // The mask undoes StoredFilter: 0xFFFF is written as -1 and comes back as 0xFFFF.
    return static_cast<WORD>(*value & 0xFFFF);
}

std::optional<KvMonitorFont> ReadFont(SectionFileTokenizer& in) {
    if (!in.FindKey("font", true))
        return std::nullopt;
    KvMonitorFont f;
    // The face keeps its letter case whatever the reader does to values.
    StreamTokenizer* tokens = in.GetTokenizer();
    const bool lower = tokens && tokens->GetLowerCaseMode();
    if (tokens)
        tokens->LowerCaseMode(false);
    ReadQuotedValue(in, f.Face);
    if (tokens)
        tokens->LowerCaseMode(lower);
    std::int32_t bold = 0, italic = 0;
    // The fields are read by position, so their order must match the writer's. The chain stops at
    // the first failure, and a line without a face or with a number missing is dropped whole
    // instead of giving a half-filled font.
    const bool whole = !f.Face.empty() && in.GetInt(f.Charset) && in.GetInt(f.Pitch) && in.GetInt(f.Size) &&
                       in.GetInt(f.Height) && in.GetULong(f.Color) && in.GetInt(bold) && in.GetInt(italic);
    in.ClearFail();
    if (!whole)
        return std::nullopt;
    f.Bold = bold != 0;
    f.Italic = italic != 0;
    return f;
}

} // namespace

void WriteCommunScannerSection(KvOFStream& out, const KvMonitorList& list, const KvMonitorFont& font,
                               const std::function<void(KvOFStream&)>& placement) {
    out.BeginSection(KvCommunScannerDesktop::kSection);
    if (placement)
        placement(out);
    out.BeginKey("autostart");
    out << std::int32_t(list.autostart ? 1 : 0) << KvOFStream::EndLine;
    out.BeginKey("automc");
    out << StoredFilter(list.monitorFilter) << KvOFStream::EndLine;
    out.BeginKey("manualmc");
    out << StoredFilter(list.scannerFilter) << KvOFStream::EndLine;
    out.BeginKey("displaymc");
    out << StoredFilter(list.GetDisplayFilter()) << KvOFStream::EndLine;
    out.BeginKey("buffsize");
    // Clamped here as well as on reading, so the section gets a length within the limits whatever
    // the list holds.
    out << static_cast<std::int32_t>(KvMonitorList::ClampBufferLength(list.bufferLength)) << KvOFStream::EndLine;
    out.BeginKey("font");
    out.WriteString(StorableQuotedText(font.Face));
    out << font.Charset << font.Pitch << font.Size << font.Height << font.Color << std::int32_t(font.Bold ? 1 : 0)
        << std::int32_t(font.Italic ? 1 : 0) << KvOFStream::EndLine;
    out.EndSection();
}

bool ReadCommunScannerSection(SectionFileTokenizer& in, KvCommunScannerDesktop& desktop,
                              const std::function<void(SectionFileTokenizer&)>& placement) {
    in.ClearFail();
    if (!in.OpenSection(KvCommunScannerDesktop::kSection)) {
        in.ClearFail();
        return false;
    }
    if (placement)
        placement(in);
    in.ClearFail();
    if (const auto v = ReadInt(in, "autostart"))
        desktop.autostart = *v != 0;
    desktop.monitorFilter = ReadFilter(in, "automc");
    desktop.scannerFilter = ReadFilter(in, "manualmc");
    desktop.displayFilter = ReadFilter(in, "displaymc");
    // A negative length becomes 0 before the cast and so ends at the lower limit; cast directly,
    // -1 would turn into a huge number and end at the upper one.
    if (const auto v = ReadInt(in, "buffsize"))
        desktop.bufferLength = KvMonitorList::ClampBufferLength(*v < 0 ? 0 : static_cast<std::size_t>(*v));
    desktop.font = ReadFont(in);
    in.ClearFail();
    return true;
}
