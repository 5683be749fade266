/*
 * Checks the growable collections in memory first and then their stored images. GetSize is the
 * capacity and GetCount the number of elements; much of the code pins how the growth step moves
 * the capacity, because capacity and step are part of the image. An image is the bracketed class
 * name, then capacity, step and count as 32-bit little-endian numbers, then the elements. The
 * fixture's Image writes an object to c.bin and returns the bytes, and Load reads that same file
 * into another object, so Image or WriteBytes has to come first.
 */
#include "kvutils/KvArchive.h"
#include "kvutils/KvTCollection.h"
#include "kvutils/KvTPtrCollection.h"

#include "PersistTempDir.h"

#include <cstring>
#include <string>

namespace {

using IntCollection = KvTCollection<int, int>;
using IntRefCollection = KvTCollection<int, int&>;

// A record with its own stored image, as the owners of records declare them.
struct TestRecord {
    std::int32_t id;
    std::int16_t flags;
    char tag;
    bool operator==(const TestRecord&) const = default;
};

} // namespace

// Both specializations must stand before the first use of a collection of TestRecord. The unnamed
// namespace is closed for them, since they cannot be declared inside it. The value becomes part of
// the stored class name.
template <> struct KvTypeName<TestRecord> { static constexpr const char* value = "TestRecord"; };
template <> struct KvElementTraits<TestRecord> {
    // 4 bytes for id, 2 for flags and 1 for tag, at offsets 0, 4 and 6. This is the packed size,
    // which sizeof(TestRecord) may exceed through padding. Store and Load must both keep to these
    // offsets.
    static constexpr std::size_t kStoredSize = 7;
    static void Store(const TestRecord& r, unsigned char* out) {
        // The casts to unsigned keep the bit pattern, so flags of -2 is stored as FE FF and Load's
        // cast back gives -2 again.
        KvStoreLE32(out, static_cast<std::uint32_t>(r.id));
        KvStoreLE16(out + 4, static_cast<std::uint16_t>(r.flags));
        out[6] = static_cast<unsigned char>(r.tag);
    }
    static void Load(const unsigned char* in, TestRecord& r) {
        r.id = static_cast<std::int32_t>(KvLoadLE32(in));
        r.flags = static_cast<std::int16_t>(KvLoadLE16(in + 4));
        r.tag = static_cast<char>(in[6]);
    }
};

namespace {

// An owning pointer collection that stores its elements itself: a collection of collections.
class NestedCollections : public KvTPtrCollection<IntRefCollection> {
public:
    // Capacity 4, step 4, and true for ownership: the inner collections are deleted along with
    // this one.
    NestedCollections() : KvTPtrCollection(4, 4, true) {}
    const char* GetStoredClassName() const override { return "NestedCollections"; }

    // Calls the StreamableObject version to handle only the frame, then adds its own body: the
    // count, followed by each inner collection with a complete frame and image. The outer capacity
    // and step are not stored. The first error of an inner collection ends the work and is
    // returned.
    int Serialize(KvArchive& ar) override {
        if (int result = StreamableObject::Serialize(ar))
            return result;
        if (ar.IsStoring()) {
            ar << static_cast<std::int32_t>(m_nCount);
            for (int i = 0; i < m_nCount; ++i)
                if (int result = m_pData[i]->Serialize(ar))
                    return result;
            return 0;
        }
        // The old elements go before the count is read, so a failed load does not bring them back;
        // it leaves the collection empty or holding the part loaded so far.
        DeleteAll();
        // A read past the end leaves its destination unchanged, so a missing count stays -1 and is
        // refused by the same test as a negative one.
        std::int32_t count = -1;
        ar >> count;
        if (count < 0)
            return kStreamErrorDamaged;
        for (std::int32_t i = 0; i < count; ++i) {
            auto* inner = new IntRefCollection(0, 1);
            // Added before it is loaded, so the outer collection already owns it if Serialize
            // fails and returns early. The sizes 0 and 1 are provisional; the image replaces them.
            Add(inner);
            if (int result = inner->Serialize(ar))
                return result;
        }
        return 0;
    }
};

class PersistCollection : public PersistTempDir {
protected:
    // The archive is destroyed before the file is read. c.bin stays behind for a following Load.
    std::string Image(StreamableObject& object) {
        {
            KvArchive ar(PathOf("c.bin"), KvArchive::store);
            EXPECT_EQ(object.Serialize(ar), 0);
            EXPECT_EQ(ar.GetError(), 0);
        }
        return ReadText("c.bin");
    }

    int Load(StreamableObject& object, int expectedArchiveError = 0) {
        KvArchive ar(PathOf("c.bin"), KvArchive::load);
        int result = object.Serialize(ar);
        // A negative value skips this check, for images whose archive error does not matter.
        // Otherwise the errShortRead bit is masked out, so a short read by itself does not fail
        // the test.
        if (expectedArchiveError >= 0) {
            EXPECT_EQ(ar.GetError() & ~KvArchive::errShortRead, expectedArchiveError);
        }
        return result;
    }
};

std::string Int32(std::int32_t v) {
    unsigned char b[4];
    KvStoreLE32(b, static_cast<std::uint32_t>(v));
    // The length is given because the bytes contain zeros: Int32(16) is 10 00 00 00.
    return std::string(reinterpret_cast<char*>(b), 4);
}

TEST(PersistCollectionNames, StoredClassNamesAreSpelledAsStored) {
    EXPECT_STREQ(IntRefCollection(0, 1).GetStoredClassName(), "KvTCollection<int,int &>");
    EXPECT_STREQ(IntCollection(0, 1).GetStoredClassName(), "KvTCollection<int,int>");
    // The outer parentheses keep the preprocessor from splitting the macro argument at the comma
    // between the template arguments. The spelling matters, down to the blank before '&' and
    // "unsigned long" for a 32-bit type: it goes into the frame, and a changed name would make
    // stored images unreadable.
    EXPECT_STREQ((KvTCollection<char, char&>(0, 1).GetStoredClassName()), "KvTCollection<char,char &>");
    EXPECT_STREQ((KvTCollection<std::uint32_t, std::uint32_t&>(0, 1).GetStoredClassName()),
                 "KvTCollection<unsigned long,unsigned long &>");
    EXPECT_STREQ((KvTCollection<TestRecord, TestRecord&>(0, 1).GetStoredClassName()),
                 "KvTCollection<TestRecord,TestRecord &>");
    EXPECT_STREQ(KvTPtrCollection<char>(0, 1, true).GetStoredClassName(), "KvTPtrCollection<char>");
}

TEST(PersistCollectionBehaviour, FirstAddGrowsByTheStep) {
    IntCollection c(0, 4);
    EXPECT_EQ(c.GetSize(), 0);
    EXPECT_EQ(c.GetData(), nullptr);
    EXPECT_EQ(c.Add(9), 0);
    EXPECT_EQ(c.GetSize(), 4);
    EXPECT_EQ(c.GetCount(), 1);
    // Slots between count and capacity can be read and are zero.
    EXPECT_EQ(c[3], 0);
}

TEST(PersistCollectionBehaviour, SetSizeToTheCountKeepsCapacityFreeExtraShrinks) {
    IntCollection c(10, 5);
    c.Add(1);
    c.Add(2);
    // A size equal to the count leaves the spare room alone; FreeExtra gives it up and returns the
    // new capacity.
    c.SetSize(2);
    EXPECT_EQ(c.GetSize(), 10);
    EXPECT_EQ(c.FreeExtra(), 2);
    EXPECT_EQ(c.GetSize(), 2);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 2);
}

TEST(PersistCollectionBehaviour, InsertRemoveFind) {
    IntRefCollection c(2, 2);
    for (int v : {10, 30, 40})
        c.Add(v);
    c.InsertAt(1, 20);
    // The content is 10, 20, 30, 40 and the capacity of 4 is used up, so this insertion both grows
    // and shifts the storage its argument lives in. The 40 must survive that and arrive at the
    // front: 40, 10, 20, 30, 40.
    c.InsertAt(0, c[3]); // an element of its own storage
    ASSERT_EQ(c.GetCount(), 5);
    EXPECT_EQ(c.Find(40), 0);
    EXPECT_EQ(c.Find(20), 2);
    EXPECT_EQ(c.Find(99), -1);
    c.RemoveAt(0);
    EXPECT_EQ(c.Find(40), 3);
    EXPECT_EQ(c[4], 0); // the freed slot is zero-filled
    EXPECT_EQ(c.FindIf([](int v) { return v > 15; }), 1);
}

TEST(PersistCollectionBehaviour, RemoveAllDropsTheGrowStep) {
    IntCollection c(4, 4);
    c.Add(1);
    c.RemoveAll();
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_EQ(c.GetSize(), 0);
    EXPECT_EQ(c.GetGrowBy(), 0);
    // RemoveAll has set capacity and step to 0, and an Add that needs room stops the process when
    // the step is 0. A new step has to be set first.
    c.SetSize(0, 2);
    c.Add(5);
    EXPECT_EQ(c.GetSize(), 2);
}

class MovingCollection : public IntCollection {
public:
    MovingCollection() : IntCollection(1, 1) {}
    // Called when the storage moves to a new block. Comparing the first elements needs the old
    // block to be still allocated, and the count check avoids comparing slots that hold no
    // element.
    void DataMoved(int* pOld, int* pNew) override {
        ++moves;
        // The old block is still there and the elements are already copied.
        if (m_nCount > 0 && pOld[0] == pNew[0])
            ++consistent;
    }
    int moves = 0;
    int consistent = 0;
};

TEST(PersistCollectionBehaviour, DataMovedSeesBothBlocks) {
    MovingCollection c;
    c.Add(7);
    c.Add(8);
    c.Add(9);
    // The first Add fits the capacity of 1; the second and third each exceed it by one and move
    // the block.
    EXPECT_EQ(c.moves, 2);
    EXPECT_EQ(c.consistent, 2);
}

// Receives the element pointers themselves; a negative result places a before b.
int CompareInts(int* a, int* b) {
    return *a - *b;
}

TEST(PersistPtrCollection, SortedAfterEveryAdd) {
    KvTPtrCollection<int> c(2, 2, true, CompareInts);
    int* five = new int(5);
    c.Add(new int(3));
    // Add returns the position after sorting: 1 goes to the front, 5 to index 2. The later 4 takes
    // index 2 and pushes five to index 3.
    EXPECT_EQ(c.Add(new int(1)), 0);
    EXPECT_EQ(c.Add(five), 2);
    c.Add(new int(4));
    ASSERT_EQ(c.GetCount(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(*c[i], *c[i + 1]);
    EXPECT_EQ(c.IndexOf(five), 3);
    EXPECT_EQ(*c.FirstThat([](int* p) { return *p > 3; }), 4);
    EXPECT_EQ(c.FirstThat([](int* p) { return *p > 9; }), nullptr);
}

// The counter lives outside the object, so it can still be read after the object is deleted.
struct Counted {
    explicit Counted(int& counter) : live(counter) { ++live; }
    ~Counted() { --live; }
    int& live;
};

TEST(PersistPtrCollection, OwnershipDecidesWhatIsDeleted) {
    int live = 0;
    {
        KvTPtrCollection<Counted> owning(1, 1, true);
        owning.Add(new Counted(live));
        owning.Add(new Counted(live));
        // RemoveAt drops the pointer without deleting, even in an owning collection, so the
        // pointer is fetched first. The counter then runs 2, 1 after the delete, 2 after the Add,
        // 1 after DeleteAt and 0 at the end of the scope.
        Counted* detached = owning[0];
        owning.RemoveAt(0);
        EXPECT_EQ(live, 2);
        delete detached;
        owning.Add(new Counted(live));
        owning.DeleteAt(0);
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);

    Counted* kept = nullptr;
    {
        KvTPtrCollection<Counted> borrowing(2, 2, false);
        kept = new Counted(live);
        borrowing.Add(kept);
        borrowing.RemoveAll();
        EXPECT_EQ(borrowing.GetCount(), 0);
        // Unlike KvTCollection, the pointer collection accepts an Add right after RemoveAll, with
        // no new step set.
        borrowing.Add(kept);
    }
    EXPECT_EQ(live, 1);
    {
        KvTPtrCollection<Counted> borrowing(2, 2, false);
        borrowing.Add(kept);
        borrowing.DeleteAll(); // deletes whether owned or not
        EXPECT_EQ(live, 0);
        EXPECT_EQ(borrowing.GetSize(), 2);
    }
}

TEST(PersistPtrCollection, OwnedStringsAreCharacterArrays) {
    KvTPtrCollection<char> names(2, 2, true);
    // An owning collection of char releases its elements as arrays, so they must come from new[].
    names.Add(new char[4]{'a', 'b', 'c', 0});
    names.Add(new char[2]{'d', 0});
    EXPECT_STREQ(names[1], "d");
}

TEST_F(PersistCollection, EmptyImage) {
    IntCollection c(16, 16);
    EXPECT_EQ(Image(c), "[KvTCollection<int,int>]" + Int32(16) + Int32(16) + Int32(0));
}

TEST_F(PersistCollection, ImageHoldsCapacityStepCountAndElements) {
    IntRefCollection c(3, 2);
    c.Add(-1);
    c.Add(0x01020304);
    EXPECT_EQ(Image(c),
              "[KvTCollection<int,int &>]" + Int32(3) + Int32(2) + Int32(2) + Int32(-1) + Int32(0x01020304));

    // Starts with capacity and step 0, so the 3 and 2 found below can only come from the image.
    IntRefCollection loaded(0, 0);
    EXPECT_EQ(Load(loaded), 0);
    EXPECT_EQ(loaded.GetSize(), 3);
    EXPECT_EQ(loaded.GetGrowBy(), 2);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded[0], -1);
    EXPECT_EQ(loaded[1], 0x01020304);
}

// The storage grows ahead of the capacity; the image still holds the capacity the step gives, and
// slots between the count and the capacity read as zero, large collections included.
TEST_F(PersistCollection, CapacityGrowsByTheStepWhateverTheStorageHolds) {
    IntRefCollection c(2, 3);
    // Reserve enlarges the storage alone. The capacity stays 2 and then follows the step of 3: 2,
    // 5, 8 for six elements.
    c.Reserve(1000);
    EXPECT_EQ(c.GetSize(), 2);
    for (int i = 0; i < 6; ++i)
        c.Add(i);
    EXPECT_EQ(c.GetSize(), 8);
    c.RemoveAt(5);
    c.SetSize(20);
    // This slot held the value 5 before RemoveAt, so it has to be cleared and not merely left
    // outside the count.
    EXPECT_EQ(c[5], 0);
    EXPECT_EQ(c[19], 0);
    EXPECT_EQ(Image(c), "[KvTCollection<int,int &>]" + Int32(20) + Int32(3) + Int32(5) + Int32(0) + Int32(1) +
                            Int32(2) + Int32(3) + Int32(4));

    IntCollection large(16, 16);
    for (int i = 0; i < 300000; ++i)
        large.Add(i + 1);
    // 300000 is 18750 steps of 16, so the last Add fills the capacity exactly.
    EXPECT_EQ(large.GetSize(), 300000);
    for (int i = 0; i < 300000; i += 997)
        ASSERT_EQ(large[i], i + 1);
    large.RemoveAt(large.GetCount() - 1);
    large.SetSize(300016);
    EXPECT_EQ(large[299999], 0);
    EXPECT_EQ(large.FreeExtra(), 299999);
    EXPECT_EQ(large.GetSize(), 299999);
    EXPECT_EQ(large[299998], 299999);
}

TEST_F(PersistCollection, AppendLeavesTheCapacitySingleAddsLeave) {
    IntRefCollection one(4, 3), many(4, 3);
    const int values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int v : values)
        one.Add(v);
    many.Append(values, 0);
    many.Append(values, 11);
    EXPECT_EQ(many.GetSize(), one.GetSize());
    EXPECT_EQ(Image(many), Image(one));
    // Eleven elements took the capacity from 4 through 7 and 10 to 13, so a twelfth fits without
    // growth.
    many.Append(values, 1); // fits the capacity left
    EXPECT_EQ(many.GetSize(), 13);
    EXPECT_EQ(many[11], 1);
}

TEST_F(PersistCollection, RecordsUseTheirStoredImage) {
    KvTCollection<TestRecord, TestRecord&> c(2, 2);
    c.Add(TestRecord{7, -2, 'x'});
    c.Add(TestRecord{-9, 3, 'y'});
    std::string image = Image(c);
    // The 12 bytes are capacity, step and count; each record adds its packed 7.
    EXPECT_EQ(image.size(), std::strlen("[KvTCollection<TestRecord,TestRecord &>]") + 12 + 2 * 7);
    KvTCollection<TestRecord, TestRecord&> loaded(0, 0);
    EXPECT_EQ(Load(loaded), 0);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded[0], (TestRecord{7, -2, 'x'}));
    EXPECT_EQ(loaded[1], (TestRecord{-9, 3, 'y'}));
}

TEST_F(PersistCollection, NestedCollectionsLoadBackEqual) {
    NestedCollections outer;
    for (int n : {0, 1, 5, 300}) {
        // Capacity n holds the n elements without growing, so the step of 8 does not affect
        // GetSize. The n of 0 covers an inner collection with no storage to fill.
        auto* inner = new IntRefCollection(n, 8);
        for (int i = 0; i < n; ++i)
            inner->Add(i * n - 7);
        outer.Add(inner);
    }
    Image(outer);
    NestedCollections loaded;
    loaded.Add(new IntRefCollection(1, 1)); // replaced on loading
    EXPECT_EQ(Load(loaded), 0);
    ASSERT_EQ(loaded.GetCount(), outer.GetCount());
    for (int i = 0; i < outer.GetCount(); ++i) {
        ASSERT_EQ(loaded[i]->GetCount(), outer[i]->GetCount());
        EXPECT_EQ(loaded[i]->GetSize(), outer[i]->GetSize());
        for (int k = 0; k < outer[i]->GetCount(); ++k)
            EXPECT_EQ((*loaded[i])[k], (*outer[i])[k]);
    }
}

struct DamagedImage {
    const char* name;
    std::string body; // after the frame
    int expected;
};

class PersistDamagedCollection : public PersistCollection,
                                 public ::testing::WithParamInterface<DamagedImage> {};

TEST_P(PersistDamagedCollection, IsRefusedWithoutCopyingPastTheStorage) {
    WriteBytes("c.bin", "[KvTCollection<int,int>]" + GetParam().body);
    IntCollection c(2, 2);
    // An element from before the load, so that the check for a count of 0 shows a refused image
    // empties the collection.
    c.Add(5);
    EXPECT_EQ(Load(c, -1), GetParam().expected);
    if (GetParam().expected != 0) {
        EXPECT_EQ(c.GetCount(), 0);
        c.AssertValid();
    }
}

// CountAboveCapacity supplies all 4000 bytes for its 1000 elements, so only comparing count with
// capacity can refuse it. ImpossibleCapacity would need almost 8 GiB for its ints.
// TruncatedElements announces three elements, 12 bytes, but has only 6.
INSTANTIATE_TEST_SUITE_P(
    Rows, PersistDamagedCollection,
    ::testing::Values(DamagedImage{"Valid", Int32(2) + Int32(1) + Int32(1) + Int32(42), 0},
                      DamagedImage{"NoSizes", "", kStreamErrorDamaged},
                      DamagedImage{"NoCount", Int32(2) + Int32(1), kStreamErrorDamaged},
                      DamagedImage{"NegativeCapacity", Int32(-1) + Int32(1) + Int32(0), kStreamErrorDamaged},
                      DamagedImage{"StepBelowMinusOne", Int32(4) + Int32(-2) + Int32(0), kStreamErrorDamaged},
                      DamagedImage{"CountAboveCapacity",
                                   Int32(1) + Int32(1) + Int32(1000) + std::string(4000, 'x'),
                                   kStreamErrorDamaged},
                      DamagedImage{"NegativeCount", Int32(1) + Int32(1) + Int32(-3), kStreamErrorDamaged},
                      DamagedImage{"ImpossibleCapacity", Int32(0x7FFFFFFF) + Int32(1) + Int32(1) + Int32(1),
                                   kStreamErrorDamaged},
                      DamagedImage{"TruncatedElements", Int32(8) + Int32(8) + Int32(3) + Int32(1) + "xy",
                                   kStreamErrorDamaged}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PersistCollection, WrongFrameIsPassedUp) {
    WriteBytes("c.bin", "[KvTCollection<int,int &>]" + Int32(0) + Int32(0) + Int32(0));
    IntCollection c(1, 1);
    c.Add(3);
    // The stored name has a blank where this class expects '>'. The frame is checked before
    // anything is emptied, so the old element survives, unlike after a damaged body.
    EXPECT_EQ(Load(c, -1), kStreamErrorObjectName);
    EXPECT_EQ(c.GetCount(), 1); // nothing read past the frame
}

TEST(PersistCollectionDeathTest, PreconditionsStopWithTheHeaderName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The index is checked against the capacity, not the count: c[0] and c[1] would pass on this
    // empty collection, c[2] does not.
    EXPECT_DEATH(
        {
            IntCollection c(2, 2);
            c[2] = 1;
        },
        "nIndex >= 0 && nIndex < m_nSize.*KVUTILS.INCLUDE.KvTColle");
    // The second argument of SetSize leaves the step at 0, so the Add needs room but has no step
    // to grow by.
    EXPECT_DEATH(
        {
            IntCollection c(1, 1);
            c.RemoveAll();
            c.SetSize(0, 0);
            c.Add(1);
        },
        "m_nGrowBy > 0.*KvTColle");
    // Here the count is the limit, so index 0 is refused although the capacity is 1.
    EXPECT_DEATH(
        {
            KvTPtrCollection<int> c(1, 1, false);
            c.RemoveAt(0);
        },
        "nIndex >= 0 && nIndex < m_nCount.*KVUTILS.INCLUDE.KvTPtrCo");
    // No comparison function was given to the constructor, and Sort requires one; Add works
    // without it.
    EXPECT_DEATH(
        {
            KvTPtrCollection<int> c(1, 1, false);
            c.Sort();
        },
        "SortFunction != 0.*KvTPtrCo");
}

} // namespace
