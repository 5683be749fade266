// The linker: the processes' code, the tables and the blocks laid into the program image of the
// compile results, with the process table, the identification block and the system block.
// Header words are kept in m_Link.m_Header and stored little-endian, the order the held image uses.
#include "Compiler380.h"

#include "platform/win/KvByteOrder.h"
#include "CompileResults.h"
#include "CompilerMessages.h"
#include "kvutils/Crc16.h"
#include "KvCodeBuffer.h"
#include "KvDebugObjectCollection.h"
#include "kvutils/KvMsgTable.h"
#include "KvPouNodeCollection.h"
#include "KvMemoTabSpace.h"
#include "ProgSpaceClass.h"
#include "TraceClass.h"
#include "UsiRelocation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Merges the code of the processes into one block and lays it with the tables, labels and option
// data into the program image behind the header. MergeProcessBuffers has to run first: it fills
// m_MergedCode and the start offsets in m_ProgProc, from which LinkProcessBuffers derives process
// table, labels and process bits. PutImageBytes appends at m_nBodyLength, and the header words
// take their offsets from that running length, so the order of the blocks is part of the format.
// PublishImage finally hands the image to the compile results and adds the checksums.
constexpr int kMsgUnitTableMissing = 2071;
constexpr int kMsgListingRule = 2165;
constexpr int kMsgListingProcesses = 2222;
constexpr int kMsgListingLabels = 2223;
constexpr int kMsgNoProcessZero = 2072;
constexpr std::uint32_t kIdBlockSize = 58;
constexpr std::uint32_t kMergedCodeCapacity = 0x80000;

// Entries up to the last one that differs from the unused value.
std::size_t UsedEntries(const std::vector<std::uint16_t>& entries, std::uint16_t unused)
{
    // Unused entries in the middle are kept, since an entry's position is its number: 3, FFFF, 7,
    // FFFF gives a count of 3.
    std::size_t n = entries.size();
    while (n > 0 && entries[n - 1] == unused)
        --n;
    return n;
}

// Types 1 to 4 keep odd block offsets; type 0 and types from 5 up start the next block on an even
// one.
bool PadsToEven(int type) { return type == 0 || type >= 5; }

std::tm LocalNow()
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

} // namespace

// Appends length bytes to the body, or that many zeros when bytes is null. Nothing is written and
// the length stays as it was if the block does not fit or there is no image; the result is then
// the one of ReportMessageId.
int Compiler380::PutImageBytes(const void* bytes, std::uint32_t length)
{
    // The smaller of the controller's code size and the image buffer counts. A code size of zero
    // or less gives limit 0, so each block is refused.
    const std::uint32_t limit = std::min<std::uint32_t>(
        m_Limits.codeSize > 0 ? static_cast<std::uint32_t>(m_Limits.codeSize) : 0, kProgramImageSize);
    // The sum is formed in 64 bits, so a large length cannot wrap around and pass the test.
    if (!m_Link.m_pLinkImage || kImageHeaderSize + std::uint64_t(m_Link.m_nBodyLength) + length > limit)
        return ReportMessageId(MSG_CODE_TOO_LONG);
    std::uint8_t* dest = m_Link.m_pLinkImage + kImageHeaderSize + m_Link.m_nBodyLength;
    if (bytes)
        std::memmove(dest, bytes, length);
    else
        std::memset(dest, 0, length);
    m_Link.m_nBodyLength += length;
    return 0;
}

// Joins the process codes, records where each one starts and moves trace addresses and references
// along with them. Offsets are counted as if the code followed the header directly;
// LinkProcessBuffers shifts them for type 7.
int Compiler380::MergeProcessBuffers()
{
    // The permanent process comes first in the merged code: number 61 in an IEC project on a large
    // type, otherwise process 0.
    const int permanent = m_bIecProject && IsLargeCpmType(m_nCompiledCpmType) ? 61 : 0;
    int result = 0;
    // Room for all the code at once: the merged code is not moved as each process comes.
    std::size_t codeBytes = 0;
    for (const std::vector<std::uint8_t>& code : m_ProcessCode)
        codeBytes += code.size();
    const std::vector<std::uint8_t>& first = m_ProcessCode[static_cast<size_t>(permanent)];
    m_Link.m_MergedCode.clear();
    // The permanent process is copied without the capacity test below, hence its size on top of
    // the capacity.
    m_Link.m_MergedCode.reserve(std::min<std::size_t>(codeBytes, kMergedCodeCapacity + first.size()));
    m_Link.m_MergedCode.assign(first.begin(), first.end());
    m_ProgProc.fill(0);
    // Zero stands for a process without code, which is why real offsets include the header size.
    m_ProgProc[static_cast<size_t>(permanent)] = m_Link.m_MergedCode.empty() ? 0 : kImageHeaderSize;
    if (m_pListing) {
        ListText("\n\n");
        ListText(GetMsgStr(kMsgListingRule).c_str());
        ListText("\n");
        ListText(GetMsgStr(kMsgListingProcesses).c_str());
        ListText("\n");
    }
    // The units' and the debug objects' trace references move from their processes to the table.
    KvPouNodeCollection* tree = GetThePouCallTree();
    KvDebugObjectCollection* debug = GetTheDebugObjects();
    auto relink = [&](int process, int first) {
        if (tree)
            tree->RelinkProcess(process, first);
        if (debug)
            debug->Relink(process, first);
    };
    // The relink calls for single processes must lie between this start and the finish after the
    // loop, for the tree as for the debug objects.
    if (tree)
        tree->StartRelink();
    if (debug)
        debug->BeginRelink();
    TraceClass* trace = GetTheTraceClass();
    if (trace && trace->GetCount() > 0)
        relink(permanent, 0); // the permanent process traces straight into the table
    if (trace) {
        // Room for every process's items at once: a large program's table is then not moved step by step.
        std::int64_t items = trace->GetCount();
        for (int p = 0; p < kProcessCount; ++p) {
            const KvCodeBuffer* b = m_ProcBuffers[static_cast<size_t>(p)];
            // Buffers that trace straight into the common table are left out, as their items are
            // already part of its count.
            if (p != permanent && b && b->m_pTrace && b->m_pTrace != trace && !m_ProcessCode[size_t(p)].empty())
                items += b->m_pTrace->GetCount();
        }
        const int slots = static_cast<int>(std::min<std::int64_t>(items, TraceClass::kMaxElements));
        trace->Reserve(slots);
        trace->Prefault(trace->GetCount(), slots); // every slot is filled below
    }
    for (int p = 0; p < kProcessCount; ++p) {
        const std::vector<std::uint8_t>& code = m_ProcessCode[static_cast<size_t>(p)];
        if (code.empty())
            continue;
        // Taken before the code is appended: with 100 bytes merged so far, this process starts at
        // 100, and its m_ProgProc entry is 100 plus the header size.
        const std::uint32_t base = static_cast<std::uint32_t>(m_Link.m_MergedCode.size());
        // The permanent process's code is already in place at offset 0.
        const unsigned at = p == permanent ? 0u : unsigned(base);
        if (m_pListing)
            std::fprintf(m_pListing, "P %2i : +%-5u ($%04X)\n", p, at, at & 0xFFFFu);
        if (p == permanent)
            continue;
        m_ProgProc[static_cast<size_t>(p)] = base + kImageHeaderSize;
        const KvCodeBuffer* b = m_ProcBuffers[static_cast<size_t>(p)];
        if (trace && b && b->m_pTrace && b->m_pTrace != trace) {
            const int first = trace->GetCount();
            trace->Append(b->m_pTrace->GetData(), b->m_pTrace->GetCount());
            TraceInfo* items = trace->GetData();
            // The appended items still hold addresses relative to their own process; adding base
            // makes them relative to the merged code. Items before first were moved earlier and
            // must not be touched again.
            for (int i = first, n = trace->GetCount(); i < n; ++i)
                items[i].address += base;
            if (trace->GetCount() > first)
                relink(p, first);
        }
        if (base + code.size() > kMergedCodeCapacity)
            result = MSG_CODE_TOO_LONG; // every process is still rebased
        else
            m_Link.m_MergedCode.insert(m_Link.m_MergedCode.end(), code.begin(), code.end());
    }
    if (tree)
        tree->FinishRelink();
    if (debug)
        debug->EndRelink();
    // Process 0 is mandatory, and its absence takes precedence over a code that is too long.
    if (m_ProgProc[0] == 0)
        result = kMsgNoProcessZero;
    return result;
}

void Compiler380::BuildProgramIdBlock()
{
    // The first 20 bytes are kept. BuildSystemBlock reads bytes 17 and 19 from them, so it does
    // not depend on this method having run.
    std::fill(m_IdBlock.begin() + 20, m_IdBlock.end(), 0);
    std::memcpy(&m_IdBlock[21], "tARN", 4);
    m_IdBlock[26] = 0x04;
    m_IdBlock[27] = 0x00;
    m_IdBlock[28] = 0x04;
    // A clock function, if set, replaces the local time, which makes the time stamp of the image
    // predictable.
    const std::tm t = m_pBuildClock ? m_pBuildClock() : LocalNow();
    char text[32];
    // Blank-padded fields cut to two digits give exactly the 8 characters copied below: 3 May 2024
    // becomes " 3. 5.24". The time uses leading zeros instead.
    std::snprintf(text, sizeof text, "%2u.%2u.%2u", unsigned(t.tm_mday) % 100, unsigned(t.tm_mon + 1) % 100,
                  unsigned(t.tm_year + 1900) % 100);
    std::memcpy(&m_IdBlock[37], text, 8);
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(t.tm_hour) % 100, unsigned(t.tm_min) % 100,
                  unsigned(t.tm_sec) % 100);
    std::memcpy(&m_IdBlock[46], text, 8);
    // Must come last, because it covers the 56 bytes before it, date and time included. Its two
    // bytes complete the 58 of kIdBlockSize.
    KvStoreBE16(&m_IdBlock[56], ComputeCrc16(m_IdBlock.data(), 56));
}

void Compiler380::BuildSystemBlock()
{
    // A zero byte gives 0 rather than a wrapped difference; the character '4' gives 4.
    auto digit = [](std::uint8_t c) { return static_cast<std::uint8_t>(c ? c - '0' : 0); };
    m_SystemBlock[0] = digit(m_IdBlock[17]);
    m_SystemBlock[1] = digit(m_IdBlock[19]);
    m_SystemBlock[2] = static_cast<std::uint8_t>(GetCpmTypeLetter(m_nCompiledCpmType));
    m_SystemBlock[3] = 0x10;
    m_SystemBlock[4] = 'k';
    m_SystemBlock[5] = 'v';
    // Each option sets bits of its own, so they combine freely: start mode 1, output blocking 2
    // and run enabling 1 give 0x02 + 0x14 + 0x08 = 0x1E.
    std::uint8_t flags = m_CpmOptions.startMode == 1 ? 0x02 : 0;
    flags |= m_CpmOptions.outputBlocking == 1 ? 0x04 : m_CpmOptions.outputBlocking == 2 ? 0x14 : 0;
    flags |= m_CpmOptions.runEnabling == 1 ? 0x08 : m_CpmOptions.runEnabling == 2 ? 0x28 : 0;
    m_SystemBlock[14] = flags;
    m_SystemBlock[15] = static_cast<std::uint8_t>(m_CpmOptions.firstAlarm);
    m_SystemBlock[16] = static_cast<std::uint8_t>(m_CpmOptions.maxCycle);
    m_SystemBlock[17] = m_CpmOptions.protectedTables ? 1 : 0;
    KvStoreBE16(&m_SystemBlock[18], static_cast<std::uint32_t>(m_CpmOptions.remanentZone));
    // Byte 22 reaches the image if m_nSystemBlockLength is at least 23, which ParseCpmOption sees
    // to when it takes AUTOSUMMERTIME.
    if (IsLargeCpmType(m_nCompiledCpmType))
        m_SystemBlock[22] = (m_CpmOptions.autoSummerTime & 0xFF) ? 0x80 : 0;
}

// Bytes 6 to 13 hold one bit for each of the processes 1 to 64; process 0 has none. Process 10
// sets bit 1 of byte 7. The start offsets in m_ProgProc must be known by then.
void Compiler380::MarkProcessBits()
{
    std::fill(m_SystemBlock.begin() + 6, m_SystemBlock.begin() + 14, 0);
    for (int n = 1; n <= 64; ++n)
        if (m_ProgProc[static_cast<size_t>(n)] != 0)
            m_SystemBlock[static_cast<size_t>(6 + (n - 1) / 8)] |= static_cast<std::uint8_t>(1u << ((n - 1) % 8));
}

// Returns 0 on success, -1 when a block did not fit, which PutImageBytes has already reported, and
// otherwise a message number.
int Compiler380::LinkProcessBuffers()
{
    const int type = m_nCompiledCpmType;
    // Type 7 has four-byte addresses in the process and label tables and places its code behind
    // the other blocks.
    const bool g = type == 7;
    BuildSystemBlock();
    if (m_ProcessCode[0].empty())
        return kMsgNoProcessZero;
    ProgSpaceStr* space = ProgSpaceClass::GetProgSpace();
    if (!space)
        return MSG_OUT_OF_MEMORY;
    auto listRule = [this](const char* before, const char* after) {
        if (!m_pListing)
            return;
        ListText(before);
        ListText(GetMsgStr(kMsgListingRule).c_str());
        ListText(after);
    };
    listRule("", "\n\n");
    // The image is written apart from the code, so no block can overwrite code waiting to be moved.
    m_Link.m_pLinkImage = space->image;
    std::memset(m_Link.m_pLinkImage, 0, kProgramImageSize);
    m_Link.m_nBodyLength = 0;
    m_Link.m_Header.fill(0);
    auto offset = [this] { return static_cast<std::uint16_t>(m_Link.m_nBodyLength + kImageHeaderSize); };
    // Adds one zero byte if the next offset is odd and padding is wanted, else nothing.
    auto pad = [&](bool wanted) { return (wanted && (offset() & 1)) ? PutImageBytes(nullptr, 1) : 0; };
// Leaves the whole method at the first block that does not fit, so later blocks never land at
// wrong offsets.
#define KV_PUT(expr)                                                                                       \
    do {                                                                                                   \
        if ((expr) != 0)                                                                                   \
            return -1;                                                                                     \
    } while (0)

    // Labels are indexed by number from 0, so the highest number plus one entries are needed.
    const int labelCount = m_pLabels ? m_pLabels->GetMaxNumber() + 1 : 0;
    const std::size_t usiEntries = m_nUsiAreaLength > 0 ? UsedEntries(m_UsiOffsets, 0xFFFF) : 0;
    const std::size_t dirEntries = UsedEntries(m_TableDirectory, 0xFFFF);
    const std::uint32_t sysLength = static_cast<std::uint32_t>(m_nSystemBlockLength);
    const std::uint32_t dLength = static_cast<std::uint32_t>(m_nDAreaLength);
    const std::uint32_t moduleLength = IsLargeCpmType(type) ? static_cast<std::uint32_t>(m_nModuleLength) : 0;
    const std::uint32_t usiLength = usiEntries ? static_cast<std::uint32_t>(m_nUsiAreaLength) : 0;
    // The blocks are copied by these lengths, so a length beyond its source array must stop the
    // link before anything is read past the end.
    if (sysLength > m_SystemBlock.size() || dLength > m_DArea.size() || moduleLength > m_ModuleArea.size() ||
        usiLength > m_UsiArea.size() || m_nTableLength < 0 || std::size_t(m_nTableLength) > kTableSpaceSize)
        return MSG_OUT_OF_MEMORY;

    // 3: the code first, or for type 7 its offset after every other block
    m_Link.m_Header[0] = kImageHeaderSize;
    m_Link.m_Header[3] = kImageHeaderSize;
    std::uint32_t codeOffset = kImageHeaderSize;
    // Process table and labels hold code addresses but are written before the code, so its offset
    // is worked out in advance. The sum must follow the blocks below in size, order and padding; a
    // change to one needs the same change here.
    if (g) {
        auto even = [](std::uint32_t n) { return n + (n & 1); };
        std::uint32_t at = kImageHeaderSize + 260 + kIdBlockSize + even(moduleLength) +
                           4 * static_cast<std::uint32_t>(labelCount);
        at = even(at + sysLength);
        at = even(at + dLength);
        if (usiEntries)
            at = even(at + 2 * static_cast<std::uint32_t>(usiEntries) + usiLength);
        at += 2 * static_cast<std::uint32_t>(dirEntries);
        at = even(at);
        codeOffset = at;
        for (auto& p : m_ProgProc)
            if (p)
                p += at - kImageHeaderSize;
    } else {
        KV_PUT(PutImageBytes(m_Link.m_MergedCode.data(),
                             static_cast<std::uint32_t>(m_Link.m_MergedCode.size())));
        KV_PUT(pad(PadsToEven(type)));
    }
    // 4: process table
    m_Link.m_Header[5] = offset();
    m_Link.m_Header[6] = 130;
    for (std::uint32_t p : m_ProgProc) {
        std::uint8_t e[4];
        if (g)
            KvStoreBE32(e, p);
        else
            KvStoreBE16(e, p);
        KV_PUT(PutImageBytes(e, g ? 4 : 2));
    }
    // 5: identification block
    m_Link.m_Header[1] = offset();
    m_Link.m_Header[2] = kIdBlockSize;
    BuildProgramIdBlock();
    KV_PUT(PutImageBytes(m_IdBlock.data(), kIdBlockSize));
    // 6: units or modules
    m_Link.m_Header[17] = offset();
    if (IsLargeCpmType(type)) {
        m_Link.m_Header[18] = static_cast<std::uint16_t>(moduleLength);
        KV_PUT(PutImageBytes(m_ModuleArea.data(), moduleLength));
        if (g && (moduleLength & 1))
            KV_PUT(PutImageBytes(nullptr, 1));
    } else {
        // A negative count becomes 0, and no more units are written than there are whole ten-byte
        // records.
        const std::uint32_t units = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(m_nUnitCount, 0)),
                                                            static_cast<std::uint32_t>(m_UnitRecords.size() / 10));
        m_Link.m_Header[18] = static_cast<std::uint16_t>(10 * units);
        KV_PUT(PutImageBytes(m_UnitRecords.data(), 10 * units));
    }
    // 7-9: labels
    listRule("\n\n", "\n");
    if (m_pListing) {
        ListText(GetMsgStr(kMsgListingLabels).c_str());
        ListText("\n");
    }
    std::vector<std::uint8_t> labels(static_cast<size_t>(labelCount) * (g ? 4 : 2), 0);
    for (int n = 0; n < labelCount; ++n) {
        const LabelRecord* r = m_pLabels->Find(n);
        // Labels that were not placed, or whose process number is out of range, keep the zero the
        // table was filled with.
        if (!r || r->state != LabelClass::statePlaced || r->process < 0 || r->process >= kProcessCount)
            continue;
        // m_ProgProc is final by now, for type 7 as well. A label at offset 12 of a process
        // starting at 300 gets 312.
        const std::uint32_t address = static_cast<std::uint32_t>(r->offset) + m_ProgProc[static_cast<size_t>(r->process)];
        if (g)
            KvStoreBE32(&labels[static_cast<size_t>(n) * 4], address);
        else
            KvStoreBE16(&labels[static_cast<size_t>(n) * 2], address);
        if (m_pListing)
            std::fprintf(m_pListing, "L %-5i : %-5u ($%04X)\n", n, unsigned(address), unsigned(address & 0xFFFF));
    }
    listRule("", "\n\n");
    m_Link.m_Header[7] = offset();
    m_Link.m_Header[8] = static_cast<std::uint16_t>(labels.size());
    KV_PUT(PutImageBytes(labels.data(), static_cast<std::uint32_t>(labels.size())));
    // 10: system block
    MarkProcessBits();
    m_Link.m_Header[9] = offset();
    m_Link.m_Header[10] = static_cast<std::uint16_t>(sysLength);
    KV_PUT(PutImageBytes(m_SystemBlock.data(), sysLength));
    KV_PUT(pad(PadsToEven(type)));
    // 11: data area
    m_Link.m_Header[11] = offset();
    m_Link.m_Header[12] = static_cast<std::uint16_t>(dLength);
    KV_PUT(PutImageBytes(m_DArea.data(), dLength));
    KV_PUT(pad(PadsToEven(type)));
    // 12: USI index and data
    if (usiEntries) {
        m_Link.m_Header[15] = offset();
        m_Link.m_Header[16] = static_cast<std::uint16_t>(2 * usiEntries);
        // The data follows its two-byte index entries. With the index at 500 and 3 entries the
        // data begins at 506, so a stored offset of 10 becomes 516, while an unused entry becomes
        // 0.
        const std::uint32_t dataAt = offset() + 2 * static_cast<std::uint32_t>(usiEntries);
        for (std::size_t i = 0; i < usiEntries; ++i) {
            std::uint8_t e[2];
            const std::uint16_t v = m_UsiOffsets[i];
            KvStoreBE16(e, v == 0xFFFF ? 0 : v + dataAt);
            KV_PUT(PutImageBytes(e, 2));
        }
        const std::uint32_t at = m_Link.m_nBodyLength;
        KV_PUT(PutImageBytes(m_UsiArea.data(), usiLength));
        // Works on the copy in the image, so m_UsiArea keeps its unrelocated code.
        if (type == 1 || type == 2 || type == 4)
            RelocateUsiCode(m_Link.m_pLinkImage + kImageHeaderSize + at, usiLength,
                            static_cast<std::uint16_t>(dataAt));
        KV_PUT(pad(PadsToEven(type)));
    }
    // 13: table directory
    const std::uint32_t tableBase =
        type <= 4 ? offset() + 2 * static_cast<std::uint32_t>(dirEntries) + 2 : 0;
    m_Link.m_Header[13] = offset();
    m_Link.m_Header[14] = static_cast<std::uint16_t>(2 * dirEntries);
    for (std::size_t i = 0; i < dirEntries; ++i) {
        std::uint8_t e[2];
        const std::uint16_t v = m_TableDirectory[i];
        KvStoreBE16(e, v == 0xFFFF ? 0 : v + tableBase);
        KV_PUT(PutImageBytes(e, 2));
    }
    // 14-15: type 7 places its code last; every type keeps a checksum place that ends the body
    if (g) {
        KV_PUT(pad(true));
        if (codeOffset != offset())
            return MSG_CODE_TOO_LONG; // the precomputed code offset went wrong: no image
        // Trace addresses were relative to the merged code; on type 7 that code now begins this
        // far into the body. On other types it begins the body, so they need no shift.
        const std::uint32_t shift = m_Link.m_nBodyLength;
        if (TraceClass* trace = GetTheTraceClass())
            for (int i = 0; i < trace->GetCount(); ++i)
                (*trace)[i].address += shift;
        KV_PUT(PutImageBytes(m_Link.m_MergedCode.data(),
                             static_cast<std::uint32_t>(m_Link.m_MergedCode.size())));
        KV_PUT(pad(true));
        // Leaves room for the two checksum bytes so that the body ends on a multiple of 16: a
        // length of 100 grows to 110, and with the checksum place to 112.
        while ((m_Link.m_nBodyLength + 2) % 16 != 0)
            KV_PUT(PutImageBytes(nullptr, 2));
    }
    KV_PUT(PutImageBytes(nullptr, 2));
    // Type 7 stores the length in units of 16, so 112 is written as 7. The value is taken before
    // any table data is appended and does not include it.
    m_Link.m_Header[4] = static_cast<std::uint16_t>(m_Link.m_nBodyLength / (g ? 16 : 1));
    // 16: table data, in the body for types 0-4, else in the table space
    const std::uint32_t tableLength = static_cast<std::uint32_t>(m_nTableLength);
    if (type <= 4) {
        KV_PUT(PutImageBytes(m_TableData.data(), tableLength));
        KV_PUT(pad(type == 0));
    } else {
        std::memset(space->tableBuffer, 0, kTableSpaceSize);
        std::memcpy(space->tableBuffer, m_TableData.data(), tableLength);
    }
#undef KV_PUT
    // 17: every unit's table exists
    if (!IsLargeCpmType(type)) {
        for (int u = 0; u < m_nUnitCount && u < kMaxUnits; ++u) {
            const std::uint8_t* r = &m_UnitRecords[static_cast<size_t>(u) * 10];
            // Bytes 8 and 9 of a unit record hold its table number, high byte first; FFFF means
            // that the unit has no table.
            const std::uint32_t t = (std::uint32_t(r[8]) << 8) | r[9];
            if (t != 0xFFFF && (t >= dirEntries || m_TableDirectory[t] == 0xFFFF)) {
                const int file = m_nCurFile;
                // The message is reported against the current file, so the unit's own file is put
                // in place for the call and the old one restored afterwards.
                m_nCurFile = m_UnitPositions[static_cast<size_t>(u)].file;
                ReportMessageId(kMsgUnitTableMissing, m_UnitPositions[static_cast<size_t>(u)].line, 0);
                m_nCurFile = file;
                return kMsgUnitTableMissing;
            }
        }
    }
    // 18: header
    m_Link.m_Header[19] =
        static_cast<std::uint16_t>(type >= 5 ? tableLength : m_Link.m_nBodyLength + kImageHeaderSize);
    for (int n = 0; n < 20; ++n)
        SetHeaderWord(m_Link.m_pLinkImage, n, m_Link.m_Header[static_cast<size_t>(n)]);
    // 19: memo image
    KvMemoTabSpace* memo = GetTheMemoTabSpace();
    // A memo space no longer than its header holds no entries and is left as it is.
    if (memo && memo->GetLength() > kImageHeaderSize) {
        const std::size_t j = UsedEntries(m_MemoDirectory, 0);
        const std::uint32_t length = memo->GetLength();
        if (2 * j + length >= KvMemoTabSpace::kSize)
            return MSG_TABLE_TOO_LONG;
        // The directory goes behind the memo data, so the old length is its offset. It is recorded
        // in the header below, and the space's length grows by the directory at the end.
        for (std::size_t i = 0; i < j; ++i)
            KvStoreBE16(memo->m_Data + length + 2 * i, m_MemoDirectory[i]);
        std::memset(memo->m_Data, 0, kImageHeaderSize);
        memo->m_Data[0] = kImageHeaderSize; // little-endian, as the controller has always received it
        KvStoreBE16(memo->m_Data + 26, length);
        KvStoreBE16(memo->m_Data + 28, static_cast<std::uint32_t>(2 * j));
        // Covers the 40 bytes before it, so the words at 26 and 28 must already be stored.
        KvStoreBE16(memo->m_Data + 40, ComputeCrc16(memo->m_Data, 40));
        memo->SetLength(length + 2 * static_cast<std::uint32_t>(j));
    }
    return 0;
}

// Without a successful link the results are emptied and marked as not linked, so no half-built
// image is offered.
void Compiler380::PublishImage(bool linked)
{
    ProgSpaceClass* results = GetTheProgSpace();
    ProgSpaceStr* space = ProgSpaceClass::GetProgSpace();
    if (!results || !space)
        return;
    if (!linked) {
        results->Clear();
        results->SetImage(0, nullptr);
        SetProgramLinked(false);
        return;
    }
    results->Clear();
    results->SetImage(m_Link.m_nBodyLength + kImageHeaderSize,
                      m_nCompiledCpmType >= 5 ? space->tableBuffer : nullptr);
    // Both checksums are formed with the header words swapped; the second swap restores the order
    // in which the image is held.
    SwapProgramHeaderWords(space->image);
    StoreProgramHeaderCrc(space->image);
    StoreProgramCrc(space->image);
    SwapProgramHeaderWords(space->image);
    SetProgramLinked(true);
}
