// The process-wide registry of communication objects: it packs the active operands into few read
// requests, reads them once per communication pass and copies each object's bytes into it. Also the
// communication-loop lock that the pass and every window touching registered objects take.
#pragma once

#include "KvCommObject.h"
#include "TQl380l2.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TCommContext;

// What a pass needs of the controller object; the controller object's adapter implements it, tests fake it.
class IKvCommDataPort {
public:
    virtual ~IKvCommDataPort() = default;
    virtual bool IsOffline() const = 0;
    virtual bool IsInitialised() const = 0;
    virtual bool LongAddresses() const = 0;
    virtual std::uint32_t NotepadSize() const = 0;
    virtual std::uint32_t RegisterBase() const = 0; // notepad base
    virtual std::uint32_t TableBase() const = 0;    // memo-table area or program map
    virtual bool StateWordValid() const = 0;
    virtual bool OnlineChangesEnabled() const = 0;
    virtual bool NotepadCRCEquals() const = 0;
    virtual bool ProgramCompiled() const = 0;
    virtual bool ProgramVerified() const = 0;
    // Reads the bytes the selection names into dest (total bytes).
    virtual bool ReadStd(const tabuol& selection, std::uint8_t* dest, int total, TCommContext& ctx) = 0;
    virtual bool ReadCtx(const tabuol& selection, tbreakbuf& out, TCommContext& ctx) = 0;
    virtual bool ReadNote(const std::uint8_t* entries, int entriesLen, std::uint8_t* dest, int* replyLen,
                          TCommContext& ctx) = 0;
    // The debugger's exchange of an online pass.
    virtual void DebugExchange(TCommContext&) {}
    // The offline step: the relay view is told there is no break buffer or trace.
    virtual void OfflineStep() {}
};

struct CommRequest {
    std::uint32_t Start = 0;
    std::uint8_t Length = 0;
    std::uint16_t Offset = 0;
    bool Table = false;
    bool Databox = false;
};

class CommDataCollection {
public:
    virtual ~CommDataCollection() = default;
    // Fills Selection from request `index` on (advancing it); returns the entries taken.
    virtual int FillSelection(std::size_t& index, int& total, int byteLimit);
    void Clear()
    {
        Requests.clear();
        Valid = false;
    }
    std::vector<CommRequest> Requests;
    tabuol Selection;
    bool Valid = false;
};

class StandardData : public CommDataCollection {
public:
    const std::uint8_t* GetData() const { return Valid && !Buffer.empty() ? Buffer.data() : nullptr; }
    std::vector<std::uint8_t> Buffer;
};

class DataboxData : public StandardData {};

class ContextData : public CommDataCollection {
public:
    std::uint32_t GetStackWord(int index) const;
    const std::uint8_t* GetContextOperandData() const { return Valid ? Break.Data.data() : nullptr; }
    tbreakbuf Break;
    // The first byte of the break buffer's word 0: bits 5-7 name the active stack (A to H).
    std::uint8_t StackSelector = 0;
};

class KvCommCollection {
public:
    static constexpr std::uint32_t PassDoneMessage = 33843;
    static constexpr int MaxRequest = 230, StdSelectionLimit = 230, ContextLimit = 224, LongContextLimit = 208,
                         NoteLimit = 229, NoteEntries = 57;
    enum Set { ContextSet, StandardSet, DataboxSet };

    KvCommCollection();
    ~KvCommCollection();
    KvCommCollection(const KvCommCollection&) = delete;
    KvCommCollection& operator=(const KvCommCollection&) = delete;

    void SetPort(IKvCommDataPort* port) { Port = port; }
    IKvCommDataPort* GetPort() const { return Port; }

    std::uint32_t Pass(TCommContext& ctx);
    void NotifyObjects();

    // Sort order of the registry (negative: a before b).
    static int Compare(const KvCommObject& a, const KvCommObject& b);
    // The controller address of an object, or -1 when its area is unknown.
    std::int64_t ControllerAddress(const KvCommObject& o) const;
    bool RebuildRequests();
    bool NextRequest(std::size_t& index, CommRequest& out, Set set);
    // Whether the object's value fits every read of its set.
    bool FitsLimit(const KvCommObject& o) const;
    bool ProgramCompiledAndVerified() const;

    void Append(KvCommObject* o) { Objects.push_back(o); }
    void Remove(KvCommObject* o);
    const std::vector<KvCommObject*>& GetObjects() const { return Objects; }

    bool LockCommLoop(DWORD timeoutMs);
    void UnlockCommLoop();
    // The pass gives back what it took even when the loop was switched off meanwhile.
    void ReleaseSemaphore();

    // The accumulator window's operand hand-over.
    struct KvCurrentOperand {
        KvCommObject* Object = nullptr;
        std::uint16_t Address = 0;
        std::uint8_t ItemSize = 0;
        std::uint8_t BitMask = 0;
        std::uint8_t Area = 0;
        bool Register = false;
        bool Applied = false;
        bool Pending = false;
        std::mutex Lock;
    } CurrentOperand;

    std::atomic<long> LockCount{0};
    std::atomic<bool> OrderChanged{false}, RebuildFlag{false}, StdRefresh{false}, CommRefresh{false},
        OfflineDone{false}, StdValid{false}, ContextValid{false}, DataboxValid{false};

    ContextData Context;
    StandardData Standard;
    DataboxData Databox;

private:
    bool ProgramMatches(Set set) const;
    int ContextDataLimit() const;
    void ReadContext(TCommContext& ctx);
    void ReadStandard(TCommContext& ctx);
    void ReadDatabox(TCommContext& ctx);
    // False when a value could not be copied (the set's validity is then cleared by the caller).
    bool CopyOut(Set set, std::size_t& index);
    std::size_t SetStart(Set set) const;

    std::vector<KvCommObject*> Objects;
    IKvCommDataPort* Port = nullptr;
    std::mutex SemLock;
    std::condition_variable SemFree;
    bool SemTaken = false;
};

// The one registry (null while none exists).
KvCommCollection* GetCommCollection();

bool LockCommLoop(DWORD timeoutMs);
void UnlockCommLoop();
void MarkCommCollectionChanged();
void ResetCommRequests();
void RequestStdDataRefresh();
void RequestCommRefresh();

class KvSmartUnlockEnsure {
public:
    explicit KvSmartUnlockEnsure(DWORD timeoutMs) : Locked(LockCommLoop(timeoutMs)) {}
    ~KvSmartUnlockEnsure()
    {
        if (Locked)
            UnlockCommLoop();
    }
    KvSmartUnlockEnsure(const KvSmartUnlockEnsure&) = delete;
    KvSmartUnlockEnsure& operator=(const KvSmartUnlockEnsure&) = delete;
    bool Locked;
};
