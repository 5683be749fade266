// Protocol layer 2 against a controller whose answers come from the input: block and program
// transfers, memo tables, status, the break and trace buffers and the bounded waits of a hostile or
// broken peer are refused or cut to the buffers, never followed out of bounds. Input: a choice byte,
// then per call a control byte (bit 7 the call fails, bit 6 a claimed length byte follows, bit 5 the
// reply is 256 bytes longer), the reply length and the reply bytes.
#include "FuzzSupport.h"

#include "plccomm/CommMonitor.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "InputPeer.h"
#include "Layer2Script.h"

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

    korvel_fuzz::InputPeer peer(in, choice);
    TCommContext& ctx = peer.ctx;
    Layer layer;
    korvel_fuzz::ShortenLayer2Waits(layer);
    korvel_fuzz::RunLayer2Script(layer, ctx, choice, [](bool ok) { KORVEL_FUZZ_CHECK(ok); });
    // A session asks a bounded number of questions, whatever the answers.
    KORVEL_FUZZ_CHECK(peer.calls < 100000);
    return 0;
}
