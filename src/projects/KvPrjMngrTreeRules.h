// The rules of the project manager's tree that need no window: the holders in the order they
// registered, the keys of the expanded nodes, the search by key and the fixed root nodes of the
// holder without a page.
#pragma once

#include "platform/win/WinTypes.h"

#include <span>
#include <string>
#include <vector>

// Holders are asked for their nodes in registration order and unbound from the last one back.
class KvPrjMngrHolderList {
public:
    void Append(ULONG holder) { m_Holders.push_back(holder); }
    // Removes the first entry equal to the holder; false for an unknown one.
    bool Remove(ULONG holder);
    bool Contains(ULONG holder) const;
    bool Empty() const { return m_Holders.empty(); }
    ULONG Last() const { return m_Holders.empty() ? 0 : m_Holders.back(); }
    const std::vector<ULONG>& Items() const { return m_Holders; }

private:
    std::vector<ULONG> m_Holders;
};

// A node of the tree as the rules see it, in tree order.
struct KvTreeNodeKey {
    std::string Key;
    bool Expanded = false;
};

// The keys of the expanded nodes that have one, in tree order.
std::vector<std::string> ExpandedNodeKeys(const std::vector<KvTreeNodeKey>& nodes);
// The first node in tree order whose key equals the name exactly (case counts); -1 when none.
int SearchNodeKey(const std::vector<KvTreeNodeKey>& nodes, const std::string& name);

// The root nodes of the holder without a page, in registration order.
struct KvInvisibleRoot {
    const char* Key;
    int CaptionId;
    bool Always; // shown without a current project too
};
std::span<const KvInvisibleRoot> InvisibleHolderRoots();
// The roots shown now.
std::vector<KvInvisibleRoot> ShownInvisibleRoots(bool projectCurrent);
