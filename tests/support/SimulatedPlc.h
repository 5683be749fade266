// The in-process simulated controller behind a controller object, for tests that talk to it through
// communication passes: the simulator registered once per test program, and the controller object
// connected to it with a registry passing over its port adapter.
#pragma once

#include "KvCommCollection.h"
#include "KvPlcCommDataPort.h"
#include "SimServer.h"
#include "SimulatorServer.h"
#include "TCommContext.h"
#include "TPlcClass.h"
#include "TPlcCommThread.h"

#include <gtest/gtest.h>

#include <memory>

// The simulator's class object, registered once for the whole test program.
inline void RegisterSimulatorOnce() {
    static DWORD cookie = 0;
    if (!cookie) {
        ASSERT_EQ(platform::commservers::RegisterSimulatorClassObject(&cookie), S_OK);
    }
}

// A controller object (central unit 4) on the simulated controller, reset for each test.
struct SimulatedPlc {
    // Paused, the test runs the passes itself; else the communication thread does.
    void Connect(bool paused) {
        ASSERT_NO_FATAL_FAILURE(RegisterSimulatorOnce());
        platform::commservers::SimServer::Instance().Reset();
        plc = std::make_unique<TPlcClass>();
        plc->OnGetProjectCpu = [](int& t) { return t = 4, true; };
        port = std::make_unique<KvPlcCommDataPort>(*plc);
        registry.SetPort(port.get());
        ASSERT_EQ(plc->ConnectPort(0, 3, 1, 4), 0);
        if (paused)
            plc->GetCommThread()->PauseComm();
    }
    // The registry lets go of the port before the controller object, and its thread, go.
    void Disconnect() {
        registry.SetPort(nullptr);
        port.reset();
        plc.reset();
        SetCommServerClass(GUID_NULL, CLSCTX_INPROC_SERVER);
    }

    KvCommCollection registry;
    std::unique_ptr<TPlcClass> plc;
    std::unique_ptr<KvPlcCommDataPort> port;
};
