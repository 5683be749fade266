// Plain geometry of the docking rules: rectangles in one coordinate system and the alignment a drop
// zone gives. Kept free of Qt so the rules are tested and fuzzed headless.
#pragma once

#include <cstdint>

struct KvDockRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    std::int32_t Width() const { return Right - Left; }
    std::int32_t Height() const { return Bottom - Top; }
    // The left and top edges are inside, the right and bottom edges outside.
    bool Contains(std::int32_t x, std::int32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool operator==(const KvDockRect&) const = default;
};

// Where a dropped window goes beside its target.
enum class KvDockAlign { None, Left, Top, Right, Bottom, Client };
