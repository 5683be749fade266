// Path helpers shared by the compiler, the project model and the dialogs.
// Every helper reads its paths by the one rule of stored paths (platform::ConvertStoredPath: "\" is
// read as "/", a leading drive letter and colon are dropped, so there is one root) and writes "/". Folder and
// file names are compared without regard to case and kept in the case they were given. Results are owned
// strings: the helpers are safe on the compiler thread and the UI thread alike.
#pragma once

#include <string>
#include <string_view>

// Folder (with its trailing "/"), name and extension (with its point) of a path, as the C
// library splits them. There is no drive.
struct PathParts {
    std::string dir;
    std::string name;
    std::string ext;
};
PathParts SplitPath(std::string_view path);
// Joins the parts, adding "/" after a non-empty folder and "." before an extension without one.
std::string MergePath(const std::string& dir, const std::string& name, const std::string& ext);

void ChangeFileExtension(std::string& path, const std::string& extension);
void ReplaceFileNameAndExt(std::string& path, const std::string& name, const std::string& extension);

// The short form of a source path for compiler messages: relative to the current folder where it
// lies there, cut from the end of the folder with "/..." when longer than maxLength.
std::string get_path(const std::string& path, int maxLength);

// The path relative to the base folder (a base with an extension is a file: its folder counts).
// A relative path against an absolute base, or the reverse, lies "on another drive": unchanged.
std::string GetRelativePath(const std::string& path, const std::string& base);

// The path made absolute against the base folder, resolving leading "./" and "../"; an absolute
// path is returned as it stands; empty when "../" climbs above the base's root.
std::string GetAbsolutePath(const std::string& path, const std::string& base);

// Replaces the first occurrence of each macro of the definitions ("$(NAME)=value;...", in order,
// matched case-sensitively) in the path. Without definitions the path itself.
std::string ExpandPathMacros(const std::string& path, const std::string& definitions);

// The first readable file: the name itself (macros expanded), then each folder of the
// ";"-separated search path. A name that differs from the file on disk only in case finds it and
// the on-disk name is returned. When nothing is found: an absolute name expanded, else the name
// as given.
std::string FindFileOnSearchPath(const std::string& fileName, const std::string& searchPath,
                                 const std::string& definitions);
