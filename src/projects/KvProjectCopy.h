// The pieces of copying a controller project that need no window: which files go along, how the
// references inside the copied files are rewritten, and the version rule of a copied library
// project. KvProjectLifecycle::CopyPlcProject runs them in order.
#pragma once

#include <string>
#include <vector>

// The files to copy, relative to the project folder ("a.kor", "Sysgen/b.h"), sorted: the ordinary
// files of the folder and of its direct sub-folders whose names do not begin with "."; no file with
// the extension ".bak" in any case. Links are not followed.
std::vector<std::string> ListProjectCopyFiles(const std::string& projectDir);

// The folder is the other folder or holds it (links resolved where the folders exist), so that
// copying into the other one would copy the copy again.
bool FolderIsOrHolds(const std::string& folder, const std::string& other);

// In the folder and its direct sub-folders, every file whose name without extension is oldName
// (without regard to case) gets newName and its extension in lower case. A file of the new name that
// is another file is not replaced. False at the first rename that fails, with both paths.
bool RenameProjectFiles(const std::string& dir, const std::string& oldName, const std::string& newName,
                        std::string& failedFrom, std::string& failedTo);

// One file's references moved from the old project folder to the new one (both without a trailing
// "/"). A stored path may use "\" or "/"; both are separators here and the separator found stays.
class KvProjectReferences {
public:
    KvProjectReferences(const std::string& oldDir, const std::string& newDir);

    // One line rewritten. Text already inserted on the line is never searched again, so a new name
    // that holds the old one is replaced once. mainFile: the "#program" name is renamed too, on the
    // first line that holds the directive (once per object).
    std::string ReplaceLine(const std::string& line, bool mainFile);
    // Every line of the text; the result has CR LF after each line.
    std::string ReplaceText(const std::string& text, bool mainFile);

private:
    std::string m_OldDir, m_NewDir;
    std::string m_OldGroup, m_NewGroup;     // "..\" + group folder name + "."
    std::string m_OldProject, m_NewProject; // project folder name + "."
    std::string m_ProgramName;
    bool m_bProgramDone = false;
};

// Rewrites the file in place, whole, through the atomic writer. True when there is no such file;
// false when it cannot be read or written (the old file stays).
bool ReplaceProjectReferences(const std::string& file, const std::string& oldDir, const std::string& newDir,
                              bool mainFile);

// The next version of a copied library project: the sub-version goes up by one, from 9 to the next
// version's 0. False (nothing changed) at 9.9.
bool IncrementLibraryVersion(int& version, int& subVersion);
// year * 10000 + month * 100 + day of the local date; the build number of a copied library project.
int TodaysBuildNumber();
