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
// Brings the pages of bytes [from, to) of a block of `bytes` into memory at once, for a part known to
// be filled next: one call instead of a fault a page. Only a mapped block is touched; nothing changes.
void KvBlockPrefault(void* block, std::size_t bytes, std::size_t from, std::size_t to);
// The same for the whole pages inside any writable memory of `bytes` at `data`, a heap buffer too.
void KvPrefaultPages(void* data, std::size_t bytes);
