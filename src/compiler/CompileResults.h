// The compile results that outlive a build, each reached through its accessor. Created before the
// compiler object and deleted after it.
#pragma once

class KvLookupTable;
class ProgSpaceClass;
class KvMemoTabSpace;
class KvCompiledFiles;
class TraceClass;

void NewCompileResults();
void FreeCompileResults();

KvLookupTable* GetTheLookupTable();
ProgSpaceClass* GetTheProgSpace();
KvMemoTabSpace* GetTheMemoTabSpace();
KvCompiledFiles* GetTheCompiledFiles();
TraceClass* GetTheTraceClass();
