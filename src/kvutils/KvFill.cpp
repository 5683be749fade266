/*
 * Fills buffers with one repeated value; counts are elements, not bytes.
 */
#include "KvFill.h"

#include <algorithm>

void FillWords(WORD* buffer, WORD value, std::size_t count) {
    std::fill_n(buffer, count, value);
}

DWORD* FillDWords(DWORD* buffer, DWORD value, std::size_t count) {
    std::fill_n(buffer, count, value);
    return buffer;
}
