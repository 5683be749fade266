// The task allocator: one for the whole process, plug-in libraries included (they link the same runtime).
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>

void* CoTaskMemAlloc(std::size_t cb);
void* CoTaskMemRealloc(void* pv, std::size_t cb);
void CoTaskMemFree(void* pv);
