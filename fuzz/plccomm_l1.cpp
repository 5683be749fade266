// Protocol layer 1 against a controller whose answers come from the input: the identification, the
// maps, the status, the online-change replies and every passed-through service of a hostile or broken
// peer are refused or kept to the caller's room, never followed out of bounds. Input: a choice byte,
// then per call a control byte (bit 7 the call fails, bit 6 a claimed length byte follows; 0xFF the
// server throws), the reply length and the reply bytes; per channel lock one byte of its outcome.
#include "FuzzSupport.h"

#include "InputPeer.h"
#include "Layer1Script.h"

#include <algorithm>
#include <cstring>

KORVEL_FUZZ_TARGET
{
    korvel_fuzz::LayerSession<TQl380l1> session(data, size);
    korvel_fuzz::Input& in = session.in;
    AcceptingLayer1& layer = session.layer;
    korvel_fuzz::RunLayer1Script(layer, session.ctx, session.choice, [](bool ok) { KORVEL_FUZZ_CHECK(ok); });

    // The identification record taken apart at every length the rest of the input allows.
    const std::size_t identLength = std::min<std::size_t>(in.RestSize(), TQl380l1::kIdentLength);
    std::vector<std::uint8_t> ident(in.Rest(), in.Rest() + identLength);
    layer.AnalyseIdent(ident.empty() ? nullptr : ident.data(), static_cast<int>(ident.size()));
    char version[64] = {};
    layer.GetPLCver(version, sizeof version);
    KORVEL_FUZZ_CHECK(std::memchr(version, 0, sizeof version) != nullptr);
    return 0;
}
