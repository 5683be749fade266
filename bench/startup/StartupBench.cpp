// From the spawn of the program (offscreen, splash included, a registry and runtime folder of its own,
// "Language" 1033) to the line it writes once its main window is first shown. Manual time; the
// counters give the median and the worst run of the benchmark's iterations.
#include "platform/win/Process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path MakeFolder(const char* pattern) {
    std::string path = (fs::temp_directory_path() / pattern).string();
    if (!::mkdtemp(path.data()))
        std::abort();
    return path;
}

void BM_StartUntilShown(benchmark::State& state) {
    const fs::path registry = MakeFolder("korvel-bench-reg-XXXXXX");
    const fs::path runtime = MakeFolder("korvel-bench-run-XXXXXX");
    std::ofstream(registry / "machine.reg")
        << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Vask\\Korvel\\1.0]\n\"Language\"=dword:00000409\n";
    ::setenv("KORVEL_REGISTRY_DIR", registry.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    platform::ProcessOptions options;
    options.argv = {KORVEL_PROGRAM, "--exit-when-shown"};
    options.pipeStdout = true;
    std::vector<double> runs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        auto child = platform::ChildProcess::Start(options, &error);
        if (!child) {
            state.SkipWithError(error.c_str());
            break;
        }
        std::string output, chunk;
        while (output.find('\n') == std::string::npos && child->ReadOutput(chunk))
            output += chunk;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        child->Wait();
        if (output != "shown\n") {
            state.SkipWithError("the program did not report its window");
            break;
        }
        state.SetIterationTime(seconds);
        runs.push_back(seconds);
    }
    if (!runs.empty()) {
        std::sort(runs.begin(), runs.end());
        state.counters["median_ms"] = runs[runs.size() / 2] * 1000;
        state.counters["worst_ms"] = runs.back() * 1000;
    }
    std::error_code ignored;
    fs::remove_all(registry, ignored);
    fs::remove_all(runtime, ignored);
}
BENCHMARK(BM_StartUntilShown)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
