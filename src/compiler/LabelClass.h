// The assembler's numbered jump labels for one compile.
#pragma once

#include <cstdint>
#include <vector>

struct LabelRecord {
    std::int32_t line = 0;
    std::int32_t file = 0;
    std::int32_t process = 0;
    std::int32_t offset = 0;
    std::int32_t state = 0; // 0 placed, 1 allocated or referenced, 2 declared by a label directive
    std::uint8_t used = 1;
    std::int32_t number = 0;
};

class LabelClass {
public:
    static constexpr int kGrowRecords = 50;
    enum { statePlaced = 0, stateReferenced = 1, stateDeclared = 2 };

    explicit LabelClass(int capacity = kGrowRecords);

    // number -1: the first free number at or above the lowest automatic one. Returns the number,
    // or -1 (number taken, no memory).
    int Add(int line, int file, int process, int offset, int state, int number = -1);
    bool Place(int number, int line, int file, int process, int offset);
    // Automatic numbers start at the number from now on; -1 when it is below the current start.
    int ReserveBelow(int number);
    int GetMaxNumber() const;

    const LabelRecord* Find(int number) const;
    int GetCount() const { return static_cast<int>(m_records.size()); }
    int GetCapacity() const { return m_capacity; }
    int GetLowestAutomatic() const { return m_lowestAutomatic; }

private:
    bool IsFree(int number) const;
    bool GrowIndex(int size);

    int m_capacity;
    std::vector<LabelRecord> m_records;
    int m_lowestAutomatic = 0;
    std::vector<std::int32_t> m_index; // number -> record position, -1 free
};
