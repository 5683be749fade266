// The instance tree of a POU inspector without its view: the root instance and, below every node, one
// node per unit call its unit makes, following the compiled program's static call tree. Each node has
// its text ("inst : type", or a function's name), image, bold and coloured flags and one data object.
// The tree also turns the inspected level into a path of names and finds its way back from such a path
// or from a controller call stack.
#pragma once

#include "KvCallColumn.h"
#include "KvFullBreakCondition.h"
#include "KvPouDebugObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KvCalledPouObject;
class KvPouDebugCollection;

// One node's data: the call that makes its instance, a break condition attached to it, and where its
// instance name stands in the call's line (searched once).
struct KvContextTreeDataObject {
    KvContextTreeCall Call;
    std::unique_ptr<KvFullBreakCondition> Condition;
    std::int32_t CallLine = -1;   // editor line last searched, -1 not searched
    std::int32_t NameColumn = -1; // -1 not searched, 0 not found, else the 1-based column
    std::int32_t NameLength = 0;

    // The call record in the compile results, or null.
    const KvCalledPouObject* GetCallRecord() const;
    // The call-tree index of the called unit, -1 for none.
    int GetCalledNode() const;
};

// One entry of a tree path: a node's text and its occurrence number among same-named siblings (1 the
// first); the last entry is the inspector's instance name with number 0.
struct KvTreePathEntry {
    std::string Name;
    std::uint32_t Number = 0;
    bool operator==(const KvTreePathEntry&) const = default;
};
using KvTreePath = std::vector<KvTreePathEntry>;

struct KvInstanceTreeNode {
    std::string Text;
    int Image = -1; // kind image: 4 program, 6 function block, 8 function; -1 none
    bool Bold = false;     // on the inspected path
    bool Coloured = false; // the inspected node
    int Parent = -1;
    int Data = -1; // index of its data object
    std::vector<int> Children;
};

class KvInstanceTree {
public:
    static constexpr int kImageProgram = 4, kImageFunctionBlock = 6, kImageFunction = 8;
    // The text of an editor line (1-based), for the call columns.
    using LineText = std::function<std::string(int line)>;

    void Clear();
    // BuildContextTree: the root instance (rootCall: its call among the root's calls) with every
    // instance below it; the root highlighted. instanceName is the inspector's. Names the symbol
    // manager does not know keep their plain texts; its exception ends the build of the rest.
    void Build(const std::string& instanceName, int rootCall);
    // The calls of the unit pou under the node, recursively; symbol: the symbol-manager record of
    // the node's type (0 none).
    void AddCalledInstances(int node, int pou, int symbol);

    int GetCount() const { return static_cast<int>(m_Nodes.size()); }
    int Root() const { return m_Nodes.empty() ? -1 : 0; }
    const KvInstanceTreeNode& NodeAt(int node) const;
    // The node's data object: missing is an internal check failure.
    KvContextTreeDataObject& DataOf(int node);
    const KvContextTreeDataObject& DataOf(int node) const;
    // The image drawn: the kind image, one more while the node holds a break condition.
    int GetImageIndex(int node) const;

    int GetSelected() const { return m_nSelected; }
    void Select(int node) { m_nSelected = node >= 0 && node < GetCount() ? node : -1; }
    // Every node from this one up to the root bold, this one also coloured; the others plain.
    void Highlight(int node);
    // Nodes on the inspected path and the selected node do not collapse.
    bool CanCollapse(int node) const;

    // From the chosen node up to the root, for KvPouDebugCollection::BuildForPath.
    std::vector<KvContextTreeCall> GetPath(int node) const;
    // The node of the collection's selected level (followed through the bold children), -1 for none.
    int GetCurrentLevelNode(const KvPouDebugCollection* collection) const;
    // The source (file) line of the node's call, 0 for none.
    int GetCallLine(int node) const;
    // The caret column relative to the node's instance name in the line (searched once): 0 inside
    // it, negative before it, positive behind it.
    int GetCallColumnOffset(int node, int line, const std::string& lineText, int column);
    // The call of the current level under the caret (column x, editor line y), -1 for none.
    int GetCallNodeAtCaret(const KvPouDebugCollection* collection, int x, int y, int lineOffset,
                           const LineText& lines);
    // Where a click on the node puts the caret (column, editor line): only for a call of the current
    // level with a source line. Its instance name's column when another call shares the line, else 1.
    bool GetCallCaret(const KvPouDebugCollection* collection, int node, int lineOffset, const LineText& lines,
                      int& column, int& line);
    // The node of a break's call stack (addresses relative to the code base, return addresses below
    // the first), -1 for none.
    int FindNodeOfContext(const KvPouDebugCollection* collection, const KvInstanceContext& context) const;
    // The direct child whose call instruction is at the address, -1 for none.
    int FindChildByCallAddress(int node, std::uint32_t address) const;

    KvTreePath GetTreePath(int currentLevelNode) const;
    int FindNodeByTreePath(const KvTreePath& path) const;
    // Depth-first: the node whose names from index down to lastLevel match the path's (numbers not
    // compared), -1 for none.
    int FindNodeByTreePathPrefix(int node, const KvTreePath& path, int lastLevel, int index) const;
    // The node of the path, else of its longest matching prefix; -1 for none. The caller switches to it.
    int FindNodeOrPrefix(const KvTreePath& path) const;

    const std::string& GetInstanceName() const { return m_InstanceName; }

private:
    int AddNode(int parent, std::string text, int image, KvContextTreeDataObject data);
    bool IsSameLine(int node, int sibling) const;
    // Whether the unit is the called unit of the node or of one above it.
    bool CallsOnPath(int node, int pou) const;
    int Sibling(int node, int step) const;

    std::vector<KvInstanceTreeNode> m_Nodes; // in display order: a node before its children
    std::vector<KvContextTreeDataObject> m_Data;
    std::string m_InstanceName;
    int m_nSelected = -1;
};
