// Writes docs/instruction-set.md from the instruction tables: korvel_isa_doc > docs/instruction-set.md
#include "InstructionSet.h"

#include <cstdio>

int main()
{
    std::string doc = InstructionSetDocument();
    std::fwrite(doc.data(), 1, doc.size(), stdout);
    return 0;
}
