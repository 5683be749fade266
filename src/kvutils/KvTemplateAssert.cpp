/*
 * Reports the failed check on stderr, flushes it and aborts, so callers never resume.
 */
#include "KvTemplateAssert.h"

#include <cstdio>
#include <cstdlib>

void KvTemplateAssertFailed(const char* expression, const char* header, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, header, line);
    std::fflush(stderr);
    std::abort();
}
