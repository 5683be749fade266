/*
 * Collects the texts of debug directives with their unit and trace reference, moves those
 * references from process numbering to the linked trace table, and stores and loads the objects.
 * Relinking runs as BeginRelink, then Relink for a process with the index of its first item, then
 * EndRelink, which tells whether an object was left over. The archive holds trace-table indexes,
 * so loading needs the count of the trace table, which must therefore be loaded first. Two layouts
 * are read, told apart by a leading tag.
 */
#include "KvDebugObjectCollection.h"

#include "kvutils/KvArchive.h"
#include "CompileResults.h"
#include "kvutils/KvArchive.h"
#include "TraceClass.h"
#include "TraceReference.h"

#include <cstring>


int KvDebugObjectCollection::AddFromDirective(const char* text, int unit, bool left, int typeId,
                                              std::uint32_t trace) {
    const char* p = text ? text : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* e = p + std::strlen(p);
    while (e > p && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n'))
        --e;
    return Add(new KvDebugObject(std::string(p, e), unit, left, typeId, trace));
}

void KvDebugObjectCollection::BeginRelink() {
    for (int i = 0; i < m_nCount; ++i)
        m_pData[i]->m_bRelinked = false;
}

// A reference is an index within its process until it is moved by the process's first position:
// with first 100, item 5 becomes table item 105. The relinked flag keeps an object from being
// moved a second time.
void KvDebugObjectCollection::Relink(int process, int first) {
    for (int i = 0; i < m_nCount; ++i) {
        KvDebugObject* o = m_pData[i];
        if (o->m_bRelinked || !IsProcessTraceReference(o->m_ptiTrace) ||
            TraceReferenceProcess(o->m_ptiTrace) != process)
            continue;
        o->m_ptiTrace = MakeLinkedTraceReference(first + TraceReferenceIndex(o->m_ptiTrace));
        o->m_bRelinked = true;
    }
}

bool KvDebugObjectCollection::EndRelink() const {
    // An object whose process was never passed to Relink, or that has no process reference, still
    // has its flag clear and makes the answer false.
    for (int i = 0; i < m_nCount; ++i)
        if (!m_pData[i]->m_bRelinked)
            return false;
    return true;
}

int KvDebugObjectCollection::Serialize(KvArchive& ar) {
    // Without a trace table the count is 0, and a load then accepts no index but -1.
    const TraceClass* trace = GetTheTraceClass();
    return Serialize(ar, trace ? trace->GetCount() : 0);
}

int KvDebugObjectCollection::Serialize(KvArchive& ar, int traceCount) {
    if (ar.IsStoring()) {
        if (int result = StreamableObject::Serialize(ar))
            return result;
        ar.Write(kTag, 8);
        ar << static_cast<std::uint32_t>(m_nSize) << static_cast<std::uint32_t>(m_nCount);
        for (int i = 0; i < m_nCount; ++i) {
            const KvDebugObject& o = *m_pData[i];
            ar.WriteString(o.m_Text);
            ar << o.m_nUnit << static_cast<std::int32_t>(LinkedTraceIndex(o.m_ptiTrace)) << o.m_nTypeId
               << o.m_nReserved << o.m_bLeft << o.m_bRelinked;
        }
        return 0;
    }
    // Emptied before the frame is read, so a wrong frame leaves no old objects behind.
    Clear();
    if (int result = StreamableObject::Serialize(ar))
        return result;
    char tag[8] = {};
    const std::uint32_t got = ar.Read(tag, 8);
    const bool tagged = got == 8 && std::memcmp(tag, kTag, 8) == 0;
    if (!tagged) {
        // A short read may have set the error state, which is cleared before going on. Stepping
        // back by the bytes really read, not by 8, returns to where the tag would have begun.
        ar.ClearError();
        ar.StepBack(got); // the older layout: no tag, no relinked byte
    }
    // The count is checked before objects are made: with 100 bytes left, 4 objects (84 bytes) pass
    // and 5 (105 bytes) are damage.
    std::int32_t capacity = 0, count = 0;
    // An object takes at least 4 + 16 + 1 bytes.
    if (!ar.ReadInt32(capacity) || !ar.ReadInt32(count) || count < 0 ||
        static_cast<std::uint64_t>(count) * 21 > ar.RemainingBytes())
        return kStreamErrorDamaged;
    // A collection only ever grew one step past its count: a larger capacity is not taken.
    if (capacity > m_nSize && std::int64_t(capacity) <= std::int64_t(count) + 2048)
        SetSize(capacity);
    // Objects already added go too, so a failed load never leaves part of the list.
    auto fail = [this] {
        Clear();
        return kStreamErrorDamaged;
    };
    for (std::int32_t i = 0; i < count; ++i) {
        // The length is held against the bytes left before a string of that size is allocated.
        std::int32_t length = 0;
        if (!ar.ReadInt32(length) || length < -1 ||
            (length > 0 && static_cast<std::uint64_t>(length) > ar.RemainingBytes()))
            return fail();
        if (length <= 0)
            continue; // an object without text is skipped without reading more
        std::string text(static_cast<std::size_t>(length), '\0');
        if (ar.Read(text.data(), static_cast<std::uint32_t>(length)) != static_cast<std::uint32_t>(length))
            return fail();
        // A NUL within the stored bytes ends the text, as for a C string.
        text.resize(std::strlen(text.c_str()));
        std::int32_t unit = 0, traceIndex = 0, typeId = 0, reserved = 0;
        std::uint8_t left = 0, relinked = 0;
        if (!ar.ReadInt32(unit) || !ar.ReadInt32(traceIndex) || !ar.ReadInt32(typeId) ||
            !ar.ReadInt32(reserved) || ar.Read(&left, 1) != 1 || (tagged && ar.Read(&relinked, 1) != 1))
            return fail();
        // A trace item outside the loaded table cannot be right.
        if (traceIndex < -1 || traceIndex >= traceCount)
            return fail();
        auto* o =
            new KvDebugObject(std::move(text), unit, left != 0, typeId, MakeLinkedTraceReference(traceIndex));
        o->m_nReserved = reserved;
        o->m_bRelinked = relinked != 0;
        Add(o);
    }
    return 0;
}
