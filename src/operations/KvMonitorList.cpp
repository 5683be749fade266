/*
 * Presents the records of the communication monitor as numbered rows with texts, colours, search
 * and export. Recording and viewing exclude each other: StartRecording empties the rows and
 * switches the monitor on, and Stop switches it off and lets RebuildList choose the rows by the
 * display filter. The row methods reach a record through RecordOfRow and RowRecord, which yields
 * null while recording, so their callers get empty results then. The records themselves stay in
 * the monitor; this class keeps the row count and, under a filter, the record index of each row.
 */
#include "KvMonitorList.h"

#include "kvutils/KvMsgTable.h"
#include "plccomm/CommMonitor.h"
#include "platform/win/KvAtomicFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Red lies in the low byte: Rgb(240, 202, 166) is 0xA6CAF0. The top byte stays zero, so -1 is free
// to mean that a row has no colour of its own.
constexpr std::int32_t Rgb(int r, int g, int b) {
    return r | (g << 8) | (b << 16);
}

std::string Format(const char* format, auto... values) {
    char buffer[160];
    // snprintf returns the length the full text would have had, so a longer text is limited to the
    // 159 characters really in the buffer; an error gives an empty string.
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    return std::string(buffer,
                       n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// The text of a text line: its sent part up to the zero.
std::string RecordText(const BYTE* record) {
    const auto h = MonitorRecordHeader(record);
    const auto* text = reinterpret_cast<const char*>(MonitorRecordSentData(record));
    return std::string(text, strnlen(text, h.Len1));
}

} // namespace

const std::vector<KvMonitorMessageType>& KvMonitorList::MessageTypes() {
    static const std::vector<KvMonitorMessageType> types = {
        {0x69, "Connect   (0x69)", "Connect"},
        {0x6E, "Ident    (0x6E)", "Ident"},
        {0x01, "Get Map   (0x01)", "Get map"},
        {0x02, "Read   (0x02)", "Read block"},
        {0x03, "Write   (0x03)", "Write block"},
        {0x04, "Structured read   (0x04)", "Structured read"},
        {0x05, "Structured write   (0x05)", "Structured write"},
        {0x06, "Write && read   (0x06)", "Write & read"},
        {0x07, "Structured write && read   (0x07)", "Write & read structured "},
        {0x08, "Set time   (0x08)", "Set time"},
        {0x09, "Set CW   (0x09)", "Set CW"},
        {0x0A, "Get SW   (0x0A)", "Get SW"},
        {0x0B, "Read notepad   (0x0B)", "Read notepad"},
        {0x0C, "Write notepad   (0x0C)", "Write notepad"},
        {0x0D, "Write && read notepad   (0x0D)", "Write & read notepad"},
        {0x0E, "Get error stack   (0x0E)", "Get error stack"},
        {0x0F, "Read bit   (0x0F)", "Read bit"},
        {0x10, "Write bit   (0x10)", "Write bit"},
        {0x11, "Mask CW   (0x11)", "Mask CW"},
        {0x1F, "Global network function   (0x1F)", "Global network function"},
        {0x20, "Set RBP buffers   (0x20)", "Set RBP buffers"},
        {0x21, "Get RBP buffers   (0x21)", "Get RBP buffers"},
        {0x22, "Write flash EEPROM   (0x22)", "Write to Flash EEPROM"},
        {0x23, "Read flash EEPROM   (0x23)", "Read from Flash EEPROM"},
        {0x24, "Set break (0x24)", "Set break"},
        {0x25, "Clear break (0x25)", "Clear break"},
        {0x26, "Read trace (0x26)", "Read trace"},
        {0x82, "Read destructive   (0x82)", "Read destructive"},
        {0x84, "Read structured destructive   (0x84)", "Read structured destructive"},
        {0x85, "Write && read destructive   (0x85)", "Write & read destructive"},
        {0x87, "Write structured && read destructive   (0x87)", "Write structured & read destructive"},
        {0x90, "Read bits destructive   (0x90)", "Read bits destructive"},
        {0x91, "Read notepad destructive   (0x91)", "Read destructive"},
        {0x93, "Write && read notepad destructive   (0x93)", "Write & read destructive"},
    };
    return types;
}

const char* KvMonitorList::MessageTypeName(BYTE type) {
    for (const auto& t : MessageTypes())
        if (t.type == type)
            return t.name;
    return "Unknown communication function";
}

WORD KvMonitorList::FilterOfItem(int item) {
    switch (item) {
    case 0:
        return kMonitorFilterErrors;
    case 1:
        return kMonitorFilterErrorsAndEvents;
    default:
        return kMonitorFilterAll;
    }
}

// The full filter is compared first, because the bit test below would give 1 for it if it contains
// that bit.
int KvMonitorList::ItemOfFilter(WORD filter) {
    if (filter == kMonitorFilterAll)
        return 2;
    return (filter & 0x0010) ? 1 : 0;
}

std::size_t KvMonitorList::ClampBufferLength(std::size_t length) {
    return std::clamp(length, kMonitorMinBuffer, kMonitorMaxBuffer);
}

// Writes three characters per byte, the blank after the last included: 0x3F, 0x0A become "3F 0A ".
// A null pointer gives an empty text whatever the count.
std::string KvMonitorList::HexDump(const BYTE* bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; bytes && i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
        text += ' ';
    }
    return text;
}

// On false, badPosition is the index of the first character that is no hexadecimal digit, or -1
// when the text is empty or the value exceeds 255.
bool KvMonitorList::ParseOriginatorId(const std::string& text, int& id, int& badPosition) {
    badPosition = -1;
    id = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0) {
            badPosition = static_cast<int>(i);
            return false;
        }
        // Past 255 the value stops growing, so a long text cannot overflow it, while the loop
        // still looks for a bad character: "1FFz" stops at 511 and reports position 3.
        if (id <= 255)
            id = id * 16 + digit;
    }
    return !text.empty() && id <= 255;
}

// The filter and the buffer size are set before the monitor is switched on, so they hold from the
// first record. The clamped length is written back to bufferLength.
void KvMonitorList::StartRecording(bool scanner) {
    Stop();
    m_RowIndex.clear();
    m_nRowCount = 0;
    bufferLength = ClampBufferLength(bufferLength);
    MonitorSetFilter(scanner ? scannerFilter : monitorFilter);
    MonitorSetBufferSize(bufferLength);
    MonitorSetRecording(true);
    m_bRecording = true;
}

void KvMonitorList::Stop() {
    if (!m_bRecording)
        return;
    // The flag must fall before RebuildList, which treats a running recording as having no records
    // and would leave the list empty.
    m_bRecording = false;
    MonitorSetRecording(false); // builds the buffer's record index
    RebuildList();
}

void KvMonitorList::Clear() {
    m_bRecording = false;
    MonitorSetRecording(false);
    m_RowIndex.clear();
    m_nRowCount = 0;
    MonitorClear();
}

// The note goes to the monitor and not to the rows; it can appear there only after a later
// RebuildList.
void KvMonitorList::InsertNote(const std::string& text) {
    if (!text.empty())
        MonitorLogText(kMonitorNoteStation, false, text.c_str(), kMonitorNoteOriginator);
}

void KvMonitorList::RebuildList() {
    m_RowIndex.clear();
    m_nRowCount = 0;
    const int count = m_bRecording ? -1 : MonitorGetRecordCount();
    if (count <= 0)
        return;
    // Without a filter, row and record numbers are the same, so m_RowIndex stays empty and
    // RecordOfRow returns the row itself.
    if (m_nDisplayFilter == kMonitorFilterAll) {
        m_nRowCount = count;
        return;
    }
    // Errors pass under either remaining filter, texts only with this bit. With record 1 an error
    // and record 2 a text without one, the rows are {1, 2} with the bit and {1} without it.
    const bool texts = (m_nDisplayFilter & 0x0010) != 0;
    for (int i = 0; i < count; ++i) {
        const auto h = MonitorRecordHeader(MonitorGetRecord(i));
        if (h.ErrorCode != 0 || (texts && h.Service == kMonitorTextService))
            m_RowIndex.push_back(i);
    }
    m_nRowCount = static_cast<int>(m_RowIndex.size());
}

// Returns whether the filter changed. While recording it is only stored, and Stop applies it when
// it builds the rows.
bool KvMonitorList::SetDisplayFilter(WORD filter) {
    if (filter == m_nDisplayFilter)
        return false;
    m_nDisplayFilter = filter;
    if (!m_bRecording)
        RebuildList();
    return true;
}

int KvMonitorList::RecordOfRow(int row) const {
    if (row < 0 || row >= m_nRowCount)
        return -1;
    return m_nDisplayFilter == kMonitorFilterAll ? row : m_RowIndex[static_cast<std::size_t>(row)];
}

const BYTE* KvMonitorList::RowRecord(int row) const {
    const int record = RecordOfRow(row);
    return record < 0 || m_bRecording ? nullptr : MonitorGetRecord(record);
}

// The number shown is the row, not the record, so under a filter it runs without gaps. A text
// record leaves type, lengths and received data empty.
KvMonitorRowTexts KvMonitorList::RowTexts(int row) const {
    KvMonitorRowTexts t;
    const BYTE* record = RowRecord(row);
    if (!record)
        return t;
    const auto h = MonitorRecordHeader(record);
    t.number = std::to_string(row);
    t.station = std::to_string(h.Address);
    t.originator = Format("%02X", h.ClientTag);
    if (h.Service == kMonitorTextService) {
        t.sent = RecordText(record);
        return t;
    }
    t.type = Format("%02X", h.Service);
    t.sentLength = std::to_string(h.Len1);
    t.receivedLength = std::to_string(h.Len2);
    t.sent = HexDump(MonitorRecordSentData(record), h.Len1);
    t.received = HexDump(MonitorRecordReceivedData(record), h.Len2);
    return t;
}

std::string KvMonitorList::StatusText(int row) const {
    const BYTE* record = RowRecord(row);
    if (!record)
        return std::string();
    const auto h = MonitorRecordHeader(record);
    if (h.Service == kMonitorTextService)
        return "System event/User note";
    std::string text = std::string("Msg type=") + MessageTypeName(h.Service);
    if (h.ErrorCode != 0)
        text += ", Error code=" + GetMsgStr(5700 + h.ErrorCode);
    return text;
}

// The error test comes first, so a text record that carries an error code gets the error colour.
std::int32_t KvMonitorList::RowColour(int row, bool selected) const {
    const BYTE* record = RowRecord(row);
    if (!record)
        return -1;
    const auto h = MonitorRecordHeader(record);
    if (h.ErrorCode != 0)
        return selected ? Rgb(255, 0, 0) : Rgb(240, 202, 166);
    if (h.Service == kMonitorTextService)
        return selected ? Rgb(0, 128, 128) : Rgb(192, 220, 192);
    return -1;
}

// Keys from kOriginatorKeyBase upward look for an originator, smaller ones for a message type. The
// search ends at the list's edge without wrapping round; to find the next match, pass the row
// found last with includeStart false.
int KvMonitorList::FindRecord(int key, int start, bool forward, bool includeStart) const {
    if (m_nRowCount == 0 || m_bRecording)
        return -1;
    int row = start < 0 || start >= m_nRowCount ? (forward ? 0 : m_nRowCount - 1) : start;
    if (!includeStart)
        row += forward ? 1 : -1;
    for (; row >= 0 && row < m_nRowCount; row += forward ? 1 : -1) {
        const auto h = MonitorRecordHeader(RowRecord(row));
        const bool match =
            key >= kOriginatorKeyBase ? h.ClientTag == key - kOriginatorKeyBase : h.Service == key;
        if (match)
            return row;
    }
    return -1;
}

// Exports the rows the display filter lets through, not the whole buffer. If the time cannot be
// converted, the stamp stays empty and the export goes on.
std::string KvMonitorList::ExportText(std::time_t when) const {
    char stamp[64] = "";
    std::tm local{};
    if (localtime_r(&when, &local))
        std::strftime(stamp, sizeof stamp, "%x %X", &local);
    std::string text = GetMsgStr(9619) + ": " + stamp + "\n";
    text += "=======================================================\n";
    for (int row = 0; row < m_nRowCount; ++row) {
        const BYTE* record = RowRecord(row);
        if (!record)
            continue;
        const auto h = MonitorRecordHeader(record);
        // The dumps below are appended outside Format, whose buffer would cut them after 159
        // characters.
        text += Format("\n%-4d   PLC=$%02X  Msg=$%02X  Err=$%02X  Send len=%-3d   Rec.len=%-3d\n", row,
                       h.Address, h.Service, h.ErrorCode, h.Len1, h.Len2);
        if (h.Len1)
            text += " Send: " + HexDump(MonitorRecordSentData(record), h.Len1) + "\n";
        if (h.Len2)
            text += " Rec:  " + HexDump(MonitorRecordReceivedData(record), h.Len2) + "\n";
    }
    return text;
}

// The text is built only once the file is open, and Commit is reached only after a successful
// write. On failure error holds the path, followed by the system's reason if the file object has
// one.
bool KvMonitorList::SaveToFile(const std::string& path, std::time_t when, std::string& error) const {
    error.clear();
    KvAtomicFile file(path);
    if (file.Open() != -1 && file.Write(ExportText(when)) && file.Commit())
        return true;
    error = path + "\n";
    if (file.GetError() != 0)
        error += std::strerror(file.GetError());
    return false;
}
