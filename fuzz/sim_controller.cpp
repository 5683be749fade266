// The simulated controller answering requests a client sends: it refuses what it cannot serve and
// never reads or writes outside its memory. Input: the controller's letter, address and data box,
// then requests (service, reply capacity, length, bytes) one after another on the same controller.
#include "FuzzSupport.h"

#include "platform/commservers/sim/SimController.h"

#include <algorithm>
#include <span>

using namespace platform::commservers;

KORVEL_FUZZ_TARGET
{
    korvel_fuzz::Input in(data, size);
    static constexpr char kLetters[] = {'A', 'S', 'M', 'E', 'D', 'B', 'C', 'G'};
    SimControllerConfig config;
    const std::uint8_t setup = in.Byte();
    config.letter = kLetters[setup & 7];
    config.address = in.Byte();
    config.databoxKiB = (setup & 0x08) ? 64 : 0;
    if (setup & 0x10)
        config.password = "abc";
    SimController plc(config);

    for (int n = 0; n < 64 && in.RestSize() > 0; ++n) {
        const std::uint8_t service = in.Byte();
        const std::size_t capacity = std::size_t(in.Byte()) + 1;
        const std::size_t asked = in.Byte(); // read before the size that is left is taken
        const std::size_t length = std::min(asked, in.RestSize());
        const std::span<const std::uint8_t> request(in.Rest(), length);
        for (std::size_t i = 0; i < length; ++i)
            in.Byte();
        const SimAnswer a = plc.Answer(service, request, capacity);
        KORVEL_FUZZ_CHECK(a.code >= 0);
        if (a.code != 0 || a.rejection != 0)
            KORVEL_FUZZ_CHECK(a.reply.empty());
        plc.CountMessage(a.code == 0);
    }
    // What the requests left behind is still readable.
    std::vector<std::uint8_t> out;
    plc.Peek(simaddr::Status, simaddr::StatusSize, out);
    plc.StateWord();
    return 0;
}
