// Layer 2: command word, controller state, selection tables and the debug control record.
#include "TQl380l2.h"

#include <cctype>
#include <chrono>

// Big-endian image: the mask in bytes 0 and 1, then six bytes per entry. Entry 1 has its address
// at 8 to 11 and its length at 12 and 13; Load must use the same offsets.
void tabuol::Store(std::uint8_t* out) const
{
    KvStoreBE16(out, Mask);
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        KvStoreBE32(out + 2 + 6 * i, Entries[i].Address);
        KvStoreBE16(out + 6 + 6 * i, Entries[i].Length);
    }
}

tabuol tabuol::Load(const std::uint8_t* in)
{
    tabuol t;
    t.Mask = KvLoadBE16(in);
    for (std::size_t i = 0; i < t.Entries.size(); ++i)
        t.Entries[i] = {KvLoadBE32(in + 2 + 6 * i), KvLoadBE16(in + 6 + 6 * i)};
    return t;
}

// Rounds up, so 5 entries give 3 pairs; the cap keeps the count within the six bits setDebCtrl
// gives it.
std::uint16_t TQl380l2::TracePairs() const
{
    // More than 112 entries would not fit the trace record.
    return static_cast<std::uint16_t>((std::min<std::uint32_t>(TraceLength, ttracebuf::MaxEntries) + 1) / 2);
}

// An unknown letter returns false before the controller is touched. The cached tables are not
// updated here but by writeControl, after success.
bool TQl380l2::settablo(char kind, const tabuol& table, TCommContext& ctx)
{
    std::uint32_t address;
    switch (std::toupper(static_cast<unsigned char>(kind))) {
    case 'R': address = MMap.ReadSelection().Address; break;
    case 'W': address = MMap.WriteSelection().Address; break;
    case 'D': address = DMap.DebugSelection().Address; break;
    default: return false;
    }
    if (!CheckFullInit(ctx))
        return false;
    std::uint8_t bytes[tabuol::Size];
    table.Store(bytes);
    return Write(address, static_cast<int>(tabuol::Size), bytes, ctx);
}

bool TQl380l2::setdebug(const tcwd& record, TCommContext& ctx)
{
    ctx.FlagBit0 = false;
    if (!CheckFullInit(ctx))
        return false;
    // The low byte of W[1] picks the length: 0x0103 sends nine words, 0x0101 two. W[0] is not
    // sent, hence the address offset of two bytes below.
    const bool longForm = (record.W[1] & 0xFF) > 1;
    const int words = longForm ? 9 : 2;
    std::uint8_t bytes[18];
    for (int i = 0; i < words; ++i)
        KvStoreBE16(bytes + 2 * i, record.W[static_cast<std::size_t>(i) + 1]);
    return Write(DMap.DebugControl().Address + 2, words * 2, bytes, ctx);
}

bool TQl380l2::getState(std::uint16_t& sw, TCommContext& ctx)
{
    ctx.FlagBit0 = true;
    if (!GetSW(sw, ctx))
        return false;
    // Only bits 0x80 and 0x40 follow the controller: 0x0086 kept and 0x0040 read give 0x0046.
    CommandWord = static_cast<std::uint16_t>((CommandWord & ~0xC0) | (sw & 0xC0));
    return true;
}

bool TQl380l2::getSStat(tsstat& status, TCommContext& ctx)
{
    ctx.FlagBit0 = true;
    return GetSStat(status, ctx);
}

bool TQl380l2::updateCW(TCommContext& ctx)
{
    // Cleared first, so a failed read leaves 0 and not an outdated word.
    CommandWord = 0;
    tsstat status;
    if (!getSStat(status, ctx))
        return false;
    CommandWord = static_cast<std::uint16_t>(status.StateBits() & 0xC0);
    return true;
}

bool TQl380l2::setCW(std::uint16_t& cw, bool, TCommContext& ctx)
{
    // Changed in place, so the caller sees the word as sent. The caller's bit 0x40 counts only
    // when bit 0x80 changes: with 0x0080 kept, 0x00C4 goes out as 0x0084.
    cw &= 0x7FFF;
    if ((cw & 0x80) == (CommandWord & 0x80))
        cw = static_cast<std::uint16_t>((cw & ~0x40) | (CommandWord & 0x40));
    if (!SetCW(cw, ctx))
        return false;
    CommandWord = cw;
    return true;
}

bool TQl380l2::setCW(std::uint16_t andMask, std::uint16_t orValue, TCommContext& ctx)
{
    ctx.FlagBit0 = true;
    if (!MaskCW(andMask, orValue, ctx))
        return false;
    CommandWord = static_cast<std::uint16_t>((CommandWord & andMask) | orValue);
    return true;
}

bool TQl380l2::resetAllBreaks(TCommContext& ctx)
{
    if (!HasMaskCW)
        return false;
    ctx.FlagBit0 = true;
    // Clears bits 0x0002 and 0x0004, which setDebCtrl sets, and leaves the others.
    return setCW(std::uint16_t{0xFFF9}, std::uint16_t{0}, ctx);
}

bool TQl380l2::writeControl(char kind, const tabuol& table, TCommContext& ctx)
{
    tabuol* cache;
    switch (std::toupper(static_cast<unsigned char>(kind))) {
    case 'R': cache = &SelR; break;
    case 'W': cache = &SelW; break;
    case 'D': cache = &SelD; break;
    default: return false;
    }
    // Handing in the cached table itself forces a write that the comparison would skip. Another
    // table is cached only after its write succeeded, so a failed one is sent again next time.
    const bool itself = &table == cache;
    if (!itself && table == *cache)
        return true;
    if (settablo(static_cast<char>(std::toupper(static_cast<unsigned char>(kind))), table, ctx) && !itself)
        *cache = table;
    return ctx.Status == 0;
}

// Ten trace entries, a non-zero pointer and no stop make the low nine control bits 0x0100 + (5 <<
// 2) + 3 = 0x0117. Only the low 16 bits of the pointer are kept.
bool TQl380l2::setDebCtrl(std::uint32_t pointer, bool stop, TCommContext& ctx)
{
    const std::uint16_t a = static_cast<std::uint16_t>(pointer);
    std::uint16_t& control = DebugCtrl.Control();
    if (AdvancedBreaks) {
        // Nothing is sent on this path; the record is only prepared in memory.
        DebugCtrl.Pointer() = a;
        control = static_cast<std::uint16_t>((control & ~0x01FF) | (a ? 0x0100 : 0) | 3);
        return true;
    }
    const std::uint16_t pairs = TracePairs();
    const bool unchanged = DebugCtrl.Pointer() == a && ((control >> 2) & 0x3F) == pairs &&
                           ((control & 1) != 0) == !stop && LastCallOk;
    if (!unchanged) {
        DebugCtrl.Pointer() = a;
        control = static_cast<std::uint16_t>((control & ~0x01FF) | (a ? 0x0100 : 0) | (pairs << 2) |
                                             (stop ? 0 : 3));
        const bool sent = LastCallOk ? setdebug(DebugCtrl, ctx) : Init(ctx, false);
        if (!sent)
            return false;
    } else if (control & 1) {
        // An unchanged running record needs no new command. An unchanged stopped one goes on, so
        // its stop command is sent again.
        return true;
    }
    if (HasMaskCW) {
        ctx.FlagBit0 = true;
        return stop ? setCW(std::uint16_t{0xFFFD}, std::uint16_t{4}, ctx)
                    : setCW(std::uint16_t{0xFFFB}, std::uint16_t{2}, ctx);
    }
    if (!updateCW(ctx))
        return true;
    std::uint16_t cw = CommandWord;
    cw = static_cast<std::uint16_t>(cw & ~(0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0020 | 0x0100));
    // Without masking the whole word is sent: a status of 0x0080 becomes 0x0082, or 0x0084 to
    // stop.
    if ((cw & 0x80) && !stop)
        cw |= 0x0002;
    if (stop)
        cw |= 0x0004;
    return setCW(cw, false, ctx);
}

// Polls at most 100 times for bit 0x80 to match run. The timeout of 3000 is temporary, so an exit
// after it is set must put the saved one back.
bool TQl380l2::WaitForState(bool run, TCommContext& ctx)
{
    platform::ComPtr<IConnectedPlcControl> control;
    int saved = 0;
    HRESULT hr = ctx.Server ? ctx.Server->QueryInterface(IID_IConnectedPlcControl, control.GetVoidAddressOf())
                            : E_POINTER;
    if (SUCCEEDED(hr) && control)
        hr = control->GetTimeOut(&saved);
    if (SUCCEEDED(hr) && control)
        hr = control->SetTimeOut(3000);
    if (FAILED(hr) || !control) {
        ctx.SetHResult(FAILED(hr) ? hr : E_NOINTERFACE);
        return LastCallOk = false;
    }
    if (!HasMaskCW)
        CommandWord = 0;
    ctx.FlagBit0 = false;
    tsstat status;
    for (int poll = 0; poll < 100; ++poll) {
        if (!GetSStat(status, ctx) && !GetSStat(status, ctx)) {
            control->SetTimeOut(saved);
            return false;
        }
        const std::uint16_t bits = status.StateBits();
        // Bit 0 ends the wait even when the state is not reached; the final comparison then
        // decides.
        if ((bits & 1) || ((bits & 0x80) != 0) == run)
            break;
    }
    ctx.SetHResult(control->SetTimeOut(saved));
    if (HasMaskCW) {
        // Bit 0x80 comes from the last poll and the other bits are kept; without masking, updateCW
        // reads the status once more.
        CommandWord = static_cast<std::uint16_t>((CommandWord & ~0x80) | (status.StateBits() & 0x80));
    } else if (!updateCW(ctx)) {
        return false;
    }
    return ((CommandWord & 0x80) != 0) == run;
}

bool TQl380l2::waitForOnlineChanges(TCommContext& ctx)
{
    if (!OnlineChangesSupported)
        return false;
    platform::ComPtr<IConnectedPlcControl> control;
    int saved = 0;
    HRESULT hr = ctx.Server ? ctx.Server->QueryInterface(IID_IConnectedPlcControl, control.GetVoidAddressOf())
                            : E_POINTER;
    if (SUCCEEDED(hr) && control)
        hr = control->GetTimeOut(&saved);
    if (SUCCEEDED(hr) && control)
        hr = control->SetTimeOut(3000);
    if (FAILED(hr) || !control) {
        ctx.SetHResult(FAILED(hr) ? hr : E_NOINTERFACE);
        return LastCallOk = false;
    }
    // The limit is tested only while bit 0x1000 is still set, so a bit found clear after the limit
    // still counts as success.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(OnlineChangesLimitMs);
    tsstat status;
    // i is only a progress value: it runs to 99, then wraps to 0.
    for (std::uint32_t i = 1;; i = (i + 1) % 100) {
        if (!GetSStat(status, ctx) && !GetSStat(status, ctx)) {
            control->SetTimeOut(saved);
            return false;
        }
        if (!(status.StateBits() & 0x1000))
            break;
        if (std::chrono::steady_clock::now() > limit) {
            control->SetTimeOut(saved);
            return TimedOut(ctx);
        }
        Progress(ctx, 100, i);
    }
    ctx.SetHResult(control->SetTimeOut(saved));
    return ctx.Status == 0;
}

bool TQl380l2::GetHead(thead& out) const
{
    if (!ProgramMapValid)
        return false;
    out = Head;
    return true;
}

bool TQl380l2::GetHardMM(tmmap& out, TCommContext& ctx) { return ReadMMap(out, ctx, true); }
