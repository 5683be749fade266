/*
 * Holds the project manager's tree logic that works on plain data: the holder list, key lookups,
 * the fixed root nodes and a table of live option trees. Trees are handed out as handles, and
 * FindOptionTree turns a handle back into a pointer as long as it is registered.
 */
#include "KvPrjMngrTreeRules.h"
#include "IKvOptionTree.h"

#include "platform/win/LiveHandleTable.h"

#include <algorithm>
#include <array>

// Append does not check for duplicates, so a holder added twice is still contained after one
// removal.
bool KvPrjMngrHolderList::Remove(ULONG holder) {
    const auto at = std::find(m_Holders.begin(), m_Holders.end(), holder);
    if (at == m_Holders.end())
        return false;
    m_Holders.erase(at);
    return true;
}

bool KvPrjMngrHolderList::Contains(ULONG holder) const {
    return std::find(m_Holders.begin(), m_Holders.end(), holder) != m_Holders.end();
}

std::vector<std::string> ExpandedNodeKeys(const std::vector<KvTreeNodeKey>& nodes) {
    std::vector<std::string> keys;
    for (const KvTreeNodeKey& node : nodes)
        if (node.Expanded && !node.Key.empty())
            keys.push_back(node.Key);
    return keys;
}

int SearchNodeKey(const std::vector<KvTreeNodeKey>& nodes, const std::string& name) {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].Key == name)
            return static_cast<int>(i);
    return -1;
}

// The span points into a static array and stays valid for the whole run.
std::span<const KvInvisibleRoot> InvisibleHolderRoots() {
    static constexpr std::array<KvInvisibleRoot, 5> roots{{
        {"PlcComnPrj", 9200, true},
        {"PlcHw", 9202, false},
        {"PlcSw", 9203, false},
        {"RirAzo", 9204, false},
        {"PlcDoc", 9205, false},
    }};
    return roots;
}

// Without a current project only "PlcComnPrj" is returned; with one, all five roots in table
// order.
std::vector<KvInvisibleRoot> ShownInvisibleRoots(bool projectCurrent) {
    std::vector<KvInvisibleRoot> shown;
    for (const KvInvisibleRoot& root : InvisibleHolderRoots())
        if (root.Always || projectCurrent)
            shown.push_back(root);
    return shown;
}

namespace {
platform::LiveHandleTable<IKvOptionTree*>& Trees() {
    static platform::LiveHandleTable<IKvOptionTree*> table;
    return table;
}
} // namespace

ULONG RegisterOptionTree(IKvOptionTree* tree) { return Trees().Add(tree); }
void UnregisterOptionTree(ULONG handle) { Trees().Remove(handle); }
// The table stores plain pointers and does not own the trees, so a tree must be unregistered
// before it is destroyed. An unknown handle gives null.
IKvOptionTree* FindOptionTree(ULONG handle) {
    const auto found = Trees().Find(handle);
    return found ? *found : nullptr;
}
