// Strings and the block comparison of the simulated controller (docs/instruction-semantics.md,
// "Strings and the block comparison"). A string is the address of its characters, ended by a zero
// byte; lengths and positions are 16-bit.
#include "SimInterpreter.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform::commservers {

namespace {

// Levels each function takes; one level, its result, is left.
constexpr int kTaken[] = {1, 3, 3, 4, 3, 4, 4, 5, 2, 2, 3};

// The characters of the string at addr; false when no zero ends it inside the register space.
bool ReadString(const std::uint8_t* regs, std::uint64_t addr, std::string& out) {
    // Must come before the search: for an address past the space the unsigned length
    // kRegisterSpaceSize - addr would wrap to a huge value.
    if (addr >= kRegisterSpaceSize)
        return false;
    const auto* begin = regs + addr;
    // The search covers just the bytes left up to the end of the register space, so an
    // unterminated string is reported instead of read past the end.
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(begin, 0, kRegisterSpaceSize - addr));
    if (!zero)
        return false;
    out.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(zero - begin));
    return true;
}

// Compares as unsigned bytes over the common length; if that part is equal, the shorter block is
// the smaller one. "AB" against "ABC" matches over 2 bytes, then 2 < 3 gives -1. The result is
// exactly -1, 0 or 1, which ExecString relies on when it stores it.
int CompareBytes(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb) {
    const int c = std::memcmp(a, b, std::min(na, nb));
    if (c)
        return c < 0 ? -1 : 1;
    return na == nb ? 0 : na < nb ? -1 : 1;
}

} // namespace

// Level 0 holds the last operand and deeper levels the earlier ones. Each error return comes
// before the first change to registers, status bits or levels, so a failed instruction leaves its
// operands in place. Returns 0 on success.
std::uint8_t SimInterpreter::ExecString(const Op& op, std::uint8_t* regs) {
    const int taken = op.fn < std::size(kTaken) ? kTaken[op.fn] : 0;
    if (!taken)
        return simerr::NotExecutable;
    // Addresses use the low 32 bits of a level, lengths and positions the low 16; higher bits are
    // ignored.
    auto address = [&](int level) { return A(level) & 0xFFFFFFFF; };
    auto number = [&](int level) { return static_cast<std::size_t>(A(level) & 0xFFFF); };
    auto str = [&](int level, std::string& s) { return ReadString(regs, address(level), s); };

    std::string a, b, r;
    std::uint64_t result = 0;
    bool makesString = true;
    const int top = taken - 1; // the deepest level: the target of a string result
    switch (op.fn) {
    case sfLen:
        if (!str(0, a))
            return simerr::OperandOutside;
        result = a.size();
        makesString = false;
        break;
    case sfLeft:
    case sfRight: {
        if (!str(1, a))
            return simerr::OperandOutside;
        const std::size_t n = number(0);
        // A length beyond the string is an error and is not clipped; it also keeps a.size() - n
        // below from wrapping. "PUMP" with n = 2 gives "PU" from the left and "MP" from the right.
        if (n > a.size())
            return simerr::IndexOutside;
        r = op.fn == sfLeft ? a.substr(0, n) : a.substr(a.size() - n);
        break;
    }
    case sfMid:
    case sfDelete: {
        if (!str(2, a))
            return simerr::OperandOutside;
        const std::size_t n = number(1), p = number(0);
        // Positions count from 1, and p < 1 is tested first because p - 1 would wrap for 0.
        // "MOTOR" with p = 2, n = 3 passes as 1 + 3 <= 5: mid gives "OTO", delete gives "MR".
        if (p < 1 || p - 1 + n > a.size())
            return simerr::IndexOutside;
        r = op.fn == sfMid ? a.substr(p - 1, n) : a.substr(0, p - 1) + a.substr(p - 1 + n);
        break;
    }
    case sfConcat:
        if (!str(1, a) || !str(0, b))
            return simerr::OperandOutside;
        r = a + b;
        break;
    case sfInsert: {
        if (!str(2, a) || !str(1, b))
            return simerr::OperandOutside;
        // Here p is the number of characters kept in front of b, so 0 is valid and puts b first,
        // while p = a.size() appends it.
        const std::size_t p = number(0);
        if (p > a.size())
            return simerr::IndexOutside;
        r = a.substr(0, p) + b + a.substr(p);
        break;
    }
    case sfReplace: {
        if (!str(3, a) || !str(2, b))
            return simerr::OperandOutside;
        const std::size_t n = number(1), p = number(0);
        // The replacement may differ in length from the n characters it replaces: "VALVE" with p =
        // 2, n = 3 and "X" gives "VXE".
        if (p < 1 || p - 1 + n > a.size())
            return simerr::IndexOutside;
        r = a.substr(0, p - 1) + b + a.substr(p - 1 + n);
        break;
    }
    case sfFind: {
        if (!str(1, a) || !str(0, b))
            return simerr::OperandOutside;
        // Positions are reported from 1, with 0 for not found: "CD" in "ABCD" gives 3. An empty
        // search string counts as not found, although find would report it at the start.
        const std::size_t at = b.empty() ? std::string::npos : a.find(b);
        result = at == std::string::npos ? 0 : at + 1;
        makesString = false;
        break;
    }
    case sfCompare:
    case sfBlockCompare: {
        int c = 0;
        if (op.fn == sfCompare) {
            if (!str(1, a) || !str(0, b))
                return simerr::OperandOutside;
            c = CompareBytes(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                             reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
        } else {
            // Blocks have no ending zero, so the length comes from level 0 with its full 32 bits.
            // The sums are 64-bit and cannot wrap before the range check.
            const std::uint64_t first = address(2), second = address(1), n = A(0) & 0xFFFFFFFF;
            if (first + n > kRegisterSpaceSize || second + n > kRegisterSpaceSize)
                return simerr::OperandOutside;
            c = CompareBytes(regs + first, n, regs + second, n);
        }
        st_.z = c == 0;
        st_.c = st_.s = c < 0;
        // Less is stored as -1 in 16 bits; equal and greater stay 0 and 1.
        result = c < 0 ? 0xFFFF : static_cast<std::uint64_t>(c);
        makesString = false;
        break;
    }
    default:
        return simerr::NotExecutable;
    }
    if (makesString) {
        // Written with its zero after all sources were read: the target may be one of them.
        const std::uint64_t target = address(top);
        // The extra 1 is the ending zero, which must fit inside the register space too.
        if (target + r.size() + 1 > kRegisterSpaceSize)
            return simerr::OperandOutside;
        std::memcpy(regs + target, r.data(), r.size());
        regs[target + r.size()] = 0;
        result = r.size();
    }
    // Drops all operand levels but the deepest, which the result then overwrites: a function that
    // takes 4 levels pops 3.
    for (int i = 0; i < top; ++i)
        PopValue();
    A(0) = result;
    return 0;
}

} // namespace platform::commservers
