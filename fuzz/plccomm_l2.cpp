// Protocol layer 2 against a controller whose answers come from the input: block and program
// transfers, memo tables, status, the break and trace buffers and the bounded waits of a hostile or
// broken peer are refused or cut to the buffers, never followed out of bounds. Input: a choice byte,
// then per call a control byte (bit 7 the call fails, bit 6 a claimed length byte follows, bit 5 the
// reply is 256 bytes longer), the reply length and the reply bytes.
#include "FuzzSupport.h"

#include "../tests/plccomm/FakePlcServer.h"
#include "CommMonitor.h"
#include "HeadlessWindowLayer.h"
#include "Layer2Script.h"

#include <algorithm>

namespace {

class Layer : public TQl380l2 {
public:
    bool ValidateSystemConnection(const std::string& name, TCommContext&) override {
        KORVEL_FUZZ_CHECK(name.size() <= tmmap::Size);
        return true;
    }
};

} // namespace

KORVEL_FUZZ_TARGET {
    static platform::HeadlessWindowLayer windows;
    windows.ClearBoxes();
    windows.ClearDeliveries();
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    MonitorRelease();

    auto server = platform::MakeComObject<FakePlcServer>();
    server->offerBatch = (choice & 1) != 0;
    server->connected = (choice & 2) != 0;
    FakePlcServer* raw = server.Get();
    int calls = 0;
    server->answer = [&in, raw, &calls](const FakeCall& call, std::vector<BYTE>& reply) -> HRESULT {
        KORVEL_FUZZ_CHECK(call.capacity >= 0);
        ++calls;
        const std::uint8_t control = in.Byte();
        raw->claimed = -1;
        if (control & 0x40)
            raw->claimed = in.Byte();
        const std::size_t wanted = in.Byte() + ((control & 0x20) ? 256u : 0u);
        const std::size_t n = std::min<std::size_t>(wanted, in.RestSize());
        reply.assign(in.Rest(), in.Rest() + n);
        for (std::size_t i = 0; i < n; ++i)
            in.Byte();
        return (control & 0x80) ? static_cast<HRESULT>(0x80040000 | (control & 0x1F)) : S_OK;
    };

    TCommContext ctx;
    ctx.AttachServer(server.Get());
    ctx.ChannelNotHeld = false;
    Layer layer;
    korvel_fuzz::ShortenLayer2Waits(layer);
    korvel_fuzz::RunLayer2Script(layer, ctx, choice, [](bool ok) { KORVEL_FUZZ_CHECK(ok); });
    // A session asks a bounded number of questions, whatever the answers.
    KORVEL_FUZZ_CHECK(calls < 100000);
    return 0;
}
