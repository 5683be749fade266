/*
 * Prints the failed condition with its place to stderr, then aborts the process.
 */
#include "CompilerAssert.h"

#include <cstdio>
#include <cstdlib>

void CompilerAssertFailed(const char* condition, const char* source, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, source, line);
    std::abort();
}
