// The set of component node numbers to install: 0 to 1024, one bit each (129 bytes). A number outside
// that range is never a member.
#pragma once

#include <bitset>

class InstallSelection {
public:
    static constexpr int kMaxNode = 1024;

    void Clear() { m_Bits.reset(); }
    void Include(int node) {
        if (node >= 0 && node <= kMaxNode)
            m_Bits.set(static_cast<std::size_t>(node));
    }
    bool Contains(int node) const {
        return node >= 0 && node <= kMaxNode && m_Bits.test(static_cast<std::size_t>(node));
    }
    bool operator==(const InstallSelection& other) const { return m_Bits == other.m_Bits; }

private:
    std::bitset<kMaxNode + 1> m_Bits;
};
