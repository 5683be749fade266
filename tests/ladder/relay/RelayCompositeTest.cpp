// Whole diagrams: a source in tests/data/ladder/relay, its composites laid out and drawn, against
// the expected dump beside it.
#include "RelayDiagram.h"
#include "RelayFixture.h"

#include "ladder/relay/RelayTraceCursor.h"

namespace {

class RelayCompositeTest : public RelayTest {
protected:
    void ExpectDiagram(const std::string& name) {
        RelayDiagram diagram(ReadFile(DataPath(name + ".kas")), &Basic());
        const std::string actual = diagram.Dump();
        ExpectDump(name, actual);
    }
};

} // namespace

TEST_F(RelayCompositeTest, DiagramsMatchTheirDumps) {
    for (const char* name : {"series-parallel", "stacked-coils", "add-empty-stack", "or-join-coil", "or-join-wired",
                             "pop", "comment-in-rung"})
        ExpectDiagram(name);
}

TEST_F(RelayCompositeTest, ContactsAndCoilOfOneRungFormOneCluster) {
    RelayDiagram diagram(ReadFile(DataPath("series-parallel.kas")), &Basic());
    // The comment before the rung took the starting text's place; the cluster is a rung of its own.
    ASSERT_EQ(diagram.Rungs().size(), 2u);
    RelayCollection* text = diagram.Rungs()[0];
    ASSERT_TRUE(text->IsTextBlock());
    ASSERT_NE(text->Head, nullptr);
    EXPECT_EQ(text->Head->LineNumber, 1);
    auto* cluster = dynamic_cast<RelayCluster*>(diagram.Rungs()[1]);
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(cluster->NextComposite(), nullptr);
    int elements = 0;
    cluster->ForEachElement([&](RelayObject*) { ++elements; });
    EXPECT_EQ(elements, 4);
    EXPECT_EQ(cluster->Right, kRelayStandardWidth);
    EXPECT_EQ(cluster->Tail->Right, kRelayStandardWidth); // the coil at the right rail
}

TEST_F(RelayCompositeTest, PopTakesOneLevelMoreThanItsOperand) {
    RelayDiagram diagram(ReadFile(DataPath("pop.kas")), &Basic());
    RelayBox* pop = nullptr;
    for (RelayCollection* rung : diagram.Rungs()) {
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            if (auto* box = dynamic_cast<RelayBox*>(c))
                pop = box;
        }
    }
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->InputCount, 3);
    EXPECT_EQ(diagram.Rungs().size(), 2u); // the empty starting text and the joined rung
}

TEST_F(RelayCompositeTest, TheStackHoldsAtMostEightOpenLevels) {
    std::string text;
    for (int i = 0; i < 9; ++i)
        text += "LD X0." + std::to_string(i) + "\n";
    RelayDiagram diagram(text, &Basic());
    EXPECT_EQ(diagram.Rungs().size(), 10u); // the empty starting text and nine rungs
    EXPECT_EQ(diagram.MaxDepth(), 8); // frozen on reaching 8
    EXPECT_EQ(diagram.GetLines(), 27);
}

TEST_F(RelayCompositeTest, ATraceColoursTheConductingPaths) {
    RelayDiagram diagram(ReadFile(DataPath("series-parallel.kas")), &Basic());
    // Code addresses 10 on, one per instruction, as the trace table would give them.
    short address = 10;
    for (int i = 0; i < diagram.Objects().GetCount(); ++i) {
        if (diagram.Objects()[i]->Row)
            diagram.Objects()[i]->TraceIndex = address++;
    }
    // X0.0 on, X0.1 off, X0.2 on: the parallel contact carries the coil.
    RelayTraceCursor cursor;
    cursor.Records = {{0, 10, true}, {1, 0xFFFF, false}, {0, 0, false}, {1, 0xFFFF, false}, {1, 0xFFFF, false}};
    for (RelayCollection* rung : diagram.Rungs()) {
        for (RelayCollection* c = rung; c; c = c->NextComposite())
            c->TakeTraceValues(&cursor);
    }
    EXPECT_TRUE(cursor.AtEnd());
    ExpectDump("series-parallel-live", diagram.Dump());
}

TEST_F(RelayCompositeTest, HitCodesTellWhatACellHolds) {
    struct Case {
        const char* source;
        int column;
        int line;
        int code;
        int elementLine; // source line of the element found, 0 for none
    };
    const Case cases[] = {
        {"series-parallel", 1, 1, -2, 2},  // name line of LD
        {"series-parallel", 3, 2, 0, 2},   // on the contact's symbol
        {"series-parallel", 30, 2, -1, 5}, // the coil's line left of its symbol
        {"series-parallel", 17, 3, 6, 5},  // the parallel contact's wire joins back at the coil
        {"series-parallel", 40, 4, 2, 0},  // nothing there
        {"pop", 12, 4, 0, 4},              // the POP box's face
        {"pop", 13, 0, -2, 4},             // its name line
    };
    for (const Case& c : cases) {
        RelayDiagram diagram(ReadFile(DataPath(std::string(c.source) + ".kas")), &Basic());
        int code = 2;
        RelayObjectBase* element = nullptr;
        for (RelayCollection* rung : diagram.Rungs()) {
            for (RelayCollection* composite = rung; composite && code == 2; composite = composite->NextComposite())
                code = composite->HitTest(c.column, c.line, element);
        }
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.column) + "," + std::to_string(c.line));
        EXPECT_EQ(code, c.code);
        auto* object = dynamic_cast<RelayObject*>(element);
        EXPECT_EQ(object ? object->LineNumber : 0, c.elementLine);
    }
}
