/*
 * Builds the bytes of a library file in memory and writes them to disk. Builder calls append
 * masked records to one buffer in call order; the image step copies such a code part unchanged
 * behind the body and closes it with an eight-byte trailer. Code is masked before assembly, so
 * nothing here checks that the builder and the parts hold the same key.
 */
#include "LibraryFileWriter.h"

#include <cstdio>

// The mask restarts at index 0 on each call, so a record's code and its payload both begin with
// the plain key. With key 0x11, Text("AB") gives 13 EE for the length and 50 AC for the letters.
void MaskedCodeBuilder::PutMasked(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        m_bytes.push_back(
            static_cast<std::uint8_t>(bytes[i] ^ ((i % 2) ? static_cast<std::uint8_t>(~m_key) : m_key)));
}

MaskedCodeBuilder& MaskedCodeBuilder::RawCode(std::uint16_t code) {
    const std::uint8_t c[2] = {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
    PutMasked(c, 2);
    return *this;
}

MaskedCodeBuilder& MaskedCodeBuilder::Text(const std::string& line) {
    // The length doubles as the record code, so a line has to stay below 0x8000 bytes to remain
    // distinct from the other records.
    RawCode(static_cast<std::uint16_t>(line.size()));
    PutMasked(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    return *this;
}

MaskedCodeBuilder& MaskedCodeBuilder::Empty() {
    return RawCode(0x8000);
}

MaskedCodeBuilder& MaskedCodeBuilder::Marker(std::uint32_t lineNumber) {
    RawCode(0xC000);
    const std::uint8_t n[4] = {
        static_cast<std::uint8_t>(lineNumber), static_cast<std::uint8_t>(lineNumber >> 8),
        static_cast<std::uint8_t>(lineNumber >> 16), static_cast<std::uint8_t>(lineNumber >> 24)};
    PutMasked(n, 4);
    return *this;
}

std::vector<std::uint8_t> MakeLibraryImage(const LibraryFileParts& parts) {
    std::vector<std::uint8_t> out(parts.body.begin(), parts.body.end());
    unsigned bodySum = 0, codeSum = 0;
    for (char c : parts.body)
        bodySum += static_cast<std::uint8_t>(c);
    for (std::uint8_t c : parts.code)
        codeSum += c;
    out.insert(out.end(), parts.code.begin(), parts.code.end());
    const auto length = static_cast<std::uint32_t>(parts.body.size());
    std::uint8_t t[8] = {static_cast<std::uint8_t>(length),
                         static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length >> 16),
                         static_cast<std::uint8_t>(length >> 24),
                         static_cast<std::uint8_t>(bodySum),
                         0,
                         parts.key,
                         static_cast<std::uint8_t>(codeSum)};
    // The key and the code sum stay unmasked, so the key can be read first. Key 0x11 and body "AB"
    // turn 02 00 00 00 83 00 into 13 EE 11 EE 92 EE.
    if (parts.key)
        for (int i = 0; i < 6; ++i)
            t[i] ^= (i % 2) ? static_cast<std::uint8_t>(~parts.key) : parts.key;
    out.insert(out.end(), t, t + 8);
    return out;
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty file is written too; fwrite takes no null pointer, even for no bytes.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first in the expression, so the handle is released after a failed write too
    // and an error in the final flush counts.
    return std::fclose(f) == 0 && ok;
}

bool WriteLibraryFile(const std::string& path, const LibraryFileParts& parts) {
    return WriteBytes(path, MakeLibraryImage(parts));
}

std::string MakeLibraryBody(const std::vector<std::string>& dependencies, const std::string& declarations,
                            const std::vector<std::string>& uses) {
    std::string b =
        "(* Knihovna vyvojoveho systemu Korvel *)\r\n(* Verze prekladace tARN : 4.3.00 *)\r\n\r\n";
    for (const std::string& d : dependencies)
        b += "{LIB=\"" + d + "\"}\r\n";
    b += "\r\n" + declarations + "\r\n";
    for (const std::string& u : uses)
        b += "\r\n{USES=" + u + "}";
    b += "\r\n";
    return b;
}
