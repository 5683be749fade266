// Test writer of library files: a text body, a code part (plain or as masked line records) and
// the trailer, laid out by hand so the reader is checked against the format, not against itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LibraryFileParts {
    std::string body;               // CR LF lines
    std::vector<std::uint8_t> code; // as stored
    std::uint8_t key = 0;
};

// A masked code part of text-line (T), empty (E) and marker (M) records.
class MaskedCodeBuilder {
public:
    explicit MaskedCodeBuilder(std::uint8_t key) : m_key(key) {}
    MaskedCodeBuilder& Text(const std::string& line);
    MaskedCodeBuilder& Empty();
    MaskedCodeBuilder& Marker(std::uint32_t lineNumber);
    // A record code with no or a cut payload, for broken files.
    MaskedCodeBuilder& RawCode(std::uint16_t code);
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    void PutMasked(const std::uint8_t* bytes, std::size_t count);
    std::uint8_t m_key;
    std::vector<std::uint8_t> m_bytes;
};

// The whole file image: body, code, trailer (masked with the key when not 0).
std::vector<std::uint8_t> MakeLibraryImage(const LibraryFileParts& parts);
// Writes the image; false when the file cannot be written.
bool WriteLibraryFile(const std::string& path, const LibraryFileParts& parts);
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A body in the exporter's form: header comment, dependency lines, declarations, used-function lines.
std::string MakeLibraryBody(const std::vector<std::string>& dependencies, const std::string& declarations,
                            const std::vector<std::string>& uses);
