// Filling buffers with a repeated 16-bit or 32-bit value.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>

void FillWords(WORD* buffer, WORD value, std::size_t count);
// Returns buffer.
DWORD* FillDWords(DWORD* buffer, DWORD value, std::size_t count);
