/*
 * Holds one process-wide host pointer that this code never deletes, and answers each query through
 * it, or with a fixed default while no host is set.
 */
#include "LookupHost.h"

namespace {
ILookupHost* g_host = nullptr;
}

bool AllowMissingIndex = false;

void SetLookupHost(ILookupHost* host) { g_host = host; }
ILookupHost* GetLookupHost() { return g_host; }

bool LookupIsIecProject() { return g_host && g_host->IsIecProject(); }
bool LookupIsXrefWanted() { return g_host && g_host->IsXrefWanted(); }
int LookupCpmType() { return g_host ? g_host->GetCpmType() : 0; }
int LookupCurrentFileNumber() { return g_host ? g_host->GetCurrentFileNumber() : -1; }
int LookupCurrentLine() { return g_host ? g_host->GetCurrentLine() : 0; }
