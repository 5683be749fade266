// The process-wide table of the controller's 25 debug-request slots, shared by the user-interface
// thread (which allocates, sets and clears requests) and the communication thread (which lays them in
// the controller and stores the break buffers it reads back). Everything is guarded by one lock.
#pragma once

#include "RlyBreakBuf.h"
#include "platform/commservers/tbrkcfg.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class KvDebugContext {
public:
    static constexpr int SLOT_COUNT = 25;
    static constexpr DWORD PLAIN_TRAP_MASK = 0x00000001;
    static constexpr DWORD BREAKPOINT_MASK = 0x0000007E;
    static constexpr DWORD SLOT7_MASK = 0x00000080;
    static constexpr DWORD TRACE_MASK = 0x00FFFF00;
    static constexpr DWORD DATA_TRAP_MASK = 0x01000000;
    static constexpr DWORD TRAP_KINDS_MASK = 0x010000FE;
    static constexpr DWORD WHOLE_MASK = 0x01FFFFFF;
    static constexpr std::size_t MIN_BREAK_BLOCK = 7000;

    KvDebugContext();
    ~KvDebugContext();
    KvDebugContext(const KvDebugContext&) = delete;
    KvDebugContext& operator=(const KvDebugContext&) = delete;

    void Lock();
    void Unlock();
    // True when the calling thread took the lock and has not given it back.
    bool GetLockState() const { return m_Owner.load() == std::this_thread::get_id(); }

    static int MaskToIndex(DWORD mask);

    // User-interface side; all assert the lock.
    DWORD AllocDebugRequest(DWORD allowed);
    void FreeDebugRequest(DWORD mask);
    DWORD SetDebugRequest(DWORD mask, const tbrkcfg* record);
    DWORD SetSentDebugRequest(DWORD mask, const tbrkcfg* record);
    void SetPause(bool pause);
    void Reset();
    const RlyBreakBuf* GetBreakBuffer(DWORD mask);
    const RlyBreakBuf* TakeTrapBreak();

    // Read without the lock.
    DWORD GetDebugRequest(DWORD mask) const { return m_Pause.load() ? 0 : mask & m_Set.load(); }
    DWORD GetLastSetDebugRequest(DWORD mask) const { return mask & m_Sent.load(); }
    bool GetPause() const { return m_Pause.load(); }
    bool GetClearAll() const { return m_ClearAll.load(); }
    DWORD GetChangedMask() const { return m_Changed.load(); }

    // Under the lock, for owners that must re-check their slots and for diagnostics.
    DWORD GetAllocatedMask() const;
    DWORD GetReceivedMask() const;
    tbrkcfg GetRequest(int index) const;
    std::size_t GetBreakBlockSize(int index) const;
    void SetClearAll(bool clearAll);

    // Communication-thread side; all assert the lock.
    DWORD TakeDebugRequests(tbrkcfg out[SLOT_COUNT]);
    DWORD ClearChanged(DWORD mask);
    DWORD SetChanged(DWORD mask);
    void RetryDebugRequests(DWORD mask);
    // first is the iterator of slot 8; those of slots 9 to 23 follow it.
    void StoreRelayBreakBuffers(const RlyBreakBuf* first);
    void StoreTraceBreakBuffer(const RlyBreakBuf* iterator);

private:
    struct BreakCopy {
        RlyBreakBuf Iterator;
        std::vector<BYTE> Block;
    };

    void AssertLocked() const;
    bool StoreBreakBuffer(int slot, const RlyBreakBuf* iterator);

    std::recursive_mutex m_Mutex;
    std::atomic<std::thread::id> m_Owner{};

    DWORD m_Allocated = 0;
    std::atomic<DWORD> m_Set{0};
    std::atomic<DWORD> m_Changed{0};
    std::atomic<DWORD> m_Sent{0};
    DWORD m_Received = 0;
    std::atomic<bool> m_Pause{false};
    std::atomic<bool> m_ClearAll{false};
    tbrkcfg m_Requests[SLOT_COUNT];
    BreakCopy m_Copies[SLOT_COUNT];
};

// The one instance; set by its constructor, cleared by its destructor.
extern KvDebugContext* TheDebugContext;
