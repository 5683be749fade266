// What the editors' debug-line state reads of a break condition: the marks of its line and its stored
// copy. The debugger's breakpoint record implements it; the editors hold conditions only through it.
#pragma once

#include <cstdint>
#include <memory>

struct KvCompactTrapObject;

class IKvBreakCondition {
public:
    // Bits of the location flags.
    static constexpr std::uint16_t LocationEnabled = 0x0001;
    static constexpr std::uint16_t LocationUseContext = 0x0020;

    virtual ~IKvBreakCondition() = default;

    // The breakpoint stands at a source line (not on a whole program unit).
    virtual bool IsAtLine() const = 0;
    // The debug-request slot it holds in the controller, 0 when none.
    virtual std::uint32_t GetSlotMask() const = 0;
    // No free slot was left for it.
    virtual bool IsNotLaid() const = 0;
    // Its line was shifted by editing since it was laid.
    virtual bool IsLineMoved() const = 0;
    virtual std::uint16_t GetLocationFlags() const = 0;
    // The stored copy (the caller owns it).
    virtual std::unique_ptr<KvCompactTrapObject> MakeCompactObject() const = 0;
};
