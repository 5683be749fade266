// Builders of the record stream a transfer's postprocessor writes (tests and fuzz seeds).
#pragma once

#include <cstdint>
#include <string>

namespace transfertest {

inline std::string Int32(std::int32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

inline std::string FileRecord(const std::string& name) { return "\x01" + name; }

inline std::string MessageRecord(std::int32_t line, std::int32_t column, const std::string& intro,
                                 const std::string& text, char lead = '\x02') {
    return std::string(1, lead) + Int32(line) + Int32(column) + Int32(static_cast<std::int32_t>(intro.size())) +
           intro + text;
}

} // namespace transfertest
