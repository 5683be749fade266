// Source lines per second of a whole program compile, for three kinds of program (plain
// instructions; declarations and macro calls; many includes) from 1k lines up to the largest
// program central-unit type 7 accepts. The complexity report checks that the cost is linear.
#include "compiler/CompileResults.h"
#include "compiler/Compiler380.h"
#include "compiler/CpmOptions.h"
#include "kvutils/KvMsgTable.h"
#include "support/NullCompiler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kCpmType = 7; // the largest code area

enum Kind { kPlain = 0, kDeclarations = 1, kIncludes = 2, kSameOperand = 3, kDistinctOperands = 4 };
const char* const kKindNames[] = {"plain", "declarations_macros", "includes", "same_operand", "distinct_operands"};

// Table-B instructions of one operand word each, registers kept inside every limit.
std::string PlainLine(int i) {
    static const char* const ops[] = {"LD R", "ADD R", "WR R", "AND X", "OR R", "SUB R", "LDC X", "WR Y"};
    const int op = i % 8;
    const int address = (i * 7) % 512;
    return std::string("  ") + ops[op] + std::to_string(address) + "\n";
}

// Writes the program of about `lines` source lines into `dir` and returns the exact count.
int Generate(Kind kind, int lines, const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream main(dir / "main.kas");
    int count = 0;
    auto put = [&](std::ofstream& out, const std::string& text) {
        out << text;
        ++count;
    };
    put(main, "#program BENCH\n");
    if (kind == kDeclarations) {
        put(main, "#macro BUMP(REG)\n");
        put(main, "  LD REG\n");
        put(main, "  ADD 1\n");
        put(main, "  WR REG\n");
        put(main, "#endm\n");
    }
    // A process holds at most 32k traced instructions: a new one every 16k.
    int process = 0, instructions = 0;
    put(main, "P 0\n");
    auto emitted = [&](int n) {
        instructions += n;
        if (instructions >= 16000 && count < lines - 3) {
            put(main, "E\n");
            put(main, "P " + std::to_string(++process) + "\n");
            instructions = 0;
        }
    };
    if (kind == kPlain) {
        for (int i = 0; count < lines - 1; ++i) {
            put(main, PlainLine(i));
            emitted(1);
        }
    } else if (kind == kSameOperand) {
        while (count < lines - 1) {
            put(main, "  LD RW0\n");
            emitted(1);
        }
    } else if (kind == kDistinctOperands) {
        // Every register of the area as a byte, then as a word, a long word...: each line a new operand.
        const int registers = GetCpmLimits(kCpmType, 0).registersR;
        static const char* const widths[] = {"R", "RW", "RL", "RF"};
        for (int i = 0; count < lines - 1; ++i) {
            const int w = i / (registers - 8) % 4;
            put(main, std::string("  LD ") + widths[w] + std::to_string(i % (registers - 8)) + "\n");
            emitted(1);
        }
    } else if (kind == kDeclarations) {
        // One declaration, one macro call (three instructions) and a plain use of the name.
        for (int i = 0; count < lines - 1; ++i) {
            const std::string name = "VAR" + std::to_string(i);
            put(main, "#def " + name + " R" + std::to_string((i * 2) % 4096) + "\n");
            put(main, "  BUMP(" + name + ")\n");
            put(main, "  LD " + name + "\n");
            emitted(4);
        }
    } else {
        constexpr int kFileLines = 20;
        for (int f = 0; count < lines - 1; ++f) {
            const std::string file = "inc" + std::to_string(f) + ".kas";
            put(main, "#include \"" + file + "\"\n");
            std::ofstream inc(dir / file);
            int n = 0;
            for (; n < kFileLines && count < lines - 1; ++n)
                put(inc, PlainLine(f * kFileLines + n));
            emitted(n);
        }
    }
    put(main, "E\n");
    return count;
}

struct Compiled {
    int errors = 0;
    std::uint32_t codeLength = 0;
    std::string firstMessage;
};

// The compile results live as long as the environment does; each compile clears what it uses.
Compiled CompileOnce(const fs::path& dir) {
    Compiled result;
    {
        CountingCompiler c; // a host without windows: sources from the main file and its includes
        c.m_CpmOptions.type = kCpmType;
        c.m_nOptions = 0;
        c.SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        c.SetIncludeDirs(dir.c_str());
        c.mainFile = (dir / "main.kas").string();
        result.errors = c.CompileProgram(nullptr, 1, nullptr) + c.messageCount;
        result.codeLength = c.m_nCodeLength;
        result.firstMessage = c.firstMessage;
    }
    return result;
}

fs::path g_Root;

void BM_Compile(benchmark::State& state, Kind kind) {
    const int lines = static_cast<int>(state.range(0));
    const fs::path dir = g_Root / (std::string(kKindNames[kind]) + "-" + std::to_string(lines));
    // The runner calls this several times per size: generate and check once.
    static std::map<fs::path, std::pair<int, Compiled>> prepared;
    auto it = prepared.find(dir);
    if (it == prepared.end()) {
        const int count = Generate(kind, lines, dir);
        it = prepared.emplace(dir, std::make_pair(count, CompileOnce(dir))).first;
    }
    const auto& [count, check] = it->second;
    if (check.errors) {
        state.SkipWithError(("compile failed: " + check.firstMessage).c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CompileOnce(dir));
    state.SetComplexityN(count);
    state.counters["lines"] = count;
    state.counters["code_bytes"] = check.codeLength;
    state.counters["lines/s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The most lines of a kind whose code fits the type's code area, from the code a 1k-line
// program of that kind makes.
int LargestProgram(Kind kind) {
    const fs::path dir = g_Root / "probe";
    const int count = Generate(kind, 1000, dir);
    const Compiled probe = CompileOnce(dir);
    fs::remove_all(dir);
    if (probe.errors || probe.codeLength == 0)
        return 0;
    const double bytesPerLine = double(probe.codeLength) / count;
    const std::int32_t area = GetCpmLimits(kCpmType, 0).codeSize - Compiler380::kImageHeaderSize;
    return static_cast<int>(area / bytesPerLine * 0.98);
}

// The console report, then lines/s of each kind at 10k, 100k and the largest size and the ratio of
// the largest to 10k (1.0 is linear).
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            const size_t slash = name.rfind('/');
            auto lines = run.counters.find("lines");
            auto rate = run.counters.find("lines/s");
            if (slash != std::string::npos && lines != run.counters.end() && rate != run.counters.end())
                m_rates[name.substr(0, slash)].emplace_back(int(lines->second.value), rate->second.value);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, points] : m_rates) {
            std::printf("%-36s", name.c_str());
            double at10k = 0, largest = 0;
            for (const auto& [lines, rate] : points) {
                if (lines != 1000 && lines != 16000 && lines != 64000)
                    std::printf("  %7d lines %6.2f M lines/s", lines, rate / 1e6);
                if (lines == 10000)
                    at10k = rate;
                largest = rate;
            }
            if (at10k > 0 && points.size() > 1)
                std::printf("  largest/10k %.2f", largest / at10k);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::vector<std::pair<int, double>>> m_rates;
};

} // namespace

int main(int argc, char** argv) {
    std::string abbreviation;
    if (!LoadMessageTable(LANG_ID_ENGLISH, abbreviation)) {
        std::fprintf(stderr, "no message table\n");
        return 1;
    }
    char tmpl[] = "/tmp/korvel-cbench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    g_Root = tmpl;
    NewCompileResults();
    // One operand used on every line, and a new absolute operand on every line: fixed sizes.
    for (auto [kind, lines] : {std::pair{kSameOperand, 80000}, std::pair{kDistinctOperands, 100000}})
        benchmark::RegisterBenchmark((std::string("BM_Compile/") + kKindNames[kind]).c_str(),
                                     [kind](benchmark::State& s) { BM_Compile(s, kind); })
            ->Arg(lines)
            ->Unit(benchmark::kMillisecond);
    for (Kind kind : {kPlain, kDeclarations, kIncludes}) {
        std::vector<int> sizes = {1000, 10000, 16000, 64000, 100000};
        const int largest = LargestProgram(kind);
        while (sizes.back() >= largest)
            sizes.pop_back();
        if (largest > sizes.back())
            sizes.push_back(largest);
        auto* b = benchmark::RegisterBenchmark((std::string("BM_Compile/") + kKindNames[kind]).c_str(),
                                               [kind](benchmark::State& s) { BM_Compile(s, kind); });
        for (int lines : sizes)
            b->Arg(lines);
        b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
    }
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    FreeCompileResults();
    fs::remove_all(g_Root);
    return 0;
}
