/*
 * Follows debug objects from the directive to the linked program. The first tests drive a
 * collection by hand: objects are added with a trace reference, relinked process by process
 * between BeginRelink and EndRelink, then stored and loaded again, with old and damaged images
 * among the inputs. The program tests compile whole sources and look up the trace items of the
 * objects to see which instruction each one points at. There the collection and the trace table
 * are reached through global getters after the compile.
 */
#include "compiler/CompileResults.h"
#include "kvutils/KvArchive.h"
#include "compiler/KvDebugObjectCollection.h"
#include "PouTestSupport.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<char>;

// mkstemp creates the file and returns an open descriptor, which is closed at once because only
// the name is needed. The caller removes the file.
std::string TempPath() {
    char tmpl[] = "/tmp/korvel-debug-XXXXXX";
    ::close(mkstemp(tmpl));
    return tmpl;
}

} // namespace

TEST(DebugObjects, DirectiveTextAndRelinking) {
    KvDebugObjectCollection d;
    // The arguments after the text are the unit, the left flag, the type id and the trace
    // reference; the result is the index of the new object. Blanks and tabs around the text are
    // cut.
    EXPECT_EQ(d.AddFromDirective("   speed * 2  \t", 3, true, 4, MakeProcessTraceReference(2, 7)), 0);
    EXPECT_EQ(d.AddFromDirective("x", -1, false, 0, 0), 1);
    EXPECT_EQ(d[0]->GetText(), "speed * 2");
    EXPECT_TRUE(d[0]->m_bLeft);
    d.BeginRelink();
    // Process 1 owns none of the objects, so nothing changes. Process 2 starts at item 50 of the
    // merged table, which turns its item 7 into 50 + 7 = 57.
    d.Relink(1, 50);
    EXPECT_FALSE(d[0]->m_bRelinked);
    d.Relink(2, 50);
    EXPECT_EQ(LinkedTraceIndex(d[0]->m_ptiTrace), 57);
    d.Relink(2, 90); // linked once only
    EXPECT_EQ(LinkedTraceIndex(d[0]->m_ptiTrace), 57);
    EXPECT_FALSE(d.EndRelink()); // the second object has no trace item
}

TEST(DebugObjects, ArchiveRoundTripOldLayoutAndDamage) {
    KvDebugObjectCollection d;
    d.AddFromDirective("Alpha", 2, false, 3, MakeLinkedTraceReference(1));
    d.AddFromDirective("beta", -1, true, 0, 0);
    d[0]->m_bRelinked = true;
    d[1]->m_nReserved = 9;
    const std::string path = TempPath();
    {
        KvArchive ar(path.c_str(), KvArchive::store);
        ASSERT_EQ(d.Serialize(ar, 2), 0);
    }
    const Bytes stored = ReadBytes(path);
    KvDebugObjectCollection loaded;
    {
        KvArchive ar(path.c_str(), KvArchive::load);
        ASSERT_EQ(loaded.Serialize(ar, 2), 0);
    }
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded[0]->GetText(), "Alpha");
    EXPECT_EQ(loaded[0]->m_nUnit, 2);
    EXPECT_EQ(loaded[0]->m_nTypeId, 3);
    EXPECT_EQ(LinkedTraceIndex(loaded[0]->m_ptiTrace), 1);
    EXPECT_TRUE(loaded[0]->m_bRelinked);
    EXPECT_TRUE(loaded[1]->m_bLeft);
    EXPECT_EQ(loaded[1]->m_nReserved, 9);
    EXPECT_EQ(loaded[1]->m_ptiTrace, 0u);

    // Without the tag the objects have no relinked byte.
    Bytes old;
    const std::string frame = "[KvDebugObjectCollection]";
    old.insert(old.end(), frame.begin(), frame.end());
    // Numbers are four bytes, low byte first: the second is the count 1, the third the text length
    // 2, and unit 5 follows the text. The last byte is the left flag; with no relinked byte after
    // it, that flag must load as false.
    const unsigned char body[] = {8, 0, 0,    0,    1,    0,    0, 0, 2, 0, 0, 0, 'o', 'k', 5, 0,
                                  0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0,   0,   1};
    old.insert(old.end(), body, body + sizeof body);
    WriteBytes(path, old);
    {
        KvArchive ar(path.c_str(), KvArchive::load);
        ASSERT_EQ(loaded.Serialize(ar, 0), 0);
    }
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded[0]->GetText(), "ok");
    EXPECT_EQ(loaded[0]->m_nUnit, 5);
    EXPECT_TRUE(loaded[0]->m_bLeft);
    EXPECT_FALSE(loaded[0]->m_bRelinked);

    // A trace item outside the table and every cut of the image fail without stopping the program.
    WriteBytes(path, stored);
    {
        KvArchive ar(path.c_str(), KvArchive::load);
        // The second argument is the number of trace items. Object Alpha refers to item 1, which
        // needs at least two of them.
        EXPECT_EQ(loaded.Serialize(ar, 1), kStreamErrorDamaged);
        EXPECT_EQ(loaded.GetCount(), 0);
    }
    // Runs from the bare frame text to one byte short of the whole image. The collection must be
    // empty after each failure, with no half-loaded objects left.
    for (std::size_t n = frame.size(); n < stored.size(); ++n) {
        WriteBytes(path, Bytes(stored.begin(), stored.begin() + static_cast<long>(n)));
        KvArchive ar(path.c_str(), KvArchive::load);
        EXPECT_NE(loaded.Serialize(ar, 2), 0) << n;
        EXPECT_EQ(loaded.GetCount(), 0) << n;
    }
    std::remove(path.c_str());
}

class DebugProgramTest : public CompiledProgramTest {};

TEST_F(DebugProgramTest, ObjectsPointAtTheirInstructionsAfterLinking) {
    const std::string source = "#PROGRAM DBG\n"
                               "#DEBUG before any process\n" // 2
                               "P 0\n"
                               "  LD R1\n" // 4
                               "#DEBUG INT Counter + 1 ; a comment\n"
                               "E\n"
                               "P 2\n"
                               "  LD R2\n" // 8
                               "  LD R3\n" // 9
                               "#DEBUG_LEFT Mixed Case Text\n"
                               "E\n";
    ASSERT_EQ(Compile(source), 0) << (compiler->messages.empty() ? "" : compiler->messages[0].text);
    KvDebugObjectCollection& d = *GetTheDebugObjects();
    ASSERT_EQ(d.GetCount(), 3);
    EXPECT_EQ(d[0]->m_ptiTrace, 0u);
    EXPECT_FALSE(d[0]->m_bRelinked);
    EXPECT_FALSE(d.EndRelink());
    EXPECT_EQ(d[1]->GetText(), "Counter + 1");
    EXPECT_EQ(d[1]->m_nTypeId, 8); // INT
    EXPECT_FALSE(d[1]->m_bLeft);
    EXPECT_EQ(d[2]->GetText(), "Mixed Case Text");
    EXPECT_EQ(d[2]->m_nTypeId, 0);
    EXPECT_TRUE(d[2]->m_bLeft);
    TraceClass& trace = *GetTheTraceClass();
    const TraceInfo* first = trace.At(LinkedTraceIndex(d[1]->m_ptiTrace));
    const TraceInfo* second = trace.At(LinkedTraceIndex(d[2]->m_ptiTrace));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->line, 4);
    EXPECT_EQ(second->line, 9);
    EXPECT_GT(second->address, first->address); // the merged table's addresses
    EXPECT_EQ(d[1]->m_nUnit, -1);
}

TEST_F(DebugProgramTest, ObjectOfAUnitAndAnEmptyDirective) {
    // The directive inside FB1 gets unit 0, the index of the only declared unit; outside a unit
    // the value is -1. The blank directive gives a message and adds no object.
    const std::string source = "#PROGRAM DBG\n"
                               "#DEFPOU FB1 BYTE A\n"
                               "P 0\n"
                               "#POU FB1\n"
                               "  LD R1\n"
                               "#DEBUG A\n"
                               "#ENDPOU\n"
                               "#DEBUG   \n" // 8
                               "E\n";
    Compile(source);
    ASSERT_EQ(compiler->MessageIds().size(), 1u);
    EXPECT_EQ(compiler->MessageIds()[0], 2012);
    EXPECT_EQ(compiler->messages[0].line, 8);
    ASSERT_EQ(GetTheDebugObjects()->GetCount(), 1);
    EXPECT_EQ((*GetTheDebugObjects())[0]->m_nUnit, 0);
}

TEST_F(DebugProgramTest, IecPermanentProcessRelinksFromTheFirstItem)
{
    // In an IEC project on type 6 process 61 is merged first; process 0 follows it.
    compiler->m_bIecProject = true;
    // Objects keep the order of the source, so index 0 belongs to process 0, although the items of
    // process 61 open the merged table and have the lower address.
    const std::string source = "#PROGRAM IEC\n"
                               "P 0\n"
                               "  LD %MB1\n" // 3
                               "#DEBUG in zero\n"
                               "E\n"
                               "P 61\n"
                               "  LD %MB2\n" // 7
                               "#DEBUG in sixty-one\n"
                               "E\n";
    ASSERT_EQ(Compile(source, 6), 0) << (compiler->messages.empty() ? "" : compiler->messages[0].text);
    KvDebugObjectCollection& d = *GetTheDebugObjects();
    ASSERT_EQ(d.GetCount(), 2);
    EXPECT_TRUE(d.EndRelink());
    const TraceInfo* zero = GetTheTraceClass()->At(LinkedTraceIndex(d[0]->m_ptiTrace));
    const TraceInfo* permanent = GetTheTraceClass()->At(LinkedTraceIndex(d[1]->m_ptiTrace));
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(permanent, nullptr);
    EXPECT_EQ(zero->line, 3);
    EXPECT_EQ(permanent->line, 7);
    EXPECT_LT(permanent->address, zero->address);
}
