// The in-process simulated controller behind a controller object, for tests that talk to it through
// communication passes: the simulator registered once per test program, and the controller object
// connected to it with a registry passing over its port adapter.
#pragma once

#include "plccomm/KvCommCollection.h"
#include "plccomm/KvCommObject.h"
#include "plccomm/KvPlcCommDataPort.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// The simulator's class object, registered once for the whole test program.
inline void RegisterSimulatorOnce() {
    static DWORD cookie = 0;
    if (!cookie) {
        ASSERT_EQ(platform::commservers::RegisterSimulatorClassObject(&cookie), S_OK);
    }
}

// A controller object (central unit 4 unless given) on the simulated controller, reset for each test.
struct SimulatedPlc {
    // Paused, the test runs the passes itself; else the communication thread does. cpuType: the
    // project's central unit (4 series D, 6 series C).
    // databoxKiB: the simulated controller's data box in KiB (0: none).
    void Connect(bool paused, int cpuType = 4, std::int32_t databoxKiB = 0) {
        ASSERT_NO_FATAL_FAILURE(RegisterSimulatorOnce());
        platform::commservers::SimServer::Instance().Reset();
        plc = std::make_unique<TPlcClass>();
        if (databoxKiB)
            plc->SetDataboxSize(databoxKiB);
        plc->OnGetProjectCpu = [cpuType](int& t) { return t = cpuType, true; };
        port = std::make_unique<KvPlcCommDataPort>(*plc);
        registry.SetPort(port.get());
        ASSERT_EQ(plc->ConnectPort(0, 3, 1, cpuType), 0);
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

    // For tests that run the passes themselves: the channel, held from SetUp to TearDown.
    void TakeChannel() {
        ASSERT_TRUE(plc->AttachServer(ctx));
        ASSERT_EQ(plc->RequestSemaphore(ctx, 1000), 0);
    }
    void ReleaseChannel() {
        if (plc && !plc->GetDumbPlc())
            plc->ReleaseSemaphore(ctx);
    }
    // What the communication thread does before each pass: the state word, kept by the thread and the
    // controller object (whether the paused thread read one before is chance), then the pass.
    std::uint32_t RunPass() {
        std::uint16_t sw = 0;
        const bool valid = plc->getState(sw, ctx);
        if (TPlcCommThread* thread = plc->GetCommThread()) {
            thread->StateWord = sw;
            thread->StateWordValid = valid;
        }
        plc->PassStateWord = valid ? sw : -1;
        const std::uint32_t message = registry.Pass(ctx);
        registry.NotifyObjects();
        return message;
    }

    // A block read and the state word with the channel held, the tag as the monitor's originator.
    void ReadBlock(std::uint32_t address, int length, std::uint8_t tag = 0) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
        ctx.ClientTag = tag;
        plc->getBlock(address, length, buffer.data(), ctx);
    }
    std::uint16_t ReadState(std::uint8_t tag = 0) {
        std::uint16_t sw = 0;
        ctx.ClientTag = tag;
        plc->getState(sw, ctx);
        return sw;
    }

    KvCommCollection registry;
    std::unique_ptr<TPlcClass> plc;
    std::unique_ptr<KvPlcCommDataPort> port;
    TCommContext ctx;
};

// The simulator's memory behind an operand of the controller object's central unit.
inline std::uint32_t SimOperandAddress(const TPlcClass& plc, const char* letter, std::uint32_t index) {
    return platform::commservers::simaddr::NotepadBase + std::uint32_t(plc.OperandOffset(letter)) + index;
}

inline bool PokeOperand(const TPlcClass& plc, const char* letter, std::uint32_t index,
                        const std::vector<std::uint8_t>& bytes) {
    bool ok = false;
    platform::commservers::SimServer::Instance().WithController([&](platform::commservers::SimController* c) {
        ok = c && c->Poke(SimOperandAddress(plc, letter, index), bytes);
    });
    return ok;
}

inline std::vector<std::uint8_t> PeekOperand(const TPlcClass& plc, const char* letter, std::uint32_t index,
                                             std::uint32_t count) {
    std::vector<std::uint8_t> bytes;
    platform::commservers::SimServer::Instance().WithController([&](platform::commservers::SimController* c) {
        if (c)
            c->Peek(SimOperandAddress(plc, letter, index), count, bytes);
    });
    return bytes;
}

// A registered communication object reading an absolute operand of the controller object's central unit.
inline KvCommObject& AddAbsoluteObject(std::vector<std::unique_ptr<KvCommObject>>& objects, const TPlcClass& plc,
                                       const char* letter, std::uint16_t index, std::uint8_t size) {
    objects.push_back(std::make_unique<KvCommObject>());
    KvCommObject& o = *objects.back();
    o.SetDataSize(size);
    o.Address = static_cast<std::uint16_t>(plc.OperandOffset(letter) + index);
    o.Area = static_cast<std::uint8_t>(letter[0]);
    o.State |= KvCommObject::Absolute;
    o.SetActive(true);
    EXPECT_TRUE(o.SetRegistered(true));
    return o;
}
