/*
 * Carries whole blocks and programs over the single messages of the base class, and programs the
 * EEPROM and the flash memo tables. Transfers are cut into pieces of kBlock bytes. If the server
 * offers IConnectedPlc2, the pieces are queued in Batch and leave together through SendBatch, so a
 * transfer is complete only after a last call with flush set. LastCallOk links the calls: a
 * failure clears it, and the next getBlock, putBlock, getProg or putProg runs Init first, which
 * sends the cached command word, selection tables and debug control again.
 */
#include "TQl380l2.h"

#include "platform/commservers/CommServerCodes.h"
#include "platform/vcl/WindowLayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace svc = platform::commservers::svc;

namespace {

using Clock = std::chrono::steady_clock;

// The controller's flash status byte: 0x44 busy, 0x11 failed.
constexpr std::uint32_t kFlashStatus = 0x6400;

// Taken from the steady clock, so setting the system time neither shortens nor stretches a wait.
Clock::time_point Deadline(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

} // namespace

TQl380l2::TQl380l2() { create(); }

TQl380l2::~TQl380l2() = default;

// The two slot ranges complete each other: 254 covers the trace slots 0 to 7 and 24, 255 the slots
// 8 to 23. Together they reset all 25 configurations and readers.
void TQl380l2::create()
{
    TraceLength = 112;
    SelR.Mask = SelW.Mask = SelD.Mask = 0;
    CommandWord = 0;
    clearRelayBreakPts();
    clearTraceBreaks(254);
    clearTraceBreakBuf(254);
    clearAdvancedBreaks(255);
    clearRelayBreakBuf(255);
    BreakSetMask = 0;
    RelayBreakCount = 0;
    RelayBreakBuf.clear();
    TraceBuf.clear();
}

void TQl380l2::Progress(TCommContext& ctx, std::uint32_t total, std::uint32_t done)
{
    if (!ctx.OwnerWindow)
        return;
    auto& windows = platform::GetWindowLayer();
    // On the user-interface thread a posted report would only arrive once the operation is over (a
    // server in the process answers without pumping messages): the window is told at once.
    if (windows.IsUserInterfaceThread())
        windows.SendMessage(ctx.OwnerWindow, WM_KV_PROGRESS, total, static_cast<LPARAM>(done));
    else
        windows.PostMessage(ctx.OwnerWindow, WM_KV_PROGRESS, total, static_cast<LPARAM>(done));
}

// The predicate never holds, so the dispatching wait ends by time or by a quit message. A negative
// ms is raised to 0 first; cast to DWORD it would become a wait of weeks.
bool TQl380l2::Pause(int ms)
{
    auto& windows = platform::GetWindowLayer();
    if (windows.IsUserInterfaceThread())
        return windows.WaitDispatching([] { return false; }, static_cast<DWORD>(std::max(ms, 0))) !=
               platform::WaitResult::Quit;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
    return true;
}

// Returns false in every case, so that a wait can end with "return TimedOut(ctx)". Clearing
// LastCallOk makes the next block call initialise again.
bool TQl380l2::TimedOut(TCommContext& ctx)
{
    ctx.Status = commcode::Timeout;
    ctx.Result = 0;
    LastCallOk = false;
    return false;
}

// Breakpoints, readers and stream buffers are dropped on every call. The command word, debug
// control and selection tables are zeroed only on a forced or first initialisation; otherwise the
// cached values survive and are written back to the controller.
bool TQl380l2::Init(TCommContext& ctx, bool force)
{
    RelayBreakBuf.clear();
    TraceBuf.clear();
    RelayBreakBufTaken = TraceBufTaken = 0;
    BreakSetMask = 0;
    RelayBreakCount = 0;
    clearRelayBreakPts();
    clearAdvancedBreaks(255);
    clearTraceBreaks(254);
    clearRelayBreakBuf(255);
    clearTraceBreakBuf(254);

    if (Initialised && !force) {
        // The status may still hold the error that led here. Left in place, it would end the call
        // at the test below before anything is restored.
        ctx.Status = 0;
    } else {
        CommandWord = 0;
        DebugCtrl.W[1] = DebugCtrl.W[2] = 0;
        SelR.Mask = SelW.Mask = SelD.Mask = 0;
        TQl380l1::Init(ctx, false);
    }
    if (ctx.Status != 0)
        return false;
    ctx.FlagBit0 = false;
    if (!updateCW(ctx) || !settablo('R', SelR, ctx) || !settablo('D', SelD, ctx) || !settablo('W', SelW, ctx))
        return false;
    // Both stream buffers take their size from the controller's own maps. Where the feature is
    // absent they stay empty, and the break buffer readers take an empty buffer as "nothing to
    // read".
    if (HasRelayTrace || AdvancedBreaks) {
        trbp map;
        if (!GetRlyBpMap(map, ctx))
            return false;
        RelayBreakBuf.assign(map.RelayBreakBufferSize(), 0);
    }
    if (AdvancedBreaks)
        TraceBuf.assign(DMap.TraceBuffer().Length, 0);
    setdebug(DebugCtrl, ctx);
    return ctx.Status == 0;
}

// Returns the bytes read, or 0 on any failure: a block that broke off halfway is not reported as a
// shorter one.
int TQl380l2::getBlock(std::uint32_t address, int length, std::uint8_t* buffer, TCommContext& ctx)
{
    if (!LastCallOk)
        Init(ctx, false);
    int done = 0;
    ReadBlock(address, length, done, buffer, ctx);
    return ctx.Status == 0 ? done : 0;
}

int TQl380l2::putBlock(std::uint32_t address, int length, const std::uint8_t* data, TCommContext& ctx)
{
    if (!LastCallOk)
        Init(ctx, false);
    int done = 0;
    WriteBlock(address, length, done, data, ctx);
    return ctx.Status == 0 ? done : 0;
}

// If the buffer is too small the return value is 0, but length holds the size needed, so the
// caller can allocate and ask again.
int TQl380l2::getProg(std::uint8_t* buffer, int capacity, int& length, std::vector<std::uint8_t>& memoTables,
                      TCommContext& ctx)
{
    length = 0;
    memoTables.clear();
    if (!LastCallOk)
        Init(ctx, false);
    return saplcme(buffer, capacity, length, memoTables, ctx) ? length : 0;
}

bool TQl380l2::putProg(std::span<const std::uint8_t> image, std::span<const std::uint8_t> memoTables,
                       const KvOnlineChangesData* online, TCommContext& ctx)
{
    if (!LastCallOk)
        Init(ctx, false);
    if (!lomeplc(image, memoTables, online, ctx))
        return false;
    // This is the base class's Init, called by name. The one of this class would also clear the
    // breakpoint slots and the stream buffers.
    return TQl380l1::Init(ctx, false);
}

bool TQl380l2::HasBatch(TCommContext& ctx)
{
    if (!ctx.Server)
        return false;
    // The interface is asked for only to learn whether it exists; the smart pointer releases it on
    // return.
    platform::ComPtr<IConnectedPlc2> batch;
    return SUCCEEDED(ctx.Server->QueryInterface(IID_IConnectedPlc2, batch.GetVoidAddressOf())) && batch;
}

bool TQl380l2::lomeplc(std::span<const std::uint8_t> image, std::span<const std::uint8_t> memoTables,
                       const KvOnlineChangesData* online, TCommContext& ctx)
{
    if (!CheckFullInit(ctx))
        return false;
    const std::uint32_t L = static_cast<std::uint32_t>(image.size());
    // Word 19 is the memo-table length only where the image has a table space (series with memo
    // tables); elsewhere it is the image length, and there are no memo tables to send.
    const std::uint32_t m = MemoTablesPresent && image.size() >= 40 ? KvLoadBE16(image.data() + 38) : 0;
    const bool isOnline = online && online->Data && online->Length > 0;
    // Offline, an image that names memo tables may come without them: then only the image is sent.
    const bool haveMemo = !memoTables.empty() && m != 0;
    TKvOnLineMap map;
    std::uint32_t b = 0;
    if (isOnline) {
        if (!OnlineChangesSupported) {
            ctx.Status = commcode::UnknownService;
            ctx.Result = 0;
            return LastCallOk = false;
        }
        if (!ReadOnlineMap(map, ctx))
            return false;
        b = (m ? m : 4) + online->Length;
        // Both sizes are compared with the controller's limits before the first write, so a
        // refused online change leaves the program there untouched.
        if (L > map.LargestCode()) {
            ctx.Status = commcode::CodeTooLong;
            ctx.Result = 0;
            return LastCallOk = false;
        }
        if (b > map.ChangeBufferSize()) {
            ctx.Status = commcode::ChangeBufferTooLong;
            ctx.Result = 0;
            return LastCallOk = false;
        }
    }
    // The memo tables named by the image must all be there: never read past the caller's bytes.
    if ((haveMemo || (isOnline && m != 0)) && memoTables.size() < m) {
        ctx.SetHResult(E_INVALIDARG);
        return LastCallOk = false;
    }
    const bool toOnline = isOnline && online->ToOnlineAreas;
    const std::uint32_t codeAddress = toOnline ? map.CodeAddress() : MMap.ProgramMap().Address;
    // Only the progress report uses this sum. An image of 1000 bytes with 600 bytes of tables
    // gives 1600 offline, and 1700 online with 100 bytes of changes.
    const std::uint32_t total = L + (isOnline ? b : (haveMemo ? m : 0));
    const bool batching = HasBatch(ctx);
    Batch.count = 0;

    std::uint32_t done = 0;
    // Cuts the data into blocks, 500 bytes going as 230, 230 and 40. When batching,
    // WriteMultiBlock may only queue a block, so done counts bytes handed over, which can run
    // ahead of what the controller has received.
    auto transfer = [&](std::uint32_t address, const std::uint8_t* data, std::uint32_t length) {
        for (std::uint32_t pos = 0; pos < length;) {
            const int n = static_cast<int>(std::min<std::uint32_t>(kBlock, length - pos));
            ++ActivityCounter;
            const bool ok = batching ? WriteMultiBlock(address + pos, false, n, data + pos, ctx)
                                     : Write(address + pos, n, data + pos, ctx);
            // Cancelling is noticed between blocks, so part of the new program may already be
            // written when the call ends as aborted.
            if (!ok || ctx.Cancelled)
                return false;
            pos += static_cast<std::uint32_t>(n);
            done += static_cast<std::uint32_t>(n);
            Progress(ctx, total, done);
        }
        return true;
    };

    bool ok = transfer(codeAddress, image.data(), L);
    if (ok && (haveMemo || isOnline)) {
        if (!isOnline) {
            ok = transfer(MMap.MemoTables().Address, memoTables.data(), m);
        } else {
            std::vector<std::uint8_t> block;
            block.reserve(b);
            if (m) {
                block.assign(memoTables.begin(), memoTables.begin() + m);
                // The first word of the tables is set to their length in the copy; the caller's
                // bytes stay as they are.
                KvStoreBE16(block.data(), static_cast<std::uint16_t>(m));
            } else {
                // These four bytes are the 4 counted in b. If the two differed, the check against
                // the change buffer and the progress total would be wrong.
                block = {0x00, 0x02, 0x00, 0x00};
            }
            block.insert(block.end(), online->Data, online->Data + online->Length);
            const std::uint32_t address = toOnline ? map.ChangeBufferAddress() : MMap.MemoTables().Address;
            ok = transfer(address, block.data(), static_cast<std::uint32_t>(block.size()));
        }
    }
    // A call with no data and flush set sends what is still queued. Without it the last blocks of
    // the download would stay in Batch.
    if (batching && !ctx.Cancelled && ok)
        ok = WriteMultiBlock(0, true, 0, nullptr, ctx) && !ctx.Cancelled;
    Batch.count = 0;
    if (ctx.Cancelled) {
        ctx.Status = commcode::Aborted;
        ctx.Result = 0;
        return LastCallOk = false;
    }
    if (!ok)
        return false;
    // The map is read again because saplcme and CodeOffset() work from PMap, which dates from
    // before the download.
    return ReadProgramMap(ctx, true, true);
}

bool TQl380l2::saplcme(std::uint8_t* buffer, int capacity, int& length, std::vector<std::uint8_t>& memoTables,
                       TCommContext& ctx)
{
    if (!CheckFullInit(ctx))
        return false;
    // Without memo tables this word is the program length itself. With them it is the length of
    // the tables, and the program is the sum of words 6 and 8, counted in units of 16 bytes in
    // series G: 256 and 64 give 320 bytes, or 5120 in series G.
    const std::uint32_t memoLength = PMap.Word(38);
    std::uint32_t P = memoLength;
    if (MemoTablesPresent)
        P = (std::uint32_t{PMap.Word(6)} + PMap.Word(8)) * (SeriesLetter == 'G' ? 16 : 1);
    // Set before the capacity test, so that a caller whose buffer is too short still learns the
    // size.
    length = static_cast<int>(P);
    if (P > static_cast<std::uint32_t>(std::max(capacity, 0)) || (P && !buffer)) {
        ctx.SetCodeResult(platform::commservers::code::ShortBuffer);
        return LastCallOk = false;
    }
    const bool withMemo = MemoTablesPresent && memoLength != 0;
    const std::uint32_t total = P + (withMemo ? memoLength : 0);
    const bool batching = HasBatch(ctx);
    Batch.count = 0;

    std::uint32_t done = 0;
    // Same cutting as in lomeplc. When batching, the bytes reach the buffer only when SendBatch
    // copies the replies, so nothing may use them before the flush.
    auto transfer = [&](std::uint32_t address, std::uint8_t* into, std::uint32_t count) {
        for (std::uint32_t pos = 0; pos < count;) {
            const int n = static_cast<int>(std::min<std::uint32_t>(kBlock, count - pos));
            ++ActivityCounter;
            const bool ok = batching ? ReadMultiBlock(address + pos, false, n, into + pos, ctx)
                                     : Read(address + pos, n, into + pos, ctx);
            if (!ok || ctx.Cancelled)
                return false;
            pos += static_cast<std::uint32_t>(n);
            done += static_cast<std::uint32_t>(n);
            Progress(ctx, total, done);
        }
        return true;
    };

    bool ok = transfer(MMap.ProgramMap().Address, buffer, P);
    if (ok && withMemo) {
        // Sized in full before the first read: queued reads keep pointers into this vector, and a
        // later resize could leave them pointing at freed memory.
        memoTables.assign(memoLength, 0);
        ok = transfer(MMap.MemoTables().Address, memoTables.data(), memoLength);
    }
    if (batching && !ctx.Cancelled && ok)
        ok = ReadMultiBlock(0, true, 0, nullptr, ctx) && !ctx.Cancelled;
    Batch.count = 0;
    if (ctx.Cancelled) {
        ctx.Status = commcode::Aborted;
        ctx.Result = 0;
        return LastCallOk = false;
    }
    return ok && ctx.Status == 0;
}

// Sends the queue as one Communicate2 call and checks it in three stages: the call as a whole, the
// result of each message, then the length of each reply. Reads are copied out one by one, so a bad
// reply can leave earlier destinations already filled.
bool TQl380l2::SendBatch(TCommContext& ctx)
{
    const int count = Batch.count;
    // Emptied before sending, so a failed batch is not sent a second time by the next call.
    Batch.count = 0;
    if (count == 0)
        return LastCallOk;
    std::array<int, kMaxBatchMessages> lens{};
    std::array<HRESULT, kMaxBatchMessages> results{};
    // Goes in as the room for each reply and is read below as the length that came;
    // Batch.replyLens keeps the length asked for.
    std::copy_n(Batch.replyLens.begin(), count, lens.begin());
    std::vector<std::uint8_t> recv(static_cast<std::size_t>(std::max(Batch.replyTotal, 1)), 0);
    int recvTotal = static_cast<int>(recv.size());
    const int sendTotal = Batch.sendTotal;
    Batch.sendTotal = Batch.replyTotal = 0;
    if (!Communicate2(ControllerAddress, count, Batch.services.data(), Batch.sendLens.data(), Batch.send.data(),
                      sendTotal, lens.data(), results.data(), recv.data(), &recvTotal, ctx))
        return LastCallOk = false;
    for (int i = 0; i < count; ++i)
        if (FAILED(results[i])) {
            ctx.SetHResult(results[i]);
            return LastCallOk = false;
        }
    int position = 0;
    for (int i = 0; i < count; ++i) {
        const int slot = Batch.replyLens[i];
        if (Batch.reads) {
            if (!ExpectReply(lens[i], slot, recv.data() + position, ctx))
                return false;
            std::memcpy(Batch.destinations[i], recv.data() + position, static_cast<std::size_t>(slot));
        } else if (lens[i] != 0) {
            // A write answers nothing; bytes there are the controller's refusal.
            ExpectReply(lens[i], 3, recv.data() + position, ctx);
            return LastCallOk = false;
        }
        // Replies lie at the offsets that were reserved, not packed by what came. After a read of
        // 230 bytes the next reply starts at 230, whatever length the first one reported.
        position += slot;
    }
    return LastCallOk = true;
}

// Queues one write: a length byte, the address in four big-endian bytes, then the data. The length
// byte is why a block cannot exceed 255. The data is copied at once, so the caller may reuse its
// buffer after the call.
bool TQl380l2::WriteMultiBlock(std::uint32_t address, bool flush, int length, const std::uint8_t* data,
                               TCommContext& ctx)
{
    if (length < 0 || length > 255 || (length > 0 && !data)) {
        ctx.SetHResult(E_INVALIDARG);
        return LastCallOk = false;
    }
    if (length == 0 && !flush)
        return LastCallOk;
    // A batch holds one kind of message, so waiting reads go out before the first write is queued.
    // This also keeps reads and writes in the order of the calls.
    if (Batch.count && Batch.reads && !SendBatch(ctx))
        return false;
    if (length > 0) {
        // Writes are limited by the bytes sent. A full block takes 235, so five make 1175 and a
        // sixth would pass 1360: the five are sent first, unless the message count fills up
        // earlier.
        if ((Batch.count == kMaxBatchMessages || Batch.sendTotal + length + 5 > kBatchLimit) && !SendBatch(ctx))
            return false;
        const int i = Batch.count++;
        Batch.reads = false;
        Batch.services[i] = svc::Write;
        Batch.sendLens[i] = length + 5;
        Batch.replyLens[i] = 3;
        Batch.destinations[i] = nullptr;
        std::uint8_t* out = Batch.send.data() + Batch.sendTotal;
        out[0] = static_cast<std::uint8_t>(length);
        KvStoreBE32(out + 1, address);
        std::memcpy(out + 5, data, static_cast<std::size_t>(length));
        Batch.sendTotal += length + 5;
        Batch.replyTotal += 3;
    }
    if (flush && Batch.count && !SendBatch(ctx))
        return false;
    return LastCallOk;
}

// Queues one read of five bytes: length and big-endian address. The buffer is filled only when the
// batch is sent and must stay valid until then.
bool TQl380l2::ReadMultiBlock(std::uint32_t address, bool flush, int length, std::uint8_t* buffer,
                              TCommContext& ctx)
{
    if (length < 0 || length > kMaxRead || (length > 0 && !buffer)) {
        ctx.SetHResult(E_INVALIDARG);
        return LastCallOk = false;
    }
    if (length == 0 && !flush)
        return LastCallOk;
    if (Batch.count && !Batch.reads && !SendBatch(ctx))
        return false;
    if (length > 0) {
        // Reads are limited by the bytes they bring back, since the requests are short: five
        // blocks of 230 make 1150, and a sixth would pass 1360.
        if ((Batch.count == kMaxBatchMessages || Batch.replyTotal + length > kBatchLimit) && !SendBatch(ctx))
            return false;
        const int i = Batch.count++;
        Batch.reads = true;
        // The service is fixed when the read is queued; changing UseDVariant afterwards does not
        // affect messages already waiting.
        Batch.services[i] = UseDVariant ? svc::ReadD : svc::Read;
        Batch.sendLens[i] = 5;
        Batch.replyLens[i] = length;
        Batch.destinations[i] = buffer;
        std::uint8_t* out = Batch.send.data() + Batch.sendTotal;
        out[0] = static_cast<std::uint8_t>(length);
        KvStoreBE32(out + 1, address);
        Batch.sendTotal += 5;
        Batch.replyTotal += length;
    }
    if (flush && Batch.count && !SendBatch(ctx))
        return false;
    return LastCallOk;
}

// Starts the programming through a bit in the command word, follows it, then waits for the
// controller to answer again and judges the outcome by its status. Unlike the block calls it does
// not initialise again after an earlier failure, but refuses.
bool TQl380l2::progEeprom(TCommContext& ctx)
{
    if (!LastCallOk)
        return false;
    tmmap mmap;
    if (!ReadMMap(mmap, ctx, true))
        return false;
    MMap = mmap;
    tpmap pmap;
    tsstat status;
    if (getBlock(MMap.ProgramMap().Address, static_cast<int>(tpmap::Size), pmap.Bytes.data(), ctx) !=
            static_cast<int>(tpmap::Size) ||
        !getSStat(status, ctx))
        return false;
    std::uint16_t cw = static_cast<std::uint16_t>(status.CommandWord() | 0x0100);
    if (!setCW(cw, false, ctx))
        return false;
    // The bit asks for one programming. Left in the copy, the next command word written from it (a halt
    // or run of a controller without the masked write) would ask again and restart the programming.
    CommandWord = static_cast<std::uint16_t>(CommandWord & ~0x0100);

    const char series = SeriesLetter;
    const bool seriesAB = series == 'A' || series == 'B';
    // An estimate of the work. For 64000 bytes n starts at 500; series C halves it and divides by
    // 20, giving 13 ticks, and series D gives 101. Series A and B keep the larger number as the
    // total against which the controller's own progress is shown.
    std::uint32_t d = pmap.Word(38);
    if (MemoTablesPresent)
        d += (std::uint32_t{pmap.Word(6)} + pmap.Word(8)) * (series == 'G' ? 16 : 1);
    std::uint32_t n = d / 128;
    if (series == 'B' || series == 'C' || series == 'G')
        n /= 2;
    if (!seriesAB)
        n = n / ((series == 'C' || series == 'G') ? 20 : 5) + 1;
    Progress(ctx, n, 0);
    if (series == 'B' || series == 'C' || series == 'D' || series == 'G')
        n += MemoTablesPresent ? 16 : 8;

    const bool ui = platform::GetWindowLayer().IsUserInterfaceThread();
    const auto limit = Deadline(EepromLimitMs);
    // Series A and B are followed by their status and finish when bit 0x0100 goes out. For the
    // others the loop only counts n ticks of EepromTickMs; the real end is found by the wait
    // further down.
    for (std::uint32_t i = 0;;) {
        if (Clock::now() > limit)
            return TimedOut(ctx);
        if (!Pause(seriesAB && !ui ? EepromPollMs : EepromTickMs))
            break;
        ++i;
        if (seriesAB) {
            // A failed status read ends only this loop. Whether the programming succeeded is
            // decided after the controller answers again.
            if (!getSStat(status, ctx) || !(status.StateBits() & 0x0100))
                break;
            Progress(ctx, n, status.Progress());
        } else {
            if (i > n)
                break;
            Progress(ctx, n, i);
        }
    }
    Progress(ctx, n, n);

    // Until the controller answers again; it may refuse status reads while it programs.
    const auto recover = Deadline(StatusRecoverLimitMs);
    do {
        if (Clock::now() > recover)
            return TimedOut(ctx);
        Pause(StatusPollMs);
    } while (!getSStat(status, ctx));
    // The first answer only shows that the controller is back. The result comes from a second read
    // after another pause, and bit 0x0001 must be clear in it.
    Pause(StatusPollMs);
    if (!getSStat(status, ctx))
        return false;
    return !(status.StateBits() & 0x0001);
}

// Polls until the flash is no longer busy. The value 0xBB is preset here, so a read that succeeds
// without storing a byte counts as a failure, not as done. A failed read is tried once more before
// giving up.
bool TQl380l2::PollFlashStatus(TCommContext& ctx)
{
    const auto limit = Deadline(FlashBusyLimitMs);
    for (;;) {
        std::uint8_t value = 0xBB;
        if (!Read(kFlashStatus, 1, &value, ctx)) {
            value = 0xBB;
            if (!Read(kFlashStatus, 1, &value, ctx))
                return false;
        }
        if (value == 0x44) {
            if (Clock::now() > limit)
                return TimedOut(ctx);
            continue;
        }
        return value != 0x11 && value != 0xBB;
    }
}

bool TQl380l2::putMemoTables(const std::uint8_t* data, int length, TCommContext& ctx)
{
    if (length < 0 || (length > 0 && !data)) {
        ctx.SetHResult(E_INVALIDARG);
        return LastCallOk = false;
    }
    for (int pos = 0; pos < length;) {
        const int n = std::min(kBlock, length - pos);
        ++ActivityCounter;
        if (!WriteFlash(static_cast<std::uint32_t>(pos), n, data + pos, ctx) || ctx.Cancelled)
            break;
        pos += n;
        Progress(ctx, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(pos));
        // The next block may go only when the flash has finished this one, so the status is polled
        // after every write.
        if (!PollFlashStatus(ctx))
            return false;
    }
    if (ctx.Cancelled) {
        ctx.Status = commcode::Aborted;
        ctx.Result = 0;
        return LastCallOk = false;
    }
    return ctx.Status == 0;
}

// On entry length is the room in the buffer, on return the size of the tables once the header has
// been accepted. A caller with too little room gets false and can compare the two.
bool TQl380l2::getMemoTables(std::uint8_t* buffer, int& length, TCommContext& ctx)
{
    ++ActivityCounter;
    std::uint8_t head[42];
    if (!ReadFlash(0, 42, head, ctx))
        return false;
    // The header size leads little-endian, as the linker writes it; the fields behind it are big-endian.
    if (head[0] != 42 || head[1] != 0 || Crc(head, 42) != 0)
        return false;
    // The total is the sum of two header words: 42 and 512 give 554 bytes. The loop below starts
    // again at flash address 0, so the header is part of what the caller receives.
    const int needed = KvLoadBE16(head + 26) + KvLoadBE16(head + 28);
    const int given = length;
    length = needed;
    if (given < needed || (needed && !buffer))
        return false;
    for (int pos = 0; pos < needed;) {
        const int n = std::min(kBlock, needed - pos);
        if (!ReadFlash(static_cast<std::uint32_t>(pos), n, buffer + pos, ctx) || ctx.Cancelled)
            break;
        pos += n;
        Progress(ctx, 0, static_cast<std::uint32_t>(pos));
    }
    if (ctx.Cancelled) {
        ctx.Status = commcode::Aborted;
        ctx.Result = 0;
        return LastCallOk = false;
    }
    return ctx.Status == 0;
}
