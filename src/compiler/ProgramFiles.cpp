#include "ProgramFiles.h"

#include "platform/win/KvByteOrder.h"
#include "kvutils/Crc16.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "KvMemoTabSpace.h"
#include "kvutils/KvPaths.h"
#include "ProgSpaceClass.h"
#include "ProgSpaceStr.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string WithExtension(const std::string& path, const char* ext) {
    std::string p = path;
    ChangeFileExtension(p, ext);
    return p;
}

// A stale file of another case counts as the same file, as opening does.
void DeleteIfPresent(const std::string& path) {
    std::string found = platform::ResolveExistingPath(path);
    if (found.empty())
        return;
    std::error_code ec;
    std::filesystem::remove(found, ec);
}

bool WriteBytes(const std::string& path, const void* head, std::size_t headLength, const void* rest,
                std::size_t restLength) {
    KvAtomicFile file(path);
    return file.Open() != -1 && file.Write(head, headLength) && file.Write(rest, restLength) && file.Commit();
}

enum class Whole { Read, Missing, TooLong, Failed };

// The length is known before anything is copied, so no file runs past its buffer.
Whole ReadWholeFile(const std::string& path, std::uint8_t* buffer, std::size_t capacity,
                    std::size_t& length) {
    length = 0;
    std::ifstream in;
    if (!platform::OpenInput(in, path, std::ios::binary))
        return Whole::Missing;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0)
        return Whole::Failed;
    if (static_cast<std::uint64_t>(size) > capacity)
        return Whole::TooLong;
    in.seekg(0, std::ios::beg);
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    if (in.gcount() != size)
        return Whole::Failed;
    length = static_cast<std::size_t>(size);
    return Whole::Read;
}

bool HasTableSpace(char letter) {
    return letter == 'B' || letter == 'C' || letter == 'G';
}

// The body runs from 42 to 40 + word 4 x unit; its CRC sits in its last two bytes.
bool BodyCrcMatches(const ProgSpaceStr& s, std::size_t fileLength) {
    std::size_t extent = std::size_t(s.Word(4)) * s.GetUnit();
    if (extent < 2 || kProgramHeaderSize + extent > fileLength)
        return false;
    const std::uint8_t* body = s.image + kProgramHeaderSize;
    return ComputeCrc16(body, extent - 2) == KvLoadBE16(body + extent - 2);
}

int Refuse(ProgSpaceClass& progSpace, int result) {
    progSpace.Clear();
    return result;
}

} // namespace

int WriteProgramFiles(const ProgSpaceClass& progSpace, const KvMemoTabSpace& memo, const char* path,
                      const char* tableExt, const char* memoExt) {
    const ProgSpaceStr* s = ProgSpaceClass::GetProgSpace();
    if (!s || !path || !tableExt || progSpace.GetLength() == 0)
        return kProgramFilesCannotOpen;
    const std::size_t length = s->GetImageLength();
    if (length < kProgramHeaderSize || length > kProgramImageSize)
        return kProgramFilesCannotOpen;

    // Each file is replaced whole: a failed write keeps the previous one. A part the new program
    // lacks is removed only once the program itself was written.
    const std::string file = platform::ConvertStoredPath(path);
    // The swapped header is a copy: the held image keeps its memory order throughout.
    std::uint8_t header[kProgramHeaderSize];
    std::memcpy(header, s->image, kProgramHeaderSize);
    SwapProgramHeaderWords(header);
    if (!WriteBytes(file, header, kProgramHeaderSize, s->image + kProgramHeaderSize,
                    length - kProgramHeaderSize))
        return kProgramFilesCannotOpen;

    const std::string tableFile = WithExtension(file, tableExt);
    if (!s->tableSpace)
        DeleteIfPresent(tableFile);
    else if (!WriteBytes(tableFile, s->tableSpace, s->Word(19), nullptr, 0))
        return kProgramFilesCannotOpen;

    if (memoExt) {
        const std::string memoFile = WithExtension(file, memoExt);
        if (memo.GetLength() == 0)
            DeleteIfPresent(memoFile);
        else if (!WriteBytes(memoFile, memo.m_Data, memo.GetLength(), nullptr, 0))
            return kProgramFilesCannotOpen;
    }
    return kProgramFilesOk;
}

int ReadProgramFiles(ProgSpaceClass& progSpace, KvMemoTabSpace& memo, const char* path, const char* tableExt,
                     const char* memoExt) {
    progSpace.Clear();
    memo.Clear();
    ProgSpaceStr* s = ProgSpaceClass::GetProgSpace();
    if (!s || !path || !tableExt)
        return kProgramFilesCannotOpen;
    // No byte of an earlier program survives past the end of a shorter file.
    std::memset(s->image, 0, kProgramImageSize);
    s->ClearExtraData();

    const std::string file = platform::ConvertStoredPath(path);
    std::size_t length = 0;
    switch (ReadWholeFile(file, s->image, kProgramImageSize, length)) {
    case Whole::Read:
        break;
    case Whole::Missing:
    case Whole::TooLong:
    case Whole::Failed:
        return Refuse(progSpace, kProgramFilesCannotOpen);
    }
    if (length < kProgramHeaderSize)
        return Refuse(progSpace, kProgramFilesDamaged);
    SwapProgramHeaderWords(s->image);

    // The type letter must lie in the file before it decides on the table space.
    if (std::size_t(s->Word(9)) + 2 >= length)
        return Refuse(progSpace, kProgramFilesDamaged);
    const char letter = s->GetTypeLetter();
    const bool tables = HasTableSpace(letter);
    if (tables && s->Word(19) != 0) {
        std::size_t tableLength = 0;
        if (ReadWholeFile(WithExtension(file, tableExt), s->tableBuffer, kTableSpaceSize, tableLength) !=
            Whole::Read)
            return Refuse(progSpace, kProgramFilesCannotOpen);
        if (tableLength < s->Word(19))
            return Refuse(progSpace, kProgramFilesDamaged);
    }
    progSpace.SetImage(static_cast<std::uint32_t>(length), tables ? s->tableBuffer : nullptr);

    if (!CheckProgramHeaderCrc(s->image))
        return Refuse(progSpace, kProgramFilesDamaged);
    if (s->GetImageLength() > length || !BodyCrcMatches(*s, length))
        return Refuse(progSpace, kProgramFilesDamaged);

    if (memoExt) {
        std::size_t memoLength = 0;
        // A missing, unreadable or oversized file leaves the memo tables empty; the program stands.
        if (ReadWholeFile(WithExtension(file, memoExt), memo.m_Data, KvMemoTabSpace::kSize, memoLength) ==
            Whole::Read)
            memo.SetLength(static_cast<std::uint32_t>(memoLength));
        else
            memo.Clear();
    }
    return kProgramFilesOk;
}
