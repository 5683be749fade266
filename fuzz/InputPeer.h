// A controller whose answers come from the input, for the protocol-layer targets: per call a control
// byte (bit 7 the call fails, bit 6 a claimed length byte follows, bit 5 the reply is 256 bytes
// longer; 0xFF the server throws), the reply length and the reply bytes; per request for the channel
// lock a byte (0 granted, bit 7 a failure of the server, else the communication code less one).
#pragma once

#include "FuzzSupport.h"

#include "plccomm/CommMonitor.h"
#include "plccomm/TCommContext.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "support/AcceptingLayer.h"
#include "support/FakePlcServer.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel_fuzz {

struct InputPeer {
    // choice bit 0: the server offers batches; bit 1: it says it is connected.
    InputPeer(Input& in, std::uint8_t choice) : server(platform::MakeComObject<FakePlcServer>())
    {
        server->offerBatch = (choice & 1) != 0;
        server->connected = (choice & 2) != 0;
        FakePlcServer* raw = server.Get();
        server->answer = [&in, raw, this](const FakeCall& call, std::vector<BYTE>& reply) -> HRESULT {
            KORVEL_FUZZ_CHECK(call.capacity >= 0);
            ++calls;
            const std::uint8_t control = in.Byte();
            if (control == 0xFF)
                throw std::runtime_error("line driver fault");
            raw->claimed = -1;
            if (control & 0x40)
                raw->claimed = in.Byte();
            // The length byte is taken before the rest is measured (argument order is unspecified).
            const std::size_t wanted = in.Byte() + ((control & 0x20) ? 256u : 0u);
            const std::size_t n = std::min<std::size_t>(wanted, in.RestSize());
            reply.assign(in.Rest(), in.Rest() + n);
            for (std::size_t i = 0; i < n; ++i)
                in.Byte();
            return (control & 0x80) ? static_cast<HRESULT>(0x80040000 | (control & 0x1F)) : S_OK;
        };
        server->lockChannel = [&in](bool lock, int) -> HRESULT {
            if (!lock)
                return S_OK;
            const std::uint8_t outcome = in.Byte();
            if (outcome == 0)
                return S_OK;
            if (outcome & 0x80)
                return E_FAIL;
            return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 5700 + (outcome - 1));
        };
        ctx.AttachServer(server.Get());
        ctx.ChannelNotHeld = false;
    }
    InputPeer(const InputPeer&) = delete;
    InputPeer& operator=(const InputPeer&) = delete;

    platform::ComPtr<FakePlcServer> server;
    TCommContext ctx;
    int calls = 0;
};

// Where a protocol-layer target starts: the process's window layer emptied, the monitor released, the
// choice byte read, a peer on the rest of the input, and a layer that checks each system name it
// identifies.
template <class Layer>
struct LayerSession {
    LayerSession(const std::uint8_t* data, std::size_t size) : in(data, size), choice(in.Byte()), peer(in, choice)
    {
        windows.ClearBoxes();
        windows.ClearDeliveries();
        MonitorRelease();
        layer.onValidate = [](const std::string& name) { KORVEL_FUZZ_CHECK(name.size() <= tmmap::Size); };
    }
    LayerSession(const LayerSession&) = delete;
    LayerSession& operator=(const LayerSession&) = delete;

    // The process's window layer, installed at the first session.
    static platform::HeadlessWindowLayer& Windows()
    {
        static platform::HeadlessWindowLayer layer;
        return layer;
    }

    platform::HeadlessWindowLayer& windows = Windows();
    Input in;
    const std::uint8_t choice;
    InputPeer peer;
    TCommContext& ctx = peer.ctx;
    AcceptingLayer<Layer> layer;
};

} // namespace korvel_fuzz
