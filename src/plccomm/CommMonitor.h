// The communication monitor: a process-wide ring buffer of the messages exchanged with the controller
// and of short text entries, linked backwards so that an index from the newest to the oldest surviving
// record can be built when recording stops, even after the buffer has wrapped.
//
// Record: link to the previous record (4 bytes, native order), error code, controller address,
// service code (255 for a text entry), len1, len2, client tag, then len1 and len2 data bytes.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t kMonitorDefaultSize = 50000;
constexpr std::size_t kMonitorHeaderSize = 10;
constexpr BYTE kMonitorTextService = 255;
constexpr BYTE kMonitorTextError = 0xFF;
// What a masked (secret) data byte is recorded as.
constexpr BYTE kMonitorMaskedByte = '*';

void MonitorAddRecord(BYTE errorCode, BYTE address, BYTE service, BYTE clientTag, const BYTE* first,
                      std::size_t len1, const BYTE* second, std::size_t len2);
// Texts of 255 characters or more are kept as their first 254 characters.
void MonitorLogText(BYTE address, bool errorMark, const char* text, BYTE clientTag);
// Clears the buffer whether or not the new one could be had (the old one then stays in use).
void MonitorSetBufferSize(std::size_t bytes);
void MonitorSetFilter(WORD mask);
WORD MonitorGetFilter();
void MonitorSetRecording(bool on);
bool MonitorIsRecording();
bool MonitorGetStatistics(int& percent, DWORD& firstCounter, DWORD& secondCounter, bool& alarm);
// Indexed records, -1 while recording.
int MonitorGetRecordCount();
// 0 is the newest; null when there is no such record.
const BYTE* MonitorGetRecord(int index);
const BYTE* MonitorRecordSentData(const BYTE* record);
const BYTE* MonitorRecordReceivedData(const BYTE* record);
void MonitorClear();
// Stops recording and frees buffer and index (the protocol object's end).
void MonitorRelease();

// The header fields of a record.
struct TMonitorRecordHeader {
    std::uint32_t Link = 0;
    BYTE ErrorCode = 0;
    BYTE Address = 0;
    BYTE Service = 0;
    BYTE Len1 = 0;
    BYTE Len2 = 0;
    BYTE ClientTag = 0;
};
TMonitorRecordHeader MonitorRecordHeader(const BYTE* record);
