// The controller object: the debugger's program pointer and the reads and writes of controller data.
#include "TPlcClass.h"

#include "ProgSpaceStr.h"

#include <cstring>

void TPlcClass::SetProgPtr(std::int32_t v)
{
    if (GetDumbPlc())
        return;
    std::lock_guard<std::mutex> lock(ProgramPointerLock);
    PendingProgramPointer = v;
    ProgramPointerPending = true;
}

std::int32_t TPlcClass::GetProgPtr()
{
    if (GetDumbPlc() || !ProgramVerified)
        return -1;
    std::lock_guard<std::mutex> lock(ProgramPointerLock);
    return PendingProgramPointer;
}

bool TPlcClass::setProgPtr(std::int32_t v, TCommContext& ctx)
{
    ProgramPointer = v;
    const std::uint32_t absolute = v != -1 && ProgramVerified ? std::uint32_t(v) + CodeOffset() : 0;
    const bool stop = Mode == 4 && !HasRelayTrace;
    bool ok = setDebCtrl(absolute, stop, ctx);
    if (OnProgramPointerSet)
        OnProgramPointerSet(ctx, absolute, ok);
    return ok;
}

void TPlcClass::SendPendingProgramPointer(TCommContext& ctx)
{
    std::int32_t v;
    {
        std::lock_guard<std::mutex> lock(ProgramPointerLock);
        if (!ProgramPointerPending)
            return;
        if (Mode == 4 && !HasMaskCW) {
            ProgramPointerPending = false;
            return;
        }
        v = PendingProgramPointer;
    }
    if (!setProgPtr(v, ctx))
        return;
    std::lock_guard<std::mutex> lock(ProgramPointerLock);
    if (PendingProgramPointer == v)
        ProgramPointerPending = false;
}

bool TPlcClass::getData(char a, std::uint32_t x, int n, std::uint8_t* b, TCommContext& ctx)
{
    if (n < 0)
        return false;
    if (GetDumbPlc()) {
        std::memset(b, 0, static_cast<std::size_t>(n));
        return n != 0;
    }
    if (static_cast<std::uint8_t>(a) & 0x80) {
        if (n == 0 || n > kMaxRead || x > 0xFFFF)
            return false;
        const std::uint8_t header[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(x),
                                        static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(n)};
        int got = n;
        return ReadNote(header, 4, b, &got, ctx) && got == n;
    }
    const std::uint32_t base = a == 'T' ? (MemoTablesPresent ? MMap.MemoTables().Address : MMap.ProgramMap().Address)
                                        : NMap.NotepadBase();
    return getBlock(base + x, n, b, ctx) != 0;
}

bool TPlcClass::setData(char a, std::uint32_t x, int n, const std::uint8_t* b, TCommContext& ctx)
{
    // Offline nothing is written, so nothing may be reported as written.
    if (GetDumbPlc() || n <= 0)
        return false;
    if (static_cast<std::uint8_t>(a) & 0x80) {
        if (n > kMaxWrite - 4 || x > 0xFFFF)
            return false;
        std::vector<std::uint8_t> request(4 + static_cast<std::size_t>(n));
        request[0] = static_cast<std::uint8_t>(a);
        request[1] = static_cast<std::uint8_t>(x);
        request[2] = static_cast<std::uint8_t>(x >> 8);
        request[3] = static_cast<std::uint8_t>(n);
        std::memcpy(request.data() + 4, b, static_cast<std::size_t>(n));
        return WriteNote(request.data(), static_cast<int>(request.size()), ctx);
    }
    const std::uint32_t base = a == 'T' ? (MemoTablesPresent ? MMap.MemoTables().Address : MMap.ProgramMap().Address)
                                        : NMap.NotepadBase();
    return putBlock(base + x, n, b, ctx) != 0;
}

bool TPlcClass::getCtxData(const tabuol& s, tbreakbuf& out, TCommContext& ctx)
{
    if (GetDumbPlc()) {
        out.Word0 = 0;
        return false;
    }
    if (!(s == SelD) && !writeControl('D', s, ctx))
        return false;
    const bool ok = getBreakBuff(out, ctx);
    // The valid-break bit is bit 3 of the buffer's first byte in controller memory, the low byte of
    // word 0 (as the communication registry and the reader test it).
    BreakCodePos = ok && (out.Word0 & 0x0008) ? out.Word1 : 0;
    return ok;
}

int TPlcClass::SetTraceReq(tsrbp* r, int& c, std::uint16_t x) const
{
    if (c < 0 || c >= 16)
        return -1;
    std::uint32_t sum = 0;
    for (int i = 0; i < c; ++i)
        sum += r[i].Length;
    const int index = c++;
    tsrbp& rec = r[index];
    rec = tsrbp{};
    rec.Address = x;
    const std::uint32_t size = RelayBreakBuf.size();
    const std::uint32_t used = 4 * std::uint32_t(c) + sum;
    rec.Length = size > used ? static_cast<std::uint16_t>(std::min<std::uint32_t>(size - used, 0xFFFF)) : 0;
    rec.Parameter = 0xFFFF;
    rec.Kind = 2;
    return index;
}

bool TPlcClass::getTable(std::uint32_t x, std::uint32_t& start, std::uint32_t& length)
{
    const ProgSpaceStr* p = CompiledImage();
    if (!p)
        return false;
    for (int i = 0; i < p->Word(14) / 2; ++i) {
        const std::uint32_t s = p->GetOffsetTableEntry(i);
        const std::uint32_t n = p->GetOffsetTableWord(i);
        if (s != 0 && s <= x && x < s + n) {
            start = s;
            length = n;
            return true;
        }
    }
    return false;
}

bool TPlcClass::setValue(char area, std::uint32_t address, std::uint8_t mask, const std::uint8_t* value, int size,
                         bool toggle, TCommContext& ctx)
{
    if (GetDumbPlc() || !ready(1, ctx) || size < 0)
        return false;
    auto apply = [&](std::uint8_t& target) {
        if (toggle)
            target ^= mask;
        else if (value[0])
            target |= mask;
        else
            target = static_cast<std::uint8_t>(target & ~mask);
    };
    if (area == 'T') {
        std::uint32_t start = 0, length = 0;
        if (!getTable(address, start, length))
            return false;
        std::vector<std::uint8_t> table(length + 4);
        if (!getData('T', start, static_cast<int>(table.size()), table.data(), ctx))
            return false;
        const std::size_t at = 2 + (address - start); // behind the table's length word
        // The value must lie inside the table, not in its check value or beyond.
        if (mask == 0 && at + std::size_t(size) > 2 + std::size_t(length))
            return false;
        if (mask)
            apply(table[at]);
        else
            std::memcpy(table.data() + at, value, static_cast<std::size_t>(size));
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < length + 2; ++i)
            sum = static_cast<std::uint16_t>(sum + table[i]);
        table[length + 2] = static_cast<std::uint8_t>(sum >> 8);
        table[length + 3] = static_cast<std::uint8_t>(sum);
        return setData('T', start, static_cast<int>(table.size()), table.data(), ctx);
    }
    if (mask) {
        std::uint8_t byte = 0;
        if (!getData(area, address, 1, &byte, ctx))
            return false;
        apply(byte);
        return setData(area, address, 1, &byte, ctx);
    }
    return setData(area, address, size, value, ctx);
}
