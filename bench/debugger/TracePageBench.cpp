// Speed of the trace page: a listing of 2000 records (some 2000 lines) over the big program written
// into the second messages window, offscreen. Goal: 100 ms. Reference in the same run: the same
// listing into a page that only records its lines.
#include "debugger/RlyBreakBuf.h"
#include "debugger/model/KvTraceListing.h"
#include "debugger/windows/KvTracePage.h"
#include "TraceProgram.h"

#include "platform/vcl/TApplication.h"
#include "shell/windows/TxMessagesForm.h"
#include "support/AppClassRegistration.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

class RecordingPage : public IKvTracePage {
public:
    void ClearTracePage(bool, bool) override { records.clear(); }
    void AddTraceRecord(const KvTraceRecord& record) override { records.push_back(record); }
    std::vector<KvTraceRecord> records;
};

template <class Page>
void ListInto(benchmark::State& state, Page& page, const std::function<std::size_t()>& lines) {
    benchtrace::Program& p = benchtrace::TheProgram();
    const std::vector<BYTE> bytes = benchtrace::BreakBuffer(65535, 2000);
    RlyBreakBuf it;
    it.AttachRelayBuffer(bytes.data(), bytes.size(), benchtrace::kCodeBase + 3000, benchtrace::kCodeBase);
    KvTraceListing listing(&page, &p.trace, &p.files, p.dir + "/p.kpr", true);
    for (auto _ : state) {
        it.Rewind();
        listing.ListBreakBuffer(&it, nullptr);
        benchmark::DoNotOptimize(lines());
    }
    state.counters["lines"] = static_cast<double>(lines());
}

void BM_ListingIntoTracePage(benchmark::State& state) {
    KvTracePage page;
    ListInto(state, page, [] { return static_cast<std::size_t>(TxMessagesForm::Second()->Store().Count()); });
}
BENCHMARK(BM_ListingIntoTracePage)->Unit(benchmark::kMillisecond);

void BM_ReferenceListingIntoRecordingPage(benchmark::State& state) {
    RecordingPage page;
    ListInto(state, page, [&page] { return page.records.size(); });
}
BENCHMARK(BM_ReferenceListingIntoRecordingPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TApplication application;
    const korveltest::AppClassRegistration appClass;
    // The first messages window makes the second, the trace page.
    auto first = std::make_unique<TxMessagesForm>(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete TxMessagesForm::Second();
    first.reset();
    return 0;
}
