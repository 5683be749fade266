// The rules of the project-folder dialog that need no window: which folders the tree offers, which
// files the list shows, the file a new group gets and the file the dialog opens at. Extensions are
// given with their point (".kpr") and compared without regard to case.
#pragma once

#include <string>

// A folder is offered unless its name begins with "." or the folder holding it holds a group file:
// the tree stops at the folders of groups, so the project folders of a group are not offered. The
// root is always offered.
bool IsFolderOfferedInTree(const std::string& folder, const std::string& groupExtension);
// Whether the folder holds a file with the extension.
bool FolderHoldsFileOf(const std::string& folder, const std::string& extension);
// Only group files and old project files are listed.
bool IsListedProjectFile(const std::string& fileName, const std::string& groupExtension,
                         const std::string& oldProjectExtension);
// The new group's file: the folder, the name and the group extension.
std::string ComposeGroupFileName(const std::string& folder, const std::string& name,
                                 const std::string& groupExtension);
// The file the dialog opens at: the given one, or with an empty name or a folder that does not exist,
// "A" and the group extension in the home folder when that exists (only its folder is used).
std::string InitialProjectFolderFile(const std::string& fileName, const std::string& homeDir,
                                     const std::string& groupExtension);
