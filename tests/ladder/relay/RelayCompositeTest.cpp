// Whole diagrams: a source in tests/data/ladder/relay, its composites laid out and drawn, against
// the expected dump beside it.
#include "RelayDiagram.h"
#include "RelayFixture.h"

#include <fstream>

namespace {

class RelayCompositeTest : public RelayTest {
protected:
    void ExpectDiagram(const std::string& name) {
        RelayDiagram diagram(ReadFile(DataPath(name + ".kas")), &Basic());
        const std::string actual = diagram.Dump();
        const std::string expected = ReadFile(DataPath(name + ".dump"));
        if (expected.empty())
            std::ofstream(std::string(KORVEL_TEST_BINARY_DIR) + "/" + name + ".dump") << actual;
        EXPECT_EQ(actual, expected) << name << ":\n" << actual;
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
    EXPECT_LE(diagram.MaxDepth(), 9);
    EXPECT_EQ(diagram.GetLines(), 27);
}
