#include "KvCompiledProgram.h"

#include "IKvCompiledProgramHost.h"
#include "compiler/CompileResults.h"
#include "compiler/adapter/XCompiler380.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "platform/win/KvByteOrder.h"
#include "projects/KvProject.h"
#include "symbmngr/KvSymbolTables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr int kDamagedSymbolsMsg = 19706, kDamagedProgramRenamedMsg = 19707, kDamagedProgramMsg = 19708;

// The symbol block and the trailer behind the archive, in the file the archive is written to, so the
// whole file is committed at once or not at all.
bool AppendSymbolTables(int fd, std::uint64_t archiveSize, const std::string& name, KvSymbolTables& symbols) {
    if (archiveSize >= 0x7FFFFFFFu)
        return false;
    KvSerializeSymbolTables ar(fd, KvArchive::append | KvArchive::dontClose, name);
    if (symbols.Serialize(ar) != 0 || ar.Failed())
        return false;
    unsigned char trailer[kSymbMngrTrailerSize];
    std::memcpy(trailer, kSymbMngrAppended, kSymbMngrTextSize);
    KvStoreLE32(trailer + kSymbMngrTextSize, static_cast<std::uint32_t>(archiveSize));
    return platform::WriteAll(fd, trailer, sizeof trailer) == 0;
}

// The bad file moves aside once; an existing backup (in any case) is never replaced. The name it took,
// empty when it stayed.
std::string RenameAside(const std::string& source) {
    const std::string target = source + ".BAK";
    if (!platform::ResolveExistingPath(target).empty())
        return {};
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return target;
    // File systems without the flag: a link cannot replace either.
    if ((errno == EINVAL || errno == ENOSYS) && ::link(source.c_str(), target.c_str()) == 0 &&
        ::unlink(source.c_str()) == 0)
        return target;
    return {};
}

void WarningBox(int id, const std::string& file, const std::string& second = {}) {
    std::string text = GetMsgStrWith(id, file);
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, second);
    ShowMessageBoxStr(GetApplicationMainWindow(), text, MB_OK | MB_ICONWARNING);
}

bool CanOpen(const std::string& name) {
    const int fd = platform::OpenFile(name, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return false;
    ::close(fd);
    return true;
}

} // namespace

bool LoadAppendedSymbolTables(KvArchive& ar, KvSymbolTables& symbols, bool* damaged) {
    if (damaged)
        *damaged = false;
    const int fd = ar.m_hFile;
    if (fd == -1 || !ar.IsLoading())
        return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < static_cast<off_t>(kSymbMngrTrailerSize) ||
        ::lseek(fd, size - kSymbMngrTrailerSize, SEEK_SET) == -1)
        return false;
    unsigned char trailer[kSymbMngrTrailerSize] = {};
    if (ar.Read(trailer, kSymbMngrTrailerSize) != kSymbMngrTrailerSize ||
        std::memcmp(trailer, kSymbMngrAppended, kSymbMngrTextSize) != 0)
        return false;
    const auto offset = static_cast<std::int32_t>(KvLoadLE32(trailer + kSymbMngrTextSize));
    const off_t blockEnd = size - kSymbMngrTrailerSize;
    // -1 says "no block"; any other offset outside the file is damage.
    if (offset == -1)
        return false;
    if (offset < 0 || offset >= blockEnd || ::lseek(fd, offset, SEEK_SET) == -1) {
        if (damaged)
            *damaged = true;
        return false;
    }
    ar.ClearError();
    if (symbols.Serialize(ar) == 0 && !ar.Failed() && ::lseek(fd, 0, SEEK_CUR) == blockEnd)
        return true;
    // A block cut short reads into the trailer: nothing of it is kept.
    symbols.Clear();
    if (damaged)
        *damaged = true;
    return false;
}

std::string CompiledProgramFileName(const KvProject& project, const std::string& path) {
    if (path.empty())
        return project.ExtensionToFile(".prg");
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + ".prg";
}

void KvCompiledProgram::SaveCompiledProgram(const std::string& path) {
    const std::string name = CompiledProgramFileName(m_Project, path);
    bool written = false;
    // Appended at every save, not only when an earlier stamp was known: the archive is written anew
    // each time, so nothing is appended twice, and the first close keeps the IEC symbols.
    KvSymbolTables* symbols = GetSymbolTables();
    auto appendix = [symbols, &name](int fd, std::uint64_t archiveSize) {
        return AppendSymbolTables(fd, archiveSize, name, *symbols);
    };
    const std::uint32_t stamp =
        StoreCompileResults(name.c_str(), m_Host.GetGlobalModified(), m_nStamp, &written,
                            symbols ? std::function<bool(int, std::uint64_t)>(appendix) : nullptr);
    if (!written) {
        // The file stays as it was, with the stamp it carries.
        ShowCannotCreateFileBox(GetApplicationMainWindow(), name);
        return;
    }
    m_nStamp = stamp;
}

int KvCompiledProgram::LoadCompiledProgram(const std::string& path) {
    m_Host.FillDebugContextBuildMenu(false);
    KvSymbolTables* symbols = GetSymbolTables();
    if (symbols)
        symbols->Clear();
    const std::string name = CompiledProgramFileName(m_Project, path);
    const bool opened = CanOpen(name);
    bool modified = false;
    std::uint32_t stamp = m_nStamp;
    bool noProgram = false;
    const int rc = LoadCompileResults(name.c_str(), modified, stamp, &noProgram);
    if (opened)
        m_nStamp = stamp;
    if (rc != 0) {
        // A file that is there but cannot be read is damaged: the user hears of it and where it went.
        // One that holds no program is a project closed before its first build: nothing is wrong.
        if (const std::string source = platform::ResolveExistingPath(name); !source.empty() && !noProgram) {
            const std::string aside = RenameAside(source);
            if (aside.empty())
                WarningBox(kDamagedProgramMsg, source);
            else
                WarningBox(kDamagedProgramRenamedMsg, source, aside);
        }
        m_Host.EnableSaveAsLibrary(false);
        return rc;
    }
    if (symbols) {
        KvSerializeSymbolTables ar(name, KvArchive::load);
        bool damaged = false;
        LoadAppendedSymbolTables(ar, *symbols, &damaged);
        if (damaged)
            WarningBox(kDamagedSymbolsMsg, name);
    }
    if (XCompiler380* compiler = GetXCompiler380())
        compiler->BuildUsiNameList(true);
    m_Host.FillDebugContextBuildMenu(true);
    m_Host.RequestPlcReinit();
    if (!m_Host.GetGlobalModified())
        m_Host.SetGlobalModified(modified);
    m_Host.ProgramLoadedHook();
    m_Host.MarkProgramNewlyLoaded();
    bool toLibrary = false;
    for (int i = 0; i < m_Project.GetCount() && !toLibrary; ++i)
        toLibrary = m_Project[i].IsIncludeToLib();
    m_Host.EnableSaveAsLibrary(toLibrary);
    m_Host.EnableProgramInfo(true);
    return 0;
}
