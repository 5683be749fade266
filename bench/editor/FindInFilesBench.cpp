// Find in files over a 1 GB tree of source-like files, beside the floor it is measured against: every
// file of the same tree read once in the engine's piece size. The tree is made in the temporary folder
// once per run and removed at exit. Goal: the search at least 80% of the plain read's rate.
#include "editor/KvFindInFilesEngine.h"
#include "editor/KvSearchDialogState.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTreeBytes = 1ull << 30;
constexpr int kFolders = 32;
constexpr const char* kWord = "conveyor_limit";

class BenchTree {
public:
    BenchTree() {
        std::string pattern = (fs::temp_directory_path() / "korvel-bench-fif-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        static const char* const lines[] = {
            "        LD      X0.1        ; start button of the belt",
            "        ANL     X0.2",
            "        WR      Y1.0",
            "        MOV     R100, #16#FF",
            "    IF speed > max_speed THEN speed := max_speed; END_IF;",
            "(* the conveyor's sensor block, checked every cycle *)",
            "\tcounter := counter + 1;",
            "label_1234:",
        };
        std::string chunk;
        for (int i = 0; chunk.size() < 64 * 1024; ++i)
            chunk += std::string(lines[i % 8]) + "\r\n";
        // Files from 16 KB to about 1 MB; one file in 64 holds the word once.
        for (int file = 0; m_Bytes < kTreeBytes; ++file) {
            const fs::path folder = root / ("f" + std::to_string(file % kFolders));
            fs::create_directories(folder);
            const std::size_t chunks = 1 + (file * 7919u) % 16;
            std::ofstream out(folder / ("src" + std::to_string(file) + (file % 2 ? ".st" : ".kas")), std::ios::binary);
            std::uint64_t size = 0;
            for (std::size_t c = 0; c < chunks; ++c) {
                out << chunk;
                size += chunk.size();
                if (c == chunks / 2 && file % 64 == 0) {
                    const std::string hit = std::string("        WR      ") + kWord + "\r\n";
                    out << hit;
                    size += hit.size();
                }
            }
            m_Bytes += size;
        }
    }
    ~BenchTree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    std::uint64_t bytes() const { return m_Bytes; }

private:
    std::uint64_t m_Bytes = 0;
};

BenchTree& Tree() {
    static BenchTree tree;
    return tree;
}

// The plain read's rate, for the search's label.
double g_ReadMBps = 0;

// The rate in MB/s over the iterations' wall time.
double SetRates(benchmark::State& state, std::uint64_t bytes, double seconds) {
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    const double rate = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6 / seconds;
    state.counters["MB_per_s"] = rate;
    return rate;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The floor: every file of the tree read once in the engine's piece size.
void BM_PlainReadOfTheTree(benchmark::State& state) {
    const BenchTree& tree = Tree();
    std::vector<char> buffer(KvFindInFilesEngine::kPieceSize);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t read = 0;
        for (const auto& entry : fs::recursive_directory_iterator(tree.root)) {
            if (!entry.is_regular_file())
                continue;
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            for (ssize_t r; (r = ::read(fd, buffer.data(), buffer.size())) > 0;)
                read += static_cast<std::uint64_t>(r);
            ::close(fd);
        }
        seconds += Seconds(start);
        benchmark::DoNotOptimize(read);
        if (read != tree.bytes())
            state.SkipWithError("the tree was not read whole");
    }
    g_ReadMBps = SetRates(state, tree.bytes(), seconds);
    state.SetLabel(std::to_string(tree.bytes() / 1000000) + " MB");
}
BENCHMARK(BM_PlainReadOfTheTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

class CountingSink : public IKvFindInFilesSink {
public:
    bool AddHit(const std::string&, std::int32_t, const std::string&) override { return ++hits, true; }
    int hits = 0;
};

// Without regard to case, whole words, a word with a few hits, the subfolders included.
void BM_FindInFilesOverTheTree(benchmark::State& state) {
    const BenchTree& tree = Tree();
    int hits = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CountingSink sink;
        KvFindInFilesEngine engine(sink, "CONVEYOR_LIMIT", fifWholeWords | fifSubfolders);
        engine.SearchFolders(tree.root.string(), "*.kas;*.st");
        hits = sink.hits;
        seconds += Seconds(start);
    }
    if (hits == 0)
        state.SkipWithError("the word was not found");
    state.counters["hits"] = hits;
    const double rate = SetRates(state, tree.bytes(), seconds);
    if (g_ReadMBps > 0) {
        char label[160];
        std::snprintf(label, sizeof label, "%.0f MB/s, plain read %.0f MB/s: %.0f%% of it (goal 80%%)", rate,
                      g_ReadMBps, 100 * rate / g_ReadMBps);
        state.SetLabel(label);
    }
}
BENCHMARK(BM_FindInFilesOverTheTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
