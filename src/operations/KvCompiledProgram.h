// The compiled program file (".prg") beside the project file: the compile-result archive, then the
// serialised IEC symbol manager and a 21-byte trailer that points to it. Written when a controller
// project closes, read when it opens, so that the debugger and the data views work without a build.
#pragma once

#include "kvutils/KvArchive.h"

#include <cstdint>
#include <string>

class IKvCompiledProgramHost;
class KvProject;
class KvSymbolTables;

// "SymbMngrAppended" with its zero byte, then the LE32 offset of the symbol block.
inline constexpr char kSymbMngrAppended[] = "SymbMngrAppended";
inline constexpr std::uint32_t kSymbMngrTextSize = sizeof kSymbMngrAppended; // 17
inline constexpr std::uint32_t kSymbMngrTrailerSize = kSymbMngrTextSize + 4; // 21

// The archive that carries the symbol block; it keeps the file's path for the symbol manager.
class KvSerializeSymbolTables : public KvArchive {
public:
    KvSerializeSymbolTables(const std::string& path, int mode) : KvArchive(path, mode), m_Path(path) {}
    KvSerializeSymbolTables(int hFile, int mode, const std::string& path)
        : KvArchive(hFile, mode), m_Path(path) {}
    const std::string& GetPath() const { return m_Path; }

private:
    std::string m_Path;
};

// True when the archive's file ends in the trailer and the symbol block it points to was read whole:
// the block must lie inside the file and end where the trailer begins. Otherwise the manager is left
// empty (as a failed load leaves it) or untouched when no block was found.
// damaged (when given) says a trailer was found whose block is outside the file or cut short.
bool LoadAppendedSymbolTables(KvArchive& ar, KvSymbolTables& symbols, bool* damaged = nullptr);

// The path with its extension replaced by ".prg"; an empty path names the project's own.
std::string CompiledProgramFileName(const KvProject& project, const std::string& path);

// The main window's part: the stamp of the file last read or written since the program started, kept
// across projects (a project whose file cannot be opened leaves the previous one).
class KvCompiledProgram {
public:
    KvCompiledProgram(IKvCompiledProgramHost& host, const KvProject& project)
        : m_Host(host), m_Project(project) {}

    // Writes the archive anew, then appends the symbol manager and the trailer; the whole file is
    // replaced at once, so a failure leaves the archive alone (which loads without symbols). An
    // archive that cannot be written is reported ("Cannot create file") and the old file and stamp stay.
    void SaveCompiledProgram(const std::string& path = std::string());
    // 0 when the results were loaded; else LoadCompileResults' code, after the bad file was renamed
    // to its name with ".BAK" appended (never over an existing one).
    int LoadCompiledProgram(const std::string& path = std::string());

    std::uint32_t GetStamp() const { return m_nStamp; }

private:
    IKvCompiledProgramHost& m_Host;
    const KvProject& m_Project;
    std::uint32_t m_nStamp = 0;
};
