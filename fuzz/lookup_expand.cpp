// The operand expansion of one source line over a symbol table like a program's: plain and chained
// substitutions, a cycle, a macro, typed symbols, structures with arrays and structured variables.
// The first input byte picks the project kind and the entry, the second the caller's buffer size and
// whether the line lies in a unit's body (its structures, scope and late-resolved library instances).
#include "FuzzSupport.h"

#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupText.h"
#include "support/NullLookupHost.h"

#include <string>
#include <vector>

namespace {

void Def(KvLookupTable& t, const char* text, int kind = SYMKIND_PLAIN, int scope = 0, int typeId = 0)
{
    std::string copy = text;
    t.Define(copy.data(), 0, 1, "MAIN.KAS", scope, kind, typeId);
}

// What a unit of organisation brings to a line inside its body: its structures (the type, the
// temporaries, the stack part), its own scope, and the library instance the compiler resolves late.
struct Unit {
    SymbolName* type = nullptr;
    SymbolName* temp = nullptr;
    SymbolName* stack = nullptr;
    SymbolName* instance = nullptr;
    int scope = -1;
};

SymbolName* LatentInstance(const char* start, const char* end, void* user)
{
    const Unit& unit = *static_cast<const Unit*>(user);
    return std::string(start, end) == "LIBINST" ? unit.instance : nullptr;
}

void Populate(KvLookupTable& t, bool iec, Unit& unit)
{
    Def(t, "ONE TWO");
    Def(t, "TWO R5");
    Def(t, "AA BB");
    Def(t, "BB AA");
    Def(t, "I3 3");
    Def(t, "LONGNAME RW1+RW2+RW3+RW4");
    Def(t, "TYPED RW4", SYMKIND_PLAIN, 0, 8);
    Def(t, "MAC", SYMKIND_MACRO);
    DefineStructure(t, "SX", "INT[6] pad, WORD b, BOOL f, BOOL g");
    DefineStructure(t, "AR", "INT[2] x");
    DefineStructure(t, "SI", "INT a, INT b");
    DefineStructure(t, "NS", "SX inner, AR[3] arr, DWORD d");
    Def(t, iec ? "V SX %MW100" : "V SX R100", SYMKIND_STRUCTVAR);
    Def(t, iec ? "VA AR %MW10" : "VA AR R10", SYMKIND_STRUCTVAR);
    Def(t, iec ? "W SI %MW5" : "W SI R5", SYMKIND_STRUCTVAR);
    Def(t, iec ? "N NS %MW200" : "N NS R200", SYMKIND_STRUCTVAR);
    Def(t, "FLT RL20", SYMKIND_PLAIN, 0, 15);
    Def(t, "BITS X3.2", SYMKIND_PLAIN, 0, 1);
    unit.type = DefineStructure(t, "FBU", "INT cnt, BOOL run, AR pts");
    unit.temp = DefineStructure(t, "FBU_T", "WORD tmp");
    unit.stack = DefineStructure(t, "FBU_S", "DWORD stk");
    unit.instance = DefineStructure(t, "LIBT", "INT q");
    unit.scope = t.OpenScope();
    Def(t, iec ? "LOCAL %MW300" : "LOCAL R300");
    t.CloseScope();
}

} // namespace

KORVEL_FUZZ_TARGET
{
    korvel_fuzz::Input in(data, size);
    const std::uint8_t mode = in.Byte();
    // The room's top bit: the line lies inside a unit's body.
    const std::uint8_t roomByte = in.Byte();
    const std::uint8_t room = roomByte & 0x7F;
    const bool inUnit = (roomByte & 0x80) != 0;
    const char* rest = reinterpret_cast<const char*>(in.Rest());
    std::string line(rest, strnlen(rest, std::min<std::size_t>(in.RestSize(), 1000)));

    NullLookupHost host;
    host.suffix1 = "_1";
    host.suffix2 = "_2";
    host.iec = (mode & 1) != 0;
    host.cpmType = (mode >> 1) & 7;
    SetLookupHost(&host);
    AllowMissingIndexScope missing((mode & 0x10) != 0);
    // Building a table takes its large stores; one per project kind is emptied and filled again for
    // each input, which leaves it as a new one would be.
    static KvLookupTable tables[2] = {{16, 16}, {16, 16}};
    KvLookupTable& table = tables[host.iec ? 1 : 0];
    table.Init(16, 16);
    Unit unit;
    Populate(table, host.iec, unit);

    // The caller's buffer: the line, its terminator and some room to grow.
    const int bufferSize = static_cast<int>(line.size()) + 1 + room;
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize), '\0');
    std::memcpy(buffer.data(), line.data(), line.size());

    switch ((mode >> 5) & 3) {
    case 0:
    case 1: {
        intptr_t type = 0;
        bool width = false;
        if (inUnit)
            table.ExpandExpression(buffer.data(), bufferSize, (mode & 0x20) == 0, true, (mode & 0x80) == 0, "FBU",
                                   unit.type, unit.temp, unit.stack, unit.scope, &type, &width, LatentInstance, &unit);
        else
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
