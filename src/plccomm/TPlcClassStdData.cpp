// The controller object: the standard-data read of the communication registry.
#include "TPlcClass.h"

#include <cstring>

bool TPlcClass::getStdData(const tabuol& s, std::uint8_t* buffer, int length, TCommContext& ctx) {
    if (length < 0)
        return false;
    if (GetDumbPlc()) {
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        return true;
    }
    // The controller keeps the last selection, so an unchanged one is not sent again.
    if (!(s == SelR) && !writeControl('R', s, ctx))
        return false;
    if (SelR.Mask == 0)
        return true;
    // A short reply would leave stale bytes under some operands: only the whole selection counts.
    int got = length;
    return ReadS(buffer, &got, ctx) && got == length;
}
