// The compiler's archived trace pieces: the compiled files, then the trace table, as a build keeps
// them. What loads answers its lookups, and stores, loads and stores again to the same bytes.
#include "FuzzSupport.h"

#include "kvutils/KvArchive.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"

#include <cstring>
#include <string>

namespace {

// Files come before the trace table, the order in which Store writes them, and a failure in the
// files ends the load before the table is read. Reading starts where the descriptor stands, so it
// must be rewound after a store. The archive leaves the descriptor open for its owner.
int Load(KvCompiledFiles& files, TraceClass& trace, int fd)
{
    KvArchive in(fd, KvArchive::load | KvArchive::dontClose);
    if (int result = files.Serialize(in))
        return result;
    return trace.Serialize(in);
}

std::string Store(KvCompiledFiles& files, TraceClass& trace, korvel_fuzz::MemFile& file)
{
    {
        // The inner block destroys the archive before the file's contents are taken.
        KvArchive out(file.Empty(), KvArchive::store | KvArchive::dontClose);
        KORVEL_FUZZ_CHECK(files.Serialize(out) == 0 && trace.Serialize(out) == 0 && !out.Failed());
    }
    return file.Contents();
}

// Calls the lookups with names, lines and addresses taken from the loaded data itself. Most
// results are dropped, as the calls only have to return. The limits of 64 files and 256 records
// bound the time spent on one input.
void Query(KvCompiledFiles& files, TraceClass& trace, int cpmType)
{
    for (int i = 0; i < files.GetCount() && i < 64; ++i) {
        const char* name = files.GetName(i);
        KORVEL_FUZZ_CHECK(name != nullptr);
        // Any valid index will do, not just this one, so a table that holds the same name twice
        // still passes.
        KORVEL_FUZZ_CHECK(files.IndexOf(name) >= 0);
        trace.GetLineAddress(name, 1, &files);
    }
    for (int i = 0; i < trace.GetCount() && i < 256; ++i) {
        TraceInfo* t = trace.At(i);
        KORVEL_FUZZ_CHECK(t != nullptr);
        // The lookup has to succeed only for the first record, and only if its address is not
        // 0xFFFFFFFF. Later records may miss.
        KORVEL_FUZZ_CHECK(trace.FindByAddress(static_cast<std::int32_t>(t->address)) != nullptr ||
                          t->address == 0xFFFFFFFFu || i > 0);
        // The file index comes from the loaded record and is checked against the table before it
        // is used.
        if (t->file >= 0 && t->file < files.GetCount())
            trace.FindByLine(files.GetName(t->file), t->line, false, &files);
        TraceInfo* next = nullptr;
        trace.FindNextLine(t, t->line, &next, false);
        trace.FindNextLine(t, t->sourceLine, &next, true);
        int sourceFile = 0, sourceLine = 0;
        trace.GetSourcePosition(t->line, t->file, sourceFile, sourceLine, &files);
        t->GetOperandAddress(cpmType);
        t->GetOperandBitNumber(cpmType);
        std::uint32_t offset = 0;
        char area = 0;
        t->SplitOperandAddress(offset, area, cpmType);
    }
    // The walk must come to a null, or this input would never end.
    while (trace.Next() != nullptr) {
    }
}

} // namespace

// The low three bits of the first byte give a type from 0 to 7 for the operand lookups, and the
// rest is the archive. The second load goes into newly built objects, so whatever matches
// afterwards was carried by the stored bytes alone.
KORVEL_FUZZ_TARGET
{
    korvel_fuzz::Input in(data, size);
    const int cpmType = in.Byte() & 7;
    static korvel_fuzz::MemFile file("korvel-fuzz-trace");
    file.Load(in.Rest(), in.RestSize());
    KvCompiledFiles files;
    TraceClass trace(16, 16);
    if (Load(files, trace, file.Handle()) != 0)
        return 0;
    Query(files, trace, cpmType);

    static korvel_fuzz::MemFile copy("korvel-fuzz-trace-copy");
    const std::string first = Store(files, trace, copy);
    KvCompiledFiles files2;
    TraceClass trace2(16, 16);
    ::lseek(copy.Handle(), 0, SEEK_SET);
    KORVEL_FUZZ_CHECK(Load(files2, trace2, copy.Handle()) == 0);
    KORVEL_FUZZ_CHECK(files2.GetCount() == files.GetCount() && trace2.GetCount() == trace.GetCount());
    for (int i = 0; i < files.GetCount(); ++i)
        KORVEL_FUZZ_CHECK(std::strcmp(files.GetName(i), files2.GetName(i)) == 0);
    KORVEL_FUZZ_CHECK(Store(files2, trace2, copy) == first);
    // The trace table's records keep their fields through a store.
    for (int i = 0; i < trace.GetCount(); ++i)
        KORVEL_FUZZ_CHECK(std::memcmp(trace.At(i)->operand, trace2.At(i)->operand, 8) == 0 &&
                          trace.At(i)->address == trace2.At(i)->address);
    return 0;
}
