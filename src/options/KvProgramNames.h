// Program names unique in the project group: which other project's main file already declares a
// name ("#program" lines), and a variant of a name that none declares. The program identification
// page makes MakeUniqueProgramName the identification's naming rule (ProgramNameRule).
#pragma once

#include <stdexcept>
#include <string>

class KvProjectGroup;

// No unique variant exists (10100), or a main file of the group cannot be read; what() is the text
// for the user.
class EKvProgramName : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name of the first other project of the group (in list order, the current project left out by
// its name without regard to case) whose main file declares the name, normalised and compared without
// regard to case; empty when none does. A project without a main file declares nothing; one that
// cannot be read throws EKvProgramName.
std::string FindProgramNameOwner(const KvProjectGroup& group, const std::string& name);

// The normalised name when no other project declares it; otherwise the first free variant: a digit
// at the end (MAIN0 ... MAIN9), then with "_" appended while the name has at most 17 characters
// (MAIN0_ ...), then with the digits in the second position. Throws EKvProgramName (10100) when every
// variant is taken.
std::string MakeUniqueProgramName(const KvProjectGroup& group, const std::string& name);

// The program name a "#program" line declares, normalised, or false when the line declares none:
// after leading blanks the keyword (without regard to case) followed by a blank or a tab, then the
// text up to the first ",", trimmed.
bool DeclaredProgramName(const char* begin, const char* end, std::string& name);
