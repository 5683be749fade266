// The text entries of the communication monitor, oldest first; recording stops.
#pragma once

#include "plccomm/CommMonitor.h"

#include <string>
#include <vector>

inline std::vector<std::string> MonitorTexts()
{
    MonitorSetRecording(false);
    std::vector<std::string> out;
    for (int i = MonitorGetRecordCount() - 1; i >= 0; --i) {
        const BYTE* r = MonitorGetRecord(i);
        if (MonitorRecordHeader(r).Service == kMonitorTextService)
            out.emplace_back(reinterpret_cast<const char*>(MonitorRecordSentData(r)));
    }
    return out;
}
