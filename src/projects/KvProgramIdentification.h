// The open project's program identification: what the "#program", "#libname" and tag lines of the
// main file carry. The identification page edits these values; the directive block reads and
// writes them.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The naming rule of SetProgramName, installed by the program identification page: the name made
// unique in the project group (it may throw std::runtime_error with the text for the user). Without one
// a name is only normalised.
std::function<std::string(const std::string& name)>& ProgramNameRule();

struct KvProgramIdentification {
    std::string ProgramName;
    int Version = 1;
    int SubVersion = 0;
    std::string LibName;
    int Build = 0;
    std::string ActionName;
    std::string Programmer;
    std::string FirmName;
    std::string Copyright;
    std::vector<std::string> History;

    // Sets the name made valid by NormalizeProgramName and, with a naming rule installed, unique in the
    // group; what the rule throws leaves the name as it was.
    void SetProgramName(const std::string& name) {
        const auto& rule = ProgramNameRule();
        ProgramName = rule ? rule(name) : NormalizeProgramName(name);
    }
    void Reset() { *this = KvProgramIdentification(); }

    // Cut to 17 characters, trimmed of codes up to 32 at both ends, blanks replaced by "_".
    static std::string NormalizeProgramName(const std::string& name);
};

KvProgramIdentification& GetProgramIdentification();
