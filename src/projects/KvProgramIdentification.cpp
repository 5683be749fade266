#include "KvProgramIdentification.h"

std::string KvProgramIdentification::NormalizeProgramName(const std::string& name) {
    std::string text = name.substr(0, 17);
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
    for (char& c : text)
        if (c == ' ')
            c = '_';
    return text;
}

KvProgramIdentification& GetProgramIdentification() {
    static KvProgramIdentification identification;
    return identification;
}
