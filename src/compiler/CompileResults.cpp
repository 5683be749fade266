/*
 * Keeps one global set of compile results and moves it to and from an archive on disk.
 * NewCompileResults builds the set and has to run before a store or load can do anything; the
 * getters hand out pointers that stay owned here, except for the libraries, which belong to the
 * compiler object. Store and load walk the parts in the same fixed order, because an untagged part
 * is found only by where the one before it ended. Tags announce some parts, which lets the loader
 * accept archives that lack them. A load that fails midway empties the set.
 */
#include "CompileResults.h"

#include "Compiler380.h"
#include "kvutils/KvArchive.h"
#include "platform/win/KvAtomicFile.h"
#include "platform/win/KvByteOrder.h"
#include "KvCompiledFiles.h"
#include "KvDebugObjectCollection.h"
#include "compiler/lookup/KvLookupTable.h"
#include "KvMemoTabSpace.h"
#include "KvPouNodeCollection.h"
#include "ProgSpaceClass.h"
#include "TraceClass.h"
#include "TxUsiCollection.h"

#include "KvTarnLibrary.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

// Replaces the system time as the source of the stamp; while it is null, Now() uses std::time.
std::uint32_t (*g_pCompileResultClock)() = nullptr;

namespace {
// These pointers are created together and freed together, so store and load test only g_lookup
// before using the others.
KvLookupTable* g_lookup = nullptr;
ProgSpaceClass* g_progSpace = nullptr;
KvMemoTabSpace* g_memo = nullptr;
KvCompiledFiles* g_files = nullptr;
TraceClass* g_trace = nullptr;
TxUsiCollection* g_usi = nullptr;
KvPouNodeCollection* g_pouTree = nullptr;
KvPouInstancesCollection* g_pouInstances = nullptr;
KvDebugObjectCollection* g_debugObjects = nullptr;

constexpr char kTagMemoTables[] = "<memotables>";             // 12 bytes
constexpr char kTagSeparatedFiles[] = "<SeparatedFiles1>";    // 17
constexpr char kTagPouTree[] = "<PouTreeAndLib1>";            // 16
constexpr char kTagDebugObjects[] = "<DebugObjectsIdString>"; // 22
constexpr std::uint32_t kOldestRefused = 0x40001;

// N counts the terminating zero of the literal, which is not stored: "<memotables>" is an array of
// 13 and gives 12.
template <std::size_t N> constexpr std::uint32_t TagLength(const char (&)[N]) {
    return N - 1;
}

// The libraries belong to the compiler object; without one the row is an empty collection.
void ClearLibraries() {
    if (TheCompiler380)
        TheCompiler380->GetLibraries().Clear();
}

// The collection's image without libraries: frame, capacity, grow step, count, then the
// used-functions pool (frame, length, bytes). A stored image is read over.
int SerializeNoLibraries(KvArchive& ar) {
    static const char kFrame[] = "[KvTarnLibraryCollection]";
    static const char kPoolFrame[] = "[KvUseFunctionsCollection]";
    if (ar.IsStoring()) {
        ar.Write(kFrame, TagLength(kFrame));
        ar << std::int32_t(16) << std::int32_t(16) << std::int32_t(0);
        ar.Write(kPoolFrame, TagLength(kPoolFrame));
        ar << std::int32_t(0);
        return 0;
    }
    // Sized by the longer of the two frames, so the same buffer serves both reads.
    char frame[sizeof kPoolFrame] = {};
    if (ar.Read(frame, TagLength(kFrame)) != TagLength(kFrame) ||
        std::memcmp(frame, kFrame, TagLength(kFrame)) != 0)
        return kStreamErrorObjectName;
    std::int32_t capacity = 0, grow = 0, count = 0;
    ar >> capacity >> grow >> count;
    // Each stored string starts with a 4-byte length, so a count of 1000 needs at least 4000 bytes
    // left. This turns down an absurd count before the loop starts.
    if (ar.Failed() || count < 0 || std::uint64_t(count) * 4 > ar.RemainingBytes())
        return kStreamErrorDamaged;
    // The paths are read only to move past them; there is no collection to put them in.
    for (std::int32_t i = 0; i < count; ++i) {
        char path[260];
        ar.ReadString(path, sizeof path);
        if (ar.Failed())
            return kStreamErrorDamaged;
    }
    // An image that ends right after its paths is accepted as one without a pool.
    if (ar.RemainingBytes() == 0)
        return 0;
    if (ar.Read(frame, TagLength(kPoolFrame)) != TagLength(kPoolFrame) ||
        std::memcmp(frame, kPoolFrame, TagLength(kPoolFrame)) != 0)
        return kStreamErrorObjectName;
    std::int32_t length = 0;
    ar >> length;
    if (ar.Failed() || length < 0 || std::uint64_t(length) > ar.RemainingBytes())
        return kStreamErrorDamaged;
    std::unique_ptr<char[]> skipped(new char[static_cast<std::size_t>(length) + 1]);
    return ar.Read(skipped.get(), static_cast<std::uint32_t>(length)) == std::uint32_t(length)
               ? 0
               : kStreamErrorDamaged;
}

// Both branches use the same framing, so the debug objects tag that follows is found whether or
// not a compiler object exists.
int SerializeLibraries(KvArchive& ar) {
    return TheCompiler380 ? TheCompiler380->GetLibraries().Serialize(ar) : SerializeNoLibraries(ar);
}

std::uint32_t Now() {
    return g_pCompileResultClock ? g_pCompileResultClock() : static_cast<std::uint32_t>(std::time(nullptr));
}

// Reads exactly n bytes and compares them with the tag; otherwise steps back over what was read.
bool ReadTag(KvArchive& ar, const char* tag, std::uint32_t n) {
    // A tag may have at most 32 bytes; the longest one in use has 22.
    char buffer[32] = {};
    const std::uint32_t got = ar.Read(buffer, n);
    if (got == n && std::memcmp(buffer, tag, n) == 0)
        return true;
    // The error has to be cleared because a short read at the end of the file is a normal way for
    // a tag to be missing. With 5 bytes left, got is 5 and the archive steps back by 5, not by n.
    ar.ClearError(); // a missing tag is no damage: the part is simply not there
    ar.StepBack(got);
    return false;
}

// A header string; a stored one that does not fit the buffer fails the check.
bool ReadHeaderString(KvArchive& ar, char* buffer, int capacity) {
    buffer[0] = 0;
    std::int32_t length = 0;
    ar >> length;
    // One byte is kept for the terminating zero, so a buffer of 16 takes up to 15 characters. A
    // negative length is refused before the cast below would make it huge.
    if (ar.Failed() || length < 0 || length > capacity - 1)
        return false;
    if (ar.Read(buffer, static_cast<std::uint32_t>(length)) != static_cast<std::uint32_t>(length))
        return false;
    buffer[length] = 0;
    return true;
}

bool HasTableSpace(char letter) {
    return letter == 'B' || letter == 'C' || letter == 'G';
}

// Rows 7 to 10; 0 or a message id.
int LoadImagePart(KvArchive& ar) {
    ProgSpaceStr* space = ProgSpaceClass::GetProgSpace();
    std::uint32_t length = 0;
    ar >> length;
    if (ar.Failed() || !space)
        return kStreamErrorDamaged;
    // A zero length is the whole part: StoreImagePart writes neither table space nor memo tag
    // after it.
    if (length == 0)
        return 0;
    // Stored lengths larger than their buffers cannot be right.
    if (length > kProgramImageSize || length < kProgramHeaderSize || length > ar.RemainingBytes())
        return kStreamErrorDamaged;
    // Clearing first leaves no bytes of an earlier, longer image behind the new one.
    std::memset(space->image, 0, kProgramImageSize);
    if (ar.Read(space->image, length) != length)
        return kStreamErrorDamaged;
    g_progSpace->SetImage(length, nullptr);
    // The type letter comes from the space just filled, so the image must be read before this
    // decision. StoreImagePart makes the same one, and the two have to agree or the 16-bit length
    // is misread.
    if (HasTableSpace(space->GetTypeLetter())) {
        std::uint16_t n = 0;
        ar >> n;
        if (ar.Failed() || n > ar.RemainingBytes())
            return kStreamErrorDamaged;
        std::memset(space->tableBuffer, 0, kTableSpaceSize);
        if (n > 0 && ar.Read(space->tableBuffer, n) != n)
            return kStreamErrorDamaged;
        // Attached as the linker attaches it, also when empty: the image's length is counted from it.
        space->AttachExtraData(space->tableBuffer);
    }
    if (ReadTag(ar, kTagMemoTables, TagLength(kTagMemoTables))) {
        std::uint32_t m = 0;
        ar >> m;
        if (ar.Failed() || m > KvMemoTabSpace::kSize || m > ar.RemainingBytes())
            return kStreamErrorDamaged;
        if (ar.Read(g_memo->m_Data, m) != m)
            return kStreamErrorDamaged;
        g_memo->SetLength(m);
    }
    return 0;
}

void StoreImagePart(KvArchive& ar) {
    ProgSpaceStr* space = ProgSpaceClass::GetProgSpace();
    const std::uint32_t length = g_progSpace && space ? g_progSpace->GetLength() : 0;
    ar << length;
    if (length == 0)
        return;
    ar.Write(space->image, length);
    if (HasTableSpace(space->GetTypeLetter())) {
        // Without an attached table space a zero is still written, since the loader expects the
        // length for these type letters.
        const std::uint16_t n = space->tableSpace ? space->Word(19) : 0;
        ar << n;
        ar.Write(space->tableSpace, n);
    }
    ar.Write(kTagMemoTables, TagLength(kTagMemoTables));
    const std::uint32_t m = g_memo ? g_memo->GetLength() : 0;
    ar << m;
    ar.Write(g_memo ? g_memo->m_Data : nullptr, m);
}

// Also run at the start of a load, because an older archive may end before these parts and would
// otherwise leave those of the previous program in place.
void ClearPouParts() {
    if (g_pouTree)
        g_pouTree->Clear();
    if (g_pouInstances)
        g_pouInstances->Clear();
    ClearLibraries();
    if (g_debugObjects)
        g_debugObjects->Clear();
}

// Rows 6 to 18 of a loaded archive; 0 or the message id of the first part that failed.
int LoadParts(KvArchive& ar) {
    if (int rc = g_lookup->Serialize(ar))
        return rc;
    if (int rc = LoadImagePart(ar))
        return rc;
    if (ReadTag(ar, kTagSeparatedFiles, TagLength(kTagSeparatedFiles))) {
        if (int rc = g_files->Serialize(ar))
            return rc;
        if (int rc = g_trace->Serialize(ar))
            return rc;
    } else if (int rc = ReadOldTraceBlock(ar)) {
        return rc;
    }
    if (int rc = g_usi->Serialize(ar))
        return rc;
    // Must come before the next ReadTag, which clears the error state and would make a damaged
    // archive look like an older one that simply ends here.
    if (ar.Failed())
        return kStreamErrorDamaged;
    if (!ReadTag(ar, kTagPouTree, TagLength(kTagPouTree)))
        return 0; // an older archive ends here: no tree, libraries or debug objects
    // The tree is given the number of trace entries and the instances the number of tree nodes, so
    // trace, tree and instances have to be loaded in this order.
    if (int rc = g_pouTree->Serialize(ar, g_trace->GetCount()))
        return rc;
    if (int rc = g_pouInstances->Serialize(ar, g_pouTree->GetCount()))
        return rc;
    if (int rc = SerializeLibraries(ar))
        return rc;
    if (ReadTag(ar, kTagDebugObjects, TagLength(kTagDebugObjects)))
        if (int rc = g_debugObjects->Serialize(ar, g_trace->GetCount()))
            return rc;
    return ar.Failed() ? kStreamErrorDamaged : 0;
}

} // namespace

// Frees an existing set first, so pointers obtained earlier from the getters are no longer valid
// after this call.
void NewCompileResults() {
    FreeCompileResults();
    g_lookup = new KvLookupTable(128, 128);
    g_progSpace = new ProgSpaceClass;
    g_memo = new KvMemoTabSpace;
    g_files = new KvCompiledFiles(128, 128);
    g_trace = new TraceClass(0x8000, 0x8000);
    g_usi = new TxUsiCollection;
    g_pouTree = new KvPouNodeCollection;
    g_pouInstances = new KvPouInstancesCollection;
    g_debugObjects = new KvDebugObjectCollection;
}

// Each pointer is reset after its delete, which makes a second call harmless and lets store and
// load see that no set exists. The libraries are left alone, as they are not owned here.
void FreeCompileResults() {
    delete g_lookup;
    g_lookup = nullptr;
    delete g_progSpace;
    g_progSpace = nullptr;
    delete g_memo;
    g_memo = nullptr;
    delete g_files;
    g_files = nullptr;
    delete g_trace;
    g_trace = nullptr;
    delete g_usi;
    g_usi = nullptr;
    delete g_pouTree;
    g_pouTree = nullptr;
    delete g_pouInstances;
    g_pouInstances = nullptr;
    delete g_debugObjects;
    g_debugObjects = nullptr;
}

KvLookupTable* GetTheLookupTable() {
    return g_lookup;
}
ProgSpaceClass* GetTheProgSpace() {
    return g_progSpace;
}
KvMemoTabSpace* GetTheMemoTabSpace() {
    return g_memo;
}
KvCompiledFiles* GetTheCompiledFiles() {
    return g_files;
}
TraceClass* GetTheTraceClass() {
    return g_trace;
}
TxUsiCollection* GetTheUsiCollection() {
    return g_usi;
}
KvPouNodeCollection* GetThePouCallTree() {
    return g_pouTree;
}
KvPouInstancesCollection* GetThePouInstances() {
    return g_pouInstances;
}
KvTarnLibraryCollection* GetTheLibraries() {
    return TheCompiler380 ? &TheCompiler380->GetLibraries() : nullptr;
}
KvDebugObjectCollection* GetTheDebugObjects() {
    return g_debugObjects;
}

// Empties the objects but keeps them, so pointers from the getters stay usable. Each one is tested
// because this may run before NewCompileResults.
void ClearCompileResults() {
    if (g_lookup)
        g_lookup->Init(10, 5);
    if (g_progSpace) {
        g_progSpace->Clear();
        g_progSpace->SetImage(0, nullptr);
    }
    if (g_memo)
        g_memo->Clear();
    if (g_files)
        g_files->RemoveAll();
    if (g_trace)
        g_trace->Clear();
    if (g_usi)
        g_usi->RemoveAll();
    ClearPouParts();
}

// Leaves the archive at the modified flag, which the caller reads next. The stamp is filled before
// the version is judged, so it means something only when the result is true.
bool CheckCompileResultHeader(KvArchive& ar, std::uint32_t& stamp) {
    if (!ar.IsLoading() || ar.m_hFile == -1)
        return false;
    char magic[16], extension[8];
    if (!ReadHeaderString(ar, magic, sizeof magic) || !ReadHeaderString(ar, extension, sizeof extension))
        return false;
    std::uint32_t version = 0;
    ar >> version >> stamp;
    // The comparison is strict: 0x40001 is still refused and 0x40002 is the first version
    // accepted.
    return !ar.Failed() && std::strcmp(magic, "tARN") == 0 && std::strcmp(extension, ".prg") == 0 &&
           version > kOldestRefused;
}

int ReadOldTraceBlock(KvArchive& ar) {
    char frame[12];
    if (ar.Read(frame, 12) != 12 || std::memcmp(frame, "[TraceClass]", 12) != 0)
        return kStreamErrorObjectName;
    std::int32_t capacity = 0, grow = 0, count = 0;
    ar >> capacity >> grow >> count;
    constexpr std::uint64_t kOldItem = 48, kNames = 128, kNameSize = 260;
    // The name table has a fixed size of 128 * 260 = 33280 bytes, so 10 items need 10 * 48 + 33280
    // = 33760 bytes left. The 64-bit arithmetic keeps a large count from wrapping around.
    if (ar.Failed() || count < 0 ||
        std::uint64_t(count) * kOldItem + kNames * kNameSize > ar.RemainingBytes())
        return kStreamErrorDamaged;
    g_trace->Clear();
    if (count > g_trace->GetSize())
        g_trace->SetSize(count);
    // A default item in record form is the starting point for each converted one, so fields the
    // old 48-byte item does not supply get their default values.
    unsigned char cleared[TraceInfo::kRecordSize];
    TraceInfo{}.StoreRecord(cleared);
    for (std::int32_t i = 0; i < count; ++i) {
        unsigned char old[kOldItem];
        if (ar.Read(old, sizeof old) != sizeof old)
            return kStreamErrorDamaged;
        unsigned char r[TraceInfo::kRecordSize];
        std::memcpy(r, cleared, sizeof r);
        std::memcpy(r + 0, old + 0, 4);
        // Only the low six bits are taken and widened to 32 bits: 0xC5 becomes 5, stored as 05 00
        // 00 00.
        KvStoreLE32(r + 4, old[4] & 0x3Fu);
        r[9] = static_cast<unsigned char>(old[5] & 0x07);
        r[12] = static_cast<unsigned char>(old[8] & 0x3F);
        KvStoreLE32(r + 16, KvLoadLE16(old + 12));
        KvStoreLE32(r + 20, old[14]);
        std::memcpy(r + 24, old + 16, 2);
        std::memcpy(r + 32, old + 24, 8);
        // The old format spends a whole byte on this flag; here any nonzero value becomes bit 0,
        // and the other bits of the byte keep their defaults.
        if (old[32] != 0)
            r[13] |= 1;
        std::memcpy(r + 40, old + 36, 8);
        std::memcpy(r + 48, old + 44, 2);
        TraceInfo item;
        item.LoadRecord(r);
        g_trace->Add(item);
    }
    g_files->RemoveAll();
    bool ended = false;
    for (std::uint64_t n = 0; n < kNames; ++n) {
        // The extra zeroed byte terminates a name that fills all 260 bytes of its slot.
        char name[kNameSize + 1] = {};
        if (ar.Read(name, kNameSize) != kNameSize)
            return kStreamErrorDamaged;
        // The first empty name ends the list, but the remaining slots are still read so that the
        // archive stands at the next part afterwards.
        if (name[0] == 0)
            ended = true;
        if (!ended)
            g_files->AddIfMissing(name);
    }
    return 0;
}

// Returns the new stamp only once the file is committed; every earlier way out returns
// previousStamp.
std::uint32_t StoreCompileResults(const char* path, bool modified, std::uint32_t previousStamp, bool* written,
                                  const std::function<bool(int fd, std::uint64_t archiveSize)>& appendix) {
    if (written)
        *written = false;
    const std::uint32_t stamp = Now();
    if (!path || !g_lookup)
        return previousStamp;
    KvAtomicFile file(path);
    // The descriptor stays with the KvAtomicFile, which still needs it for the commit, so the
    // archive must not close it.
    KvArchive ar(file.Open(), KvArchive::store | KvArchive::dontClose);
    if (ar.m_hFile == -1)
        return previousStamp;
    ar.WriteString("tARN");
    ar.WriteString(".prg");
    ar << kCompileResultVersion << stamp << static_cast<std::uint8_t>(modified ? 1 : 0);
    g_lookup->Serialize(ar);
    StoreImagePart(ar);
    ar.Write(kTagSeparatedFiles, TagLength(kTagSeparatedFiles));
    g_files->Serialize(ar);
    g_trace->Serialize(ar);
    g_usi->Serialize(ar);
    ar.Write(kTagPouTree, TagLength(kTagPouTree));
    g_pouTree->Serialize(ar, g_trace->GetCount());
    g_pouInstances->Serialize(ar, g_pouTree->GetCount());
    SerializeLibraries(ar);
    ar.Write(kTagDebugObjects, TagLength(kTagDebugObjects));
    g_debugObjects->Serialize(ar, g_trace->GetCount());
    // The stamp of a file that stayed as it was is the one it carries.
    if (ar.Failed())
        return previousStamp;
    if (appendix) {
        // Seeking by 0 moves nothing and yields the current position, handed to the appendix as
        // the archive's size. An appendix that returns false prevents the commit.
        const off_t size = ::lseek(ar.m_hFile, 0, SEEK_CUR);
        if (size < 0 || !appendix(ar.m_hFile, static_cast<std::uint64_t>(size)))
            return previousStamp;
    }
    if (!file.Commit())
        return previousStamp;
    // The returned stamp alone cannot prove success: with a clock in whole seconds, two stores
    // within one second give the same value.
    if (written)
        *written = true;
    return stamp;
}

int LoadCompileResults(const char* path, bool& modified, std::uint32_t& stamp, bool* noProgram) {
    if (noProgram)
        *noProgram = false;
    if (!g_lookup)
        return kStreamErrorDamaged;
    // Whatever fails, no result of an earlier compile is left beside a half-read archive.
    auto fail = [](int rc) {
        ClearCompileResults();
        if (TheCompiler380)
            TheCompiler380->SetProgramLinked(false);
        return rc;
    };
    ClearPouParts();
    KvArchive ar(path, KvArchive::load);
    if (ar.m_hFile == -1 || !CheckCompileResultHeader(ar, stamp))
        return fail(kStreamErrorDamaged);
    std::uint8_t flag = 0;
    ar >> flag;
    if (ar.Failed())
        return fail(kStreamErrorDamaged);
    modified = flag != 0;
    g_progSpace->Clear();
    g_progSpace->SetImage(0, nullptr);
    g_memo->Clear();
    if (int rc = LoadParts(ar))
        return fail(rc);
    // An archive with a zero image length loads without error but holds no program. It returns
    // kStreamErrorDamaged like a broken one, yet its loaded parts are kept, and noProgram, which
    // stays false on the other failures, tells the two apart.
    const bool program = g_progSpace->GetLength() > 0;
    if (TheCompiler380)
        TheCompiler380->SetProgramLinked(program);
    if (noProgram)
        *noProgram = !program;
    return program ? 0 : kStreamErrorDamaged;
}
