// The program image as the controller and the stored results hand it over: the header words, the
// CRC checks, the held image's type and the getters that follow header words into the image and the
// table space. Input: a choice byte, the held length (32 bits), then the image bytes.
#include "FuzzSupport.h"

#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"

#include <algorithm>
#include <cstring>
#include <vector>

KORVEL_FUZZ_TARGET
{
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const std::uint32_t length = in.Dword();
    // The held image is process-wide and owned by its ProgSpaceClass: in the replay (where other
    // targets make and drop their own) this input's only; a fuzzing process keeps it.
#ifdef KORVEL_FUZZ_REPLAY
    ProgSpaceClass held;
#else
    static ProgSpaceClass& held = *new ProgSpaceClass;
#endif
    ProgSpaceStr* space = ProgSpaceClass::GetProgSpace();
    held.Clear();
    std::memset(space->image, 0, kProgramImageSize);
    const std::size_t n = std::min(in.RestSize(), kProgramImageSize);
    std::memcpy(space->image, in.Rest(), n);

    // A table space (types B, C, G) comes from a buffer of the table's own size.
    static std::vector<std::uint8_t> table(kTableSpaceSize);
    std::fill(table.begin(), table.end(), std::uint8_t(0));
    if (choice & 1)
        std::copy(in.Rest(), in.Rest() + std::min(in.RestSize(), kTableSpaceSize), table.begin());
    held.SetImage(length, (choice & 1) ? table.data() : nullptr);
    KORVEL_FUZZ_CHECK(held.GetLength() <= kProgramImageSize);

    const int type = held.GetCpmType(0, (choice & 2) != 0);
    KORVEL_FUZZ_CHECK(type >= -1);
    held.GetCpmType(static_cast<char>(0x40 | (choice >> 2)), false);
    if (const std::uint8_t* id = held.GetIdBlock())
        KORVEL_FUZZ_CHECK(id >= space->image && id < space->image + kProgramImageSize);
    space->GetTypeLetter();
    space->GetImageLength();
    for (int i = 0; i < 40; ++i) {
        space->GetOffsetTableEntry(i);
        space->GetOffsetTableWord(i);
        if (const std::uint8_t* item = space->GetOffsetTableItem(i)) {
            const std::uint8_t* base = space->tableSpace ? space->tableSpace : space->image;
            const std::size_t limit = space->tableSpace ? kTableSpaceSize : kProgramImageSize;
            KORVEL_FUZZ_CHECK(item > base && item <= base + limit);
        }
    }
    for (int i = -1; i <= 66; ++i)
        space->GetProcessEntry(i);

    // The header CRC stored over the big-endian header checks in memory order.
    CheckProgramHeaderCrc(space->image);
    SwapProgramHeaderWords(space->image);
    StoreProgramHeaderCrc(space->image);
    StoreProgramCrc(space->image);
    StoreProgramHeaderCrc(space->image);
    SwapProgramHeaderWords(space->image);
    KORVEL_FUZZ_CHECK(CheckProgramHeaderCrc(space->image));
    KORVEL_FUZZ_CHECK(held.GetCpmType(0, true) == held.GetCpmType(0, false));
    return 0;
}
