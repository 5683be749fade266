#include "SimScanCycle.h"

#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform::commservers {

namespace {

int CpmTypeOfLetter(char letter)
{
    static constexpr char kLetters[] = "ASMEDBCG";
    const char* p = std::strchr(kLetters, letter);
    return p && letter ? static_cast<int>(p - kLetters) : 4;
}

std::uint32_t Word(std::span<const std::uint8_t> image, int n)
{
    const auto off = static_cast<std::size_t>(2 * n);
    return off + 1 < image.size() ? KvLoadBE16(image.data() + off) : 0;
}

} // namespace

SimScanCycle::SimScanCycle(SimController& controller) : controller_(controller), debugger_(controller) {}

void SimScanCycle::Fail(const SimRunFault& fault)
{
    controller_.StopWithError(simerr::Code, fault.subCode, static_cast<std::uint16_t>(fault.address));
    running_ = false;
}

bool SimScanCycle::Start(std::uint16_t restartBits)
{
    const std::span<const std::uint8_t> image = controller_.ProgramMemory();
    const int type = CpmTypeOfLetter(controller_.Letter());
    interpreter_ = std::make_unique<SimInterpreter>(type);
    interpreter_->SetDebugHook(&debugger_);
    debugger_.Restart();
    generation_ = controller_.ProgramGeneration();
    SimRunFault fault;
    if (!interpreter_->Load(image, fault)) {
        Fail(fault);
        return false;
    }
    // The system block: the central unit the program is for, start mode, alarm time, remanent zone.
    const std::uint32_t sys = Word(image, 9), sysLength = Word(image, 10);
    std::uint8_t block[20] = {};
    if (sys + std::min<std::uint32_t>(sysLength, 20) <= image.size())
        std::copy_n(image.begin() + sys, std::min<std::uint32_t>(sysLength, 20), block);
    if (sysLength >= 3 && block[2] != static_cast<std::uint8_t>(controller_.Letter())) {
        Fail({simerr::NoProgram, sys + 2});
        return false;
    }
    alarmMs_ = block[15] ? block[15] * 10u : 1000u;
    const std::uint32_t remanent = KvLoadBE16(block + 18);
    // The RUN's restart bits decide: none keeps R, restart alone is cold, restart with warm keeps the
    // remanent zone. The program's own start flag counts for the first start of a newly written
    // program: a program that asks for a cold start gets one then even under a warm restart.
    const bool restart = (restartBits & 0x08) != 0;
    const bool newProgram = !everRun_ || generation_ != lastRunGeneration_;
    cold_ = restart && (!(restartBits & 0x10) || (newProgram && (block[14] & 0x02)));
    everRun_ = true;
    lastRunGeneration_ = generation_;

    std::uint8_t* regs = controller_.RegisterSpace();
    const SimController::Areas& a = controller_.RegisterAreas();
    if (restart) {
        const std::uint32_t keep = cold_ ? 0 : std::min(remanent, a.sizeR);
        std::fill(regs + a.r + keep, regs + a.r + a.sizeR, 0);
    }
    std::fill(regs + a.y, regs + a.y + a.sizeY, 0);
    const std::uint32_t data = Word(image, 11), dataLength = std::min(Word(image, 12), a.sizeD);
    if (data + dataLength <= image.size())
        std::copy_n(image.begin() + data, dataLength, regs + a.d);

    interpreter_->Reset();
    nowMs_ = 0;
    shortest_ = longest_ = 0;
    startTime_ = controller_.ControllerTime();
    first_ = true;
    return true;
}

void SimScanCycle::UpdateSystemArea(std::uint32_t cycleMs, bool first)
{
    const SimController::Areas& a = controller_.RegisterAreas();
    if (a.sizeS < simsys::Flags + 1)
        return;
    std::uint8_t* s = controller_.RegisterSpace() + a.s;
    KvStoreLE16(s + simsys::CycleTime, static_cast<std::uint16_t>(cycleMs));
    KvStoreLE16(s + simsys::LongestCycle, static_cast<std::uint16_t>(longest_));
    KvStoreLE16(s + simsys::CycleCount, static_cast<std::uint16_t>(cycles_));
    KvStoreLE16(s + simsys::Milliseconds, static_cast<std::uint16_t>(nowMs_));
    const std::time_t t = startTime_ + static_cast<std::time_t>(nowMs_ / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int clock[] = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100, tm.tm_wday};
    for (std::size_t i = 0; i < 7; ++i)
        s[simsys::Clock + i] = static_cast<std::uint8_t>(clock[i]);
    s[simsys::Flags] = static_cast<std::uint8_t>((first ? 0x01 : 0) | (first && cold_ ? 0x02 : 0));
}

bool SimScanCycle::Step(std::uint32_t dtMs)
{
    // A HALT and RUN since the last cycle restart the program even when this cycle never saw the HALT.
    std::uint16_t restartBits = 0;
    const bool runEdge = controller_.TakeRunEdge(restartBits);
    if (!controller_.Running()) {
        running_ = false;
        return false;
    }
    if (!running_ || runEdge) {
        if (!Start(restartBits))
            return false;
        running_ = true;
        dtMs = 0;
    } else if (controller_.ProgramGeneration() != generation_) {
        // Program memory changed while running (an online change): new code, same state.
        generation_ = controller_.ProgramGeneration();
        lastRunGeneration_ = generation_;
        SimRunFault fault;
        if (!interpreter_->Load(controller_.ProgramMemory(), fault)) {
            Fail(fault);
            return false;
        }
    }
    // A held program waits for the debugger; time stands still meanwhile, and the cycle it was held
    // in goes on where it stopped.
    const bool released = debugger_.Sync(*interpreter_);
    const bool resume = interpreter_->IsHeld();
    if (resume && !released)
        return true;
    if (!resume) {
        nowMs_ += dtMs;
        if (!first_) {
            shortest_ = cycles_ && shortest_ ? std::min(shortest_, dtMs) : dtMs;
            longest_ = std::max(longest_, dtMs);
        }
        interpreter_->SetTimeMs(nowMs_);
        UpdateSystemArea(dtMs, first_);
    }

    // Inputs: the X area as the data writes left it; writes are not taken during a cycle.
    std::uint8_t* regs = controller_.RegisterSpace();
    std::uint64_t budget = std::uint64_t{alarmMs_} * perMs_;
    for (int n = resume ? heldProcess_ : 0; n < 65; ++n) {
        SimRunFault fault;
        const SimInterpreter::Result r = resume && n == heldProcess_ ? interpreter_->Resume(regs, budget, fault)
                                                                     : interpreter_->RunProcess(n, regs, budget, fault);
        if (r == SimInterpreter::Result::Fault || r == SimInterpreter::Result::Budget) {
            Fail(fault);
            return false;
        }
        if (r == SimInterpreter::Result::Held) {
            heldProcess_ = n;
            return true;
        }
        if (r == SimInterpreter::Result::EndOfCycle)
            break;
    }
    debugger_.EndOfCycle(*interpreter_);
    const SimController::Areas& a = controller_.RegisterAreas();
    outputs_.assign(regs + a.y, regs + a.y + a.sizeY);
    if (controller_.CommandWord() & 0x40)
        std::fill(outputs_.begin(), outputs_.end(), 0);
    controller_.SetLoopTimes(shortest_, longest_, dtMs);
    first_ = false;
    ++cycles_;
    return true;
}

SimRunner::SimRunner(SimController& controller, std::mutex& mutex, std::uint32_t periodMs)
    : cycle_(controller), mutex_(mutex), periodMs_(periodMs ? periodMs : 1), thread_([this] { Loop(); })
{
}

SimRunner::~SimRunner()
{
    {
        std::lock_guard l(wait_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void SimRunner::Loop()
{
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    std::unique_lock w(wait_);
    while (!stop_) {
        w.unlock();
        const auto now = clock::now();
        const auto dt = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        {
            std::lock_guard l(mutex_);
            cycle_.Step(static_cast<std::uint32_t>(dt));
        }
        w.lock();
        cv_.wait_for(w, std::chrono::milliseconds(periodMs_), [this] { return stop_; });
    }
}

} // namespace platform::commservers
