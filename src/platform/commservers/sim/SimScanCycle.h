// The scan cycle of the simulated controller: while it runs, read inputs, run the processes of the
// program image, write outputs, keep the system area, and stop with an error entry on a fault or when
// a cycle outlasts the alarm time. Step() is the deterministic cycle for tests; SimRunner drives it
// from a thread for real use.
#pragma once

#include "SimController.h"
#include "SimDebugger.h"
#include "SimInterpreter.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::commservers {

// Offsets in the system area S (docs/simulated-controller.md, Program execution).
namespace simsys {
constexpr std::uint32_t CycleTime = 0;    // word, ms of the last cycle
constexpr std::uint32_t LongestCycle = 2; // word, ms
constexpr std::uint32_t CycleCount = 4;   // word, wraps
constexpr std::uint32_t Milliseconds = 6; // word, free running
constexpr std::uint32_t Clock = 8;        // second, minute, hour, day, month, year % 100, day of week
constexpr std::uint32_t Flags = 15;       // bit 0 first cycle, bit 1 cold start
} // namespace simsys

class SimScanCycle {
public:
    explicit SimScanCycle(SimController& controller);

    // One cycle when the controller runs, dtMs after the previous one (the time the timers see).
    // False when it does not run or has just stopped.
    bool Step(std::uint32_t dtMs);

    // Simulated instruction speed, for the alarm time: instructions per millisecond.
    void SetInstructionsPerMs(std::uint64_t n) { perMs_ = n ? n : 1; }
    std::uint64_t Cycles() const { return cycles_; }
    std::uint64_t Executed() const { return interpreter_ ? interpreter_->Executed() : 0; }
    // The outputs as last written: the Y area, zero while the outputs are blocked.
    const std::vector<std::uint8_t>& Outputs() const { return outputs_; }
    const SimInterpreter* Interpreter() const { return interpreter_.get(); }
    // The program is held by the debugger (a breakpoint or step); the cycle waits for it to go on.
    bool Held() const { return interpreter_ && interpreter_->IsHeld(); }

private:
    bool Start(std::uint16_t restartBits);
    void UpdateSystemArea(std::uint32_t cycleMs, bool first);
    void Fail(const SimRunFault& fault);

    SimController& controller_;
    std::unique_ptr<SimInterpreter> interpreter_;
    SimDebugger debugger_;
    int heldProcess_ = 0;
    bool running_ = false;
    bool first_ = false, cold_ = false;
    std::uint32_t generation_ = 0;
    bool everRun_ = false;
    std::uint32_t lastRunGeneration_ = 0;
    std::uint64_t nowMs_ = 0;
    std::uint64_t cycles_ = 0;
    std::uint64_t perMs_ = 10000;
    std::uint32_t alarmMs_ = 1000;
    std::uint32_t shortest_ = 0, longest_ = 0;
    std::time_t startTime_ = 0;
    std::vector<std::uint8_t> outputs_;
};

// Runs the cycle every periodMs on its own thread, under the mutex that guards the controller.
class SimRunner {
public:
    SimRunner(SimController& controller, std::mutex& mutex, std::uint32_t periodMs = 10);
    ~SimRunner();
    SimRunner(const SimRunner&) = delete;
    SimRunner& operator=(const SimRunner&) = delete;

private:
    void Loop();

    SimScanCycle cycle_;
    std::mutex& mutex_;
    std::uint32_t periodMs_;
    std::mutex wait_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace platform::commservers
