// Source lines per second of a whole program compile, for three kinds of program (plain
// instructions; declarations and macro calls; many includes) from 1k lines up to the largest
// program central-unit type 7 accepts, and a declaration- and macro-heavy source of up to 1M lines.
// The complexity report checks that the cost is linear. Each compile in the runner's loop finds the
// stores of the one before (warm); the first compile of a fresh process (cold, the one a command-line
// build makes) is measured beside it at the sizes reported, as the compile alone and as the whole
// process. When GNU as is on PATH, an x86 source of the same number of lines of the same kinds is
// assembled beside each as the yardstick, and the peak memory of the 1M-line compile is measured in a
// process of its own. `--generate KIND LINES DIR` writes one program, `--cold DIR` compiles it once in
// a fresh process and prints the compile's CPU seconds (for profiling by hand).
#include "compiler/CompileResults.h"
#include "compiler/Compiler380.h"
#include "compiler/CpmOptions.h"
#include "kvutils/KvMsgTable.h"
#include "support/NullCompiler.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

enum Kind { kPlain = 0, kDeclarations = 1, kIncludes = 2, kSameOperand = 3, kDistinctOperands = 4, kMacroHeavy = 5 };
const char* const kKindNames[] = {"plain", "declarations_macros", "includes", "same_operand", "distinct_operands",
                                  "macro_heavy"};
constexpr int kMacroHeavyLines = 1000000;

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
    } else if (kind == kMacroHeavy) {
        // Groups of 40 lines: 33 declarations, a macro of two instructions and its call, and two
        // plain uses; so the code of 1M lines fits the code area.
        for (int g = 0; count < lines - 1; ++g) {
            for (int d = 0; d < 33 && count < lines - 1; ++d) {
                const int i = g * 33 + d;
                put(main, "#def V" + std::to_string(i) + " R" + std::to_string((i * 2) % 4096) + "\n");
            }
            if (count >= lines - 9)
                break;
            const std::string macro = "M" + std::to_string(g), name = "V" + std::to_string(g * 33);
            put(main, "#macro " + macro + "(REG)\n");
            put(main, "  LD REG\n");
            put(main, "  WR REG\n");
            put(main, "#endm\n");
            put(main, "  " + macro + "(" + name + ")\n");
            put(main, "  LD " + name + "\n");
            put(main, "  ADD V" + std::to_string(g * 33 + 1) + "\n");
            emitted(4);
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

// --- The native yardstick -------------------------------------------------------------------

std::string FindOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
        if (end > at && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        at = end + 1;
    }
    return {};
}

// An operand of ours as an x86 memory operand: a register's address, a name, or a macro parameter.
std::string NativeOperand(const std::string& operand) {
    if (operand == "REG")
        return "\\reg(%rbx)";
    size_t digits = operand.find_first_of("0123456789");
    if (digits != std::string::npos && digits > 0 && digits <= 2 && operand[0] != 'V')
        return operand.substr(digits) + "(%rbx)";
    if (digits == 0)
        return "$" + operand;
    return operand + "(%rbx)";
}

// The x86 counterpart of one of our source files, line for line: directives to directives,
// instructions to instructions of the same operand.
void WriteNative(const fs::path& from, std::ofstream& out) {
    std::ifstream in(from);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(' ');
        const std::string text = first == std::string::npos ? "" : line.substr(first);
        const size_t space = text.find(' ');
        const std::string word = text.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
        if (word == "#program")
            out << "\t.text\n";
        else if (word == "P")
            out << "p" << rest << ":\n";
        else if (word == "E")
            out << "\tret\n";
        else if (word == "#def")
            out << "\t.equ " << rest.substr(0, rest.find(' ')) << ", "
                << rest.substr(rest.find_first_of("0123456789", rest.find(' '))) << "\n";
        else if (word == "#macro")
            out << "\t.macro " << rest.substr(0, rest.find('(')) << " reg\n";
        else if (word == "#endm")
            out << "\t.endm\n";
        else if (word == "#include") {
            const std::string file = rest.substr(1, rest.size() - 2);
            out << "\t.include \"" << (from.parent_path() / (file + ".s")).string() << "\"\n";
            std::ofstream inc(from.parent_path() / (file + ".s"));
            WriteNative(from.parent_path() / file, inc);
        } else if (text.find('(') != std::string::npos && space == std::string::npos) {
            const size_t open = text.find('(');
            out << "\t" << text.substr(0, open) << " " << text.substr(open + 1, text.size() - open - 2) << "\n";
        } else if (word == "WR")
            out << "\tmovl %eax, " << NativeOperand(rest) << "\n";
        else {
            static const std::map<std::string, const char*> ops = {
                {"LD", "movl"}, {"ADD", "addl"}, {"AND", "andl"}, {"OR", "orl"}, {"SUB", "subl"}, {"LDC", "movl"}};
            auto op = ops.find(word);
            out << "\t" << (op == ops.end() ? "movl" : op->second) << " " << NativeOperand(rest) << ", %eax\n";
        }
    }
}

// Runs the program to its end, its standard output into `output` when given; false unless it ran and
// exited with 0. The usage is the process's own.
bool RunProcess(const char* program, const char* const* argv, struct rusage& usage, const char* output = nullptr) {
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    usage = {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double UsageSeconds(const struct rusage& usage) {
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds (user and system) of one whole `as` process over the file, median of five, as the
// compiles are measured in CPU time; 0 when it fails.
double TimeNativeAssembler(const std::string& as, const fs::path& source) {
    std::vector<double> times;
    const std::string object = (source.parent_path() / "native.o").string();
    for (int run = 0; run < 5; ++run) {
        const char* argv[] = {as.c_str(), "--64", "-o", object.c_str(), source.c_str(), nullptr};
        struct rusage usage;
        if (!RunProcess(as.c_str(), argv, usage))
            return 0;
        times.push_back(UsageSeconds(usage));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Lines/s of GNU as over the counterpart of each program compiled, by benchmark name and lines.
std::map<std::string, std::map<int, double>> g_NativeRates;

void MeasureNative(Kind kind, int count, const fs::path& dir) {
    static const std::string as = FindOnPath("as");
    if (as.empty() || kind == kDistinctOperands)
        return;
    const fs::path source = dir / "native.s";
    {
        std::ofstream out(source);
        WriteNative(dir / "main.kas", out);
    }
    if (const double seconds = TimeNativeAssembler(as, source); seconds > 0)
        g_NativeRates[std::string("BM_Compile/") + kKindNames[kind]][count] = count / seconds;
}

// The first compile of a process, which finds no memory of an earlier compile to reuse: lines/s of the
// compile itself and of the whole process (start, message table, compile, exit) as `as` is measured,
// median of five fresh processes of this program, by benchmark name and lines.
struct ColdRate {
    double compile = 0, process = 0;
};
std::map<std::string, std::map<int, ColdRate>> g_ColdRates;

void MeasureCold(Kind kind, int count, const fs::path& dir) {
    const std::string output = (dir / "cold.txt").string();
    std::vector<double> compiles, processes;
    for (int run = 0; run < 5; ++run) {
        const char* argv[] = {"bench_compiler", "--cold", dir.c_str(), nullptr};
        struct rusage usage;
        if (!RunProcess("/proc/self/exe", argv, usage, output.c_str()))
            return;
        std::ifstream in(output);
        double seconds = 0;
        if (!(in >> seconds) || seconds <= 0)
            return;
        compiles.push_back(seconds);
        processes.push_back(UsageSeconds(usage));
    }
    std::sort(compiles.begin(), compiles.end());
    std::sort(processes.begin(), processes.end());
    g_ColdRates[std::string("BM_Compile/") + kKindNames[kind]][count] = {count / compiles[2], count / processes[2]};
}

// Peak resident memory in MiB of a process of this program that compiles the program in dir once.
double PeakMemoryOfCompile(const char* self, const fs::path& dir) {
    const char* argv[] = {self, "--compile-once", dir.c_str(), nullptr};
    struct rusage usage;
    return RunProcess("/proc/self/exe", argv, usage) ? usage.ru_maxrss / 1024.0 : 0;
}

void BM_Compile(benchmark::State& state, Kind kind) {
    const int lines = static_cast<int>(state.range(0));
    const fs::path dir = g_Root / (std::string(kKindNames[kind]) + "-" + std::to_string(lines));
    // The runner calls this several times per size: generate and check once.
    static std::map<fs::path, std::pair<int, Compiled>> prepared;
    auto it = prepared.find(dir);
    if (it == prepared.end()) {
        const int count = Generate(kind, lines, dir);
        it = prepared.emplace(dir, std::make_pair(count, CompileOnce(dir))).first;
        MeasureNative(kind, count, dir);
        if (lines != 1000 && lines != 16000 && lines != 64000)
            MeasureCold(kind, count, dir);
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
            if (name.find(kKindNames[kMacroHeavy]) != std::string::npos && lines != run.counters.end() &&
                int(lines->second.value) >= kMacroHeavyLines - 10)
                m_largestMacroHeavy = true;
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
            if (auto cold = g_ColdRates.find(name); cold != g_ColdRates.end()) {
                for (int whole = 0; whole < 2; ++whole) {
                    std::printf("%-36s", whole ? "  cold, whole process" : "  cold, first compile of a process");
                    for (const auto& [lines, rate] : cold->second)
                        std::printf("  %7d lines %6.2f M lines/s", lines,
                                    (whole ? rate.process : rate.compile) / 1e6);
                    std::printf("\n");
                }
            }
            auto native = g_NativeRates.find(name);
            if (native == g_NativeRates.end())
                continue;
            std::printf("%-36s", "  GNU as, same lines");
            for (const auto& [lines, rate] : points) {
                auto at = native->second.find(lines);
                if (lines != 1000 && lines != 16000 && lines != 64000 && at != native->second.end())
                    std::printf("  %7d lines %6.2f M lines/s", lines, at->second / 1e6);
            }
            std::printf("\n");
        }
        for (const auto& [name, points] : m_rates) {
            auto native = g_NativeRates.find(name);
            if (native == g_NativeRates.end() || points.empty())
                continue;
            auto at = native->second.find(points.back().first);
            if (at == native->second.end())
                continue;
            std::printf("%-36s  ours/as at %d lines: %.2f", name.c_str(), points.back().first,
                        points.back().second / at->second);
            if (auto cold = g_ColdRates.find(name); cold != g_ColdRates.end())
                if (auto c = cold->second.find(points.back().first); c != cold->second.end())
                    std::printf("  cold %.2f  cold whole process %.2f", c->second.compile / at->second,
                                c->second.process / at->second);
            std::printf("\n");
        }
    }
    bool m_largestMacroHeavy = false;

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
    if (argc == 3 && std::string(argv[1]) == "--compile-once") { // the process the peak memory is measured of
        NewCompileResults();
        const Compiled c = CompileOnce(argv[2]);
        FreeCompileResults();
        return c.errors ? 1 : 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--cold") { // a first compile: its CPU seconds on stdout
        NewCompileResults();
        const double start = CpuSeconds();
        const Compiled c = CompileOnce(argv[2]);
        std::printf("%.9f\n", CpuSeconds() - start);
        FreeCompileResults();
        return c.errors ? 1 : 0;
    }
    if (argc == 5 && std::string(argv[1]) == "--generate") { // a program to profile by hand
        for (int k = 0; k <= kMacroHeavy; ++k)
            if (std::string(argv[2]) == kKindNames[k]) {
                std::printf("%d lines\n", Generate(Kind(k), std::atoi(argv[3]), argv[4]));
                return 0;
            }
        std::fprintf(stderr, "kinds: plain declarations_macros includes same_operand distinct_operands macro_heavy\n");
        return 2;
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
    benchmark::RegisterBenchmark((std::string("BM_Compile/") + kKindNames[kMacroHeavy]).c_str(),
                                 [](benchmark::State& s) { BM_Compile(s, kMacroHeavy); })
        ->Arg(10000)
        ->Arg(100000)
        ->Arg(kMacroHeavyLines)
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oN);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.m_largestMacroHeavy) {
        const fs::path dir = g_Root / (std::string(kKindNames[kMacroHeavy]) + "-" + std::to_string(kMacroHeavyLines));
        std::printf("peak memory of the %d-line %s compile, whole process: %.1f MiB\n", kMacroHeavyLines,
                    kKindNames[kMacroHeavy], PeakMemoryOfCompile(argv[0], dir));
    }
    benchmark::Shutdown();
    FreeCompileResults();
    fs::remove_all(g_Root);
    return 0;
}
