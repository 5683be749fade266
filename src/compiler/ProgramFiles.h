// The binary program files of a held program: the image (header words big-endian), the table space
// (".ktb") and the memo tables (".mem"). Free functions over the held image and the memo tables, so
// that a caller (or a test) names the results it works on.
#pragma once

class ProgSpaceClass;
class KvMemoTabSpace;

// Results of reading and writing.
constexpr int kProgramFilesOk = 0;
constexpr int kProgramFilesCannotOpen = 1; // also a file longer than its buffer
constexpr int kProgramFilesDamaged = 2;    // header or body CRC wrong, or a file cut short

// Extensions are given with or without their point; a null memo extension skips the memo tables.
// 0 written, 1 a file cannot be created or written, or the image length exceeds the image buffer.
int WriteProgramFiles(const ProgSpaceClass& progSpace, const KvMemoTabSpace& memo, const char* path,
                      const char* tableExt, const char* memoExt);

// 0 read; 1 the program or table-space file cannot be opened or read, or is longer than its buffer;
// 2 damaged: the header CRC or the body CRC is wrong, or a file ends before the lengths its header
// names. On 1 and 2 no program is held and the memo tables are empty.
int ReadProgramFiles(ProgSpaceClass& progSpace, KvMemoTabSpace& memo, const char* path, const char* tableExt,
                     const char* memoExt);
