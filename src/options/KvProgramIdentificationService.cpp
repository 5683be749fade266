/*
 * Answers identification queries by reading the current settings at each call, and hooks such an
 * answerer into the compiler's environment. Nothing is cached here, so edits show up without
 * installing the service again.
 */
#include "KvProgramIdentificationService.h"

#include "KvCompilerPageValues.h"
#include "compiler/adapter/XCompiler380.h"
#include "projects/KvProgramIdentification.h"

std::string KvProgramIdentificationService::GetProgramName() { return GetProgramIdentification().ProgramName; }
int KvProgramIdentificationService::GetProgramVersion() { return GetProgramIdentification().Version; }
int KvProgramIdentificationService::GetProgramSubVersion() { return GetProgramIdentification().SubVersion; }
std::string KvProgramIdentificationService::GetFirmName() { return GetProgramIdentification().FirmName; }
bool KvProgramIdentificationService::IsLibraryCrypted() { return GetLibrarySettings().crypted; }

void ServeProgramIdentification(IXProgramIdentification* service) {
    XCompiler380* compiler = GetXCompiler380();
    if (!compiler)
        return;
    XCompilerEnvironment environment = compiler->GetEnvironment();
    // Only the service put in is taken out: another may have been put in since.
    if (!service && environment.identification && !dynamic_cast<KvProgramIdentificationService*>(environment.identification))
        return;
    // The raw pointer is stored, not a copy, so the service must be taken out with null before it
    // is destroyed.
    environment.identification = service;
    compiler->SetEnvironment(environment);
}
