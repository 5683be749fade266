/*
 * Answers the project-folder dialog's questions about names and folders, working on plain strings
 * and the file system without keeping any state. The checks use the error-code forms of the file
 * system calls, so a folder that cannot be read counts as holding nothing instead of raising an
 * exception.
 */
#include "KvProjectFolderRules.h"

#include "kvutils/KvPaths.h"

#include <filesystem>
#include <system_error>

#include <strings.h>

namespace fs = std::filesystem;

namespace {

bool HasExtension(const std::string& name, const std::string& extension) {
    // The name must be longer than the extension, so a file called just ".kpr" does not count
    // while "Line.KPR" does.
    return !extension.empty() && name.size() > extension.size() &&
           strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0;
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

} // namespace

bool FolderHoldsFileOf(const std::string& folder, const std::string& extension) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A failed open or step ends the loop, and the answer is then false unless a match came
    // earlier. A folder whose name ends in the extension is not a match.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code kind;
        if (HasExtension(it->path().filename().string(), extension) && !it->is_directory(kind))
            return true;
    }
    return false;
}

bool IsFolderOfferedInTree(const std::string& folder, const std::string& groupExtension) {
    fs::path path(folder);
    while (path.has_relative_path() && !path.has_filename())
        path = path.parent_path(); // "a/b/" is the folder b
    if (!path.has_relative_path())
        return true; // the root
    const std::string name = path.filename().string();
    if (name.empty() || name[0] == '.')
        return false;
    return !FolderHoldsFileOf(path.parent_path().string(), groupExtension);
}

bool IsListedProjectFile(const std::string& fileName, const std::string& groupExtension,
                         const std::string& oldProjectExtension) {
    const std::string name = fs::path(fileName).filename().string();
    return HasExtension(name, groupExtension) || HasExtension(name, oldProjectExtension);
}

std::string ComposeGroupFileName(const std::string& folder, const std::string& name,
                                 const std::string& groupExtension) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name + groupExtension;
}

std::string InitialProjectFolderFile(const std::string& fileName, const std::string& homeDir,
                                     const std::string& groupExtension) {
    const std::string dir = SplitPath(fileName).dir;
    // A name without a folder part is looked up in the current folder. If the home folder does not
    // exist either, the given name goes back unchanged.
    if ((fileName.empty() || !IsFolder(dir.empty() ? "." : dir)) && IsFolder(homeDir))
        return ComposeGroupFileName(homeDir, "A", groupExtension);
    return fileName;
}
