// The install script's component tree: whatever the bytes, a built tree for every install type keeps
// its shape (children one level below a top-level node), toggling any node keeps it, and the selection
// holds the root and only nodes whose component is selected.
#include "FuzzSupport.h"

#include "setup/EKvSetupError.h"
#include "setup/KvComponentTree.h"

#include <string>

namespace {

void CheckTree(const KvComponentTree& tree) {
    const int count = tree.GetNodeCount();
    KORVEL_FUZZ_CHECK(count >= 1);
    KORVEL_FUZZ_CHECK(tree.GetParent(0) == -1);
    for (int n = 1; n < count; ++n) {
        const int parent = tree.GetParent(n);
        KORVEL_FUZZ_CHECK(parent >= 0 && parent < n);
        KORVEL_FUZZ_CHECK(parent == 0 || tree.GetParent(parent) == 0);
        KORVEL_FUZZ_CHECK(tree.IsChildNode(n) == (parent != 0));
        const int image = tree.GetStateImage(n);
        KORVEL_FUZZ_CHECK(image >= KvComponentTree::Unticked && image <= KvComponentTree::PartlyTicked);
    }
    const InstallSelection selection = tree.GetSelection();
    KORVEL_FUZZ_CHECK(selection.Contains(0));
    for (int n = 1; n < count && n <= InstallSelection::kMaxNode; ++n)
        if (selection.Contains(n))
            KORVEL_FUZZ_CHECK(tree.IsTicked(n) && selection.Contains(tree.GetParent(n)));
    try {
        tree.GetNodeCaption(count);
        KORVEL_FUZZ_CHECK(false);
    } catch (const EKvSetupError& e) {
        KORVEL_FUZZ_CHECK(e.TextId() == KvComponentTree::kBadNodeNumber);
    }
}

} // namespace

KORVEL_FUZZ_TARGET {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int type = KvComponentTree::Typical; type <= KvComponentTree::Custom; ++type) {
        KvComponentTree tree;
        try {
            tree.BuildTreeFromText(text, type);
        } catch (const EKvSetupError& e) {
            KORVEL_FUZZ_CHECK(e.TextId() >= KvComponentTree::kNoHeader &&
                              e.TextId() <= KvComponentTree::kNoNode);
            continue;
        }
        CheckTree(tree);
        // The user's clicks, a bounded number of them.
        const int count = tree.GetNodeCount();
        for (int i = 0; i < count && i < 64; ++i) {
            tree.ToggleNode(static_cast<int>(data[static_cast<std::size_t>(i) % size]) % count);
            CheckTree(tree);
        }
    }
    return 0;
}
