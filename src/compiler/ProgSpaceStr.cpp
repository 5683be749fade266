/*
 * Owns the buffers of a program image and its table space, and reads offsets, lengths and
 * checksums out of them. The members expect header words 0 to 19 little-endian, while the tables
 * in the body are read big-endian as they stand. The two Store functions instead expect a header
 * already turned big-endian, so SwapProgramHeaderWords has to run between the two uses. Whether a
 * table space is attached decides where offsets point and how the image length is worked out.
 */
#include "ProgSpaceStr.h"

#include "platform/win/KvByteOrder.h"
#include "kvutils/Crc16.h"

#include <cstring>

namespace {

// Type letter of an image whose header words are big-endian.
char TypeLetterBE(const std::uint8_t* image)
{
    // Byte 18 is word 9. GetTypeLetter cannot serve here, since it would read that word with its
    // bytes exchanged.
    std::size_t at = std::size_t(KvLoadBE16(image + 18)) + 2;
    return at < kProgramImageSize ? static_cast<char>(image[at]) : 0;
}

} // namespace

std::uint16_t GetHeaderWord(const std::uint8_t* image, int n)
{
    const std::uint8_t* p = image + 2 * n;
    return n == 20 ? KvLoadBE16(p) : KvLoadLE16(p);
}

void SetHeaderWord(std::uint8_t* image, int n, std::uint16_t value)
{
    std::uint8_t* p = image + 2 * n;
    if (n == 20)
        KvStoreBE16(p, value);
    else
        KvStoreLE16(p, value);
}

ProgSpaceStr::ProgSpaceStr()
    : image(new std::uint8_t[kProgramImageSize]()), tableBuffer(new std::uint8_t[kTableSpaceSize]())
{
    ClearExtraData();
}

ProgSpaceStr::~ProgSpaceStr()
{
    delete[] image;
    delete[] tableBuffer;
}

void ProgSpaceStr::ClearExtraData()
{
    tableSpace = nullptr;
    std::memset(tableBuffer, 0, kTableSpaceSize);
}

std::uint8_t* ProgSpaceStr::AttachExtraData(const std::uint8_t* source)
{
    if (!source) {
        tableSpace = nullptr;
        return nullptr;
    }
    // A caller may have filled tableBuffer itself; attaching then only sets the pointer. Otherwise
    // the header must be in the image first, as word 19 gives the size to copy.
    if (source != tableBuffer)
        std::memmove(tableBuffer, source, Word(19)); // word 19 never exceeds the buffer
    tableSpace = tableBuffer;
    return tableSpace;
}

char ProgSpaceStr::GetTypeLetter() const
{
    std::size_t at = std::size_t(Word(9)) + 2;
    return at < kProgramImageSize ? static_cast<char>(image[at]) : 0;
}

const std::uint8_t* ProgSpaceStr::GetIdBlock() const { return image + Word(1); }

std::uint16_t ProgSpaceStr::GetOffsetTableEntry(int n) const
{
    // Word 14 is the table's size in bytes: 10 allows entries 0 to 4.
    if (n < 0 || n >= Word(14) / 2)
        return 0;
    std::size_t at = std::size_t(Word(13)) + 2 * std::size_t(n);
    return at + 2 <= kProgramImageSize ? KvLoadBE16(image + at) : 0;
}

const std::uint8_t* ProgSpaceStr::GetOffsetTableItem(int n) const
{
    std::uint16_t entry = GetOffsetTableEntry(n);
    if (entry == 0)
        return nullptr;
    // An entry counts from the start of the table space when one is attached, else from the start
    // of the image.
    return (tableSpace ? tableSpace : image) + entry;
}

std::uint16_t ProgSpaceStr::GetOffsetTableWord(int n) const
{
    std::uint16_t entry = GetOffsetTableEntry(n);
    if (entry == 0)
        return 0;
    std::size_t limit = tableSpace ? kTableSpaceSize : kProgramImageSize;
    if (std::size_t(entry) + 2 > limit)
        return 0;
    return KvLoadBE16((tableSpace ? tableSpace : image) + entry);
}

std::uint32_t ProgSpaceStr::GetProcessEntry(int n) const
{
    if (n < 0 || n > 64)
        return 0;
    // Entries take 4 bytes for type G and 2 otherwise, so entry 3 lies 12 or 6 bytes past word 5.
    bool g = GetTypeLetter() == 'G';
    std::size_t at = std::size_t(Word(5)) + std::size_t(n) * (g ? 4 : 2);
    if (at + (g ? 4 : 2) > kProgramImageSize)
        return 0;
    return g ? KvLoadBE32(image + at) : KvLoadBE16(image + at);
}

std::uint32_t ProgSpaceStr::GetImageLength() const
{
    // With a table space, word 19 is that space's size, so the length comes from word 4: for type
    // G, 10 gives 10 x 16 + 42 = 202.
    if (tableSpace)
        return std::uint32_t(Word(4)) * GetUnit() + kProgramHeaderSize;
    return std::uint32_t(Word(19)) * GetUnit();
}

void SwapProgramHeaderWords(std::uint8_t* image)
{
    for (int n = 0; n < 20; ++n) {
        std::uint8_t t = image[2 * n];
        image[2 * n] = image[2 * n + 1];
        image[2 * n + 1] = t;
    }
}

bool CheckProgramHeaderCrc(std::uint8_t* image)
{
    std::uint8_t header[kProgramHeaderSize];
    std::memcpy(header, image, kProgramHeaderSize);
    // The swap works on a copy, so the image keeps its memory order. Word 20 is left out of the
    // swap because it is held big-endian already.
    SwapProgramHeaderWords(header);
    return ComputeCrc16(header, 40) == KvLoadBE16(header + 40);
}

void StoreProgramHeaderCrc(std::uint8_t* image)
{
    std::uint16_t crc = ComputeCrc16(image, 40);
    KvStoreBE16(image + 40, crc);
}

std::uint16_t StoreProgramCrc(std::uint8_t* image)
{
    std::uint32_t unit = TypeLetterBE(image) == 'G' ? 16 : 1;
    std::uint64_t length = std::uint64_t(KvLoadBE16(image + 8)) * unit;
    // The length needs room for the CRC itself. For type G, word 4 can name up to 65535 x 16
    // bytes, more than the image holds.
    if (length < 2 || kProgramHeaderSize + length > kProgramImageSize)
        return 0;
    std::uint8_t* body = image + kProgramHeaderSize;
    // With a length of 100 the CRC covers 98 bytes and is stored at body bytes 98 and 99.
    std::uint16_t crc = ComputeCrc16(body, static_cast<std::size_t>(length - 2));
    KvStoreBE16(body + length - 2, crc);
    return crc;
}

std::uint32_t SwapBytes32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
