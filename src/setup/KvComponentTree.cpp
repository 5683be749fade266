/*
 * Reads the "Node" entries of a setup script into a tree of components that can be ticked, at most
 * two levels below the root. The nodes lie in one vector in script order; a node's index is its
 * number, and parents and children refer to each other by it. ToggleNode keeps the ticks of a
 * component and its children in step and then refreshes the images, while GetSelection turns the
 * ticks into the set of numbers to install. The tree has to be built first, as the queries throw
 * on a number it doesn't hold.
 */
#include "KvComponentTree.h"

#include "EKvSetupError.h"
#include "KvScriptReading.h"

#include "kvutils/SectionFileTokenizer.h"

using namespace setup;

void KvComponentTree::BuildTree(int installType) {
    // For the type already built the tree stays as it is, with the ticks changed since; another
    // type reads the script again and starts from its own ticks.
    if (installType == m_nBuiltType)
        return;
    SectionFileTokenizer script;
    script.Open(m_ScriptFile.c_str());
    Build(script, installType);
}

void KvComponentTree::BuildTreeFromText(const std::string& text, int installType) {
    if (installType == m_nBuiltType)
        return;
    SectionFileTokenizer script;
    script.OpenText(text.data(), text.size());
    Build(script, installType);
}

void KvComponentTree::Build(SectionFileTokenizer& script, int installType) {
    m_nBuiltType = installType;
    SetScriptMode(script);
    if (!script.CheckHeader(kScriptHeader))
        throw EKvSetupError(kNoHeader);
    if (!script.OpenSection("NodeDescription"))
        throw EKvSetupError(kNoNodeDescription);
    if (!script.FindKey("Node", false))
        throw EKvSetupError(kNoNode);

    m_Nodes.clear();
    int topLevel = -1;
    StreamTokenizer* tokens = script.GetTokenizer();
    do {
        Node node;
        // Lower-case mode is off only while the values are read, so that section, caption and hint
        // keep their capitals. The order of the five reads is the order of the lines in the
        // script.
        tokens->LowerCaseMode(false);
        node.Section = ReadLineValue(script);
        node.Caption = ReadLineValue(script);
        const bool typical = ReadLineFlag(script);
        const bool minimal = ReadLineFlag(script);
        node.Hint = ReadLineValue(script);
        tokens->LowerCaseMode(true);
        // Full ignores both flags, and a type other than Minimal and Full goes by the typical one.
        node.Ticked = installType == Minimal ? minimal : installType == Full ? true : typical;

        const int number = static_cast<int>(m_Nodes.size());
        // The first node is the root: it gets no parent or image and is in no child list. The
        // continue still runs the loop's condition, which moves on to the next node.
        if (number == 0) {
            m_Nodes.push_back(std::move(node));
            continue;
        }
        // A "#" node before any top-level node has no component to hang under: it becomes one.
        const bool child = !node.Caption.empty() && node.Caption[0] == '#' && topLevel > 0;
        // With captions "Root", "A", "#B", "C", node 2 hangs under 1, and nodes 1 and 3 under the
        // root.
        node.Parent = child ? topLevel : 0;
        node.Image = node.Ticked ? Ticked : Unticked;
        m_Nodes[static_cast<std::size_t>(node.Parent)].Children.push_back(number);
        if (!child)
            topLevel = number;
        m_Nodes.push_back(std::move(node));
    } while (script.FindKey("Node", false));
}

const KvComponentTree::Node& KvComponentTree::At(int node) const {
    if (node < 0 || node >= GetNodeCount())
        throw EKvSetupError(kBadNodeNumber);
    return m_Nodes[static_cast<std::size_t>(node)];
}

bool KvComponentTree::AnyChildTicked(const Node& node) const {
    for (int c : node.Children)
        if (m_Nodes[static_cast<std::size_t>(c)].Ticked)
            return true;
    return false;
}

void KvComponentTree::GetSelection(InstallSelection& selection) const {
    selection.Clear();
    // The root belongs to every selection, whatever its tick.
    selection.Include(0);
    const int count = GetNodeCount();
    for (int n = 1; n < count && n <= InstallSelection::kMaxNode; ++n) {
        const Node& node = m_Nodes[static_cast<std::size_t>(n)];
        // A ticked child under an unticked parent is left out. This happens because unticking a
        // component doesn't touch its children's ticks.
        if (node.Ticked && (node.Parent == 0 || m_Nodes[static_cast<std::size_t>(node.Parent)].Ticked))
            selection.Include(n);
    }
}

void KvComponentTree::ToggleNode(int n) {
    if (n <= 0 || n >= GetNodeCount())
        return;
    Node& node = m_Nodes[static_cast<std::size_t>(n)];
    node.Ticked = !node.Ticked;
    // Only a component with no ticked child ticks them all; otherwise the earlier choice among its
    // children comes back.
    if (node.Ticked && !node.Children.empty() && !AnyChildTicked(node))
        for (int c : node.Children)
            m_Nodes[static_cast<std::size_t>(c)].Ticked = true;
    // Clearing the last ticked child clears the parent, and ticking a child ticks it. Clearing one
    // of several leaves the parent as it was.
    if (node.Parent > 0) {
        Node& parent = m_Nodes[static_cast<std::size_t>(node.Parent)];
        if (!AnyChildTicked(parent))
            parent.Ticked = false;
        else if (node.Ticked)
            parent.Ticked = true;
    }
    UpdateStateImages(n);
}

void KvComponentTree::UpdateStateImages(int n) {
    Node& node = m_Nodes[static_cast<std::size_t>(n)];
    if (!node.Children.empty()) {
        if (node.Ticked) {
            bool anyUnticked = false;
            // The children's images are set again too, since ToggleNode may just have ticked them
            // all. Two ticked children out of three make the parent PartlyTicked.
            for (int c : node.Children) {
                Node& child = m_Nodes[static_cast<std::size_t>(c)];
                child.Image = child.Ticked ? Ticked : Unticked;
                anyUnticked = anyUnticked || !child.Ticked;
            }
            node.Image = anyUnticked ? PartlyTicked : Ticked;
        } else {
            node.Image = Unticked;
        }
    } else {
        node.Image = node.Ticked ? Ticked : Unticked;
    }
    // The parent's image depends on this tick, so the refresh climbs; it stops at a top-level
    // node, whose parent is 0.
    if (node.Parent > 0)
        UpdateStateImages(node.Parent);
}

bool KvComponentTree::IsChildNode(int node) const {
    const Node& n = At(node);
    return n.Parent > 0;
}

bool KvComponentTree::HasChildNodes(int node) const {
    const Node& n = At(node);
    // The root does list the top-level nodes as children, but is reported as having none.
    return node != 0 && !n.Children.empty();
}

bool KvComponentTree::HasSection(int node) const {
    return !At(node).Section.empty();
}

std::string KvComponentTree::GetNodeCaption(int node) const {
    const Node& n = At(node);
    // The "#" only marks a child in the script: "#Help" is shown as "Help". The root's caption is
    // returned unchanged.
    if (node != 0 && !n.Caption.empty() && n.Caption[0] == '#')
        return n.Caption.substr(1);
    return n.Caption;
}

std::string KvComponentTree::GetNodeSection(int node) const {
    return At(node).Section;
}
std::string KvComponentTree::GetNodeHint(int node) const {
    return At(node).Hint;
}
bool KvComponentTree::IsTicked(int node) const {
    return At(node).Ticked;
}
int KvComponentTree::GetStateImage(int node) const {
    return At(node).Image;
}
int KvComponentTree::GetParent(int node) const {
    return At(node).Parent;
}
