// The debugger's exchange of a communication pass: debug-request slots, relay break points, or the
// plain trace buffer, by what the controller can do.
#include "TPlcClass.h"

#include "debugger/IKvDebugPort.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvDebugPass.h"
#include "KvRelayViewLink.h"
#include "debugger/ShowDebugContextError.h"
#include "TPlcCommThread.h"
#include "debugger/TraceBuf.h"

#include <atomic>

namespace {

// Runs the debugger's share of a communication pass and keeps what it caught until someone fetches
// it. DebugExchange takes one of three ways: with AdvancedBreaks the debug context's pass runs
// through a port object built for that call, with HasRelayTrace a table of relay break points is
// laid and read back, and otherwise the trace buffer is used. The last two share the trap request
// and the registered relay view. A caught trap is first stored in ExchangeStage, then setMode(5,
// 2) ends the trap, and TakeLastTraceBuf or TakeLastRelayBreak hands the data over once.
std::atomic<IKvRelayView*> relayView{nullptr};

// The controller object's protocol layers as the debugger's pass sees them, for one pass's context.
class PlcDebugPort final : public IKvDebugPort {
public:
    PlcDebugPort(TPlcClass& plc, TCommContext& ctx) : Plc(plc), Ctx(ctx) {}
    bool SupportsDebugContext() override { return Plc.AdvancedBreaks; }
    DWORD GetLaidSlotMask() override { return Plc.BreakSetMask; }
    bool HasOldRelayBreaks() override { return Plc.RelayBreakCount != 0; }
    bool ReadRelayBreakBuff() override { return Plc.readRelayBreakBuff(Ctx); }
    // sw is written on failure too, so the caller has to go by the return value.
    bool GetSW(WORD& sw) override {
        std::uint16_t w = 0;
        const bool ok = Plc.GetSW(w, Ctx);
        sw = w;
        return ok;
    }
    bool ReadTraceBreakBuff() override { return Plc.readTraceBreakBuff(Ctx); }
    const RlyBreakBuf* GetRelayBreakBuff(int slot) override { return Plc.getRelayBreakBuff(slot); }
    const RlyBreakBuf* GetTraceBreakBuff() override { return Plc.getTraceBreakBuff(); }
    bool MaskCW(WORD andMask, WORD orValue, bool stop) override {
        // FlagBit0 carries the stop choice into MaskCW by way of the context, so it is set before
        // the call; nothing here resets it afterwards.
        Ctx.FlagBit0 = stop;
        return Plc.MaskCW(andMask, orValue, Ctx);
    }
    bool ClearRelayBreak(DWORD mask) override { return Plc.clearRelayBreak(mask, Ctx); }
    bool SetRelayBreak(int slot, const tbrkcfg& request) override {
        return Plc.setRelayBreak(slot, request, Ctx);
    }

private:
    TPlcClass& Plc;
    TCommContext& Ctx;
};

// The debugger's pass keeps its error counter from pass to pass; the box goes to the user-interface
// thread through the window layer.
KvDebugPass& DebugPass() {
    static KvDebugPass pass([](DWORD mask) { ShowDebugContextError(mask); });
    return pass;
}

} // namespace

// Just the pointer is kept, so a view must be replaced by null here before it is destroyed: each
// pass loads the pointer anew.
void SetRelayView(IKvRelayView* view) {
    relayView = view;
}
IKvRelayView* GetRelayView() {
    return relayView.load();
}

KvTrapRequest& TheTrapRequest() {
    static KvTrapRequest request;
    return request;
}

void TPlcClass::DebugExchange(TCommContext& ctx) {
    if (AdvancedBreaks) {
        if (TheDebugContext) {
            PlcDebugPort port(*this, ctx);
            DebugPass().Run(*TheDebugContext, port);
        }
        return;
    }
    IKvRelayView* view = GetRelayView();
    const bool viewOpen = view && view->IsAnyRelayViewOpen();
    KvTrapRequest& trap = TheTrapRequest();
    if (HasRelayTrace) {
        const bool laid = RelayBreakCount != 0;
        const bool changed = viewOpen && view->RelayViewBreakPointsChanged();
        // No open view, no pending trap change and no trap slot in use: this pass has nothing to
        // lay or to read.
        if (!viewOpen && !changed && !trap.Changed.load() && trap.BreakSlot.load() == -1)
            return;
        // The table goes out when nothing is laid yet or when one of its two sources, the view or
        // the trap, has changed.
        if (!laid || changed || trap.Changed.load()) {
            std::array<tsrbp, 16> table{};
            int count = 0;
            if (viewOpen) {
                count = std::clamp(view->RelayViewGetBreakPoints(table.data(), 16), 0, 16);
                // The rebuilt table starts with the view's points alone, so a trap already laid is
                // marked as changed to be added again below.
                if (trap.BreakSlot.load() != -1)
                    trap.Changed = true;
                view->RelayViewBreakPointsSent();
            }
            // The flag is taken before the address is read, so a change raised after this point
            // stays set for the next pass.
            if (trap.Changed.exchange(false)) {
                const std::int32_t address = trap.Address.load();
                if (address == -1) {
                    trap.BreakSlot = -1;
                } else {
                    const int slot = SetTraceReq(table.data(), count, static_cast<std::uint16_t>(address));
                    trap.BreakSlot = slot;
                    if (slot == -1)
                        trap.Changed = true; // refused: again next pass
                }
            }
            // An empty table goes out too: the controller's break points are cleared, not only our copy.
            setRelayBreakPts(std::span<const tsrbp>(table.data(), static_cast<std::size_t>(count)), ctx);
        }
        // The count is tested afresh because laid dates from before the table was sent.
        bool read = false;
        if (RelayBreakCount != 0)
            read = readRelayBreakBuff(ctx);
        if (viewOpen)
            view->RelayViewSetBreakBuffer(read ? getRelayBreakBuff(0) : nullptr);
        const std::int32_t slot = trap.BreakSlot.load();
        if (slot >= 0 && read) {
            const RlyBreakBuf* hit = getRelayBreakBuff(slot);
            if (hit && hit->HasValidBreak()) {
                // The slot is given up before setMode, so the next pass does not report the same
                // break again.
                trap.BreakSlot = -1;
                // The stream is copied from its start, not just the one record, because
                // TakeLastRelayBreak finds the record by its offset in the stream.
                ExchangeStage.LastBreakBuffer.assign(RelayBreakBuf.begin(),
                                                     RelayBreakBuf.begin() + RelayBreakBufTaken);
                ExchangeStage.LastBreakSlot = slot;
                setMode(5, 2, ctx);
            }
        }
        return;
    }
    // Neither: the plain trace buffer.
    trap.Changed = false;
    TPlcCommThread* thread = GetCommThread();
    if (thread && thread->StateWordValid.load()) {
        // With no trap address the view may work with the trace itself; when it returns true, the
        // program pointer saved before the call is put back.
        if (trap.Address.load() == -1) {
            const std::int32_t pointer = GetProgPtr();
            if (view && view->RelayViewUpdateTrace(true, &ctx))
                setProgPtr(pointer, ctx);
            return;
        }
        ttracebuf buffer;
        buffer.Word0 = 0;
        // Bit 0x0008 must be set for the buffer to count, and the low three bits choose the stop
        // word: Word0 = 0x000A gives which = 2 and the stop from DebugCtrl.W[4].
        if (gettracebuf(buffer, DebugCtrl, ctx) && (buffer.Word0 & 0x0008)) {
            const unsigned which = buffer.Word0 & 0x07;
            const std::uint16_t stop = DebugCtrl.W[2 + which];
            std::uint8_t record[ttracebuf::Size];
            buffer.Store(record);
            auto trace = std::make_unique<::TraceBuf>(record, sizeof record, stop,
                                                      static_cast<WORD>(PMap.CodeOffset()));
            {
                // The lock covers just the handover to TakeLastTraceBuf; setMode, which calls
                // listeners, runs after it is released.
                std::lock_guard<std::mutex> lock(ExchangeStage.LastTraceLock);
                ExchangeStage.LastTraceBuf = std::move(trace);
            }
            setMode(5, 2, ctx);
        }
    }
    if (view)
        view->RelayViewUpdateTrace(false, &ctx);
}

std::unique_ptr<::TraceBuf> TPlcClass::TakeLastTraceBuf() {
    std::lock_guard<std::mutex> lock(ExchangeStage.LastTraceLock);
    return std::move(ExchangeStage.LastTraceBuf);
}

// Takes the stored break out, so a second call without a new break returns false. The reader is
// attached to memory inside bytes, so the caller must keep bytes alive and unresized while using
// the reader.
bool TPlcClass::TakeLastRelayBreak(std::vector<std::uint8_t>& bytes, ::RlyBreakBuf& reader) {
    const int slot = ExchangeStage.LastBreakSlot;
    bytes = std::move(ExchangeStage.LastBreakBuffer);
    ExchangeStage.LastBreakBuffer.clear();
    ExchangeStage.LastBreakSlot = -1;
    if (bytes.empty() || slot < 0)
        return false;
    // The slot's reader of that pass still points into the stream the bytes were copied from.
    const ::RlyBreakBuf* hit = getRelayBreakBuff(slot);
    if (!hit || !hit->GetBuffer() || RelayBreakBuf.empty())
        return false;
    // The record sits at the same offset in the copy as in the stream: one that starts 40 bytes
    // into RelayBreakBuf is read from bytes[40]. An offset beyond the copy is refused.
    const std::ptrdiff_t offset = hit->GetBuffer() - RelayBreakBuf.data();
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size())
        return false;
    return reader.AttachRelayBuffer(bytes.data() + offset, bytes.size() - static_cast<std::size_t>(offset),
                                    hit->GetTraceStart(), hit->GetCodeBase()) != nullptr;
}

// Makes the same HasRelayTrace choice as DebugExchange but without a context, so the view is
// handed a null buffer or a null context.
void TPlcClass::OfflineDebugStep() {
    IKvRelayView* view = GetRelayView();
    if (!view)
        return;
    if (HasRelayTrace)
        view->RelayViewSetBreakBuffer(nullptr);
    else
        view->RelayViewUpdateTrace(false, nullptr);
}
