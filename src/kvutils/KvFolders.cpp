/*
 * Copies and deletes folder trees by recursion. CopyDirectory and RemoveDirectoryTree convert
 * stored paths and hand them to CopyDirectoryTree and DeleteDirectoryTree, which use the names as
 * given. A failing entry makes the result false while its siblings are still handled, so false can
 * leave a tree partly copied or deleted. RemoveDirectoryTree also changes the working directory of
 * the whole process.
 */
#include "KvFolders.h"

#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "KvMessageBox.h"
#include "KvPaths.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An empty folder gives the bare name; a slash added there would make it a path from the root.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The last character is kept, so "/" stays the root: "a//" gives "a" and "//" gives "/".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void ErrorBox(const std::string& text) {
    AppMessageBoxStr(text, MB_OK | MB_ICONERROR);
}

// The entries are read before any is handled, so that what the work adds or removes in the
// folder does not disturb the walk. False when the folder cannot be read.
bool ReadEntries(const std::string& folder, std::vector<fs::directory_entry>& entries) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        entries.push_back(*it);
    }
    // A failed increment turns the iterator into the end one, so the loop stops and the error is
    // seen only here.
    return !ec;
}

} // namespace

bool CopyDirectoryTree(const std::string& source, const std::string& destination) {
    std::vector<fs::directory_entry> entries;
    bool ok = ReadEntries(source, entries);
    for (const fs::directory_entry& entry : entries) {
        std::string name = entry.path().filename().string();
        std::string from = Join(source, name);
        std::string to = Join(destination, name);
        std::error_code ec;
        // The type of the entry itself, not of a link's target, so links that form a cycle cannot
        // make the recursion endless.
        fs::file_status status = entry.symlink_status(ec);
        if (!ec && fs::is_directory(status)) {
            fs::create_directory(to, ec);
            // An existing folder is no error for create_directory. The second test does not follow
            // links: a link at the destination that leads to a folder is refused, not written
            // through.
            if (ec || !fs::is_directory(fs::symlink_status(to, ec))) {
                ErrorBox("Nelze vytvořit adresář '" + to + "' !");
                ok = false;
                continue;
            }
            if (!CopyDirectoryTree(from, to))
                ok = false;
            continue;
        }
        bool copied = false;
        if (!ec && fs::is_symlink(status)) {
            // copy_symlink fails on an existing name, so a file or link goes first. A folder
            // stays, and the copy then fails and is reported.
            if (!fs::is_directory(fs::symlink_status(to, ec)))
                fs::remove(to, ec);
            fs::copy_symlink(from, to, ec);
            copied = !ec;
        } else if (!ec && fs::is_regular_file(status)) {
            copied = CopyFileAtomically(from, to);
        }
        // Entries whose status cannot be read, and those that are neither folder, link nor regular
        // file, such as sockets, also end here.
        if (!copied) {
            ErrorBox("Nelze zkopírovat soubor '" + from + "'!\ndo '" + to + "' .");
            ok = false;
        }
    }
    return ok;
}

bool CopyDirectory(const std::string& source, const std::string& destination) {
    std::string from = platform::ConvertStoredPath(source);
    std::string to = platform::ConvertStoredPath(destination);
    if (WithoutTrailingSlash(from) == WithoutTrailingSlash(to))
        return false;
    std::string parents = SplitPath(to).dir;
    if (!parents.empty()) {
        std::error_code ec;
        fs::create_directories(parents, ec);
        if (ec)
            return false;
    }
    return CopyDirectoryTree(from, to);
}

bool DeleteDirectoryTree(const std::string& folder) {
    std::error_code linkEc;
    if (fs::is_symlink(fs::symlink_status(folder, linkEc)))
        return fs::remove(folder, linkEc) && !linkEc; // the link goes, never what it points to
    std::vector<fs::directory_entry> entries;
    ReadEntries(folder, entries); // an unreadable folder fails when it is removed below
    bool ok = true;
    for (const fs::directory_entry& entry : entries) {
        std::string path = Join(folder, entry.path().filename().string());
        std::error_code ec;
        fs::file_status status = entry.symlink_status(ec);
        if (!ec && fs::is_directory(status)) {
            if (!DeleteDirectoryTree(path))
                ok = false;
            continue;
        }
        // remove gives false without an error when the name is already gone; that counts as a
        // failure too.
        if (!fs::remove(path, ec) || ec) {
            ErrorBox("Nelze zrušit soubor '" + path + "'!\nAdresář " + folder + " nebude možno odstranit.");
            ok = false;
        }
    }
    std::error_code ec;
    // Only an empty folder can be removed, so an entry left behind above makes this fail as well.
    if (!fs::remove(folder, ec) || ec)
        ok = false;
    return ok;
}

bool RemoveDirectoryTree(const std::string& folder) {
    std::string target = WithoutTrailingSlash(platform::ConvertStoredPath(folder));
    // Relative to the folder we are about to leave, a relative name would point elsewhere.
    std::error_code ec;
    std::string absolute = fs::absolute(target, ec).string();
    if (!ec)
        target = absolute;
    std::string parent = WithoutTrailingSlash(SplitPath(target).dir);
    if (parent.empty())
        parent.push_back('/'); // not = "/": GCC 12 warns falsely (-Wrestrict) on that assignment here
    // Nothing has been deleted yet when this fails.
    if (::chdir(parent.c_str()) != 0) {
        ErrorBox("Nelze nastavit pracovní adresář na '" + parent + "'!\nAdresář " + folder +
                 " nebude odstraněn.");
        return false;
    }
    return DeleteDirectoryTree(target);
}
