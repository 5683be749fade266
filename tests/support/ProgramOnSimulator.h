// A program built by the compiler, sent to the simulated controller and halted there, the channel held.
#pragma once

#include "CompiledProgram.h"

#include "compiler/ProgSpaceClass.h"
#include "SimulatedPlc.h"

#include <gtest/gtest.h>

// versionA set: the simulated controller identifies as that older version first.
inline void SendProgramHalted(CompiledProgram& program, SimulatedPlc& sim, const char* source,
                              const char* versionA = nullptr, const char* versionB = nullptr) {
    ASSERT_TRUE(program.Compile(source, 4));
    ASSERT_NO_FATAL_FAILURE(sim.Connect(true));
    sim.plc->AskRestart = false;
    sim.plc->OnGetCompiledImage = [] { return ProgSpaceClass::GetProgSpace(); };
    ASSERT_NO_FATAL_FAILURE(sim.TakeChannel());
    if (versionA) {
        platform::commservers::SimServer::Instance().WithController(
            [&](platform::commservers::SimController* c) { c->SetVersion(versionA, versionB); });
        ASSERT_TRUE(sim.plc->Init(sim.ctx, true));
    }
    ASSERT_TRUE(sim.plc->transmiteProg(sim.ctx)) << sim.ctx.ReplyCode;
    ASSERT_TRUE(sim.plc->setMode(1, 0, sim.ctx));
}
