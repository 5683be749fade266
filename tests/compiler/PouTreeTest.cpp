/*
 * Tests the call tree of program units, first alone and then as a compile fills it. The first part
 * builds trees by hand, marks used units, turns process trace references into linked ones, and
 * stores and loads trees through an archive, including damaged images. The second part compiles
 * sources with #DEFPOU and #POU and checks nodes, calls, instances and message numbers. Index -1
 * stands for the root, the caller outside any unit. Trace references can be looked up in the trace
 * table only after linking, because until then they count within their process.
 */
#include "compiler/CompileResults.h"
#include "kvutils/KvArchive.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/lookup/LookupText.h"
#include "PouTestSupport.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// An archive over a temporary file: store with one function, read the bytes, load them back.
class ArchiveFile {
public:
    // mkstemp creates the file and opens it. Only the name is needed, so the descriptor is closed
    // and the archives open the file by path.
    ArchiveFile() {
        char tmpl[] = "/tmp/korvel-pou-archive-XXXXXX";
        int fd = mkstemp(tmpl);
        ::close(fd);
        path = tmpl;
    }
    ~ArchiveFile() { std::remove(path.c_str()); }
    // The inner block ends the archive before the file is read, so that what it wrote is complete
    // on disk.
    template <class F> Bytes Store(F f) {
        {
            KvArchive ar(path.c_str(), KvArchive::store);
            f(ar);
        }
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The stream is a temporary and closes before the archive opens the file. Truncating matters
    // because a shorter image may follow a longer one. Returns what the given function returns.
    template <class F> int Load(const Bytes& bytes, F f) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        KvArchive ar(path.c_str(), KvArchive::load);
        return f(ar);
    }
    std::string path;
};

void Append(Bytes& b, const void* p, std::size_t n) {
    auto c = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}
// Low byte first: 512 becomes 00 02 00 00 and -1 becomes four bytes FF. The cast makes the shift
// work on an unsigned value.
void Append32(Bytes& b, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i)));
}
void AppendText(Bytes& b, const char* text) {
    Append(b, text, std::strlen(text));
}
// The length comes first and no NUL follows: "OLD_L0" is a 6 in four bytes, then six characters.
// AppendText writes the characters alone, as used for tags.
void AppendString(Bytes& b, const char* text) {
    Append32(b, static_cast<std::int32_t>(std::strlen(text)));
    AppendText(b, text);
}

// A tree of three units: the root calls A with an instance, A calls B, B calls A.
void FillTree(KvPouNodeCollection& tree) {
    // The first unit gets index 0 and the second 1. The trace items used below run from 0 to 3, so
    // this tree loads against a trace table of 4 items and not against one of 3.
    const int a = tree.AddPou("A_L0");
    const int b = tree.AddPou("B_L0");
    tree.AddCall(-1, a, " InstA");
    // Sets the trace of the caller's latest call, so it must come right after the AddCall it
    // belongs to.
    tree.SetLastCallTrace(-1, MakeLinkedTraceReference(2));
    tree.AddCall(a, b, nullptr);
    tree.AddCall(b, a, "back");
    tree.At(a)->SetDeclaration(0, 3);
    tree.At(a)->SetBody(1, 7);
    tree.At(a)->m_ptiStart = MakeLinkedTraceReference(0);
    tree.At(a)->m_ptiCodeStart = MakeLinkedTraceReference(1);
    tree.At(a)->m_ptiEnd = MakeLinkedTraceReference(3);
    tree.At(a)->m_nReturnKind = KvPouNodeObject::kReturnByReturn;
    // No call leads to this unit; it makes the stored tree hold a node that is not marked as used.
    tree.AddPou("UNUSED_L0");
}

} // namespace

TEST(PouTree, NamesSuffixAndRoot) {
    KvPouNodeCollection tree;
    EXPECT_TRUE(tree.Root().m_bUsed);
    EXPECT_EQ(tree.AddPou("FB1_L0"), 0);
    // FB10 starts with the whole name FB1, so the searches below show that names are compared to
    // their end.
    EXPECT_EQ(tree.AddPou("FB10_L0"), 1);
    // With true the name is given without its "_L0" ending; with false the full name is needed.
    // Case does not matter here.
    EXPECT_EQ(tree.IndexOfPou("fb1", true), 0);
    EXPECT_EQ(tree.IndexOfPou("FB1_L0", false), 0);
    EXPECT_EQ(tree.IndexOfPou("FB1", false), -1);
    EXPECT_EQ(tree.IndexOfPou("FB", true), -1);
    // Leading blanks are skipped and the name ends at the first character that can't belong to it.
    EXPECT_EQ(tree.IndexOfPouAt(" \tfb10_l0 + 2"), 1);
    EXPECT_EQ(tree.At(-1), &tree.Root());
    // The index one past the last unit also gives the root. With two units, At(2) is the root and
    // At(3) is null.
    EXPECT_EQ(tree.At(tree.GetCount()), &tree.Root());
    EXPECT_EQ(tree.At(3), nullptr);
    char name[8];
    tree.At(1)->GetName(name, sizeof name);
    EXPECT_STREQ(name, "FB10");
    // The size includes the terminating NUL, so 3 leaves room for two characters.
    tree.At(1)->GetName(name, 3);
    EXPECT_STREQ(name, "FB");
    EXPECT_FALSE(tree.AddCall(-2, 0, nullptr));
    // As a caller this index is refused, although At gives the root for it.
    EXPECT_FALSE(tree.AddCall(tree.GetCount(), 0, nullptr));
    EXPECT_FALSE(tree.AddCall(0, -1, nullptr));
    EXPECT_FALSE(tree.MarkUsed(-1));
}

TEST(PouTree, MarkingFollowsCallsAndEndsOnCycles) {
    KvPouNodeCollection tree;
    const int a = tree.AddPou("A_L0"), b = tree.AddPou("B_L0"), c = tree.AddPou("C_L0");
    ASSERT_TRUE(tree.AddCall(b, c, nullptr));
    EXPECT_FALSE(tree.At(c)->m_bUsed); // called only by a unit nobody reaches
    // Now B and C call each other. Marking has to end in spite of this when the root reaches B.
    ASSERT_TRUE(tree.AddCall(c, b, nullptr));
    // The call from the root marks B, and through B also C, whose call was added before B was in
    // use.
    ASSERT_TRUE(tree.AddCall(-1, b, nullptr));
    EXPECT_TRUE(tree.At(b)->m_bUsed);
    EXPECT_TRUE(tree.At(c)->m_bUsed);
    EXPECT_FALSE(tree.At(a)->m_bUsed);
    EXPECT_TRUE(tree.MarkUsed(a));
    EXPECT_TRUE(tree.At(a)->m_bUsed);
}

TEST(PouTree, InstanceNamesArePooledWithoutRegardToCase) {
    KvPouNodeCollection tree;
    const int a = tree.AddPou("A_L0");
    // The leading blanks are dropped, and the second call finds the same name in the pool although
    // its case differs. The first spelling is the one kept.
    ASSERT_TRUE(tree.AddCall(-1, a, "  Inst1"));
    ASSERT_TRUE(tree.AddCall(-1, a, "INST1"));
    ASSERT_TRUE(tree.AddCall(-1, a, nullptr));
    const KvPouNodeObject& root = tree.Root();
    EXPECT_EQ(root.CallAt(0).nameOffset, root.CallAt(1).nameOffset);
    EXPECT_STREQ(root.GetCallInstanceName(0), "Inst1");
    // A call without a name has offset -1, and its name reads as an empty string.
    EXPECT_EQ(root.CallAt(2).nameOffset, -1);
    EXPECT_STREQ(root.GetCallInstanceName(2), "");
    // The trace goes to the third call, the latest of the root.
    EXPECT_TRUE(tree.SetLastCallTrace(-1, 7));
    EXPECT_EQ(root.CallAt(2).trace, 7u);
    EXPECT_FALSE(tree.SetLastCallTrace(a, 7)); // A calls nothing
}

// Traces start as pairs of process and item. Relinking a process adds the start of its items in
// the whole table, so item 3 of process 2 becomes 103 when that process starts at 100. References
// to other processes stay as they are until their turn comes.
TEST(PouTree, RelinkingRebasesOnlyTheNamedProcess) {
    KvPouNodeCollection tree;
    const int a = tree.AddPou("A_L0");
    KvPouNodeObject& n = *tree.At(a);
    n.m_ptiStart = MakeProcessTraceReference(2, 3);
    n.m_ptiCodeStart = MakeProcessTraceReference(2, 4);
    n.m_ptiEnd = MakeProcessTraceReference(2, 9);
    // The unit calls itself, so its node holds a call trace of process 2 next to its own three
    // references.
    tree.AddCall(a, a, nullptr);
    tree.SetLastCallTrace(a, MakeProcessTraceReference(2, 5));
    tree.AddCall(-1, a, nullptr);
    tree.SetLastCallTrace(-1, MakeProcessTraceReference(0, 1));
    tree.AddCall(-1, a, nullptr); // no trace item
    tree.StartRelink();
    EXPECT_EQ(n.m_nRelinkState, 0);
    // Process 0 starts at 0, so the item number stays 1 but the reference is now a linked one.
    tree.RelinkProcess(0, 0);
    EXPECT_EQ(LinkedTraceIndex(tree.Root().CallAt(0).trace), 1);
    EXPECT_TRUE(IsProcessTraceReference(n.m_ptiStart));
    tree.RelinkProcess(2, 100);
    EXPECT_EQ(LinkedTraceIndex(n.m_ptiStart), 103);
    EXPECT_EQ(LinkedTraceIndex(n.m_ptiCodeStart), 104);
    EXPECT_EQ(LinkedTraceIndex(n.m_ptiEnd), 109);
    EXPECT_EQ(LinkedTraceIndex(n.CallAt(0).trace), 105);
    // The state goes from 0 to -1 once everything in the node is linked.
    EXPECT_EQ(n.m_nRelinkState, -1);
    // A later process with the same item indexes leaves what was linked alone.
    tree.RelinkProcess(2, 500);
    // With the start 500 applied again, these would be 503 and 505.
    EXPECT_EQ(LinkedTraceIndex(n.m_ptiStart), 103);
    EXPECT_EQ(LinkedTraceIndex(n.CallAt(0).trace), 105);
    tree.FinishRelink();
    // The root still had a call without a trace item. Finishing settles it: the call counts as
    // relinked and its trace stays 0.
    EXPECT_EQ(tree.Root().m_nRelinkState, -1);
    EXPECT_EQ(tree.Root().CallAt(1).relinked, 1);
    EXPECT_EQ(tree.Root().CallAt(1).trace, 0u);
}

TEST(PouTree, EmptyTreeImage) {
    KvPouNodeCollection tree;
    ArchiveFile file;
    // The second argument is the number of trace items that references may point to; an empty tree
    // needs none.
    const Bytes got = file.Store([&](KvArchive& ar) { EXPECT_EQ(tree.Serialize(ar, 0), 0); });
    Bytes want;
    // The expected bytes are put together by hand, so a change in the order or width of a stored
    // field shows up here. A test that only stores and loads would not notice a change made on
    // both sides.
    AppendText(want, "[KvPouNodeCollection]<PouNodeCollectionVersion>");
    want.push_back(3);
    want.push_back(0);
    Append32(want, 512);
    Append32(want, 0);
    // The pool of unit names, empty here. The root follows even though the node count is 0.
    AppendString(want, "");
    AppendText(want, "[KvPouNodeObject]");
    for (std::int32_t v : {-1, 0, -1})
        Append32(want, v);
    want.push_back(1); // the root is used
    Append32(want, 0); // no pool
    Append32(want, 0); // no calls
    // Seven values: file and line of the declaration, file and line of the body, then start, code
    // start and end.
    for (int i = 0; i < 7; ++i)
        Append32(want, -1); // positions and trace items
    EXPECT_EQ(got, want);
}

TEST(PouTree, StoredTreeLoadsBackEqual) {
    KvPouNodeCollection tree;
    FillTree(tree);
    ArchiveFile file;
    const Bytes first = file.Store([&](KvArchive& ar) { ASSERT_EQ(tree.Serialize(ar, 4), 0); });
    KvPouNodeCollection loaded;
    // A load with the same item count of 4 accepts the highest reference, 3.
    ASSERT_EQ(file.Load(first, [&](KvArchive& ar) { return loaded.Serialize(ar, 4); }), 0);
    // Two units that call each other and one unused; the root is not counted.
    ASSERT_EQ(loaded.GetCount(), 3);
    const KvPouNodeObject& a = *loaded.At(0);
    EXPECT_EQ(a.GetFullName(), "A_L0");
    EXPECT_EQ(a.m_nDeclLine, 3);
    EXPECT_EQ(a.m_nBodyFile, 1);
    EXPECT_EQ(a.m_nBodyLine, 7);
    EXPECT_EQ(LinkedTraceIndex(a.m_ptiCodeStart), 1);
    EXPECT_EQ(LinkedTraceIndex(a.m_ptiEnd), 3);
    // 6 is the stored value of kReturnByReturn, which FillTree set.
    EXPECT_EQ(a.m_nReturnKind, 6);
    EXPECT_STREQ(loaded.Root().GetCallInstanceName(0), "InstA");
    EXPECT_EQ(LinkedTraceIndex(loaded.Root().CallAt(0).trace), 2);
    EXPECT_STREQ(loaded.At(1)->GetCallInstanceName(0), "back");
    // Storing the loaded tree again must give the same bytes, which also covers the fields not
    // compared one by one above.
    EXPECT_EQ(file.Store([&](KvArchive& ar) { loaded.Serialize(ar, 4); }), first);
}

TEST(PouTree, UntaggedImageHasNoRootAndTakesTheStartForTheCodeStart) {
    Bytes b;
    // Without the version tag the node count follows the pool size directly, and no frame for the
    // root is stored.
    AppendText(b, "[KvPouNodeCollection]");
    Append32(b, 512);
    Append32(b, 1);
    AppendString(b, "OLD_L0");
    AppendText(b, "[KvPouNodeObject]");
    for (std::int32_t v : {-1, 0, -1})
        Append32(b, v);
    b.push_back(1);
    Append32(b, 0); // two values older images carry after the used flag
    Append32(b, 0);
    Append32(b, 0); // pool
    Append32(b, 0); // calls
    // File and line of the declaration, then of the body.
    for (std::int32_t v : {0, 4, 0, 6})
        Append32(b, v);
    // Only two trace items are stored here. The missing code start takes the value of the start,
    // 4.
    Append32(b, 4); // start
    Append32(b, 5); // end
    ArchiveFile file;
    KvPouNodeCollection tree;
    ASSERT_EQ(file.Load(b, [&](KvArchive& ar) { return tree.Serialize(ar, 10); }), 0);
    ASSERT_EQ(tree.GetCount(), 1);
    EXPECT_EQ(LinkedTraceIndex(tree.At(0)->m_ptiCodeStart), 4);
    EXPECT_EQ(LinkedTraceIndex(tree.At(0)->m_ptiEnd), 5);
    // The image holds no root, so the tree has to supply one with an empty name that is marked as
    // used.
    EXPECT_EQ(tree.Root().GetFullName(), "");
    EXPECT_TRUE(tree.Root().m_bUsed);
}

TEST(PouTree, DamagedImagesFailAndLeaveTheTreeEmpty) {
    KvPouNodeCollection tree;
    FillTree(tree);
    ArchiveFile file;
    const Bytes good = file.Store([&](KvArchive& ar) { tree.Serialize(ar, 4); });
    // Every cut of the image, and the same image read against a smaller trace table.
    for (std::size_t n = 0; n < good.size(); n += 5) {
        // A new tree for each cut, so that nothing left by an earlier load can hide a failure. The
        // cuts are 0, 5, 10 bytes long and so on.
        KvPouNodeCollection loaded;
        const Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_NE(file.Load(cut, [&](KvArchive& ar) { return loaded.Serialize(ar, 4); }), 0) << n;
        EXPECT_EQ(loaded.GetCount(), 0) << n;
    }
    KvPouNodeCollection loaded;
    // The image itself is good, but its highest trace item is 3 and a table of 3 items ends at 2.
    EXPECT_EQ(file.Load(good, [&](KvArchive& ar) { return loaded.Serialize(ar, 3); }), kStreamErrorDamaged);
    EXPECT_EQ(loaded.GetCount(), 0);

    // A call to a node the tree does not have.
    KvPouNodeCollection dangling;
    dangling.AddPou("A_L0");
    // Adding the call through the node puts index 5 into a tree of one unit, so the stored image
    // is well formed except for that index.
    dangling.At(0)->AddCall(5, nullptr);
    const Bytes bad = file.Store([&](KvArchive& ar) { dangling.Serialize(ar, 0); });
    EXPECT_EQ(file.Load(bad, [&](KvArchive& ar) { return loaded.Serialize(ar, 0); }), kStreamErrorDamaged);

    // A node frame that is not one: the reader stops there.
    Bytes frame = good;
    const char* tag = "[KvPouNodeObject]";
    // Finds the first node frame. Changing one character keeps the length, so the bytes behind it
    // stay in place and only the name is wrong.
    auto at = std::search(frame.begin(), frame.end(), tag, tag + std::strlen(tag));
    ASSERT_NE(at, frame.end());
    at[2] = 'X';
    EXPECT_EQ(file.Load(frame, [&](KvArchive& ar) { return loaded.Serialize(ar, 4); }),
              kStreamErrorObjectName);
    EXPECT_EQ(loaded.GetCount(), 0);

    // A huge node count cannot make the reader allocate for it.
    Bytes huge;
    // Pool size and node count are both the largest signed 32-bit value, and the image ends right
    // behind them.
    AppendText(huge, "[KvPouNodeCollection]<PouNodeCollectionVersion>");
    huge.push_back(3);
    huge.push_back(0);
    Append32(huge, 0x7FFFFFFF);
    Append32(huge, 0x7FFFFFFF);
    EXPECT_EQ(file.Load(huge, [&](KvArchive& ar) { return loaded.Serialize(ar, 0); }), kStreamErrorDamaged);
}

// For instances the second argument of Serialize is the number of units, and a stored unit index
// has to lie below it. Index 1 loads with two units.
TEST(PouInstances, ArchiveAndNodeCheck) {
    KvPouInstancesCollection instances;
    instances.AddInstance("Motor1", 0);
    instances.AddInstance("Valve", 1);
    EXPECT_EQ(instances.FindInstance("MOTOR1")->GetPouId(), 0);
    // Case is ignored, but the start of a name is not enough: "motor" does not find Motor1.
    EXPECT_EQ(instances.FindInstance("motor"), nullptr);
    ArchiveFile file;
    const Bytes bytes = file.Store([&](KvArchive& ar) { instances.Serialize(ar, 2); });
    KvPouInstancesCollection loaded;
    ASSERT_EQ(file.Load(bytes, [&](KvArchive& ar) { return loaded.Serialize(ar, 2); }), 0);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_STREQ(loaded[1]->GetName(), "Valve");
    EXPECT_EQ(loaded[1]->GetPouId(), 1);
    // With one node the second instance points nowhere.
    EXPECT_EQ(file.Load(bytes, [&](KvArchive& ar) { return loaded.Serialize(ar, 0); }), kStreamErrorDamaged);
    // The two instances from the load before are gone as well: a failed load leaves the collection
    // empty.
    EXPECT_EQ(loaded.GetCount(), 0);
}

TEST(PouLatent, EntriesAndDeclarations) {
    KvLatentFuncInstancesCollection latent;
    EXPECT_EQ(latent.Add("F"), 0);
    // Adding a name again gives its old index and no second entry. An empty name gives -1.
    EXPECT_EQ(latent.Add("F"), 0);
    EXPECT_EQ(latent.Add("G"), 1);
    EXPECT_EQ(latent.Add(""), -1);
    // The search takes the instance name with its prefix. Case does not matter, but the prefix
    // must be at the very start.
    EXPECT_EQ(latent.IndexOfLatent("__instance__f"), 0);
    EXPECT_EQ(latent.IndexOfLatent("X__INSTANCE__F"), -1);
    EXPECT_EQ(latent.IndexOfLatent("__INSTANCE__H"), -1);
    // Builds the declaration text and removes the entry, so the count drops from 2 to 1. An index
    // out of range gives an empty text and removes nothing.
    EXPECT_EQ(latent.TakeDeclaration(1, "GLOBAL"), "GLOBAL G __INSTANCE__G");
    EXPECT_EQ(latent.GetCount(), 1);
    EXPECT_EQ(latent.TakeDeclaration(4, "GLOBAL"), "");
}

// ---------------------------------------------------------------------------------------------
// Programs with units

class PouProgramTest : public CompiledProgramTest {
protected:
    KvPouNodeCollection& Tree() { return *GetThePouCallTree(); }
    // Gives the trace item of a reference. Use it only after a compile that linked, since it takes
    // the reference as an index into the whole table.
    const TraceInfo* Item(std::uint32_t reference) {
        return GetTheTraceClass()->At(LinkedTraceIndex(reference));
    }
};

// The numbers beside the source lines are the ones checked below. FB2 stands behind FB1 in the
// same process, so its items also show that each unit gets its own range.
TEST_F(PouProgramTest, UnitsCallsAndMarksAfterLinking) {
    const std::string source = "#PROGRAM UNITS\n" // 1
                               "#DEFPOU FB1 BYTE A, BYTE B\n"
                               "#DEFPOU FB2 BYTE C\n"
                               "P 0\n"
                               "  CAL FB1_L0\n" // 5
                               "E\n"
                               "P 1\n"
                               "#POU FB1\n"
                               "FB1_L0:\n"
                               "  LD R1\n" // 10
                               "  CAL FB2_L0\n"
                               "  RET\n"
                               "#ENDPOU\n"
                               "#POU FB2\n"
                               "FB2_L0:\n" // 15
                               "#SRCLINE 40\n"
                               "  LD R2\n"
                               "  RET\n"
                               "#ENDPOU\n"
                               "E\n";
    ASSERT_EQ(Compile(source), 0) << (compiler->messages.empty() ? "" : compiler->messages[0].text);
    ASSERT_EQ(Tree().GetCount(), 2);
    const KvPouNodeObject& fb1 = *Tree().At(Tree().IndexOfPou("FB1", true));
    const KvPouNodeObject& fb2 = *Tree().At(Tree().IndexOfPou("FB2", true));
    EXPECT_TRUE(fb1.m_bUsed);
    EXPECT_EQ(fb1.m_nDeclLine, 2);
    EXPECT_EQ(fb1.m_nBodyLine, 8);
    ASSERT_NE(Item(fb1.m_ptiStart), nullptr);
    EXPECT_EQ(Item(fb1.m_ptiStart)->line, 9);
    ASSERT_NE(Item(fb1.m_ptiEnd), nullptr);
    EXPECT_EQ(Item(fb1.m_ptiEnd)->line, 12);
    EXPECT_EQ(fb1.m_nReturnKind, 6);
    EXPECT_EQ(fb1.m_ptiCodeStart, 0u); // no "#SRCLINE" in its body
    ASSERT_NE(Item(fb2.m_ptiStart), nullptr);
    EXPECT_EQ(Item(fb2.m_ptiStart)->line, 15);
    ASSERT_NE(Item(fb2.m_ptiCodeStart), nullptr);
    EXPECT_EQ(Item(fb2.m_ptiCodeStart)->line, 17);
    // The root's call from process 0 and FB1's from process 1 point at their own instructions.
    ASSERT_EQ(Tree().Root().GetCount(), 1);
    ASSERT_NE(Item(Tree().Root().CallAt(0).trace), nullptr);
    EXPECT_EQ(Item(Tree().Root().CallAt(0).trace)->line, 5);
    ASSERT_EQ(fb1.GetCount(), 1);
    EXPECT_EQ(fb1.CallAt(0).calledIndex, Tree().IndexOfPou("FB2", true));
    ASSERT_NE(Item(fb1.CallAt(0).trace), nullptr);
    EXPECT_EQ(Item(fb1.CallAt(0).trace)->line, 11);
    // Instructions of a unit carry its scope.
    EXPECT_NE(Item(fb1.m_ptiStart)->pouScope, 0xFFFF);
    // 0xFFFF marks an instruction outside any unit.
    EXPECT_EQ(Item(Tree().Root().CallAt(0).trace)->pouScope, 0xFFFF);
}

TEST_F(PouProgramTest, DefinitionAndBodyShareOneNode) {
    const std::string source = "#PROGRAM UNITS\n"
                               "#DEFPOU FB1 BYTE A\n"
                               "#DEFPOU FB1 BYTE A\n" // 3
                               "P 0\n"
                               "#POU FB1\n"
                               "  LD R1\n"
                               "#ENDPOU\n"
                               "#POU FB2\n" // 8
                               "E\n";
    Compile(source);
    ASSERT_EQ(compiler->MessageIds().size(), 2u);
    EXPECT_EQ(compiler->MessageIds()[0], 2139);
    EXPECT_EQ(compiler->messages[0].line, 3);
    EXPECT_EQ(compiler->MessageIds()[1], 2137);
    ASSERT_EQ(Tree().GetCount(), 2);
    EXPECT_EQ(Tree().IndexOfPou("FB1", true), 0);
    const KvPouNodeObject& fb2 = *Tree().At(Tree().IndexOfPou("FB2", true));
    EXPECT_EQ(fb2.m_nDeclLine, 8);
    EXPECT_EQ(fb2.m_nBodyLine, 8);
}

// One faulty piece of source and the first message it must give.
struct PouErrorCase {
    const char* name;
    const char* lines; // between "P 0" and "E"
    int id;
};

class PouErrorTest : public PouProgramTest, public ::testing::WithParamInterface<PouErrorCase> {};

TEST_P(PouErrorTest, Reports) {
    const PouErrorCase c = GetParam();
    // FB1 is a proper unit type and NOSTRUCT a plain symbol, so the cases can name either of them.
    Compile(std::string("#PROGRAM ERR\n#DEFPOU FB1 BYTE A\n#DEF NOSTRUCT 5\nP 0\n") + c.lines + "E\n");
    const std::vector<int> ids = compiler->MessageIds();
    ASSERT_FALSE(ids.empty());
    // Only the first message is compared; others may follow from the same mistake.
    EXPECT_EQ(ids[0], c.id);
}

INSTANTIATE_TEST_SUITE_P(
    Pou, PouErrorTest,
    ::testing::Values(PouErrorCase{"OpenTwice", "#POU FB1\n#POU FB1\n#ENDPOU\n", 2134},
                      PouErrorCase{"EndWithoutUnit", "#ENDPOU\n", 2135},
                      PouErrorCase{"EndTwice", "#POU FB1\n#ENDPOU\n#ENDPOU\n", 2135},
                      PouErrorCase{"BodyWithoutName", "#POU\n", 2136},
                      PouErrorCase{"BodyWithNumber", "#POU 1X\n", 2136},
                      PouErrorCase{"TypeWithoutName", "#DEFPOU\n", 2136},
                      PouErrorCase{"TypeNotStructure", "#POU NOSTRUCT\n", 2138},
                      PouErrorCase{"LatentNameTaken",
                                   "#DEF __INSTANCE__HF 1\n#DEFPOU __LATENT_INSTANCE HF BYTE XA\n", 2219}),
    [](const ::testing::TestParamInfo<PouErrorCase>& info) { return std::string(info.param.name); });

TEST_F(PouProgramTest, TooLongUnitName) {
    // Large enough for a blank, 251 characters and the NUL.
    char text[300];
    std::snprintf(text, sizeof text, " %s", std::string(251, 'N').c_str());
    // 251 characters are too many, both for opening a body and for defining a type. With 250 the
    // length check passes and the next one answers: there is no type of that name.
    EXPECT_EQ(compiler->PouDirective(text), 2097);
    EXPECT_EQ(compiler->DefinePouType(text, sizeof text), 2097);
    std::snprintf(text, sizeof text, " %s", std::string(250, 'N').c_str());
    EXPECT_EQ(compiler->PouDirective(text), 2137); // the longest name is taken
}

TEST_F(PouProgramTest, InstancesAndInstanceCalls) {
    // The LEA in front of the CAL tells which instance the unit is called with, so the call in the
    // tree carries the name MOTOR.
    const std::string source = "#PROGRAM INST\n"
                               "#DEFPOU FB1 BYTE A\n"
                               "#DEFPOU FB2 BYTE C\n"
                               "#REG FB1 MOTOR\n"
                               "P 0\n"
                               "  LEA MOTOR\n"
                               "  CAL FB1_L0\n"
                               "E\n"
                               "P 1\n"
                               "#POU FB1\n"
                               "FB1_L0:\n"
                               "  RET\n"
                               "E\n";
    ASSERT_EQ(Compile(source, 6), 0) << (compiler->messages.empty() ? "" : compiler->messages[0].text);
    ASSERT_NE(GetThePouInstances()->FindInstance("MOTOR"), nullptr);
    EXPECT_EQ(GetThePouInstances()->FindInstance("MOTOR")->GetPouId(), 0);
    ASSERT_EQ(Tree().Root().GetCount(), 1);
    EXPECT_STREQ(Tree().Root().GetCallInstanceName(0), "MOTOR");
    EXPECT_TRUE(Tree().At(0)->m_bUsed);
    EXPECT_FALSE(Tree().At(1)->m_bUsed); // declared, never called nor compiled

    // The instance of one unit handed to another is a source error, reported, not a stop.
    Compile("#PROGRAM INST\n#DEFPOU FB1 BYTE A\n#DEFPOU FB2 BYTE C\n#REG FB1 MOTOR\nP 0\n"
            "  LEA MOTOR\n  CAL FB2_L0\nE\n",
            6);
    ASSERT_FALSE(compiler->MessageIds().empty());
    EXPECT_EQ(compiler->MessageIds()[0], 2221);
}

TEST_F(PouProgramTest, MemberOfAUnitTypeIsACall) {
    ASSERT_EQ(
        Compile("#PROGRAM MEMBERS\n#DEFPOU FB2 BYTE C\n#DEFPOU FB1 BYTE A, FB2 INNER\nP 0\n  LD R1\nE\n"), 0);
    // A member whose type is a unit is entered as a call from the outer unit to the inner one. It
    // has no instance name, so the offset is -1.
    const KvPouNodeObject& fb1 = *Tree().At(Tree().IndexOfPou("FB1", true));
    ASSERT_EQ(fb1.GetCount(), 1);
    EXPECT_EQ(fb1.CallAt(0).calledIndex, Tree().IndexOfPou("FB2", true));
    EXPECT_EQ(fb1.CallAt(0).nameOffset, -1);
}

TEST_F(PouProgramTest, LatentInstanceIsDeclaredOnFirstUse) {
    // Nothing in the source declares __INSTANCE__LFUN. Its first use does that and takes the entry
    // out of the list of latent instances; the second use finds the symbol, so only one instance
    // exists. The unit counts as used although no CAL names it.
    const std::string source = "#PROGRAM LATENT\n"
                               "#DEFPOU __LATENT_INSTANCE LFUN BYTE XA, BYTE YA\n"
                               "P 0\n"
                               "  LD __INSTANCE__LFUN~YA\n"
                               "  WR __INSTANCE__LFUN~XA\n"
                               "E\n";
    ASSERT_EQ(Compile(source), 0) << (compiler->messages.empty() ? "" : compiler->messages[0].text);
    SymbolName* s = GetTheLookupTable()->FindSymbolInScope(0, "__INSTANCE__LFUN");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(compiler->m_LatentInstances.GetCount(), 0);
    EXPECT_TRUE(Tree().At(Tree().IndexOfPou("LFUN", true))->m_bUsed);
    ASSERT_NE(GetThePouInstances()->FindInstance("__INSTANCE__LFUN"), nullptr);
    EXPECT_EQ(GetThePouInstances()->GetCount(), 1); // declared once
}

TEST_F(PouProgramTest, LatentInstanceOfAnUnknownUnit) {
    ASSERT_EQ(Compile("#PROGRAM LATENT\n#STRUCT GSTRUCT BYTE XA\nP 0\n  LD R1\nE\n"), 0);
    // The entry is made by hand, for a name that is a structure but not a unit.
    compiler->m_LatentInstances.Add("GSTRUCT");
    const char name[] = "__INSTANCE__GSTRUCT";
    // The name is passed as start and end. The entry is taken out even though declaring fails, so
    // the second call below finds nothing.
    EXPECT_EQ(compiler->ResolveLatentInstance(name, name + std::strlen(name)), nullptr);
    ASSERT_FALSE(compiler->MessageIds().empty());
    EXPECT_EQ(compiler->MessageIds().back(), 2220);
    EXPECT_EQ(compiler->m_LatentInstances.GetCount(), 0);
    EXPECT_EQ(compiler->ResolveLatentInstance(name, name + std::strlen(name)), nullptr); // gone
}

TEST_F(PouProgramTest, UnusedLibraryUnitBodyIsSkipped) {
    ASSERT_EQ(Compile("#PROGRAM SKIP\n#DEFPOU FB9 BYTE A\nP 0\n  LD R1\nE\n"), 0);
    // Only the third line ends the skipping: "#ENDPOUX" is a longer word, and "#endpou" counts in
    // spite of its blanks, its case and the comment behind it. The first line handed out is
    // therefore "LD R8".
    std::ofstream(dir + "/lib.kas") << "  LD R7\n#ENDPOUX\n  #endpou ; end\n  LD R8\n";
    std::ofstream(dir + "/cut.kas") << "  LD R7\n";
    compiler->messages.clear();
    // With a library section set and FB9 not in use, #POU starts skipping and opens no unit.
    compiler->m_nLibrarySection = 0; // reading a library's code
    char text[] = " FB9";
    ASSERT_EQ(compiler->PouDirective(text), 0);
    EXPECT_TRUE(compiler->m_bPouSkip);
    EXPECT_FALSE(compiler->IsPouOpen());
    compiler->m_nLibrarySection = -1;
    compiler->SetState(Compiler380::stCompiling);
    ASSERT_TRUE(compiler->OpenMainSource((dir + "/lib.kas").c_str()));
    char line[Compiler380::kLineSize];
    ASSERT_EQ(compiler->ReadNextLine(line, 255), 0);
    EXPECT_STREQ(SkipBlankChars(line), "LD R8");
    EXPECT_FALSE(compiler->m_bPouSkip);

    compiler->CloseAllSources();
    // Set by hand, as if a skipped body had begun. The file ends without #ENDPOU, which is
    // reported as 2061, and the flag is cleared so that the skipping does not go on into the next
    // source.
    compiler->m_bPouSkip = true;
    ASSERT_TRUE(compiler->OpenMainSource((dir + "/cut.kas").c_str()));
    compiler->ReadNextLine(line, 255);
    EXPECT_TRUE(HasMessage(2061));
    EXPECT_FALSE(compiler->m_bPouSkip);
    compiler->ClearState(Compiler380::stCompiling);
}
