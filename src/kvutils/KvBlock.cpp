#include "KvBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Below this a block lives on the heap, where a copy is cheap.
constexpr std::size_t kMappedBytes = 256 * 1024;

bool IsMapped(std::size_t bytes) { return bytes >= kMappedBytes; }

std::size_t MappedLength(std::size_t bytes) {
    constexpr std::size_t page = 4096;
    return (bytes + page - 1) / page * page;
}

} // namespace

void* KvBlockAllocate(std::size_t bytes) {
    if (!IsMapped(bytes))
        return std::calloc(bytes, 1);
    void* block = mmap(nullptr, MappedLength(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* KvBlockResize(void* block, std::size_t oldBytes, std::size_t newBytes) {
    if (IsMapped(oldBytes) && IsMapped(newBytes)) {
        void* moved = mremap(block, MappedLength(oldBytes), MappedLength(newBytes), MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            return nullptr;
        // A shrunk block's last page keeps bytes past the new end: a later growth must find them zero.
        if (newBytes < oldBytes)
            std::memset(static_cast<char*>(moved) + newBytes, 0, MappedLength(newBytes) - newBytes);
        return moved;
    }
    void* resized = KvBlockAllocate(newBytes);
    if (!resized)
        return nullptr;
    std::memcpy(resized, block, oldBytes < newBytes ? oldBytes : newBytes);
    KvBlockFree(block, oldBytes);
    return resized;
}

void KvBlockFree(void* block, std::size_t bytes) {
    if (!block)
        return;
    if (IsMapped(bytes))
        munmap(block, MappedLength(bytes));
    else
        std::free(block);
}

void KvBlockPrefault(void* block, std::size_t bytes, std::size_t from, std::size_t to) {
    constexpr std::size_t page = 4096;
    to = to < bytes ? to : bytes;
    if (!block || !IsMapped(bytes) || from >= to)
        return;
    const std::size_t first = from / page * page;
    KvPrefaultPages(static_cast<char*>(block) + first, MappedLength(to) - first);
}

void KvPrefaultPages(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t page = 4096;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    // An older kernel refuses the advice: the pages then come by faults, as without it.
    if (data && end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data, (void)bytes;
#endif
}
