/*
 * Maps program images and their tables to numeric handles for exactly as long as a
 * KvProgramImageHandles object lives, so a lookup after its destructor finds nothing instead of a
 * stale address.
 */
#include "KvProgramImageHandles.h"

#include "compiler/ProgSpaceStr.h"
#include "platform/win/LiveHandleTable.h"

namespace {

platform::LiveHandleTable<const ProgSpaceStr*>& Codes() {
    // Allocated once and not deleted, so lookups and removals still work while other static
    // objects are destroyed at exit.
    static auto* table = new platform::LiveHandleTable<const ProgSpaceStr*>;
    return *table;
}

platform::LiveHandleTable<std::span<const std::uint8_t>>& TablesImages() {
    static auto* table = new platform::LiveHandleTable<std::span<const std::uint8_t>>;
    return *table;
}

} // namespace

KvProgramImageHandles::KvProgramImageHandles(const ProgSpaceStr& image, const std::uint8_t* tables)
    : code_(Codes().Add(&image)) {
    if (tables)
        tables_ = TablesImages().Add(std::span<const std::uint8_t>(tables, image.Word(19)));
}

KvProgramImageHandles::~KvProgramImageHandles() {
    Codes().Remove(code_);
    if (tables_)
        TablesImages().Remove(tables_);
}

const ProgSpaceStr* FindProgramImage(ULONG code) { return Codes().Find(code).value_or(nullptr); }

std::span<const std::uint8_t> FindTablesImage(ULONG tables) {
    return TablesImages().Find(tables).value_or(std::span<const std::uint8_t>());
}
