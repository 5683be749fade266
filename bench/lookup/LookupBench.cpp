// Expansion of a typical operand line, as the compiler does for every source line.
#include "compiler/lookup/KvLookupTable.h"
#include "support/NullLookupHost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A table the size of a middling program: 5000 constants and registers and one structured variable.
void FillTable(KvLookupTable& t)
{
    char text[64];
    for (int i = 0; i < 5000; ++i) {
        // The zero-padded number gives every name four digits, and the register is twice the
        // index: i = 42 defines SYM0042 as RW84.
        std::snprintf(text, sizeof text, "SYM%04d RW%d", i, i * 2);
        t.Define(text, 0, i, "MAIN.KAS", 0, SYMKIND_PLAIN, 0);
    }
    std::strcpy(text, "MOTOR INT[6] pad, WORD speed, BOOL run");
    t.Define(text, 0, 1, "MAIN.KAS", 1, SYMKIND_STRUCT, 0);
    // The members go into a scope of their own, whose number is then stored in MOTOR's entry;
    // MOTOR must therefore already be defined when FindName looks it up.
    int scope = t.OpenScope();
    for (const char* m : {"pad MOTOR", "speed MOTOR", "run MOTOR"}) {
        std::strcpy(text, m);
        t.Define(text, 0, 1, "MAIN.KAS", 0, SYMKIND_MEMBER, 0);
    }
    t.CloseScope();
    t.FindName("MOTOR", 1, false)->memberScope = scope;
    std::strcpy(text, "M1 MOTOR R200");
    t.Define(text, 0, 1, "MAIN.KAS", 0, SYMKIND_STRUCTVAR, 0);
}

void BM_ExpandOperandLine(benchmark::State& state, const char* line)
{
    NullLookupHost host;
    host.line = 10;
    SetLookupHost(&host);
    KvLookupTable table(10, 5);
    FillTable(table);
    char buf[256];
    size_t len = std::strlen(line);
    for (auto _ : state) {
        // ExpandExpression gets a writable buffer, so each pass starts from a fresh copy of the
        // line, its terminating null included; the copy is part of the measured time.
        std::memcpy(buf, line, len + 1);
        int rc = table.ExpandExpression(buf, sizeof buf, true, true, true);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
    // The host is a local of this function, so the global pointer to it is cleared before it goes
    // away.
    SetLookupHost(nullptr);
}

} // namespace

BENCHMARK_CAPTURE(BM_ExpandOperandLine, symbol, "SYM1234");
BENCHMARK_CAPTURE(BM_ExpandOperandLine, symbol_expression, "SYM0042 + SIZEOF SYM0007 * 2");
// Takes the structure path: M1 is a variable of type MOTOR, and speed is defined in MOTOR's member
// scope.
BENCHMARK_CAPTURE(BM_ExpandOperandLine, structure_member, "M1~speed");
