// The comparison dialog's cost beside the comparison itself: a program of about 24 KB sent to the
// simulated controller, compared through Program ▸ Compare programs' dialog (channel request, receive,
// verdict, texts) and through TPlcClass::functionProgramComparison alone with the channel already held
// (goal: the dialog under 50 ms, a wait the user does not see; the comparison alone is the floor).
#include "compiler/ProgSpaceClass.h"
#include "operations/windows/TKvPlcCompareProgs.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/WindowLayer.h"
#include "support/ProgramOnSimulator.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Type 0 (letter A): 0xE000 bytes of program memory; four bytes per instruction.
std::string LargeProgram() {
    std::string s = "#PROGRAM BENCH\nP 0\n";
    for (int i = 0; i < 3000; ++i)
        s += "  LD R1\n  WR R2\n";
    return s + "E\n";
}

struct Fixture {
    CompiledProgram program;
    SimulatedPlc sim;
    bool ready = false;
    Fixture() {
        // Questions (EEPROM programming, RUN after the comparison) answered No, as a user would here.
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
        SendProgramHalted(program, sim, LargeProgram().c_str());
        ready = !::testing::Test::HasFailure() && ProgSpaceClass::GetProgSpace();
        sim.ReleaseChannel();
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_ComparisonAlone(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("the program was not sent");
        return;
    }
    f.sim.TakeChannel();
    std::int32_t flags = 0;
    for (auto _ : state) {
        std::uint32_t version = 0;
        flags = f.sim.plc->functionProgramComparison(version, f.sim.ctx);
        benchmark::DoNotOptimize(flags);
    }
    f.sim.ReleaseChannel();
    state.SetLabel(flags == 0 || (flags & ~0x101E) == 0 ? "reference, equivalent" : "reference, DIFFERENT");
}
BENCHMARK(BM_ComparisonAlone)->Unit(benchmark::kMillisecond);

void BM_CompareDialog(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("the program was not sent");
        return;
    }
    std::string verdict;
    for (auto _ : state) {
        TKvPlcCompareProgs dialog(nullptr, *f.sim.plc);
        platform::GetWindowLayer().WaitDispatching([&] { return dialog.Finished(); }, 60000);
        verdict = dialog.StatusL->text().toStdString();
    }
    state.SetLabel("goal: under 50 ms; " + verdict);
}
BENCHMARK(BM_CompareDialog)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TApplication application;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
