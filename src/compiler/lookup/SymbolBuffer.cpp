#include "SymbolBuffer.h"

#include "SymbolRecords.h"

#include <cstring>
#include <new>

const char* SymbolName::GetName() const { return textStore ? textStore->TextAt(name) : ""; }
const char* SymbolName::GetFileName() const { return textStore ? textStore->TextAt(name + file) : ""; }
const char* SymbolName::GetDefinition() const
{
    return textStore ? textStore->TextAt(name + definition) : "";
}

SymbolBuffer::SymbolBuffer(uint32_t size)
{
    m_bytes.reset(new (std::nothrow) char[size ? size : 1]);
    m_capacity = m_bytes ? size : 0;
}

bool SymbolBuffer::Reserve(uint32_t newCapacity)
{
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[newCapacity]);
    if (!bytes)
        return false;
    if (m_used)
        std::memcpy(bytes.get(), m_bytes.get(), m_used);
    m_bytes = std::move(bytes);
    m_capacity = newCapacity;
    return true;
}

bool SymbolBuffer::Grow(uint32_t needed)
{
    uint64_t capacity = uint64_t(m_capacity) + kGrowStep;
    if (needed > kGrowStep)
        capacity += needed;
    if (capacity > 0x7FFFFFFF) // offsets are int32
        return false;
    return Reserve(static_cast<uint32_t>(capacity));
}

int32_t SymbolBuffer::AddTexts(const char* name, size_t nameLen, const char* definition,
                               const char* fileName, int32_t& fileOffset, int32_t& defOffset)
{
    fileOffset = 0;
    defOffset = 0;
    if (!name)
        return -1;
    size_t fileLen = fileName ? std::strlen(fileName) : 0;
    size_t defLen = definition ? std::strlen(definition) : 0;
    uint64_t needed = uint64_t(nameLen) + fileLen + defLen + 3;
    if (needed > 0x7FFFFFFF)
        return -1;
    if (m_capacity - m_used < needed && !Grow(static_cast<uint32_t>(needed)))
        return -1;
    char* p = m_bytes.get() + m_used;
    int32_t at = static_cast<int32_t>(m_used);
    std::memcpy(p, name, nameLen);
    p[nameLen] = 0;
    fileOffset = static_cast<int32_t>(nameLen + 1);
    if (fileLen)
        std::memcpy(p + fileOffset, fileName, fileLen);
    p[fileOffset + fileLen] = 0;
    defOffset = static_cast<int32_t>(fileOffset + fileLen + 1);
    if (defLen)
        std::memcpy(p + defOffset, definition, defLen);
    p[defOffset + defLen] = 0;
    m_used += static_cast<uint32_t>(needed);
    return at;
}

bool SymbolBuffer::AppendText(const char* text)
{
    size_t len = text ? std::strlen(text) : 0;
    if (uint64_t(m_used) + len + 1 >= m_capacity && !Grow(static_cast<uint32_t>(len + 1)))
        return false;
    if (len == 0) {
        m_bytes[m_used++] = 0;
        return true;
    }
    uint32_t at = m_used ? m_used - 1 : 0; // over the last zero byte
    std::memcpy(m_bytes.get() + at, text, len);
    m_bytes[at + len] = 0;
    m_used = static_cast<uint32_t>(at + len + 1);
    return true;
}
