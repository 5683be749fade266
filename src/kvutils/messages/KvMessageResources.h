// The message tables built into the program, found by resource name as the loader asks for them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The bytes of the resource, names compared without regard to case ("KORVELRESRC_ENU",
// "KorvelResrc_CSY"); empty when there is no such resource.
std::span<const std::uint8_t> FindMessageResource(std::string_view name);
