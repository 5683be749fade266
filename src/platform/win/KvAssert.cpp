#include "KvAssert.h"

#include <cstdio>
#include <cstdlib>

void KvAssertFailed(const char* condition, const char* source, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, source, line);
    std::fflush(stderr);
    std::abort();
}
