// Stop on a full 5,000,000-byte monitor buffer until the window has painted its first page of rows
// (goal: under 100 ms), beside KvMonitorList's own Stop, which builds the buffer's index and the rows:
// the window adds no work per record.
#include "../WindowBenchMain.h"
#include "automation/CKorvel.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvMonitorList.h"
#include "operations/windows/TKvCommunScanner.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/CommMonitor.h"

#include <QApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr std::size_t kBuffer = 5000000;

// Read frames of 12 and 24 bytes, every 16th refused, every 50th a text line, until the ring wrapped.
void FillWrapped() {
    BYTE sent[12] = {0x04, 0x00, 0x01, 0x00, 0x00, 0x18};
    BYTE received[24] = {};
    for (int i = 0;; ++i) {
        if (i % 50 == 0)
            MonitorLogText(1, false, "Communication loop passed.", 0);
        else
            MonitorAddRecord(i % 16 == 0 ? 2 : 0, 1, 0x02, static_cast<BYTE>(i), sent, sizeof sent, received,
                             sizeof received);
        int percent = 0;
        DWORD seen = 0, stored = 0;
        bool alarm = false;
        if (i % 1000 == 0 && MonitorGetStatistics(percent, seen, stored, alarm) && percent == 100)
            return;
    }
}

void BM_WindowStopShowsFirstPage(benchmark::State& state) {
    TKvCommunScanner window(nullptr);
    window.List().bufferLength = kBuffer;
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.RecBtnClick();
        FillWrapped();
        state.ResumeTiming();
        window.StopBtnClick();
        window.ListView->viewport()->repaint();
        rows = window.List().GetRowCount();
    }
    state.counters["rows"] = rows;
    window.ClearBtnClick();
}
BENCHMARK(BM_WindowStopShowsFirstPage)->Unit(benchmark::kMillisecond);

void BM_ListStopAlone(benchmark::State& state) {
    KvMonitorList list;
    list.bufferLength = kBuffer;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.StartRecording(true);
        FillWrapped();
        state.ResumeTiming();
        list.Stop();
        rows = list.GetRowCount();
    }
    state.counters["rows"] = rows;
    list.Clear();
}
BENCHMARK(BM_ListStopAlone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWindowBenchmarks(
        argc, argv,
        [] {
            std::string abbreviation;
            LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
        },
        [] { MonitorRelease(); });
}
