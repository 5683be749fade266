// Internal consistency checks: they guard the program's own invariants, never input data. A failed
// check names the condition, the source it stands in (as the stored formats and messages name it)
// and the line, and stops the program.
#pragma once

[[noreturn]] void KvAssertFailed(const char* condition, const char* source, int line);

#define KV_ASSERT(cond, source) ((cond) ? static_cast<void>(0) : KvAssertFailed(#cond, source, __LINE__))
