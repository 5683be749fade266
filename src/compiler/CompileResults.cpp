#include "CompileResults.h"

#include "KvCompiledFiles.h"
#include "KvLookupTable.h"
#include "KvMemoTabSpace.h"
#include "ProgSpaceClass.h"
#include "TraceClass.h"
#include "TxUsiCollection.h"

namespace {
KvLookupTable* g_lookup = nullptr;
ProgSpaceClass* g_progSpace = nullptr;
KvMemoTabSpace* g_memo = nullptr;
KvCompiledFiles* g_files = nullptr;
TraceClass* g_trace = nullptr;
TxUsiCollection* g_usi = nullptr;
} // namespace

void NewCompileResults()
{
    FreeCompileResults();
    g_lookup = new KvLookupTable(128, 128);
    g_progSpace = new ProgSpaceClass;
    g_memo = new KvMemoTabSpace;
    g_files = new KvCompiledFiles(128, 128);
    g_trace = new TraceClass(0x8000, 0x8000);
    g_usi = new TxUsiCollection;
}

void FreeCompileResults()
{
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
}

KvLookupTable* GetTheLookupTable() { return g_lookup; }
ProgSpaceClass* GetTheProgSpace() { return g_progSpace; }
KvMemoTabSpace* GetTheMemoTabSpace() { return g_memo; }
KvCompiledFiles* GetTheCompiledFiles() { return g_files; }
TraceClass* GetTheTraceClass() { return g_trace; }
TxUsiCollection* GetTheUsiCollection() { return g_usi; }
