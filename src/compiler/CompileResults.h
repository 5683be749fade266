// The compile results that outlive a build, each reached through its accessor. Created before the
// compiler object and deleted after it; archived into the compiled program file (".prg").
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class KvArchive;
class KvLookupTable;
class ProgSpaceClass;
class KvMemoTabSpace;
class KvCompiledFiles;
class TraceClass;
class TxUsiCollection;
class KvPouNodeCollection;
class KvPouInstancesCollection;
class KvTarnLibraryCollection;
class KvDebugObjectCollection;

void NewCompileResults();
void FreeCompileResults();

KvLookupTable* GetTheLookupTable();
ProgSpaceClass* GetTheProgSpace();
KvMemoTabSpace* GetTheMemoTabSpace();
KvCompiledFiles* GetTheCompiledFiles();
TraceClass* GetTheTraceClass();
TxUsiCollection* GetTheUsiCollection();
// The POU call tree, the POU instances, the libraries and the debug objects of the last build.
KvPouNodeCollection* GetThePouCallTree();
KvPouInstancesCollection* GetThePouInstances();
KvTarnLibraryCollection* GetTheLibraries();
KvDebugObjectCollection* GetTheDebugObjects();

inline constexpr std::uint32_t kCompileResultVersion = 0x40004;

// Writes the archive anew; the time stamp written (seconds since 1970). The previous stamp has no
// effect on what is written. A file that cannot be written whole keeps its old contents; the
// previous stamp is returned then, and written (when given) says which happened.
// An appendix, when given, writes behind the archive through the same handle (its argument: the archive's
// size) before anything is committed; false from it keeps the old file as a failed write does.
std::uint32_t StoreCompileResults(const char* path, bool modified, std::uint32_t previousStamp,
                                  bool* written = nullptr,
                                  const std::function<bool(int fd, std::uint64_t archiveSize)>& appendix = {});
// 0 when a program was loaded; 1000 when the file cannot be opened, is no compile-result archive of
// a version above 0x40001, holds no program or is damaged; or the frame error of the part that
// failed (1014-1016). After a failure no compile result is held. noProgram (when given) tells a whole
// archive that holds no program (a project closed before its first build) from a damaged one.
int LoadCompileResults(const char* path, bool& modified, std::uint32_t& stamp, bool* noProgram = nullptr);
bool CheckCompileResultHeader(KvArchive& ar, std::uint32_t& stamp);
// The trace table and compiled files of the older layout; 0, 1015 for a wrong frame, 1000 when damaged.
int ReadOldTraceBlock(KvArchive& ar);
// Empties every result, as after opening a project that was never compiled.
void ClearCompileResults();
// The clock StoreCompileResults reads; tests set it. Null takes the system clock.
extern std::uint32_t (*g_pCompileResultClock)();
