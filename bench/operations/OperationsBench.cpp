// Speed of the controller operations' own work: a communication pass's handling (the status texts and
// box of a pass and the pass message sent to 20 forms) beside the bare post of that message (goal: under
// 1 ms).
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvPlcStatusBox.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/TPlcCommThread.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A form that repaints on the pass message, as the windows over the loop do.
class PassForm : public TForm {
public:
    int passes = 0;

protected:
    void WndProc(TMessage& message) override {
        TForm::WndProc(message);
        if (message.Msg == commmsg::PassDone && message.WParam == 1)
            ++passes;
    }
};

void BM_PassDoneWithTwentyForms(benchmark::State& state) {
    std::string abbreviation;
    LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
    std::vector<std::unique_ptr<PassForm>> forms;
    for (int i = 0; i < 20; ++i)
        forms.push_back(std::make_unique<PassForm>());
    KvPlcStatusModel model;
    KvPlcPass pass;
    pass.connected = true;
    pass.stateWord = 0x0080;
    pass.address = 1;
    pass.channel = 3;
    pass.passMs = 20;
    std::uint32_t now = 0;
    for (auto _ : state) {
        pass.nowMs = now += 100;
        benchmark::DoNotOptimize(model.CommunicationStatusText(pass));
        SendMessageToAllForms(0, commmsg::PassDone, 1, 0);
    }
    state.SetLabel("goal: under 1 ms");
}
BENCHMARK(BM_PassDoneWithTwentyForms)->Unit(benchmark::kMicrosecond);

void BM_BarePostOfThePassMessage(benchmark::State& state) {
    PassForm form;
    for (auto _ : state) {
        platform::GetWindowLayer().PostMessage(form.Handle(), commmsg::PassDone, 1, 0);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("reference");
}
BENCHMARK(BM_BarePostOfThePassMessage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TApplication application;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
