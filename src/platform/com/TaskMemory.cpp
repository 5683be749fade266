#include "TaskMemory.h"

#include <cstdlib>

// The C heap is already process-wide; a zero-byte request still gives a distinct block, as callers free
// whatever they were given.
void* CoTaskMemAlloc(std::size_t cb) {
    return std::malloc(cb ? cb : 1);
}

void* CoTaskMemRealloc(void* pv, std::size_t cb) {
    return std::realloc(pv, cb ? cb : 1);
}

void CoTaskMemFree(void* pv) {
    std::free(pv);
}
