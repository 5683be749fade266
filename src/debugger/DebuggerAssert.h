// Internal consistency checks of the debugger: name the checked source, the file and the line,
// then stop the program. They guard the program's own invariants, never input data.
#pragma once

#include <cstdio>
#include <cstdlib>

#define DEBUGGER_ASSERT(cond, source)                                                                     \
    do {                                                                                                  \
        if (!(cond)) {                                                                                    \
            std::fprintf(stderr, "Assertion failed in %s: %s (%s:%d)\n", source, #cond, __FILE__, __LINE__); \
            std::abort();                                                                                 \
        }                                                                                                 \
    } while (0)
