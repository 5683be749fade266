// Secrets (the controller's password) are overwritten before their memory goes back, so no copy of one
// lingers in freed memory or in a swapped-out page.
#pragma once

#include <cstddef>
#include <string>

#include <string.h>

// Overwrites the bytes in place and empties the text.
inline void WipeSecret(std::string& text) {
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

inline void WipeSecret(void* data, std::size_t size) {
    if (data && size)
        explicit_bzero(data, size);
}
