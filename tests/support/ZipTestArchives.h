// Archives written entry by entry, as another program might have written them (hostile names, links).
// Header only: a program using it links libzip.
#pragma once

#include <sys/stat.h>
#include <zip.h>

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
