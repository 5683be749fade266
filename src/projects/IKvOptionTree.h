// The project manager's option tree as its holders fill it. The window hands out a handle of the
// tree (GetTree); a holder of this process finds the tree behind it and appends its nodes, each
// carrying a node cookie of the project manager.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class IKvOptionTree {
public:
    virtual ~IKvOptionTree() = default;
    // The node's data: the node cookie it carries; 0 for a node that is not (or no longer) there, and
    // from a tree that keeps no data.
    virtual ULONG NodeData(ULONG) { return 0; }
    // Appends a node below the parent node (0: at the top level); answers the new node, never 0.
    virtual ULONG AddNode(ULONG parentNode, const std::string& text, ULONG nodeCookie) = 0;
    // The first node in tree order whose data is the cookie, 0 when none.
    virtual ULONG FindNodeWithData(ULONG nodeCookie) = 0;
    // A node's picture and state picture: positions in the window's node and node-state images (the
    // ones added through AddBitmap / AddIcon), -1 for none. Shown once a list is the tree's.
    virtual void SetNodeImages(ULONG node, int imageIndex, int stateIndex) = 0;
};

// The tree behind a handle; null for a handle that is not (or no longer) a tree.
ULONG RegisterOptionTree(IKvOptionTree* tree);
void UnregisterOptionTree(ULONG handle);
IKvOptionTree* FindOptionTree(ULONG handle);
