// The colours of one panel line: a foreground and a background colour (0x00BBGGRR) per column.
#pragma once

#include "kvutils/KvTPtrCollection.h"

#include <cstdint>
#include <cstring>
#include <vector>

inline constexpr std::uint32_t PanelSilver = 0xC0C0C0;
inline constexpr std::uint32_t PanelBlack = 0x000000;
inline constexpr std::uint32_t PanelWhite = 0xFFFFFF;
inline constexpr std::uint32_t PanelRed = 0x0000FF;

class KvTarnPanelColorLine {
public:
    // count columns, silver on black.
    explicit KvTarnPanelColorLine(int count);

    int GetCount() const { return static_cast<int>(m_Foreground.size()); }
    // Column from 0; a column the line does not hold reads as 0.
    std::uint32_t GetForeground(int column) const;
    std::uint32_t GetBackground(int column) const;

    // Columns first .. first+n-1 (first from 0) take the two colours; the line grows first when they
    // reach beyond it, the new columns silver on black. Throws std::runtime_error when the buffers
    // cannot grow; the line then keeps its old buffers.
    void SetColors(int first, std::uint32_t foreground, int n, std::uint32_t background);
    // Grows to count columns (silver on black); never shrinks.
    void Grow(int count);

private:
    std::vector<std::uint32_t> m_Foreground;
    std::vector<std::uint32_t> m_Background;
};

class KvTarnPanelColorLineCollection : public KvTPtrCollection<KvTarnPanelColorLine> {
public:
    KvTarnPanelColorLineCollection() : KvTPtrCollection<KvTarnPanelColorLine>(64, 64, true) {}
    const char* GetStoredClassName() const override { return "KvTarnPanelColorLineCollection"; }

    // Appends every line of other, in order; other is left empty.
    void TakeAllFrom(KvTarnPanelColorLineCollection& other) {
        if (&other == this)
            return;
        for (int i = 0; i < other.m_nCount; ++i)
            InsertAt(m_nCount, other.m_pData[i]);
        std::memset(other.m_pData, 0,
                    sizeof(KvTarnPanelColorLine*) * static_cast<std::size_t>(other.m_nCount));
        other.m_nCount = 0;
    }
};
