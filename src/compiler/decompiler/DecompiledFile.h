// The text files the decompiler writes, and the value dumps of its data file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Value kinds of the area dumps.
enum DecompiledValueKind { dvBit, dvByte, dvWord, dvLong, dvFloat, dvQword, dvDouble };

const char* GetDecompiledKindName(DecompiledValueKind kind);
int GetDecompiledKindSize(DecompiledValueKind kind); // BIT: 1 byte of eight bits

// A text file the writers print into; write errors are not checked (the files are plain output).
class DecompiledFile {
public:
    DecompiledFile() = default;
    ~DecompiledFile() { Close(); }
    DecompiledFile(const DecompiledFile&) = delete;
    DecompiledFile& operator=(const DecompiledFile&) = delete;

    bool Create(const char* name);
    void Close();
    void Put(const std::string& text);
    void Put(const char* text);
    void Put(char c);
    // A message of the table used as a format.
    void PutMsg(int id, ...);

private:
    std::FILE* m_pFile = nullptr;
};

// Values of the areas, little-endian, bounded by the caller's count. With line starts every group
// of up to 8 values (every byte for BIT) starts on its own line after two tabs.
void WriteAreaValues(DecompiledFile& out, const std::uint8_t*& cursor, int count, DecompiledValueKind kind,
                     bool lineStarts);
