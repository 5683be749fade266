// The debugger inside the simulated controller: the requests laid in the debug slots, the relay
// breakpoint table and the program pointer of the debug control record, met by the running program.
// It holds the program at breakpoints and steps, records traces into the break buffers and fills
// the context break buffer (docs/simulated-controller.md, "Debugging in the running program").
#pragma once

#include "SimController.h"
#include "SimInterpreter.h"

#include <array>
#include <cstdint>
#include <vector>

namespace platform::commservers {

class SimDebugger final : public SimDebugHook {
public:
    explicit SimDebugger(SimController& controller);

    // Before a cycle: takes the requests anew when the debugger changed something (which also lets a
    // held program go on) and switches the interpreter's debug path on or off. True when a hold was
    // released.
    bool Sync(SimInterpreter& in);
    // A start (HALT to RUN): pass counts, traces and holds start afresh.
    void Restart();
    // The cycle ended: running traces are complete.
    void EndOfCycle(const SimInterpreter& in);

    bool Before(const SimInterpreter& in, std::uint32_t pc, bool resumed) override;
    void After(const SimInterpreter& in, const SimTraceStep& step) override;

private:
    enum class Owner : std::uint8_t { Slot, Relay, Pointer };
    struct Trace {
        bool active = false;
        Owner owner = Owner::Slot;
        int index = 0; // slot or relay record
        std::vector<std::uint8_t> records;
        std::size_t limit = 0; // bytes of records
        std::uint32_t values = 0, maxValues = 0;
        std::uint32_t expectPc = 0; // a code position is recorded when the program goes elsewhere
        std::uint32_t endAt = 0xFFFFFFFF;
        int depth = 0;
        bool subroutines = false, untilReturn = false, holdAtEnd = false;
        std::uint32_t lastPc = 0;
        // A POU trace (data ranges): the locals and outputs close it; their room is kept free.
        const tbrkcfg* pou = nullptr;
        std::uint8_t bank = 0; // the accumulator bank of the last recorded instruction
        std::size_t reserve = 0;
    };

    void Load();
    bool SlotActive(int slot) const;
    bool Condition(int slot);
    bool ContextMatches(const SimInterpreter& in, const tbrkcfg& cfg) const;
    void StartTrace(const SimInterpreter& in, Owner owner, int index, std::uint32_t pc, std::size_t limit,
                    std::uint32_t maxValues, bool holdAtEnd, const tbrkcfg* cfg);
    bool Record(Trace& t, const SimTraceStep& step); // false: the record does not fit
    void Complete(const SimInterpreter& in, Trace& t, std::uint32_t at);
    void Hold(const SimInterpreter& in, std::uint32_t at);
    std::vector<std::uint8_t> CallStackBlock(const SimInterpreter& in) const;
    std::vector<std::uint8_t> StackValues(const SimInterpreter& in) const;
    // Data blocks of the request's ranges, offsets from R0 (kind 0x10 inputs: range 1, 0x20 locals: range 2, 0x30
    // outputs: range 3), for the ranges given by mask bit n.
    void AppendDataBlocks(std::vector<std::uint8_t>& out, const tbrkcfg& cfg, unsigned mask) const;
    std::size_t DataBlocksSize(const tbrkcfg& cfg, unsigned mask) const;
    bool DataChanged();
    void SnapshotData();

    SimController& controller_;
    std::uint32_t generation_ = 0xFFFFFFFF;
    std::array<tbrkcfg, 25> cfg_{};
    std::array<std::uint32_t, 25> at_{}; // absolute code address of each slot's request
    std::array<std::uint32_t, 25> passes_{};
    std::array<std::vector<std::uint8_t>, 25> lastValue_{}; // condition "on change"
    std::uint32_t active_ = 0;                              // slots with an enabled request
    bool slot0Armed_ = false;
    bool pointerArmed_ = false;
    bool stepPending_ = false; // hold before the next instruction
    std::uint32_t stepFrom_ = 0;
    bool stepOlder_ = false; // the step came from the debug control record
    struct RelayRecord {
        bool trace = false;
        std::uint32_t at = 0, endAt = 0xFFFF;
        std::size_t limit = 0;
    };
    std::vector<RelayRecord> relay_;
    std::vector<Trace> traces_;
    // The trace the program pointer asks for with a pair count short of the full buffer: words of the
    // older trace buffer, marked when they hold a value.
    struct PointerTrace {
        bool active = false;
        std::size_t limit = 0, count = 0;
        std::uint32_t expectPc = 0;
        std::array<std::uint16_t, 112> words{};
        std::array<bool, 112> values{};
    };
    void RecordPointerTrace(const SimTraceStep& step);
    void CompletePointerTrace();
    PointerTrace pointerTrace_;
    std::vector<std::uint8_t> dataSnapshot_;
    bool dataTrap_ = false;
};

} // namespace platform::commservers
