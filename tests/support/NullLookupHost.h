// Stands in for the compiler object behind the symbol lookup until it exists: the current file and
// line, the project's kind and the member suffixes are what the test sets; and structure types
// declared into a table as the structure directive makes them. Header only, so that the fuzz targets,
// the seed writer and the benchmarks use it too.
#pragma once

#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupHost.h"
#include "compiler/lookup/LookupText.h"

#include <cstring>
#include <string>

class NullLookupHost : public ILookupHost {
public:
    int fileNumber = 0;
    int line = 1;
    bool xrefs = true;
    bool iec = false;
    int cpmType = 0;
    std::string suffix1, suffix2;

    int GetCurrentFileNumber() const override { return fileNumber; }
    int GetCurrentLine() const override { return line; }
    bool IsXrefWanted() const override { return xrefs; }
    bool IsIecProject() const override { return iec; }
    int GetCpmType() const override { return cpmType; }
    const char* GetMemberSuffix(int which) const override
    {
        const std::string& s = which ? suffix2 : suffix1;
        return s.empty() ? nullptr : s.c_str();
    }
};

// A structure type and its members ("INT[6] pad, WORD b") in a scope of their own; null when the
// table refuses the type.
inline SymbolName* DefineStructure(KvLookupTable& table, const char* name, const char* members, int fileNumber = 0,
                                   int line = 1)
{
    std::string text = std::string(name) + " " + members;
    SymbolName* s = table.Define(text.data(), fileNumber, line, "MAIN.KAS", KvLookupTable::kGlobal, SYMKIND_STRUCT, 0);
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
        const char* n = q;
        while (n > p && IsIdentChar(n[-1]))
            --n;
        std::string member = std::string(n, q) + " " + name;
        table.Define(member.data(), fileNumber, line, "MAIN.KAS", 0, SYMKIND_MEMBER, 0);
        p = comma ? comma + 1 : end;
    }
    table.CloseScope();
    s->memberScope = scope;
    return s;
}
