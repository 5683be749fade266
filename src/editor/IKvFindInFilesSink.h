// Where find in files puts its hits: in the environment the messages window, one message per hit.
#pragma once

#include <cstdint>
#include <string>

class IKvFindInFilesSink {
public:
    virtual ~IKvFindInFilesSink() = default;
    // One hit: the file as it was named, its line (from 1) and the line as shown (tabs expanded, cut to
    // 254 characters). False when the hit is refused (a full messages window).
    virtual bool AddHit(const std::string& fileName, std::int32_t line, const std::string& text) = 0;
};
