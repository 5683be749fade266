// The tree of installable components, built from the section "NodeDescription" of the install script:
// a root that is always installed, top-level components under it and their children ("#" captions).
// The install type presets the tick marks; the user toggles them (Custom) and the selection follows.
// Nodes are numbered in line order from 0, the root.
#pragma once

#include "InstallSelection.h"

#include <string>
#include <vector>

class SectionFileTokenizer;

class KvComponentTree {
public:
    enum InstallType { Typical = 0, Minimal = 1, Full = 2, Custom = 3 };
    // The check-box images: none (the root), empty, ticked, partly ticked.
    enum StateImage { NoImage = 0, Unticked = 1, Ticked = 2, PartlyTicked = 3 };

    // Setup texts of the errors raised (EKvSetupError).
    static constexpr int kNoHeader = 32;
    static constexpr int kNoNodeDescription = 33;
    static constexpr int kNoNode = 34;
    static constexpr int kBadNodeNumber = 35;

    void SetScriptFile(const std::string& path) { m_ScriptFile = path; }
    const std::string& GetScriptFile() const { return m_ScriptFile; }

    // Builds the tree for the install type unless the last build had the same type. Raises
    // EKvSetupError 32 (no header), 33 (no "NodeDescription") or 34 (no "Node" line); the type is
    // stored already then.
    void BuildTree(int installType);
    // The same over a script held in memory.
    void BuildTreeFromText(const std::string& script, int installType);

    int GetNodeCount() const { return static_cast<int>(m_Nodes.size()); }
    void GetSelection(InstallSelection& selection) const;
    InstallSelection GetSelection() const {
        InstallSelection s;
        GetSelection(s);
        return s;
    }

    // The user's click, space or double click on a node; nothing for the root.
    void ToggleNode(int node);

    // Queries by node number; a number outside the tree raises EKvSetupError 35.
    bool IsChildNode(int node) const;
    bool HasChildNodes(int node) const;
    bool HasSection(int node) const;
    std::string GetNodeCaption(int node) const; // the text shown, without a leading "#"
    std::string GetNodeSection(int node) const;
    std::string GetNodeHint(int node) const;
    bool IsTicked(int node) const;
    int GetStateImage(int node) const;
    int GetParent(int node) const; // -1 for the root

private:
    struct Node {
        std::string Section;
        std::string Caption; // as written, "#" included
        std::string Hint;
        bool Ticked = false;
        int Parent = -1;
        std::vector<int> Children;
        int Image = NoImage;
    };

    void Build(SectionFileTokenizer& script, int installType);
    const Node& At(int node) const;
    bool AnyChildTicked(const Node& node) const;
    void UpdateStateImages(int node);

    std::string m_ScriptFile;
    int m_nBuiltType = -1;
    std::vector<Node> m_Nodes;
};
