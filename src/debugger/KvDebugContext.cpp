/*
 * Keeps the slot table through which requests pass from the user-interface thread to the
 * controller and breaks come back. A request is allocated, then set, which marks its slot changed;
 * the communication side takes the set requests, counts them as sent and hands back failures for
 * another try. Breaks are copied into a block per slot, so readers do not depend on the buffers
 * they came from. The masks hold one bit per slot.
 */
#include "KvDebugContext.h"

#include "platform/win/KvAssert.h"

#include <algorithm>

KvDebugContext* TheDebugContext = nullptr;

namespace {

constexpr const char* SOURCE = "Ide\\DebugContext";

DWORD Bit(int index) { return DWORD(1) << index; }

} // namespace

KvDebugContext::KvDebugContext()
{
    KV_ASSERT(TheDebugContext == NULL, SOURCE);
    TheDebugContext = this;
}

KvDebugContext::~KvDebugContext()
{
    TheDebugContext = nullptr;
}

void KvDebugContext::Lock()
{
    m_Mutex.lock();
    m_Owner.store(std::this_thread::get_id());
}

void KvDebugContext::Unlock()
{
    // Clearing first: an inner Unlock of a nested Lock leaves the flag clear, as callers expect.
    m_Owner.store(std::thread::id());
    // Unlocking last keeps this thread from wiping the id that the next owner stores once it gets
    // the mutex.
    m_Mutex.unlock();
}

void KvDebugContext::AssertLocked() const
{
    KV_ASSERT(GetLockState() == true, SOURCE);
}

// Takes the highest bit when several are set: 0x18 gives 4, and 0 gives -1.
int KvDebugContext::MaskToIndex(DWORD mask)
{
    for (int i = 31; i >= 0; --i)
        if (mask & Bit(i))
            return i;
    return -1;
}

// Hands out the lowest free slot of those allowed, as a mask and not an index: with 0x7E allowed
// and 0x06 taken it returns 0x08. 0 means that no allowed slot is free.
DWORD KvDebugContext::AllocDebugRequest(DWORD allowed)
{
    AssertLocked();
    for (int i = 0; i < SLOT_COUNT; ++i) {
        if ((allowed & Bit(i)) && !(m_Allocated & Bit(i))) {
            m_Allocated |= Bit(i);
            return Bit(i);
        }
    }
    return 0;
}

void KvDebugContext::FreeDebugRequest(DWORD Mask)
{
    AssertLocked();
    KV_ASSERT(Mask != 0, SOURCE);
    // Set requests are withdrawn first, which marks them changed so that the pass clears them in
    // the controller; slots merely allocated get no such mark.
    for (int i = 0; i < SLOT_COUNT; ++i)
        if ((Mask & Bit(i)) && (m_Set.load() & Bit(i)))
            SetDebugRequest(Bit(i), nullptr);
    m_Allocated &= ~Mask;
}

DWORD KvDebugContext::SetDebugRequest(DWORD Mask, const tbrkcfg* record)
{
    AssertLocked();
    KV_ASSERT(Mask != 0, SOURCE);
    const int ix = MaskToIndex(Mask);
    KV_ASSERT(ix < SLOT_COUNT, SOURCE);
    const DWORD bit = Bit(ix);
    const DWORD wasSet = m_Set.load() & bit;
    if (record) {
        m_Requests[ix] = *record;
        m_Set.fetch_or(bit);
        m_Pause.store(false);
    } else if (wasSet) {
        const DWORD set = m_Set.fetch_and(~bit) & ~bit;
        m_ClearAll.store(set == 0);
        m_Requests[ix] = tbrkcfg();
    }
    m_Changed.fetch_or(bit);
    return wasSet;
}

// Records a request as both set and sent without marking it changed, so this call itself gives the
// pass nothing to lay or clear.
DWORD KvDebugContext::SetSentDebugRequest(DWORD mask, const tbrkcfg* record)
{
    AssertLocked();
    KV_ASSERT((mask & 0xFF) != 0 || mask == DATA_TRAP_MASK, SOURCE);
    const int ix = MaskToIndex(mask);
    const DWORD bit = Bit(ix);
    if (record) {
        m_Requests[ix] = *record;
        const DWORD sent = m_Sent.fetch_or(bit) | bit;
        m_Set.store(sent);
        return sent;
    }
    const DWORD sent = m_Sent.fetch_and(~bit) & ~bit;
    m_Set.store(sent);
    m_Requests[ix] = tbrkcfg();
    return 0;
}

void KvDebugContext::SetPause(bool pause)
{
    AssertLocked();
    m_Pause.store(pause);
}

void KvDebugContext::Reset()
{
    Lock();
    m_Sent.store(0);
    m_Pause.store(false);
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (m_Allocated & Bit(i))
            FreeDebugRequest(Bit(i));
    // FreeDebugRequest has marked the withdrawn slots changed; the marks are dropped because the
    // clear-all flag raised next covers the whole controller.
    m_Changed.store(0);
    m_ClearAll.store(true);
    Unlock();
}

// The pointer leads into the table, where the next break stored for the slot overwrites the copy,
// so it is to be used under the lock.
const RlyBreakBuf* KvDebugContext::GetBreakBuffer(DWORD mask)
{
    AssertLocked();
    if (!(m_Received & mask))
        return nullptr;
    const int Ix = MaskToIndex(mask & WHOLE_MASK);
    KV_ASSERT(Ix >= 0, SOURCE);
    const RlyBreakBuf& copy = m_Copies[Ix].Iterator;
    return copy.GetBuffer() ? &copy : nullptr;
}

const RlyBreakBuf* KvDebugContext::TakeTrapBreak()
{
    AssertLocked();
    const DWORD received = m_Received & TRAP_KINDS_MASK;
    if (!received)
        return nullptr;
    int ix = 0;
    while (!(received & Bit(ix)))
        ++ix;
    m_Received &= ~TRAP_KINDS_MASK;
    const RlyBreakBuf& copy = m_Copies[ix].Iterator;
    return copy.HasValidBreak() ? &copy : nullptr;
}

DWORD KvDebugContext::GetAllocatedMask() const
{
    AssertLocked();
    return m_Allocated;
}

DWORD KvDebugContext::GetReceivedMask() const
{
    AssertLocked();
    return m_Received;
}

tbrkcfg KvDebugContext::GetRequest(int index) const
{
    AssertLocked();
    KV_ASSERT(index >= 0 && index < SLOT_COUNT, SOURCE);
    return m_Requests[index];
}

std::size_t KvDebugContext::GetBreakBlockSize(int index) const
{
    AssertLocked();
    KV_ASSERT(index >= 0 && index < SLOT_COUNT, SOURCE);
    return m_Copies[index].Block.size();
}

void KvDebugContext::SetClearAll(bool clearAll)
{
    AssertLocked();
    m_ClearAll.store(clearAll);
}

DWORD KvDebugContext::TakeDebugRequests(tbrkcfg out[SLOT_COUNT])
{
    AssertLocked();
    std::copy(std::begin(m_Requests), std::end(m_Requests), out);
    const DWORD set = m_Set.load();
    // Marks of withdrawn slots stay for the caller: with set 0x06 and changed 0x0C, 0x08 remains.
    // The set slots count as sent before they are laid; RetryDebugRequests takes that back for
    // those that fail.
    m_Changed.fetch_and(~set);
    m_Sent.store(set);
    return set;
}

DWORD KvDebugContext::ClearChanged(DWORD mask)
{
    AssertLocked();
    return m_Changed.fetch_and(~mask) & ~mask;
}

DWORD KvDebugContext::SetChanged(DWORD mask)
{
    AssertLocked();
    return m_Changed.fetch_or(mask) | mask;
}

void KvDebugContext::RetryDebugRequests(DWORD mask)
{
    AssertLocked();
    m_Sent.fetch_and(~mask);
    m_Changed.fetch_or(mask);
}

bool KvDebugContext::StoreBreakBuffer(int slot, const RlyBreakBuf* iterator)
{
    // A changed slot no longer holds the request this buffer was filled for, so the break is
    // dropped.
    if (!iterator || !iterator->HasValidBreak() || (m_Changed.load() & Bit(slot)))
        return false;
    // The iterator is kept beside the block, so the block needs the buffer's bytes only.
    const std::size_t needed = iterator->GetBufferSize();
    // A first break of 300 bytes gets a block of 7000, and a later one of 8000 a new block of
    // 16000. The swap frees the old block, so CopyFrom must then point the iterator at the new
    // one.
    std::vector<BYTE>& block = m_Copies[slot].Block;
    if (block.empty())
        block.assign(std::max(needed, MIN_BREAK_BLOCK), 0);
    else if (block.size() < needed)
        std::vector<BYTE>(2 * needed).swap(block);
    m_Copies[slot].Iterator.CopyFrom(block.data(), block.size(), iterator);
    return true;
}

void KvDebugContext::StoreRelayBreakBuffers(const RlyBreakBuf* first)
{
    AssertLocked();
    m_Received &= ~TRACE_MASK;
    if (!first)
        return;
    const DWORD sent = m_Sent.load();
    for (int slot = 8; slot <= 23; ++slot)
        if ((sent & Bit(slot)) && StoreBreakBuffer(slot, &first[slot - 8]))
            m_Received |= Bit(slot);
}

void KvDebugContext::StoreTraceBreakBuffer(const RlyBreakBuf* iterator)
{
    AssertLocked();
    m_Received &= ~TRAP_KINDS_MASK;
    if (!iterator || !iterator->HasValidBreak())
        return;
    // The low three bits name the slot, so 0x03 gives slot 3; 0 stands for slot 24, since slot 0
    // is not among the trap kinds.
    int slot = iterator->GetSlotByte() & 0x07;
    if (slot == 0)
        slot = 24;
    const DWORD bit = Bit(slot);
    const bool stored = StoreBreakBuffer(slot, iterator);
    if (stored && (m_Sent.load() & TRAP_KINDS_MASK))
        m_Received |= bit;
    // A one-shot request is done once its own break is in: free the slot only when the break was
    // stored for the request that is in the slot now, never one that changed or was withdrawn.
    if (stored && (m_Sent.load() & bit) && !(m_Requests[slot].Flags & tbrkcfg::STAYS_LAID))
        FreeDebugRequest(bit);
}
