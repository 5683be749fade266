// The program image and its tables image as the online-changes listeners get them: 32-bit handles where
// their addresses went. A handle lives only while the call that hands it out runs, so one kept
// afterwards, or made up, finds nothing. A listener of this process reads the image behind a handle.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <span>

struct ProgSpaceStr;

class KvProgramImageHandles {
public:
    // tables: the image's tables image (its table space), or null for none.
    KvProgramImageHandles(const ProgSpaceStr& image, const std::uint8_t* tables);
    ~KvProgramImageHandles();
    KvProgramImageHandles(const KvProgramImageHandles&) = delete;
    KvProgramImageHandles& operator=(const KvProgramImageHandles&) = delete;

    ULONG Code() const { return code_; }
    // 0 without a tables image.
    ULONG Tables() const { return tables_; }

private:
    ULONG code_ = 0;
    ULONG tables_ = 0;
};

// The program image of a live code handle, null for any other value.
const ProgSpaceStr* FindProgramImage(ULONG code);
// The bytes of a live tables handle (the header's word 19 of them), empty for any other value.
std::span<const std::uint8_t> FindTablesImage(ULONG tables);
