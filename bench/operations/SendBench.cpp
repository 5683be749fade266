// A send of a 50 KB program to the simulated controller through the main window's runner (the Send
// command: the operation window, the channel, the progress reports) beside the controller object's
// transmiteProg alone on a held channel, in the same run (goal: the runner within 10 % of it). The
// controller has an EEPROM, so each send asks whether to program it; the user's answer is No. The
// argument is a line's time per message in ms: 0 is the bare simulator, which answers in microseconds,
// so that the runner's own fixed cost (its window, the progress bar) shows in full.
#include "automation/KvAppEnvironment.h"
#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/adapter/XCompiler380.h"
#include "kvutils/KvMsgTable.h"
#include "operations/windows/TMainFormPlc.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvLibraries.h"
#include "projects/KvProject.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/TxMessagesForm.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"
#include "support/AppClassRegistration.h"
#include "support/FakePrjMngrWindow.h"

#include <QAction>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kProgramBytes = 50 * 1024;
// A central unit of the B series, whose program may be 64 KB long.
constexpr int kCpuType = 5;

// The main window connected to the simulated controller with a program of about 50 KB built by F9's
// build; made once for both benchmarks.
class SendSetting {
public:
    SendSetting() {
        std::string pattern = (fs::temp_directory_path() / "korvel-send-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        dir_ = pattern;
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT) {
            ++questions;
            if (text != GetMsgStr(5600))
                std::cerr << "bench_operations_windows: box: " << text << "\n";
            return IDNO;
        });
        environment_.prjMngr = &manager_;
        SetKvAppEnvironment(environment_);
        platform::commservers::SimServer::Instance().Reset();
        main = std::make_unique<TMainForm>();
        plc = std::make_unique<TMainFormPlc>(*main);
        TPlcClass& controller = *main->Plc();
        controller.OnGetProjectCpu = [](int& type) { return type = kCpuType, true; };
        controller.AskRestart = false;
        if (controller.ConnectPort(1, 3, 1, kCpuType) != 0) {
            std::cerr << "bench_operations_windows: the simulated controller does not connect\n";
            return;
        }
        // Each pair of instructions takes 8 bytes of code; two blocks, as a block's code is kept in 32 KB.
        std::string source = "#PROGRAM SEND\n";
        for (int block = 0; block < 2; ++block) {
            source += "P " + std::to_string(block) + "\n";
            for (std::uint32_t i = 0; i < kProgramBytes / 16 + 50; ++i)
                source += "  LD R1\n  WR R2\n";
            source += "E\n";
        }
        std::ofstream(dir_ + "/send.kpr") << "";
        std::ofstream(dir_ + "/send.kak") << source;
        fs::create_directory(dir_ + "/Lib");
        KvLibraries::SetSystemLibDir(dir_ + "/Lib");
        GetCurrentProject().SetPrjFile((dir_ + "/send.kpr").c_str(), false);
        GetXCompiler380()->m_CpmOptions.type = kCpuType;
        GetXCompiler380()->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        if (main->CompileOrBuild(false, false, true)) {
            std::cerr << "bench_operations_windows: the program does not compile\n";
            if (TxMessagesForm* messages = main->FirstMessagesForm())
                for (const std::string& line : messages->Store().Lines())
                    std::cerr << "  " << line << "\n";
            return;
        }
        const ProgSpaceClass* space = GetTheProgSpace();
        length = space ? space->GetLength() : 0;
        plc->UpdatePlcActions();
        ready = length >= kProgramBytes;
        if (!ready)
            std::cerr << "bench_operations_windows: the program has " << length << " bytes\n";
    }
    ~SendSetting() {
        if (main)
            main->Plc()->SetDumbPlc(true);
        plc.reset();
        main.reset();
        GetCurrentProject().SetPrjFile(nullptr, false);
        KvLibraries::SetSystemLibDir("");
        SetKvAppEnvironment({});
        platform::ClearMessageBoxResponder();
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    SendSetting(const SendSetting&) = delete;
    SendSetting& operator=(const SendSetting&) = delete;

    KvCommCollection registry; // the run's one registry, which gets the controller object's port
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<TMainFormPlc> plc;
    std::uint32_t length = 0;
    std::atomic<int> questions{0};
    bool ready = false;

private:
    FakePrjMngrWindow manager_;
    KvAppEnvironment environment_;
    std::string dir_;
};

SendSetting* g_Setting = nullptr;

void Report(benchmark::State& state, int questionsBefore, const char* label) {
    const SendSetting& s = *g_Setting;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.length);
    state.counters["bytes"] = s.length;
    state.counters["questions"] = benchmark::Counter(s.questions - questionsBefore, benchmark::Counter::kAvgIterations);
    state.SetLabel(label);
}

// Every message of the channel answered after the line's time, for as long as it lives.
class LineTime {
public:
    explicit LineTime(std::int64_t ms) {
        if (ms <= 0)
            return;
        platform::commservers::SimFault slow;
        slow.kind = platform::commservers::SimFault::Kind::Slow;
        slow.delayMs = static_cast<int>(ms);
        slow.count = 1 << 30;
        platform::commservers::SimServer::Instance().InjectFault(slow);
    }
    ~LineTime() { platform::commservers::SimServer::Instance().ClearFaults(); }
    LineTime(const LineTime&) = delete;
    LineTime& operator=(const LineTime&) = delete;
};

void BM_SendThroughTheRunner(benchmark::State& state) {
    SendSetting& s = *g_Setting;
    if (!s.ready) {
        state.SkipWithError("no program of 50 KB on a connected controller");
        return;
    }
    const LineTime line(state.range(0));
    QAction* send = s.main->Commands()->Action("Program_SendCode_Action");
    const int questions = s.questions;
    for (auto _ : state) {
        send->trigger();
        if (s.plc->LastOutcome() != plcop::Done) {
            state.SkipWithError("the send failed");
            return;
        }
    }
    Report(state, questions, "the Send command; goal: within 10 % of transmiteProg");
}
BENCHMARK(BM_SendThroughTheRunner)->ArgName("lineMs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransmiteProgAlone(benchmark::State& state) {
    SendSetting& s = *g_Setting;
    if (!s.ready) {
        state.SkipWithError("no program of 50 KB on a connected controller");
        return;
    }
    const LineTime line(state.range(0));
    TPlcClass& controller = *s.main->Plc();
    TCommContext ctx;
    controller.AttachServer(ctx);
    const int questions = s.questions;
    for (auto _ : state) {
        if (controller.RequestSemaphore(ctx, 5000) != 0) {
            state.SkipWithError("no channel");
            break;
        }
        const bool sent = controller.transmiteProg(ctx);
        controller.ReleaseSemaphore(ctx);
        if (!sent) {
            state.SkipWithError("transmiteProg failed");
            break;
        }
    }
    ctx.ReleaseServer();
    Report(state, questions, "reference");
}
BENCHMARK(BM_TransmiteProgAlone)->ArgName("lineMs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TApplication application;
    const korveltest::AppClassRegistration appClass;
    DWORD servicesCookie = 0, simulator = 0;
    if (FAILED(RegisterKorvelFreeServicesClass(&servicesCookie)) ||
        FAILED(platform::commservers::RegisterSimulatorClassObject(&simulator)))
        return 1;
    std::string abbreviation;
    LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
    benchmark::Initialize(&argc, argv);
    {
        SendSetting setting;
        g_Setting = &setting;
        benchmark::RunSpecifiedBenchmarks();
        g_Setting = nullptr;
    }
    benchmark::Shutdown();
    CoRevokeClassObject(simulator);
    return 0;
}
