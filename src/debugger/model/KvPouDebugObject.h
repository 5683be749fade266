// One level of the instance path a POU inspector watches: the instance (or, for a function call, the
// function) entered through a call instruction, and the symbol-manager records it resolves to.
#pragma once

#include <cstdint>
#include <string>

// The call that makes one instance of the inspector's tree: the calling unit's call-tree index (-1 the
// root) and the index of its call. A path runs from the chosen instance up to the root.
struct KvContextTreeCall {
    std::int32_t CallingNode = -1;
    std::int32_t Call = -1;
};

class KvPouDebugObject {
public:
    KvPouDebugObject() = default;
    // callSite: linked trace reference of the call instruction (0 none).
    KvPouDebugObject(std::string name, int node, std::uint32_t callSite)
        : m_Name(std::move(name)), m_nNode(node), m_ptiCallSite(callSite) {}

    // "__INSTANCE__" + name for a function call (its instance data), else empty.
    std::string GetInstanceName() const { return m_bFunction ? "__INSTANCE__" + m_Name : std::string(); }

    std::string m_Name;
    std::int32_t m_nNode = -1;
    std::int32_t m_nInstanceRecord = 0;
    std::int32_t m_nTypeRecord = 0;
    std::uint32_t m_ptiCallSite = 0;
    bool m_bFunction = false;
    bool m_bSystem = false;
    bool m_bGlobal = false;
};
