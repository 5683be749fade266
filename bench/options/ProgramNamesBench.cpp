// Speed of the program-name search of a group (goal: under 50 ms for 100 projects whose main files have
// 5,000 lines each), beside the reference: the same files read line by line and nothing else.
#include "options/KvProgramNames.h"
#include "projects/KvProjectGroup.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kProjects = 100;
constexpr int kLines = 5000;

// The group in a temporary folder: P0 ... P99, each main file with its "#program" line near the end.
struct Group {
    Group() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-bench-names-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        std::string list = "[ProjectGroup]\r\n";
        for (int p = 0; p < kProjects; ++p) {
            const std::string name = "P" + std::to_string(p);
            std::filesystem::create_directories(root + "/G/" + name);
            list += name + "/" + name + ".plc\r\n";
            std::ofstream out(root + "/G/" + name + "/" + name + ".kak", std::ios::binary);
            for (int line = 0; line < kLines; ++line) {
                if (line == kLines - 10)
                    out << "#program PROG" << p << " , V1.0\r\n";
                else
                    out << "        LD      R" << line << "        ; a line of the program body\r\n";
            }
        }
        std::ofstream(root + "/G.kpr", std::ios::binary) << list;
        group.LoadGroupFile(root + "/G.kpr");
        group.SetCurProject(0, false);
    }
    ~Group() { std::filesystem::remove_all(root); }
    std::string root;
    KvProjectGroup group;
};

Group& TheGroup() {
    static Group group;
    return group;
}

void BM_FindProgramNameOwner(benchmark::State& state) {
    Group& g = TheGroup();
    for (auto _ : state)
        benchmark::DoNotOptimize(FindProgramNameOwner(g.group, "NOBODY"));
}
BENCHMARK(BM_FindProgramNameOwner)->Unit(benchmark::kMillisecond);

void BM_ReadTheSameFilesLineByLine(benchmark::State& state) {
    Group& g = TheGroup();
    for (auto _ : state) {
        std::size_t lines = 0;
        for (int p = 1; p < kProjects; ++p) {
            const std::string name = "P" + std::to_string(p);
            std::ifstream in(g.root + "/G/" + name + "/" + name + ".kak", std::ios::binary);
            for (std::string line; std::getline(in, line);)
                ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_ReadTheSameFilesLineByLine)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
