/*
 * Keeps recent messages and texts in one process-wide ring buffer, where a link word behind the
 * newest record leads back to its start. Adding a record turns that word into its own header link
 * and writes a new one behind it, so BuildIndex can later walk from newest to oldest. The index
 * exists only while recording is off: stopping builds it, starting or clearing drops it. The
 * shared state is guarded by one non-recursive mutex, so functions that lock it must not call each
 * other while holding it.
 */
#include "CommMonitor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr std::size_t kLinkSize = 4;

struct Monitor {
    std::mutex mutex;
    std::unique_ptr<BYTE[]> buffer;
    std::size_t size = 0;
    std::size_t writePos = 0;
    bool wrapped = false;
    bool recording = false;
    WORD filter = 0xFFFF;
    std::vector<std::uint32_t> index;
    bool hasIndex = false;
    DWORD counter1 = 0;
    DWORD counter2 = 0;

    std::uint32_t LinkAt(std::size_t pos) const
    {
        std::uint32_t v;
        std::memcpy(&v, buffer.get() + pos, kLinkSize);
        return v;
    }
    void SetLinkAt(std::size_t pos, std::uint32_t v) { std::memcpy(buffer.get() + pos, &v, kLinkSize); }

    // The zero link at offset 0 ends the walk in BuildIndex, since it is below writePos + 4.
    // Buffer and filter stay as they are.
    void Clear()
    {
        wrapped = false;
        writePos = 0;
        if (buffer && size >= kLinkSize)
            SetLinkAt(0, 0);
        index.clear();
        hasIndex = false;
        counter1 = counter2 = 0;
    }

    // On failure the old buffer and size stay in use. The new bytes are not initialised, so a
    // caller must run Clear before a record is added.
    bool Allocate(std::size_t bytes)
    {
        if (bytes < kLinkSize)
            return false;
        std::unique_ptr<BYTE[]> fresh(new (std::nothrow) BYTE[bytes]);
        if (!fresh)
            return false;
        buffer = std::move(fresh);
        size = bytes;
        return true;
    }

    // The record at pos, when it lies inside the buffer with its data.
    std::size_t RecordEnd(std::size_t pos) const
    {
        if (pos + kMonitorHeaderSize > size)
            return 0;
        const std::size_t end = pos + kMonitorHeaderSize + buffer[pos + 7] + buffer[pos + 8];
        return end <= size ? end : 0;
    }

    // Walks the links back from the write position. Records written since the last wrap lie in
    // [0, writePos) and are always valid; an older one counts only while its start and header lie
    // above the link word at the write position, i.e. were not overwritten.
    void BuildIndex()
    {
        index.clear();
        hasIndex = true;
        if (!buffer)
            return;
        // Records of 20 and 30 bytes in a fresh buffer leave writePos at 50 with link 20 there.
        // The walk takes 20, whose end is 50, then 0, whose end is 20, and stops at p = 0 because
        // link 0 is below 54.
        std::size_t p = writePos;
        // A record takes at least the 10 header bytes, so this bounds the walk even if stale links
        // formed a loop.
        const std::size_t maxRecords = size / kMonitorHeaderSize + 1;
        while (index.size() < maxRecords) {
            if (p + kLinkSize > size)
                break;
            const std::size_t link = LinkAt(p);
            const bool recent = p > 0 && p <= writePos;
            if (recent) {
                if (link >= p || RecordEnd(link) != p)
                    break;
            } else {
                if (link < writePos + kLinkSize || (p > 0 && link >= p))
                    break;
                // At p = 0 the older record is the last one before the wrap. Its end cannot be
                // compared with p, so the test is that its link word still fits behind it.
                const std::size_t end = RecordEnd(link);
                if (end == 0 || (p > writePos && end != p) || (p == 0 && end + kLinkSize > size))
                    break;
            }
            index.push_back(static_cast<std::uint32_t>(link));
            p = link;
        }
    }
};

Monitor& TheMonitor()
{
    static Monitor m;
    return m;
}

} // namespace

void MonitorAddRecord(BYTE errorCode, BYTE address, BYTE service, BYTE clientTag, const BYTE* first,
                      std::size_t len1, const BYTE* second, std::size_t len2)
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    if (!m.recording || !m.buffer)
        return;
    // 0xFFFF lets everything pass; otherwise bit 0x0001 admits records with an error code and bit
    // 0x0010 admits texts.
    const bool passes = m.filter == 0xFFFF || ((m.filter & 0x0001) && errorCode != 0) ||
                        ((m.filter & 0x0010) && service == kMonitorTextService);
    if (!passes)
        return;
    len1 = first ? std::min<std::size_t>(len1, 255) : 0;
    len2 = second ? std::min<std::size_t>(len2, 255) : 0;
    const std::size_t d = len1 + len2 + kMonitorHeaderSize;
    // The record and the link word after it must fit; a buffer too small for it takes nothing.
    if (d + kLinkSize > m.size)
        return;
    ++m.counter1;
    ++m.counter2;
    // With size 100 and writePos 80, a record of 30 bytes would need 114 and so starts at 0. The
    // link at 80 is copied there first, so the new record still leads back to the one before the
    // wrap.
    if (m.writePos + d + kLinkSize > m.size) {
        m.SetLinkAt(0, m.LinkAt(m.writePos));
        m.writePos = 0;
        m.wrapped = true;
    }
    // Bytes 0 to 3 are left alone: they already hold the link written by the previous record, by
    // Clear or by the wrap.
    BYTE* r = m.buffer.get() + m.writePos;
    r[4] = errorCode;
    r[5] = address;
    r[6] = service;
    r[7] = static_cast<BYTE>(len1);
    r[8] = static_cast<BYTE>(len2);
    r[9] = clientTag;
    if (len1)
        std::memcpy(r + kMonitorHeaderSize, first, len1);
    if (len2)
        std::memcpy(r + kMonitorHeaderSize + len1, second, len2);
    m.SetLinkAt(m.writePos + d, static_cast<std::uint32_t>(m.writePos));
    m.writePos += d;
}

void MonitorLogText(BYTE address, bool errorMark, const char* text, BYTE clientTag)
{
    if (!text || !(MonitorGetFilter() & 0x0010))
        return;
    BYTE block[255];
    std::size_t n = std::strlen(text);
    if (n >= 255)
        n = 254;
    std::memcpy(block, text, n);
    block[n] = 0;
    MonitorAddRecord(errorMark ? kMonitorTextError : 0, address, kMonitorTextService, clientTag, block, n + 1,
                     nullptr, 0);
}

void MonitorSetBufferSize(std::size_t bytes)
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    if (!m.buffer || m.size != bytes)
        m.Allocate(bytes);
    m.Clear();
}

void MonitorSetFilter(WORD mask)
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    m.filter = mask;
}

WORD MonitorGetFilter()
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    return m.filter;
}

void MonitorSetRecording(bool on)
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    if (m.recording == on)
        return;
    m.recording = on;
    if (on) {
        // A buffer that already exists is not cleared, so recording resumes behind the records
        // kept from before.
        if (!m.buffer && m.Allocate(kMonitorDefaultSize))
            m.Clear();
        m.index.clear();
        m.hasIndex = false;
    } else {
        m.BuildIndex();
    }
}

bool MonitorIsRecording()
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    return m.recording;
}

bool MonitorGetStatistics(int& percent, DWORD& firstCounter, DWORD& secondCounter, bool& alarm)
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    if (!m.buffer) {
        percent = 0;
        firstCounter = secondCounter = 0;
        alarm = true;
        return false;
    }
    // Once wrapped, the buffer counts as full; before that, writePos 12500 of 50000 gives 25.
    percent = m.wrapped ? 100 : static_cast<int>(m.writePos * 100 / m.size);
    firstCounter = m.counter1;
    secondCounter = m.counter2;
    alarm = false;
    return true;
}

int MonitorGetRecordCount()
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    if (m.recording || !m.hasIndex)
        return -1;
    return static_cast<int>(m.index.size());
}

// The pointer leads into the ring buffer itself and the lock is gone on return: use it before
// recording restarts or the buffer is cleared, replaced or released.
const BYTE* MonitorGetRecord(int index)
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    if (!m.buffer || m.recording || !m.hasIndex || index < 0 || static_cast<std::size_t>(index) >= m.index.size())
        return nullptr;
    return m.buffer.get() + m.index[static_cast<std::size_t>(index)];
}

const BYTE* MonitorRecordSentData(const BYTE* record) { return record ? record + kMonitorHeaderSize : nullptr; }

const BYTE* MonitorRecordReceivedData(const BYTE* record)
{
    return record ? record + kMonitorHeaderSize + record[7] : nullptr;
}

void MonitorClear()
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    m.Clear();
}

// Filter and counters keep their values. The next start of recording allocates
// kMonitorDefaultSize, whatever size was set before.
void MonitorRelease()
{
    auto& m = TheMonitor();
    std::lock_guard lock(m.mutex);
    if (m.recording) {
        m.recording = false;
        m.BuildIndex();
    }
    m.index.clear();
    m.hasIndex = false;
    m.buffer.reset();
    m.size = 0;
    m.writePos = 0;
    m.wrapped = false;
}

TMonitorRecordHeader MonitorRecordHeader(const BYTE* record)
{
    TMonitorRecordHeader h;
    if (!record)
        return h;
    std::memcpy(&h.Link, record, kLinkSize);
    h.ErrorCode = record[4];
    h.Address = record[5];
    h.Service = record[6];
    h.Len1 = record[7];
    h.Len2 = record[8];
    h.ClientTag = record[9];
    return h;
}
