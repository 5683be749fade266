// What the library export asks of the program identification page: the program's name, version
// and firm (the identification the page edits) and whether the library's text is masked (the
// compiler page's library setting).
#pragma once

#include "compiler/adapter/XCompilerEnvironment.h"

class KvProgramIdentificationService final : public IXProgramIdentification {
public:
    std::string GetProgramName() override;
    int GetProgramVersion() override;
    int GetProgramSubVersion() override;
    std::string GetFirmName() override;
    bool IsLibraryCrypted() override;
};

// Puts the service into the compiler object's environment (null takes it out again); nothing
// without a compiler object.
void ServeProgramIdentification(IXProgramIdentification* service);
