/*
 * Keeps reserved register ranges free of overlap and finds room between them. AddRange refuses a
 * range that meets an existing one, appends a copy and sorts again. NextFree and GetEnd depend on
 * that order: one walks the gaps between neighbours, the other takes the last element as the
 * highest range.
 */
#include "KvReservedRegCollection.h"

#include <algorithm>

int KvReservedRegCollection::FindOverlap(const KvReservedRegObject& range) const
{
    const std::uint64_t b = range.start, e = std::uint64_t(range.start) + range.length;
    for (int i = 0; i < GetCount(); ++i) {
        const KvReservedRegObject& r = GetData()[i];
        if (std::uint64_t(r.start) < e && b < std::uint64_t(r.start) + r.length)
            return i;
    }
    return -1;
}

int KvReservedRegCollection::AddRange(const KvReservedRegObject& range)
{
    if (FindOverlap(range) >= 0)
        return -1;
    KvReservedRegObject copy = range;
    Add(copy);
    SortByStart();
    // Sorting may have moved the new range, so it is found again by its start.
    for (int i = 0; i < GetCount(); ++i)
        if (GetData()[i].start == range.start)
            return i;
    return -1;
}

std::uint32_t KvReservedRegCollection::NextFree(std::uint32_t start, std::uint32_t length) const
{
    KvReservedRegObject probe;
    probe.start = start;
    probe.length = length;
    if (FindOverlap(probe) < 0 || GetCount() == 0)
        return start;
    int i = 0;
    while (i < GetCount() && GetData()[i].start + GetData()[i].length <= start)
        ++i;
    // With ranges 0..3 and 10..11, a request for 3 at 2 gives 4, because 10 >= 4 + 3.
    for (; i + 1 < GetCount(); ++i) {
        const std::uint32_t end = GetData()[i].start + GetData()[i].length;
        if (end >= start && GetData()[i + 1].start >= end + length)
            return end;
    }
    return GetEnd();
}

void KvReservedRegCollection::SortByStart()
{
    std::stable_sort(GetData(), GetData() + GetCount(),
                     [](const KvReservedRegObject& a, const KvReservedRegObject& b) { return a.start < b.start; });
}

std::uint32_t KvReservedRegCollection::GetEnd() const
{
    if (GetCount() == 0)
        return 0;
    const KvReservedRegObject& r = GetData()[GetCount() - 1];
    return r.start + r.length;
}
