// Zero-filled blocks of plain bytes for growable stores. A large block is a mapping of its own: it
// grows by remapping its pages, so nothing is copied and the new pages cost nothing until used.
#pragma once

#include <cstddef>

// A zeroed block of `bytes` (more than 0), or nullptr.
void* KvBlockAllocate(std::size_t bytes);
// The block made `newBytes` long (more than 0): the first min(old, new) bytes kept, the rest zero; nullptr
// when it could not be had, the old block then untouched.
void* KvBlockResize(void* block, std::size_t oldBytes, std::size_t newBytes);
// `bytes` is the length the block was allocated or last resized to.
void KvBlockFree(void* block, std::size_t bytes);
