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

enum Kind { kPlain = 0, kDeclarations = 1, kIncludes = 2 };
const char* const kKindNames[] = {"plain", "declarations_macros", "includes"};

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
    for (Kind kind : {kPlain, kDeclarations, kIncludes}) {
        std::vector<int> sizes = {1000, 4000, 16000};
        const int largest = LargestProgram(kind);
        for (int n = 64000; n < largest; n *= 2)
            sizes.push_back(n);
        if (largest > sizes.back())
            sizes.push_back(largest);
        auto* b = benchmark::RegisterBenchmark((std::string("BM_Compile/") + kKindNames[kind]).c_str(),
                                               [kind](benchmark::State& s) { BM_Compile(s, kind); });
        for (int lines : sizes)
            b->Arg(lines);
        b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeCompileResults();
    fs::remove_all(g_Root);
    return 0;
}
