// Speed of the memory and accumulator windows' refresh on one pass, offscreen: a memory grid of 200 byte
// cells in binary and the accumulator's eight lines, beside FormatCommValue of the same values.
#include "support/FakeCommPort.h"
#include "../WindowBenchMain.h"
#include "automation/CKorvel.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "dataviews/windows/TxMemoryForm.h"
#include "dataviews/windows/TxPlcForm.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TPlcClass.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Declare it before the window in a benchmark: locals are destroyed in reverse order, so the
// window goes while the port, registry and PLC still exist. The hook reaches the PLC through a
// static pointer, so only one Setting may be alive at a time.
struct Setting {
    Setting() {
        registry.SetPort(&port);
        registry.StdValid = true;
        registry.ContextValid = true;
        // The comma expression stores 4 in t and then returns true.
        plc.OnGetProjectCpu = [](int& t) { return t = 4, true; };
        plc.SeriesLetter = 'D';
        g_plc = &plc;
        KvDataViewsHost::GetCurrentPlc = [] { return g_plc; };
    }
    // Runs before the members are destroyed, so the hook is cleared while plc still exists.
    ~Setting() { KvDataViewsHost::GetCurrentPlc = nullptr; }
    static inline TPlcClass* g_plc = nullptr;
    KvCommCollection registry;
    OnlineCommPort port;
    TPlcClass plc;
};

void BM_MemoryRefresh200BinaryByteCells(benchmark::State& state) {
    Setting setting;
    TxMemoryForm memory;
    memory.SetFormat(1);
    // Ten value columns and enough rows for the 200 bytes one request reads.
    for (int width = 400; memory.Columns() - 1 < 10 && width < 4000; width += 40) {
        // The column count follows the laid-out width, so each step shows the window and handles
        // its events before counting again. One column is not a value column, hence the minus 1;
        // the 4000 limit ends the loop if ten never fit.
        memory.resize(width, 900);
        memory.show();
        QApplication::processEvents();
    }
    KvCommObject& o = memory.CommObject();
    std::uint8_t seed = 0;
    for (auto _ : state) {
        ++seed;
        // A new seed changes every byte from the pass before, wrapping at 256: pass 1 writes 1, 2,
        // 3 and pass 2 writes 2, 3, 4.
        for (int i = 0; i < o.DataSize; ++i)
            o.Value()[i] = static_cast<std::uint8_t>(seed + i);
        memory.RefreshValues(true);
    }
    state.counters["bytes"] = o.DataSize;
    state.counters["columns"] = memory.Columns() - 1;
}
BENCHMARK(BM_MemoryRefresh200BinaryByteCells)->Unit(benchmark::kMicrosecond);

void BM_AccumulatorRefresh(benchmark::State& state) {
    Setting setting;
    TxPlcForm acc;
    acc.resize(400, 260);
    acc.show();
    acc.ToggleStackFormat(accfmt::Binary);
    acc.ToggleStackFormat(accfmt::Signed);
    QApplication::processEvents();
    setting.registry.Context.Break.AddressCount = 8;
    std::uint32_t seed = 0;
    for (auto _ : state) {
        ++seed;
        // All eight values change on each pass: 31 to 38 for seed 1, then 62 to 69 for seed 2.
        for (int i = 0; i < 8; ++i)
            setting.registry.Context.Break.Addresses[std::size_t(i)] = seed * 31 + std::uint32_t(i);
        acc.S0Object().Value()[0] = static_cast<std::uint8_t>(seed);
        acc.RefreshAccumulator(true);
    }
}
BENCHMARK(BM_AccumulatorRefresh)->Unit(benchmark::kMicrosecond);

// The reference: the texts of the same 200 bytes alone.
void BM_FormatCommValue200BinaryBytes(benchmark::State& state) {
    // Filled by the same seed + i rule as the memory benchmark, so the gap between the two times
    // is mostly the window's own work.
    std::uint8_t bytes[200];
    char text[96];
    std::uint8_t seed = 0;
    for (auto _ : state) {
        ++seed;
        for (int i = 0; i < 200; ++i) {
            bytes[i] = static_cast<std::uint8_t>(seed + i);
            benchmark::DoNotOptimize(FormatCommValue(text, bytes + i, 1, false));
        }
    }
}
BENCHMARK(BM_FormatCommValue200BinaryBytes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The benchmark bodies create the windows, so these come after the application objects made in
    // this call. Both callbacks are left empty and are skipped.
    return RunWindowBenchmarks(argc, argv);
}
