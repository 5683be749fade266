/*
 * Hands out numbered jump labels and remembers where each one was placed. Records are appended in
 * order of creation, and m_index maps a label number to its record's position, with -1 for a free
 * number. Add creates a record, Place later fills in the position of one that was only referenced
 * or declared, and Find looks it up by number.
 */
#include "LabelClass.h"

#include "platform/win/KvAssert.h"

#include <cstddef>
#include <new>

using std::size_t;

LabelClass::LabelClass(int capacity) : m_capacity(capacity > 0 ? capacity : kGrowRecords)
{
    m_records.reserve(static_cast<size_t>(m_capacity));
}

// Numbers past the end of the index count as free. A negative number must be ruled out by the
// caller first, since it would pass the size test and then index out of bounds.
bool LabelClass::IsFree(int number) const
{
    return number >= static_cast<int>(m_index.size()) || m_index[static_cast<size_t>(number)] < 0;
}

bool LabelClass::GrowIndex(int size)
{
    if (size <= static_cast<int>(m_index.size()))
        return true;
    try {
        m_index.resize(static_cast<size_t>(size), -1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int LabelClass::Add(int line, int file, int process, int offset, int state, int number)
{
    try {
        // Room for the record is made before the index is touched, so the push_back below cannot
        // throw and leave an index entry without its record.
        if (static_cast<int>(m_records.size()) == m_capacity) {
            m_records.reserve(static_cast<size_t>(m_capacity) + kGrowRecords);
            m_capacity += kGrowRecords;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (number == -1) {
        // With a start of 10 and labels 10 and 11 already taken by explicit numbers, this gives 12
        // and moves the start to 13.
        number = m_lowestAutomatic;
        while (!IsFree(number))
            ++number;
        m_lowestAutomatic = number + 1;
    } else if (number < 0 || !IsFree(number)) {
        return -1;
    }
    if (number >= static_cast<int>(m_index.size()) && !GrowIndex(number + 50))
        return -1;
    LabelRecord r;
    r.line = line;
    r.file = file;
    r.process = process;
    r.offset = offset;
    r.state = state;
    r.used = 1;
    r.number = number;
    m_index[static_cast<size_t>(number)] = static_cast<std::int32_t>(m_records.size());
    m_records.push_back(r);
    return number;
}

bool LabelClass::Place(int number, int line, int file, int process, int offset)
{
    if (number < 0 || IsFree(number))
        return false;
    LabelRecord& r = m_records[static_cast<size_t>(m_index[static_cast<size_t>(number)])];
    // A second placement is refused and the first position stays.
    if (r.state == statePlaced)
        return false;
    r.state = statePlaced;
    r.line = line;
    r.file = file;
    r.process = process;
    r.offset = offset;
    return true;
}

int LabelClass::ReserveBelow(int number)
{
    if (number < m_lowestAutomatic)
        return -1;
    if (!GrowIndex(number))
        return -1;
    m_lowestAutomatic = number;
    return number;
}

int LabelClass::GetMaxNumber() const
{
    // GrowIndex leaves free slots at the end, so the search runs down to the last number in use.
    for (int n = static_cast<int>(m_index.size()) - 1; n >= 0; --n) {
        std::int32_t at = m_index[static_cast<size_t>(n)];
        if (at >= 0) {
            const LabelRecord* li = at < static_cast<int>(m_records.size()) ? &m_records[static_cast<size_t>(at)] : nullptr;
            KV_ASSERT(li != 0, "Compiler\\Trace");
            return li->number;
        }
    }
    return -1;
}

const LabelRecord* LabelClass::Find(int number) const
{
    if (number < 0 || IsFree(number))
        return nullptr;
    return &m_records[static_cast<size_t>(m_index[static_cast<size_t>(number)])];
}
