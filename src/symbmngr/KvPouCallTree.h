// What the library header needs of the compiler's POU call tree: the nodes a node calls.
#pragma once

#include <string>
#include <vector>

class KvPouCallTree {
public:
    virtual ~KvPouCallTree() = default;
    // The names of the nodes that the named node calls, in call order; false when there is no such
    // node.
    virtual bool GetCalledNodes(const std::string& nodeName, std::vector<std::string>& calledNodes) const = 0;
};
