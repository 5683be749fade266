/*
 * Answers COM clients that want to talk to the controller, and shares one communication context,
 * ctx_, between its calls. Data services go through WithChannel to the controller object; version,
 * client name and most connection settings go through WithSemaphore to the server interface kept
 * in ctx_. Both helpers first make sure there is a server, then take what is not yet held, run the
 * work and give back only what they took themselves. A client may hold the channel across calls
 * with LockChannel, or with a flag of Communicate, and the other calls then run under that hold.
 * Records read from the controller arrive big-endian and leave in little-endian buffers of fixed
 * size.
 */
#include "CKorvelPlcCommunications.h"

#include "ComServerLifetime.h"
#include "KvOrdanixConnectionSinks.h"
#include "kvutils/KvMsgTable.h"
#include "plccomm/TPlcClass.h"
#include "platform/com/Apartment.h"
#include "platform/com/BStr.h"
#include "platform/win/KvByteOrder.h"
#include "platform/win/Sync.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Every guard waits this long for the semaphore and the channel.
constexpr int kGuardTimeoutMs = 5000;

// A field of a record that goes out in the machine's order: its offset and width (2 or 4 bytes).
struct Field {
    std::size_t offset;
    int width;
};

// Each address-length pair of a map: a 32-bit address and a 16-bit length.
void Pairs(std::vector<Field>& fields, std::size_t from, int count) {
    // Pairs are packed with no padding, 6 bytes apart. With from = 2, pair 0 has its address at 2
    // and its length at 6, and pair 1 starts at 8.
    for (int i = 0; i < count; ++i) {
        fields.push_back({from + 6 * static_cast<std::size_t>(i), 4});
        fields.push_back({from + 6 * static_cast<std::size_t>(i) + 4, 2});
    }
}

// The record's wire bytes into the caller's buffer of declared size: never more than that size, the
// bytes past the record zero, the named fields turned from the wire's big-endian to little-endian.
void CopyRecord(const std::uint8_t* wire, std::size_t wireSize, const std::vector<Field>& fields,
                unsigned char* out, std::size_t outSize) {
    // Both sizes bound the copy, so a record longer than the buffer is cut and a shorter one
    // leaves a tail that the fill below sets to zero.
    const std::size_t n = std::min(wireSize, outSize);
    std::memcpy(out, wire, n);
    std::fill(out + n, out + outSize, 0);
    // Each value is read from the wire copy, not from out, so the raw bytes copied before do not
    // matter here. Wire bytes 12 34 of a two-byte field leave as 34 12. A field that does not fit
    // wholly into the n copied bytes is skipped, which keeps the store inside the buffer.
    for (const Field& f : fields)
        if (f.offset + static_cast<std::size_t>(f.width) <= n)
            KvStoreLE(out + f.offset, f.width, KvLoadBE(wire + f.offset, f.width));
}

// The fields the protocol layer converts, per record.
const std::vector<Field> kShortStatusFields{{0, 2}, {2, 2}};
// Bytes that no entry names, such as 4 to 11, go out just as they came. A field missing here would
// therefore reach the client in big-endian order.
const std::vector<Field> kLongStatusFields{{0, 2},  {2, 2},  {12, 2}, {16, 2}, {20, 2},  {24, 2},
                                           {28, 2}, {32, 2}, {36, 2}, {40, 2}, {44, 2},  {60, 4},
                                           {64, 4}, {68, 4}, {72, 4}, {76, 2}, {104, 4}, {108, 4}};
// One word, then the pairs from offset 2. The 98 bytes that GetIoMap hands out have room for 16 of
// them, as 2 + 16 * 6 = 98.
const std::vector<Field> kIoMapFields = [] {
    std::vector<Field> f{{0, 2}};
    Pairs(f, 2, tiomap::MaxModules);
    return f;
}();
// The declared 36 bytes: the base, the eleven words and the address-length-address run up to 35.
const std::vector<Field> kNoteMapFields = [] {
    std::vector<Field> f{{0, 4}};
    for (std::size_t w = 4; w <= 24; w += 2)
        f.push_back({w, 2});
    f.insert(f.end(), {{26, 4}, {30, 2}, {32, 4}});
    return f;
}();
// Five pairs cover bytes 0 to 29. The rest of the 42 bytes handed out by GetDebugMap is not
// turned.
const std::vector<Field> kDebugMapFields = [] {
    std::vector<Field> f;
    Pairs(f, 0, 5);
    return f;
}();
// Four single words, then two tables of sixteen 32-bit values each, at 96 to 159 and at 176 to
// 239. GetDeviceDescr uses this list for the descriptors that are not of the notepad kind.
const std::vector<Field> kDescriptorFields = [] {
    std::vector<Field> f{{20, 2}, {24, 2}, {26, 2}, {28, 2}};
    for (std::size_t i = 0; i < 16; ++i) {
        f.push_back({96 + 4 * i, 4});
        f.push_back({176 + 4 * i, 4});
    }
    return f;
}();

// A service that reads one record and hands it out in the caller's buffer of declared size.
template <class Record, class Read>
auto RecordService(unsigned char* out, std::size_t outSize, const std::vector<Field>& fields, Read read) {
    // The field list is captured by reference and must outlive the returned service, while the
    // buffer pointer, its size and read are copied. When read fails, the caller's buffer stays
    // untouched.
    return [=, &fields](TPlcClass& plc) {
        Record record;
        if (!read(plc, record))
            return false;
        CopyRecord(record.Bytes.data(), Record::Size, fields, out, outSize);
        return true;
    };
}

} // namespace

// The controller object is looked up anew for each call and not kept, and the result can be null,
// so callers test it before use.
TPlcClass* CommunicationServicesPlc() {
    return GetCommLoopController();
}

// The result of CreateServer is not checked: an object without a server is still created, and
// MakeSureOfServer tries again when a call or a query for a controller interface needs it. The
// count taken by AddComServerObject is given back at the end of the destructor.
CKorvelPlcCommunications::CKorvelPlcCommunications() {
    AddComServerObject();
    CoCreateFreeThreadedMarshaler(Identity(), &marshaler_);
    // Cancel ends a wait for the request semaphore through it; the context closes it.
    ctx_.CancelEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ctx_.CreateServer();
}

CKorvelPlcCommunications::~CKorvelPlcCommunications() {
    // Nothing outlives its holder: a client that forgot (or died before) giving the channel back leaves it
    // free for the environment.
    if (ctx_.Server && ctx_.ChannelLocked) {
        ctx_.Server->LockChannel(VARIANT_FALSE, 0);
        ctx_.ChannelLocked = 0;
    }
    if (ctx_.HoldsRequestSemaphore)
        ctx_.ReleaseRequestSemaphore();
    // The server goes only after the channel and the semaphore have been given back, because
    // unlocking the channel above still calls through it.
    ctx_.ReleaseServer();
    if (marshaler_)
        marshaler_->Release();
    ReleaseComServerObject();
}

// Only the three controller interfaces depend on a server. IUnknown and the connection point
// interfaces can be had without one, so a client can hold the object before a channel exists.
HRESULT CKorvelPlcCommunications::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // An object born without server tries again here: otherwise a client holding only its IUnknown
    // could never reach the controller once a channel is configured.
    if ((riid == IID_IConnectedPlc || riid == IID_IConnectedPlcControl ||
         riid == IID_ITarnPlcSysCommunication) &&
        FAILED(MakeSureOfServer()))
        return E_NOINTERFACE;
    return ComObject::QueryInterface(riid, ppv);
}

HRESULT CKorvelPlcCommunications::QueryOtherInterface(REFIID riid, void** ppv) {
    // The free-threaded marshaler lets other apartments of the same process use the direct
    // pointer, so calls can arrive on different threads. It was created with this object as its
    // outer unknown, so the IMarshal it hands out counts references on this object.
    if (riid == IID_IMarshal && marshaler_)
        return marshaler_->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

HRESULT CKorvelPlcCommunications::MakeSureOfServer() {
    // With a server in place, the codes of the previous call are cleared, so that Failure does not
    // report an old error for the new call.
    if (ctx_.Server) {
        ctx_.Status = 0;
        ctx_.Result = 0;
        return S_OK;
    }
    const HRESULT hr = ctx_.CreateServer();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CKorvelPlcCommunications::Failure() const {
    // Never returns a success code: if the step failed but left Result at S_OK, the caller still
    // gets E_FAIL.
    return FAILED(ctx_.Result) ? ctx_.Result : E_FAIL;
}

// Runs a service that exchanges messages with the controller. The service returns a plain bool,
// and false becomes E_FAIL whatever ctx_.Result holds; only a failure to get the channel is
// reported through Failure.
template <class Service> HRESULT CKorvelPlcCommunications::WithChannel(Service&& service) {
    const HRESULT made = MakeSureOfServer();
    if (FAILED(made))
        return made;
    TPlcClass* plc = CommunicationServicesPlc();
    if (!plc)
        return E_FAIL;
    bool took = false;
    // If the client already holds the channel, nothing is requested here and nothing is released
    // below, so a service called between lock and unlock does not end the client's hold.
    if (ctx_.ChannelNotHeld) {
        if (plc->RequestSemaphore(ctx_, kGuardTimeoutMs) != 0)
            return Failure();
        took = true;
    }
    // Gives the channel back on every way out, an exception included. The return expression is
    // evaluated before this destructor runs, so the service finishes while the channel is still
    // held.
    struct GiveBack {
        TPlcClass* plc;
        TCommContext& ctx;
        bool took;
        ~GiveBack() {
            if (took)
                plc->ReleaseSemaphore(ctx);
        }
    } giveBack{plc, ctx_, took};
    return service(*plc) ? S_OK : E_FAIL;
}

// The lighter guard, for calls to the server interface itself: it waits for the request semaphore
// alone, without going through the controller object, and passes the server's HRESULT on
// unchanged.
template <class Call> HRESULT CKorvelPlcCommunications::WithSemaphore(Call&& call) {
    const HRESULT made = MakeSureOfServer();
    if (FAILED(made))
        return made;
    bool took = false;
    if (ctx_.ChannelNotHeld) {
        if (ctx_.WaitRequestSemaphore(kGuardTimeoutMs) != 0)
            return Failure();
        took = true;
    }
    struct GiveBack {
        TCommContext& ctx;
        bool took;
        ~GiveBack() {
            if (took)
                ctx.ReleaseRequestSemaphore();
        }
    } giveBack{ctx_, took};
    return call(*ctx_.Server);
}

template <class Call> HRESULT CKorvelPlcCommunications::ForwardControl(Call&& call) {
    // The control interface is queried for each call and released when this lambda ends, before
    // the semaphore is given back. A server that does not offer it gives E_NOINTERFACE.
    return WithSemaphore([&](IConnectedPlc& server) {
        platform::ComPtr<IConnectedPlcControl> control;
        const HRESULT hr = platform::ComPtr<IConnectedPlc>(&server).As(control);
        if (FAILED(hr) || !control)
            return E_NOINTERFACE;
        return call(*control.Get());
    });
}

// ---- IConnectedPlc ----

HRESULT CKorvelPlcCommunications::GetVersion(ULONG* Version, BSTR* Description) {
    return WithSemaphore([&](IConnectedPlc& s) { return s.GetVersion(Version, Description); });
}

HRESULT CKorvelPlcCommunications::LockChannel(VARIANT_BOOL vbLock, int iWaitTimeout) {
    const HRESULT made = MakeSureOfServer();
    if (FAILED(made))
        return made;
    TPlcClass* plc = CommunicationServicesPlc();
    if (!plc)
        return E_FAIL;
    // Here the client's own timeout applies instead of kGuardTimeoutMs. lockedByClient_ is set
    // only after the request succeeded, and Communicate relies on it to leave the hold alone.
    if (vbLock) {
        if (plc->RequestSemaphore(ctx_, iWaitTimeout) != 0)
            return Failure();
        lockedByClient_ = true;
        return S_OK;
    }
    // The mark is a flag, not a count: one unlock clears it however often the client locked, and
    // it is cleared even when the release reports failure.
    const bool released = plc->ReleaseSemaphore(ctx_);
    lockedByClient_ = false;
    return released ? S_OK : Failure();
}

// Takes no guard and does not call MakeSureOfServer: the call to be ended may be waiting for that
// same semaphore, and clearing the codes would disturb it. S_FALSE means that nothing was
// cancelled, also when there is no controller or no server.
HRESULT CKorvelPlcCommunications::Cancel() {
    TPlcClass* plc = CommunicationServicesPlc();
    return plc && ctx_.Server && plc->CancelRequestSemaphore(ctx_) ? S_OK : S_FALSE;
}

HRESULT CKorvelPlcCommunications::Communicate(unsigned char eCommunicationFlags, unsigned char PlcAdr,
                                              tagZBSNetMessageType MsgType, int SendLen,
                                              const unsigned char* SendBuffer, int* RecLen,
                                              unsigned char* RecBuffer, int iWaitTimeout) {
    (void)PlcAdr; // the message goes to the controller object's own station
    const HRESULT made = MakeSureOfServer();
    if (FAILED(made))
        return made;
    // RecLen may be null. If given, it must not be negative on entry.
    if (SendLen < 0 || (SendLen > 0 && !SendBuffer) || (RecLen && *RecLen < 0))
        return E_INVALIDARG;
    TPlcClass* plc = CommunicationServicesPlc();
    if (!plc)
        return E_FAIL;
    // The wait is skipped if an earlier message or LockChannel left the channel held. A timeout of
    // -1 turns into 0xFFFFFFFF, the value of INFINITE.
    if (ctx_.ChannelNotHeld && ctx_.WaitRequestSemaphore(static_cast<DWORD>(iWaitTimeout)) != 0)
        return Failure();
    // Bit 2 asks to keep the semaphore after this message. Flags 0x04 and then 0x00 make a
    // sequence: the first message sets ChannelNotHeld to false and releases nothing, the second
    // sets it back to true and releases after its exchange.
    const bool keep = (eCommunicationFlags & 0x04) != 0;
    ctx_.FlagBit0 = (eCommunicationFlags & 0x01) != 0;
    ctx_.FlagBit4 = false;
    // While LockChannel holds the channel the client keeps it whatever the message says; a message
    // without bit 2 must not give back the semaphore under the server's lock.
    if (!lockedByClient_)
        ctx_.ChannelNotHeld = !keep;
    const bool ok = plc->Communicate(plc->ControllerAddress, static_cast<std::uint8_t>(MsgType), SendBuffer,
                                     SendLen, RecBuffer, RecLen, ctx_, iWaitTimeout);
    // Reached whether or not the message succeeded, so a failed one without bit 2 gives the
    // semaphore back as well.
    if (!keep && !lockedByClient_)
        ctx_.ReleaseRequestSemaphore();
    return ok ? S_OK : Failure();
}

// The low 16 bits of the code are the message number: 0x80042FC3 gives 0x2FC3, which is 12227. The
// facility and severity bits play no part. By COM custom the returned string is the caller's to
// free.
HRESULT CKorvelPlcCommunications::GetErrorString(HRESULT dwError, LPOLESTR* ppString) {
    if (!ppString)
        return E_INVALIDARG;
    *ppString = platform::CoTaskOleStrFromUtf8(
        GetMsgStr(static_cast<int>(static_cast<std::uint32_t>(dwError) & 0xFFFF)));
    return *ppString ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKorvelPlcCommunications::SetClientName(LPCOLESTR szName) {
    return WithSemaphore([&](IConnectedPlc& s) { return s.SetClientName(szName); });
}

HRESULT CKorvelPlcCommunications::GetDirectAccessPoint(ULONG*) {
    return E_NOTIMPL;
}

// ---- IConnectedPlcControl ----

HRESULT CKorvelPlcCommunications::LockControl(VARIANT_BOOL Lock) {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.LockControl(Lock); });
}
HRESULT CKorvelPlcCommunications::CommitControl(IConnectedPlcControl* ifConnectedPlcControl) {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.CommitControl(ifConnectedPlcControl); });
}
HRESULT CKorvelPlcCommunications::CanControl() {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.CanControl(); });
}
HRESULT CKorvelPlcCommunications::GetDeviceName(LPSTR* DeviceName) {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.GetDeviceName(DeviceName); });
}
// Asks the controller object directly, without the semaphore, so it answers at once even while
// another client holds the channel. With no controller the answer is not connected, and still
// S_OK.
HRESULT CKorvelPlcCommunications::GetConnected(VARIANT_BOOL* Connected) {
    if (!Connected)
        return E_INVALIDARG;
    TPlcClass* plc = CommunicationServicesPlc();
    *Connected = plc && plc->ServerConnected() ? 1 : 0;
    return S_OK;
}
HRESULT CKorvelPlcCommunications::SetConnected(VARIANT_BOOL Connect) {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.SetConnected(Connect); });
}
HRESULT CKorvelPlcCommunications::GetTimeOut(int* TimeOut) {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.GetTimeOut(TimeOut); });
}
HRESULT CKorvelPlcCommunications::SetTimeOut(int TimeOut) {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.SetTimeOut(TimeOut); });
}
HRESULT CKorvelPlcCommunications::GetMasterAdr(unsigned char* Adr) {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.GetMasterAdr(Adr); });
}
HRESULT CKorvelPlcCommunications::SetMasterAdr(unsigned char Adr) {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.SetMasterAdr(Adr); });
}
HRESULT CKorvelPlcCommunications::GetMaxRepeat(int* Cnt) {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.GetMaxRepeat(Cnt); });
}
HRESULT CKorvelPlcCommunications::SetMaxRepeat(int Cnt) {
    return ForwardControl([&](IConnectedPlcControl& c) { return c.SetMaxRepeat(Cnt); });
}
HRESULT CKorvelPlcCommunications::GetStatistics(LONG* MsgCnt, LONG* ErrorCnt, FILETIME* StartTime) {
    return ForwardControl(
        [&](IConnectedPlcControl& c) { return c.GetStatistics(MsgCnt, ErrorCnt, StartTime); });
}

// ---- ITarnPlcSysCommunication ----

HRESULT CKorvelPlcCommunications::GetSStat(unsigned char* pbSStat) {
    // The interface carries no buffer size, so the caller must provide the full 12 bytes. The
    // other record calls likewise expect the size they pass to RecordService or CopyRecord.
    if (!pbSStat)
        return E_INVALIDARG;
    return WithChannel(
        RecordService<tsstat>(pbSStat, 12, kShortStatusFields,
                              [this](TPlcClass& plc, tsstat& r) { return plc.GetSStat(r, ctx_); }));
}

HRESULT CKorvelPlcCommunications::GetLStat(unsigned char* pbLStat) {
    if (!pbLStat)
        return E_INVALIDARG;
    return WithChannel(
        RecordService<tlstat>(pbLStat, 138, kLongStatusFields,
                              [this](TPlcClass& plc, tlstat& r) { return plc.GetLStat(r, ctx_); }));
}

HRESULT CKorvelPlcCommunications::GetProgInfo(unsigned char* pbProgInfo) {
    if (!pbProgInfo)
        return E_INVALIDARG;
    return WithChannel([&](TPlcClass& plc) {
        tpinfo info;
        if (!plc.getpinfo(info))
            return false;
        // These values are already decoded numbers, not wire bytes, so they are only stored, low
        // byte first. The caller's buffer takes 10 bytes, with word i at offset 2 * i.
        const std::uint16_t words[5] = {info.CodeLength, info.Word20, info.Word24, info.TableEntries,
                                        info.SecondTableEntries};
        for (int i = 0; i < 5; ++i)
            KvStoreLE(pbProgInfo + 2 * i, 2, words[i]);
        return true;
    });
}

HRESULT CKorvelPlcCommunications::GetProgHead(unsigned char* pbProgHead) {
    if (!pbProgHead)
        return E_INVALIDARG;
    // The program image's own bytes: no field is turned.
    static const std::vector<Field> none;
    return WithChannel(RecordService<thead>(
        pbProgHead, 55, none, [this](TPlcClass& plc, thead& r) { return plc.gethead(r, ctx_); }));
}

HRESULT CKorvelPlcCommunications::GetIoMap(unsigned char* pbIoMap) {
    if (!pbIoMap)
        return E_INVALIDARG;
    return WithChannel(RecordService<tiomap>(pbIoMap, 98, kIoMapFields, [this](TPlcClass& plc, tiomap& r) {
        return plc.ReadIoMap(r, ctx_, true);
    }));
}

HRESULT CKorvelPlcCommunications::GetDeviceDescr(LONG lPerifModuleAdr, unsigned char* pbDeviceDescr) {
    if (!pbDeviceDescr)
        return E_INVALIDARG;
    return WithChannel([&](TPlcClass& plc) {
        // Only the low byte of the module address is used.
        tdd d;
        if (!plc.getdd(static_cast<std::uint8_t>(lPerifModuleAdr), d, ctx_))
            return false;
        // CopyRecord must come first, since it writes all 272 bytes and would overwrite the two
        // values. They replace the raw bytes at 20 to 27; everything else in a notepad descriptor
        // goes out unturned.
        if (d.Kind() == tdd::NotepadKind) {
            // Kept decoded by the layer, relative to the notepad base.
            CopyRecord(d.Bytes.data(), d.Size, {}, pbDeviceDescr, 272);
            KvStoreLE(pbDeviceDescr + 20, 4, d.NotepadRelative20);
            KvStoreLE(pbDeviceDescr + 24, 4, d.NotepadRelative24);
        } else {
            CopyRecord(d.Bytes.data(), d.Size, kDescriptorFields, pbDeviceDescr, 272);
        }
        return true;
    });
}

HRESULT CKorvelPlcCommunications::GetNoteMap(unsigned char* pbNoteMap) {
    if (!pbNoteMap)
        return E_INVALIDARG;
    return WithChannel(RecordService<tnmap>(pbNoteMap, 36, kNoteMapFields, [this](TPlcClass& plc, tnmap& r) {
        return plc.ReadNMap(r, ctx_, true);
    }));
}

HRESULT CKorvelPlcCommunications::GetDebugMap(unsigned char* pbDebugMap) {
    if (!pbDebugMap)
        return E_INVALIDARG;
    return WithChannel(
        RecordService<tdmap>(pbDebugMap, 42, kDebugMapFields,
                             [this](TPlcClass& plc, tdmap& r) { return plc.ReadDMap(r, ctx_, true); }));
}

HRESULT CKorvelPlcCommunications::GetBlock(ULONG ulBlockAddr, LONG lBlockSize, unsigned char* pbDataBuff,
                                           LONG* plReceivedBytes) {
    if (lBlockSize < 0 || !plReceivedBytes || (lBlockSize > 0 && !pbDataBuff))
        return E_INVALIDARG;
    *plReceivedBytes = 0;
    // A partial read counts as success: 60 bytes of 100 give S_OK with a count of 60, so the
    // client must check the count. Zero bytes give E_FAIL. The count was cleared beforehand, so it
    // reads 0 if the channel cannot be had.
    return WithChannel([&](TPlcClass& plc) {
        *plReceivedBytes = plc.getBlock(ulBlockAddr, lBlockSize, pbDataBuff, ctx_);
        return *plReceivedBytes != 0;
    });
}

HRESULT CKorvelPlcCommunications::PutBlock(ULONG ulBlockAddr, LONG lBlockSize,
                                           const unsigned char* pbDataBuff) {
    if (lBlockSize < 0 || (lBlockSize > 0 && !pbDataBuff))
        return E_INVALIDARG;
    return WithChannel([&](TPlcClass& plc) {
        // Unlike GetBlock this is all or nothing: 60 bytes written of 100 give E_FAIL, and the
        // client is not told how many went through.
        return plc.putBlock(ulBlockAddr, lBlockSize, pbDataBuff, ctx_) == lBlockSize;
    });
}

HRESULT CKorvelPlcCommunications::ReadFlash(LONG lSendLen, const unsigned char* pbSendBuff, LONG lRecSizeMax,
                                            unsigned char* pbRecBuff, LONG* plRecLen) {
    if (lSendLen < 0 || lRecSizeMax < 0 || !plRecLen || (lSendLen > 0 && !pbSendBuff) ||
        (lRecSizeMax > 0 && !pbRecBuff))
        return E_INVALIDARG;
    *plRecLen = 0;
    return WithChannel([&](TPlcClass& plc) {
        // Goes in as the room in the buffer and comes back as the length of the reply. It is
        // passed on even when the read fails.
        int received = lRecSizeMax; // the reply never goes past the declared size
        const bool ok = plc.ReadFlash(pbSendBuff, lSendLen, pbRecBuff, &received, ctx_);
        *plRecLen = received;
        return ok;
    });
}

HRESULT CKorvelPlcCommunications::WriteFlash(LONG lBufSize, const unsigned char* pbDataBuff) {
    if (lBufSize < 0 || (lBufSize > 0 && !pbDataBuff))
        return E_INVALIDARG;
    return WithChannel([&](TPlcClass& plc) {
        if (!plc.WriteFlash(pbDataBuff, lBufSize, ctx_))
            return false;
        // The write counts as done only if the status word can be read afterwards. Its value is
        // not used, only whether the exchange succeeded. FlagBit4 is set for that one message and
        // put back on both outcomes, so that it does not leak into later messages on this context.
        const bool flash = ctx_.FlagBit4;
        ctx_.FlagBit4 = true;
        std::uint16_t sw = 0;
        const bool ok = plc.GetSW(sw, ctx_);
        ctx_.FlagBit4 = flash;
        return ok;
    });
}

HRESULT CKorvelPlcCommunications::MaskCW(unsigned short wAndMaks, unsigned short wOrMask) {
    return WithChannel([&](TPlcClass& plc) {
        // FlagBit0 belongs to the client's last Communicate message, so its value is kept over
        // setCW and restored whether or not that succeeds.
        const bool first = ctx_.FlagBit0;
        const bool ok =
            plc.setCW(static_cast<std::uint16_t>(wAndMaks), static_cast<std::uint16_t>(wOrMask), ctx_);
        ctx_.FlagBit0 = first;
        return ok;
    });
}

HRESULT CKorvelPlcCommunications::GetVersionFWHW(unsigned char* pbyVersionFW, unsigned char* pbyVersionHW) {
    if (!pbyVersionFW || !pbyVersionHW)
        return E_INVALIDARG;
    // Reads the values the controller object already holds, without the semaphore and without a
    // message. Both outputs are written even when the answer is E_FAIL, so the client must look at
    // the HRESULT before using them.
    TPlcClass* plc = CommunicationServicesPlc();
    *pbyVersionFW = plc ? plc->VersionA.load() : 0;
    *pbyVersionHW = plc ? plc->VersionB.load() : 0;
    return plc && plc->Initialised ? S_OK : E_FAIL;
}

// ---- the connection point ----

HRESULT CKorvelPlcCommunications::EnumConnectionPoints(IEnumConnectionPoints**) {
    return E_NOTIMPL;
}

// The object is container and connection point in one, and has this single point. Since
// EnumConnectionPoints is not implemented, a client has to ask for it by its id. The returned
// pointer carries its own reference, which the caller releases.
HRESULT CKorvelPlcCommunications::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    if (!ppCP)
        return E_INVALIDARG;
    *ppCP = nullptr;
    if (riid != IID_OrdanixServerShutdownConnection)
        return E_NOINTERFACE;
    *ppCP = this;
    AddRef();
    return S_OK;
}

HRESULT CKorvelPlcCommunications::GetConnectionInterface(GUID* pIID) {
    if (!pIID)
        return E_INVALIDARG;
    *pIID = IID_OrdanixServerShutdownConnection;
    return S_OK;
}

HRESULT CKorvelPlcCommunications::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC)
        return E_INVALIDARG;
    *ppCPC = this;
    AddRef();
    return S_OK;
}

HRESULT CKorvelPlcCommunications::Advise(IUnknown* pUnkSink, ULONG* pdwCookie) {
    if (!pdwCookie)
        return E_POINTER;
    *pdwCookie = 0;
    // A null sink and one without the event interface get the same answer,
    // CONNECT_E_CANNOTCONNECT.
    platform::ComPtr<IOrdanixServerShutdownEvent> sink;
    if (!pUnkSink ||
        FAILED(pUnkSink->QueryInterface(IID_IOrdanixServerShutdownEvent, sink.GetVoidAddressOf())) || !sink)
        return CONNECT_E_CANNOTCONNECT;
    // Sinks are kept in KvOrdanixConnectionSinks, not in this object, and Unadvise looks the
    // cookie up there. Cookie 0 means that the sink was not added, so it is never handed out as a
    // valid connection.
    const ULONG cookie = KvOrdanixConnectionSinks::Add(sink.Get());
    if (cookie == 0)
        return CONNECT_E_ADVISELIMIT;
    *pdwCookie = cookie;
    return S_OK;
}

HRESULT CKorvelPlcCommunications::Unadvise(ULONG dwCookie) {
    return KvOrdanixConnectionSinks::Remove(dwCookie) ? S_OK : CONNECT_E_NOCONNECTION;
}

HRESULT CKorvelPlcCommunications::EnumConnections(IEnumConnections**) {
    return E_NOTIMPL;
}
