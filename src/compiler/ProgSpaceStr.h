// The program image as the controller receives it: the 42-byte header "tpmap" and the body, plus
// for types B, C and G a separate table space. In memory header words 0 to 19 are little-endian
// (the order the stored archives hold); files, transfers and CRCs take them big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kProgramHeaderSize = 42;
constexpr std::size_t kProgramImageSize = 589868; // header, up to 0x90000 bytes of body, 2 bytes
constexpr std::size_t kTableSpaceSize = 0xFFFF;

// Header word n (0..20) in the order it is held: words 0-19 little-endian, word 20 big-endian.
std::uint16_t GetHeaderWord(const std::uint8_t* image, int n);
void SetHeaderWord(std::uint8_t* image, int n, std::uint16_t value);

struct ProgSpaceStr {
    ProgSpaceStr();
    ~ProgSpaceStr();
    ProgSpaceStr(const ProgSpaceStr&) = delete;
    ProgSpaceStr& operator=(const ProgSpaceStr&) = delete;

    void ClearExtraData();
    // Null detaches; another source is copied into the buffer for word-19 bytes. Returns the
    // attached buffer (null when detached).
    std::uint8_t* AttachExtraData(const std::uint8_t* source);

    std::uint16_t Word(int n) const { return GetHeaderWord(image, n); }
    char GetTypeLetter() const;     // byte 2 of the system block; 0 when word 9 is out of the image
    std::uint32_t GetUnit() const { return GetTypeLetter() == 'G' ? 16 : 1; }

    const std::uint8_t* GetIdBlock() const;
    std::uint16_t GetOffsetTableEntry(int n) const;
    const std::uint8_t* GetOffsetTableItem(int n) const;
    std::uint16_t GetOffsetTableWord(int n) const;
    std::uint32_t GetProcessEntry(int n) const;
    std::uint32_t GetImageLength() const;

    std::uint8_t* image;
    std::uint8_t* tableSpace = nullptr; // null, or tableBuffer
    std::uint8_t* tableBuffer;
};

// Exchanges the bytes of header words 0 to 19.
void SwapProgramHeaderWords(std::uint8_t* image);
// With the header in memory order: the CRC of bytes 0-39 taken big-endian equals word 20.
bool CheckProgramHeaderCrc(std::uint8_t* image);
// With the header big-endian: stores the CRC of bytes 0-39 as word 20.
void StoreProgramHeaderCrc(std::uint8_t* image);
// With the header big-endian: the CRC of the body without its last two bytes, stored in them
// (high byte first). Returns the CRC; 0 and nothing stored when word 4 does not fit the image.
std::uint16_t StoreProgramCrc(std::uint8_t* image);
std::uint32_t SwapBytes32(std::uint32_t value);
