/*
 * Checks a table that gives out 32-bit handles for values and has to refuse handles that are
 * stale, made up or from another table. The tests follow a handle from Add through Find and
 * Contains to Remove, reuse slots until their generations run out, hold the numbers above a floor,
 * and do all this from four threads at once.
 */
#include "platform/win/LiveHandleTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

using platform::LiveHandleTable;

TEST(LiveHandleTable, RefusesStaleForgedAndForeignHandlesForPointers) {
    int a = 1, b = 2;
    LiveHandleTable<int*> table(0x10000), other(0x10000);
    const std::uint32_t ha = table.Add(&a);
    ASSERT_NE(ha, 0u);
    EXPECT_EQ(table.Find(ha).value_or(nullptr), &a);
    EXPECT_FALSE(other.Contains(ha)) << "a handle of another table";

    const std::uint32_t hb = table.Add(&b);
    EXPECT_EQ(table.Remove(ha).value_or(nullptr), &a);
    // Tried after the removal: the stale handle itself, zero, all bits set, a number below the
    // floor of 0x10000, and two values close to the stale handle.
    for (std::uint32_t refused : {ha, 0u, 0xFFFFFFFFu, 12345u, ha ^ 1u, ha + 0x100000u})
        EXPECT_FALSE(table.Find(refused)) << std::hex << refused;
    EXPECT_EQ(table.Find(hb).value_or(nullptr), &b);
    EXPECT_EQ(table.Size(), 1u);
    EXPECT_EQ(table.Handles(), std::vector<std::uint32_t>{hb}) << "only the live handle is listed";
}

// A slot used again and again gives a new handle each time, and none of the old ones finds the new
// object, also after the slot's generations run out.
TEST(LiveHandleTable, ReusedSlotsNeverReviveAStaleHandle) {
    LiveHandleTable<int> table;
    std::set<std::uint32_t> given;
    std::uint32_t last = 0;
    // Only one value is live at a time, so slots come free at once. Twice the highest generation
    // plus 10 rounds carries the test past the point where a single slot has used up its
    // generations.
    const int rounds = static_cast<int>(LiveHandleTable<int>::kMaxGeneration) * 2 + 10;
    for (int i = 0; i < rounds; ++i) {
        const std::uint32_t h = table.Add(i);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(given.insert(h).second) << "handle given twice at round " << i;
        if (last != 0) {
            EXPECT_FALSE(table.Contains(last));
        }
        EXPECT_EQ(table.Find(h), i);
        EXPECT_EQ(table.Remove(h), i);
        last = h;
    }
    // Looks back at all handles ever given, not just the previous one as the loop does.
    for (std::uint32_t h : given)
        ASSERT_FALSE(table.Contains(h));
    EXPECT_EQ(table.Size(), 0u);
}

TEST(LiveHandleTable, KeepsBelowTheFloorAndTheNoneValueFree) {
    LiveHandleTable<int> table(0x10000);
    // Handles of odd rounds are removed at once, so 10000 of the 20000 stay live while freed slots
    // come back into use.
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t h = table.Add(i);
        ASSERT_GE(h, 0x10000u);
        ASSERT_NE(h, LiveHandleTable<int>::kNone);
        if (i % 2)
            table.Remove(h);
    }
    EXPECT_EQ(table.Size(), 10000u);
    // Clear hands back what was still in the table, one entry for each live handle.
    EXPECT_EQ(table.Clear().size(), 10000u);
    EXPECT_EQ(table.Size(), 0u);
}

// Adders, finders and removers on several threads: every live handle keeps finding its own value.
TEST(LiveHandleTable, ServesSeveralThreadsAtOnce) {
    LiveHandleTable<std::uint32_t> table;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < 5000; ++i) {
                // The thread number fills the upper half and the round the lower, as rounds stay
                // below 65536. Thread 2 in round 3 stores 0x20003, so a value from another thread
                // cannot pass for its own.
                const std::uint32_t value = t << 16 | i;
                const std::uint32_t h = table.Add(value);
                if (h == 0 || table.Find(h) != value)
                    ++wrong;
                // Another thread may take the freed slot between the two calls; the old handle
                // must be refused even then.
                if (table.Remove(h) != value || table.Contains(h))
                    ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(table.Size(), 0u);
}
