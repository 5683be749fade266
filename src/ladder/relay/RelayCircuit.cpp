/*
 * Composes relay objects into composites and rungs, lays them out in lines, draws them and spreads
 * online values over them. The constructor builds and lays out once; drawing and searching use the
 * result. SelectVisible then fixes the visible range and makes either watches or break segments,
 * which the later calls depend on: TraceStep merges the watches into trace records and walks the
 * composites with them, while the break methods give each segment its buffer. Both ways share
 * m_Composites, with m_FirstVisible and m_AfterVisible as a half-open range of indexes.
 */
#include "RelayCircuit.h"

#include "KvDrawBuffer.h"

#include "compiler/CompileResults.h"
#include "compiler/TraceClass.h"
#include "debugger/KvDebugContext.h"
#include "platform/win/KvByteOrder.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TKvWatchObject.h"
#include "plccomm/TQl380l2.h"

#include <algorithm>

// Defined here, where TKvWatchObject is complete, because destroying the owned watch needs the
// full type.
RelayWatchItem::RelayWatchItem() = default;
RelayWatchItem::RelayWatchItem(RelayWatchItem&&) noexcept = default;
RelayWatchItem& RelayWatchItem::operator=(RelayWatchItem&&) noexcept = default;
RelayWatchItem::~RelayWatchItem() = default;

namespace {

// How long the user-interface thread waits for the communication loop to change its watches.
constexpr DWORD kCommLockMs = 2000;

// Holds the communication loop while watches are registered or dropped.
class CommLoopHold {
public:
    // There are three outcomes: no registry, loop held, or timed out. MakeWatches gives up in the
    // last case; without a registry it goes on, but its items get no watch.
    CommLoopHold() : m_Registry(GetCommCollection()) { m_Held = m_Registry && m_Registry->LockCommLoop(kCommLockMs); }
    ~CommLoopHold() {
        if (m_Held)
            m_Registry->UnlockCommLoop();
    }
    bool Held() const { return m_Held; }
    // A loop exists and was not free within the time-out.
    bool TimedOut() const { return m_Registry && !m_Held; }

private:
    KvCommCollection* m_Registry;
    bool m_Held = false;
};

// Follows of calls nested deeper than this end the distribution (a trace cannot hold more).
constexpr int kMaxCallDepth = 64;

// Elements that fail this test get no code address, no watch and no place in a segment.
bool HasMnemonic(const RelayObject* e) {
    return e->Row && !e->Row->Mnemonic.empty();
}

int KindOf(const RelayCollection* c) {
    return c->Head && c->Head->Row ? c->Head->Row->Kind : -1;
}

} // namespace

RelayCircuit::RelayCircuit(const IKvRelaySource* sourceEditor, TxRelayObjectCollection* objects)
    : m_SourceEditor(sourceEditor), m_Stack(std::make_unique<RelayStack>()), m_Objects(objects) {
    Build();
    Layout();
}

RelayCircuit::~RelayCircuit() {
    FreeOnline();
}

// Start chooses a composite for the first object, Append takes further ones until it refuses, and
// the refused object starts the next composite. So each object is appended to exactly one
// composite.
void RelayCircuit::Build() {
    RelayStack& stack = *m_Stack;
    const int count = m_Objects ? m_Objects->GetCount() : 0;
    int i = 0;
    m_MaxDepth = stack.Depth;
    while (i < count) {
        while (stack.Depth < RelayStack::kFreezeDepth && i < count) {
            RelayObject* first = (*m_Objects)[i];
            RelayCollection* composite = stack.Adopt(RelayCollection::Start(first, m_Objects->GetInstrSet()));
            composite->Append(first);
            ++i;
            while (i < count && composite->Append((*m_Objects)[i]))
                ++i;
            composite->Append(nullptr);
            composite->Push(stack);
            m_MaxDepth = std::max(m_MaxDepth, static_cast<int>(stack.Depth));
        }
        // The inner loop runs just below kFreezeDepth, so this freeze has to lower the depth for
        // the outer loop to get on.
        if (stack.Depth >= RelayStack::kFreezeDepth)
            stack.Freeze(stack.Depth - 7);
    }
    m_Rungs = stack.Rungs();
    // The empty starting text goes when something followed it in its chain.
    if (!m_Rungs.empty() && !m_Rungs[0]->Head && m_Rungs[0]->NextComposite())
        m_Rungs[0] = m_Rungs[0]->NextComposite();
    stack.Freeze(stack.Depth + 1);
}

int RelayCircuit::RungWidth(const RelayCollection* rung) {
    int right = 0;
    for (const RelayCollection* c = rung; c; c = c->NextComposite()) {
        if (!c->IsInnerOutput())
            right = std::max(right, c->Right);
    }
    return std::min(right, kRelayMaxWidth);
}

void RelayCircuit::Layout() {
    ClearValues();
    int line = 0;
    // m_Composites and m_RungOf run in parallel. The visible range, the segments and the procedure
    // labels are all indexes into this flat order, so it must not change after layout.
    for (std::size_t r = 0; r < m_Rungs.size(); ++r) {
        for (RelayCollection* c = m_Rungs[r]; c; c = c->NextComposite()) {
            m_Composites.push_back(c);
            m_RungOf.push_back(static_cast<int>(r));
        }
    }
    // Both at the end means nothing is visible until SelectVisible is called.
    m_FirstVisible = m_AfterVisible = m_Composites.size();
    for (RelayCollection* rung : m_Rungs) {
        m_Width = std::max(m_Width, RungWidth(rung));
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            if (!c->Placed)
                continue;
            // Moves the composite so that its top meets the running line. The line then advances
            // to its bottom, except for an inner output, which leaves the next composite to start
            // on the same line.
            c->MoveBy(0, line - c->Top);
            c->WidenTo(kRelayStandardWidth);
            c->CloseText();
            if (!c->IsInnerOutput())
                line = c->Bottom;
        }
    }
    m_Lines = line;
    // The lines each rung covers, and bounds over them that let a line skip the rungs far from it.
    const std::size_t n = m_Rungs.size();
    m_RungTop.assign(n, 0);
    m_RungBottom.assign(n, 0);
    for (std::size_t r = 0; r < n; ++r) {
        int top = m_Rungs[r]->Top, bottom = m_Rungs[r]->Bottom;
        for (const RelayCollection* c = m_Rungs[r]; c; c = c->NextComposite()) {
            top = std::min(top, c->Top);
            bottom = std::max(bottom, c->Bottom);
        }
        m_RungTop[r] = top;
        m_RungBottom[r] = bottom;
    }
    // Running maximum of the bottoms from the front and running minimum of the tops from the back:
    // bottoms 4, 9, 7 give 4, 9, 9 and tops 0, 4, 3 give 0, 3, 3. Neither list ever falls, which
    // the binary search and the early loop end in DrawLine rely on.
    m_EndsBy.assign(n, 0);
    m_StartsFrom.assign(n, 0);
    for (std::size_t r = 0; r < n; ++r)
        m_EndsBy[r] = std::max(r ? m_EndsBy[r - 1] : m_RungBottom[r], m_RungBottom[r]);
    for (std::size_t r = n; r-- > 0;)
        m_StartsFrom[r] = std::min(r + 1 < n ? m_StartsFrom[r + 1] : m_RungTop[r], m_RungTop[r]);
}

// Goes through the rungs and not m_Composites, because Layout calls it before that list is filled.
void RelayCircuit::ClearValues() {
    for (RelayCollection* rung : m_Rungs) {
        for (RelayCollection* c = rung; c; c = c->NextComposite())
            c->TakeTraceValues(nullptr);
    }
}

void RelayCircuit::DrawLine(KvDrawBuffer& buffer, int line) {
    buffer.Fill(0, ' ', 255, 1);
    buffer.Fill(0, RLP_V, 1, 1);
    // Rungs before the first whose end lies below the line end at or above it; from the first whose
    // followers all start below it on, none reaches it.
    const auto first = std::upper_bound(m_EndsBy.begin(), m_EndsBy.end(), line) - m_EndsBy.begin();
    for (std::size_t r = static_cast<std::size_t>(first); r < m_Rungs.size() && m_StartsFrom[r] <= line; ++r) {
        if (m_RungBottom[r] <= line || m_RungTop[r] > line)
            continue;
        RelayCollection* rung = m_Rungs[r];
        // The relay width is shared by the drawing code. It grows to the widest rung on this line
        // before the composites draw, and is put back to the standard below so that the next line
        // does not inherit it.
        SetRelayWidth(std::max(GetRelayWidth(), std::max(kRelayStandardWidth, RungWidth(rung))));
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            if (line >= c->Top && line < c->Bottom)
                c->Draw(buffer, line, m_SourceEditor);
        }
    }
    const int width = GetRelayWidth();
    m_Width = std::max(m_Width, width);
    SetRelayWidth(kRelayStandardWidth);
    const int colour0 = buffer.GetColour(0);
    // Text lines get no right rail, and a '>' already in the last cell is kept.
    if (colour0 == RLC_INSTR_TEXT || colour0 == RLC_TEXT || buffer.GetCode(width - 1) == '>')
        return;
    // The rail joins what ends beside it: a single or double horizontal line gets the matching T
    // piece in its own colour, anything else a plain vertical.
    const WORD before = buffer.GetCode(width - 2);
    if (before == RLP_H)
        buffer.Fill(width - 1, RLP_LEFT_T, 1, buffer.GetColour(width - 2));
    else if (before == RLP_HH)
        buffer.Fill(width - 1, RLP_LEFT_T2, 1, buffer.GetColour(width - 2));
    else
        buffer.Fill(width - 1, RLP_V, 1, 1);
}

RelayObject* RelayCircuit::FindAtLine(int sourceLine) const {
    for (RelayCollection* rung : m_Rungs) {
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            if (!c->Head || !c->Tail)
                continue;
            if (sourceLine < c->Head->LineNumber || sourceLine > c->Tail->LineNumber)
                continue;
            RelayObject* found = nullptr;
            c->ForEachElement([&](RelayObject* e) {
                if (!found && e->LineNumber >= sourceLine)
                    found = e;
            });
            if (found)
                return found;
        }
    }
    return nullptr;
}

// When several objects cover the cell, the first in collection order wins; null when none does.
RelayObject* RelayCircuit::FindAtCell(int column, int line) const {
    const int count = m_Objects ? m_Objects->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        RelayObject* object = (*m_Objects)[i];
        if (object->Covers(column, line))
            return object;
    }
    return nullptr;
}

// ---- the online side ----

TraceClass* RelayCircuit::Trace() const {
    // A table set on the circuit goes before the global one.
    return m_TraceTable ? m_TraceTable : GetTheTraceClass();
}

RelayCollection* RelayCircuit::FirstVisible() const {
    return m_FirstVisible < m_Composites.size() ? m_Composites[m_FirstVisible] : nullptr;
}

RelayCollection* RelayCircuit::AfterVisible() const {
    return m_AfterVisible < m_Composites.size() ? m_Composites[m_AfterVisible] : nullptr;
}

// Uses the addresses the last selection left in TraceIndex. Counting starts at the first element
// that has one and then includes those without: indexes -1, 20, -1, 22 give address 20 and count
// 3. The count stops at kMaxWatches, as the watches do.
bool RelayCircuit::TraceRange(int& address, int& count) const {
    address = -1;
    count = 0;
    ForEachVisibleElement([&](RelayObject* e, std::size_t) {
        if (!HasMnemonic(e) || count >= static_cast<int>(kMaxWatches))
            return;
        if (address < 0 && e->TraceIndex >= 0)
            address = e->TraceIndex;
        if (address >= 0)
            ++count;
    });
    return address >= 0 && count > 0;
}

void RelayCircuit::FreeOnline() {
    // Slots of a context that is gone went with it.
    if (m_Registered && m_Registered == TheDebugContext)
        UnregisterSegments(*m_Registered);
    m_Registered = nullptr;
    // A watch is never deleted while registered: when the loop cannot be held, it leaves unheld.
    CommLoopHold hold;
    for (RelayWatchItem& item : m_Watches) {
        if (item.Watch) {
            item.Watch->SetActive(false);
            item.Watch->SetRegistered(false);
        }
    }
    // The watches are destroyed while the hold is still in scope, after they were made inactive
    // and unregistered.
    m_Watches.clear();
    m_Segments.clear();
    m_HasOnlineItems = false;
}

// Calls f with each element of the visible range and the index of its composite, through which
// callers find the rung.
template <class F> void RelayCircuit::ForEachVisibleElement(F f) const {
    for (std::size_t i = m_FirstVisible; i < m_AfterVisible && i < m_Composites.size(); ++i)
        m_Composites[i]->ForEachElement([&](RelayObject* e) { f(e, i); });
}

RelayCollection* RelayCircuit::SelectVisible(int firstLine, int lastLine, bool online, bool relayBreak) {
    FreeOnline();
    m_FirstVisible = m_AfterVisible = m_Composites.size();
    // Goes rung by rung. look finds the rung's first composite that has a row and is no inner
    // output, and that one decides for the whole rung; next is where the following rung starts.
    for (std::size_t i = 0; i < m_Composites.size();) {
        const int rung = m_RungOf[i];
        std::size_t look = i;
        while (look < m_Composites.size() && m_RungOf[look] == rung &&
               (!m_Composites[look]->Head || !m_Composites[look]->Head->Row || m_Composites[look]->IsInnerOutput()))
            ++look;
        std::size_t next = i;
        while (next < m_Composites.size() && m_RungOf[next] == rung)
            ++next;
        if (look < next) {
            const RelayCollection* c = m_Composites[look];
            if (c->Top > lastLine) {
                m_AfterVisible = look;
                break;
            }
            const int kind = KindOf(c);
            if (m_FirstVisible == m_Composites.size() && c->Bottom > firstLine && kind != RLK_PROCESS && kind != RLK_END)
                m_FirstVisible = look;
        }
        i = next;
    }
    if (online) {
        if (relayBreak)
            BuildSegments();
        else
            MakeWatches();
    }
    return FirstVisible();
}

void RelayCircuit::MakeWatches() {
    TraceClass* table = Trace();
    // Code addresses by source line; a line without code takes none.
    auto addressOf = [&](const RelayObject* e) -> int {
        TraceInfo* item = table ? table->FindByLine(m_FileName.c_str(), e->LineNumber, false) : nullptr;
        return item ? static_cast<int>(item->address) : -1;
    };
    // Every element takes its address: a call may lead below the visible rungs.
    for (RelayCollection* c : m_Composites)
        c->ForEachElement([&](RelayObject* e) { e->TraceIndex = HasMnemonic(e) ? static_cast<short>(addressOf(e)) : -1; });
    const IKvRelaySource* source = m_SourceEditor;
    // Without the loop held no watch is made at all: the range stays to be selected again.
    CommLoopHold hold;
    m_WatchesHeld = !hold.TimedOut();
    if (!m_WatchesHeld)
        return;
    ForEachVisibleElement([&](RelayObject* e, std::size_t) {
        if (!HasMnemonic(e) || m_Watches.size() >= kMaxWatches)
            return;
        // An item is added for every instruction, even without an operand or when its watch fails.
        // MergeWatches advances one item per value record, so a left-out item would shift all
        // later values.
        RelayWatchItem item;
        item.CodeAddress = e->TraceIndex;
        if (e->OperandLength > 0) {
            auto watch = std::make_unique<TKvWatchObject>(e->GetOperandText(source, 64));
            if (hold.Held() && watch->ResolveType(true, nullptr)) {
                watch->AllocData();
                // A bit operand under an instruction that is not a bit form is read as a whole
                // value. The mask is cleared, or MergeWatches would reduce the value to 0xFFFF or
                // 0, and the size comes from the row: four bytes, two, or one when neither flag is
                // set.
                if (!e->Row->IsBitForm() && watch->BitMask) {
                    const DWORD mask = e->Row->OperandMask;
                    watch->BitMask = 0;
                    watch->ItemSize = (mask & RLM_WIDTH4) ? 4 : (mask & RLM_WIDTH2) ? 2 : 1;
                    watch->SetDataSize(watch->ItemSize);
                }
                // A watch that cannot be registered is dropped with the local pointer; its item
                // stays, and the record keeps the traced value.
                if (watch->SetRegistered(true)) {
                    watch->SetActive(true);
                    item.Watch = std::move(watch);
                }
            }
        }
        m_Watches.push_back(std::move(item));
    });
    m_HasOnlineItems = true;
}

// Replaces traced values with watched ones in place, going through records and items in step.
// Record 0 is the start record and carries no value, so the loop begins at 1.
void RelayCircuit::MergeWatches(std::vector<RelayTraceRecord>& records) const {
    std::size_t item = 0;
    for (std::size_t r = 1; r < records.size() && item < m_Watches.size(); ++r) {
        RelayTraceRecord& record = records[r];
        // A taken record holds the address where the code went on, not a value. The walk jumps to
        // the item with that address; with items at 10, 12, 14 and 16, a jump to 16 continues at
        // the fourth. An address outside the watched range ends the merging, and the remaining
        // records keep what was traced.
        if (record.Taken) {
            auto to = std::find_if(m_Watches.begin(), m_Watches.end(),
                                   [&](const RelayWatchItem& w) { return w.CodeAddress == record.Second; });
            if (to == m_Watches.end())
                return;
            item = static_cast<std::size_t>(to - m_Watches.begin());
            continue;
        }
        // The item is consumed before its watch is tested, so a missing or invalid value does not
        // break the pairing.
        const TKvWatchObject* watch = m_Watches[item++].Watch.get();
        if (!watch || !watch->IsDataValid())
            continue;
        const std::uint8_t* value = watch->Value();
        // A bit becomes 0xFFFF or 0 and a byte is zero-extended. Wider values give their low word,
        // so the bytes 34 12 give 0x1234.
        if (watch->BitMask)
            record.Second = (value[0] & watch->BitMask) ? 0xFFFF : 0;
        else if (watch->ItemSize == 1)
            record.Second = value[0];
        else
            record.Second = KvLoadLE16(value);
    }
}

// Merging comes first because the records are then moved into the cursor.
void RelayCircuit::TraceStep(std::vector<RelayTraceRecord> records) {
    MergeWatches(records);
    if (m_FirstVisible >= m_Composites.size())
        return;
    RelayTraceCursor cursor;
    cursor.Records = std::move(records);
    // Reset for each step: Walk uses these marks to keep composites that a followed call has
    // already filled from being cleared.
    m_Visited.assign(m_Composites.size(), 0);
    if (!Walk(cursor, m_FirstVisible, std::min(m_AfterVisible, m_Composites.size()), false, 0))
        cursor.End();
}

// Hands the cursor to the composites in order and tells whether the distribution may go on. The
// outer walk covers the visible range; once the records run out it continues, clearing the
// composites no call has filled. A following walk runs inside a called procedure and ends at its
// return.
bool RelayCircuit::Walk(RelayTraceCursor& cursor, std::size_t from, std::size_t end, bool following, int depth) {
    bool going = true;
    for (std::size_t i = from; i < end; ++i) {
        RelayCollection* c = m_Composites[i];
        if (!going || cursor.AtEnd()) {
            // What a followed call coloured keeps its values.
            if (!following && !m_Visited[i])
                c->TakeTraceValues(nullptr);
            continue;
        }
        c->TakeTraceValues(&cursor);
        m_Visited[i] = 1;
        // Mode 1 means the composite stopped at a call. It is a loop because the composite may
        // reach another call after the first has returned.
        while (cursor.Mode == 1 && !cursor.AtEnd()) {
            if (!FollowCall(cursor, depth + 1)) {
                cursor.End();
                going = false;
                break;
            }
            // Back in the caller: its elements keep their values, the call takes the return's.
            cursor.Mode = 3;
            c->TakeTraceValues(&cursor);
        }
        // Mode 2 is the return; it ends the procedure's walk, and the caller resumes at its call.
        if (following && cursor.Mode == 2)
            return true;
    }
    // A procedure's walk that passes the last rung ends the distribution.
    return going && !following;
}

// Finds the label whose code starts at the called address and walks the procedure from there.
// False when the nesting is too deep, no label matches or the procedure's walk does not reach its
// return.
bool RelayCircuit::FollowCall(RelayTraceCursor& cursor, int depth) {
    if (depth > kMaxCallDepth)
        return false;
    const WORD called = cursor.Current().Second;
    auto cached = std::find_if(m_Procedures.begin(), m_Procedures.end(),
                               [&](const ProcedureLocationItem& p) { return p.CodeAddress == called; });
    if (cached == m_Procedures.end()) {
        // A label has no code of its own: its address is that of the first instruction after it.
        for (std::size_t i = 0; i < m_Composites.size() && cached == m_Procedures.end(); ++i) {
            if (KindOf(m_Composites[i]) != RLK_LABEL)
                continue;
            // Just the first instruction with an address counts for a label, so the loop ends
            // there whether it matches or not. If the label is composite 4 and the next code is
            // composite 6 at address 120, a call to 120 finds composite 4.
            for (std::size_t j = i + 1; j < m_Composites.size(); ++j) {
                const RelayObject* head = m_Composites[j]->Head;
                if (!head || !HasMnemonic(head) || head->TraceIndex < 0)
                    continue;
                if (static_cast<WORD>(head->TraceIndex) == called) {
                    if (m_Procedures.capacity() == m_Procedures.size())
                        m_Procedures.reserve(m_Procedures.size() + 10);
                    m_Procedures.push_back({called, m_RungOf[i], i});
                    // Taken after push_back, which ends the validity of earlier iterators if the
                    // storage moves.
                    cached = m_Procedures.end() - 1;
                }
                break;
            }
        }
        if (cached == m_Procedures.end())
            return false;
    }
    const std::size_t label = cached->Label;
    // Inside the procedure the walk starts afresh; the call's own mode is done.
    cursor.Mode = 0;
    // Runs to the end of all composites, since a procedure may lie below the visible range.
    return Walk(cursor, label + 1, m_Composites.size(), true, depth);
}

// Groups the visible instructions into runs, each described by one breakpoint record with a start
// address, a count and a size estimate. A run ends where the rung changes, at a process start or
// end, and where the trace table has no further item or one of another file.
void RelayCircuit::BuildSegments() {
    m_BreakPointsChanged = true;
    TraceClass* table = Trace();
    bool open = false;
    bool afterBreak = true;
    int itemIndex = -1;
    int firstFile = -1;
    int lastRung = -1;
    RelayBptAndCol segment;
    // A run without instructions is not kept. The reset is needed because segment may just have
    // been moved from.
    auto close = [&] {
        if (open && segment.Count > 0)
            m_Segments.push_back(std::move(segment));
        open = false;
        segment = RelayBptAndCol{};
    };
    ForEachVisibleElement([&](RelayObject* e, std::size_t composite) {
        const int rung = m_RungOf[composite];
        if (rung != lastRung) {
            close();
            lastRung = rung;
        }
        if (!HasMnemonic(e))
            return;
        e->TraceIndex = -1;
        if (e->Row->Kind == RLK_PROCESS || e->Row->Kind == RLK_END) {
            close();
            afterBreak = true;
            return;
        }
        // The table is searched by source line just after a break. From there its items are taken
        // in table order, one per instruction, so itemIndex has to advance with each element that
        // uses one.
        if (afterBreak) {
            TraceInfo* item = table ? table->FindByLine(m_FileName.c_str(), e->LineNumber, false) : nullptr;
            itemIndex = item ? table->GetCursor() : -1;
            firstFile = item ? item->file : -1;
            afterBreak = false;
        }
        TraceInfo* item = itemIndex >= 0 && table ? table->At(itemIndex) : nullptr;
        if (!item)
            return;
        if (!open) {
            open = true;
            segment.Rung = rung;
            segment.FirstComposite = composite;
            segment.Address = static_cast<WORD>(item->address);
        }
        e->TraceIndex = static_cast<short>(item->address);
        // Two ordinary instructions and a wide one add up to 5 + 5 + 9 = 19, and RegisterSegments
        // then asks for a buffer length of 38.
        segment.Estimate = static_cast<WORD>(segment.Estimate + (e->IsWide() ? 9 : 5));
        ++segment.Count;
        segment.LastAddress = static_cast<int>(item->address);
        segment.EndComposite = composite + 1;
        TraceInfo* next = table->At(++itemIndex);
        if (!next || next->file != firstFile) {
            close();
            afterBreak = true;
        }
    });
    close();
    m_HasOnlineItems = !m_Segments.empty();
}

// Copies the records out and numbers the segments by their place among them. With 18 segments and
// a max of 16, the first sixteen become 0 to 15 and the last two -1, which means no buffer. In
// debug-context mode or with a null out, every number becomes -1 and the result is 0.
int RelayCircuit::GetBreakPoints(tsrbp* out, int max, bool debugContext) {
    int n = 0;
    for (RelayBptAndCol& segment : m_Segments) {
        if (!debugContext && out && n < max && n < 16) {
            out[n] = tsrbp{segment.Type, segment.Estimate, segment.Count, segment.Address};
            segment.Number = n++;
        } else {
            segment.Number = -1;
        }
    }
    return n;
}

// An invalid source also empties the iterator, so the values of an earlier copy are not used
// again.
bool RelayBreakCopy::Take(const RlyBreakBuf& source) {
    if (!source.HasValidBreak()) {
        Iterator = RlyBreakBuf();
        return false;
    }
    const std::size_t size = source.GetCopySize();
    // At least 40 bytes beyond the copy are required, and a new block gets twice that: a size of
    // 100 needs 140 and allocates 280, which leaves room for larger copies later.
    if (Block.size() < size + 40)
        Block.assign(2 * size + 80, 0);
    return Iterator.CopyFrom(Block.data(), Block.size(), &source) != nullptr;
}

// Goes once through the composites from the first segment to the end of the visible range. Those
// of a segment take the buffer that of returns; gaps, the rest after the last segment and segments
// numbered -1 take null.
template <class F> void RelayCircuit::SpreadBreakValues(F of) {
    const std::size_t end = std::min(m_AfterVisible, m_Composites.size());
    if (m_Segments.empty() || m_FirstVisible >= end)
        return;
    std::size_t i = m_Segments.front().FirstComposite;
    for (RelayBptAndCol& segment : m_Segments) {
        // Composites between segments (process starts and ends) take none.
        for (; i < segment.FirstComposite && i < end; ++i)
            m_Composites[i]->TakeBreakValues(nullptr);
        RlyBreakBuf* iterator = segment.Number >= 0 ? of(segment) : nullptr;
        // A kept buffer can be spread again on a later pass, so reading has to start from its
        // beginning.
        if (iterator)
            iterator->Rewind();
        for (; i < segment.EndComposite && i < end; ++i)
            m_Composites[i]->TakeBreakValues(iterator);
    }
    for (; i < end; ++i)
        m_Composites[i]->TakeBreakValues(nullptr);
}

// The buffers are indexed by the numbers GetBreakPoints gave; a number past their end yields no
// values.
void RelayCircuit::TakeBreakBuffers(std::span<RlyBreakBuf* const> buffers) {
    SpreadBreakValues([&](RelayBptAndCol& segment) -> RlyBreakBuf* {
        const auto n = static_cast<std::size_t>(segment.Number);
        return n < buffers.size() ? buffers[n] : nullptr;
    });
}

// Requests a debug slot for each segment and returns how many got none. Earlier copies are dropped
// first, so each segment waits for a new buffer.
int RelayCircuit::RegisterSegments(KvDebugContext& context) {
    int dropped = 0;
    for (RelayBptAndCol& segment : m_Segments) {
        segment.Received = false;
        segment.Buffer.Iterator = RlyBreakBuf();
        // Zero stands for no slot. A segment that already has one keeps it and just renews its
        // request.
        const DWORD mask = segment.Slot ? segment.Slot : context.AllocDebugRequest(kSegmentSlots);
        if (!mask) {
            segment.Number = -1;
            ++dropped;
            continue;
        }
        tbrkcfg request;
        request.Flags = kSegmentRequestFlags;
        request.CodeAddress = segment.Address;
        request.BufferLength = static_cast<WORD>(2 * segment.Estimate);
        request.RecordCount = segment.Count;
        context.SetDebugRequest(mask, &request);
        segment.Slot = mask;
        // The number only has to be non-negative for SpreadBreakValues to use the segment; its
        // buffer is found through the segment itself.
        segment.Number = KvDebugContext::MaskToIndex(mask);
        m_Registered = &context;
    }
    return dropped;
}

// Works with the context locked or not: it locks only when needed and unlocks only what it locked.
void RelayCircuit::UnregisterSegments(KvDebugContext& context) {
    const bool held = context.GetLockState();
    if (!held)
        context.Lock();
    for (RelayBptAndCol& segment : m_Segments) {
        if (segment.Slot)
            context.FreeDebugRequest(segment.Slot);
        segment.Slot = 0;
        segment.Number = -1;
        segment.Received = false;
    }
    if (!held)
        context.Unlock();
    m_Registered = nullptr;
}

// True when at least one segment has a slot and every segment with a slot holds a copy. Dropped
// segments are not waited for: of three with one dropped, two received copies are enough.
bool RelayCircuit::CollectSegmentBuffers(KvDebugContext& context) {
    bool any = false, all = true;
    for (RelayBptAndCol& segment : m_Segments) {
        if (!segment.Slot)
            continue;
        any = true;
        const RlyBreakBuf* buffer = context.GetBreakBuffer(segment.Slot);
        // A pass without a new buffer keeps the last one.
        if (buffer && buffer->HasValidBreak())
            segment.Received = segment.Buffer.Take(*buffer);
        all = all && segment.Received;
    }
    return any && all;
}

void RelayCircuit::TakeSegmentBuffers() {
    // Dropped segments have no slot and take null, so their composites show no values while the
    // others do.
    SpreadBreakValues([](RelayBptAndCol& segment) -> RlyBreakBuf* {
        return segment.Slot && segment.Received ? &segment.Buffer.Iterator : nullptr;
    });
}
