// The controller object: sending, receiving and comparing the program, and the operation errors.
#include "TPlcClass.h"

#include "compiler/CompileResults.h"
#include "compiler/KvMemoTabSpace.h"
#include "compiler/ProgSpaceClass.h"

#include "CommMonitor.h"
#include "kvutils/KvMsgTable.h"
#include "compiler/ProgSpaceStr.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Moves programs between the project and the controller and compares the two. transmiteProg checks
// the processor type, works out online changes if they are enabled, and hands over to
// DoTransmiteProg, which sends the image, then the memo tables, and may finish with the EEPROM;
// updateProg puts a halt and, if needed, a new run around it. receiveProg and
// functionProgramComparison both fetch through ReceiveInto. Results travel in the context's Status
// and ReplyCode, and ProgramVerified records whether both sides are taken to hold the same
// program.
std::string MsgText(int id, const char* fallback)
{
    std::string s = GetMsgStr(id);
    return s.empty() ? fallback : s;
}

// The image's bytes [from, from + length) when they lie inside it.
bool Range(const ProgSpaceStr&, std::uint32_t from, std::uint32_t length)
{
    return std::size_t(from) + length <= kProgramImageSize;
}

} // namespace

// The table is indexed by the error code and is not in numerical order: code 6 gives 5609 and code
// 8 gives 5608. Codes from 15 up fall back to 5616.
int TPlcClass::GetErrorMsgIDS(std::uint32_t code)
{
    static const int ids[] = {5601, 5602, 5603, 5604, 5605, 5606, 5609, 5610,
                              5608, 5607, 5611, 5612, 5615, 5613, 5614};
    return code < std::size(ids) ? ids[code] : 5616;
}

void TPlcClass::putErrorMsg(std::uint32_t code)
{
    // No box for a communication failure here; commError has its own text for that.
    if (code == plcerr::Communication)
        return;
    Ask(0, MsgText(GetErrorMsgIDS(code), "Not specified error."), MB_OK | MB_ICONERROR);
}

void TPlcClass::commError(TCommContext& ctx)
{
    Ask(ctx.OwnerWindow, MsgText(5620, "Communication failure: requested action not proceeded."),
        MB_OK | MB_ICONERROR);
}

// Sends the compiled program, with online changes when they can be computed. It fails without an
// image or on a processor mismatch before anything is sent, and the outcome is read from the
// context after DoTransmiteProg.
bool TPlcClass::transmiteProg(TCommContext& ctx)
{
    Log("Trying to send program...", false, ctx.ClientTag);
    ProgSpaceStr* image = CompiledImage();
    if (!image) {
        Log("Not ready to send program.", false, ctx.ClientTag);
        return false;
    }
    // Before the online changes too: their computation may ask for a HALT.
    if (!CheckCpuType(*image, ctx))
        return false;
    TOnlineChangesResult changes;
    bool withChanges = false, applyRunning = false;
    if (OnlineChangesEnabled()) {
        Log("Requesting PLC online changes...", false, ctx.ClientTag);
        TKvOnLineMap map;
        TKvOnLineStatus status;
        // If the map or the status cannot be read, the program is sent without changes instead of
        // failing.
        if (ReadOnlineMap(map, ctx) && ReadOnlineStatus(status, ctx)) {
            const std::uint32_t used = image->tableSpace ? image->Word(19) : 0;
            // What the tables occupy is taken off the buffer: 4096 bytes with 1000 used leave
            // 3096. The comparison keeps the unsigned difference from wrapping when the tables are
            // larger than the buffer.
            const std::uint32_t room = map.ChangeBufferSize() > used ? map.ChangeBufferSize() - used : 0;
            OnComputeChanges(status.Value(), room, *image, image->tableSpace, changes);
            if (changes.Flags & TOnlineChangesResult::NothingToSend) {
                // The controller already holds this program: a success, not a failure with the success
                // text (mended).
                if (!changes.Messages.empty() && OnOnlineChangesMessages)
                    OnOnlineChangesMessages(changes.Messages);
                ctx.Status = 0;
                ctx.ReplyCode = plcerr::Ok;
                ProgramVerified = true;
                Log("Nothing to send: the PLC holds the program.", false, ctx.ClientTag);
                return true;
            }
            // A successful halt sets Mode to 1, so applyRunning below then stays false.
            if ((changes.Flags & TOnlineChangesResult::HaltNeeded) && Mode != 1 && !halt(ctx))
                return false;
            if (!changes.Changes.empty()) {
                char text[80];
                std::snprintf(text, sizeof text, "PLC online changes generated. BuffSize=%u bytes",
                              static_cast<unsigned>(changes.Changes.size()));
                Log(text, false, ctx.ClientTag);
                withChanges = true;
                applyRunning = Mode == 2;
            } else {
                Log("PLC online changes not generated.", false, ctx.ClientTag);
            }
        }
        // Failures while preparing the online changes must not count against the send, whose
        // result is judged by ctx.Status.
        ctx.Status = 0;
        ctx.Result = 0;
    }
    // The record points into changes.Changes, so that vector must not be altered until the send is
    // over.
    const KvOnlineChangesData record{changes.Changes.data(), static_cast<std::uint32_t>(changes.Changes.size()),
                                     applyRunning};
    bool result = false;
    {
        KvPlcControlCommitment control(ctx, GitCookie);
        if (control.Ok()) {
            DoTransmiteProg(ctx, withChanges ? &record : nullptr);
            result = ctx.Status == 0 && ctx.ReplyCode == 0;
        }
    }
    if (withChanges) {
        bool valid = false;
        if (OnChangesDone) {
            // OnInit reuses the same context, so the outcome of the send is saved here and
            // restored for the caller.
            const std::uint32_t status = ctx.Status, reply = ctx.ReplyCode;
            OnInit(ctx);
            // The listener hears the real result with OnlineStatus if OnInit succeeded; otherwise
            // it is told of a failure with 0, even when the send itself went well.
            if (ctx.Status != 0)
                OnChangesDone(false, 0, valid);
            else
                OnChangesDone(result, OnlineStatus, valid);
            ctx.Status = status;
            ctx.ReplyCode = reply;
        }
        if (valid && Mode == 2)
            for (HWND form : platform::GetWindowLayer().OpenForms())
                platform::GetWindowLayer().SendMessage(form, 33846, 0, 0);
    }
    if (!changes.Messages.empty() && OnOnlineChangesMessages)
        OnOnlineChangesMessages(changes.Messages);
    if (result)
        Log("Program sent OK.", false, ctx.ClientTag);
    return result;
}

// The callback takes precedence over the compile results. Null means no compiled program, and
// callers have to test for it.
ProgSpaceStr* TPlcClass::CompiledImage() const
{
    if (OnGetCompiledImage)
        return OnGetCompiledImage();
    const ProgSpaceClass* results = GetTheProgSpace();
    return results && results->GetLength() ? ProgSpaceClass::GetProgSpace() : nullptr;
}

bool TPlcClass::CheckCpuType(const ProgSpaceStr& p, TCommContext& ctx)
{
    // Header word 9 plus 2 locates the series letter: with word 9 = 0x0200 the byte at 0x0202 must
    // equal SeriesLetter. A position outside the image counts as a mismatch.
    const std::uint32_t letterAt = std::uint32_t(p.Word(9)) + 2;
    if (letterAt < kProgramImageSize && static_cast<char>(p.image[letterAt]) == SeriesLetter)
        return true;
    // Both fields are set so that a caller looking at the context alone sees the refusal.
    ctx.Status = 255;
    ctx.ReplyCode = 5621;
    Log(MsgText(5621, "Cannot send program to PLC - not corresponding type of CPU.").c_str(), true, ctx.ClientTag);
    return false;
}

// Expects a compiled image, which it dereferences untested, and a control commitment held by the
// caller.
bool TPlcClass::DoTransmiteProg(TCommContext& ctx, const KvOnlineChangesData* online)
{
    ProgSpaceStr& p = *CompiledImage();
    // The central unit is checked before anything touches the controller, the HALT included (mended).
    if (!CheckCpuType(p, ctx))
        return false;
    // The halt is left out when updateProg has already done it, and when changes are sent along,
    // where transmiteProg has halted if that was needed.
    if (!UpdatingProgram && !online && !halt(ctx)) {
        ctx.ReplyCode = plcerr::HaltFailed;
        return false;
    }
    char text[96];
    const std::span<const std::uint8_t> memo = MemoTables();
    int at = std::snprintf(text, sizeof text, "Sending program, TabSpace = $%X", static_cast<unsigned>(p.Word(19)));
    if (!memo.empty())
        std::snprintf(text + at, sizeof text - std::size_t(at), ", MemoLen = %d", static_cast<int>(memo.size()));
    MonitorLogText(0, false, text, ctx.ClientTag);
    const std::uint32_t length = p.GetImageLength();
    // A length smaller than the header or larger than the image buffer is refused before the
    // header is touched.
    if (length < kProgramHeaderSize || length > kProgramImageSize) {
        ctx.ReplyCode = plcerr::NotTransmitted;
        return false;
    }
    // The tables image (word 19 bytes) goes with the program into the controller's memo-table area; the
    // memo tables of the build go into its flash below.
    const std::span<const std::uint8_t> tables =
        p.tableSpace ? std::span<const std::uint8_t>(p.tableSpace, p.Word(19)) : std::span<const std::uint8_t>{};
    // The header words are swapped in place for the transfer and swapped back at once, whether it
    // worked or not. Between the two calls Word() would give wrong values, which is why length and
    // tables are taken beforehand.
    SwapProgramHeaderWords(p.image);
    const bool sent = putProg(std::span<const std::uint8_t>(p.image, length), tables, online, ctx);
    SwapProgramHeaderWords(p.image);
    ProgramVerified = sent;
    ctx.ReplyCode = sent ? plcerr::Ok : plcerr::NotTransmitted;
    if (sent && online && online->ToOnlineAreas) {
        if (ctx.OwnerWindow)
            platform::GetWindowLayer().PostMessage(ctx.OwnerWindow, 34089, 8134, 0);
        // The counter is held at -1 while the changes are applied and restored on both outcomes.
        const std::int32_t previous = ActivityCounter.exchange(-1);
        if (!DoRunOnlineChanges(ctx)) {
            ctx.ReplyCode = plcerr::OnlineChangesFailed;
            // What the controller runs is unknown now (mended: no longer left verified).
            ProgramVerified = false;
        }
        ActivityCounter.store(previous);
    }
    // Each later stage needs the earlier ones to have succeeded; a failure here replaces the reply
    // code but leaves ProgramVerified set, as the program itself has arrived.
    if (ctx.ReplyCode == plcerr::Ok && !memo.empty()) {
        if (ctx.OwnerWindow)
            platform::GetWindowLayer().PostMessage(ctx.OwnerWindow, 34089, 8133, 0);
        if (!putMemoTables(memo.data(), static_cast<int>(memo.size()), ctx))
            ctx.ReplyCode = plcerr::MemoFailed;
    }
    if (ctx.ReplyCode == plcerr::Ok && EepromEnabled) {
        if (Ask(ctx.OwnerWindow, MsgText(5600, "Perform EEPROM programming in PLC ?"),
                MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES) {
            if (ctx.OwnerWindow)
                platform::GetWindowLayer().PostMessage(ctx.OwnerWindow, 34089, 8132, 0);
            // progEeprom begins with a halt, so answering yes stops a controller that was running.
            if (!progEeprom(ctx))
                ctx.ReplyCode = plcerr::EepromFailed;
        }
    }
    return ctx.ReplyCode == plcerr::Ok;
}

// Tells the controller through command word bit 0x1000 to apply the changes already sent, waits,
// and then reads the status. With mask support just that bit is added; otherwise the last command
// word is sent again with the bit in it.
bool TPlcClass::DoRunOnlineChanges(TCommContext& ctx)
{
    std::uint16_t cw = static_cast<std::uint16_t>(CommandWord | 0x1000);
    const bool set = HasMaskCW ? setCW(0xFFFF, 0x1000, ctx) : setCW(cw, false, ctx);
    if (!set || !waitForOnlineChanges(ctx)) {
        Log("PLC online changes failed.", true, ctx.ClientTag);
        return false;
    }
    TKvOnLineStatus status;
    if (!ReadOnlineStatus(status, ctx)) {
        Log("PLC online changes: cannot read final status.", true, ctx.ClientTag);
        return false;
    }
    char text[96];
    // The end of the wait does not mean success: bytes 2 and 3 and the word at 4 must all be zero.
    if (status.Bytes[2] == 0 && status.Bytes[3] == 0 && status.U16(4) == 0) {
        std::snprintf(text, sizeof text, "PLC online changes success. New CRC is %08X",
                      static_cast<unsigned>(status.Value()));
        Log(text, false, ctx.ClientTag);
        return true;
    }
    std::snprintf(text, sizeof text, "PLC online changes failed. Status: e0=%02X  e1=%02X  e2=%04X",
                  status.Bytes[2], status.Bytes[3], static_cast<unsigned>(status.U16(4)));
    Log(text, true, ctx.ClientTag);
    return false;
}

// Reads the controller's program into the given image, overwriting it even if the transfer breaks
// off. On return the header words are back in the order Word() expects; length is set only after
// getProg succeeds.
bool TPlcClass::ReceiveInto(ProgSpaceStr& image, std::uint32_t& length, TCommContext& ctx)
{
    KvPlcControlCommitment control(ctx, GitCookie);
    if (!control.Ok())
        return false;
    std::vector<std::uint8_t> memo;
    int got = 0;
    if (!getProg(image.image, static_cast<int>(kProgramImageSize), got, memo, ctx)) {
        ctx.ReplyCode = plcerr::NotReceived;
        return false;
    }
    ctx.ReplyCode = 0;
    length = static_cast<std::uint32_t>(got);
    // The header arrives in the controller's word order, so it has to be swapped before Word(19)
    // is read below.
    SwapProgramHeaderWords(image.image);
    if (MemoTablesPresent) {
        // The tables image the controller keeps; zeros where less came than the header names.
        std::vector<std::uint8_t> tables(std::max<std::size_t>({memo.size(), image.Word(19), 1}), 0);
        // The size is the larger of what came and what word 19 names, and at least 1, so the copy
        // fits and data() is not null.
        std::copy(memo.begin(), memo.end(), tables.begin());
        image.AttachExtraData(tables.data());
    } else {
        image.AttachExtraData(nullptr);
    }
    return ctx.Status == 0;
}

bool TPlcClass::receiveProg(TCommContext& ctx)
{
    Log("Receiving program...", false, ctx.ClientTag);
    // Without OnGetCompiledImage the program goes into the compile results, held or not before.
    ProgSpaceClass* results = OnGetCompiledImage ? nullptr : GetTheProgSpace();
    ProgSpaceStr* image = results ? ProgSpaceClass::GetProgSpace() : CompiledImage();
    if (!image)
        return false;
    // The old results are dropped before the transfer, and SetImage is called after a successful
    // one, so a failed receive does not leave the old program registered.
    if (results)
        results->Clear();
    std::uint32_t length = 0;
    ProgramVerified = ReceiveInto(*image, length, ctx);
    if (results && ProgramVerified)
        results->SetImage(length, image->tableSpace);
    if (ProgramVerified)
        Log("Program received.", false, ctx.ClientTag);
    return ProgramVerified;
}

// Replaces the program and restores the previous running state. The state word is read before the
// halt, since afterwards it could not tell whether the controller had been running.
bool TPlcClass::updateProg(TCommContext& ctx)
{
    std::uint16_t sw = 0;
    if (!getState(sw, ctx)) {
        commError(ctx);
        return false;
    }
    // Nothing is halted for a program that cannot be sent.
    ProgSpaceStr* image = CompiledImage();
    if (!image) {
        Log("Not ready to send program.", false, ctx.ClientTag);
        return false;
    }
    if (!CheckCpuType(*image, ctx))
        return false;
    // While this is set, halt and run keep their hands off the option bits, and DoTransmiteProg
    // does not halt again. It must be cleared on failure too, so the steps below set ok instead of
    // returning.
    UpdatingProgram = true;
    bool ok = halt(ctx) && transmiteProg(ctx);
    // The restart depends on bit 0x80 from before the halt: a controller that stood still stays
    // halted.
    if (ok && (sw & 0x80))
        ok = run(ctx);
    UpdatingProgram = false;
    return ok;
}

// Compares identification blocks without transferring the program, and remembers a match in
// ProgramVerified, so later calls return at once.
bool TPlcClass::compareProgs()
{
    const ProgSpaceStr* image = CompiledImage();
    if (!image)
        return false;
    if (ProgramVerified)
        return true;
    thead head;
    if (!GetHead(head))
        return false;
    const std::uint8_t* id = image->GetIdBlock();
    for (std::size_t at : {0, 17, 29, 21, 37, 46}) {
        // strncmp stops at a zero byte, so comparing from several offsets reaches the fields
        // behind one; the limit shrinks with the offset to stay inside the thead.
        const std::size_t limit = thead::Size - at;
        if (strncmp(reinterpret_cast<const char*>(id + at), reinterpret_cast<const char*>(head.Bytes.data() + at),
                    limit) != 0) {
            ProgramVerified = false;
            return false;
        }
    }
    ProgramVerified = true;
    return true;
}

// Receives the controller's program into a local image and returns the differences as bits: 0
// means none were found, -1 that there was no image or the receive failed. The project's image is
// not changed.
std::int32_t TPlcClass::functionProgramComparison(std::uint32_t& version, TCommContext& ctx)
{
    version = 0;
    ProgSpaceStr* mine = CompiledImage();
    if (!mine)
        return -1;
    ProgSpaceStr theirs;
    std::uint32_t length = 0;
    if (!ReceiveInto(theirs, length, ctx))
        return -1;
    std::int32_t flags = 0;
    const std::uint8_t* a = mine->GetIdBlock();
    const std::uint8_t* b = theirs.GetIdBlock();
    auto text = [&](std::size_t at, std::size_t n) {
        return strncmp(reinterpret_cast<const char*>(a + at), reinterpret_cast<const char*>(b + at), n) != 0;
    };
    // The fields compared end at 46 + 12 = 58 bytes. If either block does not lie inside its
    // image, these flags are left out and version stays 0.
    if (Range(theirs, theirs.Word(1), 58) && Range(*mine, mine->Word(1), 58)) {
        if (text(21, 5))
            flags |= 0x0001;
        if (std::memcmp(a + 26, b + 26, 3) != 0)
            flags |= 0x0002;
        if (text(46, 12) || text(37, 9))
            flags |= 0x0004;
        if (text(0, 17))
            flags |= 0x0008;
        if (text(17, 4))
            flags |= 0x0010;
        // The version comes from the controller's program, high byte first: bytes 01 02 03 give
        // 0x010203.
        version = static_cast<std::uint32_t>(KvLoadBE(b + 26, 3));
    }
    if (mine->Word(20) != theirs.Word(20))
        flags |= 0x0020;
    // Gives 0 for equal content, 1 for different content, and 2 for different lengths or an area
    // outside the image. The lengths are compared first, so memcmp can use lenA for both sides.
    auto area = [&](std::uint32_t fromA, std::uint32_t lenA, std::uint32_t fromB, std::uint32_t lenB) {
        if (lenA != lenB)
            return 2;
        if (!Range(*mine, fromA, lenA) || !Range(theirs, fromB, lenB))
            return 2;
        return std::memcmp(mine->image + fromA, theirs.image + fromB, lenA) != 0 ? 1 : 0;
    };
    // User code between header words 3 and 5 (bytes 6 and 10).
    auto code = [](const ProgSpaceStr& p) { return std::pair<std::uint32_t, std::uint32_t>(p.Word(3), p.Word(5) > p.Word(3) ? p.Word(5) - p.Word(3) : 0); };
    auto [ca, la] = code(*mine);
    auto [cb, lb] = code(theirs);
    // Different content sets a bit of its own, while a result of 2 sets another one together with
    // 0x8000, which the data area and the offset table below use as well.
    switch (area(ca, la, cb, lb)) {
    case 1: flags |= 0x0080; break;
    case 2: flags |= 0x8040; break;
    }
    if (area(mine->Word(9), mine->Word(10), theirs.Word(9), theirs.Word(10)) != 0)
        flags |= 0x0100;
    switch (area(mine->Word(11), mine->Word(12), theirs.Word(11), theirs.Word(12))) {
    case 1: flags |= 0x0400; break;
    case 2: flags |= 0x8200; break;
    }
    if (mine->Word(14) != theirs.Word(14)) {
        flags |= 0x8800;
    } else {
        // Word 14 is the offset table's size in bytes with two per entry, so 8 gives the items 0
        // to 3.
        for (int i = 0; i < mine->Word(14) / 2; ++i) {
            const std::uint16_t la2 = mine->GetOffsetTableWord(i), lb2 = theirs.GetOffsetTableWord(i);
            // The first length mismatch ends the comparison, whereas different content does not,
            // so 0x1000 and 0x8800 can both be set.
            if (la2 != lb2) {
                flags |= 0x8800;
                break;
            }
            const std::uint8_t* ta = mine->GetOffsetTableItem(i);
            const std::uint8_t* tb = theirs.GetOffsetTableItem(i);
            // An item lies in the tables image if there is one, otherwise in the program image,
            // and the limit and base must come from the same buffer. An item reaching past its
            // limit is not compared.
            const std::size_t limA = mine->tableSpace ? kTableSpaceSize : kProgramImageSize;
            const std::size_t limB = theirs.tableSpace ? kTableSpaceSize : kProgramImageSize;
            const std::uint8_t* baseA = mine->tableSpace ? mine->tableSpace : mine->image;
            const std::uint8_t* baseB = theirs.tableSpace ? theirs.tableSpace : theirs.image;
            if (ta && tb && std::size_t(ta - baseA) + la2 <= limA && std::size_t(tb - baseB) + la2 <= limB &&
                std::memcmp(ta, tb, la2) != 0)
                flags |= 0x1000;
        }
    }
    ctx.TransferData = nullptr;
    return flags;
}

// The span is a view of memory owned elsewhere, so it holds only while the callback's data or the
// memo space stays unchanged. An empty span makes DoTransmiteProg skip the memo tables.
std::span<const std::uint8_t> TPlcClass::MemoTables() const
{
    if (OnGetMemoTables)
        return OnGetMemoTables();
    if (const KvMemoTabSpace* space = GetTheMemoTabSpace())
        return std::span<const std::uint8_t>(space->m_Data, space->GetLength());
    return {};
}
