// Archives written entry by entry, as another program might have written them (hostile names, links).
// Header only: a program using it links libzip.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct ZipTestEntry {
    std::string name;
    std::string data;
    bool link = false; // a Unix symbolic link whose target is data
};

// Writes the archive; false when libzip refused.
inline bool WriteZipTestArchive(const std::string& zipFile, const std::vector<ZipTestEntry>& entries)
{
    int code = 0;
    zip_t* za = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        return false;
    for (const ZipTestEntry& e : entries) {
        zip_source_t* source = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        const zip_int64_t index = source ? zip_file_add(za, e.name.c_str(), source, ZIP_FL_ENC_RAW) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(za);
            return false;
        }
        if (e.link)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    return zip_close(za) == 0;
}

// Damage another program's writer may leave: the check value or the declared length of one entry
// changed alike in its local header and in the central directory, the data left as it is.
enum class ZipTestDamage { Checksum, DeclaredLength };

// False when the archive holds no entry of the name.
inline bool DamageZipTestEntry(const std::string& zipFile, const std::string& name, ZipTestDamage damage)
{
    std::string bytes;
    {
        std::ifstream in(zipFile, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto add = [&](std::size_t at) { // one more in a little-endian 32-bit field
        for (std::size_t i = 0; i < 4 && ++reinterpret_cast<unsigned char&>(bytes[at + i]) == 0; ++i) {
        }
    };
    int patched = 0;
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        const bool local = bytes.compare(at, 4, "PK\x03\x04") == 0;
        const bool central = bytes.compare(at, 4, "PK\x01\x02") == 0;
        if (!local && !central)
            continue;
        const std::size_t nameAt = at + (local ? 30 : 46);
        const std::size_t length = u16(at + (local ? 26 : 28));
        if (nameAt + length > bytes.size() || bytes.compare(nameAt, length, name) != 0 || length != name.size())
            continue;
        add(at + (local ? 14 : 16) + (damage == ZipTestDamage::Checksum ? 0 : 8));
        ++patched;
    }
    std::ofstream(zipFile, std::ios::binary | std::ios::trunc) << bytes;
    return patched == 2;
}
