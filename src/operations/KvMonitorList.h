// The communication monitor's list: the records of the monitor buffer as rows, from the newest to the
// oldest, once recording has stopped; the display filter and its row index, the searches, the texts
// of the status line and the rows, and the "CommScan.txt" export. The monitor window shows these rows.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Filter values of the buffer and of the display alike.
inline constexpr WORD kMonitorFilterAll = 0xFFFF;
inline constexpr WORD kMonitorFilterErrors = 1;
inline constexpr WORD kMonitorFilterErrorsAndEvents = 17;
inline constexpr std::size_t kMonitorMinBuffer = 50000;
inline constexpr std::size_t kMonitorMaxBuffer = 5000000;
// A search key of 1000 + id looks for the originator id, a smaller one for the message type.
inline constexpr int kOriginatorKeyBase = 1000;
inline constexpr BYTE kMonitorNoteStation = 255;
inline constexpr BYTE kMonitorNoteOriginator = 255;

struct KvMonitorMessageType {
    BYTE type;
    const char* caption; // of the search menus ("&&" shows one "&")
    const char* name;    // of the status line
};

// The two text lines of a row's columns.
struct KvMonitorRowTexts {
    std::string number;
    std::string station, originator; // "P/E"
    std::string type;                // "T", empty for a text line
    std::string sentLength, receivedLength;
    std::string sent, received; // data, or the text of a text line
};

class KvMonitorList {
public:
    // The search menus' types in menu order.
    static const std::vector<KvMonitorMessageType>& MessageTypes();
    // "Unknown communication function" for a type not in the table.
    static const char* MessageTypeName(BYTE type);
    // The options dialog's radio items: 0 errors, 1 errors and events, 2 all.
    static WORD FilterOfItem(int item);
    static int ItemOfFilter(WORD filter);
    static std::size_t ClampBufferLength(std::size_t length);
    // Two upper-case hexadecimal digits and a blank per byte.
    static std::string HexDump(const BYTE* bytes, std::size_t count);
    // The originator dialog's text: hexadecimal digits only, else badPosition is the first other
    // character; a value above 255 (badPosition -1) is refused as well.
    static bool ParseOriginatorId(const std::string& text, int& id, int& badPosition);

    // Monitor and Scanner: a fresh buffer of the set length with the mode's filter, recording.
    void StartRecording(bool scanner);
    // Recording off and the rows rebuilt from the buffer's index.
    void Stop();
    // Recording off, no rows, the buffer emptied.
    void Clear();
    bool IsRecording() const { return m_bRecording; }
    // A user note into the buffer: station and originator 255, no error. The buffer takes records
    // only while recording, so notes are for that time; an empty text is not stored.
    static void InsertNote(const std::string& text);

    // The rows: every indexed record, or with another display filter those with an error byte (and
    // the text lines when bit 4 is set), in record order. No rows while recording.
    void RebuildList();
    // True when the filter changed; the rows are rebuilt when recording is off.
    bool SetDisplayFilter(WORD filter);
    WORD GetDisplayFilter() const { return m_nDisplayFilter; }
    int GetRowCount() const { return m_nRowCount; }
    int RecordOfRow(int row) const;
    // Null outside the rows or while recording.
    const BYTE* RowRecord(int row) const;
    KvMonitorRowTexts RowTexts(int row) const;
    // "" without a record, "System event/User note" for a text line, else "Msg type=" and the name,
    // and for an error byte ", Error code=" and the text of message 5700 + the code.
    std::string StatusText(int row) const;
    // The row background as 0x00BBGGRR, or -1 for the list's own colour.
    std::int32_t RowColour(int row, bool selected) const;

    // The row found for the key, or -1. start -1 is the first row (forward) or the last; the start row
    // itself is looked at only with includeStart.
    int FindRecord(int key, int start, bool forward, bool includeStart) const;

    // The export of the shown rows, in list order, through the atomic writer. False and error (the
    // file name, a line break and the system's text) when the file cannot be written.
    bool SaveToFile(const std::string& path, std::time_t when, std::string& error) const;
    // The export's text.
    std::string ExportText(std::time_t when) const;

    WORD monitorFilter = kMonitorFilterErrorsAndEvents;
    WORD scannerFilter = kMonitorFilterAll;
    std::size_t bufferLength = kMonitorMinBuffer;
    bool autostart = true;

private:
    WORD m_nDisplayFilter = kMonitorFilterAll;
    std::vector<int> m_RowIndex; // only when the display filter is not "all"
    int m_nRowCount = 0;
    bool m_bRecording = false;
};
