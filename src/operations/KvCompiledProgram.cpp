#include "KvCompiledProgram.h"

#include "IKvCompiledProgramHost.h"
#include "compiler/CompileResults.h"
#include "compiler/adapter/XCompiler380.h"
#include "kvutils/KvMessageBox.h"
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
#include <fstream>
#include <iterator>

namespace {

// The archive as written, the symbol block, then the trailer, replacing the file at once.
void AppendSymbolTables(const std::string& name, KvSymbolTables& symbols) {
    const std::string target = platform::ResolveExistingPath(name);
    std::ifstream in;
    if (target.empty() || !platform::OpenInput(in, target))
        return;
    const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || archive.size() >= 0x7FFFFFFFu)
        return;
    in.close();
    KvAtomicFile out(target, KvAtomicFile::ExactName);
    const int fd = out.Open();
    if (fd == -1 || !out.Write(archive))
        return;
    KvSerializeSymbolTables ar(fd, KvArchive::append | KvArchive::dontClose, target);
    if (symbols.Serialize(ar) != 0 || ar.Failed())
        return; // the archive alone stays; it loads without symbols
    unsigned char trailer[kSymbMngrTrailerSize];
    std::memcpy(trailer, kSymbMngrAppended, kSymbMngrTextSize);
    KvStoreLE32(trailer + kSymbMngrTextSize, static_cast<std::uint32_t>(archive.size()));
    if (out.Write(trailer, sizeof trailer))
        out.Commit();
}

// The bad file moves aside once; an existing backup (in any case) is never replaced.
void RenameAside(const std::string& name) {
    const std::string source = platform::ResolveExistingPath(name);
    if (source.empty())
        return;
    const std::string target = source + ".BAK";
    if (!platform::ResolveExistingPath(target).empty())
        return;
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return;
    // File systems without the flag: a link cannot replace either.
    if ((errno == EINVAL || errno == ENOSYS) && ::link(source.c_str(), target.c_str()) == 0)
        ::unlink(source.c_str());
}

bool CanOpen(const std::string& name) {
    const int fd = platform::OpenFile(name, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return false;
    ::close(fd);
    return true;
}

} // namespace

bool LoadAppendedSymbolTables(KvArchive& ar, KvSymbolTables& symbols) {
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
    if (offset < 0 || offset >= blockEnd || ::lseek(fd, offset, SEEK_SET) == -1)
        return false;
    ar.ClearError();
    if (symbols.Serialize(ar) == 0 && !ar.Failed() && ::lseek(fd, 0, SEEK_CUR) == blockEnd)
        return true;
    // A block cut short reads into the trailer: nothing of it is kept.
    symbols.Clear();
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
    const std::uint32_t stamp = StoreCompileResults(name.c_str(), m_Host.GetGlobalModified(), m_nStamp, &written);
    if (!written) {
        // The file stays as it was, with the stamp it carries.
        ShowCannotCreateFileBox(GetApplicationMainWindow(), name);
        return;
    }
    // Appended at every save, not only when an earlier stamp was known: the archive is written anew
    // each time, so nothing is appended twice, and the first close keeps the IEC symbols.
    if (KvSymbolTables* symbols = GetSymbolTables())
        AppendSymbolTables(name, *symbols);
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
    const int rc = LoadCompileResults(name.c_str(), modified, stamp);
    if (opened)
        m_nStamp = stamp;
    if (rc != 0) {
        RenameAside(name);
        m_Host.EnableSaveAsLibrary(false);
        return rc;
    }
    if (symbols) {
        KvSerializeSymbolTables ar(name, KvArchive::load);
        LoadAppendedSymbolTables(ar, *symbols);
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
