/*
 * Carries out controller services as requests to the COM server held in TCommContext and turns
 * each answer into a status, a refusal code or filled records. Memory access by address passes
 * through AddressRead and AddressWrite, bodies built by the caller through PassThrough, and both
 * end in Communicate; Communicate2 sends several messages at once. Outcomes land in ctx.Status,
 * with LastCallOk as the layer's shared memory of the latest one. Order matters for the maps: MMap
 * supplies the addresses of the program, notepad, I/O and debug maps, and those lead on to the
 * head, descriptors and breakpoints.
 */
#include "TQl380l1.h"

#include "CommMonitor.h"
#include "platform/commservers/CommServerCodes.h"
#include "kvutils/Crc16.h"
#include "kvutils/KvMessageBox.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace svc = platform::commservers::svc;

namespace {

// Serialises every LockChannel call of the process.
std::mutex& ChannelLockMutex()
{
    // Only ReleaseSemaphore takes this mutex. RequestSemaphore makes its own LockChannel call
    // outside it, because a waiter holding it would stop the owner from giving the channel back.
    static std::mutex m;
    return m;
}

// The monitor's error code of a request outcome.
BYTE MonitorCode(const TCommContext& ctx)
{
    // ComError only says that the server call failed, so the more exact code is fetched from the
    // context. Either value is narrowed to the one byte a monitor record holds.
    if (ctx.Status == commcode::ComError)
        return static_cast<BYTE>(ctx.GetErrorCode());
    return static_cast<BYTE>(ctx.Status);
}

// Expects a non-null exception, so it is called from inside a catch block with
// std::current_exception().
std::string ExceptionText(std::exception_ptr e)
{
    // Rethrowing is the way to get the type back out of an exception_ptr. The text is returned as
    // a string of its own, so it outlives the exception object.
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "Unknown exception.";
    }
}

} // namespace

TQl380l1::TQl380l1() = default;

TQl380l1::~TQl380l1() { MonitorRelease(); }

void TQl380l1::ShowLayerError(const std::string& text, TCommContext& ctx)
{
    // While the box is open the counter reads -1, which RequestSemaphore takes as a reason to go
    // on waiting after a time-out. The former value is put back once the user has closed the box.
    const std::int32_t previous = ActivityCounter.exchange(-1);
    ShowMessageBox(0, text.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ActivityCounter.store(previous);
    MonitorLogText(ControllerAddress, true, text.c_str(), ctx.ClientTag);
}

// Sends one message and waits for its answer. It returns true only when ctx.Status ends as 0; on a
// refusal ctx.ReplyCode holds the controller's code. A reply shorter than the buffer is still a
// success here, so callers that need an exact length follow up with ExpectReply.
bool TQl380l1::Communicate(std::uint8_t address, std::uint8_t service, const std::uint8_t* send, int sendLen,
                           std::uint8_t* recv, int* recvLen, TCommContext& ctx, int timeout)
{
    // Remembers that the server was created by this call, since only then may this call release it
    // again.
    bool temporary = false;
    if (!ctx.Server) {
        if (FAILED(ctx.CreateServer()) || !ctx.Server) {
            ShowLayerError("TQl380l1::Communicate(): CHYBA - interface 'IConnectedPlc' je NULL.", ctx);
            return false;
        }
        temporary = true;
    }
    // Once the connection is marked lost, nothing more is sent and every request ends as
    // NotConnected.
    if (CommunicationLost) {
        ctx.SetCodeResult(commcode::NotConnected);
        if (temporary && ctx.ChannelNotHeld)
            ctx.ReleaseServer();
        return false;
    }
    sendLen = std::max(sendLen, 0);
    const int asked = recvLen ? std::max(*recvLen, 0) : 0;
    // Callers that expect fewer than three bytes, or none, still need room for a refusal code.
    // Their answer goes into this small area first and is copied or interpreted afterwards.
    std::uint8_t internal[3] = {};
    const bool direct = recv && asked >= 3;
    std::uint8_t* area = direct ? recv : internal;
    const int capacity = direct ? asked : 3;
    // Gives the server a valid pointer even when there is no request body.
    std::uint8_t zero = 0;
    const std::uint8_t* sendBytes = send ? send : &zero;

    ctx.ReplyCode = 0;
    int got = capacity;
    bool thrown = false;
    try {
        // Bit 0x04 is the inverse of ChannelNotHeld: it is set when the context already holds the
        // channel. With FlagBit0 set, FlagBit4 clear and the channel held, the flags are 0x01 +
        // 0x04 = 0x05.
        const HRESULT hr = ctx.Server->Communicate(
            static_cast<BYTE>((ctx.FlagBit0 ? 0x01 : 0) | (ctx.ChannelNotHeld ? 0 : 0x04) | (ctx.FlagBit4 ? 0x10 : 0)),
            address, static_cast<tagZBSNetMessageType>(service), sendLen, const_cast<BYTE*>(sendBytes), &got, area,
            timeout);
        ctx.SetHResult(hr);
    } catch (...) {
        // A failing server is a failure, never a success with stale status.
        thrown = true;
        const std::string text = ExceptionText(std::current_exception());
        ctx.SetCodeResult(commcode::PortException);
        ShowLayerError(text, ctx);
    }
    // After a failure the length left by the server means nothing, so no reply bytes are reported
    // or recorded.
    if (thrown || FAILED(ctx.Result)) {
        got = 0;
    } else if (got < 0 || got > capacity) {
        // The server claims more than the area holds: nothing of it can be trusted.
        got = 0;
        ctx.Status = commcode::DataNotRead;
    } else if (!direct && got > 0) {
        // An answer that fits the caller's small buffer is data. Any other answer is a refusal:
        // SetCW asks for 0 bytes, so an answer of 34 12 gives ReplyCode 0x1234 and Status
        // Rejected.
        if (recv && got <= asked) {
            std::memcpy(recv, internal, static_cast<std::size_t>(got));
        } else {
            ctx.ReplyCode = got == 1 ? internal[0] : std::uint32_t{KvLoadLE16(internal)};
            ctx.Status = commcode::Rejected;
        }
    }
    if (recvLen)
        *recvLen = got;
    // A server created here stays in ctx when the channel is held; otherwise it is released on the
    // way out.
    if (temporary && ctx.ChannelNotHeld)
        ctx.ReleaseServer();
    const std::size_t sent = static_cast<std::size_t>(sendLen);
    // The real bytes have already been sent; only the monitor's copy is masked. With 10 bytes sent
    // and a secret tail of 4, the last 4 are overwritten. The min keeps a tail longer than the
    // request from reaching back before its start.
    if (ctx.MonitorSecretTail > 0 && send) {
        std::vector<std::uint8_t> masked(sendBytes, sendBytes + sent);
        std::fill(masked.end() - static_cast<std::ptrdiff_t>(std::min(ctx.MonitorSecretTail, sent)), masked.end(),
                  kMonitorMaskedByte);
        MonitorAddRecord(MonitorCode(ctx), address, service, ctx.ClientTag, masked.data(), sent, area,
                         static_cast<std::size_t>(got));
    } else {
        MonitorAddRecord(MonitorCode(ctx), address, service, ctx.ClientTag, sendBytes, sent, area,
                         static_cast<std::size_t>(got));
    }
    LastCallOk = ctx.Status == 0;
    return ctx.Status == 0;
}

// Sends up to kMaxBatchMessages messages in one server call. The return value covers the call as a
// whole; whether a single message succeeded is found only in results, so the caller must check
// both.
bool TQl380l1::Communicate2(std::uint8_t address, int count, const std::uint8_t* services, const int* sendLens,
                            const std::uint8_t* send, int sendTotal, int* recvLens, HRESULT* results,
                            std::uint8_t* recv, int* recvTotal, TCommContext& ctx, int timeout)
{
    bool temporary = false;
    if (!ctx.Server) {
        if (FAILED(ctx.CreateServer()) || !ctx.Server) {
            ShowLayerError("TQl380l1::Communicate2(): CHYBA - interface 'IConnectedPlc' je NULL.", ctx);
            return false;
        }
        temporary = true;
    }
    // Shared by the exits below, so that each follows the same rule about who releases the server.
    auto release = [&] {
        if (temporary && ctx.ChannelNotHeld)
            ctx.ReleaseServer();
    };
    if (CommunicationLost) {
        ctx.SetCodeResult(commcode::NotConnected);
        release();
        return false;
    }
    platform::ComPtr<IConnectedPlc2> batch;
    // Batches need the second interface of the same server. A server without it is reported in a
    // box, and no attempt is made to send the messages singly.
    if (FAILED(ctx.Server->QueryInterface(IID_IConnectedPlc2, batch.GetVoidAddressOf())) || !batch) {
        if (temporary)
            ctx.ReleaseServer();
        ShowLayerError("TQl380l1::Communicate2(): CHYBA - interface 'IConnectedPlc2' je NULL.", ctx);
        return false;
    }
    // Our own arguments: the slots must add up to the totals.
    int slots[kMaxBatchMessages] = {};
    int sendSum = 0, slotSum = 0;
    // The count is tested before the loop runs, since it bounds the index into slots. The loop
    // then stops at the first negative length.
    bool wellFormed = count >= 1 && count <= kMaxBatchMessages && sendTotal <= kMaxBatchSend && recvTotal;
    for (int i = 0; wellFormed && i < count; ++i) {
        slots[i] = recvLens[i];
        wellFormed = sendLens[i] >= 0 && slots[i] >= 0;
        sendSum += sendLens[i];
        slotSum += slots[i];
    }
    // Request lengths must match their total exactly, while the slots may leave room unused: slots
    // of 10 and 20 fit a recvTotal of 64, but not one of 25.
    if (!wellFormed || sendSum != sendTotal || slotSum > *recvTotal) {
        ctx.SetHResult(E_INVALIDARG);
        release();
        return false;
    }
    tagZBSNetMessageType types[kMaxBatchMessages];
    for (int i = 0; i < count; ++i) {
        types[i] = static_cast<tagZBSNetMessageType>(services[i]);
        // Starts each message as failed, so one for which the server stores no result is not taken
        // for a success.
        results[i] = E_FAIL;
    }
    // Kept because the call overwrites *recvTotal, and the returned total is checked against the
    // original size.
    const int room = *recvTotal;
    std::uint8_t zero = 0;
    bool thrown = false;
    try {
        const HRESULT hr = batch->Communicate2(
            static_cast<BYTE>((ctx.FlagBit0 ? 0x01 : 0) | (ctx.ChannelNotHeld ? 0 : 0x04) | (ctx.FlagBit4 ? 0x10 : 0)),
            address, count, types, sendLens, sendTotal, send ? send : &zero, recvLens, results, recvTotal, recv, timeout);
        ctx.SetHResult(hr);
    } catch (...) {
        thrown = true;
        const std::string text = ExceptionText(std::current_exception());
        ctx.SetCodeResult(commcode::PortException);
        ShowLayerError(text, ctx);
    }
    // Each reply must lie inside its own slot.
    for (int i = 0; i < count; ++i) {
        // When the call as a whole fails, no reply counts. The individual results are replaced
        // only after an exception; with a failed HRESULT those from the server are kept.
        if (thrown || FAILED(ctx.Result)) {
            recvLens[i] = 0;
            if (thrown)
                results[i] = CommServerError(commcode::PortException);
        } else if (recvLens[i] < 0 || recvLens[i] > slots[i]) {
            // Only this message fails. ctx.Status is left alone, so the method can still return
            // true.
            recvLens[i] = 0;
            results[i] = CommServerError(commcode::DataNotRead);
        }
    }
    if (*recvTotal < 0 || *recvTotal > room)
        *recvTotal = slotSum;
    release();
    const BYTE code = MonitorCode(ctx);
    // Requests are packed by their lengths, replies by their slots. With slots of 10 and 20 and a
    // first reply of 4 bytes, the second reply still starts at offset 10. All records of the batch
    // carry the same outcome code.
    int sendPos = 0, recvPos = 0;
    for (int i = 0; i < count; ++i) {
        MonitorAddRecord(code, address, services[i], ctx.ClientTag, send ? send + sendPos : nullptr,
                         static_cast<std::size_t>(sendLens[i]), recv + recvPos, static_cast<std::size_t>(recvLens[i]));
        sendPos += sendLens[i];
        recvPos += slots[i];
    }
    LastCallOk = ctx.Status == 0;
    return ctx.Status == 0;
}

// Tests for a server without creating one, unlike the exchange methods.
bool TQl380l1::GetOK(TCommContext& ctx)
{
    if (ctx.Server)
        return true;
    ShowLayerError("TQl380l1::GetOK(): CHYBA - interface 'IConnectedPlc' je NULL.", ctx);
    return false;
}

// Waits for the server's channel lock. The caller must go by the return value: after a time-out
// ctx.Status is still 0.
int TQl380l1::RequestSemaphore(TCommContext& ctx, int timeout)
{
    bool temporary = false;
    if (!ctx.Server) {
        if (FAILED(ctx.CreateServer()) || !ctx.Server)
            return -1;
        temporary = true;
    }
    ctx.Status = 0;
    ctx.Result = 0;
    ctx.Cancelled = false;
    // The baseline against which activity during the wait is measured.
    std::int32_t remembered = ActivityCounter.load();
    int r;
    for (;;) {
        // Not under ChannelLockMutex: the wait may be long (the communication thread waits without a
        // time-out), and the holder must still be able to give the channel back meanwhile.
        const HRESULT hr = ctx.Server->LockChannel(VARIANT_TRUE, timeout);
        if (SUCCEEDED(hr)) {
            r = 0;
        } else if (HRESULT_FACILITY(hr) == FACILITY_ITF) {
            // The server's own errors start at 5700, so code 5702 becomes 2, the time-out.
            r = static_cast<int>(HRESULT_CODE(hr)) - 5700;
        } else {
            ctx.SetHResult(hr);
            r = -1;
        }
        // Another activity still making progress (or a box of ours open) earns another wait.
        const std::int32_t now = ActivityCounter.load();
        // With 3 remembered and 4 found after a time-out, another wait follows; if the next one
        // also ends at 4, the time-out is returned. A counter of 0 means no activity and ends the
        // wait at once, while -1 extends it each time.
        if (r == commcode::Timeout && now != 0 && (now != remembered || now == -1)) {
            remembered = now;
            continue;
        }
        break;
    }
    if (r == 0) {
        ctx.ChannelLocked = 1;
        ActivityCounter.store(0);
    } else if (r == commcode::Cancelled) {
        ActivityCounter.store(0);
        ctx.Status = commcode::Aborted;
        ctx.Cancelled = true;
    }
    // A server created here is dropped only on failure. After success it must stay in ctx, because
    // ReleaseSemaphore gives the lock back through that same server.
    if (r != 0 && temporary)
        ctx.ReleaseServer();
    return r;
}

bool TQl380l1::CancelRequestSemaphore(TCommContext& ctx)
{
    if (!ctx.Server)
        return false;
    const HRESULT hr = ctx.Server->Cancel();
    // S_FALSE passes the FAILED test, so it is checked separately and counts as nothing cancelled.
    if (FAILED(hr) || hr == S_FALSE)
        return false;
    ctx.Cancelled = true;
    return true;
}

bool TQl380l1::ReleaseSemaphore(TCommContext& ctx)
{
    if (!ctx.Server)
        return false;
    // If the server refuses the release, ChannelLocked stays set and the context still counts as
    // the holder. The server itself remains in ctx either way.
    HRESULT hr;
    {
        std::lock_guard lock(ChannelLockMutex());
        hr = ctx.Server->LockChannel(VARIANT_FALSE, 0);
    }
    if (FAILED(hr))
        return false;
    ctx.ChannelLocked = 0;
    return true;
}

// Follows a successful Communicate where the reply length is fixed. An earlier error in ctx is
// left as it is.
bool TQl380l1::ExpectReply(int got, int expected, const std::uint8_t* reply, TCommContext& ctx)
{
    if (ctx.Status != 0)
        return false;
    if (got == expected)
        return true;
    // A reply of one or two bytes where more were due is the controller's refusal; anything else short
    // is data that did not arrive.
    if ((got == 1 || got == 2) && expected > got) {
        // With 243 bytes due, an answer of 34 12 is refusal 0x1234. With exactly two due, a
        // two-byte answer has already been accepted as data above.
        ctx.ReplyCode = got == 1 ? reply[0] : std::uint32_t{KvLoadLE16(reply)};
        ctx.Status = commcode::Rejected;
    } else {
        ctx.Status = commcode::DataNotRead;
    }
    // Communicate has just set this to true, so it must be taken back when the length is wrong.
    LastCallOk = false;
    return false;
}

// Guards the methods that depend on the maps. An identify-only initialisation is not enough for
// them, and nothing is sent when the check fails.
bool TQl380l1::CheckFullInit(TCommContext& ctx)
{
    if (Initialised && !IdentifyOnly)
        return true;
    ctx.Status = commcode::FullInitRequired;
    ctx.Result = 0;
    LastCallOk = false;
    return false;
}

bool TQl380l1::GetSW(std::uint16_t& sw, TCommContext& ctx)
{
    std::uint8_t reply[2] = {};
    int len = 2;
    const bool ok = Communicate(ControllerAddress, svc::GetSW, nullptr, 0, reply, &len, ctx) &&
                    ExpectReply(len, 2, reply, ctx);
    // The status word arrives high byte first, unlike refusal codes. On failure sw is still
    // assigned, and is 0 if no byte arrived.
    sw = KvLoadBE16(reply);
    return ok;
}

bool TQl380l1::SetCW(std::uint16_t cw, TCommContext& ctx)
{
    if (!Initialised)
        return false;
    std::uint8_t request[2];
    KvStoreBE16(request, cw);
    // No answer is due, so any bytes that do come back make Communicate report Rejected.
    int len = 0;
    return Communicate(ControllerAddress, svc::SetCW, request, 2, nullptr, &len, ctx);
}

bool TQl380l1::MaskCW(std::uint16_t andMask, std::uint16_t orValue, TCommContext& ctx)
{
    if (!Initialised)
        return false;
    std::uint8_t request[4];
    KvStoreBE16(request, andMask);
    KvStoreBE16(request + 2, orValue);
    int len = 0;
    return Communicate(ControllerAddress, svc::MaskCW, request, 4, nullptr, &len, ctx);
}

bool TQl380l1::GetSStat(tsstat& status, TCommContext& ctx)
{
    // The short and the long status are read from the same address and differ only in length. MMap
    // must have been read before.
    return Read(MMap.StatusBlock().Address, static_cast<int>(tsstat::Size), status.Bytes.data(), ctx);
}

bool TQl380l1::GetLStat(tlstat& status, TCommContext& ctx)
{
    return Read(MMap.StatusBlock().Address, static_cast<int>(tlstat::Size), status.Bytes.data(), ctx);
}

bool TQl380l1::GetErr(std::uint8_t* buffer, int* length, TCommContext& ctx)
{
    if (!Initialised)
        return false;
    // The length of the answer is not checked here; the caller has to look at *length.
    return Communicate(ControllerAddress, svc::GetErr, nullptr, 0, buffer, length, ctx);
}

bool TQl380l1::SetTimeDate(const TTimeOfDay& time, const TDate& date, std::uint8_t extra, TCommContext& ctx)
{
    if (!Initialised)
        return false;
    // The year goes out as two digits: 2024 becomes 24 and 1999 becomes 99. The other fields must
    // already fit in one byte.
    const int year = date.Year >= 2000 ? date.Year - 2000 : date.Year - 1900;
    const std::uint8_t request[7] = {static_cast<std::uint8_t>(year),        static_cast<std::uint8_t>(date.Month),
                                     static_cast<std::uint8_t>(date.Day),    static_cast<std::uint8_t>(time.Hour),
                                     static_cast<std::uint8_t>(time.Minute), static_cast<std::uint8_t>(time.Second),
                                     extra};
    int len = 0;
    return Communicate(ControllerAddress, svc::SetTimeDate, request, 7, nullptr, &len, ctx);
}

// One read by address, without splitting. The count travels in a single byte, hence the limit of
// 255; a count of 0 is allowed and then needs no buffer.
bool TQl380l1::AddressRead(std::uint8_t service, std::uint32_t address, int count, std::uint8_t* buffer,
                           TCommContext& ctx)
{
    if (!CheckFullInit(ctx))
        return false;
    if (count < 0 || count > 255 || (count > 0 && !buffer)) {
        ctx.SetHResult(E_INVALIDARG);
        LastCallOk = false;
        return false;
    }
    std::uint8_t request[5];
    // Two bytes from address 0x00012345 are requested as 02 00 01 23 45.
    request[0] = static_cast<std::uint8_t>(count);
    KvStoreBE32(request + 1, address);
    int len = count;
    return Communicate(ControllerAddress, service, request, 5, buffer, &len, ctx) &&
           ExpectReply(len, count, buffer, ctx);
}

// Mirrors AddressRead, with the data following the five-byte header.
bool TQl380l1::AddressWrite(std::uint8_t service, std::uint32_t address, int count, const std::uint8_t* data,
                            TCommContext& ctx)
{
    if (!CheckFullInit(ctx))
        return false;
    if (count < 0 || count > 255 || (count > 0 && !data)) {
        ctx.SetHResult(E_INVALIDARG);
        LastCallOk = false;
        return false;
    }
    // Sized for the largest count accepted above, so the copy cannot run past it.
    std::uint8_t request[5 + 255];
    request[0] = static_cast<std::uint8_t>(count);
    KvStoreBE32(request + 1, address);
    if (count)
        std::memcpy(request + 5, data, static_cast<std::size_t>(count));
    int len = 0;
    return Communicate(ControllerAddress, service, request, count + 5, nullptr, &len, ctx);
}

bool TQl380l1::Read(std::uint32_t address, int count, std::uint8_t* buffer, TCommContext& ctx)
{
    // Both services take the same request layout, so only the service number changes.
    return AddressRead(UseDVariant ? svc::ReadD : svc::Read, address, count, buffer, ctx);
}

bool TQl380l1::Write(std::uint32_t address, int count, const std::uint8_t* data, TCommContext& ctx)
{
    return AddressWrite(svc::Write, address, count, data, ctx);
}

// Splits a long read into messages of at most kMaxRead bytes: 500 bytes go as 243, 243 and 14. On
// failure done tells how many bytes at the start of buffer are valid. A length of 0 or less
// succeeds without any message.
bool TQl380l1::ReadBlock(std::uint32_t address, int length, int& done, std::uint8_t* buffer, TCommContext& ctx)
{
    done = 0;
    while (done < length) {
        const int n = std::min(kMaxRead, length - done);
        if (!Read(address + static_cast<std::uint32_t>(done), n, buffer + done, ctx))
            return false;
        done += n;
    }
    return true;
}

// Works like ReadBlock with the smaller kMaxWrite: 500 bytes go as 235, 235 and 30. Pieces sent
// before a failure are not undone; done gives their total.
bool TQl380l1::WriteBlock(std::uint32_t address, int length, int& done, const std::uint8_t* data,
                          TCommContext& ctx)
{
    done = 0;
    while (done < length) {
        const int n = std::min(kMaxWrite, length - done);
        if (!Write(address + static_cast<std::uint32_t>(done), n, data + done, ctx))
            return false;
        done += n;
    }
    return true;
}

bool TQl380l1::ReadFlash(std::uint32_t address, int count, std::uint8_t* buffer, TCommContext& ctx)
{
    return AddressRead(svc::ReadF, address, count, buffer, ctx);
}

bool TQl380l1::WriteFlash(std::uint32_t address, int count, const std::uint8_t* data, TCommContext& ctx)
{
    return AddressWrite(svc::WriteF, address, count, data, ctx);
}

// Needs only Initialised, so it also works after an identify-only initialisation, where
// CheckFullInit would refuse. Reply lengths are left to the caller to check.
bool TQl380l1::PassThrough(std::uint8_t service, const std::uint8_t* request, int requestLen, std::uint8_t* reply,
                           int* replyLen, TCommContext& ctx)
{
    if (!Initialised)
        return false;
    // Stands in for a missing replyLen. The expected length is then 0, so any answer is treated as
    // a refusal.
    int none = 0;
    return Communicate(ControllerAddress, service, request, request ? requestLen : 0, reply,
                       replyLen ? replyLen : &none, ctx);
}

// Uses the same service as the overload with an address, but the caller supplies the whole
// request, count and address included.
bool TQl380l1::ReadFlash(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                         TCommContext& ctx)
{
    return PassThrough(svc::ReadF, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::WriteFlash(const std::uint8_t* request, int requestLen, TCommContext& ctx)
{
    return PassThrough(svc::WriteF, request, requestLen, nullptr, nullptr, ctx);
}
bool TQl380l1::ReadS(std::uint8_t* reply, int* replyLen, TCommContext& ctx)
{
    return PassThrough(svc::ReadS, nullptr, 0, reply, replyLen, ctx);
}
bool TQl380l1::WriteS(const std::uint8_t* request, int requestLen, TCommContext& ctx)
{
    return PassThrough(svc::WriteS, request, requestLen, nullptr, nullptr, ctx);
}
bool TQl380l1::WandR(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                     TCommContext& ctx)
{
    return PassThrough(svc::WandR, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::WandRS(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                      TCommContext& ctx)
{
    return PassThrough(svc::WandRS, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::ReadNote(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                        TCommContext& ctx)
{
    return PassThrough(svc::ReadN, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::WriteNote(const std::uint8_t* request, int requestLen, TCommContext& ctx)
{
    return PassThrough(svc::WriteN, request, requestLen, nullptr, nullptr, ctx);
}
bool TQl380l1::WandRNote(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                         TCommContext& ctx)
{
    return PassThrough(svc::WandRN, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::ReadBits(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                        TCommContext& ctx)
{
    return PassThrough(svc::ReadB, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::WriteBits(const std::uint8_t* request, int requestLen, TCommContext& ctx)
{
    return PassThrough(svc::WriteB, request, requestLen, nullptr, nullptr, ctx);
}
bool TQl380l1::ReadD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                     TCommContext& ctx)
{
    // The service that Read itself chooses when UseDVariant is set.
    return PassThrough(svc::ReadD, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::ReadSD(std::uint8_t* reply, int* replyLen, TCommContext& ctx)
{
    return PassThrough(svc::ReadSD, nullptr, 0, reply, replyLen, ctx);
}
bool TQl380l1::WandRD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                      TCommContext& ctx)
{
    return PassThrough(svc::WandRD, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::WandRSD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                       TCommContext& ctx)
{
    return PassThrough(svc::WandRSD, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::ReadBitsD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                         TCommContext& ctx)
{
    return PassThrough(svc::ReadBD, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::ReadNoteD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                         TCommContext& ctx)
{
    return PassThrough(svc::ReadND, request, requestLen, reply, replyLen, ctx);
}
bool TQl380l1::WandRNoteD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen,
                          TCommContext& ctx)
{
    return PassThrough(svc::WandRND, request, requestLen, reply, replyLen, ctx);
}

// The map checks below run this over the whole covered length and accept a record only when the
// result is 0.
std::uint16_t TQl380l1::Crc(const std::uint8_t* bytes, std::size_t count) { return ComputeCrc16(bytes, count); }

void TQl380l1::CheckMMap(tmmap& map, TCommContext& ctx)
{
    // The record's own length drives its check: it must lie inside the record.
    const std::size_t length = map.RecordLength();
    // The length comes from the record itself, so its range is tested before the CRC walks over
    // that many bytes. A bad map is reported in ctx but not cleared, unlike in CheckPMap.
    if (length < 2 || length > tmmap::Size || Crc(map.Bytes.data(), length) != 0) {
        ctx.SetCodeResult(commcode::BadChecksum);
        LastCallOk = false;
    }
}

// Calls Communicate directly instead of Read, so it does not need the full initialisation. With
// read false, ctx must arrive with Status 0, since an older error there makes the result false.
bool TQl380l1::ReadMMap(tmmap& map, TCommContext& ctx, bool read)
{
    if (read) {
        int len = static_cast<int>(tmmap::Size);
        if (!Communicate(ControllerAddress, svc::GetMap, nullptr, 0, map.Bytes.data(), &len, ctx) ||
            !ExpectReply(len, static_cast<int>(tmmap::Size), map.Bytes.data(), ctx)) {
            // For this service, an unavailable service is reported as another connection using the
            // controller. Only Result changes; Status stays ComError.
            if (ctx.Status == commcode::ComError &&
                HRESULT_CODE(ctx.Result) == 5700 + commcode::ServiceNotAvailable)
                ctx.Result = CommServerError(commcode::OtherConnection);
            LastCallOk = false;
            return false;
        }
    }
    CheckMMap(map, ctx);
    return LastCallOk = ctx.Status == 0;
}

void TQl380l1::CheckPMap(tpmap& map, bool clearNibble)
{
    // Must come before the CRC, which covers this byte: 0xA5 becomes 0x05 and is checked in that
    // form.
    if (clearNibble)
        map.Bytes[12] &= 0x0F;
    // Clearing a bad map is also how the failure is passed on, because ReadPMap judges validity by
    // the length word.
    if (map.Word(0) != tpmap::Size || Crc(map.Bytes.data(), tpmap::Size) != 0)
        map.Clear();
}

// The return value speaks only of the transfer. A map that arrived but failed its check gives true
// with *valid false, so callers need both.
bool TQl380l1::ReadPMap(tpmap& map, bool* valid, TCommContext& ctx, bool clearNibble, bool read)
{
    if (read && !Read(MMap.ProgramMap().Address, static_cast<int>(tpmap::Size), map.Bytes.data(), ctx)) {
        map.Clear();
        if (valid)
            *valid = false;
        return false;
    }
    CheckPMap(map, clearNibble);
    if (valid)
        *valid = map.Word(0) == tpmap::Size;
    return LastCallOk;
}

bool TQl380l1::ReadProgramMap(TCommContext& ctx, bool clearNibble, bool read)
{
    // ProgramMapValid is atomic and cannot be passed as a bool pointer. The local also means that
    // other threads see just the final verdict.
    bool valid = false;
    const bool ok = ReadPMap(PMap, &valid, ctx, clearNibble, read);
    ProgramMapValid = valid;
    return ok;
}

// No checksum is tested for this map. Without read, the result simply repeats that of the latest
// call; ReadIoMap and ReadDMap behave the same way.
bool TQl380l1::ReadNMap(tnmap& map, TCommContext& ctx, bool read)
{
    if (read)
        return Read(MMap.NotepadMap().Address, static_cast<int>(tnmap::Size), map.Bytes.data(), ctx);
    return LastCallOk;
}

bool TQl380l1::ReadIoMap(tiomap& map, TCommContext& ctx, bool read)
{
    if (read)
        return Read(MMap.IoMap().Address, static_cast<int>(tiomap::Size), map.Bytes.data(), ctx);
    return LastCallOk;
}

bool TQl380l1::ReadDMap(tdmap& map, TCommContext& ctx, bool read)
{
    if (read)
        return Read(MMap.DebugMap().Address, static_cast<int>(tdmap::Size), map.Bytes.data(), ctx);
    return LastCallOk;
}

bool TQl380l1::GetRlyBpMap(trbp& map, TCommContext& ctx)
{
    // The address comes from DMap, so ReadDMap has to succeed first.
    return Read(DMap.RelayBreakpointMap().Address, static_cast<int>(trbp::Size), map.Bytes.data(), ctx);
}

int TQl380l1::HeadReadLength() const
{
    // The head record holds 58 bytes, whatever length the program map names.
    return std::min<int>(PMap.HeadLength(), static_cast<int>(thead::Size));
}

bool TQl380l1::gethead(thead& head, TCommContext& ctx)
{
    // Cleared first, so a failure leaves an empty head and a shorter head leaves the rest of the
    // record cleared.
    head.Clear();
    if (!ProgramMapValid)
        return false;
    return Read(HeadAddress(), HeadReadLength(), head.Bytes.data(), ctx);
}

// Answers from the program map already in memory, without communication. On false, info is left
// unchanged.
bool TQl380l1::getpinfo(tpinfo& info) const
{
    if (!Initialised || IdentifyOnly || !ProgramMapValid)
        return false;
    info.CodeLength = PMap.Word(8);
    info.Word20 = PMap.Word(20);
    info.Word24 = PMap.Word(24);
    // Halves the stored value to get entries of two bytes each: 40 gives 20.
    info.TableEntries = static_cast<std::uint16_t>(PMap.Word(28) / 2);
    info.SecondTableEntries = static_cast<std::uint16_t>(PMap.Word(32) / 2);
    return true;
}

void TQl380l1::ConvertDescriptor(tdd& descriptor) const
{
    // Reset for every kind of descriptor, so a reused record does not keep offsets from an earlier
    // one.
    descriptor.NotepadRelative20 = descriptor.NotepadRelative24 = 0;
    if (descriptor.Kind() == tdd::NotepadKind) {
        const std::uint32_t base = NMap.NotepadBase();
        // Zero means no address and stays 0. Otherwise the offset is taken from the notepad base:
        // 0x1040 with base 0x1000 gives 0x40.
        if (const std::uint32_t v = descriptor.U32(20))
            descriptor.NotepadRelative20 = v - base;
        if (const std::uint32_t v = descriptor.U32(24))
            descriptor.NotepadRelative24 = v - base;
    }
}

bool TQl380l1::getdd(int module, tdd& descriptor, TCommContext& ctx)
{
    if (!CheckFullInit(ctx))
        return false;
    // The module count comes from the controller, so the fixed table size limits the index as
    // well.
    if (module < 0 || module >= IoMap.ModuleCount() || module >= tiomap::MaxModules)
        return false;
    const std::uint32_t address = IoMap.Module(module).Address;
    // A descriptor is 272 bytes, more than kMaxRead allows in one message, so it is read as 230
    // and 42.
    if (!Read(address, 230, descriptor.Bytes.data(), ctx) || !Read(address + 230, 42, descriptor.Bytes.data() + 230, ctx))
        return false;
    ConvertDescriptor(descriptor);
    return LastCallOk;
}

std::uint32_t TQl380l1::ProgramCrcAddress() const
{
    // Series G counts code in units of 16 bytes. With the map at 0x1000, offset 0x100 and length
    // 0x20, the CRC lies at 0x12FE for G and at 0x111E otherwise: the last two bytes of the code.
    // SeriesLetter must be set before this is called.
    const std::uint32_t code = SeriesLetter == 'G' ? PMap.CodeLength() * 16u : PMap.CodeLength();
    return MMap.ProgramMap().Address + PMap.CodeOffset() + code - 2;
}

// Returns 0 for a missing program map and for a failed read too, so 0 alone does not prove that a
// CRC was read.
std::uint16_t TQl380l1::getProgramCRC(TCommContext& ctx)
{
    if (!ProgramMapValid)
        return 0;
    std::uint8_t crc[2] = {};
    if (!Read(ProgramCrcAddress(), 2, crc, ctx))
        return 0;
    return KvLoadLE16(crc);
}

// Finds the last non-zero entry before the first one greater than value. For {10, 0, 20, 30}, 25
// gives index 2 and 5 gives -1. A value of 30 or more also gives -1, because the last entry only
// closes the range before it. The non-zero entries are expected in ascending order.
int TQl380l1::GetTableIndex(std::uint16_t value) const
{
    int kept = -1;
    for (std::size_t i = 0; i < Table.size(); ++i) {
        if (Table[i] == 0)
            continue;
        if (Table[i] > value)
            return kept;
        kept = static_cast<int>(i);
    }
    return -1;
}

bool TQl380l1::GetOnlineChangesService(std::uint8_t subService, std::uint8_t* buffer, int* length, TCommContext& ctx)
{
    if (!CheckFullInit(ctx))
        return false;
    // The request body is the single sub-service byte, taken straight from the parameter.
    return Communicate(ControllerAddress, svc::OnlineChgs, &subService, 1, buffer, length, ctx);
}

bool TQl380l1::ReadOnlineMap(TKvOnLineMap& map, TCommContext& ctx)
{
    map.Clear();
    int len = static_cast<int>(TKvOnLineMap::Size);
    if (!GetOnlineChangesService(1, map.Bytes.data(), &len, ctx) ||
        !ExpectReply(len, static_cast<int>(TKvOnLineMap::Size), map.Bytes.data(), ctx))
        return false;
    const std::size_t covered = map.Length();
    // The range test keeps the CRC inside the record. A checksum failure shows only in the return
    // value: ctx.Status stays 0 and map keeps the bytes received.
    return covered >= 2 && covered <= TKvOnLineMap::Size && Crc(map.Bytes.data(), covered) == 0;
}

// Unlike the online map, this record has no checksum test; a reply of the full size is enough.
bool TQl380l1::ReadOnlineStatus(TKvOnLineStatus& status, TCommContext& ctx)
{
    status.Clear();
    int len = static_cast<int>(TKvOnLineStatus::Size);
    return GetOnlineChangesService(2, status.Bytes.data(), &len, ctx) &&
           ExpectReply(len, static_cast<int>(TKvOnLineStatus::Size), status.Bytes.data(), ctx);
}
