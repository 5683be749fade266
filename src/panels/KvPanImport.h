// The old binary panel file: its character table, its colour table and a reader of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The panel character for each old code 128..255: letters to the Central European Windows code page,
// box drawing to the panel's line-drawing codes, shades to spaces.
extern const std::uint8_t KamenickyTable[128];

// Converts a zero-terminated text in place (bytes below 128 stay); returns the text.
char* Kam2Win(char* text);
std::string Kam2Win(std::string text);

// The colour value (0x00BBGGRR) of an old colour index 0..15 (taken modulo 16).
std::uint32_t PanelColorOfIndex(int index);

// Little-endian fields off a byte image, every read checked against its end.
class KvPanReader {
public:
    KvPanReader(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}

    bool Byte(std::uint8_t& value);
    bool Word(std::uint16_t& value);
    bool Bytes(std::uint8_t* out, std::size_t n);
    bool Skip(std::size_t n);
    // Back over the byte just read.
    bool StepBack();
    std::size_t Position() const { return m_Pos; }
    std::size_t Size() const { return m_Size; }

private:
    const std::uint8_t* m_Data;
    std::size_t m_Size;
    std::size_t m_Pos = 0;
};
