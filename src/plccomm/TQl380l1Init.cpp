// Initialisation and identification of the controller.
#include "TQl380l1.h"

#include "platform/commservers/CommServerCodes.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace svc = platform::commservers::svc;

namespace {

// Model families of the controller maker. First kind: the series is the first non-blank character
// from the 6th on; second kind: the 7th character.
constexpr const char* kFamiliesFirstKind[] = {"OA", "OB", "OC"};
constexpr const char* kFamiliesSecondKind[] = {"OM", "ON", "OP", "OQ"};
// Variants that have no notepad question: "-1" followed by one of these letters.
constexpr char kNoNotepadVariants[] = {'N', 'P', 'Q', 'R'};

// Ignores case, so "cpm2" matches "CPM". A text shorter than the prefix is no match. The casts
// matter because std::toupper is undefined for a negative char.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Gives 0 past the end, so a type text that is too short leaves the series letter at its "nothing
// identified" value.
char CharAt(const std::string& text, std::size_t i) { return i < text.size() ? text[i] : 0; }

// "d.d" as major * 16 + minor; a text too short gives 0.
std::uint8_t VersionOf(const std::string& text)
{
    if (text.size() < 3)
        return 0;
    const int major = text[0] - '0';
    const int minor = text[2] - '0';
    // "2.5" gives 2 * 16 + 5 = 0x25, which is why the version tests below compare with hexadecimal
    // values. Only one minor digit counts: "2.10" gives 0x21.
    return static_cast<std::uint8_t>(major * 16 + (minor & 0x0F));
}

} // namespace

// Looks for the pattern anywhere in the name and respects case: "X-1N" is such a variant, "X-1n"
// and "X-1" are not.
bool IsNoNotepadVariant(const std::string& systemName)
{
    // Written as i + 2 < size, not i < size - 2, because the unsigned subtraction would wrap for
    // names shorter than two characters.
    for (std::size_t i = 0; i + 2 < systemName.size(); ++i)
        if (systemName[i] == '-' && systemName[i + 1] == '1' &&
            std::find(std::begin(kNoNotepadVariants), std::end(kNoNotepadVariants), systemName[i + 2]) !=
                std::end(kNoNotepadVariants))
            return true;
    return false;
}

namespace {

// What an identification reply says; the default is "nothing identified".
struct TIdentification {
    // Stays 0 when the type text matches no known prefix or is too short; none of the series tests
    // then holds.
    char SeriesLetter = 0;
    // Both versions are packed as VersionOf() does it, major digit in the high four bits. A comes
    // from the third text of the reply, B from the fourth.
    std::uint8_t VersionA = 0;
    std::uint8_t VersionB = 0;
    bool HasRelayTrace = false;
    bool HasMaskCW = false;
    bool VersionA21OrB40 = false;
    bool LongAddresses = false;
    bool MemoTablesPresent = false;
    bool VersionAtLeast25 = false;
    bool VersionIs30 = false;
    bool AdvancedBreaks = false;
    bool OnlineChangesSupported = false;
};

// Takes the reply apart without touching the object, so AnalyseIdent() can store a finished
// result. Bytes 0 to 2 hold the lengths of the first three texts, and the texts follow one another
// from byte 4. A null or too short reply gives the defaults.
TIdentification IdentificationOf(const std::uint8_t* ident, int length)
{
    TIdentification id;
    if (!ident || length < 4)
        return id;
    // The three lengths come from the controller: each text is cut at the end of the reply.
    const std::size_t total = static_cast<std::size_t>(length);
    // The start is tested before the subtraction, as total - start would wrap for a text that
    // begins beyond the reply.
    auto text = [&](std::size_t start, std::size_t len) {
        if (start >= total)
            return std::string();
        len = std::min(len, total - start);
        return std::string(reinterpret_cast<const char*>(ident) + start, len);
    };
    // With the lengths 6, 4 and 3 the texts start at 4, 10, 14 and 17. The fourth has no length of
    // its own and runs to the end of the reply.
    const std::size_t s1 = 4, s2 = s1 + ident[0], s3 = s2 + ident[1], s4 = s3 + ident[2];
    const std::string type = text(s1, ident[0]);
    const std::string third = text(s3, ident[2]);
    const std::string fourth = text(s4, total);

    if (StartsWithNoCase(type, "CPM")) {
        id.SeriesLetter = CharAt(type, 5);
    } else if (StartsWithNoCase(type, "SIM")) {
        id.SeriesLetter = CharAt(type, 6);
    } else if (std::any_of(std::begin(kFamiliesFirstKind), std::end(kFamiliesFirstKind),
                           [&](const char* f) { return StartsWithNoCase(type, f); })) {
        // Blanks are skipped because the letter has no fixed column here: in "OA123  B" the
        // characters 5 and 6 are blank and the letter is found at index 7.
        for (std::size_t i = 5; i < type.size(); ++i)
            if (type[i] != ' ') {
                id.SeriesLetter = type[i];
                break;
            }
    } else if (std::any_of(std::begin(kFamiliesSecondKind), std::end(kFamiliesSecondKind),
                           [&](const char* f) { return StartsWithNoCase(type, f); })) {
        id.SeriesLetter = CharAt(type, 6);
    }
    id.VersionA = VersionOf(third);
    id.VersionB = VersionOf(fourth);

    const char s = id.SeriesLetter;
    // Packed versions keep their order, so plain comparisons work: A from "2.1" on or B from "6.0"
    // on. With A = 0x20 and B = 0x45 this flag stays false while VersionA21OrB40 becomes true.
    id.HasRelayTrace = id.VersionA > 0x20 || id.VersionB >= 0x60;
    id.VersionA21OrB40 = id.VersionA > 0x20 || id.VersionB >= 0x40;
    id.HasMaskCW = id.HasRelayTrace || s == 'B';
    id.LongAddresses = s == 'C' || s == 'G';
    id.MemoTablesPresent = s == 'B' || s == 'C' || s == 'G';
    id.VersionAtLeast25 = id.VersionA >= 0x25;
    // An exact match, unlike the minimum tests around it: version "3.1" sets VersionAtLeast25 but
    // not this flag.
    id.VersionIs30 = id.VersionA == 0x30;
    id.AdvancedBreaks = id.VersionA >= 0x26;
    id.OnlineChangesSupported = id.VersionA >= 0x27;
    return id;
}

} // namespace

// Called with nullptr and 0 it resets the whole identification to the defaults; ClearCachedState()
// relies on that.
void TQl380l1::AnalyseIdent(const std::uint8_t* ident, int length)
{
    // Worked out first, then stored: the user-interface thread reads these while the communication
    // thread identifies the controller again, so each goes from its old value straight to its new one.
    const TIdentification id = IdentificationOf(ident, length);
    SeriesLetter = id.SeriesLetter;
    VersionA = id.VersionA;
    VersionB = id.VersionB;
    HasRelayTrace = id.HasRelayTrace;
    HasMaskCW = id.HasMaskCW;
    VersionA21OrB40 = id.VersionA21OrB40;
    LongAddresses = id.LongAddresses;
    MemoTablesPresent = id.MemoTablesPresent;
    VersionAtLeast25 = id.VersionAtLeast25;
    VersionIs30 = id.VersionIs30;
    AdvancedBreaks = id.AdvancedBreaks;
    OnlineChangesSupported = id.OnlineChangesSupported;
}

// Copies the name from the cached memory map and sends nothing to the controller. On false the
// caller's buffer is left untouched.
bool TQl380l1::GetPLCver(char* text, int length) const
{
    if (!LastCallOk || !text || length <= 0)
        return false;
    const std::string name = MMap.SystemName();
    // One byte is kept for the terminator, so a longer name is cut and a length of 1 gives an
    // empty text. The test above for length <= 0 keeps length - 1 from going negative.
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(length - 1));
    std::memcpy(text, name.data(), n);
    text[n] = 0;
    return true;
}

bool TQl380l1::Connect(TCommContext& ctx)
{
    int len = 0;
    return Communicate(ControllerAddress, svc::Connect, nullptr, 0, nullptr, &len, ctx);
}

// On entry *length is the room in the buffer; afterwards Init() passes it to AnalyseIdent() as the
// length of the reply.
bool TQl380l1::Ident(std::uint8_t* buffer, int* length, TCommContext& ctx)
{
    return Communicate(ControllerAddress, svc::Ident, nullptr, 0, buffer, length, ctx);
}

// Shared by IsEnabledEEPROM() and Init2MultiMsg(), so both ways of initialising decide alike.
// Kinds 0 to 2 depend on descriptor byte 78 alone, kind 3 on the top bit of sw alone (0x8001
// passes, 0x7FFF does not), and higher kinds never pass.
bool TQl380l1::EepromRule(std::uint16_t kind, std::uint8_t byte78, std::uint16_t sw) const
{
    return (kind < 3 && byte78 != 127) || (kind == 3 && (sw & 0x8000) != 0);
}

// False means either "not enabled" or a failed read, so Init() goes by ctx.Status afterwards to
// tell whether it may continue.
bool TQl380l1::IsEnabledEEPROM(TCommContext& ctx)
{
    tdd descriptor;
    if (!getdd(0, descriptor, ctx))
        return false;
    std::uint16_t sw = 0;
    if (!GetSW(sw, ctx))
        return false;
    return EepromRule(descriptor.Kind(), descriptor.Bytes[78], sw);
}

// Leaves Head, ProgramCrc and EepromEnabled alone; the failure branch of Init() resets those
// itself.
void TQl380l1::ClearCachedState()
{
    AnalyseIdent(nullptr, 0);
    NotepadSize = 0;
    ProgramMapValid = false;
    MMap.Clear();
    PMap.Clear();
    NMap.Clear();
    IoMap.Clear();
    DMap.Clear();
    Table.clear();
    TableCount = 0;
}

bool TQl380l1::ReadTable(TCommContext& ctx)
{
    // The map gives the length in bytes and each entry takes two: 10 bytes are 5 entries. An odd
    // last byte is not read.
    TableCount = PMap.TableLength() / 2u;
    Table.clear();
    if (!TableCount)
        return true;
    std::vector<std::uint8_t> bytes(TableCount * 2u);
    int done = 0;
    if (!ReadBlock(MMap.ProgramMap().Address + PMap.TableOffset(), static_cast<int>(bytes.size()), done,
                   bytes.data(), ctx)) {
        // Init() ignores the return value and looks at ctx.Status, so a failure must not leave it
        // at 0.
        if (ctx.Status == 0)
            ctx.Status = commcode::DataNotRead;
        TableCount = 0;
        return false;
    }
    // Sized only after the read has succeeded, so after a failure the table is empty and agrees
    // with the count of 0.
    Table.resize(TableCount);
    for (std::size_t i = 0; i < TableCount; ++i)
        Table[i] = KvLoadBE16(&bytes[2 * i]);
    return true;
}

void TQl380l1::ReadGSeriesValue(TCommContext& ctx)
{
    // Set first, so another series, an invalid program map or a failed read all end with 0.
    InitStage.GSeriesValue = 0;
    if (!ProgramMapValid || SeriesLetter != 'G')
        return;
    std::uint8_t v[4] = {};
    // This value is optional. Status and result are kept here and put back if the read fails,
    // otherwise Init() would take the failure for its own and discard everything.
    const std::int32_t status = ctx.Status;
    const HRESULT result = ctx.Result;
    if (Read(MMap.ProgramMap().Address + PMap.GValueOffset(), 4, v, ctx))
        InitStage.GSeriesValue = KvLoadBE32(v) - 42;
    else {
        ctx.Status = status;
        ctx.Result = result;
    }
}

bool TQl380l1::Init(TCommContext& ctx, bool identifyOnly)
{
    EepromEnabled = LastCallOk = UsedByOtherConnection = Initialised = false;
    ProgramCrc = 0;
    OnlineStatus = 0;
    InitStage.GSeriesValue = 0;
    IdentifyOnly = identifyOnly;
    // The identification stays as it was until the controller answers: every failure below clears
    // it, a success replaces it, so other threads never see it cleared in between.

    if (!ctx.Server) {
        AnalyseIdent(nullptr, 0);
        ShowLayerError("TQl380l1::Init(): CHYBA - interface 'IConnectedPlc' je NULL.", ctx);
        ctx.Status = commcode::InterfaceMissing;
        ctx.Result = 0;
        return false;
    }
    platform::ComPtr<IConnectedPlcControl> control;
    platform::ComPtr<IConnectedPlc2> batch;
    // The result is not tested because this interface is optional: a null batch pointer selects
    // the path with single messages.
    ctx.Server->QueryInterface(IID_IConnectedPlc2, batch.GetVoidAddressOf());
    bool proceed = true;
    if (FAILED(ctx.Server->QueryInterface(IID_IConnectedPlcControl, control.GetVoidAddressOf())) || !control) {
        // The initialisation needs the control interface.
        ctx.Status = commcode::InterfaceMissing;
        ctx.Result = 0;
        proceed = false;
    } else {
        ctx.Status = 0;
        ctx.Result = 0;
        VARIANT_BOOL connected = VARIANT_FALSE;
        // A server that is already connected is left as it is. If the state cannot be queried, the
        // initialisation goes on and the first exchange shows whether the line works.
        if (SUCCEEDED(control->GetConnected(&connected)) && !connected) {
            const HRESULT hr = control->SetConnected(VARIANT_TRUE);
            if (FAILED(hr)) {
                ctx.SetHResult(hr);
                proceed = false;
            }
        }
    }

    if (proceed) {
        Initialised = true;
        LastCallOk = false;
        ctx.FlagBit0 = false;
        // The flag is cleared for this attempt and put back if Connect() fails or, on the batch
        // path, if InitMultiMsg() fails.
        const bool wasLost = CommunicationLost;
        CommunicationLost = false;
        bool ok;
        if (!batch) {
            ok = Connect(ctx);
            if (!ok) {
                CommunicationLost = wasLost;
            } else {
                std::uint8_t ident[kIdentLength] = {};
                int len = kIdentLength;
                ok = Ident(ident, &len, ctx);
                if (ok) {
                    AnalyseIdent(ident, len);
                    if (!identifyOnly) {
                        // The memory map must come first: it holds the addresses of the other maps
                        // and the system name that is validated next. The last argument asks for a
                        // read; InitMultiMsg() passes false because it has already filled the
                        // bytes.
                        ok = ReadMMap(MMap, ctx, true);
                        if (ok && !ValidateSystemConnection(MMap.SystemName(), ctx)) {
                            ok = false;
                            if (ctx.Status == 0)
                                ctx.SetCodeResult(commcode::Unspecified);
                        }
                        ok = ok && ReadProgramMap(ctx, true, true) && ReadNMap(NMap, ctx, true) &&
                             ReadIoMap(IoMap, ctx, true) && ReadDMap(DMap, ctx, true);
                        // An empty head is not read: the controller refuses a 0-byte read.
                        Head.Clear();
                        if (ok && ProgramMapValid && (HeadReadLength() == 0 || gethead(Head, ctx)))
                            ProgramCrc = getProgramCRC(ctx);
                    }
                }
            }
        } else {
            ok = InitMultiMsg(batch.Get(), ctx);
            if (!ok)
                CommunicationLost = wasLost;
        }
        // Versions below 2.7 are not asked. A failed query does not fail the initialisation: the
        // capability is switched off and the call state is set back to success.
        if (ok && !identifyOnly && OnlineChangesSupported) {
            TKvOnLineStatus status;
            if (ReadOnlineStatus(status, ctx)) {
                OnlineStatus = KvLoadBE32(status.Bytes.data() + 6);
            } else {
                OnlineChangesSupported = false;
                LastCallOk = true;
                ctx.Status = 0;
                ctx.Result = 0;
            }
        }
        // The blocks below test only ctx.Status, so a failure that came without a code needs one
        // here.
        if (!ok && ctx.Status == 0)
            ctx.Status = commcode::DataNotRead;
    }

    if (ctx.Status == 0) {
        LastCallOk = Initialised = true;
        if (identifyOnly) {
            ClearCachedState();
        } else {
            NotepadSize = 0;
            const bool askNotepad = !IsNoNotepadVariant(MMap.SystemName());
            if (!batch) {
                // The notepad question is optional, so whatever ReadNote() leaves in ctx is
                // overwritten with these values.
                const std::int32_t status = ctx.Status;
                const HRESULT result = ctx.Result;
                if (askNotepad) {
                    const std::uint8_t question[4] = {0x80, 0, 0, 0};
                    std::uint8_t reply[2] = {};
                    int len = 2;
                    // The reply is a little-endian count of 1024-byte units: 08 00 gives 8192. Any
                    // other reply length leaves the size at 0.
                    if (ReadNote(question, 4, reply, &len, ctx) && len == 2)
                        NotepadSize = KvLoadLE16(reply) * 1024u;
                }
                ctx.Status = status;
                ctx.Result = result;
                // Set again because a refused notepad question must not count as the last call
                // before the EEPROM state is read.
                LastCallOk = true;
                EepromEnabled = IsEnabledEEPROM(ctx);
            } else {
                Init2MultiMsg(batch.Get(), askNotepad, ctx);
            }
            // Both reads locate their data through the program map, so they can only follow the
            // first phase. They are skipped once the second phase has failed.
            if (ctx.Status == 0)
                ReadTable(ctx);
            if (ctx.Status == 0)
                ReadGSeriesValue(ctx);
        }
    }
    // Failures of both phases meet here, including one that comes after LastCallOk and Initialised
    // were set above. Everything is taken back, so no half-filled maps remain.
    if (ctx.Status != 0) {
        // HRESULT_CODE keeps the low 16 bits, where the server's codes start at 5700.
        // InitMultiMsg() maps a refused memory map to this same code.
        UsedByOtherConnection = HRESULT_CODE(ctx.Result) == 5700 + commcode::OtherConnection;
        EepromEnabled = LastCallOk = Initialised = false;
        ProgramCrc = 0;
        InitStage.GSeriesValue = 0;
        ClearCachedState();
        Head.Clear();
    }
    return ctx.Status == 0;
}

// Does the first phase in two exchanges. They cannot be merged, because the addresses asked for in
// the second come out of the memory map fetched by the first.
bool TQl380l1::InitMultiMsg(IConnectedPlc2*, TCommContext& ctx)
{
    // Batch 1: connect, identification and, for a full initialisation, the memory map.
    const int count1 = IdentifyOnly ? 2 : 3;
    const std::uint8_t services1[3] = {svc::Connect, svc::Ident, svc::GetMap};
    const int sends1[3] = {0, 0, 0};
    // Goes in as the room for each reply and comes back as the length received, which is why
    // slots1[1] serves as the identification length below.
    int slots1[3] = {3, kIdentLength, static_cast<int>(tmmap::Size)};
    HRESULT results1[3] = {};
    // Each reply has a fixed place given by the sizes asked for, even if less arrives: the
    // identification starts at 3 and the map at 3 + kIdentLength.
    std::uint8_t reply1[3 + kIdentLength + tmmap::Size] = {};
    int total1 = 3 + kIdentLength + (IdentifyOnly ? 0 : static_cast<int>(tmmap::Size));
    if (!Communicate2(ControllerAddress, count1, services1, sends1, nullptr, 0, slots1, results1, reply1, &total1, ctx))
        return false;
    for (int i = 0; i < 2; ++i)
        if (FAILED(results1[i])) {
            ctx.SetHResult(results1[i]);
            LastCallOk = false;
            return false;
        }
    AnalyseIdent(reply1 + 3, slots1[1]);
    if (IdentifyOnly)
        return true;
    std::memcpy(MMap.Bytes.data(), reply1 + 3 + kIdentLength, tmmap::Size);
    if (FAILED(results1[2])) {
        ctx.SetHResult(results1[2]);
        // A controller that identifies itself but refuses its memory map is reported as used by
        // another connection; Init() derives UsedByOtherConnection from this code.
        if (HRESULT_CODE(ctx.Result) == 5700 + commcode::ServiceNotAvailable)
            ctx.Result = CommServerError(commcode::OtherConnection);
        LastCallOk = false;
        return false;
    }
    if (!ExpectReply(slots1[2], static_cast<int>(tmmap::Size), MMap.Bytes.data(), ctx) || !ReadMMap(MMap, ctx, false))
        return false;
    if (!ValidateSystemConnection(MMap.SystemName(), ctx)) {
        if (ctx.Status == 0)
            ctx.SetCodeResult(commcode::Unspecified);
        return false;
    }

    // Batch 2: the program, notepad, I/O and debug maps.
    const std::uint8_t services2[4] = {svc::Read, svc::Read, svc::Read, svc::Read};
    // Only the addresses are used; the lengths asked for are the record sizes.
    const TAddrLen pairs[4] = {MMap.ProgramMap(), MMap.NotepadMap(), MMap.IoMap(), MMap.DebugMap()};
    const int sizes[4] = {static_cast<int>(tpmap::Size), static_cast<int>(tnmap::Size), static_cast<int>(tiomap::Size),
                          static_cast<int>(tdmap::Size)};
    std::uint8_t send2[20];
    const int sends2[4] = {5, 5, 5, 5};
    int slots2[4];
    for (int i = 0; i < 4; ++i) {
        // A read request is one length byte and a big-endian address: 42 bytes at 0x00012000 go
        // out as 2A 00 01 20 00. The largest record here has 98 bytes, so the length fits.
        send2[5 * i] = static_cast<std::uint8_t>(sizes[i]);
        KvStoreBE32(send2 + 5 * i + 1, pairs[i].Address);
        slots2[i] = sizes[i];
    }
    HRESULT results2[4] = {};
    std::uint8_t reply2[tpmap::Size + tnmap::Size + tiomap::Size + tdmap::Size] = {};
    int total2 = static_cast<int>(sizeof reply2);
    if (!Communicate2(ControllerAddress, 4, services2, sends2, send2, 20, slots2, results2, reply2, &total2, ctx))
        return false;
    std::uint8_t* targets[4] = {PMap.Bytes.data(), NMap.Bytes.data(), IoMap.Bytes.data(), DMap.Bytes.data()};
    int offset = 0;
    for (int i = 0; i < 4; ++i) {
        // A map is overwritten only after its own reply has passed both checks. The offset grows
        // by the size asked for, so the four replies start at 0, 42, 100 and 198.
        if (FAILED(results2[i])) {
            ctx.SetHResult(results2[i]);
            LastCallOk = false;
            return false;
        }
        if (!ExpectReply(slots2[i], sizes[i], reply2 + offset, ctx))
            return false;
        std::memcpy(targets[i], reply2 + offset, static_cast<std::size_t>(sizes[i]));
        offset += sizes[i];
    }
    return ReadProgramMap(ctx, false, true) && ReadNMap(NMap, ctx, false) &&
           ReadIoMap(IoMap, ctx, false) && ReadDMap(DMap, ctx, false);
}

// Fetches in one exchange what the single path reads one by one. Which requests are sent depends
// on the program map and the notepad question, so each reply is found through the index noted when
// its request was added.
bool TQl380l1::Init2MultiMsg(IConnectedPlc2*, bool notepadQuestion, TCommContext& ctx)
{
    Head.Clear();
    ProgramCrc = 0;
    std::uint8_t services[5];
    int sends[5] = {}, slots[5] = {};
    // Enough for the fullest batch: three reads of 5 bytes and the notepad question of 4 make 19.
    std::uint8_t send[20];
    int count = 0, sendTotal = 0;
    // Request, lengths and counters must advance together. The length travels in one byte, so a
    // single read cannot ask for more than 255 bytes.
    auto addRead = [&](std::uint32_t address, int length) {
        services[count] = svc::Read;
        send[sendTotal] = static_cast<std::uint8_t>(length);
        KvStoreBE32(send + sendTotal + 1, address);
        sends[count] = 5;
        slots[count] = length;
        sendTotal += 5;
        ++count;
    };
    // -1 marks a request that was not sent; its reply must not be looked for later.
    int headIndex = -1, crcIndex = -1, noteIndex = -1;
    if (ProgramMapValid) {
        if (HeadReadLength() > 0) { // an empty head is not read, as on the single path
            headIndex = count;
            addRead(HeadAddress(), HeadReadLength());
        }
        crcIndex = count;
        addRead(ProgramCrcAddress(), 2);
    }
    if (notepadQuestion) {
        noteIndex = count;
        services[count] = svc::ReadN;
        const std::uint8_t question[4] = {0x80, 0, 0, 0};
        std::memcpy(send + sendTotal, question, 4);
        sends[count] = 4;
        slots[count] = 2;
        sendTotal += 4;
        ++count;
    }
    const int ddIndex = count;
    // The first 80 bytes of the descriptor suffice: EepromRule() needs the kind at 18 and byte 78.
    addRead(IoMap.Module(0).Address, 80);
    const int swIndex = count;
    services[count] = svc::GetSW;
    sends[count] = 0;
    slots[count] = 2;
    ++count;

    // Replies are placed by the sizes asked for. With a 58-byte head and all five requests the
    // offsets are 0, 58, 60, 62 and 142, with 144 bytes in total.
    int offsets[5];
    int total = 0;
    for (int i = 0; i < count; ++i) {
        offsets[i] = total;
        total += slots[i];
    }
    // Copied because the exchange overwrites slots with the received lengths, and the check below
    // needs both.
    const int asked[5] = {slots[0], slots[1], slots[2], slots[3], slots[4]};
    HRESULT results[5] = {};
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(total));
    int replyTotal = total;
    if (!Communicate2(ControllerAddress, count, services, sends, send, sendTotal, slots, results, reply.data(),
                      &replyTotal, ctx))
        return false;
    for (int i = 0; i < count; ++i) {
        if (FAILED(results[i])) {
            ctx.SetHResult(results[i]);
            LastCallOk = false;
            return false;
        }
        // The notepad answer is optional; every other reply must be complete.
        if (i != noteIndex && !ExpectReply(slots[i], asked[i], reply.data() + offsets[i], ctx))
            return false;
    }
    if (headIndex >= 0)
        std::memcpy(Head.Bytes.data(), reply.data() + offsets[headIndex], static_cast<std::size_t>(asked[headIndex]));
    if (crcIndex >= 0) {
        const std::uint8_t* crc = reply.data() + offsets[crcIndex];
        // Little-endian, unlike the descriptor and SW values below: the bytes 34 12 give 0x1234.
        ProgramCrc = KvLoadLE16(crc);
    }
    // An answer of another length is passed over and leaves the 0 that Init() has set.
    if (noteIndex >= 0 && slots[noteIndex] == 2) {
        const std::uint8_t* n = reply.data() + offsets[noteIndex];
        NotepadSize = KvLoadLE16(n) * 1024u;
    }
    const std::uint8_t* dd = reply.data() + offsets[ddIndex];
    const std::uint16_t sw = KvLoadBE16(reply.data() + offsets[swIndex]);
    // Decoded straight from the reply at the offset that tdd::Kind() uses, since only part of the
    // descriptor was fetched.
    EepromEnabled = EepromRule(KvLoadBE16(dd + 18), dd[78], sw);
    return true;
}
