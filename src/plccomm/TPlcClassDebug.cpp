// The controller object: the debugger's program pointer and the reads and writes of controller data.
#include "TPlcClass.h"

#include "compiler/CompileResults.h"
#include "KvCommCollection.h"
#include "KvPlcMemoryRules.h"
#include "compiler/KvCompiledFiles.h"
#include "kvutils/KvMsgTable.h"
#include "compiler/ProgSpaceStr.h"
#include "compiler/TraceClass.h"
#include "platform/commservers/tbrkcfg.h"
#include "platform/win/KvByteOrder.h"

#include <chrono>
#include <cstring>
#include <thread>

void TPlcClass::SetProgPtr(std::int32_t v)
{
    if (GetDumbPlc())
        return;
    std::lock_guard<std::mutex> lock(DebugStage.ProgramPointerLock);
    DebugStage.PendingProgramPointer = v;
    ProgramPointerPending = true;
}

std::int32_t TPlcClass::GetProgPtr()
{
    if (GetDumbPlc() || !ProgramVerified)
        return -1;
    std::lock_guard<std::mutex> lock(DebugStage.ProgramPointerLock);
    return DebugStage.PendingProgramPointer;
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
        std::lock_guard<std::mutex> lock(DebugStage.ProgramPointerLock);
        if (!ProgramPointerPending)
            return;
        if (Mode == 4 && !HasMaskCW) {
            ProgramPointerPending = false;
            return;
        }
        v = DebugStage.PendingProgramPointer;
    }
    if (!setProgPtr(v, ctx))
        return;
    std::lock_guard<std::mutex> lock(DebugStage.ProgramPointerLock);
    if (DebugStage.PendingProgramPointer == v)
        ProgramPointerPending = false;
}

// ---- the debugger's commands ----

bool TPlcClass::DoStepInit(TCommContext& ctx)
{
    bool proceed = true;
    if (OnBeforeStep)
        OnBeforeStep(proceed);
    if (!proceed)
        return false;
    // Offline there is no server: the channel cannot be taken either, and the user is told so.
    const bool server = !GetDumbPlc() && SUCCEEDED(ctx.CreateServer());
    if (!server || RequestSemaphore(ctx, 5000) != 0) {
        const std::string text = GetMsgStr(5726);
        Ask(0, text.empty() ? "Error: Communication port not released." : text, MB_OK | MB_ICONERROR);
        ctx.ReleaseServer();
        return false;
    }
    if (HaltedByRequest && !ready(3, ctx)) {
        ReleaseSemaphore(ctx);
        ctx.ReleaseServer();
        return false;
    }
    return true;
}

bool TPlcClass::ArmStep(std::int32_t from, TCommContext& ctx)
{
    if (AdvancedBreaks) {
        // The step pointer is slot 0; laying it lets a held program go on with the step. Like every
        // slot it carries an absolute address: the code base added.
        tbrkcfg cfg;
        cfg.Flags = tbrkcfg::ENABLED | tbrkcfg::STAYS_LAID;
        cfg.CodeAddress = static_cast<DWORD>(std::uint32_t(from) + CodeOffset());
        return SetBrk(0, cfg, ctx);
    }
    // The older pointer of the debug control record: it is armed by sending it, so the copy is
    // marked as differing from the position even when the last pointer sent was the same.
    DebugCtrl.Pointer() = static_cast<std::uint16_t>(~(std::uint32_t(from) + CodeOffset()));
    return setProgPtr(from, ctx);
}

bool TPlcClass::WaitForHold(std::uint32_t notAt, TCommContext& ctx)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StepHoldTimeoutMs);
    for (;;) {
        tbreakbuf buffer;
        if (!getCtxData(SelD, buffer, ctx))
            return false;
        if (BreakCodePos != 0 && static_cast<std::uint32_t>(BreakCodePos) != notAt)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool TPlcClass::DoStepPerform(TCommContext& ctx)
{
    // The controller runs the instruction at the program pointer and holds the program before the
    // next one it executes; that position becomes the program pointer. The pointer is armed only
    // once the program runs (a RUN clears the step bits of the command word), and the new position
    // is taken from a hold that came after the step, never from an older break buffer.
    ctx.ReplyCode = plcerr::Ok;
    const std::int32_t from = ProgramPointer;
    // Halted by this object, the common start has made the check (and asked its questions).
    if (!HaltedByRequest && !ready(3, ctx)) {
        ctx.ReplyCode = plcerr::StepFailed;
        return false;
    }
    if (Mode == 4 && !trapEnd(2, ctx)) {
        ctx.ReplyCode = plcerr::StepFailed;
        return false;
    }
    std::uint16_t sw = 0;
    if (!getState(sw, ctx)) {
        ctx.ReplyCode = plcerr::Communication;
        return false;
    }
    if (!(sw & 0x80) && !run(ctx))
        return false;
    const std::uint32_t start = CodeOffset();
    if (!ArmStep(from, ctx)) {
        ctx.ReplyCode = plcerr::StepFailed;
        return false;
    }
    Log("Step: program pointer placed OK.", false, ctx.ClientTag);
    HaltedByRequest = false;
    if (OnStateFlagsChanged)
        OnStateFlagsChanged(0x0001, true);
    if (!WaitForHold(std::uint32_t(from) + start, ctx)) {
        ctx.ReplyCode = plcerr::NoNextInstruction;
        return false;
    }
    const std::int32_t next = BreakCodePos - static_cast<std::int32_t>(start);
    // The controller used the pointer up; sending the held position again would step at once.
    if (!AdvancedBreaks) {
        DebugCtrl.Pointer() = static_cast<std::uint16_t>(BreakCodePos);
        DebugCtrl.Control() = static_cast<std::uint16_t>((DebugCtrl.Control() & ~0x01FF) | 0x0100 |
                                                         (TracePairs() << 2) | 3);
    }
    ProgramPointer = next;
    SetProgPtr(next);
    return true;
}

bool TPlcClass::DoThruMacro()
{
    TraceClass* trace = GetTheTraceClass();
    std::int32_t p = GetProgPtr();
    if (p == -1 && HaltedByRequest)
        p = 0;
    TraceInfo* item = trace ? trace->FindByAddress(p) : nullptr;
    if (!item)
        return false;
    const int level = item->macroDepth & 0x0F;
    if (level == 0)
        return true;
    for (TraceInfo* t = trace->Next(); t; t = trace->Next()) {
        const int l = t->macroDepth & 0x0F;
        if (l < level || (l == level && (t->macroFlags & TraceInfo::kMacroStart))) {
            ProgramPointer = static_cast<std::int32_t>(t->address);
            SetProgPtr(static_cast<std::int32_t>(t->address));
            return true;
        }
    }
    // Nothing after the macro ends it (it closes the program): the pointer stays where it is.
    return false;
}

void TPlcClass::DoStepPost(TCommContext& ctx)
{
    ReleaseSemaphore(ctx);
    ctx.ReleaseServer();
    TraceClass* trace = GetTheTraceClass();
    const std::int32_t p = GetProgPtr();
    if (p != -1 && trace) {
        TraceInfo* item = trace->FindByAddress(p);
        const ProgSpaceStr* image = CompiledImage();
        if (!item && image) {
            // The first process entry, relative to the image's code start (header byte 6).
            const std::int32_t entry = static_cast<std::int32_t>(image->GetProcessEntry(0)) -
                                       static_cast<std::int32_t>(image->Word(3));
            ProgramPointer = entry;
            SetProgPtr(entry);
            item = trace->FindByAddress(entry);
        }
        if (item && OnStepDone) {
            const KvCompiledFiles* files = GetTheCompiledFiles();
            const char* name = files ? files->GetName(item->file) : nullptr;
            OnStepDone(name ? name : "", item->line);
        }
    }
    RequestStdDataRefresh();
}

bool TPlcClass::StepCommand(bool overMacros)
{
    TCommContext ctx;
    LastStepReply = plcerr::Ok;
    if (!DoStepInit(ctx)) {
        LastStepReply = ctx.ReplyCode ? ctx.ReplyCode : plcerr::Communication;
        return false;
    }
    std::int32_t p = GetProgPtr();
    if (HaltedByRequest || p == -1)
        p = 0;
    TraceClass* trace = GetTheTraceClass();
    const TraceInfo* item = trace ? trace->FindByAddress(p) : nullptr;
    bool moved = false;
    if (!item) {
        // No line of the build at the pointer: nothing is stepped; the common end puts the pointer
        // back on the program's start.
        ctx.ReplyCode = plcerr::NoNextInstruction;
    } else {
        const bool macroCall = (item->macroFlags & TraceInfo::kMacroStart) != 0;
        ProgramPointer = p;
        moved = DoStepPerform(ctx);
        if (moved && overMacros && macroCall)
            DoThruMacro();
    }
    LastStepReply = ctx.ReplyCode;
    DoStepPost(ctx);
    return moved;
}

bool TPlcClass::DoStep() { return StepCommand(true); }

bool TPlcClass::DoTrace() { return StepCommand(false); }

bool TPlcClass::DoGoUntilMacroEnd()
{
    TCommContext ctx;
    LastStepReply = plcerr::Ok;
    if (!DoStepInit(ctx)) {
        LastStepReply = ctx.ReplyCode ? ctx.ReplyCode : plcerr::Communication;
        return false;
    }
    const std::int32_t before = GetProgPtr();
    const bool ok = DoThruMacro();
    if (!ok)
        ctx.ReplyCode = plcerr::NoNextInstruction;
    LastStepReply = ctx.ReplyCode;
    DoStepPost(ctx);
    return ok && GetProgPtr() != before;
}

// ---- reads and writes ----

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
        std::uint8_t header[4] = {static_cast<std::uint8_t>(a), 0, 0, static_cast<std::uint8_t>(n)};
        KvStoreLE16(header + 1, static_cast<std::uint16_t>(x));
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
        KvStoreLE16(request.data() + 1, static_cast<std::uint16_t>(x));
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

bool TPlcClass::getTrace(std::int32_t x, std::uint32_t n, TCommContext& ctx, ::TraceBuf& out)
{
    if (GetDumbPlc()) {
        const WORD header = out.GetHeader();
        const BYTE absent[2] = {static_cast<BYTE>(header & ~::TraceBuf::TRACE_PRESENT), static_cast<BYTE>(header >> 8)};
        out.Load(absent, sizeof absent, 0, 0);
        return false;
    }
    if (!ready(4, ctx))
        return false;
    Mode = 4;
    TraceLength = n;
    if (!setProgPtr(x, ctx)) {
        Mode = 0;
        return false;
    }
    ttracebuf buffer;
    buffer.Word0 = 0;
    if (!gettracebuf(buffer, DebugCtrl, ctx)) {
        Mode = 0;
        return false;
    }
    Mode = 2;
    // The trace of a slot starts where layer 2 laid that slot's position.
    const std::uint16_t start = DebugCtrl.W[2 + (buffer.Word0 & 0x07)];
    std::uint8_t record[ttracebuf::Size];
    buffer.Store(record);
    return out.Load(record, sizeof record, start, static_cast<WORD>(PMap.CodeOffset())) && out.GetCount() > 0;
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
        else
            target = PlcBitWritten(target, mask, value[0] != 0);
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
        KvStoreBE16(table.data() + length + 2, sum);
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
