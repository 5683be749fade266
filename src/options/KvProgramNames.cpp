#include "KvProgramNames.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "platform/win/Files.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProjectGroup.h"
#include "shell/KvFileTypeRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr int kMainFileType = 3;
constexpr int kMsgCannotGenerateName = 10100;
constexpr int kMsgMainFileUnreadable = 19760;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

std::string Fill(std::string text, std::initializer_list<std::string> args) {
    std::size_t at = 0;
    for (const std::string& arg : args) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, arg);
        at += arg.size();
    }
    return text;
}

// A project's main file as found on disk, empty when there is none.
std::string MainFileOf(const std::string& projectFile) {
    std::string ext = GetFileTypeExt(kMainFileType);
    if (ext.empty())
        ext = ".kak"; // the registry is filled at start-up; the main file's extension is fixed
    std::string file = projectFile;
    ChangeFileExtension(file, ext);
    return platform::ResolveExistingPath(file);
}

bool ReadWhole(const std::string& path, std::string& text, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : errno ? errno : EIO;
        ::close(fd);
        return false;
    }
    // One read into a buffer of the file's size; a file that grows meanwhile is read on to its end.
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    for (;;) {
        if (got == text.size())
            text.resize(text.size() + 65536);
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    ::close(fd);
    return true;
}

// Calls found(name) for every name the text's "#program" lines declare, until it returns true. Only
// lines whose first character after blanks is "#" can declare one, so the text is searched for "#".
template <class Found> bool ForEachDeclaredName(const std::string& text, Found found) {
    // Lines end with LF or CR LF; a file of CR-ended lines has no LF at all.
    const char separator = text.find('\n') == std::string::npos ? '\r' : '\n';
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::string name;
    for (const char* p = begin; p < end;) {
        const char* hash = static_cast<const char*>(std::memchr(p, '#', static_cast<std::size_t>(end - p)));
        if (!hash)
            break;
        bool first = true;
        for (const char* b = hash; b > begin && b[-1] != '\n' && b[-1] != '\r';)
            if (!IsBlank(*--b)) {
                first = false;
                break;
            }
        const char* lineEnd =
            static_cast<const char*>(std::memchr(hash, separator, static_cast<std::size_t>(end - hash)));
        if (!lineEnd)
            lineEnd = end;
        if (first && DeclaredProgramName(hash, lineEnd, name) && found(name))
            return true;
        p = first ? lineEnd : hash + 1;
    }
    return false;
}

// The other projects of the group in list order: name and project file.
struct OtherProject {
    std::string name, file;
};
std::vector<OtherProject> OtherProjects(const KvProjectGroup& group) {
    std::vector<OtherProject> others;
    const std::string current = group.GetProjectName(group.GetCurProjectIx());
    const std::vector<std::string> names = group.GetProjectNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (group.GetCurProjectIx() < 0 || !SameNoCase(names[i], current))
            others.push_back({names[i], group.GetProjectFile(static_cast<int>(i))});
    return others;
}

// Calls found(project, name) for every name declared by another project's main file, until it returns
// true.
template <class Found> void ForEachOtherDeclaration(const KvProjectGroup& group, Found found) {
    for (const OtherProject& project : OtherProjects(group)) {
        const std::string mainFile = MainFileOf(project.file);
        if (mainFile.empty())
            continue; // no main file (yet): it declares nothing
        std::string text;
        int error = 0;
        if (!ReadWhole(mainFile, text, error))
            throw EKvProgramName(Fill(GetMsgStr(kMsgMainFileUnreadable), {mainFile, project.name, std::strerror(error)}));
        if (ForEachDeclaredName(text, [&](const std::string& name) { return found(project.name, name); }))
            return;
    }
}

} // namespace

bool DeclaredProgramName(const char* begin, const char* end, std::string& name) {
    const char* p = begin;
    while (p < end && IsBlank(*p))
        ++p;
    static constexpr char kKeyword[] = "#PROGRAM";
    constexpr std::size_t kLength = sizeof kKeyword - 1;
    if (static_cast<std::size_t>(end - p) <= kLength)
        return false;
    for (std::size_t i = 0; i < kLength; ++i)
        if (Upper(p[i]) != kKeyword[i])
            return false;
    p += kLength;
    if (*p != ' ' && *p != '\t')
        return false;
    while (p < end && IsBlank(*p))
        ++p;
    const char* stop = p;
    while (stop < end && *stop != ',' && *stop != '\r' && *stop != '\n')
        ++stop;
    while (stop > p && IsBlank(stop[-1]))
        --stop;
    name = KvProgramIdentification::NormalizeProgramName(std::string(p, stop));
    return true;
}

std::string FindProgramNameOwner(const KvProjectGroup& group, const std::string& name) {
    const std::string wanted = KvProgramIdentification::NormalizeProgramName(name);
    std::string owner;
    ForEachOtherDeclaration(group, [&](const std::string& project, const std::string& declared) {
        if (!SameNoCase(declared, wanted))
            return false;
        owner = project;
        return true;
    });
    return owner;
}

std::string MakeUniqueProgramName(const KvProjectGroup& group, const std::string& name) {
    // Every declared name once, so the candidates cost no further reading.
    std::vector<std::string> taken;
    ForEachOtherDeclaration(group, [&](const std::string&, const std::string& declared) {
        taken.push_back(declared);
        return false;
    });
    auto free = [&](const std::string& candidate) {
        for (const std::string& t : taken)
            if (SameNoCase(t, candidate))
                return false;
        return true;
    };
    std::string n = KvProgramIdentification::NormalizeProgramName(name);
    if (free(n))
        return n;
    if (n.size() <= 16)
        n += '_';
    std::size_t p = n.size() - 1;
    bool secondPass = false;
    for (;;) {
        for (char digit = '0'; digit <= '9'; ++digit) {
            n[p] = digit;
            if (free(n))
                return n;
        }
        n[p] = '_';
        if (n.size() <= 16) {
            n += '_';
        } else if (!secondPass && n.size() >= 2) {
            secondPass = true;
            p = 1;
        } else {
            throw EKvProgramName(GetMsgStr(kMsgCannotGenerateName));
        }
    }
}
