/*
 * Empties a fixed image and holds its length to at most 0x8000 bytes.
 */
#include "KvMemoTabSpace.h"

#include <cstring>

void KvMemoTabSpace::Clear()
{
    m_nLength = 0;
    std::memset(m_Data, 0, sizeof m_Data);
}

void KvMemoTabSpace::SetLength(std::uint32_t n)
{
    if (n == 0)
        Clear();
    else
        m_nLength = n > kSize ? kSize : n;
}
