// The import of a project of the older environment generation: a ".prj" file with its main file and
// sources in one folder becomes a new controller project of a group the user picks. The old folder is
// copied into the new project, the old main file converted and made one of its sources, and the old
// file list, compiler options and controller settings are taken over, through the same operations
// the user would run and the application object's project interfaces, so the windows follow.
#pragma once

#include <string>
#include <vector>

class IKvProjectLifecycleHost;
class KvProject;
class KvProjectGroup;
class KvProjectLifecycle;

class KvOldProjectImport {
public:
    KvOldProjectImport(KvProjectLifecycle& lifecycle, KvProjectGroup& group, IKvProjectLifecycleHost& host);

    // out: the group file the project went into, the file itself when it is of the current format,
    // empty when nothing was imported. Every failure is told in a box and ends the import there;
    // what was made before it stays.
    void ImportOldProject(const std::string& oldFile, std::string& out);

private:
    void Import(const std::string& oldFile, std::string& out);
    // The first free folder of the name in the group: the name, then the name and 1, 2, ...
    static std::string FreeProjectFolder(const std::string& groupFile, const std::string& name);
    // The folder of the old main file as stored, when it lies elsewhere than the project now does.
    std::string StoredFolder(const KvProject& old) const;
    // The files of the old project (the main file first) relative to its folder, as found there; empty
    // for a path whose ".." leads out of the old folder and the stored one.
    std::string RelativeToOldFolder(const std::string& stored) const;
    // Removes the new project's first source from the project and the disk, unless the import
    // brought a file of that very name; true when it went.
    bool DropDefaultSource(const std::string& source, const std::vector<std::string>& imported);

    KvProjectLifecycle& m_Lifecycle;
    KvProjectGroup& m_Group;
    IKvProjectLifecycleHost& m_Host;
    std::string m_OldDir;    // the old project's folder as it is now
    std::string m_StoredDir; // the folder of its main file as stored, when that lies elsewhere
};
