// The component tree from the install script's node lines: install-type presets, toggling, the
// selection and the script's errors.
#include "setup/EKvSetupError.h"
#include "setup/KvComponentTree.h"

#include <gtest/gtest.h>

namespace {

const char* const kScript = R"([KorvelInstallScript]
Version="Korvel","1.2.3"
[/KorvelInstallScript]
[NodeDescription]
; section, caption, typical, minimal, hint
Node="Base_Files","Korvel",1,1,"Always installed"
Node="Environment","Environment",1,1,"The IDE"
Node="Help_CZ","#Czech help",1,0,"Help in Czech"
Node="Help_EN","#English help",0,0,"Help in English"
Node="","Examples",1,0,"Groups only"
Node="Demo","#Demo",0,1,"A demo group"
Node="Tools","Tools",0,0,"Extra tools"
[/NodeDescription]
)";

KvComponentTree Built(int type, const std::string& script = kScript) {
    KvComponentTree tree;
    tree.BuildTreeFromText(script, type);
    return tree;
}

std::vector<int> Selected(const KvComponentTree& tree) {
    const InstallSelection s = tree.GetSelection();
    std::vector<int> nodes;
    for (int n = 0; n <= InstallSelection::kMaxNode; ++n)
        if (s.Contains(n))
            nodes.push_back(n);
    return nodes;
}

int ErrorOf(const std::string& script) {
    try {
        Built(KvComponentTree::Typical, script);
    } catch (const EKvSetupError& e) {
        return e.TextId();
    }
    return 0;
}

} // namespace

TEST(ComponentTree, NodesHangUnderTheRootAndTheLastTopLevelNode) {
    const KvComponentTree tree = Built(KvComponentTree::Typical);
    ASSERT_EQ(tree.GetNodeCount(), 7);
    EXPECT_EQ(tree.GetParent(0), -1);
    const int parents[] = {-1, 0, 1, 1, 0, 4, 0};
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(tree.GetParent(n), parents[n]) << n;
    EXPECT_EQ(tree.GetNodeCaption(2), "Czech help");
    EXPECT_EQ(tree.GetNodeCaption(0), "Korvel");
    EXPECT_EQ(tree.GetNodeSection(2), "Help_CZ"); // the case kept
    EXPECT_EQ(tree.GetNodeHint(5), "A demo group");
    EXPECT_TRUE(tree.IsChildNode(5));
    EXPECT_FALSE(tree.IsChildNode(4));
    EXPECT_FALSE(tree.IsChildNode(0));
    EXPECT_TRUE(tree.HasChildNodes(1));
    EXPECT_FALSE(tree.HasChildNodes(0));
    EXPECT_FALSE(tree.HasChildNodes(6));
    // A grouping node: it can be ticked, it counts for its children, it runs nothing.
    EXPECT_FALSE(tree.HasSection(4));
    EXPECT_TRUE(tree.HasSection(5));
}

TEST(ComponentTree, InstallTypesPresetTheTicks) {
    struct Case {
        int type;
        std::vector<int> selected;
    } const cases[] = {
        {KvComponentTree::Typical, {0, 1, 2, 4}},
        {KvComponentTree::Custom, {0, 1, 2, 4}},
        {KvComponentTree::Minimal, {0, 1}}, // Demo is ticked, but its component is not
        {KvComponentTree::Full, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        const KvComponentTree tree = Built(c.type);
        EXPECT_EQ(Selected(tree), c.selected) << "type " << c.type;
        for (int n = 1; n < tree.GetNodeCount(); ++n)
            EXPECT_EQ(tree.GetStateImage(n), tree.IsTicked(n) ? 2 : 1) << n;
        EXPECT_EQ(tree.GetStateImage(0), KvComponentTree::NoImage);
    }
}

TEST(ComponentTree, TogglingFollowsTheChildren) {
    KvComponentTree tree = Built(KvComponentTree::Custom);
    // Unticking the only ticked child unticks its component.
    tree.ToggleNode(2);
    EXPECT_FALSE(tree.IsTicked(2));
    EXPECT_FALSE(tree.IsTicked(1));
    EXPECT_EQ(tree.GetStateImage(1), KvComponentTree::Unticked);
    // Ticking a child of an unticked component ticks the component; the other child stays off.
    tree.ToggleNode(3);
    EXPECT_TRUE(tree.IsTicked(3));
    EXPECT_TRUE(tree.IsTicked(1));
    EXPECT_FALSE(tree.IsTicked(2));
    EXPECT_EQ(tree.GetStateImage(1), KvComponentTree::PartlyTicked);
    // Ticking a component none of whose children is ticked ticks them all.
    tree.ToggleNode(6);
    tree.ToggleNode(4);
    EXPECT_FALSE(tree.IsTicked(4));
    tree.ToggleNode(5); // Demo ticks its parent
    tree.ToggleNode(5); // and unticking it, the only ticked one, unticks it again
    EXPECT_FALSE(tree.IsTicked(4));
    tree.ToggleNode(4);
    EXPECT_TRUE(tree.IsTicked(5));
    EXPECT_EQ(tree.GetStateImage(4), KvComponentTree::Ticked);
    // Unticking a component keeps its children's marks; they are not installed then.
    tree.ToggleNode(1);
    EXPECT_TRUE(tree.IsTicked(3));
    EXPECT_EQ(Selected(tree), (std::vector<int>{0, 4, 5, 6}));
    // The root cannot be toggled and is always selected.
    tree.ToggleNode(0);
    EXPECT_EQ(Selected(tree).front(), 0);
}

TEST(ComponentTree, OnlyTheSameTypeKeepsTheMarks) {
    KvComponentTree tree;
    tree.BuildTreeFromText(kScript, KvComponentTree::Custom);
    tree.ToggleNode(6);
    tree.BuildTreeFromText(kScript, KvComponentTree::Custom);
    EXPECT_TRUE(tree.IsTicked(6));
    tree.BuildTreeFromText(kScript, KvComponentTree::Typical);
    EXPECT_FALSE(tree.IsTicked(6));
}

TEST(ComponentTree, NodesAbove1024AreNeverSelected) {
    std::string script = "[KorvelInstallScript]\n[/KorvelInstallScript]\n[NodeDescription]\n";
    for (int n = 0; n < 1030; ++n)
        script += "Node=\"s" + std::to_string(n) + "\",\"n\",1,1,\"\"\n";
    script += "[/NodeDescription]\n";
    const KvComponentTree tree = Built(KvComponentTree::Full, script);
    ASSERT_EQ(tree.GetNodeCount(), 1030);
    const std::vector<int> selected = Selected(tree);
    EXPECT_EQ(selected.size(), 1025u);
    EXPECT_EQ(selected.back(), 1024);
}

TEST(ComponentTree, AHashNodeBeforeAnyComponentBecomesOne) {
    const KvComponentTree tree = Built(KvComponentTree::Typical, R"([KorvelInstallScript]
[/KorvelInstallScript]
[NodeDescription]
Node="","Root",1,1,""
Node="a","#Early",1,1,""
Node="b","#Child",1,1,""
Node="c","",1,1,""
Node="d","Short"
[/NodeDescription]
)");
    ASSERT_EQ(tree.GetNodeCount(), 5);
    EXPECT_EQ(tree.GetParent(1), 0);
    EXPECT_EQ(tree.GetNodeCaption(1), "Early");
    EXPECT_EQ(tree.GetParent(2), 1);
    // An empty caption stays empty; a short line gives empty values and the next line is still read.
    EXPECT_EQ(tree.GetParent(3), 0);
    EXPECT_EQ(tree.GetNodeSection(4), "d");
    EXPECT_FALSE(tree.IsTicked(4));
}

TEST(ComponentTree, ScriptErrorsAndBadNodeNumbers) {
    EXPECT_EQ(ErrorOf("[NodeDescription]\nNode=\"a\",\"b\",1,1,\"\"\n[/NodeDescription]\n"), 32);
    EXPECT_EQ(ErrorOf("[KorvelInstallScript]\n[/KorvelInstallScript]\n"), 33);
    EXPECT_EQ(
        ErrorOf("[KorvelInstallScript]\n[/KorvelInstallScript]\n[NodeDescription]\n[/NodeDescription]\n"),
        34);
    const KvComponentTree tree = Built(KvComponentTree::Typical);
    for (int bad : {-1, 7, 5000}) {
        try {
            tree.GetNodeCaption(bad);
            ADD_FAILURE() << bad;
        } catch (const EKvSetupError& e) {
            EXPECT_EQ(e.TextId(), 35);
        }
    }
}
