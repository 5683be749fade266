// Layer 2: breakpoints, the break and trace buffers and the readers attached to them.
#include "TQl380l2.h"

#include "platform/commservers/CommServerCodes.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cstring>

namespace svc = platform::commservers::svc;

namespace {

// One part byte and up to 242 bytes of stream.
constexpr int kPartReply = 243;
// Slot byte, flag byte and a 16-bit length at offset 2.
constexpr std::size_t kRelayHeader = 4;
// A word at offset 0, a 32-bit value at 2, the slot and flag bytes at 6 and the length at 8.
constexpr std::size_t kTraceHeader = 10;

void Swap16(std::uint8_t* p) { std::swap(p[0], p[1]); }
void Swap32(std::uint8_t* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// Walks the blocks of a stream; lengthAt is the offset of a block's length field.
void ConvertStream(std::uint8_t* s, int taken, std::size_t header, std::size_t lengthAt, bool traceFields)
{
    const std::size_t end = static_cast<std::size_t>(std::max(taken, 0));
    // A tail too short for a header ends the walk, so no header field is touched beyond the bytes
    // received.
    for (std::size_t pos = 0; pos + header <= end;) {
        std::uint8_t* b = s + pos;
        if (traceFields) {
            Swap16(b);
            Swap32(b + 2);
        }
        // The length is read before its bytes are swapped, since the step to the next block
        // depends on it. The stream may be converted only once: a second pass would swap the
        // fields back and walk by wrong lengths.
        const std::size_t length = KvLoadBE16(b + lengthAt);
        Swap16(b + lengthAt);
        // The length field is one less than the bytes that follow the header: a relay block with
        // length 9 takes 4 + 9 + 1 = 14 bytes.
        pos += header + length + 1;
    }
}

// Slots 0 to 7 and 24 belong to the trace stream, 8 to 23 to the relay stream. The clearing
// methods and setRelayBreak rely on this split.
bool IsTraceSlot(int slot) { return (slot >= 0 && slot <= 7) || slot == 24; }

} // namespace

// The slot and flag bytes travel as bytes (slot byte first), so only lengths and the trace header's
// word and value change order.
void ConvertRelayStream(std::uint8_t* stream, int taken) { ConvertStream(stream, taken, kRelayHeader, 2, false); }
void ConvertTraceStream(std::uint8_t* stream, int taken) { ConvertStream(stream, taken, kTraceHeader, 8, true); }

void ttracebuf::Store(std::uint8_t* out) const
{
    std::memcpy(out, Header.data(), Header.size());
    // Must follow the copy of the header, whose first two bytes still hold the word as the
    // controller sent it.
    KvStoreLE16(out, Word0);
    for (std::size_t i = 0; i < MaxEntries; ++i)
        KvStoreLE16(out + 16 + 2 * i, Entries[i]);
}

// Computes the length of the record from the control word and the selection table, reads it in one
// go and converts the words and addresses. Both arguments must be what the controller was set up
// with, or the data is cut at the wrong places.
bool TQl380l2::getbreakbuf(tbreakbuf& out, const tcwd& control, const tabuol& table, TCommContext& ctx)
{
    ctx.FlagBit0 = false;
    if (!CheckFullInit(ctx))
        return false;
    const int width = LongAddresses ? 4 : 2;
    const int addresses = (control.W[1] & 0x0002) ? 8 : 1;
    // Two leading words, the addresses, then the data of the selected entries. Eight long
    // addresses and entries of 10 and 6 bytes give 4 + 32 + 16 = 52.
    int length = 4 + addresses * width;
    for (std::size_t i = 0; i < table.Entries.size(); ++i)
        if (table.Mask & (1u << i))
            length += table.Entries[i].Length;
    // Never ask for more than the controller's break buffer holds.
    if (length > DMap.BreakBuffer().Length) {
        ctx.SetHResult(E_INVALIDARG);
        return LastCallOk = false;
    }
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(length));
    const bool saved = UseDVariant;
    // Forced on for this read only and put back before the result is tested, so a failed read does
    // not leave it changed for later ones.
    UseDVariant = true;
    int done = 0;
    const bool ok = ReadBlock(DMap.BreakBuffer().Address, length, done, raw.data(), ctx);
    UseDVariant = saved;
    if (!ok)
        return false;
    out.Word0 = KvLoadBE16(raw.data());
    out.Word1 = KvLoadBE16(raw.data() + 2);
    // The count comes from the record itself and may differ from what the control word asked for.
    // If it says eight where one was requested, the loop below stops at the end of the bytes read.
    out.AddressCount = (out.Word0 & 0x0010) ? 8 : 1;
    out.Addresses.fill(0);
    std::size_t pos = 4;
    for (int i = 0; i < out.AddressCount && pos + static_cast<std::size_t>(width) <= raw.size(); ++i) {
        out.Addresses[static_cast<std::size_t>(i)] = width == 4 ? KvLoadBE32(&raw[pos]) : KvLoadBE16(&raw[pos]);
        pos += static_cast<std::size_t>(width);
    }
    out.Data.assign(raw.begin() + static_cast<std::ptrdiff_t>(std::min(pos, raw.size())), raw.end());
    return true;
}

bool TQl380l2::gettracebuf(ttracebuf& out, const tcwd& control, TCommContext& ctx)
{
    ctx.FlagBit0 = false;
    if (!CheckFullInit(ctx))
        return false;
    // Bits 2 to 7 of the control word count pairs of entries, four bytes each, behind the 16-byte
    // header. A value of 0x28 means 10 pairs and 56 bytes; the largest, 63, would need 268 and is
    // cut to 240.
    const int length = std::min<int>(4 * ((control.W[1] >> 2) & 0x3F) + 16, static_cast<int>(ttracebuf::Size));
    std::uint8_t raw[ttracebuf::Size] = {};
    const bool saved = UseDVariant;
    UseDVariant = true;
    int done = 0;
    const bool ok = ReadBlock(DMap.TraceBuffer().Address, length, done, raw, ctx);
    UseDVariant = saved;
    if (!ok)
        return false;
    std::memcpy(out.Header.data(), raw, out.Header.size());
    out.Word0 = KvLoadBE16(raw);
    // The used count comes from the controller: bounded by what was read and by the 112 entries.
    const int used = std::min(out.Word0 >> 8, length);
    // A used count of 56 gives (56 - 16) / 2 = 20 entries. A count below the header size comes out
    // negative and is raised to 0.
    out.Count = std::clamp((used - 16) / 2, 0, static_cast<int>(ttracebuf::MaxEntries));
    out.Entries.fill(0);
    for (int i = 0; i < out.Count; ++i)
        out.Entries[static_cast<std::size_t>(i)] = KvLoadBE16(raw + 16 + 2 * i);
    return true;
}

// The reply length is passed as 0 with no buffer: the message is not expected to bring data back.
bool TQl380l2::SetBBuf(const std::uint8_t* bytes, int length, TCommContext& ctx)
{
    int none = 0;
    return Communicate(ControllerAddress, svc::SetBBuf, bytes, length, nullptr, &none, ctx);
}

bool TQl380l2::GetBBuf(std::uint8_t part, std::uint8_t* buffer, int* length, TCommContext& ctx)
{
    return Communicate(ControllerAddress, svc::GetBBuf, &part, 1, buffer, length, ctx);
}

bool TQl380l2::GetTrcBuf(std::uint8_t part, std::uint8_t* buffer, int* length, TCommContext& ctx)
{
    return Communicate(ControllerAddress, svc::ReadTrc, &part, 1, buffer, length, ctx);
}

// Builds one message: a count byte, three 16-bit masks, then six bytes for each record, all words
// big-endian.
bool TQl380l2::setRBP(std::span<const tsrbp> records, TCommContext& ctx)
{
    ctx.FlagBit0 = false;
    std::size_t count = 0;
    // The list ends at the first record with length 0, even if others follow, and after 16 records
    // at the latest.
    while (count < records.size() && count < 16 && records[count].Length != 0)
        ++count;
    std::uint8_t message[7 + 6 * 16] = {};
    message[0] = static_cast<std::uint8_t>(count);
    std::uint16_t masks[3] = {};
    for (std::size_t i = 0; i < count; ++i) {
        // Turns the kinds around: bit k of record i becomes bit i of mask k. Kind 2 in record 0
        // and kind 3 in record 1 give the masks 0x0002, 0x0003 and 0.
        for (int k = 0; k < 3; ++k)
            if (records[i].Kind & (1u << k))
                masks[k] = static_cast<std::uint16_t>(masks[k] | (1u << i));
        std::uint8_t* r = message + 7 + 6 * i;
        KvStoreBE16(r, static_cast<std::uint16_t>(records[i].Length + 4));
        KvStoreBE16(r + 2, records[i].Parameter);
        KvStoreBE16(r + 4, records[i].Address);
    }
    for (int k = 0; k < 3; ++k)
        KvStoreBE16(message + 1 + 2 * k, masks[k]);
    // With no records only the zero count byte is sent. readRelayBreakBuff uses this form to
    // withdraw the breakpoints.
    return SetBBuf(message, count ? static_cast<int>(7 + 6 * count) : 1, ctx);
}

// Fetches a stream part by part. The first byte of a reply holds the part number in its low seven
// bits and, in bit 0x80, whether another part follows; the rest is appended to the buffer. If it
// fails, taken still counts the parts stored so far.
bool TQl380l2::ReadStream(std::uint8_t service, std::uint8_t* buffer, int size, int& taken, TCommContext& ctx)
{
    taken = 0;
    if (!CheckFullInit(ctx))
        return false;
    std::uint8_t reply[kPartReply];
    for (int p = 0;;) {
        ctx.FlagBit0 = p != 0;
        // One more than the space left, for the part byte, which is not stored. A buffer of 500
        // bytes is asked for with 243, 243 and 17.
        int length = std::min(kPartReply, size - taken + 1);
        const std::uint8_t part = static_cast<std::uint8_t>(p);
        if (!Communicate(ControllerAddress, service, &part, 1, reply, &length, ctx))
            return false;
        // The part number must follow, and the parts must fit the buffer.
        if (length < 1 || (reply[0] & 0x7F) != p || length - 1 > size - taken) {
            ctx.Status = commcode::DataNotRead;
            return LastCallOk = false;
        }
        std::memcpy(buffer + taken, reply + 1, static_cast<std::size_t>(length - 1));
        taken += length - 1;
        if (!(reply[0] & 0x80))
            return true;
        p = (reply[0] & 0x7F) + 1;
        // Part numbers have seven bits, and a full buffer cannot take the part that was announced.
        // Both end the read as failed instead of returning a cut stream as whole.
        if (p > 0x7F || taken >= size) {
            ctx.Status = commcode::DataNotRead;
            return LastCallOk = false;
        }
    }
}

// Byte order is changed only after the whole stream has arrived. After a failure the buffer holds
// unconverted bytes.
bool TQl380l2::readRBP(std::uint8_t* buffer, int size, int& taken, TCommContext& ctx)
{
    if (!ReadStream(svc::GetBBuf, buffer, size, taken, ctx))
        return false;
    ConvertRelayStream(buffer, taken);
    return true;
}

bool TQl380l2::ReadTrc(std::uint8_t* buffer, int size, int& taken, TCommContext& ctx)
{
    if (!ReadStream(svc::ReadTrc, buffer, size, taken, ctx))
        return false;
    ConvertTraceStream(buffer, taken);
    return true;
}

// Writes the slot byte and the big-endian record into out, which must hold 1 + tbrkcfg::SIZE
// bytes. Fields that do not apply are sent as zero, whatever the configuration contains there.
bool TQl380l2::EncodeBrk(int slot, const tbrkcfg& config, std::uint8_t* out)
{
    if (slot < 0 || slot >= kSlots || config.ContextDepth > tbrkcfg::CONTEXT_MAX)
        return false;
    std::uint8_t big[tbrkcfg::SIZE];
    config.Store(big, tbrkcfg::ByteOrder::Big);
    std::memset(out, 0, 1 + tbrkcfg::SIZE);
    out[0] = static_cast<std::uint8_t>(slot);
    std::uint8_t* r = out + 1;
    std::memcpy(r, big, 38); // flags through the first value's area byte
    const std::uint8_t type = config.VarType;
    // For these three types the fields at offsets 38 and 48 stay zero.
    if (type != 14 && type != 15 && type != 30) {
        std::memcpy(r + 38, big + 38, 4);
        std::memcpy(r + 48, big + 48, 4);
    }
    std::memcpy(r + 46, big + 46, 2);
    std::memcpy(r + 56, big + 56, 4);
    // Only the entries in use are copied, four bytes each. EncodeBrk has already checked the
    // depth, which keeps the copy inside the record.
    if (config.Flags & tbrkcfg::ENABLED)
        std::memcpy(r + 60, big + 60, 4u * config.ContextDepth);
    return true;
}

bool TQl380l2::SetBrk(int slot, const tbrkcfg& config, TCommContext& ctx)
{
    ctx.FlagBit0 = false;
    if (!CheckFullInit(ctx))
        return false;
    std::uint8_t message[1 + tbrkcfg::SIZE];
    if (!EncodeBrk(slot, config, message)) {
        ctx.SetHResult(E_INVALIDARG);
        return LastCallOk = false;
    }
    int none = 0;
    return Communicate(ControllerAddress, svc::SetBrk, message, static_cast<int>(sizeof message), nullptr, &none, ctx);
}

bool TQl380l2::ClrBrk(std::uint32_t slotMask, TCommContext& ctx)
{
    // The message names the slots to keep, so the mask is inverted. Clearing slot 8 turns
    // 0x00000100 into 0xFFFFFEFF, sent low byte first as FF FE FF FF.
    const std::uint32_t c = ~slotMask;
    std::uint8_t message[4];
    KvStoreLE32(message, c);
    int none = 0;
    return Communicate(ControllerAddress, svc::ClrBrk, message, 4, nullptr, &none, ctx);
}

bool TQl380l2::getBreakBuff(tbreakbuf& out, TCommContext& ctx)
{
    if (!LastCallOk)
        Init(ctx, false);
    if (getbreakbuf(out, DebugCtrl, SelD, ctx))
        return true;
    // Takes back the break bit after a failed read, so that a break left in out by an earlier call
    // is not taken for a new one.
    out.Word0 = static_cast<std::uint16_t>(out.Word0 & ~0x0008);
    return false;
}

// Lays a single record of kind 2 that claims the whole relay buffer, then sets bit 1 of the
// command word to start the trace.
bool TQl380l2::setTrace(std::uint16_t address, TCommContext& ctx)
{
    if (AdvancedBreaks || !HasRelayTrace)
        return false;
    const tsrbp record{2, static_cast<std::uint16_t>(RelayBreakBuf.size()), 0xFFFF, address};
    // The cache holds the address made absolute.
    tsrbp cached = record;
    cached.Address = static_cast<std::uint16_t>(cached.Address + CodeOffset());
    // The same trace is already laid: nothing is sent, and the breakpoints and readers stay as
    // they are.
    if (RelayBreakCount && BreakStage.RelayBreakPts[0] == cached)
        return true;
    // The record goes in with its relative address, because setRelayBreakPts adds the code offset
    // itself. Passing the cached copy would add it twice.
    if (!setRelayBreakPts(std::span(&record, 1), ctx))
        return false;
    ctx.FlagBit0 = true;
    return setCW(std::uint16_t{0xFFFF}, std::uint16_t{2}, ctx);
}

bool TQl380l2::stopTrace(TCommContext& ctx)
{
    if (AdvancedBreaks || !HasMaskCW)
        return false;
    ctx.FlagBit0 = true;
    // The mask 0xFFFD clears bit 1, the one setTrace sets, and leaves the other bits alone.
    return setCW(std::uint16_t{0xFFFD}, std::uint16_t{0}, ctx);
}

bool TQl380l2::setRelayBreakPts(std::span<const tsrbp> records, TCommContext& ctx)
{
    // The old list is forgotten before anything can fail, so after a false return no earlier
    // breakpoint is taken as still laid.
    clearRelayBreakPts();
    RelayBreakCount = 0;
    if (AdvancedBreaks)
        return false;
    clearRelayBreakBuf(255);
    clearTraceBreakBuf(254);
    const std::size_t n = std::min<std::size_t>(records.size(), BreakStage.RelayBreakPts.size());
    for (std::size_t i = 0; i < n; ++i) {
        BreakStage.RelayBreakPts[i] = records[i];
        // Stored as an absolute address, in 16 bits. readRelayBreakBuff hands the same value to
        // the reader, and setTrace compares against it.
        BreakStage.RelayBreakPts[i].Address = static_cast<std::uint16_t>(records[i].Address + CodeOffset());
    }
    RelayBreakCount = static_cast<std::uint32_t>(n);
    BreakStage.RelayBreakPtsSent = setRBP(std::span(BreakStage.RelayBreakPts.data(), n), ctx);
    return BreakStage.RelayBreakPtsSent;
}

void TQl380l2::clearRelayBreakPts()
{
    BreakStage.RelayBreakPts.fill(tsrbp{});
    BreakStage.RelayBreakPtsSent = false;
}

// Reads the relay stream and hands each block to the reader of its breakpoint. The blocks carry no
// separate index: each reader reports how many bytes it took, and the next one starts there, so
// the order of the slots or records must match the stream.
bool TQl380l2::readRelayBreakBuff(TCommContext& ctx)
{
    if (RelayBreakBuf.empty())
        return false;
    if (!readRBP(RelayBreakBuf.data(), static_cast<int>(RelayBreakBuf.size()), RelayBreakBufTaken, ctx))
        return false;
    clearRelayBreakBuf(255);
    // Readers hold only the bytes that came, never the rest of the buffer.
    const std::size_t held = static_cast<std::size_t>(RelayBreakBufTaken);
    std::size_t offset = 0;
    if (AdvancedBreaks) {
        // Goes from slot 8 up to the highest one set in BreakSetMask, taking a block for each slot
        // on the way. The shift becomes 0 once no higher slot is set.
        for (int i = 8; i < 24 && offset < held && (BreakSetMask >> i) != 0; ++i) {
            const tbrkcfg& cfg = BreakCfg[static_cast<std::size_t>(i)];
            ::RlyBreakBuf& reader = BreakBufs[static_cast<std::size_t>(i)];
            if (!reader.AttachRelayBuffer(RelayBreakBuf.data() + offset, held - offset,
                                          cfg.TraceAddress ? cfg.TraceAddress : cfg.CodeAddress, CodeOffset()))
                break;
            offset += reader.GetBufferSize();
            // A breakpoint that was hit and does not stay laid leaves the mask. Only bit i is
            // cleared, so the loop test for the slots above it does not change.
            if (reader.HasValidBreak() && !(cfg.Flags & tbrkcfg::STAYS_LAID))
                BreakSetMask &= ~(1u << i);
        }
        return true;
    }
    for (std::uint32_t i = 0; i < RelayBreakCount && i < 16 && offset < held; ++i) {
        ::RlyBreakBuf& reader = BreakBufs[i];
        if (!reader.AttachRelayBuffer(RelayBreakBuf.data() + offset, held - offset,
                                      BreakStage.RelayBreakPts[i].Address, CodeOffset()))
            break;
        offset += reader.GetBufferSize();
    }
    // Once the first breakpoint is hit, the whole list is withdrawn, here and in the controller,
    // unless bit 0 of its kind is set.
    if (RelayBreakCount && BreakBufs[0].HasValidBreak() && !(BreakStage.RelayBreakPts[0].Kind & 1)) {
        clearRelayBreakPts();
        RelayBreakCount = 0;
        return setRBP({}, ctx);
    }
    return true;
}

// Empties the slot, stores the configuration with absolute addresses and sends it. The caller's
// configuration keeps its relative addresses.
bool TQl380l2::setRelayBreak(int slot, const tbrkcfg& config, TCommContext& ctx)
{
    if (slot < 0 || slot >= kSlots || !AdvancedBreaks)
        return false;
    if (IsTraceSlot(slot))
        clearTraceBreaks(slot);
    else
        clearAdvancedBreaks(slot);
    BreakBufs[static_cast<std::size_t>(slot)] = ::RlyBreakBuf{};
    if (!(config.Flags & tbrkcfg::ENABLED) || config.ContextDepth > tbrkcfg::CONTEXT_MAX)
        return false;
    tbrkcfg& cfg = BreakCfg[static_cast<std::size_t>(slot)];
    cfg = config;
    const std::uint32_t base = CodeOffset();
    cfg.CodeAddress += base;
    // Zero means no trace address, and the readers then use the code address. Adding the offset to
    // it would turn "none" into a real address.
    if (cfg.TraceAddress)
        cfg.TraceAddress += base;
    if (cfg.Flags & tbrkcfg::USE_CONTEXT)
        for (int i = 0; i < cfg.ContextDepth; ++i)
            cfg.Context[i] += base;
    if (!SetBrk(slot, cfg, ctx))
        return false;
    // Set only after the controller has accepted the breakpoint, so the mask does not name one
    // that was refused.
    BreakSetMask |= 1u << slot;
    return true;
}

bool TQl380l2::clearRelayBreak(std::uint32_t slotMask, TCommContext& ctx)
{
    if (!AdvancedBreaks)
        return false;
    // If none of the slots is set there is nothing to send, and the call succeeds. A mask of all
    // ones is sent regardless, which clears the controller even when the local mask is empty.
    if (!(slotMask & BreakSetMask) && slotMask != 0xFFFFFFFFu)
        return true;
    if (!ClrBrk(slotMask, ctx))
        return false;
    for (int i = 0; i < kSlots; ++i)
        if (slotMask & (1u << i))
            BreakBufs[static_cast<std::size_t>(i)] = ::RlyBreakBuf{};
    BreakSetMask &= ~slotMask;
    return true;
}

// Reads the trace stream and attaches it to the one slot named in its header. Fails if that slot
// is no longer enabled.
bool TQl380l2::readTraceBreakBuff(TCommContext& ctx)
{
    if (!AdvancedBreaks || TraceBuf.empty())
        return false;
    clearTraceBreakBuf(255);
    if (!ReadTrc(TraceBuf.data(), static_cast<int>(TraceBuf.size()), TraceBufTaken, ctx))
        return false;
    // The slot byte lies inside the header, so a shorter stream cannot be assigned to a reader.
    if (TraceBufTaken < static_cast<int>(kTraceHeader))
        return false;
    // The low three bits name slots 1 to 7, and 0 stands for slot 24: a byte of 0x03 gives 3, and
    // 0x08 gives 24.
    const int low = TraceBuf[6] & 7;
    const int slot = low ? low : 24;
    tbrkcfg& cfg = BreakCfg[static_cast<std::size_t>(slot)];
    if (!(cfg.Flags & tbrkcfg::ENABLED))
        return false;
    ::RlyBreakBuf& reader = BreakBufs[static_cast<std::size_t>(slot)];
    reader.AttachTraceBuffer(TraceBuf.data(), static_cast<std::size_t>(TraceBufTaken),
                             cfg.TraceAddress ? cfg.TraceAddress : cfg.CodeAddress, CodeOffset());
    // A breakpoint that does not stay laid is used up by its hit. With its enabled flag gone, a
    // later read that names the slot again is refused above.
    if (reader.HasValidBreak() && !(cfg.Flags & tbrkcfg::STAYS_LAID)) {
        BreakSetMask &= ~(1u << slot);
        cfg.Flags = static_cast<WORD>(cfg.Flags & ~tbrkcfg::ENABLED);
    }
    return true;
}

::RlyBreakBuf* TQl380l2::getRelayBreakBuff(int index)
{
    if (RelayBreakBuf.empty() || index < 0 || index >= 16)
        return nullptr;
    return &BreakBufs[static_cast<std::size_t>(index)];
}

::RlyBreakBuf* TQl380l2::getTraceBreakBuff()
{
    // Slot 24 comes first, then 1 to 7. Slot 0 is not searched, since readTraceBreakBuff never
    // attaches a stream to it.
    if (BreakBufs[24].HasValidBreak())
        return &BreakBufs[24];
    for (int i = 1; i <= 7; ++i)
        if (BreakBufs[static_cast<std::size_t>(i)].HasValidBreak())
            return &BreakBufs[static_cast<std::size_t>(i)];
    return nullptr;
}

// Takes a single slot from 8 to 23, or 255 for all of them; other numbers change nothing.
void TQl380l2::clearAdvancedBreaks(int slot)
{
    for (int i = 8; i <= 23; ++i)
        if (slot == 255 || slot == i)
            BreakCfg[static_cast<std::size_t>(i)] = tbrkcfg{};
}

// Takes a single trace slot, 254 for all of them, or 255 for all except slot 0.
void TQl380l2::clearTraceBreaks(int slot)
{
    for (int i = 0; i < kSlots; ++i)
        if (IsTraceSlot(i) && (slot == i || slot == 254 || (slot == 255 && i != 0)))
            BreakCfg[static_cast<std::size_t>(i)] = tbrkcfg{};
}

// The readers' counterpart of clearAdvancedBreaks, with the same slot numbers; the configurations
// stay.
void TQl380l2::clearRelayBreakBuf(int slot)
{
    for (int i = 8; i <= 23; ++i)
        if (slot == 255 || slot == i)
            BreakBufs[static_cast<std::size_t>(i)] = ::RlyBreakBuf{};
}

// Uses the numbers of clearTraceBreaks, on the readers only.
void TQl380l2::clearTraceBreakBuf(int slot)
{
    for (int i = 0; i < kSlots; ++i)
        if (IsTraceSlot(i) && (slot == i || slot == 254 || (slot == 255 && i != 0)))
            BreakBufs[static_cast<std::size_t>(i)] = ::RlyBreakBuf{};
}
