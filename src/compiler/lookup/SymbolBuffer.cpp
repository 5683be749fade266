/*
 * Keeps the texts of symbol records back to back in one growable block, addressed by offsets
 * because growth may move the block. AddTexts lets successive records share one copy of the file
 * name. SetFileName therefore writes in place only where the copy is not known to be shared, and
 * otherwise keeps the new name in m_replacedFiles, which FileNameOf consults first.
 */
#include "SymbolBuffer.h"

#include "SymbolRecords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Without a store the texts read as empty. A returned pointer holds only until the store grows.
const char* SymbolName::GetName() const { return textStore ? textStore->TextAt(name) : ""; }
const char* SymbolName::GetFileName() const { return textStore ? textStore->FileNameOf(*this) : ""; }
const char* SymbolName::GetDefinition() const
{
    return textStore ? textStore->TextAt(name + definition) : "";
}

SymbolBuffer::SymbolBuffer(uint32_t size)
{
    m_bytes.reset(static_cast<char*>(std::malloc(size ? size : 1)));
    m_capacity = m_bytes ? size : 0;
}

bool SymbolBuffer::Reserve(uint32_t newCapacity)
{
    // realloc: a large block is moved by remapping its pages, not copied.
    char* bytes = static_cast<char*>(std::realloc(m_bytes.get(), newCapacity ? newCapacity : 1));
    // The old block is still owned and unchanged here.
    if (!bytes)
        return false;
    // realloc has already disposed of the old block, so reset alone would free it a second time.
    m_bytes.release();
    m_bytes.reset(bytes);
    m_capacity = newCapacity;
    return true;
}

// A request up to kGrowStep is covered by the step itself; only a larger one is added on top.
bool SymbolBuffer::Grow(uint32_t needed)
{
    // By half the capacity (at least the step), so adding texts stays linear in their length; near
    // the limit of the offsets by the step alone.
    const uint64_t extra = needed > kGrowStep ? needed : 0;
    uint64_t capacity = uint64_t(m_capacity) + std::max<uint32_t>(kGrowStep, m_capacity / 2) + extra;
    if (capacity > 0x7FFFFFFF)
        capacity = uint64_t(m_capacity) + kGrowStep + extra;
    if (capacity > 0x7FFFFFFF) // offsets are int32
        return false;
    return Reserve(static_cast<uint32_t>(capacity));
}

// Returns the offset of the name, or -1. The other two offsets count from the name: "AB", "F.C"
// and "X" take 9 bytes with offsets 3 and 7. If the next record shares that file name, its file
// offset is 3 - 9 = -6. The inputs must not point into this buffer, as Grow may move it.
int32_t SymbolBuffer::AddTexts(const char* name, size_t nameLen, const char* definition,
                               const char* fileName, int32_t& fileOffset, int32_t& defOffset)
{
    fileOffset = 0;
    defOffset = 0;
    if (!name)
        return -1;
    size_t fileLen = fileName ? std::strlen(fileName) : 0;
    size_t defLen = definition ? std::strlen(definition) : 0;
    // The file name of the record before, still as it was added: share its copy.
    const bool share = fileLen && m_lastFileAt >= 0 && fileLen == m_lastFileLen &&
                       std::memcmp(m_bytes.get() + m_lastFileAt, fileName, fileLen + 1) == 0 &&
                       m_replacedFiles.empty();
    uint64_t needed = uint64_t(nameLen) + (share ? 0 : fileLen + 1) + defLen + 2;
    if (needed > 0x7FFFFFFF)
        return -1;
    if (m_capacity - m_used < needed && !Grow(static_cast<uint32_t>(needed)))
        return -1;
    char* p = m_bytes.get() + m_used;
    int32_t at = static_cast<int32_t>(m_used);
    std::memcpy(p, name, nameLen);
    p[nameLen] = 0;
    if (share) {
        fileOffset = m_lastFileAt - at;
        defOffset = static_cast<int32_t>(nameLen + 1);
        // Offsets only rise between calls of ForgetShared, so the list stays sorted for the binary
        // search, and comparing with the last entry prevents duplicates.
        if (m_sharedFiles.empty() || m_sharedFiles.back() != m_lastFileAt)
            m_sharedFiles.push_back(m_lastFileAt);
    } else {
        fileOffset = static_cast<int32_t>(nameLen + 1);
        if (fileLen)
            std::memcpy(p + fileOffset, fileName, fileLen);
        p[fileOffset + fileLen] = 0;
        defOffset = static_cast<int32_t>(fileOffset + fileLen + 1);
        if (fileLen) {
            m_lastFileAt = at + fileOffset;
            m_lastFileLen = fileLen;
        }
    }
    if (defLen)
        std::memcpy(p + defOffset, definition, defLen);
    p[defOffset + defLen] = 0;
    m_used += static_cast<uint32_t>(needed);
    return at;
}

void SymbolBuffer::Clear()
{
    m_used = 0;
    ForgetShared();
}

void SymbolBuffer::ForgetShared()
{
    m_sessionStart = m_used;
    m_lastFileAt = -1;
    m_lastFileLen = 0;
    m_sharedFiles.clear();
    m_replacedFiles.clear();
}

bool SymbolBuffer::IsSharedFile(int32_t offset) const
{
    return std::binary_search(m_sharedFiles.begin(), m_sharedFiles.end(), offset);
}

const char* SymbolBuffer::FileNameOf(const SymbolName& record) const
{
    if (!m_replacedFiles.empty()) {
        auto it = m_replacedFiles.find(record.name);
        if (it != m_replacedFiles.end())
            return it->second.c_str();
    }
    return TextAt(record.name + record.file);
}

// A name is cut to the length of the present one, so the room can only shrink: over "MAIN.SRC",
// "LONGNAME.SRC" becomes "LONGNAME".
void SymbolBuffer::SetFileName(SymbolName& record, const char* fileName)
{
    const int32_t at = record.name + record.file;
    auto replaced = m_replacedFiles.find(record.name);
    size_t room = replaced != m_replacedFiles.end() ? replaced->second.size() : std::strlen(TextAt(at));
    size_t len = fileName ? std::strlen(fileName) : 0;
    if (len > room)
        len = room;
    if (record.file < 0 || IsSharedFile(at)) {
        // Others read this copy: the record keeps its own name beside it.
        m_replacedFiles[record.name].assign(fileName ? fileName : "", len);
        return;
    }
    char* stored = TextAt(at);
    std::memcpy(stored, fileName, len);
    stored[len] = 0;
}

// Gives the bytes as if the name had been written in place: "A.C" over "MAIN.SRC" leaves "A.C", a
// zero, ".SRC" and a zero. SetFileName's limit keeps the copy within the string.
std::string SymbolBuffer::StoredFileBytes(const SymbolName& record) const
{
    const char* original = TextAt(record.name + record.file);
    std::string bytes(original, std::strlen(original) + 1);
    auto it = m_replacedFiles.find(record.name);
    if (it != m_replacedFiles.end()) {
        std::memcpy(bytes.data(), it->second.data(), it->second.size());
        bytes[it->second.size()] = 0;
    }
    return bytes;
}

// Continues the last text: "EF" after "ABCD" starts on its zero byte and makes "ABCDEF". An empty
// or null text adds one more zero, so the next call begins a new text.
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
