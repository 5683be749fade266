// A program built by the compiler, sent to the simulated controller and halted there, the channel held.
#pragma once

#include "CompiledProgram.h"

#include "compiler/ProgSpaceClass.h"
#include "SimulatedPlc.h"

#include <gtest/gtest.h>

inline void SendProgramHalted(CompiledProgram& program, SimulatedPlc& sim, const char* source) {
    ASSERT_TRUE(program.Compile(source, 4));
    ASSERT_NO_FATAL_FAILURE(sim.Connect(true));
    sim.plc->AskRestart = false;
    sim.plc->OnGetCompiledImage = [] { return ProgSpaceClass::GetProgSpace(); };
    ASSERT_NO_FATAL_FAILURE(sim.TakeChannel());
    ASSERT_TRUE(sim.plc->transmiteProg(sim.ctx)) << sim.ctx.ReplyCode;
    ASSERT_TRUE(sim.plc->setMode(1, 0, sim.ctx));
}
