// The environment and a client of it, each in a process of its own, for the tests of other processes'
// connections.
//   serve FILE   (started by the runtime, which adds -Embedding) adds its process id as a line to FILE and
//                serves KorvelApp as the environment does, over fakes of its windows, with the calls of
//                other processes on a thread of their own; it serves until it is ended.
//   client       creates KorvelApp from the running environment (starting it when none runs), says
//                "connected" and obeys its input line by line until it ends: "set 0|1" sets the IEC
//                symbol display (says "set"), "get" says "display 0|1", "advise" connects a files sink
//                (point 1), a translator that refuses every build (point 5) and a holder (point 0) and
//                says "advised"; "listen" connects a project sink (point 4) that says "group FILE" for
//                every group change it hears, and a translator that refuses every build (point 5), and
//                says "listening"; "commloop N" asks the communication loop to take handle N (says
//                "commloop" and the result in hexadecimal); "shutdown" connects a server-shutdown sink
//                to the communication services (says "shutdown advised"); "lock" makes a communication services object and
//                locks the channel with it (says "locked"); "bad" calls a services object with bad sizes
//                and pointers and says "bad" with each call's result in hexadecimal and how many bytes of
//                its 16-byte buffer past the 4 the calls declare are still untouched.
// Both end by themselves after a minute, so that nothing is left behind by a test that failed.
#include "AppFakes.h"
#include "EventSinks.h"
#include "kvutils/KvPathMacros.h"
#include "automation/CKorvel.h"
#include "automation/ComServerLifetime.h"
#include "automation/KorvelLocalTypeLibImage.h"
#include "automation/KorvelTypeLibImage.h"
#include "platform/com/ComStandInTypeLibImage.h"
#include "platform/com/SlotMarshal.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "support/ServingThread.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// The sinks speak from the connection's threads while the main thread reads its input.
std::mutex g_SayLock;
void Say(const std::string& line) {
    std::lock_guard lock(g_SayLock);
    std::cout << line << std::endl;
}

class PeerShutdownSink final : public platform::ComObject<IOrdanixServerShutdownEvent> {
public:
    HRESULT OnServerShutdown() override { return S_OK; }
};

// Each call refused, the oversized reply room last: the transport closes the connection over it, and
// the call after it finds the connection closed. No call declares more than 4 bytes of the buffer.
void Bad() {
    platform::ComPtr<ITarnPlcSysCommunication> services;
    if (FAILED(CoCreateInstance(CLSID_KorvelPlcCommunicationServices, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_ITarnPlcSysCommunication, services.GetVoidAddressOf()))) {
        Say("bad failed");
        return;
    }
    unsigned char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    const unsigned char request[2] = {1, 2};
    LONG got = 0;
    unsigned char sstat[12];
    const HRESULT results[] = {
        services->GetBlock(0x10000, -1, buffer, &got),
        services->PutBlock(0x10000, -5, buffer),
        services->ReadFlash(2, request, -1, buffer, &got),
        services->ReadFlash(-1, request, 4, buffer, &got),
        services->WriteFlash(-1, request),
        services->GetBlock(0x10000, 4, buffer, nullptr),
        services->GetVersionFWHW(nullptr, nullptr),
        services->ReadFlash(2, request, 0x7FFFFFFF, buffer, &got),
        services->GetSStat(sstat),
    };
    std::ostringstream said;
    said << "bad" << std::hex;
    for (HRESULT hr : results)
        said << ' ' << static_cast<unsigned>(hr);
    said << std::dec << " untouched " << std::count(buffer + 4, std::end(buffer), 0xEE);
    Say(said.str());
}

int Serve(const std::string& pidFile) {
    std::ofstream(pidFile, std::ios::app) << ::getpid() << std::endl;
    platform::HeadlessWindowLayer layer;
    layer.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    FakeMainWindow main;
    main.handle = layer.AddForm("MainForm");
    FakePrjMngrWindow manager;
    FakeController controller;
    SetUserProjectsDirSource([](HWND) { return std::string("/home/u/Korvel"); });
    SetKvAppEnvironment({&main, &manager, &controller, {}});
    servingthread::ServingThread userInterface;
    KvComServerStart start;
    start.callRunner = [&](const std::function<void()>& call) { userInterface.Run(call); };
    SetComStartCount(1);
    if (const HRESULT hr = StartComServer(start); FAILED(hr)) {
        std::fprintf(stderr, "start failed: %08X\n", static_cast<unsigned>(hr));
        ::_exit(1);
    }
    std::this_thread::sleep_for(std::chrono::seconds(60));
    ::_exit(0);
}

int Client() {
    platform::ComPtr<ITarnApp> app;
    if (const HRESULT hr = CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_LOCAL_SERVER, IID_ITarnApp,
                                            app.GetVoidAddressOf());
        FAILED(hr)) {
        std::cout << "failed " << std::hex << static_cast<unsigned>(hr) << std::endl;
        return 1;
    }
    Say("connected");
    static OpaqueSink files({IID_ITarnFilesEvents});
    auto translator = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".peer"});
    translator->canCompile = 0;
    auto holder = platform::MakeComObject<FakeHolder>(0, 0);
    auto group = platform::MakeComObject<GroupSink>([](const std::string& file) { Say("group " + file); });
    auto refusing = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".none"});
    refusing->canCompile = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "set 0" || line == "set 1") {
            const HRESULT hr = app->SetIECSymbolDisplay(line == "set 1" ? -1 : 0);
            Say(SUCCEEDED(hr) ? "set" : "set failed");
        } else if (line == "get") {
            VARIANT_BOOL set = 0;
            const HRESULT hr = app->GetIECSymbolDisplay(&set);
            Say(FAILED(hr) ? "get failed" : set ? "display 1" : "display 0");
        } else if (line == "advise" || line == "listen") {
            platform::ComPtr<IConnectionPointContainer> container;
            bool ok = SUCCEEDED(app.As(container));
            auto advise = [&](REFIID iid, IUnknown* sink) {
                platform::ComPtr<IConnectionPoint> point;
                ULONG cookie = 0;
                ok = ok && SUCCEEDED(container->FindConnectionPoint(iid, point.GetAddressOf())) &&
                     SUCCEEDED(point->Advise(sink, &cookie)) && cookie != 0;
            };
            if (line == "advise") {
                advise(IID_ITarnFilesEvents, &files);
                advise(IID_ITarnCompilerEvents, translator.Get());
                advise(IID_IPrjMngrTreeEvents, holder.Get());
                Say(ok ? "advised" : "advise failed");
            } else {
                advise(IID_ITarnProjectEvents, group.Get());
                advise(IID_ITarnCompilerEvents, refusing.Get());
                Say(ok ? "listening" : "listen failed");
            }
        } else if (line.rfind("commloop ", 0) == 0) {
            platform::ComPtr<IKorvelCommLoop> loop;
            HRESULT hr = app.As(loop);
            if (SUCCEEDED(hr))
                hr = loop->AddToCommLoop(std::stoul(line.substr(9)));
            std::ostringstream said;
            said << "commloop " << std::hex << static_cast<unsigned>(hr);
            Say(said.str());
        } else if (line == "shutdown") {
            static auto sink = platform::MakeComObject<PeerShutdownSink>();
            platform::ComPtr<IConnectionPoint> point;
            ULONG cookie = 0;
            const bool ok = SUCCEEDED(CoCreateInstance(CLSID_KorvelPlcCommunicationServices, nullptr,
                                                       CLSCTX_LOCAL_SERVER, IID_IConnectionPoint,
                                                       point.GetVoidAddressOf())) &&
                            SUCCEEDED(point->Advise(sink.Get(), &cookie)) && cookie != 0;
            Say(ok ? "shutdown advised" : "shutdown advise failed");
        } else if (line == "lock") {
            static platform::ComPtr<IConnectedPlc> plc;
            HRESULT hr = CoCreateInstance(CLSID_KorvelPlcCommunicationServices, nullptr, CLSCTX_LOCAL_SERVER,
                                          IID_IConnectedPlc, plc.GetVoidAddressOf());
            if (SUCCEEDED(hr))
                hr = plc->LockChannel(VARIANT_TRUE, 1000);
            Say(hr == S_OK ? "locked" : "lock failed");
        } else if (line == "bad") {
            Bad();
        }
    }
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(mode == "serve" && argc > 2) && mode != "client") {
        std::cerr << "usage: " << argv[0] << " serve FILE | client\n";
        return 2;
    }
    platform::RegisterInterfaceTables(ComStandInTypeLibImage);
    platform::RegisterInterfaceTables(KorvelTypeLibImage);
    platform::RegisterInterfaceTables(KorvelLocalTypeLibImage);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        ::_exit(0);
    }).detach();
    return mode == "serve" ? Serve(argv[2]) : Client();
}
