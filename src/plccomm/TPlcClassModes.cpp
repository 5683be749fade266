// The controller object: modes, readiness, comparisons with the project, and the project's
// controller section.
#include "TPlcClass.h"

#include "CommMonitor.h"
#include "kvutils/KvWipe.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "compiler/ProgSpaceStr.h"
#include "platform/win/Registry.h"
#include "platform/win/KvByteOrder.h"
#include "kvutils/SectionFileTokenizer.h"

#include <cctype>

namespace {

// Changes and reports the controller's operating mode, and saves and loads its settings. setMode
// wraps BasicSetMode with the listener calls; BasicSetMode leads to run, halt, step, the trap pair
// or the EEPROM write. Apart from halt, the way into a mode goes through ready, which may ask the
// user and send the program first. Mode is the shared state: 0 after a failed command or an
// unreadable state, 1 halted, 2 running, 4 trap, 7 during the EEPROM write. The comparisons work
// on stored checksums, and write and read must agree on keys and on the coded password.
std::string MsgText(int id, const char* fallback)
{
    std::string s = GetMsgStr(id);
    return s.empty() ? fallback : s;
}

constexpr const char* kPasswordStore = "Software\\Vask\\Korvel\\1.0\\PlcPasswords";

} // namespace

// Listeners hear of the end of a trap before the command goes out, but of its start after the
// result is known, so OnTrapModeChanged(true) implies that trapInit succeeded.
bool TPlcClass::setMode(int m, int a, TCommContext& ctx)
{
    // The dumb state has to go first, because ready refuses each request while it is set.
    SetDumbPlc(false);
    if (m == 5) {
        if (OnTrapModeChanged)
            OnTrapModeChanged(false);
        if (OnStateFlagsChanged)
            OnStateFlagsChanged(0x0001, true);
    } else if (m != 4 && Mode != 4 && OnTrapModeChanged) {
        OnTrapModeChanged(false);
    }
    const bool ok = BasicSetMode(m, a, ctx);
    if (ok && OnStateFlagsChanged)
        OnStateFlagsChanged(0x0001, true);
    if (m == 4) {
        if (ok && OnStateFlagsChanged)
            OnStateFlagsChanged(0x0070, false);
        if (OnTrapModeChanged)
            OnTrapModeChanged(ok);
    }
    if (ok) {
        if (m == 1)
            HaltedByRequest = true;
        // A run in mode 4 belongs to a trap and is not announced as a start.
        if (m == 2 && Mode != 4 && OnRunStarted)
            OnRunStarted(0);
        // Ending a trap (5) leaves HaltedByRequest as it was; the other successful modes except 1
        // clear it.
        if (m != 1 && m != 5)
            HaltedByRequest = false;
    }
    return ok;
}

// The argument a matters for two modes: for 4 it is the trap address, for 5 the mode to be left in
// afterwards. Ending a trap outside mode 4 fails without touching anything.
bool TPlcClass::BasicSetMode(int m, int a, TCommContext& ctx)
{
    switch (m) {
    case 1: return halt(ctx);
    case 2: return run(ctx);
    case 3: return step(ctx);
    case 4: return trapInit(a, ctx);
    case 5: return Mode == 4 ? trapEnd(a, ctx) : false;
    case 6:
        if (!step(ctx))
            return false;
        // step may have gone through run, which sets Mode to 2, so 6 is written after it.
        Mode = 6;
        return true;
    case 7: return progEeprom(ctx);
    default: return false;
    }
}

// Decides whether mode m may be entered, with questions to the user on the way. A halt (1) needs
// nothing more; run (2), step (3) and trap (4) need a program that matches the controller's, and
// other values are refused.
bool TPlcClass::ready(int m, TCommContext& ctx)
{
    if (GetDumbPlc() || GetPlcQuestionGuard())
        return false;
    if (m == 1)
        return true;
    if (m != 2 && m != 3 && m != 4)
        return false;
    bool compiled = true;
    // The listener is asked for a run alone; step and trap go on with compiled = true and so meet
    // the stricter checks below.
    if (m == 2 && OnIsProgramCompiled)
        OnIsProgramCompiled(compiled);
    bool forced = OnlineChangesEnabled();
    const UINT question = MB_YESNOCANCEL | MB_ICONQUESTION;
    if (!CompiledImage() && compiled) {
        // Without an image a run is still possible when the program map is valid, after a
        // confirmation. Step and trap are refused at once.
        if (!(m == 2 && ProgramMapValid))
            return false;
        if (Ask(ctx.OwnerWindow, MsgText(5619, "Program not compiled. Run PLC anyway?"), question) != IDYES)
            return false;
        forced = false;
    } else {
        if (!ProgramVerified && compiled) {
            const int answer = Ask(ctx.OwnerWindow, MsgText(5617, "Code not sent yet. Send it?"), question);
            if (answer == IDYES) {
                if (!transmiteProg(ctx))
                    return false;
            } else if (answer == IDNO) {
                // Yes here accepts the controller's program as the verified one. Any other answer
                // still lets a run go ahead on a valid map, but without setting the program
                // pointer or asking for the kind of restart.
                if (Ask(ctx.OwnerWindow, MsgText(5618, "Debug informations valid?"), question) != IDYES)
                    return m == 2 && ProgramMapValid;
                ProgramVerified = true;
            } else {
                return false;
            }
            if (!setProgPtr(ProgramPointer, ctx))
                return false;
        }
        // A controller already running, stepping or in a trap is not restarted, so the restart
        // question is skipped.
        if (Mode == 2 || Mode == 3 || Mode == 4)
            return true;
    }
    if ((AskRestart || OnlineChangesEnabled()) && OnAskRestartKind) {
        // The counter is held at -1 while the question is open and then gets its old value back,
        // so a change made to it meanwhile is lost.
        const std::int32_t previous = ActivityCounter.exchange(-1);
        OnAskRestartKind(ctx.OwnerWindow, forced);
        ActivityCounter.store(previous);
    }
    return true;
}

// Starts the controller by its command word, then waits until it runs. With HasMaskCW single bits
// are changed by an and-mask and an or-value; otherwise the whole low byte is composed here. A
// failed command or wait leaves Mode at 0.
bool TPlcClass::run(TCommContext& ctx)
{
    Log("Trying PLC to run...", false, ctx.ClientTag);
    // ready comes before the control commitment: it may show questions, and a send started from it
    // takes a commitment of its own.
    if (!ready(2, ctx)) {
        Log("Not ready to run.", false, ctx.ClientTag);
        return false;
    }
    KvPlcControlCommitment control(ctx, GitCookie);
    if (!control.Ok())
        return false;
    // Channel 3 needs the simulator's control interface, which receives the module list before the
    // start; without that interface the run ends here with NoInterface.
    if (Channel == 3) {
        platform::ComPtr<IOrdanixPlcSimulControl> sim;
        if (!ctx.Server || FAILED(platform::ComPtr<IConnectedPlc>(ctx.Server).As(sim))) {
            ctx.ReplyCode = plcerr::NoInterface;
            return false;
        }
        sim->SetUsiModules(UsiModules.c_str());
    }
    if (HasMaskCW) {
        // Bits in clear are dropped, then bits in set are added. With RunFlags = 1, RestartType =
        // 0, Mode = 1 and no break points, clear is 0x5F and set is 0x9B, so the call gets the
        // mask 0xFFA0 and the value 0x9B.
        std::uint16_t clear = 0x06, set = 0x82;
        if (!UpdatingProgram) {
            clear |= 0x59;
            if ((RunFlags & 1) && Mode != 4)
                set |= 0x01;
            if (RunFlags & 4)
                set |= 0x40;
            // RestartType 0 yields both bits (0x18), 1 yields 0x08 alone, and 2 yields neither.
            if (RestartType == 0)
                set |= 0x10;
            if (RestartType != 2)
                set |= 0x08;
        }
        bool laid = false;
        if (OnLayBreakpoints)
            OnLayBreakpoints(ctx, laid);
        if (laid)
            set |= 0x04;
        if (!setCW(static_cast<std::uint16_t>(~clear), set, ctx)) {
            Mode = 0;
            ctx.ReplyCode = plcerr::Communication;
            // The break points were laid for this run, so they are taken back when the command
            // fails.
            if (OnRemoveBreakpoints)
                OnRemoveBreakpoints(ctx);
            return false;
        }
    } else {
        std::uint16_t first = 0;
        if (!UpdatingProgram) {
            if ((RunFlags & 1) && Mode != 4)
                first |= 0x01;
            if (RunFlags & 4)
                first |= 0x40;
            if (RestartType == 0)
                first |= 0x10;
            if (RestartType != 2)
                first |= 0x08;
        } else {
            // The low byte is replaced as a whole here, so bit 0x40 must be carried over from the
            // state word during an update. The mask way above keeps it by leaving it out of clear.
            std::uint16_t sw = 0;
            if (!getState(sw, ctx)) {
                commError(ctx);
                return false;
            }
            first |= sw & 0x40;
        }
        first |= Mode != 4 ? 0x02 : 0x04;
        first |= 0x80;
        // The high byte of the last command word is kept: CommandWord = 0x1240 with first = 0x9A
        // gives 0x129A.
        std::uint16_t cw = static_cast<std::uint16_t>((CommandWord & 0xFF00) | first);
        if (!setCW(cw, false, ctx)) {
            Mode = 0;
            ctx.ReplyCode = plcerr::Communication;
            return false;
        }
    }
    if (!waitForRun(ctx)) {
        Mode = 0;
        ctx.ReplyCode = plcerr::RunFailed;
        return false;
    }
    // A run made for a trap must stay in mode 4, or trapEnd could no longer be reached through
    // mode 5.
    if (Mode != 4)
        Mode = 2;
    Log("PLC is running.", false, ctx.ClientTag);
    return true;
}

// The counterpart of run, with the same two ways of writing the command word. It does not go
// through ready, so it asks no questions. During a program update the halt options and bit 0x40
// are left alone.
bool TPlcClass::halt(TCommContext& ctx)
{
    Log("Trying PLC to halt...", false, ctx.ClientTag);
    KvPlcControlCommitment control(ctx, GitCookie);
    if (!control.Ok())
        return false;
    if (HasMaskCW) {
        // Outside an update clear is 0xA1; HaltFlags = 2 then gives set = 0x60, sent as mask
        // 0xFF5E and value 0x60.
        std::uint16_t clear = 0x80, set = 0;
        if (!UpdatingProgram) {
            clear |= 0x21;
            if (HaltFlags & 1)
                set |= 0x01;
            if (HaltFlags & 2)
                set |= 0x20;
            set |= 0x40;
        }
        if (!setCW(static_cast<std::uint16_t>(~clear), set, ctx)) {
            Mode = 0;
            ctx.ReplyCode = plcerr::Communication;
            return false;
        }
    } else {
        std::uint16_t first = 0;
        if (!UpdatingProgram) {
            if (HaltFlags & 1)
                first |= 0x01;
            if (HaltFlags & 2)
                first |= 0x20;
            first |= 0x40;
        } else {
            std::uint16_t sw = 0;
            if (!getState(sw, ctx)) {
                commError(ctx);
                return false;
            }
            first = sw & 0x40;
        }
        std::uint16_t cw = static_cast<std::uint16_t>((CommandWord & 0xFF00) | first);
        if (!setCW(cw, false, ctx)) {
            Mode = 0;
            ctx.ReplyCode = plcerr::Communication;
            return false;
        }
    }
    if (!waitForHalt(ctx)) {
        Mode = 0;
        ctx.ReplyCode = plcerr::HaltFailed;
        return false;
    }
    // progEeprom sets mode 7 before it calls halt and relies on finding it unchanged.
    if (Mode != 7)
        Mode = 1;
    Log("PLC is halted.", false, ctx.ClientTag);
    return true;
}

bool TPlcClass::step(TCommContext& ctx)
{
    Log("Trying PLC to step...", false, ctx.ClientTag);
    // This commitment is held while ready and run are called, and those can take their own, so
    // commitments with the same cookie have to nest.
    KvPlcControlCommitment control(ctx, GitCookie);
    if (!control.Ok())
        return false;
    if (!ready(3, ctx)) {
        Log("Not ready to step.", false, ctx.ClientTag);
        return false;
    }
    if (!setProgPtr(ProgramPointer, ctx))
        return false;
    Log("Step: program pointer placed OK.", false, ctx.ClientTag);
    // A negative PassStateWord means no state is known, so it must be excluded before bit 0x80 is
    // tested.
    const bool passRunning = PassStateWord >= 0 && (PassStateWord & 0x80);
    // A controller that is not running is started first, and its context data must be read before
    // the break position is used.
    if (Mode != 2 && !passRunning) {
        if (!run(ctx))
            return false;
        tbreakbuf buffer;
        if (!getCtxData(SelD, buffer, ctx))
            return false;
    }
    // BreakCodePos counts from the image's start, while setProgPtr takes a position within the
    // code: 0x0130 with a code offset of 0x0100 becomes 0x0030. Position 0 means there is no
    // break, and the step fails.
    if (BreakCodePos != 0)
        return setProgPtr(BreakCodePos - static_cast<std::int32_t>(CodeOffset()), ctx);
    return false;
}

// ready runs before Mode becomes 4, so it judges the old mode. The pointer is set just for
// controllers without relay trace; the others get the trap through DebugExchange. OnTrapStarted
// can still turn the start down through ok, which leaves Mode at 0.
bool TPlcClass::trapInit(std::int32_t x, TCommContext& ctx)
{
    if (!ready(4, ctx))
        return false;
    Mode = 4;
    TraceLength = TrapBufferLength;
    bool ok = true;
    if (!HasRelayTrace)
        ok = setProgPtr(x, ctx);
    if (ok && OnTrapStarted)
        OnTrapStarted(x, ok);
    if (!ok)
        Mode = 0;
    TrapAddress = x;
    return ok;
}

// r becomes the mode whatever the outcome, so a failed pointer reset does not keep the controller
// object in the trap.
bool TPlcClass::trapEnd(int r, TCommContext& ctx)
{
    TrapAddress = -1;
    bool ok = true;
    if (OnTrapEnded)
        OnTrapEnded(ok);
    if (!HasRelayTrace)
        ok = setProgPtr(-1, ctx);
    Mode = r;
    return ok;
}

bool TPlcClass::progEeprom(TCommContext& ctx)
{
    Log("Trying to program PLC's EEPROM.", false, ctx.ClientTag);
    Mode = 7;
    if (!halt(ctx)) {
        Mode = 0;
        return false;
    }
    // The base class does the writing; the qualified name keeps this from calling itself. The
    // controller is halted by now, so Mode returns to 1 whether the write works or not.
    const bool ok = TQl380l2::progEeprom(ctx);
    if (ok)
        Log("PLC's EEPROM programed OK.", false, ctx.ClientTag);
    else
        ctx.ReplyCode = plcerr::EepromFailed;
    Mode = 1;
    return ok;
}

// Asks the controller and stores the answer in Mode. Mode 4 is returned without asking, since the
// state word's run bit cannot tell a trap from a plain run.
int TPlcClass::getMode(TCommContext& ctx)
{
    if (GetDumbPlc())
        return 1;
    if (Mode == 4)
        return 4;
    std::uint16_t sw = 0;
    Mode = !getState(sw, ctx) ? 0 : (sw & 0x80) ? 2 : 1;
    return Mode;
}

// Answers from the state word of the last pass, without communication and without changing Mode,
// so it can lag behind the overload with a context.
int TPlcClass::getMode() const
{
    if (GetDumbPlc())
        return 1;
    if (Mode == 4)
        return 4;
    if (PassStateWord < 0)
        return 0;
    return (PassStateWord & 0x80) ? 2 : 1;
}

// Gives -1 for unknown, 0 for halted and 1 for running or trap. A dumb controller also reports
// mode 1, so it is sorted out here and gives 2.
int TPlcClass::GetCurrentSimplifiedMode() const
{
    switch (getMode()) {
    case 0: return -1;
    case 1: return GetDumbPlc() ? 2 : 0;
    case 7: return 2;
    default: return 1;
    }
}

int TPlcClass::GetType() const
{
    switch (SeriesLetter) {
    case 'A': return 0;
    case 'S': return 1;
    case 'M': return 2;
    case 'E': return 3;
    case 'D': return 4;
    case 'B': return 5;
    case 'C': return 6;
    case 'G': return 7;
    default: return -1;
    }
}

// Takes exactly one letter, in either case; null, empty or longer text gives -1. Types 6 and 7
// (letters C and G) use the wide layout: "d" gives 0x5800 there and 384 elsewhere.
int TPlcClass::OperandOffset(const char* letter) const
{
    if (!letter || !letter[0] || letter[1])
        return -1;
    const bool wide = GetType() == 6 || GetType() == 7;
    switch (std::toupper(static_cast<unsigned char>(letter[0]))) {
    case 'X':
    case 'B': return 0;
    case 'Y': return wide ? 0x2000 : 128;
    case 'S': return wide ? 0x4000 : 256;
    case 'D': return wide ? 0x5800 : 384;
    case 'R': return wide ? 0x6000 : 640;
    default: return -1;
    }
}

bool TPlcClass::GetProgramCRCEquals() const
{
    const ProgSpaceStr* image = CompiledImage();
    if (!image || !ProgramMapValid) // no compiled program: nothing to be equal to
        return false;
    // Zero counts as no checksum, so two missing values are not taken for a match.
    const std::uint16_t mapWord = PMap.Word(40);
    if (mapWord == 0 || mapWord != image->Word(20) || ProgramCrc == 0)
        return false;
    // Word 4 is a length in units. With 100 units of 2 bytes, end lies 200 bytes behind the header
    // and the checksum is read from bytes 198 and 199 of the body. A length of 0 fails the check
    // below, as no room is left for those two bytes.
    const std::size_t end = kProgramHeaderSize + std::size_t(image->Word(4)) * image->GetUnit();
    if (end < kProgramHeaderSize + 2 || end > kProgramImageSize)
        return false;
    // The same two bytes as getProgramCRC reads them from the controller (first byte in the low half).
    const std::uint16_t bodyCrc = KvLoadLE16(image->image + end - 2);
    return ProgramCrc == bodyCrc;
}

// Without support for online changes there is nothing to compare, and that counts as equal. A
// ProjectMapCRC of 0 means not computed and counts as different.
bool TPlcClass::GetNotepadCRCEquals() const
{
    if (!OnlineChangesSupported)
        return true;
    return ProjectMapCRC != 0 && ProjectMapCRC == OnlineStatus;
}

void TPlcClass::UpdatePCNotepadCRC(bool compute)
{
    // Cleared first, so that without an image or a listener no older value stays behind to match.
    ProjectMapCRC = 0;
    ProgSpaceStr* image = compute && OnGetMapCRC ? CompiledImage() : nullptr;
    if (!image)
        return;
    std::uint32_t crc = 0;
    OnGetMapCRC(*image, image->tableSpace, crc);
    ProjectMapCRC = crc;
}

bool TPlcClass::OnlineChangesEnabled() const { return RequestOnlineChanges && OnlineChangesSupported && OnComputeChanges != nullptr; }

// Switching on also sets halt flag 0x08 and AskRestart; switching off leaves both as they are. An
// unchanged value does not reach the listener.
void TPlcClass::SetRequestOnlineChanges(bool v)
{
    if (v == RequestOnlineChanges)
        return;
    RequestOnlineChanges = v;
    if (v) {
        HaltFlags |= 0x08;
        AskRestart = true;
    }
    PerformRequestOnlineChangesChanged(false);
}

bool TPlcClass::PerformRequestOnlineChangesChanged(bool force)
{
    if (!OnRequestOnlineChangesChanged)
        return false;
    OnRequestOnlineChangesChanged(RequestOnlineChanges, ServerHeld && OnlineChangesSupported, force);
    return true;
}

// ---- the project's controller section ----

KvOFStream& TPlcClass::write(KvOFStream& out)
{
    // read looks for this section name first; a renamed key would silently fall back to its
    // default there.
    out.BeginSection("plcwusb");
    auto key = [&](const char* name, std::int32_t v) { out.BeginKey(name).WriteInt(v) << KvOFStream::EndLine; };
    key("sel", Channel);
    key("localsrvr", ServerKind);
    key("type", SystemType);
    key("genrst", RestartType);
    key("askrst", AskRestart ? 1 : 0);
    key("genrunp", static_cast<std::int32_t>(RunFlags));
    key("genhltp", static_cast<std::int32_t>(HaltFlags));
    // A trap does not outlast the session, so it is saved as a plain run; read maps 4 to 2 as
    // well.
    key("mode", Mode == 4 ? 2 : Mode);
    key("plcn", ControllerAddress);
    key("bdumb", ChannelBeforeDumb);
    const bool keep = KeepPassword && !Password.empty();
    // The coded password goes either into the project or into the registry, according to
    // StorePasswordInProject.
    if (keep && ModesStage.StorePasswordInProject)
        out.BeginKey("plcp") << KvOFStream::OpenQuote << CodePassword() << KvOFStream::CloseQuote << KvOFStream::EndLine;
    if (!PasswordStoreKey.empty()) {
        HKEY k = nullptr;
        if (keep && !ModesStage.StorePasswordInProject) {
            if (RegCreateKeyEx(HKEY_CURRENT_USER, kPasswordStore, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                               nullptr) == ERROR_SUCCESS) {
                // Coded with this user's key, as in the project file: never the password itself.
                const std::string coded = CodePassword();
                // The size of a REG_SZ value includes the terminating zero, hence the + 1.
                RegSetValueEx(k, PasswordStoreKey.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(coded.c_str()),
                              static_cast<DWORD>(coded.size() + 1));
                RegCloseKey(k);
            }
        } else if (RegOpenKeyEx(HKEY_CURRENT_USER, kPasswordStore, 0, KEY_WRITE, &k) == ERROR_SUCCESS) {
            // Not kept (or kept in the project now): no copy stays behind in the hive.
            RegDeleteValue(k, PasswordStoreKey.c_str());
            RegCloseKey(k);
        }
    }
    key("onlinechngs", RequestOnlineChanges ? 1 : 0);
    out.EndSection();
    return out;
}

bool TPlcClass::read(SectionFileTokenizer& in)
{
    bool old = false;
    // A failed search leaves the stream in its fail state, which must be cleared before the older
    // section name can be tried.
    if (!in.OpenSection("plcwusb")) {
        in.ClearFail();
        if (!in.OpenSection("plc")) {
            in.ClearFail();
            return false;
        }
        old = true;
    }
    // A missing key is not an error: the fail state is cleared and false returned, so each caller
    // decides between keeping the member and a default.
    auto get = [&](const char* name, std::int32_t& v) {
        bool found = in.FindKey(name, true) && in.GetInt(v);
        in.ClearFail();
        return found;
    };
    std::int32_t v = 0;
    // The older section numbers channels one lower: 0 becomes 1, 2 becomes 3, and 3 would become
    // 4, which does not exist and turns into -1. Negative values stay as they are.
    if (get("sel", v))
        Channel = old && v >= 0 ? (v + 1 > 3 ? -1 : v + 1) : v;
    if (get("localsrvr", v))
        ServerKind = v;
    // An absent key keeps SystemType, while a key without a readable number sets it to 0.
    if (in.FindKey("type", true))
        SystemType = in.GetInt(v) ? v : 0;
    in.ClearFail();
    if (get("genrst", v))
        RestartType = v;
    AskRestart = get("askrst", v) ? v != 0 : true;
    if (get("genrunp", v))
        RunFlags = static_cast<std::uint32_t>(v);
    if (get("genhltp", v))
        HaltFlags = static_cast<std::uint32_t>(v);
    if (get("mode", v))
        Mode = v == 4 ? 2 : v;
    if (get("plcn", v))
        ControllerAddress = static_cast<std::uint8_t>(v);
    ChannelBeforeDumb = get("bdumb", v) ? v : -1;
    Password.clear();
    if (in.FindKey("plcp", true)) {
        std::string text;
        Password = DecodePassword(ReadQuotedValue(in, text)).substr(0, 8);
    }
    in.ClearFail();
    // The registry is consulted when the project yields no password, so one in the project takes
    // precedence.
    if (Password.empty() && !PasswordStoreKey.empty()) {
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kPasswordStore, 0, KEY_READ, &k) == ERROR_SUCCESS) {
            char buf[64] = {};
            // One byte is held back so that the zeroed buffer stays terminated even if the stored
            // value has no terminating zero.
            DWORD size = sizeof buf - 1, type = 0;
            if (RegQueryValueEx(k, PasswordStoreKey.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf),
                                          &size) == ERROR_SUCCESS && type == REG_SZ) {
                // The coded form; a copy written before it was coded is still read as it stands.
                std::string stored(buf);
                Password = DecodePassword(stored).substr(0, 8);
                if (Password.empty())
                    Password = stored.substr(0, 8);
                WipeSecret(stored);
            }
            // The buffer may hold the password in plain form, so it is wiped whether or not the
            // value could be read.
            WipeSecret(buf, sizeof buf);
            RegCloseKey(k);
        }
    }
    // KeepPassword has no key of its own: finding a password means that it was kept.
    KeepPassword = !Password.empty();
    RequestOnlineChanges = get("onlinechngs", v) && v != 0;
    const bool good = in.Good();
    in.ClearFail();
    return good;
}
