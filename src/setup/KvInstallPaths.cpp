/*
 * Turns values of the install script into Linux paths and brings a path into the form in which the
 * file system reaches it, so that two paths can be compared as text. ResolvePhysicalPath makes
 * that form and IsInsideFolder compares two of them; it does not look at the disk, so both sides
 * must be resolved before the call. A path that cannot be resolved comes back empty, and an empty
 * path lies inside nothing. No state is kept between calls, so a resolved path describes the links
 * as they were when it was made.
 */
#include "KvInstallPaths.h"

#include "kvutils/KvMsgTable.h"
#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace setup {

namespace {

// Empty parts are dropped, so leading, doubled and trailing slashes do not matter: "/a//b/" gives
// "a" and "b".
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t p = 0;
    while (p <= path.size()) {
        const std::size_t slash = path.find('/', p);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > p)
            parts.push_back(path.substr(p, end - p));
        if (slash == std::string::npos)
            break;
        p = slash + 1;
    }
    return parts;
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Walks the parts from the left; current is the prefix resolved so far and holds no link. At a
// link the walk starts anew on the link's target plus the remaining parts. The depth limit of 40
// ends a loop of links with false.
bool Resolve(const std::string& path, int depth, std::string& out) {
    if (path.empty() || path[0] != '/' || depth > 40)
        return false;
    std::string current = "/";
    bool existing = true; // while every component so far exists
    const std::vector<std::string> parts = Components(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".")
            continue;
        if (part == "..") {
            // Cutting the text is enough here because current is already free of links. The parent
            // may exist although the part just left did not, as in "/a/missing/../b", so it is
            // looked up again; otherwise a link at "/a/b" would be taken as a plain name.
            current = Parent(current);
            struct stat st;
            existing = ::lstat(current.c_str(), &st) == 0;
            continue;
        }
        const std::string next = current == "/" ? "/" + part : current + "/" + part;
        struct stat st;
        // Below a missing part nothing can exist, so the parts after it are added without a
        // lookup.
        if (!existing || ::lstat(next.c_str(), &st) != 0) {
            current = next;
            existing = false;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            current = next;
            continue;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return false;
        // readlink writes no terminating zero, so the length comes from its result.
        std::string link(target, static_cast<std::size_t>(n));
        std::string rest;
        for (std::size_t j = i + 1; j < parts.size(); ++j)
            rest += "/" + parts[j];
        // A relative link counts from the folder that holds it: with current "/opt", the link text
        // "../srv/k" becomes "/opt/../srv/k" and resolves to "/srv/k".
        const std::string joined = (link[0] == '/' ? link : (current == "/" ? "/" : current + "/") + link);
        std::string linked;
        // The link is resolved without the remaining parts, because only its own target must
        // exist; the rest may still be missing.
        if (!Resolve(joined, depth + 1, linked))
            return false;
        // A link that points at nothing is refused: what it would become is not known.
        struct stat target_st;
        if (::stat(linked.c_str(), &target_st) != 0)
            return false;
        return Resolve(linked + rest, depth + 1, out);
    }
    out = current;
    return true;
}

} // namespace

std::string LanguageCode(std::uint32_t languageId) {
    const std::string abbreviation = GetLanguageAbbreviation(static_cast<LANGID>(languageId));
    if (abbreviation == "CSY")
        return "CZE";
    if (abbreviation == "ENU")
        return "ENG";
    if (abbreviation == "DEU")
        return "GER";
    if (abbreviation == "PLK")
        return "POL";
    return abbreviation;
}

std::string ExpandLanguageMacro(const std::string& path, std::uint32_t languageId) {
    static const std::string kMacro = "_KORVEL_LANGUAGE_";
    const std::size_t at = path.find(kMacro);
    if (at == std::string::npos)
        return path;
    std::string expanded = path;
    expanded.replace(at, kMacro.size(), LanguageCode(languageId));
    return expanded;
}

bool SplitDataMacro(const std::string& value, std::string& rest) {
    static const std::string kMacro = "_KORVEL_DATA_";
    if (!platform::StartsWithNoCase(value, kMacro))
        return false;
    rest = value.substr(kMacro.size());
    return true;
}

std::string ScriptPath(const std::string& value) {
    return platform::ConvertStoredPath(value);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (name.empty())
        return folder;
    std::string base = WithoutTrailingSlash(folder);
    std::size_t skip = 0;
    while (skip < name.size() && name[skip] == '/')
        ++skip;
    return (base == "/" ? std::string() : base) + "/" + name.substr(skip);
}

std::string WithoutTrailingSlash(std::string path) {
    // Stops at one character, so that "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ProgramName(const std::string& name) {
    if (platform::EndsWithNoCase(name, ".exe"))
        return name.substr(0, name.size() - 4);
    return name;
}

std::string ResolvePhysicalPath(const std::string& path) {
    std::string out;
    return Resolve(path, 0, out) ? out : std::string();
}

bool IsInsideFolder(const std::string& resolvedPath, const std::string& resolvedFolder) {
    if (resolvedPath.empty() || resolvedFolder.empty())
        return false;
    // The root needs its own case: it ends in the slash that the comparison below expects after
    // the folder's name.
    if (resolvedFolder == "/")
        return true;
    // The slash after the prefix must be there, or "/opt/korvel2" would count as inside
    // "/opt/korvel".
    return resolvedPath == resolvedFolder ||
           (resolvedPath.size() > resolvedFolder.size() &&
            resolvedPath.compare(0, resolvedFolder.size(), resolvedFolder) == 0 &&
            resolvedPath[resolvedFolder.size()] == '/');
}

} // namespace setup
