/*
 * Finds a project's libraries on disk, copies them into the project and rebuilds the library
 * headers file. FindNewestLibrary turns a name into one dated file, GetLocalLibraryPath maps it to
 * its place in the project, and EnsureLocalLibraryCopy fills that place; EnsureStandardLibrary
 * chains all three and then broadcasts the copy. BuildLibraryHeadersFile is a separate path: it
 * feeds the current libraries to a collection made by the installed factory and tells the graphic
 * parts hooks the result. The factory and the hooks are process-wide and may be unset.
 */
#include "KvProjectLibraries.h"

#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "IKvLibraryCollection.h"
#include "kvutils/KvBroadcast.h"
#include "KvLibraries.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvPaths.h"
#include "KvProgramIdentification.h"
#include "KvProject.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// A function-local static is built on first use, so a setter called during start-up of another
// source file finds it ready. The hooks below rely on the same.
KvLibraryCollectionFactory& Factory() {
    static KvLibraryCollectionFactory factory;
    return factory;
}

KvIecGraphicPartsHooks& IecHooks() {
    static KvIecGraphicPartsHooks hooks;
    return hooks;
}

std::string MacroValue(const char* macro) { return ExpandPathMacros(macro, GetPathMacros(0, false)); }

std::string WithoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void SetLibraryCollectionFactory(KvLibraryCollectionFactory factory) { Factory() = std::move(factory); }

// Null when no factory is installed; the headers build treats that as a failure.
std::unique_ptr<IKvLibraryCollection> CreateLibraryCollection() {
    return Factory() ? Factory()() : nullptr;
}

void SetIecGraphicPartsHooks(KvIecGraphicPartsHooks hooks) { IecHooks() = std::move(hooks); }

bool ParseLibraryVersion(const std::string& name, unsigned long long& version, unsigned long long& date) {
    // Twelve characters are the least accepted: "V1_20040115" has eleven and is refused, so
    // something must stand before the version.
    if (name.size() <= 11)
        return false;
    std::string dateText = name.substr(name.size() - 8);
    if (!AllDigits(dateText))
        return false;
    // Backwards from the character before the last nine: digits up to the first "V" or "v".
    std::size_t end = name.size() - 9;
    // For "Stdlib_V10_20040115" end is 10, the place of the underscore before the date, and p
    // stops at 8, just behind the "V", which gives version 10.
    std::size_t p = end;
    while (p > 0 && name[p - 1] >= '0' && name[p - 1] <= '9')
        --p;
    // The limit of 18 digits keeps std::stoull from throwing on overflow.
    if (p == 0 || (name[p - 1] != 'V' && name[p - 1] != 'v') || p == end || end - p > 18)
        return false;
    // (version, date) compared as a pair of 64-bit numbers: no score that could wrap.
    version = std::stoull(name.substr(p, end - p));
    date = std::stoull(dateText);
    return version != 0 && date != 0;
}

std::string FindNewestLibrary(HWND owner, const std::string& name, bool mustExist) {
    const std::string libDir = KvLibraries::GetSystemLibDir();
    std::string placed = platform::ConvertStoredPath(name);
    PathParts parts = SplitPath(placed);
    // A bare name is looked up in the library folder, and so is a name that points straight into
    // the project's own folder.
    if (parts.dir.empty()) {
        placed = libDir + "/" + placed;
    } else {
        const KvProject& project = GetCurrentProject();
        if (project.HasPrjFile() && SameFileName(WithoutTrailingSlash(parts.dir), project.GetDirectory()))
            placed = libDir + "/" + parts.name + parts.ext;
    }
    parts = SplitPath(placed);
    const std::string rest = parts.dir + parts.name;
    // A name that already carries a date is taken as it is. With mustExist it must also be on
    // disk, otherwise the search below runs with the whole dated name as prefix.
    if (rest.size() > 9 && rest[rest.size() - 9] == '_' && AllDigits(rest.substr(rest.size() - 8))) {
        if (!mustExist || platform::FileExists(placed))
            return placed;
    }

    // The newest dated version beside it: the version decides first, the date second.
    std::string folder = parts.dir.empty() ? "./" : parts.dir;
    std::string onDisk = platform::ResolveExistingPath(folder);
    std::vector<std::string> names;
    if (DIR* d = onDisk.empty() ? nullptr : ::opendir(onDisk.c_str())) {
        while (dirent* e = ::readdir(d))
            names.emplace_back(e->d_name);
        ::closedir(d);
    }
    // Directory order is arbitrary. Sorting makes the outcome repeatable, as the strict comparison
    // below keeps the first of two files with equal version and date.
    std::sort(names.begin(), names.end());
    std::string kept;
    std::pair<unsigned long long, unsigned long long> best{0, 0};
    for (const std::string& file : names) {
        if (!platform::StartsWithNoCase(file, parts.name) || !platform::EndsWithNoCase(file, parts.ext))
            continue;
        PathParts fp = SplitPath(file);
        if (!SameFileName(fp.ext, parts.ext))
            continue;
        unsigned long long version = 0, date = 0;
        if (!ParseLibraryVersion(fp.name, version, date))
            continue;
        // Pairs compare by their first number first: V10 of 2004 beats V9 of 2005.
        std::pair<unsigned long long, unsigned long long> score{version, date};
        if (kept.empty() || score > best) {
            kept = file;
            best = score;
        }
    }
    if (!kept.empty())
        return parts.dir + kept;
    std::string format = GetMsgStr(2922);
    std::vector<char> text(format.size() + placed.size() + 16);
    std::snprintf(text.data(), text.size(), format.c_str(), placed.c_str());
    ShowMessageBoxStr(owner, text.data(), MB_ICONERROR);
    return {};
}

// Passes mustExist as false, so a dated name gives its local path even when the file is not there;
// an undated one needs a dated match in the searched folder.
std::string GetLocalLibraryPath(HWND owner, const std::string& name) {
    std::string resolved = FindNewestLibrary(owner, name, false);
    if (resolved.empty())
        return {};
    PathParts parts = SplitPath(resolved);
    return GetCurrentProject().GetDirectory() + "/" + MacroValue("$(LOCALLIB)") + "/" + parts.name + parts.ext;
}

bool EnsureLocalLibraryCopy(HWND mainWindow, const std::string& path, bool keep) {
    std::string target = GetLocalLibraryPath(mainWindow, path);
    if (target.empty())
        return false;
    if (keep && platform::FileExists(target))
        return true;
    std::string source = platform::ConvertStoredPath(path);
    if (!SameFileName(target, source)) {
        std::string from = platform::ResolveExistingPath(source);
        std::string to = platform::ResolvePathForWrite(target);
        if (from.empty() || to.empty())
            return false;
        return CopyFileAtomically(from, to);
    }
    // The path is the project's copy itself: refresh it from the library folder.
    PathParts parts = SplitPath(source);
    std::string installed = KvLibraries::GetSystemLibDir() + "/" + parts.name + parts.ext;
    if (SameFileName(installed, source))
        return false; // the library folder is the project's own: nothing to copy from
    // The path differs from the one just handled, so the call cannot repeat itself. With keep set,
    // an existing copy would be returned without being refreshed.
    return EnsureLocalLibraryCopy(mainWindow, installed, false);
}

void EnsureStandardLibrary(HWND owner) {
    // A project that is itself the standard library does not get it added.
    if (strcasecmp(GetProgramIdentification().LibName.c_str(), "Stdlib") == 0)
        return;
    KvLibraries& libraries = GetCurrentLibraries();
    for (int i = 0; i < libraries.GetCount(); ++i) {
        PathParts parts = SplitPath(libraries.FileAt(i));
        if (platform::StartsWithNoCase(parts.name + parts.ext, "Stdlib_"))
            return;
    }
    std::string found = FindNewestLibrary(owner, "Stdlib.klb", true);
    if (found.empty())
        return;
    std::string copy = GetLocalLibraryPath(owner, found);
    if (copy.empty() || !EnsureLocalLibraryCopy(owner, found, false))
        return;
    // The copy is in place before the message names it. The pointer refers to the local string and
    // is valid only until this function returns.
    QueryAllForms(0, WM_KV_ADD_PROJECT_LIBRARY, reinterpret_cast<WPARAM>(copy.c_str()), 0, false);
}

std::string GetLibraryHeadersFileName() {
    const KvProject& project = GetCurrentProject();
    PathParts parts = SplitPath(project.GetPrjFile());
    return project.GetDirectory() + "/" + MacroValue("$(SYSGEN)") + "/" + parts.name + ".bih";
}

void BuildLibraryHeadersFile(HWND) {
    // The parts are released ahead of the first return, so they are gone also when no project is
    // open or the old headers file cannot be deleted.
    KvIecGraphicPartsHooks& hooks = IecHooks();
    if (hooks.FreeIECGraphicParts)
        hooks.FreeIECGraphicParts(false);
    const KvProject& project = GetCurrentProject();
    if (!project.HasPrjFile())
        return;
    std::string file = GetLibraryHeadersFileName();
    std::string existing = platform::ResolveExistingPath(file);
    if (!existing.empty() && ::unlink(existing.c_str()) != 0)
        return;
    if (!project.IsIECProject())
        return;
    auto load = [&](const char* headers) {
        if (hooks.LoadIECGraphicParts)
            hooks.LoadIECGraphicParts(headers);
    };
    KvLibraries& libraries = GetCurrentLibraries();
    if (libraries.GetCount() == 0) {
        load(nullptr);
        return;
    }
    bool ok = false;
    if (std::unique_ptr<IKvLibraryCollection> collection = CreateLibraryCollection()) {
        ok = true;
        // The first library refused (a negative result) ends the loop; the headers file is then
        // not written and the hook gets null.
        for (int i = 0; i < libraries.GetCount() && ok; ++i) {
            // The stored form as given: the collection finds it without regard to case.
            std::string name = libraries.SetRelPath(libraries.FileAt(i));
            ok = collection->AddLibrary("\"" + name + "\"") >= 0;
        }
        ok = ok && collection->WriteLibraryTexts(file);
    }
    load(ok ? file.c_str() : nullptr);
}
