/*
 * Lets a communication pass work against the real controller object by forwarding the port's
 * questions and reads to it. State questions are answered from its current members at the moment
 * of the call, so two calls in one pass may differ. Reads hand over the caller's buffers and
 * context unchanged and return the controller's own result.
 */
#include "KvPlcCommDataPort.h"

#include "TPlcClass.h"

bool KvPlcCommDataPort::IsOffline() const {
    return Plc.GetDumbPlc();
}
bool KvPlcCommDataPort::IsInitialised() const {
    return Plc.Initialised;
}
bool KvPlcCommDataPort::LongAddresses() const {
    return Plc.LongAddresses;
}
std::uint32_t KvPlcCommDataPort::NotepadSize() const {
    return Plc.NotepadSize;
}
std::uint32_t KvPlcCommDataPort::RegisterBase() const {
    return Plc.NMap.NotepadBase();
}

// Table operands are addressed from the memo tables when the controller has them, otherwise from
// the program map.
std::uint32_t KvPlcCommDataPort::TableBase() const {
    return Plc.MemoTablesPresent ? Plc.MMap.MemoTables().Address : Plc.MMap.ProgramMap().Address;
}

bool KvPlcCommDataPort::StateWordValid() const {
    // A negative value means no state word; 0 is a valid one.
    return Plc.PassStateWord >= 0;
}
bool KvPlcCommDataPort::OnlineChangesEnabled() const {
    return Plc.OnlineChangesEnabled();
}
bool KvPlcCommDataPort::NotepadCRCEquals() const {
    return Plc.GetNotepadCRCEquals();
}

bool KvPlcCommDataPort::ProgramCompiled() const {
    return Plc.CompiledImage() != nullptr;
}

bool KvPlcCommDataPort::ProgramVerified() const {
    return Plc.ProgramVerified;
}

bool KvPlcCommDataPort::ReadStd(const tabuol& selection, std::uint8_t* dest, int total, TCommContext& ctx) {
    return Plc.getStdData(selection, dest, total, ctx);
}

bool KvPlcCommDataPort::ReadCtx(const tabuol& selection, tbreakbuf& out, TCommContext& ctx) {
    return Plc.getCtxData(selection, out, ctx);
}

bool KvPlcCommDataPort::ReadNote(const std::uint8_t* entries, int entriesLen, std::uint8_t* dest,
                                 int* replyLen, TCommContext& ctx) {
    return Plc.ReadNote(entries, entriesLen, dest, replyLen, ctx);
}

void KvPlcCommDataPort::DebugExchange(TCommContext& ctx) {
    Plc.DebugExchange(ctx);
}

void KvPlcCommDataPort::OfflineStep() {
    Plc.OfflineDebugStep();
}
