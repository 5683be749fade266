/*
 * Checks how the state of the project manager's tree, its expanded node keys and the switch for
 * value nodes, goes into the "prjmngr" section of the project file and comes back. The fixture
 * registers itself as owner of that section, so WritePlcFile takes the state from written_ and
 * ReadPlcFile puts it into read_. Other tests give the reader a text directly, without a project.
 * The rest cover the rules for tree holders, node keys, root nodes and tree handles.
 */
#include "ProjectTestSupport.h"

#include "projects/IKvOptionTree.h"
#include "projects/KvProject.h"
#include "projects/KvPrjMngrSection.h"
#include "projects/KvPrjMngrTreeRules.h"
#include "projects/PlcProjectFile.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <gtest/gtest.h>

namespace {

class PrjMngrSection : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        file_ = Path("P/Plc1.plc");
        WriteText(file_, "");
        ASSERT_TRUE(GetCurrentProject().SetPrjFile(file_.c_str(), false));
        // The callbacks work on the members below, so a test fills written_ before it saves and
        // looks at read_ and found_ after it loads.
        RegisterSectionOwner("prjmngr", {[this](KvOFStream& out) { WritePrjMngrSection(out, written_); },
                                         [this](SectionFileTokenizer& in) { found_ = ReadPrjMngrSection(in, read_); }});
    }
    void TearDown() override {
        // The callbacks hold a pointer to this fixture, and gtest destroys the fixture after each
        // test, so the owner has to go first.
        UnregisterSectionOwner("prjmngr");
        ProjectTest::TearDown();
    }
    std::string file_;
    KvPrjMngrTreeState written_, read_;
    bool found_ = false;
};

TEST_F(PrjMngrSection, SurvivesTheProjectFileWrittenAndReadBack) {
    written_ = {false, {"PlcSw", "MyNode.Sub", "RirAzo"}};
    ASSERT_TRUE(WritePlcFile(0));
    const std::string text = ReadText(file_);
    EXPECT_NE(text.find("[prjmngr]"), std::string::npos);
    EXPECT_NE(text.find("shownds=0"), std::string::npos);
    EXPECT_NE(text.find("nodeplus=\"MyNode.Sub\""), std::string::npos) << text;
    // Starts with the opposite switch and an old key, so the read must replace both and not add to
    // them.
    read_ = {true, {"old"}};
    ASSERT_TRUE(ReadPlcFile(0));
    EXPECT_TRUE(found_);
    EXPECT_FALSE(read_.ShowValueNodes);
    EXPECT_EQ(read_.ExpandedKeys, written_.ExpandedKeys); // the case is kept
}

TEST_F(PrjMngrSection, KeysTheFormatCannotCarryAreLeftOut) {
    // A key is written in quotes on a line of its own, so a quote or a line break inside it would
    // spoil the line. The empty key and the one of 300 characters are dropped too, and only "Fine"
    // comes back.
    written_ = {true, {"A\"B", "Fine", "", std::string(300, 'x'), "line\nend"}};
    ASSERT_TRUE(WritePlcFile(0));
    ASSERT_TRUE(ReadPlcFile(0));
    EXPECT_TRUE(read_.ShowValueNodes);
    EXPECT_EQ(read_.ExpandedKeys, std::vector<std::string>{"Fine"});
}

TEST(PrjMngrSectionReader, WithoutTheSectionNothingChanges) {
    const std::string text = "[other]\r\nkey=1\r\n[/other]\r\n";
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(text.data(), text.size()));
    // False with one key is what the caller held before; the reader returns false and leaves both
    // alone when the section is absent.
    KvPrjMngrTreeState state{false, {"Kept"}};
    EXPECT_FALSE(ReadPrjMngrSection(in, state));
    EXPECT_FALSE(state.ShowValueNodes);
    EXPECT_EQ(state.ExpandedKeys, std::vector<std::string>{"Kept"});
}

TEST(PrjMngrSectionReader, KeysWithoutShownds) {
    const std::string text = "[prjmngr]\r\nnodeplus=\"Ab\"\r\nnodeplus=\"cD\"\r\n[/prjmngr]\r\n";
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(text.data(), text.size()));
    KvPrjMngrTreeState state{false, {"old"}};
    EXPECT_TRUE(ReadPrjMngrSection(in, state));
    EXPECT_FALSE(state.ShowValueNodes); // no "shownds": the mark stays
    // The key list is replaced as soon as the section exists, so "old" is gone although the switch
    // was left as it was.
    EXPECT_EQ(state.ExpandedKeys, (std::vector<std::string>{"Ab", "cD"}));
}

TEST(PrjMngrTreeRules, HoldersInOrderAndKeysByExactCase) {
    KvPrjMngrHolderList list;
    list.Append(7);
    list.Append(9);
    list.Append(7);
    EXPECT_FALSE(list.Remove(5));
    // One holder may be in the list twice, and Remove takes out only its first entry: 7, 9, 7
    // becomes 9, 7.
    EXPECT_TRUE(list.Remove(7));
    EXPECT_EQ(list.Items(), (std::vector<ULONG>{9, 7}));
    EXPECT_EQ(list.Last(), 7u);

    // Each node is a key and whether it is expanded. The search gives the index, or -1 when no key
    // has exactly that case. The first node is expanded but has no key, so it is not among the
    // keys to save.
    const std::vector<KvTreeNodeKey> nodes{{"", true}, {"PlcSw", true}, {"plcsw", false}, {"Doc", false}};
    EXPECT_EQ(SearchNodeKey(nodes, "PlcSw"), 1);
    EXPECT_EQ(SearchNodeKey(nodes, "plcsw"), 2);
    EXPECT_EQ(SearchNodeKey(nodes, "PLCSW"), -1);
    EXPECT_EQ(ExpandedNodeKeys(nodes), std::vector<std::string>{"PlcSw"});
}

TEST(PrjMngrTreeRules, InvisibleRootsFollowTheCurrentProject) {
    auto keys = [](bool current) {
        std::vector<std::string> k;
        for (const KvInvisibleRoot& root : ShownInvisibleRoots(current))
            k.push_back(root.Key);
        return k;
    };
    // With no current project a single root is shown; a current project adds the others after it,
    // in this order.
    EXPECT_EQ(keys(false), std::vector<std::string>{"PlcComnPrj"});
    EXPECT_EQ(keys(true), (std::vector<std::string>{"PlcComnPrj", "PlcHw", "PlcSw", "RirAzo", "PlcDoc"}));
}

TEST(OptionTreeHandles, StaleHandlesFindNothing) {
    struct Tree : IKvOptionTree {
        ULONG AddNode(ULONG, const std::string&, ULONG) override { return 1; }
        ULONG FindNodeWithData(ULONG) override { return 0; }
        void SetNodeImages(ULONG, int, int) override {}
    } tree;
    // A tree is looked up by number instead of by pointer, so once it is unregistered a caller
    // holding the old handle gets nullptr rather than a dead object. Handle 0 finds nothing
    // either.
    const ULONG handle = RegisterOptionTree(&tree);
    EXPECT_EQ(FindOptionTree(handle), &tree);
    UnregisterOptionTree(handle);
    EXPECT_EQ(FindOptionTree(handle), nullptr);
    EXPECT_EQ(FindOptionTree(0), nullptr);
}

} // namespace
