// The controller project file (".plc") and the group options file (".cfg"): where they lie, the
// sections they hold and who writes and reads each. Both are written to a temporary file that
// replaces the old one only when everything was written.
#pragma once

#include "IKvProjectSection.h"
#include "WinTypes.h"

#include <string>
#include <vector>

class KvKeySection;

// The owners of the sections, in the order they are written. Owners that have not landed yet are
// stood in for by KvKeySection defaults ("plcselection", "environment", "pouenvironment",
// "compileropts"); null owners write and read nothing.
struct KvProjectFileOwners {
    IKvProjectSection* PlcSelection = nullptr;  // "plcselection", the connection page
    IKvProjectSection* PlcController = nullptr; // "plcwusb", the controller object
    IKvProjectSection* PrjMngr = nullptr;       // "prjmngr", the project manager
    IKvProjectSection* TextEditor = nullptr;    // "txtextsyneditor", the text editors
    std::vector<IKvProjectSection*> ProjectSinks; // FireSaveControler / FireOpenControler
    std::vector<IKvProjectSection*> GroupSinks;   // FireSaveProject / FireLoadProject
};

KvProjectFileOwners& GetProjectFileOwners();
// Back to the default owners with their default values.
void ResetProjectFileOwners();
KvKeySection& GetDefaultPlcSelectionSection();
KvKeySection& GetDefaultEnvironmentSection();
KvKeySection& GetDefaultPouEnvironmentSection();
KvKeySection& GetDefaultCompilerOptsSection();

// Group folder, the group file's name and ".cfg": LINE1.kpr gives LINE1/LINE1.cfg.
std::string GetGroupOptionsFileName(const std::string& groupFile);

// True when the file was written (or there is no project); false after the error box.
bool WritePlcFile(HWND owner);
// True when the file was read.
bool ReadPlcFile(HWND owner);
bool WriteGroupOptionsFile(HWND owner, const std::string& groupFile);
bool ReadGroupOptionsFile(HWND owner, const std::string& groupFile);
// A project file holding the header section alone, as a new project gets it.
bool WritePlcFileHeader(HWND owner, const std::string& path);
