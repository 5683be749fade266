// The operand expansion of one source line over a symbol table like a program's: plain and chained
// substitutions, a cycle, a macro, typed symbols, structures with arrays and structured variables.
// The first input byte picks the project kind and the entry, the second the caller's buffer size.
#include "FuzzSupport.h"

#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupHost.h"
#include "compiler/lookup/LookupText.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class Host : public ILookupHost {
public:
    bool iec = false;
    int cpm = 0;
    int GetCurrentFileNumber() const override { return 0; }
    int GetCurrentLine() const override { return 1; }
    bool IsXrefWanted() const override { return true; }
    bool IsIecProject() const override { return iec; }
    int GetCpmType() const override { return cpm; }
    const char* GetMemberSuffix(int which) const override { return which ? "_2" : "_1"; }
};

void Def(KvLookupTable& t, const char* text, int kind = SYMKIND_PLAIN, int scope = 0, int typeId = 0)
{
    std::string copy = text;
    t.Define(copy.data(), 0, 1, "MAIN.KAS", scope, kind, typeId);
}

// A structure type and its members in a scope of their own, as the structure directive makes them.
void DefStruct(KvLookupTable& t, const char* name, const char* members)
{
    std::string text = std::string(name) + " " + members;
    SymbolName* s = t.Define(text.data(), 0, 1, "MAIN.KAS", KvLookupTable::kGlobal, SYMKIND_STRUCT, 0);
    if (!s)
        return;
    int scope = t.OpenScope();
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
        t.Define(member.data(), 0, 1, "MAIN.KAS", 0, SYMKIND_MEMBER, 0);
        p = comma ? comma + 1 : end;
    }
    t.CloseScope();
    s->memberScope = scope;
}

void Populate(KvLookupTable& t, bool iec)
{
    Def(t, "ONE TWO");
    Def(t, "TWO R5");
    Def(t, "AA BB");
    Def(t, "BB AA");
    Def(t, "I3 3");
    Def(t, "LONGNAME RW1+RW2+RW3+RW4");
    Def(t, "TYPED RW4", SYMKIND_PLAIN, 0, 8);
    Def(t, "MAC", SYMKIND_MACRO);
    DefStruct(t, "SX", "INT[6] pad, WORD b, BOOL f, BOOL g");
    DefStruct(t, "AR", "INT[2] x");
    DefStruct(t, "SI", "INT a, INT b");
    DefStruct(t, "NS", "SX inner, AR[3] arr, DWORD d");
    Def(t, iec ? "V SX %MW100" : "V SX R100", SYMKIND_STRUCTVAR);
    Def(t, iec ? "VA AR %MW10" : "VA AR R10", SYMKIND_STRUCTVAR);
    Def(t, iec ? "W SI %MW5" : "W SI R5", SYMKIND_STRUCTVAR);
    Def(t, iec ? "N NS %MW200" : "N NS R200", SYMKIND_STRUCTVAR);
}

} // namespace

KORVEL_FUZZ_TARGET
{
    korvel_fuzz::Input in(data, size);
    const std::uint8_t mode = in.Byte();
    const std::uint8_t room = in.Byte();
    const char* rest = reinterpret_cast<const char*>(in.Rest());
    std::string line(rest, strnlen(rest, std::min<std::size_t>(in.RestSize(), 1000)));

    Host host;
    host.iec = (mode & 1) != 0;
    host.cpm = (mode >> 1) & 7;
    SetLookupHost(&host);
    AllowMissingIndexScope missing((mode & 0x10) != 0);
    // Building a table takes its large stores; one per project kind is emptied and filled again for
    // each input, which leaves it as a new one would be.
    static KvLookupTable tables[2] = {{16, 16}, {16, 16}};
    KvLookupTable& table = tables[host.iec ? 1 : 0];
    table.Init(16, 16);
    Populate(table, host.iec);

    // The caller's buffer: the line, its terminator and some room to grow.
    const int bufferSize = static_cast<int>(line.size()) + 1 + room;
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize), '\0');
    std::memcpy(buffer.data(), line.data(), line.size());

    switch ((mode >> 5) & 3) {
    case 0:
    case 1: {
        intptr_t type = 0;
        bool width = false;
        table.ExpandExpression(buffer.data(), bufferSize, (mode & 0x20) == 0, true, (mode & 0x80) == 0, nullptr,
                               nullptr, nullptr, nullptr, -1, &type, &width);
        break;
    }
    case 2: {
        intptr_t type = 0, type2 = 0;
        bool width = false;
        SymbolName* containing = nullptr;
        table.ResolveStructPath(buffer.data(), bufferSize, &type, &type2, &width, &containing);
        break;
    }
    default:
        if (mode & 0x80) {
            table.ExpandIndexExpressions(buffer.data(), bufferSize);
        } else {
            // The item at the first character that is neither blank nor a terminator.
            char* pos = buffer.data() + std::strspn(buffer.data(), " \t");
            table.ExpandItem(pos, ",;) ", true, buffer.data(), bufferSize);
            KORVEL_FUZZ_CHECK(pos >= buffer.data() && pos < buffer.data() + bufferSize);
        }
        break;
    }
    KORVEL_FUZZ_CHECK(std::memchr(buffer.data(), '\0', buffer.size()) != nullptr);
    SetLookupHost(nullptr);
    return 0;
}
