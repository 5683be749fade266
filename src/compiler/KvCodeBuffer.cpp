#include "KvCodeBuffer.h"

#include "Compiler380.h"
#include "platform/win/KvAssert.h"
#include "CpmOptions.h"
#include "TraceClass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The emptied trace tables of the processes of earlier compiles, for the next compile's processes: a
// large program's tables are then not grown, copied and brought into memory again every compile. Never
// destroyed: a code buffer may go while the program ends.
struct SpareTraces {
    std::mutex mutex;
    std::vector<TraceClass*> tables;
    std::int64_t items = 0;
};
constexpr std::int64_t kMaxSpareItems = 1 << 18; // about 12 MB
constexpr int kProcessTraceSlots = 1 << 15;
constexpr int kPrefaultSlots = 1 << 11;

SpareTraces& Spares()
{
    static SpareTraces* spares = new SpareTraces;
    return *spares;
}

TraceClass* NewProcessTrace(int capacity, int growStep)
{
    TraceClass* t = nullptr;
    {
        SpareTraces& spares = Spares();
        std::lock_guard<std::mutex> lock(spares.mutex);
        if (!spares.tables.empty()) {
            t = spares.tables.back();
            spares.tables.pop_back();
            spares.items -= t->GetSize();
        }
    }
    if (!t) {
        t = new TraceClass(capacity, growStep);
        // Address space for a large process at once: its pages are touched only as items come, and
        // the table never moves while the process grows.
        t->Reserve(kProcessTraceSlots);
        return t;
    }
    if (t->GetSize() < capacity)
        t->SetSize(capacity, growStep);
    return t;
}

void KeepProcessTrace(TraceClass* t)
{
    if (!t)
        return;
    t->ForgetItems();
    SpareTraces& spares = Spares();
    std::lock_guard<std::mutex> lock(spares.mutex);
    if (spares.items + t->GetSize() > kMaxSpareItems) {
        delete t;
        return;
    }
    spares.items += t->GetSize();
    spares.tables.push_back(t);
}

} // namespace

KvCodeBuffer::KvCodeBuffer(std::uint32_t size, std::uint32_t growStep)
    : m_nSize(size), m_nInitialSize(size ? size : 1), m_nGrowBy(growStep)
{
    m_pData = static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1));
    const std::uint32_t d = IsLargeCpmType(GetCompiledCpmType()) ? 3 : 2;
    m_pTrace = NewProcessTrace(static_cast<int>(size / d), static_cast<int>(growStep / d));
    KV_ASSERT((m_pData != 0) && (m_pTrace != 0), "Compiler\\KvCodeBuffer");
}

KvCodeBuffer::KvCodeBuffer(std::uint8_t* bytes, std::uint32_t size, TraceClass* trace)
    : m_pData(bytes), m_nSize(size), m_pTrace(trace)
{
}

KvCodeBuffer::~KvCodeBuffer()
{
    if (IsOwned()) {
        std::free(m_pData);
        KeepProcessTrace(m_pTrace);
    }
}

bool KvCodeBuffer::AppendGrowing(const void* bytes, std::uint32_t length)
{
    if (m_nGrowBy == 0 || !IsOwned())
        return false;
    std::uint64_t grown = std::uint64_t(m_nSize) + std::uint64_t(m_nGrowBy) * (length / m_nGrowBy + 1);
    if (grown > 0xFFFFFFFFu)
        return false;
    // At least doubled: a process of many instructions is not copied again every few hundred.
    grown = std::max<std::uint64_t>(grown, std::uint64_t(m_nSize) * 2);
    grown = std::min<std::uint64_t>(grown, 0xFFFFFFFFu);
    auto* data = static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(grown), 1));
    if (!data)
        return false;
    std::memcpy(data, m_pData, m_nCount);
    std::free(m_pData);
    m_pData = data;
    m_nSize = static_cast<std::uint32_t>(grown);
    std::memcpy(m_pData + m_nCount, bytes, length);
    m_nLastLength = length;
    m_nCount += length;
    return true;
}

int KvCodeBuffer::AddTrace(const TraceInfo& item)
{
    if (m_pTrace->GetCount() == m_pTrace->GetSize()) {
        if (!IsOwned())
            return -2040;
        // A fixed-size own table still grows, and an own table grows by at least its size: a fixed
        // step would copy a large process's table again every few hundred instructions.
        if (m_pTrace->GetGrowBy() == 0 || m_pTrace->GetGrowBy() < m_pTrace->GetSize())
            m_pTrace->SetSize(m_pTrace->GetSize(), m_pTrace->GetSize() > 16 ? m_pTrace->GetSize() : 16);
    }
    // The pages of the next items at once rather than by a fault each.
    if (const int n = m_pTrace->GetCount(); n % kPrefaultSlots == 0)
        m_pTrace->Prefault(n, n + kPrefaultSlots);
    return m_pTrace->Add(item);
}

void KvCodeBuffer::RemoveLastPiece()
{
    KV_ASSERT(m_nLastLength <= m_nCount, "Compiler\\KvCodeBuffer");
    m_nCount -= m_nLastLength;
    m_nLastLength = 0;
}
