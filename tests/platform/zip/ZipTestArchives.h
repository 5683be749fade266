// Archives written entry by entry, as another program might have written them (hostile names, links).
#pragma once

#include <string>
#include <vector>

struct ZipTestEntry {
    std::string name;
    std::string data;
    bool link = false; // a Unix symbolic link whose target is data
};

// Writes the archive; false when libzip refused.
bool WriteZipTestArchive(const std::string& zipFile, const std::vector<ZipTestEntry>& entries);
