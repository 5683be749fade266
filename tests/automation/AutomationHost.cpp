// The environment's COM face for scripts, in a program of the tests: the real application object,
// communication services and automation object, and a controller object on the simulated controller;
// only the windows are small fakes.
//   register     registers this program as the local server of KorvelApp and of the automation class
//                (ProgID "Pavlit.KorvelAutomation") in the registry the environment names, and ends
//   -Embedding   (as a client's call starts it) serves those classes, runs every call on its main
//                thread, and ends once the script has let go of every automation object it made
// It ends by itself after two minutes, so that nothing is left behind by a script that failed.
#include "AppFakes.h"
#include "AppServicesFakes.h"
#include "kvutils/KvPathMacros.h"
#include "automation/CKorvel.h"
#include "automation/CKorvelAutomation.h"
#include "automation/ComServerLifetime.h"
#include "automation/KorvelComServer.h"
#include "automation/KorvelLocalTypeLibImage.h"
#include "automation/KorvelTypeLibImage.h"
#include "compiler/ProgSpaceClass.h"
#include "kvutils/KvMsgTable.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/KvPlcCommDataPort.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "platform/com/ComStandInTypeLibImage.h"
#include "platform/com/SlotMarshal.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/win/UserFolders.h"
#include "support/CompiledProgram.h"
#include "support/ServingThread.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kProjectCpu = 4; // the central unit the project names
constexpr int kSimulatedChannel = 3;
// What the simulated controller runs once connected: it leaves the data the script uses alone.
const char* const kProgram = "#PROGRAM SCRIPT\n"
                             "P 0\n"
                             "  LD R100\n"
                             "  WR R100\n"
                             "E\n";

// The automation class as the environment serves it, keeping a reference on every object it made so
// that the host sees when the script has let go of them all.
class WatchedAutomationClass final : public platform::ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        platform::ComPtr<IUnknown> object;
        const HRESULT hr = inner_->CreateInstance(outer, IID_IUnknown, object.GetVoidAddressOf());
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(mutex_);
        made_.push_back(object);
        return object->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL fLock) override { return inner_->LockServer(fLock); }

    // At least one object was made, and only this class holds any of them now.
    bool AllLetGo() {
        std::lock_guard lock(mutex_);
        if (made_.empty())
            return false;
        for (const auto& object : made_) {
            object->AddRef();
            if (object->Release() > 1)
                return false;
        }
        return true;
    }

private:
    platform::ComPtr<CKorvelAutomationFactory> inner_ = platform::MakeComObject<CKorvelAutomationFactory>();
    std::mutex mutex_;
    std::vector<platform::ComPtr<IUnknown>> made_;
};

// The controller object on the simulated controller, connected as the connection page connects it.
struct Controller {
    Controller() {
        plc.OnGetProjectCpu = [](int& t) { return t = kProjectCpu, true; };
        port = std::make_unique<KvPlcCommDataPort>(plc);
        registry.SetPort(port.get());
    }
    ~Controller() { registry.SetPort(nullptr); }

    // Connected, with the program sent and the controller halted.
    bool Connect(int station) {
        if (plc.ConnectPort(station, kSimulatedChannel, 1, kProjectCpu) != 0)
            return false;
        plc.AskRestart = false;
        plc.OnGetCompiledImage = [] { return ProgSpaceClass::GetProgSpace(); };
        TCommContext ctx;
        if (!plc.AttachServer(ctx) || plc.RequestSemaphore(ctx, 2000) != 0)
            return false;
        const bool sent = plc.transmiteProg(ctx) && plc.setMode(1, 0, ctx);
        plc.ReleaseSemaphore(ctx);
        SetCommunicationOn(sent);
        return sent;
    }
    // The main window's run and halt: the command through the channel, as the commands send it.
    void SetRunning(bool run) {
        TCommContext ctx;
        if (!plc.AttachServer(ctx) || plc.RequestSemaphore(ctx, 2000) != 0)
            return;
        const bool done = run ? plc.run(ctx) : plc.halt(ctx);
        plc.ReleaseSemaphore(ctx);
        // The mode the controller object shows follows with the communication thread's next pass.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (done && plc.GetCurrentSimplifiedMode() != (run ? 1 : 0) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    TPlcClass plc;
    std::unique_ptr<KvPlcCommDataPort> port;
    KvCommCollection registry;
};

int Register() {
    const std::string self = platform::GetProgramFile();
    AnnounceKorvelTypeLib(self);
    const HRESULT server = RegisterComServer(self);
    const HRESULT automation = RegisterAutomationServer(self);
    if (FAILED(server) || FAILED(automation)) {
        std::fprintf(stderr, "registration failed: %08X %08X\n", static_cast<unsigned>(server),
                     static_cast<unsigned>(automation));
        return 1;
    }
    return 0;
}

int Serve() {
    std::string abbreviation;
    if (!LoadMessageTable(LANG_ID_ENGLISH, abbreviation))
        return 1;
    DWORD simulatorCookie = 0;
    if (FAILED(platform::commservers::RegisterSimulatorClassObject(&simulatorCookie)))
        return 1;
    platform::commservers::SimServer::Instance().Reset();

    platform::HeadlessWindowLayer layer;
    layer.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    FakeMainWindow main;
    main.handle = layer.AddForm("MainForm");
    FakePrjMngrWindow manager;
    FakeController controllerInfo;
    SetUserProjectsDirSource([](HWND) { return std::string("/tmp"); });
    SetKvAppEnvironment({&main, &manager, &controllerInfo, {}});

    CompiledProgram program;
    if (!program.Compile(kProgram, kProjectCpu)) {
        std::fprintf(stderr, "the program does not compile\n");
        return 1;
    }
    Controller controller;
    FakeMainCommands commands;
    commands.onRun = [&] { controller.SetRunning(true); };
    commands.onHalt = [&] { controller.SetRunning(false); };
    FakeConnectionPage page;
    page.onConnect = [&](FakeConnectionPage& filled) {
        if (filled.kind != kSimulatedChannel || !controller.Connect(filled.station))
            return;
        controllerInfo.plc = {CLSID_OrdanixSimulatorServer, CLSCTX_INPROC_SERVER,
                              static_cast<BYTE>(filled.station), true};
    };
    KvAppServicesEnvironment services;
    services.commands = &commands;
    services.connectionPage = &page;
    services.currentPlc = [&] { return &controller.plc; };
    SetKvAppServicesEnvironment(services);

    servingthread::CallQueue calls; // served by the main thread
    auto automationClass = platform::MakeComObject<WatchedAutomationClass>();
    DWORD automationCookie = 0;
    if (FAILED(CoRegisterClassObject(CLSID_KorvelAutomationServices, automationClass.Get(), CLSCTX_LOCAL_SERVER,
                                     REGCLS_SUSPENDED | REGCLS_MULTIPLEUSE, &automationCookie)))
        return 1;
    KvComServerStart start;
    start.callRunner = [&](const std::function<void()>& call) { calls.Run(call); };
    SetComStartCount(1);
    if (const HRESULT hr = StartComServer(start); FAILED(hr)) {
        std::fprintf(stderr, "start failed: %08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    while (!automationClass->AllLetGo())
        calls.Serve(std::chrono::milliseconds(20));
    // The reply to the script's last release is on its way.
    calls.Serve(std::chrono::milliseconds(200));
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "register")
        return Register();
    if (mode != "-Embedding") {
        std::cerr << "usage: " << argv[0] << " register | -Embedding\n";
        return 2;
    }
    platform::RegisterInterfaceTables(ComStandInTypeLibImage);
    platform::RegisterInterfaceTables(KorvelTypeLibImage);
    platform::RegisterInterfaceTables(KorvelLocalTypeLibImage);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(2));
        ::_exit(3);
    }).detach();
    return Serve();
}
