// Copying and deleting folder trees. Each failed step is reported in its own ownerless error box
// (Czech texts) and the work goes on with the next entry. Every entry is handled, hidden ones
// (names beginning with ".") included; symbolic links are copied and deleted as links, never
// followed.
#pragma once

#include <string>

// True when every file and folder was copied. Creates the folders of the destination's path up
// to its last "/" first (so "dst/" creates dst itself); equal source and destination give false.
bool CopyDirectory(const std::string& source, const std::string& destination);
// The recursive copy into an existing destination folder; an existing sub-folder is reused and
// existing files are overwritten. False also when the source folder cannot be read.
bool CopyDirectoryTree(const std::string& source, const std::string& destination);
// True when the folder and everything in it were deleted.
bool DeleteDirectoryTree(const std::string& folder);
// DeleteDirectoryTree after making the folder's parent the current folder.
bool RemoveDirectoryTree(const std::string& folder);
