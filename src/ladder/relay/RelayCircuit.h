// The relay diagram of one source: the objects wrapped into composites on the stack of open
// branches, the rungs laid out one below the other, any diagram line drawn into a line buffer, and
// the element found at a source line or a diagram cell.
#pragma once

#include "IKvRelaySource.h"
#include "RelayComposites.h"
#include "RelayTraceCursor.h"
#include "debugger/RlyBreakBuf.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

class KvDebugContext;
class KvDrawBuffer;
class TKvWatchObject;
class TraceClass;
struct tsrbp;

// One cyclic watch of a visible element: its operand's watch (none when the element has no operand)
// and the element's code address.
struct RelayWatchItem {
    std::unique_ptr<TKvWatchObject> Watch;
    int CodeAddress = -1;
    RelayWatchItem();
    RelayWatchItem(RelayWatchItem&&) noexcept;
    RelayWatchItem& operator=(RelayWatchItem&&) noexcept;
    ~RelayWatchItem();
};

// A private copy of a break buffer: the block and the iterator over it. Not copyable: the iterator
// points into the block.
struct RelayBreakCopy {
    RlyBreakBuf Iterator;
    std::vector<BYTE> Block;
    RelayBreakCopy() = default;
    RelayBreakCopy(const RelayBreakCopy&) = delete;
    RelayBreakCopy& operator=(const RelayBreakCopy&) = delete;
    RelayBreakCopy(RelayBreakCopy&&) noexcept = default;
    RelayBreakCopy& operator=(RelayBreakCopy&&) noexcept = default;
    // Copies the source's buffer, the block growing to twice its size + 80 bytes when it holds less than
    // its size + 40; false (and the copy empty) when the source holds no valid break.
    bool Take(const RlyBreakBuf& source);
};

// One breakpoint segment: a contiguous code range of visible rungs and the record the controller gets.
struct RelayBptAndCol {
    BYTE Type = 1;
    WORD Estimate = 0; // break-buffer size: 5 per element, 9 per wide one
    WORD Count = 0;    // instructions
    WORD Address = 0;  // of the first instruction
    int Number = -1;   // place in the list sent, -1 when not sent
    int LastAddress = -1;
    int Rung = 0;
    std::size_t FirstComposite = 0; // index into the circuit's composites
    std::size_t EndComposite = 0;   // one past the composite of its last element
    DWORD Slot = 0;                 // debug-context slot mask, 0 when none
    RelayBreakCopy Buffer;          // the break buffer received for the slot
    bool Received = false;
};

// A procedure found for a made call: its code address and the label composite that starts it.
struct ProcedureLocationItem {
    WORD CodeAddress = 0;
    int Rung = 0;
    std::size_t Label = 0;
};

class RelayCircuit {
public:
    // Builds and lays out at once; the objects stay the caller's.
    RelayCircuit(const IKvRelaySource* sourceEditor, TxRelayObjectCollection* objects);
    RelayCircuit(const RelayCircuit&) = delete;
    RelayCircuit& operator=(const RelayCircuit&) = delete;
    ~RelayCircuit();

    // Fills one line buffer (at least 255 cells) with diagram line `line`.
    void DrawLine(KvDrawBuffer& buffer, int line);
    // The first element of a composite at or after the 1-based source line, or none.
    RelayObject* FindAtLine(int sourceLine) const;
    // The first object, in source order, whose rectangle holds the cell.
    RelayObject* FindAtCell(int column, int line) const;
    // Every composite takes no value.
    void ClearValues();

    // The file the source was compiled as, for the trace table's look-ups.
    void SetFileName(std::string fileName) { m_FileName = std::move(fileName); }
    // The trace table looked in (the compile results' when none is set).
    void SetTraceTable(TraceClass* table) { m_TraceTable = table; }
    // Chooses the visible rungs of diagram lines first..last; online prepares the watches, or in
    // relay-break mode the segments. The first visible composite, or none.
    RelayCollection* SelectVisible(int firstLine, int lastLine, bool online, bool relayBreak);
    // Spreads a controller trace over the visible rungs (records as read, watch values merged in).
    void TraceStep(std::vector<RelayTraceRecord> records);
    // Writes the watches' current values into the records' second words.
    void MergeWatches(std::vector<RelayTraceRecord>& records) const;
    // Copies at most max segment records for the controller and numbers them; the count copied.
    int GetBreakPoints(tsrbp* out, int max, bool debugContext);
    // Spreads relay break buffers over the visible rungs: buffers[n] is that of the segment numbered n.
    // A segment without a number or a buffer leaves its composites without value.
    void TakeBreakBuffers(std::span<RlyBreakBuf* const> buffers);
    // Frees the watches and segments (their slots too) until the lines are selected again.
    void GoOffline() { FreeOnline(); }

    // The debug-context form, under the context's lock held by the caller. Each segment takes a slot
    // among 8 to 23 and lays its trace request; the count of segments left without a slot.
    int RegisterSegments(KvDebugContext& context);
    // Every segment frees its slot (taking the lock unless it is held) and is numbered -1.
    void UnregisterSegments(KvDebugContext& context);
    // Copies the buffers received for the slots; true when every registered segment has one.
    bool CollectSegmentBuffers(KvDebugContext& context);
    // Spreads the segments' own copies as TakeBreakBuffers does.
    void TakeSegmentBuffers();
    static constexpr DWORD kSegmentSlots = 0x00FFFF00; // slots 8 to 23
    static constexpr WORD kSegmentRequestFlags = 0x0403;

    // The code the trace of the visible rungs covers: the first visible element's address and the
    // count of visible elements with a mnemonic (at most 112); false when there is none.
    bool TraceRange(int& address, int& count) const;
    RelayCollection* FirstVisible() const;
    RelayCollection* AfterVisible() const;
    bool HasOnlineItems() const { return m_HasOnlineItems; }
    // False when the last watches could not be made because the communication loop was not free
    // within the hold's time-out: no watch was made, the range must be selected again.
    bool WatchesHeld() const { return m_WatchesHeld; }
    bool BreakPointsChanged() const { return m_BreakPointsChanged; }
    void SetBreakPointsChanged(bool changed) { m_BreakPointsChanged = changed; }
    const std::vector<RelayWatchItem>& Watches() const { return m_Watches; }
    const std::vector<RelayBptAndCol>& Segments() const { return m_Segments; }
    static constexpr std::size_t kMaxWatches = 112;

    int GetLines() const { return m_Lines; }
    // The widest rung laid out, and after drawing the widest line drawn; at most 252.
    int GetWidth() const { return m_Width; }
    const std::vector<RelayCollection*>& Rungs() const { return m_Rungs; }
    TxRelayObjectCollection* Objects() const { return m_Objects; }
    const IKvRelaySource* SourceEditor() const { return m_SourceEditor; }
    // The highest top level, counted from the lowest open one, while building (at most 8).
    int MaxDepth() const { return m_MaxDepth; }

    // The width of a rung: the largest right edge of its composites that are no inner outputs.
    static int RungWidth(const RelayCollection* rung);

private:
    void Build();
    void Layout();
    TraceClass* Trace() const;
    void FreeOnline();
    void MakeWatches();
    void BuildSegments();
    // Walks composites from index `from` until the records end, `end`, or a return when following.
    // False when the distribution ends.
    bool Walk(RelayTraceCursor& cursor, std::size_t from, std::size_t end, bool following, int depth);
    bool FollowCall(RelayTraceCursor& cursor, int depth);
    template <class F> void ForEachVisibleElement(F f) const;
    // Each segment's composites take values from the iterator `of` gives it (none: no value).
    template <class F> void SpreadBreakValues(F of);

    const IKvRelaySource* m_SourceEditor;
    std::unique_ptr<RelayStack> m_Stack;
    int m_Width = kRelayStandardWidth;
    int m_Lines = 0;
    TxRelayObjectCollection* m_Objects;
    std::vector<RelayCollection*> m_Rungs;
    // Per rung the lines it covers; the largest end up to it and the smallest start from it on.
    std::vector<int> m_RungTop, m_RungBottom, m_EndsBy, m_StartsFrom;
    int m_MaxDepth = 0;
    // Every composite in drawing order, with the rung it belongs to.
    std::vector<RelayCollection*> m_Composites;
    std::vector<int> m_RungOf;
    std::string m_FileName;
    TraceClass* m_TraceTable = nullptr;
    std::vector<ProcedureLocationItem> m_Procedures;
    bool m_HasOnlineItems = false;
    bool m_WatchesHeld = true;
    bool m_BreakPointsChanged = false;
    std::vector<RelayWatchItem> m_Watches;
    std::vector<RelayBptAndCol> m_Segments;
    KvDebugContext* m_Registered = nullptr; // the context the segments hold slots in
    std::vector<char> m_Visited; // composites that took values in the current trace step
    std::size_t m_FirstVisible = 0; // indexes into m_Composites; size when none
    std::size_t m_AfterVisible = 0;
};
