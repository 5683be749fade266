/*
 * Simulates a controller in memory for the request and answer protocol. Answer picks a handler by
 * service code, and RawFrames feeds unpacked link frames back into Answer. Memory services look an
 * address up in the region table and work on the byte vector behind it, while notepad services
 * address areas inside the register vector or the databox. The command word drives run time,
 * EEPROM programming and online changes, whose busy states count down as the status block is read.
 * Breakpoint services lay slots, Raise methods record breaks in them, and the stream services
 * deliver those breaks in numbered parts.
 */
#include "SimController.h"

#include "platform/commservers/CommServerCodes.h"
#include "kvutils/Crc16.h"
#include "platform/commservers/LinkFrames.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform::commservers {

namespace {

// Writes six bytes, a 32-bit address and a 16-bit length, both high byte first, over space that
// must already exist. The length is cut to 16 bits, so 0x10000 would be stored as 0; a caller with
// a larger area has to pass it in bigger units.
void PutPair(std::vector<std::uint8_t>& v, std::size_t off, std::uint32_t address, std::uint32_t length)
{
    KvStoreBE32(v.data() + off, address);
    KvStoreBE16(v.data() + off + 4, static_cast<std::uint16_t>(length));
}
// Appends the check value so that the CRC over the whole record is 0.
void SealWithCrc(std::vector<std::uint8_t>& v)
{
    // The last two bytes of the record are overwritten, not added, so the caller sizes the record
    // with them included. In the 68-byte memory map the CRC covers bytes 0 to 65 and lands in 66
    // and 67.
    const std::uint16_t crc = ComputeCrc16(v.data(), v.size() - 2);
    KvStoreBE16(v.data() + v.size() - 2, crc);
}
// Six binary bytes from year to second, in UTC, which matches the timegm call in SetClock so that
// a time set by a client reads back unchanged. tm_year counts from 1900, so 2024 is 124 and is
// stored as 24.
void PutTime(std::vector<std::uint8_t>& v, std::size_t off, std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    v[off] = static_cast<std::uint8_t>(tm.tm_year % 100);
    v[off + 1] = static_cast<std::uint8_t>(tm.tm_mon + 1);
    v[off + 2] = static_cast<std::uint8_t>(tm.tm_mday);
    v[off + 3] = static_cast<std::uint8_t>(tm.tm_hour);
    v[off + 4] = static_cast<std::uint8_t>(tm.tm_min);
    v[off + 5] = static_cast<std::uint8_t>(tm.tm_sec);
}
// Run time is measured on the steady clock, so a change of the host's wall clock can't make an
// interval jump or turn negative.
std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
SimAnswer Reply(std::vector<std::uint8_t> bytes) { return SimAnswer{0, 0, std::move(bytes)}; }
// An answer fails in two separate ways: a communication code, or a rejection given by the service
// itself. Both must be zero before the reply bytes may be used.
bool Failed(const SimAnswer& a) { return a.code != 0 || a.rejection != 0; }

constexpr std::uint32_t kReadLimit = 243; // most data bytes one reply carries
constexpr std::size_t kMaxNotepadEntries = 57;

} // namespace

SimController::SimController(const SimControllerConfig& config) : config_(config)
{
    // Only an empty text is replaced; letter B then gives SIM-B.
    if (config_.systemText.empty())
        config_.systemText = std::string("SIM-") + config_.letter;
    // The lower bound matters for the allocation further down, where a negative size cast to
    // size_t would become enormous.
    config_.databoxKiB = std::clamp(config_.databoxKiB, 0, 16384);

    const bool big = config_.letter == 'C' || config_.letter == 'G';
    if (big) {
        // Five start offsets into registers_, then the five sizes. The areas adjoin: 0x4000 + 6144
        // is 0x5800, and the last one ends at 24576 + 40956 = 65532, inside the 65536 bytes of
        // registers_. Changed numbers must keep that end in range, because accesses are checked
        // against the area size alone.
        areas_ = {0, 0x2000, 0x4000, 0x5800, 0x6000, 8192, 8192, 6144, 2048, 40956};
    } else {
        // The smaller series share one set of start offsets and differ only in sizes, so shorter
        // areas leave gaps between them. A notepad request into a gap is refused by its area size,
        // though a plain memory read of the registers reaches it.
        std::uint32_t r = 8192;
        std::uint32_t xy = 128;
        switch (config_.letter) {
        case 'A': r = 4096; break;
        case 'S': r = 512; break;
        case 'M':
        case 'E': r = 256; xy = 16; break;
        default: break;
        }
        areas_ = {0, 128, 256, 384, 640, xy, xy, 64, 256, r};
    }

    // Each vector must be at least as long as the size its entry in regions_ gives, since memory
    // reads and writes check the region's size and not the vector's.
    registers_.assign(0x10000, 0);
    program_.assign(ProgramSize(), 0);
    memo_.assign(MemoTablesPresent() ? simaddr::MemoTablesSize : 0, 0);
    onlineCode_.assign(simaddr::OnlineCodeSize, 0);
    changeBuffer_.assign(simaddr::ChangeBufferSize, 0);
    // Erased flash reads as all ones.
    flash_.assign(simaddr::FlashSize, 0xFF);
    databox_.assign(static_cast<std::size_t>(config_.databoxKiB) * 1024, 0);
    selR_.assign(98, 0);
    selW_.assign(98, 0);
    selD_.assign(98, 0);
    debugCtrl_.assign(20, 0);
    breakBuf_.assign(simaddr::BreakBufSize, 0);
    traceBuf_.assign(simaddr::TraceBufSize, 0);
    // Needs areas_ to be set already, because the notepad map copies a start and a size from it.
    BuildStaticRecords();
    // With an empty password the controller starts unlocked and stays so, as WritePassword then
    // returns before it touches the lock.
    locked_ = !config_.password.empty();
    // Kept as host time and shifted by clockOffset_ only when reported, so setting the controller
    // clock moves the reported start time along with the current time.
    startHostTime_ = std::time(nullptr);

    using namespace simaddr;
    // The table points at the vector members, not at their data, so a vector may be refilled or
    // reassigned but must keep its length. A null pointer marks a region whose bytes are produced
    // on request; code that reaches for the bytes has to handle the status block and the flash
    // status first. The flag tells whether the memory write service may change the region.
    regions_ = {
        {NotepadMap, 58, false, &notepadMap_},
        {IoMap, 98, false, &ioMap_},
        {DebugMap, 30, false, &debugMap_},
        {SelR, 98, true, &selR_},
        {SelW, 98, true, &selW_},
        {Status, StatusSize, false, nullptr},
        {Descriptor, 272, false, &descriptor_},
        {Modules, ModulesSize, false, &modules_},
        {SelD, 98, true, &selD_},
        {DebugCtrl, 20, true, &debugCtrl_},
        {RelayBpMap, 106, false, &relayBpMap_},
        {BreakBuf, BreakBufSize, false, &breakBuf_},
        {TraceBuf, TraceBufSize, false, &traceBuf_},
        {FlashStatus, 1, false, nullptr},
        {NotepadBase, 0x10000, true, &registers_},
        {Program, static_cast<std::uint32_t>(program_.size()), true, &program_},
        {OnlineCode, OnlineCodeSize, true, &onlineCode_},
        {ChangeBuffer, ChangeBufferSize, true, &changeBuffer_},
    };
    if (!memo_.empty())
        regions_.push_back({MemoTables, MemoTablesSize, true, &memo_});
}

bool SimController::MemoTablesPresent() const
{
    return config_.letter == 'B' || config_.letter == 'C' || config_.letter == 'G';
}

// Both the vector and its region take this size. 0xF000 still fits a 16-bit length field, 0x10000
// doesn't, which is why letter G states program lengths in units of 16 bytes.
std::uint32_t SimController::ProgramSize() const { return config_.letter == 'G' ? 0x10000 : 0xF000; }

void SimController::BuildStaticRecords()
{
    using namespace simaddr;
    // Only the base address and one area's start and size are filled in; the other fields stay
    // zero. The start is an offset from NotepadBase, where registers_ is mapped.
    notepadMap_.assign(58, 0);
    KvStoreBE32(notepadMap_.data(), NotepadBase);
    KvStoreBE16(notepadMap_.data() + 18, areas_.d);
    KvStoreBE16(notepadMap_.data() + 20, areas_.sizeD);

    ioMap_.assign(98, 0);
    // The map is a count followed by six-byte pairs, so 16 entries fill it exactly: 2 + 16 * 6 =
    // 98. ModuleCount reads this count back, so the map is the only place where the number of
    // modules is kept.
    KvStoreBE16(ioMap_.data(), 1);
    PutPair(ioMap_, 2, Descriptor, 272);

    descriptor_.assign(272, 0);
    KvStoreBE16(descriptor_.data() + 18, 1); // kind below 3 and byte 78 not 127: EEPROM may be programmed
    modules_.assign(ModulesSize, 0);

    debugMap_.assign(30, 0);
    // Five pairs of six bytes fill the 30-byte record. The order of the pairs is part of the
    // layout, as nothing in the record names them.
    PutPair(debugMap_, 0, RelayBpMap, 106);
    PutPair(debugMap_, 6, SelD, 98);
    PutPair(debugMap_, 12, BreakBuf, BreakBufSize);
    PutPair(debugMap_, 18, TraceBuf, TraceBufSize);
    PutPair(debugMap_, 24, DebugCtrl, 20);

    relayBpMap_.assign(106, 0);
    KvStoreBE16(relayBpMap_.data(), 106);
    KvStoreBE16(relayBpMap_.data() + 2, RelayBreakBufSize);
}

std::vector<std::uint8_t> SimController::MemoryMap() const
{
    using namespace simaddr;
    std::vector<std::uint8_t> m(68, 0);
    m[0] = 68;
    const std::size_t n = std::min<std::size_t>(config_.systemText.size(), 16);
    // At most 16 characters go to bytes 1 to 16. Byte 17 is left zero, so even a text cut to full
    // length is followed by a zero byte.
    std::memcpy(&m[1], config_.systemText.data(), n);
    // For letter G the length is in units of 16 bytes: 0x10000 / 16 = 0x1000. The byte count
    // itself would be cut to 0 by the 16-bit field.
    PutPair(m, 18, Program, config_.letter == 'G' ? 0x1000 : ProgramSize());
    PutPair(m, 24, NotepadMap, 58);
    PutPair(m, 30, IoMap, 98);
    PutPair(m, 36, DebugMap, 30);
    PutPair(m, 42, SelR, 98);
    PutPair(m, 48, SelW, 98);
    PutPair(m, 54, Status, StatusSize);
    // Without memo tables the pair stays all zero.
    if (MemoTablesPresent())
        PutPair(m, 60, MemoTables, MemoTablesSize);
    SealWithCrc(m);
    return m;
}

SimAnswer SimController::Ident() const
{
    const bool big = config_.letter == 'C' || config_.letter == 'G';
    // The reply starts with four length bytes, followed by the four texts without separators or
    // terminators. For letter B the first two lengths are 7 and 16, so the second text starts at
    // byte 4 + 7 = 11.
    const std::string texts[4] = {std::string(big ? "SIM240" : "SIM380") + config_.letter, "Korvel simulator",
                                  config_.versionA, config_.versionB};
    std::vector<std::uint8_t> r(4, 0);
    for (int i = 0; i < 4; ++i) {
        r[i] = static_cast<std::uint8_t>(texts[i].size());
        r.insert(r.end(), texts[i].begin(), texts[i].end());
    }
    return Reply(std::move(r));
}

bool SimController::SetModules(const std::vector<SimModule>& modules)
{
    using namespace simaddr;
    // The limit of 16 is what the I/O map has room for.
    if (modules.empty() || modules.size() > 16)
        return false;
    std::size_t total = 0;
    // All modules are checked before anything is cleared, so a refused list leaves the previous
    // modules in place. The 0xFFFF bound keeps each length within its 16-bit field in the map.
    for (const SimModule& m : modules) {
        if (m.descriptor.size() != 272 || m.descriptor.size() + m.extra.size() > 0xFFFF)
            return false;
        total += m.descriptor.size() + m.extra.size();
    }
    if (total > ModulesSize)
        return false;
    std::fill(modules_.begin(), modules_.end(), 0);
    std::fill(ioMap_.begin(), ioMap_.end(), 0);
    KvStoreBE16(ioMap_.data(), static_cast<std::uint16_t>(modules.size()));
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const SimModule& m = modules[i];
        std::copy(m.descriptor.begin(), m.descriptor.end(), modules_.begin() + at);
        std::copy(m.extra.begin(), m.extra.end(), modules_.begin() + at + 272);
        const auto length = static_cast<std::uint32_t>(m.descriptor.size() + m.extra.size());
        // Modules lie back to back in modules_. With 28 extra bytes in each of two modules, the
        // first pair sits at map offset 2 with length 300, and the second at offset 8 with address
        // Modules + 300. This replaces the constructor's single entry, which pointed at the
        // separate descriptor record.
        PutPair(ioMap_, 2 + 6 * i, Modules + at, length);
        at += length;
    }
    return true;
}

int SimController::ModuleCount() const { return KvLoadBE16(ioMap_.data()); }

std::uint16_t SimController::StateWord() const
{
    std::uint16_t w = 0x8000; // EEPROM writable
    if (cw_ & 0x80)
        w |= 0x80;
    if (cw_ & 0x40)
        w |= 0x40;
    if (error_)
        w |= 0x01;
    return w;
}

std::time_t SimController::ControllerTime() const { return std::time(nullptr) + clockOffset_; }

// Closes the running interval and opens a new one if the RUN bit is set; -1 in runSinceMs_ means
// no interval is open. Running since 1000 and called at 1500, it adds 500 ms and continues from
// 1500. Whoever changes bit 0x80 of cw_ must call this, or stopped time would be counted as run
// time.
void SimController::UpdateRunTime()
{
    const std::int64_t now = NowMs();
    if (runSinceMs_ >= 0)
        runTicks_ += static_cast<std::uint32_t>(now - runSinceMs_);
    runSinceMs_ = (cw_ & 0x80) ? now : -1;
}

std::vector<std::uint8_t> SimController::StatusBlock() const
{
    std::vector<std::uint8_t> b(simaddr::StatusSize, 0);
    KvStoreBE16(b.data(), cw_);
    // Takes over the run, 0x40 and error bits only. The EEPROM bit 0x8000 of the state word is
    // left out, and the two busy bits are added from their counters.
    std::uint16_t bits = StateWord() & 0x00C1;
    if (eepromBusyReads_ > 0)
        bits |= 0x0100;
    if (onlineBusyReads_ > 0)
        bits |= 0x1000;
    KvStoreBE16(b.data() + 2, bits);
    // The layer leaves the progress in wire order, so it travels in memory order.
    const std::uint16_t progress = eepromBusyReads_ > 0 ? static_cast<std::uint16_t>(4 - eepromBusyReads_) : 0;
    // The three busy reads give the progress values 1, 2 and 3, then 0 when programming has ended.
    KvStoreLE16(b.data() + 4, progress);
    // Without an error so far the six time bytes stay zero. Otherwise the stored host time is
    // shown in controller time.
    if (lastErrorTime_)
        PutTime(b, 6, lastErrorTime_ + clockOffset_);
    KvStoreBE16(b.data() + 12, errorTop_);
    // The eight entries take bytes 14 to 45 in storage order, not by age; errorTop_ before them
    // tells which entry is the newest.
    for (int i = 0; i < 8; ++i) {
        b[14 + 4 * i] = errors_[i].code;
        b[15 + 4 * i] = errors_[i].subCode;
        KvStoreBE16(b.data() + 16 + 4 * i, errors_[i].value);
    }
    b[46] = static_cast<std::uint8_t>(ModuleCount());
    PutTime(b, 48, startHostTime_ + clockOffset_);
    PutTime(b, 54, ControllerTime());
    // Adds the interval still open without closing it, since this method must not change the
    // object. Peek can therefore call it at any time and still see current run time.
    std::uint32_t ticks = runTicks_;
    if (runSinceMs_ >= 0)
        ticks += static_cast<std::uint32_t>(NowMs() - runSinceMs_);
    KvStoreBE32(b.data() + 60, ticks);
    KvStoreBE32(b.data() + 64, loopShortest_);
    KvStoreBE32(b.data() + 68, loopLongest_);
    KvStoreBE32(b.data() + 72, loopLast_);
    KvStoreBE16(b.data() + 76, 1000);
    KvStoreBE32(b.data() + 104, messagesOk_);
    KvStoreBE32(b.data() + 108, messagesFailed_);
    return b; // the password block (95-103) stays zero
}

// A range must lie wholly within one region; it can't run on into a neighbour. Comparing
// differences instead of sums avoids overflow near the top of the address space. In a 30-byte
// region, offset 10 with count 20 is accepted and count 21 gives null.
const SimController::Region* SimController::FindRegion(std::uint32_t address, std::uint32_t count) const
{
    for (const Region& r : regions_) {
        if (address >= r.base && address - r.base < r.size)
            return count <= r.size - (address - r.base) ? &r : nullptr;
    }
    return nullptr;
}

// Reads without the effects a service read has: no busy counter moves and the password lock isn't
// consulted. The flash status has no bytes behind it and gives false.
bool SimController::Peek(std::uint32_t address, std::uint32_t count, std::vector<std::uint8_t>& out) const
{
    const Region* r = FindRegion(address, count);
    if (!r)
        return false;
    if (r->base == simaddr::Status) {
        const auto b = StatusBlock();
        out.assign(b.begin() + (address - r->base), b.begin() + (address - r->base) + count);
        return true;
    }
    if (!r->bytes)
        return false;
    const auto* p = r->bytes->data() + (address - r->base);
    out.assign(p, p + count);
    return true;
}

// Ignores the writable flag, so read-only records can be set up too. Unlike WriteMemory it doesn't
// restart the program pointer stop when the debug control record changes, but it does count a new
// program generation.
bool SimController::Poke(std::uint32_t address, std::span<const std::uint8_t> data)
{
    const Region* r = FindRegion(address, static_cast<std::uint32_t>(data.size()));
    if (!r || !r->bytes)
        return false;
    std::copy(data.begin(), data.end(), r->bytes->begin() + (address - r->base));
    if (r->base == simaddr::Program)
        ++programGeneration_;
    return true;
}

SimAnswer SimController::ReadMemory(std::uint32_t address, std::uint32_t count)
{
    // A count of zero is refused here, because FindRegion would accept it.
    if (count == 0 || count > kReadLimit)
        return SimAnswer::Reject(reject::BadForm);
    const Region* r = FindRegion(address, count);
    if (!r)
        return SimAnswer::Reject(reject::OutOfMemory);
    if (r->base == simaddr::Status)
        return ReadStatusBlock(address - r->base, count);
    if (r->base == simaddr::FlashStatus) {
        std::uint8_t b = flashStatus_;
        // WriteFlash sets two busy reads, so a poller sees 0x44 twice and then the final status.
        // The region is one byte long, so the count can only be 1 here.
        if (flashBusyReads_ > 0) {
            --flashBusyReads_;
            b = 0x44;
        }
        return Reply({b});
    }
    const auto* p = r->bytes->data() + (address - r->base);
    return Reply(std::vector<std::uint8_t>(p, p + count));
}

SimAnswer SimController::WriteMemory(std::uint32_t address, std::span<const std::uint8_t> data)
{
    const auto count = static_cast<std::uint32_t>(data.size());
    if (count == 0)
        return SimAnswer::Reject(reject::BadForm);
    const Region* r = FindRegion(address, count);
    if (!r)
        return SimAnswer::Reject(reject::OutOfMemory);
    // The password is the only part of the status block that can be written. This test comes
    // before the writable flag, which is false for that region.
    if (r->base == simaddr::Status)
        return WritePassword(address - r->base, data);
    if (!r->writable)
        return SimAnswer::Reject(reject::ReadOnly);
    std::copy(data.begin(), data.end(), r->bytes->begin() + (address - r->base));
    if (r->base == simaddr::Program)
        ++programGeneration_;
    // Any write into the debug control record counts as a new request, even one that covers part
    // of it or repeats the old bytes.
    if (r->base == simaddr::DebugCtrl)
        UpdateProgramPointerStop(true);
    return {};
}

SimAnswer SimController::ReadStatusBlock(std::uint32_t offset, std::uint32_t count)
{
    // While locked, only the first 12 bytes can be read. A refused read returns before the
    // countdown below, so busy states don't advance.
    if (locked_ && offset + count > 12)
        return SimAnswer::Fail(code::AccessDenied);
    // Some series refuse the status during EEPROM programming, but the refused read still counts
    // down. With three busy reads such a controller fails three times and answers the fourth. When
    // the count reaches zero, bit 0x0100 leaves cw_, which lets the next command word with that
    // bit make a rising edge again.
    const bool refuse = eepromBusyReads_ > 0 && !SeriesAOrB();
    SimAnswer a;
    if (refuse) {
        a = SimAnswer::Fail(code::NotAvailableNow);
    } else {
        UpdateRunTime();
        const auto b = StatusBlock();
        a = Reply(std::vector<std::uint8_t>(b.begin() + offset, b.begin() + offset + count));
    }
    // Busy states last a number of status reads, so pollers see them and then see them end.
    if (eepromBusyReads_ > 0 && --eepromBusyReads_ == 0)
        cw_ &= static_cast<std::uint16_t>(~0x0100);
    if (onlineBusyReads_ > 0)
        --onlineBusyReads_;
    return a;
}

SimAnswer SimController::WritePassword(std::uint32_t offset, std::span<const std::uint8_t> data)
{
    // Offset and length together must stay within the nine bytes of the password block; a write
    // that touches anything else in the status block is refused as read-only.
    if (offset < simaddr::PasswordOffset || offset + data.size() > simaddr::PasswordOffset + 9)
        return SimAnswer::Reject(reject::ReadOnly);
    // Partial writes add up: bytes from earlier writes stay, and the whole block is compared after
    // each one.
    std::copy(data.begin(), data.end(), passwordBlock_.begin() + (offset - simaddr::PasswordOffset));
    if (config_.password.empty())
        return {};
    std::array<std::uint8_t, 9> expected;
    expected.fill(' ');
    const std::string pw = config_.password.substr(0, 8);
    // The password is cut to eight characters and right-aligned among spaces. One of three
    // characters lies at indexes 5 to 7, with spaces at 0 to 4 and the zero byte at 8.
    std::copy(pw.begin(), pw.end(), expected.begin() + (8 - pw.size()));
    expected[8] = 0;
    // Compared over the whole block, without stopping at the first difference.
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<std::uint8_t>(expected[i] ^ passwordBlock_[i]);
    // The lock follows the latest comparison, so a block that doesn't match locks an open
    // controller again.
    locked_ = diff != 0;
    return {};
}

// The table is a mask word and 16 entries of six bytes, address then length. Mask 0x0005 selects
// entries 0 and 2, at offsets 2 and 14. Data is joined in entry order without separators, and the
// first entry that fails makes its answer the whole result. An empty mask gives an empty
// successful reply.
SimAnswer SimController::SelectionRead(std::uint32_t table)
{
    std::vector<std::uint8_t> t;
    Peek(table, 98, t);
    const std::uint16_t mask = KvLoadBE16(t.data());
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 16; ++i) {
        if (!(mask & (1u << i)))
            continue;
        const std::uint32_t a = KvLoadBE32(t.data() + 2 + 6 * i);
        const std::uint16_t n = KvLoadBE16(t.data() + 6 + 6 * i);
        SimAnswer r = ReadMemory(a, n);
        if (Failed(r))
            return r;
        out.insert(out.end(), r.reply.begin(), r.reply.end());
    }
    return Reply(std::move(out));
}

SimAnswer SimController::SelectionWrite(std::uint32_t table, std::span<const std::uint8_t> data)
{
    // Works on a copy of the table, so a write that lands in the table itself can't change the
    // entries still to come.
    std::vector<std::uint8_t> t;
    Peek(table, 98, t);
    const std::uint16_t mask = KvLoadBE16(t.data());
    std::size_t need = 0;
    for (int i = 0; i < 16; ++i)
        if (mask & (1u << i))
            need += KvLoadBE16(t.data() + 6 + 6 * i);
    // Lengths are summed before the first write, so data of the wrong size changes nothing. A
    // failure later on, such as a read-only address, still leaves the earlier entries written.
    if (need != data.size())
        return SimAnswer::Reject(reject::BadForm);
    std::size_t pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (!(mask & (1u << i)))
            continue;
        const std::uint16_t n = KvLoadBE16(t.data() + 6 + 6 * i);
        SimAnswer r = WriteMemory(KvLoadBE32(t.data() + 2 + 6 * i), data.subspan(pos, n));
        if (Failed(r))
            return r;
        pos += n;
    }
    return {};
}

// Turns an area code and an address counted from the area's start into a pointer, after checking
// the whole range. On failure it returns null and fills err, which callers pass on as their
// answer. The pointer goes straight into registers_ or databox_, so writes through it take effect
// at once.
std::uint8_t* SimController::NotepadData(std::uint8_t area, std::uint32_t address, std::uint32_t length,
                                         SimAnswer& err)
{
    if (length == 0) {
        err = SimAnswer::Reject(reject::BadForm);
        return nullptr;
    }
    if (area & 0x80) {
        // The low seven bits of the area code choose a 64 KiB block of the databox. Area 0x81 with
        // address 0x0010 gives 0x10000 + 0x10 = 0x10010. Only the databox's end is checked, so a
        // range may cross from one block into the next.
        const std::uint32_t offset = (std::uint32_t{area & 0x7Fu} << 16) + address;
        if (offset + length > databox_.size()) {
            err = SimAnswer::Reject(reject::OutOfMemory);
            return nullptr;
        }
        return databox_.data() + offset;
    }
    std::uint32_t start = 0, size = 0;
    switch (area) {
    case 0: start = areas_.x; size = areas_.sizeX; break;
    case 1: start = areas_.y; size = areas_.sizeY; break;
    case 2: start = areas_.s; size = areas_.sizeS; break;
    case 3: start = areas_.r; size = areas_.sizeR; break;
    default:
        err = SimAnswer::Reject(reject::BadForm);
        return nullptr;
    }
    if (address + length > size) {
        err = SimAnswer::Reject(reject::OutOfMemory);
        return nullptr;
    }
    return registers_.data() + start + address;
}

SimAnswer SimController::ReadNotepad(std::span<const std::uint8_t> request)
{
    // This exact request asks for the databox size in KiB, answered low byte first. It has to be
    // caught before the loop, which would refuse its zero length.
    if (request.size() == 4 && request[0] == 0x80 && request[1] == 0 && request[2] == 0 && request[3] == 0) {
        const auto kib = static_cast<std::uint16_t>(config_.databoxKiB);
        std::vector<std::uint8_t> out;
        KvAppendLE(out, 2, kib);
        return Reply(std::move(out));
    }
    if (request.empty() || request.size() % 4 != 0 || request.size() / 4 > kMaxNotepadEntries)
        return SimAnswer::Reject(reject::BadForm);
    std::vector<std::uint8_t> out;
    // Each entry is an area code, an address with the low byte first, and a length. One bad entry
    // fails the whole request, and nothing gathered so far is returned.
    for (std::size_t i = 0; i < request.size(); i += 4) {
        SimAnswer err;
        const std::uint8_t* p =
            NotepadData(request[i], KvLoadLE16(request.data() + i + 1), request[i + 3], err);
        if (!p)
            return err;
        out.insert(out.end(), p, p + request[i + 3]);
    }
    if (out.size() > kReadLimit)
        return SimAnswer::Reject(reject::BadForm);
    return Reply(std::move(out));
}

SimAnswer SimController::WriteNotepad(std::span<const std::uint8_t> request)
{
    // Takes exactly one entry with at least one data byte, whose length byte must match the data
    // that follows.
    if (request.size() < 5 || request[3] != request.size() - 4)
        return SimAnswer::Reject(reject::BadForm);
    SimAnswer err;
    std::uint8_t* p = NotepadData(request[0], KvLoadLE16(request.data() + 1), request[3], err);
    if (!p)
        return err;
    std::copy(request.begin() + 4, request.end(), p);
    return {};
}

// Bit entries: area, bit address (low byte first), number of bits; the bits travel packed, lowest first.
SimAnswer SimController::ReadBits(std::span<const std::uint8_t> request)
{
    if (request.empty() || request.size() % 4 != 0 || request.size() / 4 > kMaxNotepadEntries)
        return SimAnswer::Reject(reject::BadForm);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < request.size(); i += 4) {
        const std::uint32_t bit = KvLoadLE16(request.data() + i + 1);
        const std::uint32_t n = request[i + 3];
        SimAnswer err;
        // The byte count has to include the bits before the first one wanted. Bit 13 with 6 bits
        // starts in byte 1 at bit 5 and needs (5 + 6 + 7) / 8 = 2 bytes. A count of zero bits is
        // passed as zero length, which NotepadData refuses.
        const std::uint8_t* p = NotepadData(request[i], bit / 8, n ? (bit % 8 + n + 7) / 8 : 0, err);
        if (!p)
            return err;
        // Every entry starts on a fresh byte of the reply, and unused high bits are zero.
        std::vector<std::uint8_t> packed((n + 7) / 8, 0);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t b = bit % 8 + k;
            if (p[b / 8] >> (b % 8) & 1)
                packed[k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return Reply(std::move(out));
}

SimAnswer SimController::WriteBits(std::span<const std::uint8_t> request)
{
    if (request.size() < 5)
        return SimAnswer::Reject(reject::BadForm);
    const std::uint32_t bit = KvLoadLE16(request.data() + 1);
    const std::uint32_t n = request[3];
    // The data must have exactly the bytes the bits need: 9 bits take 2 bytes, so the request is 6
    // bytes long.
    if (n == 0 || request.size() != 4 + (n + 7) / 8)
        return SimAnswer::Reject(reject::BadForm);
    SimAnswer err;
    std::uint8_t* p = NotepadData(request[0], bit / 8, (bit % 8 + n + 7) / 8, err);
    if (!p)
        return err;
    // Bits are set or cleared one by one, so neighbours sharing the first or last byte keep their
    // values.
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t b = bit % 8 + k;
        const auto m = static_cast<std::uint8_t>(1u << (b % 8));
        if (request[4 + k / 8] >> (k % 8) & 1)
            p[b / 8] |= m;
        else
            p[b / 8] &= static_cast<std::uint8_t>(~m);
    }
    return {};
}

SimAnswer SimController::ReadFlash(std::span<const std::uint8_t> request)
{
    if (request.size() != 5 || request[0] == 0)
        return SimAnswer::Reject(reject::BadForm);
    const std::uint32_t a = KvLoadBE32(request.data() + 1);
    // The address is tested first so that the subtraction can't wrap; adding the length to a
    // 32-bit address near its limit could.
    if (a > flash_.size() || request[0] > flash_.size() - a)
        return SimAnswer::Reject(reject::OutOfMemory);
    return Reply(std::vector<std::uint8_t>(flash_.begin() + a, flash_.begin() + a + request[0]));
}

SimAnswer SimController::WriteFlash(std::span<const std::uint8_t> request)
{
    if (request.size() < 6 || request[0] != request.size() - 5)
        return SimAnswer::Reject(reject::BadForm);
    const std::uint32_t a = KvLoadBE32(request.data() + 1);
    if (a > flash_.size() || request[0] > flash_.size() - a)
        return SimAnswer::Reject(reject::OutOfMemory);
    std::copy(request.begin() + 5, request.end(), flash_.begin() + a);
    flashBusyReads_ = 2;
    // The prepared fault shows in the status of one write only and is then used up. The data is
    // stored in either case.
    flashStatus_ = flashFault_ ? 0x11 : 0x00;
    flashFault_ = false;
    return {};
}

SimAnswer SimController::SetCommandWord(std::uint16_t cw)
{
    const std::uint16_t old = cw_;
    // Bit 15 is never kept in the command word; StateWord sets its own bit 15.
    cw &= 0x7FFF;
    // Handled before the EEPROM step, so an error raised by a prepared fault in the same call
    // isn't cleared at once.
    if (cw & 0x01) { // clear the error; a one-shot request
        error_ = false;
        cw &= static_cast<std::uint16_t>(~0x01);
    }
    if (cw & 0x20) { // clear the outputs
        std::fill_n(registers_.begin() + areas_.y, areas_.sizeY, 0);
        cw &= static_cast<std::uint16_t>(~0x20);
    }
    if ((cw & 0x0100) && !(old & 0x0100)) { // EEPROM programming starts on the rising edge
        // The copy is taken at the edge. The bit stays in cw_ until the status reads have counted
        // down, so sending it again meanwhile doesn't start programming a second time.
        eeprom_ = program_;
        eepromBusyReads_ = 3;
        if (eepromFault_) {
            error_ = true;
            eepromFault_ = false;
        }
    }
    // No edge is needed here: the bit is removed before the word is stored, so each command word
    // that carries it applies the change once.
    if (cw & 0x1000) {
        ApplyOnlineChange();
        cw &= static_cast<std::uint16_t>(~0x1000);
    }
    cw_ = cw;
    if ((old ^ cw_) & 0x80) {
        cw_ = old; // account the run time up to now under the old mode
        UpdateRunTime();
        cw_ = cw;
        UpdateRunTime();
        if (cw_ & 0x80) {
            runEdge_ = true;
            runRestartBits_ = cw_ & 0x18;
        }
    }
    // A new RUN or a newly armed stop starts a new stop at the program pointer.
    UpdateProgramPointerStop(((cw_ & ~old) & 0x86) != 0);
    return {};
}

// A new write of the debug control record, a RUN or a newly armed stop or trace clears the old stop
// and trace; the running program (SimDebugger) reaches the new program pointer.
void SimController::UpdateProgramPointerStop(bool restart)
{
    // Counts up on every command word as well, whether or not anything is restarted, so a new
    // value doesn't by itself mean that the old stop was cleared.
    ++debugGeneration_;
    if (restart) {
        breakBuf_[1] &= static_cast<std::uint8_t>(~0x08);
        std::fill_n(traceBuf_.begin(), 240, 0);
    }
}

std::uint16_t SimController::DebugControlWord(int offset) const
{
    // An offset whose two bytes don't lie within the 20-byte record gives 0 instead of reading
    // past it.
    return offset >= 0 && offset + 2 <= 20 ? KvLoadBE16(debugCtrl_.data() + offset) : 0;
}

bool SimController::EightStackValues() const { return (KvLoadBE16(debugCtrl_.data() + 2) & 0x0002) != 0; }

// ttracebuf on the wire: length, flags (bit 3 data present, bits 0-2 stop word 0), the kind mask
// (clear: a code-address word), then the entries big-endian.
void SimController::WriteOlderTrace(std::span<const std::uint16_t> entries, std::span<const bool> marked)
{
    // The limit follows from the 16-byte header: 14 mask bytes hold 112 bits. A full trace is 16 +
    // 2 * 112 = 240 bytes, which still fits the length byte. Surplus entries are dropped from the
    // end, and entries without a mark keep a clear mask bit.
    const std::size_t n = std::min<std::size_t>(entries.size(), 112);
    std::fill_n(traceBuf_.begin(), 240, 0);
    traceBuf_[0] = static_cast<std::uint8_t>(16 + 2 * n);
    traceBuf_[1] = 0x08;
    for (std::size_t i = 0; i < n; ++i) {
        if (i < marked.size() && marked[i])
            traceBuf_[2 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        KvStoreBE16(traceBuf_.data() + 16 + 2 * i, entries[i]);
    }
}

// Copies an operand out and, unlike NotepadData, changes nothing and also reaches the memo tables
// as area 112. It returns false for an unknown area or a range past its end and leaves out
// untouched.
bool SimController::ReadConditionOperand(std::uint8_t area, std::uint32_t address, std::uint32_t bytes,
                                         std::uint8_t* out) const
{
    std::uint32_t base = 0, size = 0;
    const std::vector<std::uint8_t>* from = &registers_;
    switch (area) {
    case 0: base = areas_.x, size = areas_.sizeX; break;
    case 1: base = areas_.y, size = areas_.sizeY; break;
    case 2: base = areas_.s, size = areas_.sizeS; break;
    case 3: base = areas_.r, size = areas_.sizeR; break;
    case 112:
        if (!MemoTablesPresent())
            return false;
        from = &memo_, size = static_cast<std::uint32_t>(memo_.size());
        break;
    default:
        if (!(area & 0x80) || databox_.empty())
            return false;
        from = &databox_;
        base = std::uint32_t{area & 0x7Fu} << 16;
        // A block past the databox's end gets size 0 instead of a wrapped difference. With 96 KiB,
        // area 0x81 starts at 65536 and has 32768 bytes left.
        size = static_cast<std::uint32_t>(databox_.size()) > base ? static_cast<std::uint32_t>(databox_.size()) - base : 0;
        break;
    }
    if (address > size || bytes > size - address)
        return false;
    std::copy_n(from->begin() + base + address, bytes, out);
    return true;
}

// tbreakbuf: word 0 (bit 3 a break, bit 4 eight stack values, chosen by debug control word 2 bit 1),
// word 1 the code position, the stack values (32-bit for series C and G, else 16-bit; those given,
// the rest zero), then the data of the debug table's used entries in entry order.
bool SimController::FillContextBreak(std::uint16_t position, std::span<const std::uint8_t> stack)
{
    const bool eight = (KvLoadBE16(debugCtrl_.data() + 2) & 0x0002) != 0;
    const std::size_t width = (config_.letter == 'C' || config_.letter == 'G') ? 4 : 2;
    const std::size_t stackBytes = (eight ? 8 : 1) * width;
    if (stack.size() > stackBytes)
        return false;
    // The data is collected and measured before breakBuf_ is cleared, so when false is returned
    // the previous break is still intact. Peek is used so that watching the status block doesn't
    // advance a busy state.
    std::vector<std::uint8_t> data;
    const std::uint16_t mask = KvLoadBE16(selD_.data());
    for (int i = 0; i < 16; ++i) {
        if (!(mask & (1u << i)))
            continue;
        std::vector<std::uint8_t> part;
        if (!Peek(KvLoadBE32(selD_.data() + 2 + 6 * i), KvLoadBE16(selD_.data() + 6 + 6 * i), part))
            return false;
        data.insert(data.end(), part.begin(), part.end());
    }
    if (4 + stackBytes + data.size() > breakBuf_.size())
        return false;
    std::fill(breakBuf_.begin(), breakBuf_.end(), 0);
    breakBuf_[1] = static_cast<std::uint8_t>(0x08 | (eight ? 0x10 : 0));
    KvStoreBE16(breakBuf_.data() + 2, position);
    std::copy(stack.begin(), stack.end(), breakBuf_.begin() + 4);
    // The data's place depends on the room reserved for the stack, not on how many values were
    // given. Eight 32-bit values take 32 bytes, so the data starts at byte 36.
    std::copy(data.begin(), data.end(), breakBuf_.begin() + 4 + static_cast<std::ptrdiff_t>(stackBytes));
    return true;
}

std::uint32_t SimController::ProgramChecksum() const
{
    // The last two bytes of the program code, as the program map places it.
    if (program_.size() < 42 || KvLoadBE16(program_.data()) != 42)
        return 0;
    // Byte 6 holds the start of the code and byte 8 its length, which letter G counts in units of
    // 16. Start 42 and length 100 end at 142, with the checksum at 140; for letter G they end at
    // 42 + 1600 = 1642. A program without such a map, or with an end outside the memory, gives 0.
    const std::uint32_t units = config_.letter == 'G' ? 16u : 1u;
    const std::uint32_t end =
        KvLoadBE16(program_.data() + 6) + std::uint32_t{KvLoadBE16(program_.data() + 8)} * units;
    if (end < 2 || end > program_.size())
        return 0;
    return KvLoadBE16(program_.data() + end - 2);
}

// The code area replaces the program code as far as the code's own program map says (all of the area
// when it has none); a change block that starts with a length other than 2 carries memo tables in
// that many bytes, whose first word is the length in place of the header size 42.
void SimController::ApplyOnlineChange()
{
    // Program bytes beyond the copied length keep their old contents. A mapped length below the
    // header size is ignored, and the whole area is then copied.
    std::size_t codeLength = std::min(onlineCode_.size(), program_.size());
    if (KvLoadBE16(onlineCode_.data()) == 42) {
        const std::uint32_t units = config_.letter == 'G' ? 16u : 1u;
        const std::size_t mapped =
            KvLoadBE16(onlineCode_.data() + 6) + std::size_t{KvLoadBE16(onlineCode_.data() + 8)} * units;
        if (mapped >= 42)
            codeLength = std::min(codeLength, mapped);
    }
    std::copy_n(onlineCode_.begin(), codeLength, program_.begin());
    ++programGeneration_;
    const std::uint16_t m = KvLoadBE16(changeBuffer_.data());
    // The length must also fit both the change block and memo_. Series without memo tables have an
    // empty memo_, so this never holds for them.
    if (m != 2 && m >= 42 && m <= changeBuffer_.size() && m <= memo_.size()) {
        std::copy_n(changeBuffer_.begin(), m, memo_.begin());
        // The first word carried the length during the transfer, so the header size is put back
        // after the copy.
        KvStoreBE16(memo_.data(), 42);
    }
    onlineBusyReads_ = 2;
    // Must come after the copy, as it reads the checksum from the new program. OnlineService holds
    // it back until the two busy reads are over.
    onlineCrc_ = ProgramChecksum();
}

SimAnswer SimController::SetClock(std::span<const std::uint8_t> r)
{
    if (r.size() != 7 || r[0] > 99 || r[1] < 1 || r[1] > 12 || r[2] < 1 || r[2] > 31 || r[3] > 23 || r[4] > 59 ||
        r[5] > 59 || r[6] > 6)
        return SimAnswer::Reject(reject::BadForm);
    std::tm tm{};
    // Two-digit years split at 80: 79 becomes 2079 and 80 becomes 1980.
    tm.tm_year = (r[0] < 80 ? 2000 + r[0] : 1900 + r[0]) - 1900;
    tm.tm_mon = r[1] - 1;
    tm.tm_mday = r[2];
    tm.tm_hour = r[3];
    tm.tm_min = r[4];
    tm.tm_sec = r[5];
    // Only the difference to the host clock is stored, so the controller clock runs on by itself
    // and nothing has to tick.
    clockOffset_ = timegm(&tm) - std::time(nullptr);
    dayOfWeek_ = r[6];
    return {};
}

SimAnswer SimController::ErrorStack() const
{
    std::vector<std::uint8_t> out(34, 0);
    KvStoreBE16(out.data(), errorTop_);
    for (int i = 0; i < 8; ++i) {
        out[2 + 4 * i] = errors_[i].code;
        out[3 + 4 * i] = errors_[i].subCode;
        KvStoreBE16(out.data() + 4 + 4 * i, errors_[i].value);
    }
    return Reply(std::move(out));
}

// Stops by clearing the RUN bit directly, with the run time closed before and after. It bypasses
// SetCommandWord, so the rest of the command word stays as it was. When already stopped, only the
// error is recorded.
void SimController::StopWithError(std::uint8_t code, std::uint8_t subCode, std::uint16_t value)
{
    PushError(code, subCode, value);
    if (cw_ & 0x80) {
        UpdateRunTime();
        cw_ = static_cast<std::uint16_t>(cw_ & ~0x80);
        UpdateRunTime();
    }
}

void SimController::PushError(std::uint8_t code, std::uint8_t subCode, std::uint16_t value)
{
    // The stack is a ring of eight: after index 7 the next error overwrites index 0. errorTop_
    // always names the newest entry, so older ones are found by counting down from it.
    errorTop_ = static_cast<std::uint16_t>((errorTop_ + 1) % 8);
    errors_[errorTop_] = {code, subCode, value};
    error_ = true;
    lastErrorTime_ = std::time(nullptr);
}

SimAnswer SimController::OnlineService(std::span<const std::uint8_t> request)
{
    if (request.size() != 1)
        return SimAnswer::Reject(reject::BadForm);
    // Request 1 tells a client where to write the new code and the change block, with 32-bit
    // lengths and a CRC in the last two of its 22 bytes. Request 2 is polled after the change.
    if (request[0] == 1) {
        std::vector<std::uint8_t> m(22, 0);
        KvStoreBE16(m.data(), 22);
        KvStoreBE32(m.data() + 4, simaddr::OnlineCode);
        KvStoreBE32(m.data() + 8, simaddr::OnlineCodeSize);
        KvStoreBE32(m.data() + 12, simaddr::ChangeBuffer);
        KvStoreBE32(m.data() + 16, simaddr::ChangeBufferSize);
        SealWithCrc(m);
        return Reply(std::move(m));
    }
    if (request[0] == 2) {
        std::vector<std::uint8_t> s(10, 0);
        KvStoreBE16(s.data(), 10);
        // 1 while the change is applied, then the new program checksum.
        KvStoreBE32(s.data() + 6, onlineBusyReads_ > 0 ? 1 : onlineCrc_);
        return Reply(std::move(s));
    }
    return SimAnswer::Reject(reject::BadForm);
}

SimAnswer SimController::StreamPart(std::vector<std::uint8_t>& stream, std::size_t& position, int& lastPart,
                                    std::span<const std::uint8_t> request, std::size_t capacity, bool& complete)
{
    complete = false;
    // The top bit is refused in a request because the reply uses it to say that more parts follow.
    if (request.size() != 1 || request[0] & 0x80)
        return SimAnswer::Reject(reject::BadForm);
    const int part = request[0];
    // Part 0 starts over at any time. Any other part must directly follow the last one delivered,
    // so a lost part can't be asked for again and the client has to restart from 0.
    if (part == 0)
        position = 0;
    else if (part != lastPart + 1)
        return SimAnswer::Reject(reject::State);
    if (capacity < 1)
        return SimAnswer::Fail(code::ShortBuffer);
    // One byte of each reply is the part number. A 500-byte stream with capacity 300 goes out as
    // 242, 242 and 16 bytes under the headers 0x80, 0x81 and 0x02. An empty stream still gives one
    // reply holding just its header.
    const std::size_t chunk = std::min(std::min<std::size_t>(capacity, kReadLimit) - 1, stream.size() - position);
    const bool more = position + chunk < stream.size();
    std::vector<std::uint8_t> r{static_cast<std::uint8_t>(part | (more ? 0x80 : 0))};
    r.insert(r.end(), stream.begin() + position, stream.begin() + position + chunk);
    position += chunk;
    lastPart = part;
    complete = !more;
    return Reply(std::move(r));
}

void SimController::AppendBreakBuffer(std::vector<std::uint8_t>& out, std::uint8_t slotByte, bool hit,
                                      const std::vector<std::uint8_t>& records) const
{
    // Header words big-endian as every header on the wire; the records travel as the controller wrote them.
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t>& r = hit ? records : none;
    // Frames the records with four header bytes and a closing 0xFF, five in all, the same five
    // that the Raise methods allow for in their length checks. Ten bytes for slot 9 with bank 0
    // give 0x09, 0, 0, 10, the records and 0xFF.
    out.push_back(static_cast<std::uint8_t>(slotByte | (hit ? 0x08 : 0)));
    out.push_back(0);
    KvAppendBE(out, 2, r.size());
    out.insert(out.end(), r.begin(), r.end());
    out.push_back(0xFF);
}

// One break buffer per slot from 8 up to the highest laid trace slot, empty ones included; without
// laid trace slots one per record of the relay breakpoint table.
std::vector<std::uint8_t> SimController::BuildRelayStream(std::uint32_t& delivered, bool& byRecords) const
{
    std::vector<std::uint8_t> out;
    delivered = 0;
    byRecords = false;
    const std::uint32_t laid = slotMask_ & 0x00FFFF00u;
    if (laid) {
        // Ends for certain, because at least one of bits 8 to 23 is set.
        int highest = 23;
        while (!(laid & (1u << highest)))
            --highest;
        for (int i = 8; i <= highest; ++i) {
            const bool hit = (slotBreaks_ >> i) & 1u;
            // The slot byte has only three bits for the number, so slots 8 and 16 both send 0. The
            // reader tells them apart by position, which is why empty buffers before the highest
            // slot can't be left out. The bank goes into bits 5 to 7.
            AppendBreakBuffer(out, static_cast<std::uint8_t>((i & 7) | (hit ? slotBank_[i] << 5 : 0)), hit,
                              slotRecords_[i]);
            if (hit)
                delivered |= 1u << i;
        }
        return out;
    }
    const int records = relayTable_.empty() ? 0 : std::min<int>(relayTable_[0], 16);
    byRecords = records > 0;
    for (int i = 0; i < records; ++i) {
        const bool hit = (relayBreaks_ >> i) & 1u;
        AppendBreakBuffer(out, static_cast<std::uint8_t>(i & 7), hit, relayRecords_[i]);
        if (hit)
            delivered |= 1u << i;
    }
    return out;
}

// The trace break buffer of one trap slot: slot 24 when it broke, else the first of 1-7 that broke,
// else the lowest laid trap slot without a break (slot 24 last), else an empty one of slot 24.
std::vector<std::uint8_t> SimController::BuildTraceStream(int& deliveredSlot) const
{
    static constexpr int kOrder[] = {24, 1, 2, 3, 4, 5, 6, 7};
    int slot = -1;
    for (int s : kOrder)
        if ((slotBreaks_ >> s) & 1u) {
            slot = s;
            break;
        }
    // Stays -1 when nothing broke, so the stream of an empty buffer consumes no slot.
    deliveredSlot = slot;
    if (slot < 0) {
        slot = 24;
        for (int s = 1; s <= 7; ++s)
            if ((slotMask_ >> s) & 1u) {
                slot = s;
                break;
            }
    }
    const bool hit = deliveredSlot >= 0;
    // These six bytes, the trace word and its value, come before the buffer and stay zero without
    // a break. RaiseSlotBreak adds the same six to its length check for trap slots.
    std::vector<std::uint8_t> out(6, 0);
    if (hit) {
        KvStoreBE16(out.data(), traceWord_[slot]);
        KvStoreBE32(out.data() + 2, traceValue_[slot]);
    }
    AppendBreakBuffer(out, static_cast<std::uint8_t>((slot == 24 ? 0 : slot) | (hit ? slotBank_[slot] << 5 : 0)), hit,
                      slotRecords_[slot]);
    return out;
}

// A delivered break is consumed; a one-shot request is dropped with it.
void SimController::ConsumeSlotBreaks(std::uint32_t slots)
{
    for (int i = 0; i < 25; ++i) {
        if (!((slots >> i) & 1u))
            continue;
        slotBreaks_ &= ~(1u << i);
        slotRecords_[i].clear();
        // The configuration is decoded from slots_[i], so the flag has to be read before that
        // entry is cleared.
        if (!(SlotConfig(i).Flags & tbrkcfg::STAYS_LAID)) {
            slots_[i].clear();
            slotMask_ &= ~(1u << i);
        }
    }
}

SimAnswer SimController::RelayStreamPart(std::span<const std::uint8_t> request, std::size_t capacity)
{
    // The stream is built only for part 0, so a break raised during the transfer can't change the
    // parts still to come. A preloaded stream is sent as it stands and consumes nothing.
    if (!relayPreloaded_ && request.size() == 1 && request[0] == 0)
        relayStream_ = BuildRelayStream(relayDelivering_, relayByRecords_);
    bool complete = false;
    SimAnswer a = StreamPart(relayStream_, relayPos_, relayPart_, request, capacity, complete);
    // Breaks are consumed only once the last part has been produced; a transfer given up halfway
    // delivers them again from part 0.
    if (complete && !relayPreloaded_) {
        if (relayByRecords_)
            relayBreaks_ &= ~relayDelivering_;
        else
            ConsumeSlotBreaks(relayDelivering_);
        relayDelivering_ = 0;
    }
    return a;
}

SimAnswer SimController::TraceStreamPart(std::span<const std::uint8_t> request, std::size_t capacity)
{
    if (!tracePreloaded_ && request.size() == 1 && request[0] == 0)
        traceStream_ = BuildTraceStream(traceDelivering_);
    bool complete = false;
    SimAnswer a = StreamPart(traceStream_, tracePos_, tracePart_, request, capacity, complete);
    if (complete && !tracePreloaded_ && traceDelivering_ >= 0) {
        ConsumeSlotBreaks(1u << traceDelivering_);
        traceDelivering_ = -1;
    }
    return a;
}

tbrkcfg SimController::SlotConfig(int slot) const
{
    // A slot that was never laid or has been cleared is empty, fails the size test and gives a
    // default configuration.
    if (slot < 0 || slot > 24 || slots_[slot].size() != tbrkcfg::SIZE)
        return {};
    return tbrkcfg::Load(slots_[slot].data(), tbrkcfg::ByteOrder::Big);
}

// Records a break as the running program would and returns false when the controller wouldn't
// report it. The slot must be laid and the controller in RUN; slots 1 to 6 also need bit 0x04 of
// the command word.
bool SimController::RaiseSlotBreak(int slot, std::span<const std::uint8_t> records, std::uint16_t traceWord,
                                   std::uint32_t traceValue, std::uint8_t bank)
{
    if (slot < 0 || slot > 24 || !((slotMask_ >> slot) & 1u) || !(cw_ & 0x80))
        return false;
    if (slot >= 1 && slot <= 6 && !(cw_ & 0x04))
        return false;
    const tbrkcfg cfg = SlotConfig(slot);
    // Slot 0 reports through the break buffer in memory instead of a stream, and the records are
    // then taken as the stack values.
    if (slot == 0)
        return FillContextBreak(static_cast<std::uint16_t>(cfg.CodeAddress), records);
    // Counts what will be sent: 20 record bytes make 31 for slot 3 and 25 for slot 9. A buffer
    // length of 0 in the configuration means no limit from that side, but the records must still
    // fit the 16-bit length.
    const std::size_t whole = records.size() + 5 + (slot <= 7 || slot == 24 ? 6 : 0);
    if (records.size() > 0xFFFF || (cfg.BufferLength != 0 && whole > cfg.BufferLength))
        return false;
    slotRecords_[slot].assign(records.begin(), records.end());
    // Only three bits are kept, because the bank is later shifted into the top of the slot byte.
    slotBank_[slot] = static_cast<std::uint8_t>(bank & 7);
    traceWord_[slot] = traceWord;
    traceValue_[slot] = traceValue;
    slotBreaks_ |= 1u << slot;
    return true;
}

bool SimController::RaiseRelayBreak(int index, std::span<const std::uint8_t> records)
{
    const int count = relayTable_.empty() ? 0 : relayTable_[0];
    if (index < 0 || index >= count || !(cw_ & 0x80) || records.size() + 5 > simaddr::RelayBreakBufSize)
        return false;
    relayRecords_[index].assign(records.begin(), records.end());
    relayBreaks_ |= 1u << index;
    return true;
}

SimAnswer SimController::SetRelayTable(std::span<const std::uint8_t> r)
{
    // An empty table is the count byte alone. Otherwise seven bytes are followed by six per
    // record, so two records make 19.
    if (r.empty() || r[0] > 16 || r.size() != (r[0] == 0 ? 1u : 7u + 6u * r[0]))
        return SimAnswer::Reject(reject::BadForm);
    relayTable_.assign(r.begin(), r.end());
    // Recorded breaks belong to positions in the old table and would be credited to the wrong
    // records of the new one.
    relayBreaks_ = 0;
    ++debugGeneration_;
    return {};
}

SimAnswer SimController::SetBreakpoint(std::span<const std::uint8_t> r)
{
    // One slot number and 156 bytes of configuration, which are stored undecoded until SlotConfig
    // reads them.
    if (r.size() != 157 || r[0] > 24)
        return SimAnswer::Reject(reject::BadForm);
    slots_[r[0]].assign(r.begin() + 1, r.end());
    slotMask_ |= 1u << r[0];
    ++debugGeneration_;
    slotBreaks_ &= ~(1u << r[0]); // a newly laid request starts without a break
    slotRecords_[r[0]].clear();
    // A new step pointer lets a held program go on: the last hold no longer tells where it is.
    if (r[0] == 0)
        breakBuf_[1] &= static_cast<std::uint8_t>(~0x08);
    return {};
}

// Bits that are 0 in the request name the slots to clear. Clearing slot 3 alone takes the bytes F7
// FF FF FF, and four zero bytes clear every slot.
SimAnswer SimController::ClearBreakpoints(std::span<const std::uint8_t> r)
{
    if (r.size() != 4)
        return SimAnswer::Reject(reject::BadForm);
    // The complement of the slot mask, least significant byte first.
    const std::uint32_t mask = ~KvLoadLE32(r.data());
    for (int i = 0; i < 25; ++i)
        if (mask & (1u << i)) {
            slots_[i].clear();
            slotRecords_[i].clear();
        }
    slotMask_ &= ~mask;
    slotBreaks_ &= ~mask;
    ++debugGeneration_;
    return {};
}

void SimController::PreloadBreakBuffer(std::span<const std::uint8_t> bytes)
{
    std::fill(breakBuf_.begin(), breakBuf_.end(), 0);
    // Longer input is cut to the buffer, and shorter input leaves zeros behind it.
    std::copy_n(bytes.begin(), std::min(bytes.size(), breakBuf_.size()), breakBuf_.begin());
}

void SimController::RaiseBreak() { breakBuf_[1] |= 0x08; } // bit 3 of word 0, whose low byte travels second

SimAnswer SimController::Answer(std::uint8_t service, std::span<const std::uint8_t> request, std::size_t capacity)
{
    const auto noRequest = [&] { return request.empty(); };
    switch (service) {
    case svc::Connect:
        return noRequest() ? SimAnswer{} : SimAnswer::Reject(reject::BadForm);
    case svc::Ident:
        return noRequest() ? Ident() : SimAnswer::Reject(reject::BadForm);
    case svc::GetMap:
        return noRequest() ? Reply(MemoryMap()) : SimAnswer::Reject(reject::BadForm);
    case svc::Read:
    case svc::ReadD:
        if (request.size() != 5)
            return SimAnswer::Reject(reject::BadForm);
        // The request is a count byte and then the address, high byte first. The count's limit is
        // checked in ReadMemory.
        return ReadMemory(KvLoadBE32(request.data() + 1), request[0]);
    case svc::Write:
        if (request.size() < 6 || request[0] != request.size() - 5)
            return SimAnswer::Reject(reject::BadForm);
        return WriteMemory(KvLoadBE32(request.data() + 1), request.subspan(5));
    case svc::ReadS:
    case svc::ReadSD:
        return noRequest() ? SelectionRead(simaddr::SelR) : SimAnswer::Reject(reject::BadForm);
    case svc::WriteS:
        return SelectionWrite(simaddr::SelW, request);
    case svc::WandR:
    case svc::WandRS:
    case svc::WandRD:
    case svc::WandRSD: {
        // The write comes first and a failed write skips the read, so the reply can show values
        // just written.
        SimAnswer w = SelectionWrite(simaddr::SelW, request);
        return Failed(w) ? w : SelectionRead(simaddr::SelR);
    }
    case svc::SetTimeDate:
        return SetClock(request);
    case svc::SetCW:
        if (request.size() != 2)
            return SimAnswer::Reject(reject::BadForm);
        return SetCommandWord(KvLoadBE16(request.data()));
    case svc::MaskCW:
        if (request.size() != 4)
            return SimAnswer::Reject(reject::BadForm);
        // The first word keeps bits and the second sets them. With 0x0080 active, FF7F and 0000
        // clear the RUN bit and leave the others. The result passes through SetCommandWord, so
        // edges and one-shot bits act as in a direct write.
        return SetCommandWord(static_cast<std::uint16_t>((cw_ & KvLoadBE16(request.data())) | KvLoadBE16(request.data() + 2)));
    case svc::GetSW: {
        if (!noRequest())
            return SimAnswer::Reject(reject::BadForm);
        const std::uint16_t w = StateWord();
        std::vector<std::uint8_t> out;
        KvAppendBE(out, 2, w);
        return Reply(std::move(out));
    }
    case svc::ReadN:
    case svc::ReadND:
        return ReadNotepad(request);
    case svc::WriteN:
        return WriteNotepad(request);
    case svc::WandRN:
    case svc::WandRND: {
        // One write entry with its data, then the read entries.
        if (request.size() < 4 || request.size() < 4u + request[3])
            return SimAnswer::Reject(reject::BadForm);
        // Byte 3 is the write entry's data length, so the read entries start at 4 plus that
        // length. A bad read list is found only after the write has been done.
        const std::size_t w = 4u + request[3];
        SimAnswer a = WriteNotepad(request.first(w));
        return Failed(a) ? a : ReadNotepad(request.subspan(w));
    }
    case svc::GetErr: {
        if (!noRequest())
            return SimAnswer::Reject(reject::BadForm);
        SimAnswer a = ErrorStack();
        // The error stack is shortened to the caller's capacity instead of failing.
        a.reply.resize(std::min(a.reply.size(), capacity));
        return a;
    }
    case svc::ReadB:
    case svc::ReadBD:
        return ReadBits(request);
    case svc::WriteB:
        return WriteBits(request);
    case svc::SetBBuf:
        return SetRelayTable(request);
    case svc::GetBBuf:
        return RelayStreamPart(request, capacity);
    case svc::ReadTrc:
        return TraceStreamPart(request, capacity);
    case svc::WriteF:
        return WriteFlash(request);
    case svc::ReadF:
        return ReadFlash(request);
    case svc::SetBrk:
        return SetBreakpoint(request);
    case svc::ClrBrk:
        return ClearBreakpoints(request);
    case svc::OnlineChgs:
        return OnlineService(request);
    case svc::RawData:
        return RawFrames(request, capacity);
    default:
        return SimAnswer::Fail(code::UnknownService);
    }
}

// Link frames relayed as they are (the UDP gateway): each request frame addressed to this controller
// is answered in turn. A long frame's data is the service code and its request; the answer is a long
// frame to the sender with the service code, the communication code and the reply. A short request of
// the link status answers a short frame, any other short frame the acknowledgement byte.
SimAnswer SimController::RawFrames(std::span<const std::uint8_t> request, std::size_t capacity)
{
    std::vector<link::Frame> frames;
    if (const int c = link::ParseFrames(request, frames); c != 0)
        return SimAnswer::Fail(c);
    if (frames.empty())
        return SimAnswer::Reject(reject::BadForm);
    std::vector<std::uint8_t> out;
    bool answered = false;
    for (const link::Frame& f : frames) {
        if (f.da != config_.address)
            continue; // another station's frame
        // Only frames sent by a primary station can be requests. An error here drops the answers
        // already gathered, as one code stands for the whole call.
        if (!(f.fc & link::FcPrimary))
            return SimAnswer::Fail(code::BadFrameControl);
        answered = true;
        if (!f.isLong) {
            if ((f.fc & link::FcFunctionMask) == link::FcRequestStatus)
                link::AppendShortFrame(out, f.sa, config_.address, link::FcLinkStatus);
            else
                out.push_back(link::Ack);
            continue;
        }
        if (f.data.empty())
            return SimAnswer::Fail(code::BadFrameControl);
        const std::uint8_t service = f.data[0];
        std::vector<std::uint8_t> data{service, 0};
        // A relay request inside a relayed frame is refused, which keeps Answer and RawFrames from
        // calling each other without end.
        if (service == svc::RawData) {
            data[1] = code::UnknownService;
        } else {
            const std::span<const std::uint8_t> inner(f.data.data() + 1, f.data.size() - 1);
            // Two bytes of the long frame are already taken by the service code and the
            // communication code.
            SimAnswer a = Answer(service, inner, link::MaxLongData - 2);
            if (a.code) {
                data[1] = static_cast<std::uint8_t>(a.code);
            } else if (a.rejection) {
                // Services without a reply can carry the rejection as a data byte after code 0.
                // For the others that byte would pass for reply data, so the rejection becomes a
                // communication code.
                if (ServiceWithoutReply(service))
                    data.push_back(a.rejection);
                else
                    data[1] = code::WrongParameters;
            } else {
                data.insert(data.end(), a.reply.begin(), a.reply.end());
            }
        }
        link::AppendLongFrame(out, f.sa, config_.address, link::FcUserData, data);
    }
    // When every frame was meant for other stations the line would stay silent, which a caller
    // sees as a timeout.
    if (!answered)
        return SimAnswer::Fail(code::Timeout);
    if (out.size() > capacity)
        return SimAnswer::Fail(code::ShortBuffer);
    return Reply(std::move(out));
}

} // namespace platform::commservers
