// The binary archive: a thin, unbuffered object over a file handle through which archived objects
// write and read themselves. Values are little-endian with fixed widths; strings are a 32-bit length
// (-1 for none) followed by the bytes.
#pragma once

#include <cstdint>
#include <string>

class KvArchive {
public:
    // Mode bits.
    enum {
        load = 0,
        store = 1,
        dontClose = 2, // the handle is not owned: the destructor leaves it open
        appendBit = 4,
        append = store | appendBit,
    };

    // Error bits, added by the archive and only cleared by ClearError. The stored formats carry no
    // check of their own, so owners that load or store whole files test them when done.
    enum {
        errShortRead = 1,   // a read found fewer bytes than asked (a truncated file)
        errWriteFailed = 2, // a write did not go out completely
        errDamaged = 4,     // a stored length is impossible, or a step back failed
    };

    // Opens the file at once; a failed open leaves m_hFile -1. The buffer arguments are accepted for
    // the callers' sake and not used.
    KvArchive(const char* path, int mode, int bufferSize = 4096, void* buffer = nullptr);
    KvArchive(const std::string& path, int mode) : KvArchive(path.c_str(), mode) {}
    // Over a handle opened elsewhere; with dontClose in mode the handle stays open.
    KvArchive(int hFile, int mode);
    virtual ~KvArchive();

    KvArchive(const KvArchive&) = delete;
    KvArchive& operator=(const KvArchive&) = delete;

    bool IsLoading() const { return (m_nMode & store) == 0; }
    bool IsStoring() const { return (m_nMode & store) != 0; }
    bool IsAppending() const { return (m_nMode & append) == append; }

    void Write(const void* data, std::uint32_t count);
    std::uint32_t Read(void* data, std::uint32_t count); // bytes actually read
    void StepBack(std::uint32_t count);

    KvArchive& operator<<(char v) { return Put8(static_cast<std::uint8_t>(v)); }
    KvArchive& operator<<(signed char v) { return Put8(static_cast<std::uint8_t>(v)); }
    KvArchive& operator<<(unsigned char v) { return Put8(v); }
    KvArchive& operator<<(bool v) { return Put8(v ? 1 : 0); }
    KvArchive& operator<<(std::int16_t v) { return Put16(static_cast<std::uint16_t>(v)); }
    KvArchive& operator<<(std::uint16_t v) { return Put16(v); }
    KvArchive& operator<<(std::int32_t v) { return Put32(static_cast<std::uint32_t>(v)); }
    KvArchive& operator<<(std::uint32_t v) { return Put32(v); }
    KvArchive& operator<<(float v);

    // A read past the end leaves the destination as it was (and adds errShortRead).
    KvArchive& operator>>(char& v);
    KvArchive& operator>>(signed char& v);
    KvArchive& operator>>(unsigned char& v);
    KvArchive& operator>>(bool& v);
    KvArchive& operator>>(std::int16_t& v);
    KvArchive& operator>>(std::uint16_t& v);
    KvArchive& operator>>(std::int32_t& v);
    KvArchive& operator>>(std::uint32_t& v);
    KvArchive& operator>>(float& v);
    // The same read for loaders that stop at the first short read: false where the file ends first.
    bool ReadInt32(std::int32_t& v);

    // Only while storing: the 32-bit length (-1 for null) and the bytes.
    void WriteString(const char* text);
    void WriteString(const std::string& text);
    // Stores at most capacity - 1 bytes and a terminator; the rest of a longer stored string is
    // skipped, so the fields after it stay in step. A null string reads as "".
    char* ReadString(char* buffer, int capacity);
    // A new string (free with delete[]) or null for a stored null string.
    char* ReadNewString();

    // Bytes left in the file while loading; the largest value when the handle cannot tell (a pipe).
    // Loaders check a stored count or length against it before they allocate for it.
    std::uint64_t RemainingBytes() const;

    int GetError() const { return m_nError; }
    bool Failed() const { return m_hFile == -1 || m_nError != 0; }
    void ClearError() { m_nError = 0; }

    int m_hFile = -1;
    int m_nMode = load;

private:
    KvArchive& Put8(std::uint8_t v);
    KvArchive& Put16(std::uint16_t v);
    KvArchive& Put32(std::uint32_t v);
    bool Get(void* data, std::uint32_t count);
    bool ReadLength(std::int32_t& length);
    void Skip(std::uint32_t count);

    int m_nError = 0;
};
