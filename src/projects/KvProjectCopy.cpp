/*
 * Supports copying a project folder: picks the files to take along, renames those that carry the
 * project's name, rewrites paths and the program name inside them, and works out version and build
 * numbers. Listing and renaming walk the same folders through CopiedFolders and Entries. Rewriting
 * goes from ReplaceProjectReferences through ReplaceText to ReplaceLine, with one object per file,
 * because the object remembers whether the "#program" line has been handled. The old and new
 * project folders must come without a trailing separator, since their names are cut out after the
 * last one.
 */
#include "KvProjectCopy.h"

#include "KvProgramIdentification.h"
#include "KvTextLines.h"
#include "kvutils/KvPaths.h"
#include "platform/win/KvAtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Equal without regard to ASCII case; "\" and "/" count as one character.
bool SameChar(char a, char b) {
    if (IsSeparator(a) && IsSeparator(b))
        return true;
    // The casts matter: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

std::size_t FindFrom(const std::string& line, const std::string& pattern, std::size_t from) {
    // An empty pattern would match at every position and keep a replacing loop going, so it counts
    // as not found.
    if (pattern.empty() || line.size() < pattern.size())
        return std::string::npos;
    for (std::size_t at = from; at + pattern.size() <= line.size(); ++at) {
        std::size_t i = 0;
        while (i < pattern.size() && SameChar(line[at + i], pattern[i]))
            ++i;
        if (i == pattern.size())
            return at;
    }
    return std::string::npos;
}

// The new text written with the separator the found text uses.
std::string WithSeparatorOf(const std::string& found, std::string text) {
    // The first separator found decides for the whole text: found "..\Old." turns "../New." into
    // "..\New.". Without a separator in the found text, the new text stays as it is.
    const auto sep = std::find_if(found.begin(), found.end(), IsSeparator);
    if (sep != found.end())
        std::replace_if(text.begin(), text.end(), IsSeparator, *sep);
    return text;
}

// "/p/Line1/Plc1" gives "Plc1"; a trailing separator would give an empty name.
std::string NameOf(const std::string& dir) {
    const std::size_t slash = dir.find_last_of("/\\");
    return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

std::string ParentOf(const std::string& dir) {
    const std::size_t slash = dir.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : dir.substr(0, slash);
}

// Takes an unsigned char so that bytes from 128 up compare as positive numbers.
bool IsNameChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '?' || c == '@' || (c >= 128 && c <= 171);
}

enum class EntryKind { Other, File, Folder };

// The entries of a folder (without "." and ".."), sorted, with their kinds; links count as other.
std::vector<std::pair<std::string, EntryKind>> Entries(const std::string& dir) {
    std::vector<std::pair<std::string, EntryKind>> entries;
    DIR* folder = ::opendir(dir.c_str());
    // A folder that cannot be opened looks like an empty one to the callers; no error is passed
    // on.
    if (!folder)
        return entries;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st{};
        EntryKind kind = EntryKind::Other;
        // lstat looks at the link itself, so a link is neither a regular file nor a folder here,
        // and a walk cannot leave the project through it. An entry that cannot be examined stays
        // Other too.
        if (::lstat((dir + "/" + name).c_str(), &st) == 0)
            kind = S_ISREG(st.st_mode) ? EntryKind::File : S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
        entries.emplace_back(name, kind);
    }
    ::closedir(folder);
    // The list is complete before a caller works on it, so renaming files in the folder does not
    // disturb the loop. Sorting makes the order independent of the file system.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// "" for the folder itself, then its direct sub-folders that take part in a copy.
std::vector<std::string> CopiedFolders(const std::string& dir) {
    std::vector<std::string> folders{""};
    for (const auto& [name, kind] : Entries(dir))
        if (kind == EntryKind::Folder && name[0] != '.')
            folders.push_back(name);
    return folders;
}

} // namespace

bool FolderIsOrHolds(const std::string& folder, const std::string& other) {
    auto canonical = [](const std::string& path) {
        std::error_code error;
        std::string text = std::filesystem::weakly_canonical(path, error).string();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return text;
    };
    const std::string a = canonical(folder), b = canonical(other);
    // The character after the common beginning must be a separator: "/p/Plc1" holds "/p/Plc1/x"
    // but not "/p/Plc10". The root already ends in its separator, so it needs no such check.
    return b == a || (b.size() > a.size() && b.compare(0, a.size(), a) == 0 && (b[a.size()] == '/' || a == "/"));
}

std::vector<std::string> ListProjectCopyFiles(const std::string& projectDir) {
    std::vector<std::string> files;
    for (const std::string& sub : CopiedFolders(projectDir)) {
        const std::string prefix = sub.empty() ? std::string() : sub + "/";
        for (const auto& [name, kind] : Entries(sub.empty() ? projectDir : projectDir + "/" + sub))
            if (kind == EntryKind::File && strcasecmp(SplitPath(name).ext.c_str(), ".bak") != 0)
                files.push_back(prefix + name);
    }
    return files;
}

bool RenameProjectFiles(const std::string& dir, const std::string& oldName, const std::string& newName,
                        std::string& failedFrom, std::string& failedTo) {
    for (const std::string& sub : CopiedFolders(dir)) {
        const std::string folder = sub.empty() ? dir : dir + "/" + sub;
        for (const auto& [name, kind] : Entries(folder)) {
            const PathParts parts = SplitPath(name);
            if (kind != EntryKind::File || strcasecmp(parts.name.c_str(), oldName.c_str()) != 0)
                continue;
            std::string ext = parts.ext;
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            const std::string from = folder + "/" + name, to = folder + "/" + newName + ext;
            // A file that already has the right name must be passed over here; the check below
            // would find the file itself and report the name as taken.
            if (from == to)
                continue;
            struct stat target{};
            // Two old files that differ only in case would end as one: the second is not renamed.
            const bool taken = ::lstat(to.c_str(), &target) == 0;
            // rename would silently replace an existing target, hence the check before it. On
            // failure the files renamed so far keep their new names.
            if (taken || std::rename(from.c_str(), to.c_str()) != 0) {
                failedFrom = from;
                failedTo = to;
                return false;
            }
        }
    }
    return true;
}

KvProjectReferences::KvProjectReferences(const std::string& oldDir, const std::string& newDir)
    : m_OldDir(oldDir), m_NewDir(newDir) {
    // For "/p/Line1/Plc1" copied to "/p/Line2/Plc2", the pairs are "../Line1." to "../Line2." and
    // "Plc1." to "Plc2.". The closing point keeps "Plc10.kor" from matching "Plc1.".
    const std::string oldGroup = NameOf(ParentOf(oldDir)), newGroup = NameOf(ParentOf(newDir));
    m_OldGroup = "../" + oldGroup + ".";
    m_NewGroup = "../" + newGroup + ".";
    m_OldProject = NameOf(oldDir) + ".";
    m_NewProject = NameOf(newDir) + ".";
    m_ProgramName = KvProgramIdentification::NormalizeProgramName(NameOf(newDir));
}

// The patterns run from the most specific to the least: the whole folder, then the group file,
// then the project name. The inserted marks carry over from one pass to the next, so a later pass
// leaves the result of an earlier one alone.
std::string KvProjectReferences::ReplaceLine(const std::string& source, bool mainFile) {
    std::string line = source;
    // Characters put in by a replacement: never matched again.
    std::vector<bool> inserted(line.size(), false);
    auto replaceAll = [&](const std::string& from, const std::string& to, auto precededRightly) {
        std::size_t at = 0;
        while ((at = FindFrom(line, from, at)) != std::string::npos) {
            // One inserted character within the match is enough to reject it; the search then goes
            // on one character further.
            const bool fresh = std::none_of(inserted.begin() + at, inserted.begin() + at + from.size(),
                                            [](bool b) { return b; });
            if (!fresh || !precededRightly(at)) {
                ++at;
                continue;
            }
            const std::string text = WithSeparatorOf(line.substr(at, from.size()), to);
            line.replace(at, from.size(), text);
            // The marks must stay as long as the line and change at the same place, or later
            // matches would be checked against the wrong characters.
            inserted.erase(inserted.begin() + at, inserted.begin() + at + from.size());
            inserted.insert(inserted.begin() + at, text.size(), true);
            at += text.size();
        }
    };
    auto before = [&](std::size_t at) { return at == 0 ? '\0' : line[at - 1]; };
    if (!m_OldDir.empty() && m_OldDir != m_NewDir)
        replaceAll(m_OldDir, m_NewDir, [&](std::size_t at) {
            const char c = before(at);
            // The old folder counts only where a path begins, so the same text in the middle of a
            // longer path is left alone.
            return at == 0 || c == ' ' || c == '\t' || c == '"';
        });
    if (m_OldGroup != m_NewGroup)
        replaceAll(m_OldGroup, m_NewGroup, [&](std::size_t at) {
            const char c = before(at);
            return at == 0 || IsSeparator(c) || c == '"';
        });
    if (m_OldProject != m_NewProject)
        replaceAll(m_OldProject, m_NewProject, [&](std::size_t at) {
            const char c = before(at);
            if (at == 0 || c == '"')
                return true;
            // "..\Plc1." names a project beside this one, not this one.
            return IsSeparator(c) && !(at >= 3 && line[at - 2] == '.' && line[at - 3] == '.');
        });
    if (mainFile && !m_bProgramDone) {
        // The search ignores case, so "#PROGRAM" is found as well.
        const std::size_t directive = FindFrom(line, "#program", 0);
        if (directive != std::string::npos) {
            m_bProgramDone = true;
            // Skips the 8 characters of "#program", then the blanks. If no name follows, start
            // equals end and the replace below becomes a plain insertion.
            std::size_t start = directive + 8;
            while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
                ++start;
            std::size_t end = start;
            while (end < line.size() && IsNameChar(static_cast<unsigned char>(line[end])))
                ++end;
            line.replace(start, end - start, m_ProgramName);
        }
    }
    return line;
}

std::string KvProjectReferences::ReplaceText(const std::string& text, bool mainFile) {
    std::vector<std::string> lines = SplitTextLines(text);
    // Lines must go through in file order, because the first "#program" line sets the flag that
    // stops later ones from being renamed.
    for (std::string& line : lines)
        line = ReplaceLine(line, mainFile);
    return JoinTextLines(lines);
}

bool ReplaceProjectReferences(const std::string& file, const std::string& oldDir, const std::string& newDir,
                              bool mainFile) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return true;
    std::string text;
    if (!ReadTextFile(file, text))
        return false;
    // A fresh object for each call, so the "#program" flag of one file does not carry over to the
    // next.
    KvProjectReferences references(oldDir, newDir);
    return WriteFileAtomically(file, references.ReplaceText(text, mainFile), KvAtomicFile::ExactName);
}

bool IncrementLibraryVersion(int& version, int& subVersion) {
    // Tested first, so that both numbers are still unchanged when the call fails. Otherwise 1.4
    // becomes 1.5 and 1.9 becomes 2.0.
    if (version == 9 && subVersion == 9)
        return false;
    if (subVersion == 9) {
        ++version;
        subVersion = 0;
    } else {
        ++subVersion;
    }
    return true;
}

int TodaysBuildNumber() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Two digits each for month
    // and day make a later day give a greater number.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}
