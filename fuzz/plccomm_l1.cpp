// Protocol layer 1 against a controller whose answers come from the input: the identification, the
// maps, the status and the online-change replies of a hostile or broken peer are refused, never
// followed out of bounds. Input: a choice byte, then per call a control byte (bit 7 the call fails,
// bit 6 a claimed length byte follows), the reply length and the reply bytes.
#include "FuzzSupport.h"

#include "InputPeer.h"

#include <algorithm>
#include <cstring>

KORVEL_FUZZ_TARGET
{
    korvel_fuzz::LayerSession<TQl380l1> session(data, size);
    korvel_fuzz::Input& in = session.in;
    const std::uint8_t choice = session.choice;
    TCommContext& ctx = session.ctx;
    AcceptingLayer1& layer = session.layer;
    layer.Init(ctx, (choice & 4) != 0);
    layer.Initialised = true;

    char version[64] = {};
    layer.GetPLCver(version, sizeof version);
    tpinfo info;
    layer.getpinfo(info);
    bool valid = false;
    layer.ReadMMap(layer.MMap, ctx, true);
    layer.ReadPMap(layer.PMap, &valid, ctx, (choice & 8) != 0, true);
    layer.ReadNMap(layer.NMap, ctx, true);
    layer.ReadIoMap(layer.IoMap, ctx, true);
    layer.ReadDMap(layer.DMap, ctx, true);
    std::uint16_t sw = 0;
    layer.GetSW(sw, ctx);
    tsstat shortStatus;
    layer.GetSStat(shortStatus, ctx);
    tlstat longStatus;
    layer.GetLStat(longStatus, ctx);
    std::uint8_t errors[256];
    int errorLength = sizeof errors;
    if (layer.GetErr(errors, &errorLength, ctx))
        KORVEL_FUZZ_CHECK(errorLength >= 0 && errorLength <= static_cast<int>(sizeof errors));
    thead head;
    if (layer.gethead(head, ctx))
        layer.getProgramCRC(ctx);
    tdd descriptor;
    layer.getdd(choice >> 4, descriptor, ctx);
    trbp relay;
    layer.GetRlyBpMap(relay, ctx);
    TKvOnLineMap onlineMap;
    layer.ReadOnlineMap(onlineMap, ctx);
    TKvOnLineStatus onlineStatus;
    layer.ReadOnlineStatus(onlineStatus, ctx);
    layer.IsEnabledEEPROM(ctx);

    // The identification record taken apart at every length the rest of the input allows.
    const std::size_t identLength = std::min<std::size_t>(in.RestSize(), TQl380l1::kIdentLength);
    std::vector<std::uint8_t> ident(in.Rest(), in.Rest() + identLength);
    layer.AnalyseIdent(ident.empty() ? nullptr : ident.data(), static_cast<int>(ident.size()));
    layer.GetPLCver(version, sizeof version);
    KORVEL_FUZZ_CHECK(std::memchr(version, 0, sizeof version) != nullptr);
    return 0;
}
