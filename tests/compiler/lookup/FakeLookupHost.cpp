/*
 * Builds a structure in the table under test from one line of text; the member scope is opened
 * only once the type itself has been accepted.
 */
#include "FakeLookupHost.h"

#include "compiler/lookup/LookupText.h"

#include <cstring>

SymbolName* LookupFixture::DefStruct(const char* name, const char* members)
{
    std::string text = std::string(name) + " " + members;
    SymbolName* s = table.Define(text.data(), host.fileNumber, host.line, "MAIN.KAS", KvLookupTable::kGlobal,
                                 SYMKIND_STRUCT, 0);
    if (!s)
        return nullptr;
    int scope = table.OpenScope();
    // Member names follow their types and end at "," or the end.
    const char* p = members;
    while (*p) {
        const char* comma = std::strchr(p, ',');
        const char* end = comma ? comma : p + std::strlen(p);
        const char* q = end;
        while (q > p && (q[-1] == ' ' || q[-1] == '\t'))
            --q;
        // The member name is the identifier that ends at q: "INT[6] pad" leaves n at "pad", and
        // for a structure SX the text defined is "pad SX".
        const char* n = q;
        while (n > p && IsIdentChar(n[-1]))
            --n;
        std::string member = std::string(n, q) + " " + name;
        table.Define(member.data(), host.fileNumber, host.line, "MAIN.KAS", 0, SYMKIND_MEMBER, 0);
        p = comma ? comma + 1 : end;
    }
    table.CloseScope();
    s->memberScope = scope;
    return s;
}
