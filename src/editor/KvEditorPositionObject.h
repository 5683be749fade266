// One entry of the position history: a file and its caret line.
#pragma once

#include <cstdint>
#include <string>

struct KvEditorPositionObject {
    std::string FileName;
    std::int32_t Line = 0;
};
