// A registry of many operands (mixed areas and sizes) over the controller object, connected to the
// in-process simulated controller with its communication thread paused, so that the caller runs the
// passes itself. Shared by the load test and the benchmark.
#pragma once

#include "platform/vcl/HeadlessWindowLayer.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/KvPlcCommDataPort.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"

#include <memory>
#include <vector>

class CommLoad {
public:
    CommLoad() : port(plc) {}
    // The thread stays paused from here on: the registry, the port and the objects it passes over go
    // before the controller object, which stops it.
    ~CommLoad() {
        if (!paused)
            plc.GetCommThread()->PauseComm();
        if (opened)
            plc.ReleaseSemaphore(ctx);
        objects.clear();
        registry.SetPort(nullptr);
    }

    bool Open() {
        static DWORD cookie = 0;
        if (!cookie && platform::commservers::RegisterSimulatorClassObject(&cookie) != S_OK)
            return false;
        platform::commservers::SimServer::Instance().Reset();
        plc.OnGetProjectCpu = [](int& t) { return t = 4, true; };
        registry.SetPort(&port);
        if (plc.ConnectPort(0, 3, 1, 4) != 0)
            return false;
        plc.GetCommThread()->PauseComm();
        paused = true;
        if (!plc.AttachServer(ctx) || plc.RequestSemaphore(ctx, 1000) != 0)
            return false;
        opened = true;
        return true;
    }

    // count operands spread over X, Y, S, D and R with sizes 1, 2, 4 and 8; every fifth one changes
    // callback counts into notified.
    void Populate(int count) {
        static const struct {
            char letter;
            int span;
        } areas[] = {{'X', 128}, {'Y', 128}, {'S', 128}, {'D', 256}, {'R', 20000}};
        static const std::uint8_t sizes[] = {1, 2, 4, 8};
        KvSmartUnlockEnsure lock(5000);
        for (int i = 0; i < count; ++i) {
            const auto& a = areas[i % 5];
            const std::uint8_t size = sizes[(i / 5) % 4];
            const int offset = (i * 37) % (a.span - size);
            objects.push_back(std::make_unique<KvCommObject>());
            KvCommObject& o = *objects.back();
            o.SetDataSize(size);
            const char letter[2] = {a.letter, 0};
            o.Address = static_cast<std::uint16_t>(plc.OperandOffset(letter) + offset);
            o.Area = static_cast<std::uint8_t>(a.letter);
            o.State |= KvCommObject::Absolute;
            o.SetActive(true);
            o.SetRegistered(true);
            if (i % 5 == 0)
                o.OnChange = [this](bool valid) { notified += valid ? 1 : 0; };
        }
    }

    // One pass as the thread runs it: the state word, the registry's pass.
    std::uint32_t Pass() {
        std::uint16_t sw = 0;
        plc.PassStateWord = plc.getState(sw, ctx) ? std::int32_t(sw) : -1;
        return registry.Pass(ctx);
    }

    // Messages the server has carried so far.
    long Messages() {
        platform::ComPtr<IConnectedPlcControl> control;
        LONG m = 0, e = 0;
        FILETIME since{};
        if (ctx.Server && SUCCEEDED(platform::ComPtr<IConnectedPlc>(ctx.Server).As(control)))
            control->GetStatistics(&m, &e, &since);
        return m;
    }

private:
    // First: made before the controller object's thread and gone after it.
    platform::HeadlessWindowLayer windows;

public:
    TPlcClass plc;
    KvPlcCommDataPort port;
    KvCommCollection registry;
    TCommContext ctx;
    std::vector<std::unique_ptr<KvCommObject>> objects;
    long notified = 0;

private:
    bool opened = false, paused = false;
};
