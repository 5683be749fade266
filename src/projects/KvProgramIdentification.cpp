/*
 * Normalises program names and holds the single identification and the replaceable naming rule,
 * both created on first use.
 */
#include "KvProgramIdentification.h"

// Two blanks before "My Program Number" give "My_Program_Numb": the cut keeps 17 characters, two
// of them the blanks. Only spaces inside are replaced; a tab there stays.
std::string KvProgramIdentification::NormalizeProgramName(const std::string& name) {
    // The cut comes before the trim, so leading blanks cost characters at the end.
    const std::string cut = name.substr(0, 17);
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t first = 0, last = cut.size();
    while (first < last && blank(cut[first]))
        ++first;
    while (last > first && blank(cut[last - 1]))
        --last;
    std::string text = cut.substr(first, last - first);
    for (char& c : text)
        if (c == ' ')
            c = '_';
    return text;
}

// The rule is installed by assigning to the returned reference.
std::function<std::string(const std::string&)>& ProgramNameRule() {
    static std::function<std::string(const std::string&)> rule;
    return rule;
}

KvProgramIdentification& GetProgramIdentification() {
    static KvProgramIdentification identification;
    return identification;
}
