// The controller project file (".plc") and the group options file (".cfg"): where they lie, the
// sections they hold and who writes and reads each. Both are written to a temporary file that
// replaces the old one only when everything was written.
#pragma once

#include "IKvProjectSection.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

class KvKeySection;
class KvOFStream;
class SectionFileTokenizer;

// The owners of the sections, in the order they are written. Owners that have not landed yet are
// stood in for by KvKeySection defaults ("environment", "pouenvironment"); null
// owners write and read nothing (the channel parameter set registers "plcselection"; without it the
// section read is kept and written back as it stood).
struct KvProjectFileOwners {
    IKvProjectSection* PlcSelection = nullptr;  // "plcselection", the connection page
    IKvProjectSection* PlcController = nullptr; // "plcwusb", the controller object
    IKvProjectSection* PrjMngr = nullptr;       // "prjmngr", the project manager
    IKvProjectSection* TextEditor = nullptr;    // "txtextsyneditor", the text editors
    std::vector<IKvProjectSection*> ProjectSinks; // FireSaveControler / FireOpenControler
    std::vector<IKvProjectSection*> GroupSinks;   // FireSaveProject / FireLoadProject
};

KvProjectFileOwners& GetProjectFileOwners();

// The project connection point's file events, raised after every owner, so that each project sink
// writes, or finds, a section of its own in the same file. The environment installs them while it
// runs; with none installed nothing is raised. Owners' resets leave them alone.
struct KvProjectFileEvents {
    std::function<void(KvOFStream&)> SaveControler;
    std::function<void(const std::string& fileName, SectionFileTokenizer&)> OpenControler;
    std::function<void(KvOFStream&)> SaveProject;
    std::function<void(SectionFileTokenizer&)> LoadProject;
};
void SetProjectFileEvents(KvProjectFileEvents events);
// Back to the default owners with their default values; registrations and kept sections are dropped.
void ResetProjectFileOwners();

// An owner's hooks: its writer, and its reader, which finds its own section by name.
struct KvSectionHooks {
    std::function<void(KvOFStream&)> Write;
    std::function<void(SectionFileTokenizer&)> Read;
};
enum class KvOptionsFile { Project, Group };

// Writes a sectioned file through a temporary file; the target is replaced only when every byte was
// written. keptOf: the options file whose kept sections (of owners not loaded) are appended.
bool WriteSectionFile(const std::string& path, const std::function<void(KvOFStream&)>& body,
                      const KvOptionsFile* keptOf = nullptr);

// Registers the owner of a section by the section's name. In the project file "plcselection",
// "plcwusb", "prjmngr" and "txtextsyneditor" take their fixed places; any other name is a sink of the
// file, written after the sinks before it. An owner of a name already there (a stand-in or an
// earlier registration) takes its place; unregistering puts the stand-in back.
void RegisterSectionOwner(const std::string& name, KvSectionHooks hooks,
                          KvOptionsFile file = KvOptionsFile::Project);
void UnregisterSectionOwner(const std::string& name, KvOptionsFile file = KvOptionsFile::Project);

// Sections the last read found in the file (other than the header). When the same file is written
// again, each one no owner wrote is written back as it stood, so a section of an owner that is not
// loaded (a plug-in, a window not built yet) is never lost. A section under an older name ("realplc",
// "plc", "serline") goes once its owner wrote the current one.
std::vector<std::string> GetKeptSectionNames(KvOptionsFile file);
KvKeySection& GetDefaultEnvironmentSection();
KvKeySection& GetDefaultPouEnvironmentSection();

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
