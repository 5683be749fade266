#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KvArchive;
class SymbolArray;
struct SymbolName;

// The text store: names, file names and definitions, each ending with a zero byte. Texts are reached
// by offset, so growth (which moves the bytes) keeps every record valid.
//
// A record's texts are its name, file name and definition, in that order. A record added with the
// same file name as the record before it shares that record's copy: its file offset points back
// (it is negative) and its definition follows the name. The stored image holds every record's own
// copy, as it always has: storing lays the shared names out again (StoreExpanded).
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
    void Clear();

    // The file name of a record of this store (a replaced shared one included).
    const char* FileNameOf(const SymbolName& record) const;
    // Replaces the record's file name in the room of the old one (cut to its length).
    void SetFileName(SymbolName& record, const char* fileName);
    bool HasSharedTexts() const { return !m_sharedFiles.empty(); }

    // No frame: uint32 used length, then the bytes. Returns 0 or 1001.
    int Serialize(KvArchive& ar);
    // Stores the image of the texts with every shared file name laid out again, and gives each
    // record's stored offsets (by index in `records`, which hold the store's records in the order
    // they were added).
    void StoreExpanded(KvArchive& ar, const SymbolArray& records, std::vector<SymbolName>& stored) const;

private:
    bool Reserve(uint32_t newCapacity);

    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    void ForgetShared(); // a clear or a load
    bool IsSharedFile(int32_t offset) const;
    // The bytes a record's file name takes in the stored image: its text, with a replacement
    // written over it as the old in-place write would have.
    std::string StoredFileBytes(const SymbolName& record) const;

    std::unique_ptr<char[], Free> m_bytes;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
    uint32_t m_sessionStart = 0;         // texts from here on were added, not loaded
    int32_t m_lastFileAt = -1;           // the file name the next record may share
    size_t m_lastFileLen = 0;
    std::vector<int32_t> m_sharedFiles;  // offsets of file names some record shares, ascending
    std::map<int32_t, std::string> m_replacedFiles; // by name offset: file names set on shared texts
};
