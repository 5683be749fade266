// The text files the decompiler writes, and the value dumps of its data file.
#pragma once

#include "platform/win/KvAtomicFile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Value kinds of the area dumps.
enum DecompiledValueKind { dvBit, dvByte, dvWord, dvLong, dvFloat, dvQword, dvDouble };

const char* GetDecompiledKindName(DecompiledValueKind kind);
int GetDecompiledKindSize(DecompiledValueKind kind); // BIT: 1 byte of eight bits

// A text file the writers print into. It replaces the file of its name whole at Commit (through the
// atomic writer); one never committed leaves that file as it was.
class DecompiledFile {
public:
    DecompiledFile();
    ~DecompiledFile();
    DecompiledFile(const DecompiledFile&) = delete;
    DecompiledFile& operator=(const DecompiledFile&) = delete;

    bool Create(const char* name);
    // False when any write, or the replacement, failed.
    bool Commit();
    void Put(const std::string& text);
    void Put(const char* text);
    void Put(char c);
    // A message of the table used as a format.
    void PutMsg(int id, ...);

private:
    std::unique_ptr<KvAtomicStream> m_pStream;
    std::FILE* m_pFile = nullptr;
};

// Values of the areas, little-endian, bounded by the caller's count. With line starts every group
// of up to 8 values (every byte for BIT) starts on its own line after two tabs.
void WriteAreaValues(DecompiledFile& out, const std::uint8_t*& cursor, int count, DecompiledValueKind kind,
                     bool lineStarts);
