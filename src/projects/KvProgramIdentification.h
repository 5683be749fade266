// The open project's program identification: what the "#program", "#libname" and tag lines of the
// main file carry. The identification page edits these values; the directive block reads and
// writes them.
#pragma once

#include <string>
#include <vector>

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

    // Sets the name made valid by NormalizeProgramName.
    void SetProgramName(const std::string& name) { ProgramName = NormalizeProgramName(name); }
    void Reset() { *this = KvProgramIdentification(); }

    // Cut to 17 characters, trimmed, blanks replaced by "_".
    static std::string NormalizeProgramName(const std::string& name);
};

KvProgramIdentification& GetProgramIdentification();
