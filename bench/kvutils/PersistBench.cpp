// Settings files and archives of about 10 MB: loading, reading every key section by section as the
// owners do, writing; storing and loading an archive of collections. Reading every key of a 50 MB file
// is measured cold too: each in a fresh process of this program, beside an fgets loop in one.
#include "kvutils/KvArchive.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/KvTCollection.h"
#include "kvutils/KvTPtrCollection.h"
#include "kvutils/SectionFileTokenizer.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kSections = 4000;
constexpr int kKeysPerSection = 60;

std::string TempPath(const char* name) {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return dir + "/" + name;
}

void WriteSettings(const std::string& path, int sections = kSections) {
    KvOFStream ofs(path);
    ofs.BeginSection("project").WriteVersion("tARN", "4.3.00").EndSection();
    std::string section, key;
    for (int s = 0; s < sections; ++s) {
        section = "section" + std::to_string(s);
        ofs.BeginSection(section.c_str());
        for (int k = 0; k < kKeysPerSection; ++k) {
            key = "key" + std::to_string(k);
            ofs.BeginKey(key.c_str()) << s * k << "a text value of the setting" << -k << KvOFStream::EndLine;
        }
        ofs.EndSection();
    }
}

std::uint64_t FileSize(const std::string& path) {
    return std::filesystem::file_size(path);
}

const std::string& SettingsFile() {
    static const std::string path = [] {
        std::string p = TempPath("settings.txt");
        WriteSettings(p);
        return p;
    }();
    return path;
}

void BM_SettingsWrite(benchmark::State& state) {
    const std::string path = TempPath("written.txt");
    for (auto _ : state)
        WriteSettings(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(path)));
}

void BM_SettingsLoad(benchmark::State& state) {
    const std::string& path = SettingsFile();
    for (auto _ : state) {
        SectionFileTokenizer sft(path);
        benchmark::DoNotOptimize(sft.CheckHeader("project"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(path)));
}

// The yardstick: a plain fgets loop over the same file, line by line into a buffer of the reader's
// line length.
void BM_SettingsFgetsReference(benchmark::State& state) {
    const std::string& path = SettingsFile();
    char line[1000];
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr) {
            state.SkipWithError("open");
            break;
        }
        std::size_t lines = 0;
        while (std::fgets(line, sizeof line, f))
            ++lines;
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(path)));
}

// Every key of every section read as the owners read them; the names given, or built before each lookup.
std::int64_t ReadAllKeys(SectionFileTokenizer& sft, const std::vector<std::string>& sections,
                         const std::vector<std::string>& keys, bool namesBuilt, bool& ok) {
    std::string section, key, text;
    std::int64_t sum = 0;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (namesBuilt)
            section = "section" + std::to_string(s);
        if (!sft.OpenSection(namesBuilt ? section.c_str() : sections[s].c_str())) {
            ok = false;
            break;
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (namesBuilt)
                key = "key" + std::to_string(k);
            std::int32_t a = 0, b = 0;
            if (sft.FindKey(namesBuilt ? key.c_str() : keys[k].c_str(), true) && sft.GetInt(a)) {
                ReadQuotedValue(sft, text);
                sft.GetInt(b);
            }
            sum += a + b + static_cast<std::int64_t>(text.size());
        }
        sft.ClearFail();
    }
    return sum;
}

std::vector<std::string> Names(const char* stem, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(stem + std::to_string(i));
    return names;
}

// Reading every key section by section as the owners do: each section opened by name, each key found
// (wrapping) and its three values read. Owners pass constant names, so the names are built once
// before the timed loop; with namesBuilt each is built just before its lookup, as the first form of
// this benchmark did (the harness's own work then counts beside the reader's). With loadOnce the file
// is read into memory once before the timed loop: the reading of the keys alone.
template <bool namesBuilt, bool loadOnce = false>
void ReadEveryKey(benchmark::State& state) {
    const std::string& path = SettingsFile();
    const std::vector<std::string> sections = Names("section", kSections), keys = Names("key", kKeysPerSection);
    SectionFileTokenizer once;
    if (loadOnce)
        once.Open(path.c_str());
    for (auto _ : state) {
        SectionFileTokenizer fresh;
        if (!loadOnce)
            fresh.Open(path.c_str());
        SectionFileTokenizer& sft = loadOnce ? once : fresh;
        sft.GetTokenizer()->LowerCaseMode(true);
        if (!sft.CheckHeader("project"))
            state.SkipWithError("header");
        bool ok = true;
        const std::int64_t sum = ReadAllKeys(sft, sections, keys, namesBuilt, ok);
        if (!ok)
            state.SkipWithError("section");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(path)));
}

void BM_SettingsReadEveryKey(benchmark::State& state) {
    ReadEveryKey<false>(state);
}

void BM_SettingsReadEveryKeyLoadedOnce(benchmark::State& state) {
    ReadEveryKey<false, true>(state);
}

void BM_SettingsReadEveryKeyNamesBuilt(benchmark::State& state) {
    ReadEveryKey<true>(state);
}

// The cold case: a fresh process of this program reads every key of a 50 MB file once (the names
// given, as owners pass constants), beside a fresh process running the fgets loop over it; CPU seconds
// (user and system) of each whole process, median of seven taken in turn with the other's.
constexpr int kColdSections = 20000;

double ChildSeconds(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The medians of seven runs of each, the two taken in turn, so that both see the same load of a
// shared machine; false when a run failed.
bool MedianChildSeconds(const std::vector<std::string>& a, const std::vector<std::string>& b, double& medianA,
                        double& medianB) {
    std::vector<double> runsA, runsB;
    for (int run = 0; run < 7; ++run) {
        runsA.push_back(ChildSeconds(a));
        runsB.push_back(ChildSeconds(b));
        if (runsA.back() <= 0 || runsB.back() <= 0)
            return false;
    }
    std::sort(runsA.begin(), runsA.end());
    std::sort(runsB.begin(), runsB.end());
    medianA = runsA[3];
    medianB = runsB[3];
    return true;
}

void BM_SettingsReadEveryKeyColdProcess(benchmark::State& state) {
    const std::string path = TempPath("settings-50mb.txt");
    if (!std::filesystem::exists(path))
        WriteSettings(path, kColdSections);
    const double mb = double(FileSize(path)) / 1e6;
    double reader = 0, fgets = 0;
    for (auto _ : state) {
        if (!MedianChildSeconds({"bench_kvutils", "--cold-every-key", path}, {"bench_kvutils", "--cold-fgets", path},
                                reader, fgets)) {
            state.SkipWithError("a cold process failed");
            return;
        }
    }
    state.counters["reader_MB/s"] = mb / reader;
    state.counters["fgets_MB/s"] = mb / fgets;
    state.counters["reader/fgets"] = fgets / reader;
    state.SetLabel("fresh processes, 50 MB; goal: reader/fgets >= 0.5");
}

using IntList = KvTCollection<int, int&>;

class ListOfLists : public KvTPtrCollection<IntList> {
public:
    ListOfLists() : KvTPtrCollection(256, 256, true) {}
    const char* GetStoredClassName() const override { return "ListOfLists"; }
    int Serialize(KvArchive& ar) override {
        if (int result = StreamableObject::Serialize(ar))
            return result;
        if (ar.IsStoring()) {
            ar << static_cast<std::int32_t>(m_nCount);
            for (int i = 0; i < m_nCount; ++i)
                m_pData[i]->Serialize(ar);
            return 0;
        }
        DeleteAll();
        std::int32_t count = 0;
        ar >> count;
        for (std::int32_t i = 0; i < count; ++i) {
            auto* list = new IntList(0, 1);
            Add(list);
            if (int result = list->Serialize(ar))
                return result;
        }
        return 0;
    }
};

// 4000 lists of 640 elements: about 10 MB.
void FillLists(ListOfLists& lists) {
    for (int i = 0; i < 4000; ++i) {
        auto* list = new IntList(640, 64);
        for (int k = 0; k < 640; ++k)
            list->Add(i ^ k);
        lists.Add(list);
    }
}

void BM_ArchiveStore(benchmark::State& state) {
    ListOfLists lists;
    FillLists(lists);
    const std::string path = TempPath("archive.bin");
    for (auto _ : state) {
        KvArchive ar(path, KvArchive::store);
        lists.Serialize(ar);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(path)));
}

void BM_ArchiveLoad(benchmark::State& state) {
    const std::string path = TempPath("archive-load.bin");
    {
        ListOfLists lists;
        FillLists(lists);
        KvArchive ar(path, KvArchive::store);
        lists.Serialize(ar);
    }
    for (auto _ : state) {
        ListOfLists lists;
        KvArchive ar(path, KvArchive::load);
        if (lists.Serialize(ar) != 0 || ar.Failed())
            state.SkipWithError("load");
        benchmark::DoNotOptimize(lists.GetCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(path)));
}

BENCHMARK(BM_SettingsFgetsReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsReadEveryKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsReadEveryKeyLoadedOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsReadEveryKeyNamesBuilt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsReadEveryKeyColdProcess)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveLoad)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-cold-file") { // the cold case's file, to profile over
        WriteSettings(argv[2], kColdSections);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--cold-every-key") { // one cold read of every key
        SectionFileTokenizer sft;
        sft.Open(argv[2]);
        sft.GetTokenizer()->LowerCaseMode(true);
        bool ok = sft.CheckHeader("project");
        const std::int64_t sum = ReadAllKeys(sft, Names("section", kColdSections), Names("key", kKeysPerSection),
                                             false, ok);
        benchmark::DoNotOptimize(sum);
        return ok && sum != 0 ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--cold-fgets") { // the yardstick, cold
        std::FILE* f = std::fopen(argv[2], "r");
        if (f == nullptr)
            return 1;
        char line[1000];
        std::size_t lines = 0;
        while (std::fgets(line, sizeof line, f))
            ++lines;
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
        return lines ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(TempPath("x")).parent_path(), ignored);
    return 0;
}
