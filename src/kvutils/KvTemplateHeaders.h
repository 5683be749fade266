// The headers the archive and the collection templates were defined in, as their failed consistency
// checks name them.
#pragma once

#include "platform/win/KvAssert.h"

inline constexpr const char kKvArchiveHeader[] = "..\\KVUTILS\\INCLUDE\\KvArchiv";
inline constexpr const char kKvTCollectionHeader[] = "..\\KVUTILS\\INCLUDE\\KvTColle";
inline constexpr const char kKvTPtrCollectionHeader[] = "..\\KVUTILS\\INCLUDE\\KvTPtrCo";
