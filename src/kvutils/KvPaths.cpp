/*
 * Splits, joins, shortens and resolves paths as plain text, and looks files up on a search path.
 * SplitPath and MergePath are the base of most functions here, and stored paths go through
 * ConvertStoredPath first, so the code below deals only with "/" as separator. Only the search
 * helpers and get_path consult the system, for the existing files and the current folder.
 */
#include "KvPaths.h"

#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Anything but a folder passes if the process may read it. stat follows symbolic links, so a link
// is judged by its target.
bool IsReadableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The compiler upper-cases names and old projects come from a case-blind file system: the file
// layer's case-insensitive fallback finds them.
bool FindReadable(const std::string& path, std::string& found) {
    // The caller receives the resolved spelling, which may differ in case from the one asked for.
    // On failure found is left untouched.
    std::string resolved = platform::ResolveExistingPath(path);
    if (!IsReadableFile(resolved))
        return false;
    found = resolved;
    return true;
}

} // namespace

// The folder keeps its final "/" and the extension its dot, so the three parts put together give
// the path again: "/a/b.tar.gz" splits into "/a/", "b.tar" and ".gz". A name such as ".profile" is
// all extension.
PathParts SplitPath(std::string_view path) {
    PathParts parts;
    std::size_t sep = path.rfind('/');
    std::size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
    parts.dir = std::string(path.substr(0, nameStart));
    std::string_view rest = path.substr(nameStart);
    std::size_t dot = rest.rfind('.');
    // "." and ".." name folders; their dots do not begin an extension.
    if (dot == std::string_view::npos || rest == "." || rest == "..") {
        parts.name = std::string(rest);
    } else {
        parts.name = std::string(rest.substr(0, dot));
        parts.ext = std::string(rest.substr(dot));
    }
    return parts;
}

// Supplies a missing "/" or dot but does not double one: "a", "b", "klb" and "a/", "b", ".klb"
// both give "a/b.klb". An empty extension adds no dot.
std::string MergePath(const std::string& dir, const std::string& name, const std::string& ext) {
    std::string result = dir;
    if (!result.empty() && result.back() != '/')
        result += '/';
    result += name;
    if (!ext.empty() && ext[0] != '.')
        result += '.';
    result += ext;
    return result;
}

void ChangeFileExtension(std::string& path, const std::string& extension) {
    PathParts parts = SplitPath(platform::ConvertStoredPath(path));
    path = MergePath(parts.dir, parts.name, extension);
}

void ReplaceFileNameAndExt(std::string& path, const std::string& name, const std::string& extension) {
    PathParts parts = SplitPath(platform::ConvertStoredPath(path));
    path = MergePath(parts.dir, name, extension);
}

// Makes a path short enough to show. Folders are dropped from the end of the folder part and
// replaced by "/...", but the file name is never shortened, so the result can still be longer than
// maxLength.
std::string get_path(const std::string& path, int maxLength) {
    if (path.empty())
        return {};
    PathParts parts = SplitPath(platform::ConvertStoredPath(path));
    // Recorded before the slashes are stripped, because afterwards "x.txt" and "/x.txt" would both
    // have an empty folder.
    const bool bareName = parts.dir.empty();
    std::string folder = parts.dir;
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty() && folder.front() == '/')
        folder.erase(0, 1);

    std::error_code ec;
    std::string current = fs::current_path(ec).string();
    if (ec)
        return "get_path() - ERROR";
    if (!current.empty() && current.front() == '/')
        current.erase(0, 1);

    // Both folders are without their leading "/" here. With "home/u/p" as the current folder,
    // "../q" becomes "home/u/q".
    if (StartsWith(folder, "../")) {
        std::size_t sep = current.rfind('/');
        std::string parent = sep == std::string::npos ? std::string() : current.substr(0, sep + 1);
        folder = parent + folder.substr(3);
    }
    // A bare name lies in the current folder; the root's own files keep their "/".
    if (bareName || platform::EqualsNoCase(folder, current))
        folder.clear();
    else if (folder.empty() || folder.front() != '/')
        folder.insert(0, "/");

    std::string merged = MergePath(folder, parts.name, parts.ext);
    if (static_cast<long>(merged.size()) <= maxLength)
        return merged;
    bool cut = false;
    // The 4 keeps room for "/...". With maxLength 16, "/home/u/docs/a.txt" (18) loses "/docs",
    // leaving 13 + 4, still too long; without "/u" it is 11 + 4 = 15, and the result is
    // "/home/.../a.txt".
    while (!folder.empty() && static_cast<long>(merged.size()) + 4 > maxLength) {
        std::size_t sep = folder.rfind('/');
        folder = sep == std::string::npos ? std::string() : folder.substr(0, sep);
        merged = MergePath(folder, parts.name, parts.ext);
        cut = true;
    }
    if (cut) {
        folder += "/...";
        merged = MergePath(folder, parts.name, parts.ext);
    }
    return merged;
}

// A path or base without an extension is taken as a folder and gets a final "/", so its last
// component takes part in the comparison instead of counting as a file name.
std::string GetRelativePath(const std::string& path, const std::string& base) {
    std::string p = platform::ConvertStoredPath(path);
    std::string b = platform::ConvertStoredPath(base);
    if (!p.empty() && SplitPath(p).ext.empty() && p.back() != '/')
        p += '/';
    if (!b.empty() && SplitPath(b).ext.empty() && b.back() != '/')
        b += '/';
    const bool pathAbsolute = !p.empty() && p[0] == '/';
    const bool baseAbsolute = !b.empty() && b[0] == '/';
    // An absolute and a relative path share no starting point, so the converted path is returned
    // unchanged.
    if (pathAbsolute != baseAbsolute)
        return p;

    PathParts pp = SplitPath(p);
    const std::string baseDir = SplitPath(b).dir;
    std::size_t i = 0;
    std::size_t common = 0; // length of the common leading components with their "/"
    // i may stop inside a component, while common stays at the last shared "/". For "/a/bc/x.c"
    // against "/a/bd/y.c", i ends at 4 and common at 3.
    while (i < pp.dir.size() && i < baseDir.size() &&
           platform::ToUpperAscii(pp.dir[i]) == platform::ToUpperAscii(baseDir[i])) {
        if (pp.dir[i] == '/')
            common = i + 1;
        ++i;
    }
    std::string result;
    // Each "/" left in the base is one folder to climb. Between common and i there is none, so
    // counting from i is enough: the example above gives "../bc/x.c".
    for (std::size_t k = i; k < baseDir.size(); ++k) {
        if (baseDir[k] == '/')
            result += "../";
    }
    result += pp.dir.substr(common) + pp.name + pp.ext;
    return result;
}

std::string GetAbsolutePath(const std::string& path, const std::string& base) {
    std::string p = platform::ConvertStoredPath(path);
    if (!p.empty() && p[0] == '/')
        return p;
    std::string b = platform::ConvertStoredPath(base);
    // A base with an extension is taken as a file, and its folder is used instead.
    std::string folder = SplitPath(b).ext.empty() ? b : SplitPath(b).dir;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // Only leading "./" and "../" steps are resolved; those further inside the path stay as they
    // are. "../x.c" on the base "/a/b" cuts "/a/b/" to "/a/" and gives "/a/x.c".
    for (;;) {
        if (StartsWith(p, "./")) {
            p.erase(0, 2);
        } else if (StartsWith(p, "../")) {
            p.erase(0, 3);
            // The search starts before the final "/" to find the one that ends the parent. If
            // there is none, the path climbs too far and the result is empty.
            std::size_t sep = folder.size() >= 2 ? folder.rfind('/', folder.size() - 2) : std::string::npos;
            if (sep == std::string::npos)
                return {};
            folder.erase(sep + 1);
        } else {
            break;
        }
    }
    return folder + p;
}

// Goes through the definitions in order and replaces the first occurrence of each name. A value
// that itself contains a macro is therefore expanded only by a later definition. Unknown macros
// stay in the text.
std::string ExpandPathMacros(const std::string& path, const std::string& definitions) {
    std::string result = platform::ConvertStoredPath(path);
    if (definitions.empty())
        return result;
    std::size_t pos = 0;
    while (pos < definitions.size()) {
        std::size_t assign = definitions.find(")=", pos);
        if (assign == std::string::npos)
            break;
        // The name includes its closing bracket: in "$(LIB)=/p/Lib" the ")=" is at 5, so the name
        // is the 6 characters "$(LIB)" and the value starts at 7.
        std::string name = definitions.substr(pos, assign + 1 - pos);
        std::size_t valueStart = assign + 2;
        std::size_t valueEnd = definitions.find(';', valueStart);
        if (valueEnd == std::string::npos)
            valueEnd = definitions.size();
        std::size_t at = result.find(name);
        if (at != std::string::npos)
            result.replace(at, name.size(), definitions.substr(valueStart, valueEnd - valueStart));
        pos = valueEnd + 1;
    }
    return result;
}

// Tries the expanded name itself first, then each folder of the list in order; the first readable
// file wins. Failure has no signal of its own: the caller gets a name back and must find out by
// opening it.
std::string FindFileOnSearchPath(const std::string& fileName, const std::string& searchPath,
                                 const std::string& definitions) {
    std::string expanded = ExpandPathMacros(fileName, definitions);
    std::string found;
    if (FindReadable(expanded, found))
        return found;
    // An absolute path cannot be joined to a search folder, so it is returned expanded even though
    // no readable file was found.
    if (!expanded.empty() && expanded[0] == '/')
        return expanded;
    if (searchPath.empty())
        return fileName;
    std::size_t pos = 0;
    // The last entry ends at size(), which moves pos to size() + 1 and ends the loop.
    while (pos <= searchPath.size()) {
        std::size_t end = searchPath.find(';', pos);
        if (end == std::string::npos)
            end = searchPath.size();
        std::string folder = searchPath.substr(pos, end - pos);
        pos = end + 1;
        if (folder.empty())
            continue; // an empty entry would name the root folder
        folder = ExpandPathMacros(folder, definitions);
        if (FindReadable(Join(folder, expanded), found))
            return found;
    }
    // Returns the name as it was given, with its macros unexpanded.
    return fileName;
}
