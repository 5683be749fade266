/*
 * Builds the tree of instances called below one root call and translates between its nodes, source
 * positions, call addresses and name paths. Nodes and their data sit in two vectors and refer to
 * each other by index, with a parent added before its children. Build fills them depth first from
 * the call tree and the symbol tables; the finders then walk up by Parent or down by Children.
 * Lookups at the current level combine the bold path set by Highlight with the collection's level,
 * so the two have to be kept in step. Call lines and addresses are read from the trace on demand,
 * whereas name columns are remembered in the node data.
 */
#include "KvInstanceTree.h"

#include "KvPouDebugCollection.h"
#include "compiler/CompileResults.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/TraceClass.h"
#include "compiler/TraceReference.h"
#include "platform/win/KvAssert.h"
#include "symbmngr/EKvSymbolTable.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/SymbMngrResults.h"

#include <cstddef>
#include <strings.h>

namespace {

constexpr const char* kSource = "Ide\\PouInspectorText";

const KvSymbolRecord* Record(int id) {
    const KvSymbolTables* sm = GetSymbolTables();
    // Ids of 0 or below mean no symbol, so callers can pass a failed search result straight in and
    // get nullptr.
    return sm && id > 0 && id < sm->GetRecordCount() ? &sm->SymbolRecordAtAbs(id) : nullptr;
}

int ImageOfClass(int typeClass) {
    return typeClass == scProgram ? KvInstanceTree::kImageProgram
         : typeClass == scFunction ? KvInstanceTree::kImageFunction
         : typeClass == scFunctionBlock ? KvInstanceTree::kImageFunctionBlock
                                        : -1;
}

const TraceInfo* CallItem(const KvContextTreeDataObject& data) {
    const KvCalledPouObject* call = data.GetCallRecord();
    TraceClass* trace = GetTheTraceClass();
    // The call's trace reference has to go through LinkedTraceIndex before it can index the trace;
    // a call without a reference gives nullptr.
    return call && call->trace && trace ? trace->At(LinkedTraceIndex(call->trace)) : nullptr;
}

std::string UnitName(const KvPouNodeObject& node) {
    char name[256] = {};
    node.GetName(name, static_cast<int>(sizeof name));
    return name;
}

} // namespace

const KvCalledPouObject* KvContextTreeDataObject::GetCallRecord() const {
    KvPouNodeCollection* tree = GetThePouCallTree();
    // Build stores -1 as the calling node for calls made by the root; these are fetched with the
    // index GetCount(), one past the last ordinary unit.
    const KvPouNodeObject* caller = tree ? tree->At(Call.CallingNode < 0 ? tree->GetCount() : Call.CallingNode) : nullptr;
    return caller && Call.Call >= 0 && Call.Call < caller->GetCount() ? &caller->CallAt(Call.Call) : nullptr;
}

int KvContextTreeDataObject::GetCalledNode() const {
    const KvCalledPouObject* call = GetCallRecord();
    return call ? call->calledIndex : -1;
}

// Both vectors must be emptied together, since nodes hold indexes into the data. The instance name
// is left as it was.
void KvInstanceTree::Clear() {
    m_Nodes.clear();
    m_Data.clear();
    m_nSelected = -1;
}

int KvInstanceTree::AddNode(int parent, std::string text, int image, KvContextTreeDataObject data) {
    m_Data.push_back(std::move(data));
    KvInstanceTreeNode node;
    node.Text = std::move(text);
    node.Image = image;
    node.Parent = parent;
    node.Data = static_cast<int>(m_Data.size()) - 1;
    m_Nodes.push_back(std::move(node));
    const int index = static_cast<int>(m_Nodes.size()) - 1;
    // The parent is reached by index only after the push, because growing m_Nodes may move its
    // elements and would invalidate an earlier reference.
    if (parent >= 0)
        m_Nodes[static_cast<std::size_t>(parent)].Children.push_back(index);
    return index;
}

void KvInstanceTree::Build(const std::string& instanceName, int rootCall) {
    Clear();
    m_InstanceName = instanceName;
    KvPouNodeCollection* tree = GetThePouCallTree();
    // An invalid root call leaves an empty tree that already carries the new instance name.
    if (!tree || rootCall < 0 || rootCall >= tree->Root().GetCount())
        return;
    try {
        std::string text = instanceName;
        int image = -1, symbol = 0;
        // If the instance is unknown, the root shows the bare name without an image, and symbol
        // stays 0, which makes the level below skip its member search.
        if (const KvSymbolRecord* r = Record(KvPouDebugCollection::FindGlobalSymbol(instanceName))) {
            const std::string typeName = r->GetTypeName();
            text += " : " + typeName;
            symbol = KvPouDebugCollection::FindGlobalSymbol(typeName);
            if (const KvSymbolRecord* type = Record(symbol))
                image = ImageOfClass(type->m_nClass);
        }
        KvContextTreeDataObject root;
        root.Call = {-1, rootCall};
        // The root is added, highlighted and selected before the descent, so a symbol fault
        // further down still leaves a selected root.
        const int node = AddNode(-1, std::move(text), image, std::move(root));
        Highlight(node);
        m_nSelected = node;
        AddCalledInstances(node, tree->Root().CallAt(rootCall).calledIndex, symbol);
    } catch (const EKvSymbolTable&) {
        // The nodes added so far stay; the symbol manager's fault ends the build.
    }
}

// Adds one child to node for each usable call made by unit pou, then descends into the callee. The
// symbol is that of the unit's type and is where the instance names are searched as members; 0
// means it is not known.
void KvInstanceTree::AddCalledInstances(int node, int pou, int symbol) {
    KvPouNodeCollection* tree = GetThePouCallTree();
    const KvPouNodeObject* unit = tree && pou >= 0 && pou < tree->GetCount() ? tree->At(pou) : nullptr;
    const KvSymbolTables* sm = GetSymbolTables();
    if (!unit)
        return;
    for (int c = 0; c < unit->GetCount(); ++c) {
        const KvCalledPouObject& call = unit->CallAt(c);
        const KvPouNodeObject* callee = tree->At(call.calledIndex);
        // Skipped calls leave gaps, so a child's position may differ from its call index. That is
        // why the call index is stored in the node's data.
        if (call.nameOffset < 0 || !callee)
            continue;
        const int kind = KvPouDebugCollection::UnitClass(call.calledIndex);
        std::string text;
        int childSymbol = 0;
        // Function nodes are labelled with the unit's name alone instead of "instance : type",
        // taking the symbol table's spelling when there is a record.
        if (kind == scFunction) {
            text = UnitName(*callee);
            childSymbol = KvPouDebugCollection::FindGlobalSymbol(text);
            if (const KvSymbolRecord* r = Record(childSymbol))
                text = r->GetName();
        } else {
            const std::string instance = unit->GetCallInstanceName(c);
            text = instance + " : " + UnitName(*callee);
            HRESULT found = SM_E_NAME_NOT_FOUND;
            // Members of the calling type come first; the current scope is tried only when that
            // gives no positive id.
            if (sm && symbol > 0)
                found = sm->FindMember(symbol, instance.c_str());
            if (sm && found <= 0)
                found = sm->FindInCurrent(instance.c_str(), true);
            // A found record replaces the label built from the call tree, and its type becomes the
            // symbol for the next level's member search. Otherwise childSymbol stays 0 and the
            // next level relies on the current scope.
            if (const KvSymbolRecord* r = found > 0 ? Record(static_cast<int>(found)) : nullptr) {
                text = std::string(r->GetName()) + " : " + r->GetTypeName();
                childSymbol = KvPouDebugCollection::FindGlobalSymbol(r->GetTypeName());
            }
        }
        KvContextTreeDataObject data;
        data.Call = {pou, c};
        // A unit whose class is not known is drawn as a function block.
        const int child = AddNode(node, std::move(text), ImageOfClass(kind == scNone ? scFunctionBlock : kind),
                                  std::move(data));
        // A unit already on the way up (a recursive call) is not expanded again.
        if (!CallsOnPath(node, call.calledIndex))
            AddCalledInstances(child, call.calledIndex, childSymbol);
    }
}

// Tests node and its ancestors up to the root. AddCalledInstances passes the parent and not the
// new child, because the child itself calls pou and would match at once. If A calls B and B calls
// A, the second A therefore gets a node but no children.
bool KvInstanceTree::CallsOnPath(int node, int pou) const {
    for (int n = node; n >= 0; n = NodeAt(n).Parent)
        if (DataOf(n).GetCalledNode() == pou)
            return true;
    return false;
}

const KvInstanceTreeNode& KvInstanceTree::NodeAt(int node) const {
    return m_Nodes.at(static_cast<std::size_t>(node));
}

KvContextTreeDataObject& KvInstanceTree::DataOf(int node) {
    // The const overload holds the range checks; removing const is allowed because this object is
    // not const here.
    return const_cast<KvContextTreeDataObject&>(static_cast<const KvInstanceTree*>(this)->DataOf(node));
}

const KvContextTreeDataObject& KvInstanceTree::DataOf(int node) const {
    // Two indexes are checked: the node's own and the one it holds into m_Data.
    const bool has = node >= 0 && node < GetCount() && NodeAt(node).Data >= 0 &&
                     NodeAt(node).Data < static_cast<int>(m_Data.size());
    const KvContextTreeDataObject* ctdo = has ? &m_Data[static_cast<std::size_t>(NodeAt(node).Data)] : nullptr;
    KV_ASSERT(ctdo != NULL, kSource);
    return *ctdo;
}

int KvInstanceTree::GetImageIndex(int node) const {
    const int image = NodeAt(node).Image;
    // The image for a node with a condition follows directly after the plain one. A negative image
    // must not be shifted, or -1 would turn into 0 and look like a real index.
    return image < 0 ? image : image + (DataOf(node).Condition ? 1 : 0);
}

void KvInstanceTree::Highlight(int node) {
    // The old marks are cleared before the range check, so passing -1 simply removes the
    // highlight.
    for (KvInstanceTreeNode& n : m_Nodes)
        n.Bold = n.Coloured = false;
    if (node < 0 || node >= GetCount())
        return;
    m_Nodes[static_cast<std::size_t>(node)].Coloured = true;
    // Bold runs from the node up to the root, which leaves at most one bold child under any node.
    // GetCurrentLevelNode depends on that.
    for (int n = node; n >= 0; n = m_Nodes[static_cast<std::size_t>(n)].Parent)
        m_Nodes[static_cast<std::size_t>(n)].Bold = true;
}

bool KvInstanceTree::CanCollapse(int node) const {
    // The selected node and the bold path to the highlighted one have to stay open.
    return node >= 0 && node < GetCount() && node != m_nSelected && !NodeAt(node).Bold;
}

// The calls come innermost first, with the root's call last.
std::vector<KvContextTreeCall> KvInstanceTree::GetPath(int node) const {
    std::vector<KvContextTreeCall> path;
    for (int n = node; n >= 0 && n < GetCount(); n = NodeAt(n).Parent)
        path.push_back(DataOf(n).Call);
    return path;
}

// Goes down one bold child per level from the root, so level 0 is the root itself. The result is
// -1 when the level lies deeper than the bold path.
int KvInstanceTree::GetCurrentLevelNode(const KvPouDebugCollection* collection) const {
    if (!collection || m_Nodes.empty())
        return -1;
    int node = Root();
    for (int level = 0; level < collection->GetLevel(); ++level) {
        int bold = -1;
        for (int child : NodeAt(node).Children)
            if (NodeAt(child).Bold) {
                bold = child;
                break;
            }
        if (bold < 0)
            return -1;
        node = bold;
    }
    return node;
}

int KvInstanceTree::GetCallLine(int node) const {
    const TraceInfo* item = CallItem(DataOf(node));
    return item && item->sourceLine > 0 ? item->sourceLine : 0;
}

int KvInstanceTree::GetCallColumnOffset(int node, int line, const std::string& lineText, int column) {
    KvContextTreeDataObject& data = DataOf(node);
    // A column of -1 means not searched yet. The search runs once, so line and lineText matter
    // only on the first call and must then belong to the node's call; later calls reuse the stored
    // column and length.
    if (data.NameColumn == -1) {
        data.CallLine = line;
        const std::string name = CallNameOfNodeText(NodeAt(node).Text);
        data.NameLength = static_cast<int>(name.size());
        data.NameColumn = FindCallNameColumn(lineText, name);
    }
    return CallColumnOffset(data.NameColumn, data.NameLength, column);
}

int KvInstanceTree::Sibling(int node, int step) const {
    const int parent = NodeAt(node).Parent;
    // The root has no siblings.
    if (parent < 0)
        return -1;
    const std::vector<int>& children = NodeAt(parent).Children;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i] == node) {
            const long at = static_cast<long>(i) + step;
            return at >= 0 && at < static_cast<long>(children.size()) ? children[static_cast<std::size_t>(at)] : -1;
        }
    return -1;
}

// A sibling of -1 is never on the same line, so results of Sibling can be passed in unchecked.
bool KvInstanceTree::IsSameLine(int node, int sibling) const {
    return sibling >= 0 && GetCallLine(sibling) == GetCallLine(node);
}

int KvInstanceTree::GetCallNodeAtCaret(const KvPouDebugCollection* collection, int x, int y, int lineOffset,
                                       const LineText& lines) {
    const int level = GetCurrentLevelNode(collection);
    if (level < 0)
        return -1;
    const std::vector<int> children = NodeAt(level).Children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const int child = children[i];
        const int callLine = GetCallLine(child);
        // Stopping at the first call beyond the caret relies on the children being in ascending
        // line order. A child without a line also ends the search.
        if (callLine <= 0 || callLine > y + lineOffset)
            return -1;
        if (callLine != y + lineOffset)
            continue;
        const int next = i + 1 < children.size() ? children[i + 1] : -1;
        // The tests run from cheap to costly, and the text is searched only when the next call
        // shares the line. A positive offset hands the caret on to that next call, so the last
        // call on a line takes whatever the earlier ones refused.
        if (DataOf(child).NameColumn == 0 || !IsSameLine(child, next) ||
            GetCallColumnOffset(child, y, lines ? lines(y) : std::string(), x) <= 0)
            return child;
    }
    return -1;
}

bool KvInstanceTree::GetCallCaret(const KvPouDebugCollection* collection, int node, int lineOffset,
                                  const LineText& lines, int& column, int& line) {
    // Only direct children of the current level's node have a caret position, since the view shows
    // the source of that level.
    if (node < 0 || node >= GetCount() || NodeAt(node).Parent < 0 ||
        NodeAt(node).Parent != GetCurrentLevelNode(collection))
        return false;
    const int a = GetCallLine(node);
    if (a <= 0)
        return false;
    column = 1;
    line = a - lineOffset;
    KvContextTreeDataObject& data = DataOf(node);
    // The offset is measured from column 1, so an offset of -9 places the caret in column 10. The
    // search is made only if a column is already stored or a neighbouring call shares the line.
    if (data.NameColumn > 0 || IsSameLine(node, Sibling(node, -1)) || IsSameLine(node, Sibling(node, 1)))
        column = 1 - GetCallColumnOffset(node, line, lines ? lines(line) : std::string(), 1);
    else
        data.NameColumn = 0; // the only call on its line: no search needed
    return true;
}

int KvInstanceTree::FindChildByCallAddress(int node, std::uint32_t address) const {
    if (node < 0 || node >= GetCount())
        return -1;
    for (int child : NodeAt(node).Children)
        if (const TraceInfo* item = CallItem(DataOf(child)); item && item->address == address)
            return child;
    return -1;
}

int KvInstanceTree::FindNodeOfContext(const KvPouDebugCollection* collection, const KvInstanceContext& context) const {
    // Entry 0 is compared with the collection's own context and not with the tree, so a context
    // under another root call is refused here.
    if (!collection || m_Nodes.empty() || context.Count == 0 || context.Count > KvInstanceContext::MaxDepth ||
        collection->GetContext().Count == 0 || collection->GetContext().Addresses[0] != context.Addresses[0])
        return -1;
    // Each further entry goes down one level, so a count of 3 ends two levels below the root. An
    // entry of 0x204 selects the child whose call is at 0x200, and a miss ends the walk with -1.
    int node = Root();
    // The stack holds return addresses, 4 bytes behind the calls.
    for (std::uint32_t i = 1; i < context.Count && node >= 0; ++i)
        node = FindChildByCallAddress(node, context.Addresses[i] - 4);
    return node;
}

KvTreePath KvInstanceTree::GetTreePath(int currentLevelNode) const {
    KvTreePath path;
    // The root at index 0 is left out of the walk; it is represented by the closing entry with the
    // instance name and number 0.
    for (int n = currentLevelNode; n > 0 && n < GetCount(); n = NodeAt(n).Parent) {
        KvTreePathEntry entry{NodeAt(n).Text, 1};
        // Number counts equal texts from the left, starting at 1: among the siblings A, B, A the
        // last one becomes A with number 2.
        for (int sibling = Sibling(n, -1); sibling >= 0; sibling = Sibling(sibling, -1))
            if (NodeAt(sibling).Text == entry.Name)
                ++entry.Number;
        path.insert(path.begin(), std::move(entry));
    }
    path.push_back({m_InstanceName, 0});
    return path;
}

int KvInstanceTree::FindNodeByTreePath(const KvTreePath& path) const {
    int node = Root();
    // The last entry names the instance and is not matched, so a path with that entry alone yields
    // the root.
    for (std::size_t i = 0; node >= 0 && i + 1 < path.size(); ++i) {
        int found = -1;
        std::uint32_t seen = 0;
        for (int child : NodeAt(node).Children)
            if (strcasecmp(NodeAt(child).Text.c_str(), path[i].Name.c_str()) == 0 && ++seen == path[i].Number) {
                found = child;
                break;
            }
        node = found;
    }
    return node;
}

// Matches the entries from index to lastLevel by name and ignores their numbers, so it can still
// find a node after the count of equal calls has changed.
int KvInstanceTree::FindNodeByTreePathPrefix(int node, const KvTreePath& path, int lastLevel, int index) const {
    if (node < 0 || index < 0 || index > lastLevel || static_cast<std::size_t>(lastLevel) >= path.size())
        return -1;
    for (int child : NodeAt(node).Children) {
        if (strcasecmp(NodeAt(child).Text.c_str(), path[static_cast<std::size_t>(index)].Name.c_str()) != 0)
            continue;
        if (index == lastLevel)
            return child;
        // A failed descent moves on to the next child of the same name, so an early match without
        // the wanted children does not end the search.
        if (const int found = FindNodeByTreePathPrefix(child, path, lastLevel, index + 1); found >= 0)
            return found;
    }
    return -1;
}

int KvInstanceTree::FindNodeOrPrefix(const KvTreePath& path) const {
    if (const int node = FindNodeByTreePath(path); node >= 0)
        return node;
    // Retries without numbers, first at full depth and then one level shorter each time: four
    // entries give last = 2, 1, 0. The size is cast before subtracting, so an empty path starts at
    // -2 and skips the loop instead of wrapping round.
    for (int last = static_cast<int>(path.size()) - 2; last >= 0; --last)
        if (const int node = FindNodeByTreePathPrefix(Root(), path, last, 0); node >= 0)
            return node;
    // The root is not used as a fallback when even the first name has no match.
    return -1;
}
