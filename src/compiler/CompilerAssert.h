// The compiler's consistency checks: a failed one names the condition, the source and the line,
// and stops the program.
#pragma once

[[noreturn]] void CompilerAssertFailed(const char* condition, const char* source, int line);

#define COMPILER_ASSERT(cond, source)                                                                      \
    do {                                                                                                   \
        if (!(cond))                                                                                       \
            CompilerAssertFailed(#cond, "Compiler\\" source, __LINE__);                                    \
    } while (0)
