/*
 * Gathers the variables of one POU level by source line and fills them with values from a break
 * buffer. Build resolves the level's trace range, makes records for its debug objects on the code
 * lines and links the records of one line into a chain; the other calls have nothing to work on
 * before it. DecodeBreakBuffer then replays the recorded run over the trace items and stores
 * values through m_ItemRecord, and GetLineText follows a line's chain to write names and values.
 * Records point to the global debug objects, so those must stay in place until the next Build or
 * Clear.
 */
#include "KvVarDebugCollection.h"

#include "compiler/CompileResults.h"
#include "compiler/KvDebugObjectCollection.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "dataviews/KvValueText.h"
#include "debugger/RlyBreakBuf.h"
#include "KvPouDebugObject.h"
#include "platform/win/KvAssert.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "Ide\\VarDebug";
constexpr const char* kInstancePrefix = "__INSTANCE__";
constexpr int kPointerType = 16;

const TraceInfo* Item(int index) {
    TraceClass* trace = GetTheTraceClass();
    return trace ? trace->At(index) : nullptr;
}

bool IsHeader(BYTE type) { return (type & RlyBreakBuf::rbbitFmask) != 0; }
// Code position (below 0x10) or code address (0x60-0x6F) headers.
bool IsCodeHeader(BYTE type) { return type < 0x10 || (type & 0xF0) == RlyBreakBuf::KIND_CODE_ADDRESS; }

} // namespace

// The extra 1 in the length test stands for the "~": prefix "__INSTANCE__F~" with name "F" gives
// "__INSTANCE__F~__FC__F", while name "G" is simply appended.
std::string KvVarDebugObject::GetExpression(const std::string& prefix, const std::string& name) {
    const std::size_t base = std::char_traits<char>::length(kInstancePrefix);
    // A function's result bears the function's name: prefix "__INSTANCE__F~" and name "F".
    if (prefix.size() > base && prefix.compare(0, base, kInstancePrefix) == 0 &&
        prefix.size() - base == name.size() + 1 && prefix.compare(base, name.size(), name) == 0)
        return prefix + "__FC__" + name;
    return prefix + name;
}

bool KvVarDebugObject::Analyse(const std::string& prefix) {
    m_bPointer = false;
    const std::string expression = GetExpression(prefix, m_pObject ? m_pObject->GetText() : std::string());
    const KvSymbolAnalyser analysis(expression.c_str());
    if (!analysis.IsValid() || m_nType == 0)
        return false;
    // Either source can mark a pointer, so a record of another type still counts as one when the
    // analyser finds type 16.
    m_bPointer = m_nType == kPointerType || analysis.GetTypeId() == kPointerType;
    return true;
}

std::string KvVarDebugObject::GetValueText(bool showValues) const {
    // Tested ahead of validity, so a type outside 1 to 22 shows "=?" even while values are hidden.
    if (m_nType < 1 || m_nType > 22)
        return "=?";
    if (!m_bValid || !showValues)
        return "=!";
    char text[kPlcValueTextMin + 8] = {};
    FormatPlcValue(text, m_Value, m_nType, kRadixDefault, true, true, 1);
    // With value text T, type 16 gives "=(T)" or, when Analyse did not set the flag, "(T)"; other
    // types give "^=T" or "=T".
    if (m_nType == kPointerType)
        return std::string(m_bPointer ? "=(" : "(") + text + ")";
    return std::string(m_bPointer ? "^=" : "=") + text;
}

KvVarDebugCollection::KvVarDebugCollection(int capacity) {
    m_Records.reserve(static_cast<std::size_t>(std::max(capacity, 0)));
    m_LineIndex.reserve(100);
}

void KvVarDebugCollection::Clear() {
    m_Records.clear();
    m_LineIndex.clear();
    m_ItemRecord.clear();
    m_pNode = nullptr;
    m_nNode = -1;
    m_bFunction = false;
    m_nFirstObject = -1;
    m_InstancePath.clear();
    m_nStart = m_nCodeStart = m_nEnd = -1;
}

const KvVarDebugObject& KvVarDebugCollection::At(int i) const {
    KV_ASSERT(i >= 0 && i < GetCount(), kSource);
    return m_Records[static_cast<std::size_t>(i)];
}

int KvVarDebugCollection::LineOf(const KvDebugObject& object) const {
    const TraceInfo* item = Item(LinkedTraceIndex(object.m_ptiTrace));
    return item ? item->sourceLine : -1;
}

int KvVarDebugCollection::Append(const KvDebugObject& object, int line) {
    KvVarDebugObject record;
    record.m_pObject = &object;
    record.m_nLine = line;
    record.m_nType = object.m_nTypeId;
    m_Records.push_back(record);
    const int index = GetCount() - 1;
    const int item = LinkedTraceIndex(object.m_ptiTrace) - m_nStart;
    // The first object on a trace item keeps the entry; a later one on the same item gets a record
    // without replacing it.
    if (item >= 0 && item < static_cast<int>(m_ItemRecord.size()) && m_ItemRecord[static_cast<std::size_t>(item)] < 0)
        m_ItemRecord[static_cast<std::size_t>(item)] = index;
    return index;
}

int KvVarDebugCollection::GetStartLine() const {
    const TraceInfo* item = Item(m_nStart);
    return item ? item->sourceLine : 0;
}

int KvVarDebugCollection::GetCodeStartLine() const {
    const TraceInfo* item = Item(m_nCodeStart);
    return item ? item->sourceLine : 0;
}

int KvVarDebugCollection::GetEndLine() const {
    const TraceInfo* item = Item(m_nEnd);
    return item ? item->sourceLine : 0;
}

std::string KvVarDebugCollection::GetName() const {
    return m_bFunction ? kInstancePrefix + m_InstancePath : m_InstancePath;
}

bool KvVarDebugCollection::Build(const std::string& instancePath, const KvPouDebugObject& level) {
    Clear();
    KvPouNodeCollection* tree = GetThePouCallTree();
    KV_ASSERT(tree && level.m_nNode >= 0 && level.m_nNode < tree->GetCount(), kSource);
    if (!tree || level.m_nNode < 0 || level.m_nNode >= tree->GetCount())
        return true;
    m_pNode = tree->At(level.m_nNode);
    m_nNode = level.m_nNode;
    m_bFunction = level.m_bFunction;
    m_nStart = LinkedTraceIndex(m_pNode->m_ptiStart);
    m_nCodeStart = LinkedTraceIndex(m_pNode->m_ptiCodeStart);
    m_nEnd = LinkedTraceIndex(m_pNode->m_ptiEnd);
    const int codeStart = GetCodeStartLine();
    const int endLine = GetEndLine();
    const int size = std::max(endLine - codeStart + 1, 0);
    m_LineIndex.assign(static_cast<std::size_t>(size), -1);
    m_ItemRecord.assign(static_cast<std::size_t>(m_nStart >= 0 && m_nEnd >= m_nStart ? m_nEnd - m_nStart + 1 : 0), -1);
    m_InstancePath = instancePath;

    const KvDebugObjectCollection* objects = GetTheDebugObjects();
    if (!objects)
        return true;
    const int count = objects->GetCount();
    int d = 0;
    while (d < count && (*objects)[d]->m_nUnit != m_nNode)
        ++d;
    // The unit's objects follow one another: stepping out of them finds none.
    while (d < count && (*objects)[d]->m_nUnit == m_nNode && LineOf(*(*objects)[d]) < codeStart)
        ++d;
    if (d >= count || (*objects)[d]->m_nUnit != m_nNode || LineOf(*(*objects)[d]) > endLine)
        return true;
    m_nFirstObject = d;

    const std::string prefix = m_bFunction ? level.GetInstanceName() + "~" : instancePath + ".";
    // Objects and lines advance together, which needs the unit's objects in rising line order.
    // Here d stands on the first object not yet taken and turns -1 when the unit is used up.
    for (int k = 0; k < size && d >= 0; ++k) {
        const int c = codeStart + k;
        if (LineOf(*(*objects)[d]) != c)
            continue;
        int r = Append(*(*objects)[d], c);
        m_LineIndex[static_cast<std::size_t>(k)] = r;
        m_Records[static_cast<std::size_t>(r)].Analyse(prefix);
        // g is the left record linked last, -1 before the first one, and t is the tail of the
        // line's chain.
        int g = (*objects)[d]->m_bLeft ? r : -1;
        int t = r;
        for (;;) {
            ++d;
            if (d >= count || (*objects)[d]->m_nUnit != m_nNode) {
                d = -1;
                break;
            }
            const KvDebugObject& object = *(*objects)[d];
            if (LineOf(object) != c)
                break;
            const int n = Append(object, c);
            // Goes by index, since Append can move the whole vector and leave an older reference
            // dangling.
            auto rec = [this](int i) -> KvVarDebugObject& { return m_Records[static_cast<std::size_t>(i)]; };
            if (!object.m_bLeft) {
                rec(t).m_nNext = n;
                t = n;
            } else if (g < 0) {
                // The first left record becomes the head of the chain: b followed by a left a
                // gives a, b.
                rec(n).m_nNext = m_LineIndex[static_cast<std::size_t>(k)];
                m_LineIndex[static_cast<std::size_t>(k)] = n;
                g = n;
            } else {
                // h is the non-left record just before the last left one, m the record just after
                // it. Take objects in the order b, a, d, c, with a and c left: the first two give
                // a, b; d joins the tail; c then finds h at b and goes behind it, so the chain
                // reads a, b, c, d.
                const int h = g > 0 && rec(g - 1).m_nLine == c && !rec(g - 1).m_pObject->m_bLeft ? g - 1 : -1;
                const int m = n != g + 1 ? g + 1 : -1;
                if (h >= 0) {
                    rec(n).m_nNext = rec(h).m_nNext;
                    rec(h).m_nNext = n;
                    // Linked behind the tail: the tail moves on, so the next record keeps this one.
                    if (h == t)
                        t = n;
                } else if (m >= 0) {
                    // With a left first, then b, then c left, there is no h and m is b: c goes
                    // between them, which gives a, c, b.
                    rec(n).m_nNext = m;
                    rec(g).m_nNext = n;
                    if (g == t)
                        t = n;
                } else {
                    rec(t).m_nNext = n;
                    t = n;
                }
                g = n;
            }
            rec(n).Analyse(prefix);
        }
    }
    return true;
}

std::string KvVarDebugCollection::GetLineText(int line, bool showValues) const {
    if (!m_pNode)
        return std::string();
    const int index = line + GetStartLine() - GetCodeStartLine();
    if (index < 0 || index >= static_cast<int>(m_LineIndex.size()))
        return std::string();
    int r = m_LineIndex[static_cast<std::size_t>(index)];
    if (r < 0)
        return "#";
    std::string text;
    // The links never run back, yet a bound keeps a damaged chain from looping.
    for (int steps = 0; r >= 0 && steps <= GetCount(); ++steps) {
        const KvVarDebugObject& record = m_Records[static_cast<std::size_t>(r)];
        // The separator depends on the record that follows it: a left one opens a new group, so
        // the chain a, b, c, d with a and c left reads "a=1, b=1; c=2, d=2".
        if (steps > 0)
            text += record.m_pObject->m_bLeft ? "; " : ", ";
        std::string name = record.m_pObject->GetText();
        std::replace(name.begin(), name.end(), '~', '.');
        text += name + record.GetValueText(showValues);
        r = record.m_nNext;
    }
    return text.empty() ? "#" : text;
}

int KvVarDebugCollection::FindTraceItem(std::int64_t address, bool fromStart) const {
    const int from = fromStart ? m_nStart : m_nCodeStart;
    if (from < 0 || m_nEnd < 0)
        return -1;
    for (int i = from; i <= m_nEnd; ++i) {
        const TraceInfo* item = Item(i);
        if (!item)
            return -1;
        if (static_cast<std::int64_t>(item->address) == address)
            return i;
    }
    return -1;
}

KvVarDebugObject* KvVarDebugCollection::FindByTraceItem(int item) {
    const int at = item - m_nStart;
    if (item < 0 || at < 0 || at >= static_cast<int>(m_ItemRecord.size()))
        return nullptr;
    const int record = m_ItemRecord[static_cast<std::size_t>(at)];
    return record >= 0 ? &m_Records[static_cast<std::size_t>(record)] : nullptr;
}

std::int64_t KvVarDebugCollection::FindInstanceStart(RlyBreakBuf& buffer, int callSite, std::int64_t address) const {
    TraceClass* trace = GetTheTraceClass();
    if (!trace || address < 0)
        return -1;
    const TraceInfo* found = trace->FindByAddress(static_cast<std::int32_t>(address));
    // Only an item exactly at the address counts, as the walk goes on from its index.
    if (!found || static_cast<std::int64_t>(found->address) != address)
        return -1;
    int p = static_cast<int>(found - trace->At(0));
    while (buffer.getCurRecordType() != RlyBreakBuf::rbbitEmpty) {
        const BYTE type = buffer.getCurRecordType();
        ULONGLONG position = 0, jump = 0;
        buffer.GetCurValues(position, jump);
        if (IsHeader(type) && IsCodeHeader(type) && jump) {
            // The record is stepped over before the test, so on success the buffer stands just
            // after the jump, where DecodeBreakBuffer goes on.
            buffer.Next(true);
            if (p == callSite)
                return static_cast<std::int64_t>(static_cast<DWORD>(position));
            const TraceInfo* at = trace->FindByAddress(static_cast<std::int32_t>(static_cast<DWORD>(position)));
            if (!at || at->address != static_cast<DWORD>(position))
                return -1;
            p = static_cast<int>(at - trace->At(0));
            continue;
        }
        ++p;
        buffer.Next(true);
    }
    return -1;
}

void KvVarDebugCollection::DecodeBreakBuffer(RlyBreakBuf* buffer, bool followCalls, int callSite) {
    // Values of an earlier break are dropped first, so a variable not reached this time shows
    // "=!".
    for (KvVarDebugObject& record : m_Records)
        record.m_bValid = false;
    if (!buffer || !m_pNode)
        return;
    std::int64_t a = static_cast<std::int64_t>(buffer->GetTraceStart()) - buffer->GetCodeBase();
    if (callSite >= 0) {
        a = FindInstanceStart(*buffer, callSite, a);
        if (a < 0)
            return;
    }
    // followCalls widens this search to the items before the code start; the jump searches below
    // begin at the code start.
    int p = FindTraceItem(a, followCalls);
    if (p < 0)
        return;
    bool skipping = false, storing = true;
    ULONGLONG first = 0, second = 0;
    while (buffer->getCurRecordType() != RlyBreakBuf::rbbitEmpty) {
        const BYTE type = buffer->getCurRecordType();
        ULONGLONG readFirst = 0, readSecond = 0;
        buffer->GetCurValues(readFirst, readSecond);
        first = readFirst;
        second = readSecond;
        if (IsHeader(type)) {
            if (!IsCodeHeader(type))
                return;
            const DWORD position = static_cast<DWORD>(first);
            if (!second) {
                ++p;
            } else if (skipping) {
                // Records of the called code are passed until PassMarker returns false; the walk
                // then resumes at the item this jump names.
                if (!buffer->PassMarker(position)) {
                    skipping = false;
                    p = FindTraceItem(position, false);
                    if (p < 0)
                        return;
                }
            } else {
                const int q = FindTraceItem(position, false);
                if (q >= 0) {
                    p = q;
                } else {
                    if (!followCalls)
                        return;
                    const TraceInfo* at = Item(p);
                    // A jump out of this POU arms the marker four past the address of the item it
                    // left from, 0x204 for 0x200, so p may move on only afterwards.
                    buffer->ArmMarker(at ? at->address + 4 : static_cast<DWORD>(-1));
                    skipping = true;
                    ++p;
                }
            }
        } else if (!skipping) {
            if (storing) {
                if (KvVarDebugObject* record = FindByTraceItem(p)) {
                    // A later record for the same item overwrites the value, so after a loop the
                    // last pass is shown.
                    KvStoreLE64(record->m_Value, second);
                    record->m_bValid = true;
                }
            }
            ++p;
        }
        // Once p reaches the end item nothing more is stored, not even that item's own record. For
        // a single call site the rest of the buffer is then used up.
        if (p == m_nEnd) {
            storing = false;
            if (callSite >= 0) {
                while (buffer->getCurRecordType() != RlyBreakBuf::rbbitEmpty)
                    buffer->Next(true);
                return;
            }
        }
        buffer->Next(true);
    }
}
