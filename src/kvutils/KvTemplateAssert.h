// Internal consistency checks of the archive and the collection templates. A failed check names the
// expression, the header the stored formats were defined in and the line, and stops the program.
#pragma once

[[noreturn]] void KvTemplateAssertFailed(const char* expression, const char* header, int line);

#define KV_TEMPLATE_ASSERT(expr, header)                                                                     \
    ((expr) ? static_cast<void>(0) : KvTemplateAssertFailed(#expr, header, __LINE__))

inline constexpr const char kKvArchiveHeader[] = "..\\KVUTILS\\INCLUDE\\KvArchiv";
inline constexpr const char kKvTCollectionHeader[] = "..\\KVUTILS\\INCLUDE\\KvTColle";
inline constexpr const char kKvTPtrCollectionHeader[] = "..\\KVUTILS\\INCLUDE\\KvTPtrCo";
