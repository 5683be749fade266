/*
 * Checks KvBlockVector against the behaviour of an ordinary vector while it holds from a few
 * elements to several hundred thousand, so that growing, inserting, shrinking, copying, moving and
 * swapping are tried on large storage too.
 */
#include "kvutils/KvBlockVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

struct Pair {
    std::int32_t a = -1;
    std::int32_t b = 7;
};

} // namespace

// Growing from the heap into a mapping of its own and on keeps every element; new elements take
// their initial values.
TEST(BlockVector, GrowsAcrossLargeSizesKeepingTheElements) {
    KvBlockVector<Pair> v;
    for (int i = 0; i < 200000; ++i)
        v.push_back({i, -i});
    ASSERT_EQ(v.size(), 200000u);
    for (int i = 0; i < 200000; i += 331)
        ASSERT_EQ(v[size_t(i)].a, i);
    v.resize(400000);
    EXPECT_EQ(v[399999].a, -1);
    EXPECT_EQ(v[399999].b, 7);
    EXPECT_EQ(v[199999].b, -199999);
    v.insert(v.begin() + 1, {42, 43});
    EXPECT_EQ(v[1].a, 42);
    EXPECT_EQ(v[2].a, 1);
    // After the insert, index 15 holds 14. Reading -1 there shows that growing again builds fresh
    // elements instead of bringing back those cut off by the shrink.
    v.resize(10);
    v.resize(20);
    EXPECT_EQ(v[15].a, -1);
}

TEST(BlockVector, CopiesMovesAndAssignsAsAVector) {
    KvBlockVector<int> v;
    v.assign(100000, 3);
    // The argument refers to an element of the same vector, so its value must survive if the push
    // has to move the storage.
    v.push_back(v[0]);
    KvBlockVector<int> copy(v);
    EXPECT_EQ(copy.size(), 100001u);
    EXPECT_EQ(copy[100000], 3);
    KvBlockVector<int> moved;
    moved.push_back(9);
    moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.size(), 100001u);
    KvBlockVector<int> other;
    other.push_back(1);
    other.swap(moved);
    EXPECT_EQ(other.size(), 100001u);
    EXPECT_EQ(moved[0], 1);
    other.clear();
    EXPECT_TRUE(other.empty());
    EXPECT_GE(other.capacity(), 100001u);
}
