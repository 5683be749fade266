/*
 * Reads the registered operands from the controller in passes and hands the bytes to their
 * objects. A pass applies the pending current operand, sorts the objects if their order changed,
 * merges neighbours into requests, reads the context, standard and databox sets through Port and
 * copies the replies out; NotifyObjects then reports the validity of each operand's set. Sorting
 * must come before building requests, because the code walks a set as one unbroken run of Objects.
 * The free functions reach the registry through an atomic pointer and mostly set flags that a
 * later pass picks up. A semaphore made of SemLock, SemTaken and SemFree keeps passes and other
 * holders apart.
 */
#include "KvCommCollection.h"

#include "CommMonitor.h"
#include "KvCommLoopHooks.h"
#include "TCommContext.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {
// Read by the communication thread while the user-interface thread makes or destroys the registry.
std::atomic<KvCommCollection*> g_registry{nullptr};
constexpr BYTE kMonitorAddress = 255;
} // namespace

KvCommCollection* GetCommCollection()
{
    return g_registry;
}

// Without a registry the lock counts as not obtained, so a caller must not go on as if it held it.
bool LockCommLoop(DWORD timeoutMs)
{
    KvCommCollection* r = g_registry.load();
    return r ? r->LockCommLoop(timeoutMs) : false;
}
void UnlockCommLoop()
{
    if (KvCommCollection* r = g_registry.load())
        r->UnlockCommLoop();
}
void MarkCommCollectionChanged()
{
    if (KvCommCollection* r = g_registry.load())
        r->OrderChanged = true;
}
// Has the next online pass build the requests anew without sorting. MarkCommCollectionChanged is
// the one to use when a sort key of an operand changed, as it leads to both.
void ResetCommRequests()
{
    if (KvCommCollection* r = g_registry.load()) {
        r->RebuildFlag = true;
        r->StdRefresh = true;
    }
}
void RequestStdDataRefresh()
{
    if (KvCommCollection* r = g_registry.load())
        r->StdRefresh = true;
}
void RequestCommRefresh()
{
    if (KvCommCollection* r = g_registry.load())
        r->CommRefresh = true;
}

// Takes requests from index on until 16 are chosen or the next would exceed byteLimit, and leaves
// index at the first one not taken so the caller can go on from there. Lengths 100, 100 and 50
// with a limit of 220 give two entries, total 200 and Mask 0x0003. A result of 0 means that
// nothing was left or that the next request alone is too long.
int CommDataCollection::FillSelection(std::size_t& index, int& total, int byteLimit)
{
    Selection = tabuol{};
    total = 0;
    int n = 0;
    while (n < 16 && index < Requests.size() && total + Requests[index].Length <= byteLimit) {
        Selection.Mask |= std::uint16_t(1u << n);
        Selection.Entries[n] = {Requests[index].Start, Requests[index].Length};
        total += Requests[index].Length;
        ++n;
        ++index;
    }
    return n;
}

// Break is filled by the read, so the index is held below 8 as well as below the count it reports.
// Anything outside gives 0.
std::uint32_t ContextData::GetStackWord(int index) const
{
    if (index < 0 || index >= Break.AddressCount || index >= 8)
        return 0;
    return Break.Addresses[std::size_t(index)];
}

KvCommCollection::KvCommCollection()
{
    Objects.reserve(64);
    g_registry = this;
}

// The objects outlive the registry, so their state must stop claiming a place in it. The global
// pointer is cleared only if it still points here; a registry made later stays in force.
KvCommCollection::~KvCommCollection()
{
    for (KvCommObject* o : Objects)
        o->State &= ~(KvCommObject::Registered | KvCommObject::Placed);
    KvCommCollection* self = this;
    g_registry.compare_exchange_strong(self, nullptr);
}

// An object that is not listed is ignored. Erasing keeps the others in order and leaves their
// DataOffset valid, since the requests are untouched; the removed operand's bytes may still be
// read until a rebuild.
void KvCommCollection::Remove(KvCommObject* o)
{
    auto it = std::find(Objects.begin(), Objects.end(), o);
    if (it != Objects.end())
        Objects.erase(it);
    // The current operand's object stays in its record: the pass itself unregisters it while it holds the
    // record (no operand), and the next operand registers it again. Its owner clears the record.
}

// Gives the order the set walks depend on: context operands, then standard ones with tables behind
// the rest, then databox ones, and operands without a size at the very end. Within a group
// addresses rise, which lets NextRequest merge neighbours by looking ahead only.
int KvCommCollection::Compare(const KvCommObject& a, const KvCommObject& b)
{
    if (!a.DataSize || !b.DataSize)
        return !a.DataSize && !b.DataSize ? 0 : (a.DataSize ? -1 : 1);
    if (a.IsContext() != b.IsContext())
        return a.IsContext() ? -1 : 1;
    auto cmp = [](std::uint32_t x, std::uint32_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (a.IsDatabox() || b.IsDatabox()) {
        if (a.IsDatabox() != b.IsDatabox())
            return a.IsDatabox() ? 1 : -1;
        // The low seven bits of Area are the upper part of the address: Area 0x81 with Address
        // 0x0010 compares as 0x10010.
        return cmp((std::uint32_t(a.Area & 0x7F) << 16) | a.Address, (std::uint32_t(b.Area & 0x7F) << 16) | b.Address);
    }
    if (a.IsTable() != b.IsTable())
        return a.IsTable() ? 1 : -1;
    return cmp(a.Address, b.Address);
}

// The bases are added only once the port is initialised, so requests built earlier hold addresses
// without them and need a rebuild afterwards. The signed 64-bit result leaves -1 free to mean an
// area that has no address.
std::int64_t KvCommCollection::ControllerAddress(const KvCommObject& o) const
{
    const bool init = Port && Port->IsInitialised();
    switch (o.Area) {
    case ' ': case 'X': case 'Y': case 'S': case 'D': case 'R':
        return std::int64_t(o.Address) + (init ? Port->RegisterBase() : 0);
    case 'T':
        return std::int64_t(o.Address) + (init ? Port->TableBase() : 0);
    default:
        if (o.Area & 0x80)
            return (std::int64_t(o.Area & 0x7F) << 16) | o.Address;
        return -1;
    }
}

int KvCommCollection::ContextDataLimit() const
{
    return Port && Port->LongAddresses() ? LongContextLimit : ContextLimit;
}

// This check does not depend on the port. NextRequest measures a context operand again, against
// the limit the port allows at that time.
bool KvCommCollection::FitsLimit(const KvCommObject& o) const
{
    // The smallest read of the object's set: a context selection, a notepad message, a standard selection.
    if (o.IsContext())
        return o.DataSize <= LongContextLimit;
    if (o.IsDatabox())
        return o.DataSize <= NoteLimit;
    return o.DataSize <= StdSelectionLimit;
}

namespace {
// The three sets do not overlap, and an operand that is both context and databox is in none of
// them.
bool InSet(const KvCommObject& o, KvCommCollection::Set set)
{
    switch (set) {
    case KvCommCollection::ContextSet: return o.IsContext() && !o.IsDatabox();
    case KvCommCollection::StandardSet: return !o.IsContext() && !o.IsDatabox();
    default: return !o.IsContext() && o.IsDatabox();
    }
}
} // namespace

// When the set is empty the result is the first operand without a size, or Objects.size(), so
// callers test the operand found there again.
std::size_t KvCommCollection::SetStart(Set set) const
{
    std::size_t i = 0;
    while (i < Objects.size() && Objects[i]->DataSize && !InSet(*Objects[i], set))
        ++i;
    return i;
}

// Builds one request from the operands at index onwards and gives each operand it covers its
// DataOffset. An operand that does not fit stays at index and begins the next request. False means
// the operands passed over were inactive or refused; index has moved past them all the same.
bool KvCommCollection::NextRequest(std::size_t& index, CommRequest& r, Set set)
{
    const int maxLen = set == ContextSet ? ContextDataLimit() : (set == DataboxSet ? NoteLimit : MaxRequest);
    const std::uint16_t offset = r.Offset;
    r = CommRequest{};
    r.Offset = offset;
    int length = 0;
    for (; index < Objects.size(); ++index) {
        KvCommObject& o = *Objects[index];
        if (!o.DataSize || !InSet(o, set))
            break;
        // Skipped operands stay without Placed. If one becomes active before the next rebuild,
        // CopyOut notices the missing flag.
        if (!o.IsActive())
            continue;
        const std::int64_t a = ControllerAddress(o);
        // An operand no read of its set can carry is refused here too, so it never stalls its set.
        if (a < 0 || o.DataSize > maxLen) {
            o.State |= KvCommObject::AddressError;
            continue;
        }
        o.State &= ~KvCommObject::AddressError;
        const auto addr = std::uint32_t(a);
        if (length == 0) {
            r.Start = addr;
            length = o.DataSize;
            r.Table = o.IsTable();
            r.Databox = o.IsDatabox();
            o.DataOffset = r.Offset;
            o.State |= KvCommObject::Placed;
            continue;
        }
        const std::int64_t end = std::int64_t(addr) + o.DataSize;
        const bool inside = addr >= r.Start && end <= std::int64_t(r.Start) + length;
        // A gap below 10 bytes is read along rather than starting a new request. With Start 100
        // and length 2, an operand of 4 bytes at 104 joins at offset 4 and the length becomes 8;
        // after that one at 117 could still join, while one at 118 starts a new request.
        const bool near = addr >= r.Start && std::int64_t(addr) < std::int64_t(r.Start) + length + 10 &&
                          end - r.Start <= maxLen;
        if (o.IsTable() != r.Table || !(inside || near))
            break;
        o.DataOffset = std::uint16_t(r.Offset + (addr - r.Start));
        o.State |= KvCommObject::Placed;
        length = std::max<int>(length, int(end - r.Start));
    }
    r.Length = std::uint8_t(length);
    return length > 0;
}

bool KvCommCollection::RebuildRequests()
{
    Context.Clear();
    Standard.Clear();
    Databox.Clear();
    Standard.Buffer.clear();
    Databox.Buffer.clear();
    for (KvCommObject* o : Objects) {
        o->State &= ~KvCommObject::Placed;
        // Operands of no set (a context operand in the data box) are never read.
        if (o->DataSize && o->IsContext() && o->IsDatabox() && o->IsActive())
            o->State |= KvCommObject::AddressError;
    }
    for (Set set : {ContextSet, StandardSet, DataboxSet}) {
        CommDataCollection& data =
            set == ContextSet ? static_cast<CommDataCollection&>(Context)
                              : (set == StandardSet ? static_cast<CommDataCollection&>(Standard) : Databox);
        std::size_t index = SetStart(set);
        // Offsets run on through the requests of a set, so DataOffset counts from the start of the
        // whole set's data. Requests of 8 and 20 bytes get offsets 0 and 8 and a buffer of 28.
        std::uint32_t offset = 0;
        while (index < Objects.size() && Objects[index]->DataSize && InSet(*Objects[index], set)) {
            CommRequest r;
            r.Offset = std::uint16_t(offset);
            const std::size_t before = index;
            if (!NextRequest(index, r, set)) {
                // Guarantees progress: without a step here, a call that consumed nothing would
                // repeat forever.
                if (index == before)
                    ++index;
                continue;
            }
            offset += r.Length;
            data.Requests.push_back(r);
        }
        // The context set has no buffer here, as its data arrives in Context.Break.
        if (set != ContextSet && offset)
            (set == StandardSet ? Standard.Buffer : Databox.Buffer).assign(offset, 0);
    }
    return true;
}

bool KvCommCollection::ProgramCompiledAndVerified() const
{
    return Port && Port->ProgramCompiled() && Port->ProgramVerified();
}

// With online changes enabled the notepad CRC alone decides, for any set. Otherwise the context
// set needs just a verified program, because CopyOut asks separately whether it is compiled.
bool KvCommCollection::ProgramMatches(Set set) const
{
    if (!Port)
        return false;
    if (Port->OnlineChangesEnabled())
        return Port->NotepadCRCEquals();
    if (set == ContextSet)
        return Port->ProgramVerified();
    return ProgramCompiledAndVerified();
}

// Makes a single read, so context requests that do not fit into the first selection are not
// fetched. The result is valid only if the read succeeds and bit 0x0008 of Word0 is set; Word0 =
// 0x1208 passes and gives StackSelector 0x08. Port must not be null here, which Pass checks
// beforehand.
void KvCommCollection::ReadContext(TCommContext& ctx)
{
    Context.Valid = false;
    if (!Port->IsInitialised() || !Port->StateWordValid())
        return;
    std::size_t index = 0;
    int total = 0;
    Context.FillSelection(index, total, ContextDataLimit());
    Context.Valid = Port->ReadCtx(Context.Selection, Context.Break, ctx) && (Context.Break.Word0 & 0x0008);
    Context.StackSelector = Context.Valid ? static_cast<std::uint8_t>(Context.Break.Word0 & 0xFF) : 0;
}

void KvCommCollection::ReadStandard(TCommContext& ctx)
{
    Standard.Valid = false;
    // Before initialisation nothing is read, yet the set counts as valid: CopyOut then works on
    // the buffer as it stands, which is zeros after a rebuild.
    if (!Port->IsInitialised()) {
        Standard.Valid = true;
        return;
    }
    std::size_t index = 0;
    std::size_t done = 0;
    for (;;) {
        int total = 0;
        const int n = Standard.FillSelection(index, total, StdSelectionLimit);
        if (done + std::size_t(total) > Standard.Buffer.size())
            return;
        // Selections take the requests in order, so done equals the Offset of the first request in
        // this one and the bytes land where DataOffset expects them. With no requests, one read
        // with an empty selection and a null destination is still made.
        std::uint8_t* dest = Standard.Buffer.empty() ? nullptr : Standard.Buffer.data() + done;
        if (!Port->ReadStd(Standard.Selection, dest, total, ctx))
            return;
        done += std::size_t(total);
        if (n == 0 || index >= Standard.Requests.size())
            break;
    }
    Standard.Valid = true;
}

void KvCommCollection::ReadDatabox(TCommContext& ctx)
{
    if (Port->NotepadSize() == 0) {
        Databox.Valid = false;
        return;
    }
    Databox.Valid = Port->StateWordValid();
    if (Databox.Buffer.empty())
        return;
    std::size_t index = 0, done = 0;
    std::uint8_t entries[4 * NoteEntries];
    while (index < Databox.Requests.size()) {
        int n = 0, total = 0;
        while (n < NoteEntries && index < Databox.Requests.size() &&
               total + Databox.Requests[index].Length <= NoteLimit) {
            const CommRequest& r = Databox.Requests[index++];
            std::uint8_t* e = entries + 4 * n++;
            // An entry is the upper address bits with the top bit set, the low 16 bits in
            // little-endian order and the length: Start 0x10010 with length 6 becomes 81 10 00 06.
            e[0] = std::uint8_t((r.Start >> 16) | 0x80);
            KvStoreLE16(e + 1, std::uint16_t(r.Start));
            e[3] = r.Length;
            total += r.Length;
        }
        // The reply must have exactly the expected length; a shorter or longer one would shift the
        // operands behind it, so the whole set becomes invalid.
        int reply = total;
        if (n == 0 || done + std::size_t(total) > Databox.Buffer.size() ||
            !Port->ReadNote(entries, 4 * n, Databox.Buffer.data() + done, &reply, ctx) || reply != total) {
            Databox.Valid = false;
            return;
        }
        done += std::size_t(total);
    }
    Databox.Valid = true;
}

// Hands the bytes read to the operands of one set. False means that an operand due for delivery
// has no place in the data, with its index in failed; operands before it have already received
// their values.
bool KvCommCollection::CopyOut(Set set, std::size_t& failed)
{
    const bool matches = ProgramMatches(set);
    const bool compiled = Port->ProgramCompiled();
    const std::uint8_t* source = nullptr;
    std::size_t size = 0;
    if (set == ContextSet) {
        source = Context.Break.Data.data();
        size = std::min<std::size_t>(Context.Break.Data.size(), std::size_t(ContextDataLimit()));
    } else {
        const StandardData& d = set == StandardSet ? Standard : Databox;
        source = d.Buffer.data();
        size = d.Buffer.size();
    }
    for (std::size_t i = SetStart(set); i < Objects.size(); ++i) {
        KvCommObject& o = *Objects[i];
        if (!o.DataSize || !InSet(o, set))
            break;
        if (!o.IsActive() || (o.State & KvCommObject::AddressError))
            continue;
        const bool absolute = o.State & KvCommObject::Absolute;
        // An absolute operand outside the context set is delivered whatever the program state,
        // others only if the program matches. In the context set a match is required of both
        // kinds, and operands that are not absolute also need a compiled program.
        const bool take = set == ContextSet ? matches && (absolute || compiled) : (absolute || matches);
        if (!take)
            continue;
        if (!(o.State & KvCommObject::Placed)) {
            failed = i;
            MonitorLogText(kMonitorAddress, true,
                           set == ContextSet ? "Need recalc context data" : "Need recalc std data", 0);
            return false;
        }
        const std::size_t end = std::size_t(o.DataOffset) + o.DataSize;
        if (set == ContextSet) {
            // Beyond the context bytes the controller returned: not delivered this pass.
            if (end > size) {
                o.State |= KvCommObject::OutsideContext;
                continue;
            }
            o.State &= ~KvCommObject::OutsideContext;
        } else if (end > size) {
            failed = i;
            MonitorLogText(kMonitorAddress, true, "Need recalc std data", 0);
            return false;
        }
        std::memcpy(o.Value(), source + o.DataOffset, o.DataSize);
    }
    return true;
}

// Runs one communication cycle. PassDoneMessage reports a finished cycle, including the first one
// offline; 0 means the cycle was skipped or a copy failed.
std::uint32_t KvCommCollection::Pass(TCommContext& ctx)
{
    char text[96];
    if (const long n = LockCount.load()) {
        std::snprintf(text, sizeof text, "Communication loop not passed: LockCount = %ld.", n);
        MonitorLogText(kMonitorAddress, false, text, ctx.ClientTag);
        return 0;
    }
    if (!LockCommLoop(50)) {
        MonitorLogText(kMonitorAddress, true, "Communication loop not passed: CANNOT LOCK.", ctx.ClientTag);
        return 0;
    }
    // Releases the semaphore on each return below. It does not go through UnlockCommLoop, which
    // would leave the semaphore taken if LockCount rose during the pass.
    struct Release {
        KvCommCollection* r;
        ~Release() { r->ReleaseSemaphore(); }
    } release{this};
    // LockCount is tested again because it may have risen during the wait of up to 50 ms.
    if (LockCount.load()) {
        MonitorLogText(kMonitorAddress, false, "Communication loop not passed: SkipCommunication.", ctx.ClientTag);
        return 0;
    }
    if (!Port || Port->IsOffline()) {
        // The offline step and the hooks run once per offline period; later passes return 0 until
        // an online pass resets the flag.
        if (OfflineDone)
            return 0;
        Context.Valid = Standard.Valid = Databox.Valid = false;
        StdValid = ContextValid = DataboxValid = false;
        ctx.ClientTag = 31;
        if (Port)
            Port->OfflineStep();
        CallCommLoopHooks(nullptr);
        OfflineDone = true;
        return PassDoneMessage;
    }
    OfflineDone = false;

    if (CurrentOperand.Object && !CurrentOperand.Applied) {
        std::lock_guard<std::mutex> g(CurrentOperand.Lock);
        // Object is read again under the lock, as it may have been cleared since the test above.
        KvCommObject* o = CurrentOperand.Object;
        if (o) {
            if (CurrentOperand.Pending) {
                o->Address = CurrentOperand.Address;
                o->ItemSize = CurrentOperand.ItemSize;
                o->BitMask = CurrentOperand.BitMask;
                o->Area = CurrentOperand.Area;
                // The new address and area are sort keys, so the sort below has to run in this
                // same pass before requests are built.
                OrderChanged = true;
                CurrentOperand.Pending = false;
            }
            o->SetRegistered(CurrentOperand.Register);
        }
        CurrentOperand.Applied = true;
    }
    // The flag is taken before sorting, so a change announced during the sort is kept for the next
    // pass.
    if (OrderChanged.exchange(false)) {
        std::stable_sort(Objects.begin(), Objects.end(),
                         [](const KvCommObject* a, const KvCommObject* b) { return Compare(*a, *b) < 0; });
        RebuildFlag = true;
    }
    StdRefresh = CommRefresh = false;
    StdValid = ContextValid = DataboxValid = false;

    // Deferred calls run on a copy of the list, so one that registers or removes an operand does
    // not disturb the loop.
    const std::vector<KvCommObject*> snapshot = Objects;
    for (KvCommObject* o : snapshot)
        if (o->DeferredCall.load())
            o->RunDeferredCall();

    if (RebuildFlag) {
        if (!RebuildRequests())
            return PassDoneMessage;
        RebuildFlag = false;
    }

    std::size_t failed = 0;
    ReadContext(ctx);
    ContextValid = Context.Valid;
    // A failed copy ends the pass before the standard and databox reads, and the hooks are not
    // called.
    if (Context.Valid && !CopyOut(ContextSet, failed)) {
        StdRefresh = true;
        ContextValid = false;
        return 0;
    }
    ReadStandard(ctx);
    StdValid = Standard.Valid;
    ReadDatabox(ctx);
    DataboxValid = Databox.Valid;
    if (Standard.Valid && !CopyOut(StandardSet, failed)) {
        StdRefresh = true;
        StdValid = false;
        return 0;
    }
    if (Port->NotepadSize() && Databox.Valid && !CopyOut(DataboxSet, failed)) {
        StdRefresh = true;
        DataboxValid = false;
        return 0;
    }
    ctx.ClientTag = 19;
    Port->DebugExchange(ctx);
    ctx.ClientTag = 20;
    CallCommLoopHooks(&ctx);
    return PassDoneMessage;
}

// Calls OnChange for active operands with the validity of their set, whether or not the value
// changed. The loop uses a copy because a callback may alter the registry, and it stops at the
// first operand without a size since those are sorted last.
void KvCommCollection::NotifyObjects()
{
    const std::vector<KvCommObject*> snapshot = Objects;
    for (KvCommObject* o : snapshot) {
        if (!o->DataSize)
            break;
        if (!o->IsActive() || !o->OnChange)
            continue;
        o->OnChange(o->IsDatabox() ? bool(DataboxValid) : (o->IsContext() ? bool(ContextValid) : bool(StdValid)));
    }
}

// The semaphore has no owner: a thread that takes it twice waits for itself. While LockCount is
// set nothing is taken and the result is true; UnlockCommLoop skips the release under the same
// condition, so LockCount must not change between the two calls.
bool KvCommCollection::LockCommLoop(DWORD timeoutMs)
{
    if (LockCount.load())
        return true;
    auto tryTake = [this] {
        std::lock_guard<std::mutex> g(SemLock);
        if (SemTaken)
            return false;
        SemTaken = true;
        return true;
    };
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    // The user-interface thread waits through the window layer instead of blocking on SemFree.
    if (layer.IsUserInterfaceThread())
        return layer.WaitDispatching(tryTake, timeoutMs) == platform::WaitResult::Done;
    std::unique_lock<std::mutex> g(SemLock);
    auto free = [this] { return !SemTaken; };
    if (timeoutMs == platform::kWaitInfinite)
        SemFree.wait(g, free);
    else if (!SemFree.wait_for(g, std::chrono::milliseconds(timeoutMs), free))
        return false;
    // SemLock is held again after the wait, so no other thread can take the semaphore between the
    // test and this line.
    SemTaken = true;
    return true;
}

void KvCommCollection::UnlockCommLoop()
{
    if (!LockCount.load())
        ReleaseSemaphore();
}

// The mutex is freed before the waiters are woken, so they do not run straight into it.
void KvCommCollection::ReleaseSemaphore()
{
    {
        std::lock_guard<std::mutex> g(SemLock);
        SemTaken = false;
    }
    SemFree.notify_all();
}
