/*
 * Compares the name with two fixed resource names and returns a view of the matching built-in
 * table; the bytes are not copied and live as long as the program.
 */
#include "KvMessageResources.h"

#include <cstddef>

extern const std::uint8_t korvel_msg_table_enu[];
extern const std::size_t korvel_msg_table_enu_size;
extern const std::uint8_t korvel_msg_table_csy[];
extern const std::size_t korvel_msg_table_csy_size;

namespace {

bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Folds ASCII letters only, so the outcome does not depend on the locale and other bytes
        // must match exactly.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

} // namespace

std::span<const std::uint8_t> FindMessageResource(std::string_view name)
{
    if (SameNoCase(name, "KORVELRESRC_ENU")) return {korvel_msg_table_enu, korvel_msg_table_enu_size};
    if (SameNoCase(name, "KORVELRESRC_CSY")) return {korvel_msg_table_csy, korvel_msg_table_csy_size};
    return {};
}
