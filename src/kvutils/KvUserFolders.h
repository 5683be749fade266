// The user's two folders of his own: the projects folder, under which project groups are made,
// listed and looked for, and the archives folder, where group archives are saved and looked for.
// These functions are the only readers and writers of the registry values "Projects" and "Archives"
// of the product key; a value is stored exactly as typed or browsed.
#pragma once

#include <stdexcept>
#include <string>

// The product key under the current user and the local machine.
inline constexpr const char* kKvProductRegistryKey = "\\Software\\Vask\\Korvel\\1.0";

// The user's value, used unchanged; without one, the machine's value with the program macros expanded
// (written for the user so that the next call finds it); without that, "~/VaskApp" when that folder
// exists, else the home folder (also written for the user). Throws EKvUserFolder when the value must
// be written and cannot be.
std::string GetUserProjectsDir();
// The same with "Archives" and "~/VaskArchive".
std::string GetUserArchivesDir();

// Store the folder for the current user; EKvUserFolder (its text from the message table) when the key
// cannot be opened or created or the value cannot be written.
void SetUserProjectsDir(const std::string& folder);
void SetUserArchivesDir(const std::string& folder);

class EKvUserFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a folder the user typed is: the stored text is used as given, but checked with the program
// macros expanded.
enum class KvFolderState {
    Exists,      // a folder
    Missing,     // nothing there: it may be made
    NotAFolder,  // a file or something else of that name
    NotAbsolute, // empty, or not a full path once expanded
};
KvFolderState CheckUserFolder(const std::string& folder);
// Makes the one missing level of the folder (its parent must exist). Empty when made, else the
// system's text of why not.
std::string CreateUserFolder(const std::string& folder);
