// Settings files and archives of about 10 MB: loading, reading every key section by section as the
// owners do, writing; storing and loading an archive of collections.
#include "kvutils/KvArchive.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/KvTCollection.h"
#include "kvutils/KvTPtrCollection.h"
#include "kvutils/SectionFileTokenizer.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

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

void WriteSettings(const std::string& path) {
    KvOFStream ofs(path);
    ofs.BeginSection("project").WriteVersion("tARN", "4.3.00").EndSection();
    std::string section, key;
    for (int s = 0; s < kSections; ++s) {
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

// Reading every key section by section as the owners do: each section opened by name, each key found
// (wrapping) and its three values read. Owners pass constant names, so the names are built once
// before the timed loop; with namesBuilt each is built just before its lookup, as the first form of
// this benchmark did (the harness's own work then counts beside the reader's). With loadOnce the file
// is read into memory once before the timed loop: the reading of the keys alone.
template <bool namesBuilt, bool loadOnce = false>
void ReadEveryKey(benchmark::State& state) {
    const std::string& path = SettingsFile();
    std::vector<std::string> sections, keys;
    for (int s = 0; s < kSections; ++s)
        sections.push_back("section" + std::to_string(s));
    for (int k = 0; k < kKeysPerSection; ++k)
        keys.push_back("key" + std::to_string(k));
    std::string section, key, text;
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
        std::int64_t sum = 0;
        for (int s = 0; s < kSections; ++s) {
            if constexpr (namesBuilt)
                section = "section" + std::to_string(s);
            if (!sft.OpenSection(namesBuilt ? section.c_str() : sections[s].c_str())) {
                state.SkipWithError("section");
                break;
            }
            for (int k = 0; k < kKeysPerSection; ++k) {
                if constexpr (namesBuilt)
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
BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveLoad)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(TempPath("x")).parent_path(), ignored);
    return 0;
}
