#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class KvArchive;

// The text store: names, file names and definitions, each ending with a zero byte. Texts are reached
// by offset, so growth (which moves the bytes) keeps every record valid.
class SymbolBuffer {
public:
    static constexpr uint32_t kGrowStep = 0x20000;

    explicit SymbolBuffer(uint32_t size);

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetUsed() const { return m_used; }
    const char* GetBytes() const { return m_bytes.get(); }
    char* GetBytes() { return m_bytes.get(); }
    const char* TextAt(int32_t offset) const { return m_bytes.get() + offset; }
    char* TextAt(int32_t offset) { return m_bytes.get() + offset; }

    bool Grow(uint32_t needed);
    // Appends name (nameLen bytes), file name and definition (null: empty texts). Returns the offset
    // of the name, or -1 (no name, or the store cannot grow); fileOffset and defOffset count from it.
    int32_t AddTexts(const char* name, size_t nameLen, const char* definition, const char* fileName,
                     int32_t& fileOffset, int32_t& defOffset);
    // Joins the text to the last text; an empty text starts a new empty text.
    bool AppendText(const char* text);
    void Clear() { m_used = 0; }

    // No frame: uint32 used length, then the bytes. Returns 0 or 1001.
    int Serialize(KvArchive& ar);

private:
    bool Reserve(uint32_t newCapacity);

    std::unique_ptr<char[]> m_bytes;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
};
