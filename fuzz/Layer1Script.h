// The layer-1 calls the plccomm_l1 target makes, shared with the seed writer so that a seed recorded
// from the simulated controller answers the same requests in the same order.
#pragma once

#include "plccomm/TQl380l1.h"
#include "platform/commservers/CommServerCodes.h"

#include <cstdint>

namespace korvel_fuzz {

namespace svc = platform::commservers::svc;

// A session of layer 1 after the initialisation: the maps, status and descriptors, then every service
// a caller passes through (reads and writes by address, flash, notepad, bits, the D variants), the
// control word and clock, the channel lock and a batch. choice bit 2: identification only; bit 3: the
// program map's nibble cleared; bits 4-7: the module of the descriptor. check is called with each
// condition the layer promises whatever the controller answered.
template <class Check>
void RunLayer1Script(TQl380l1& layer, TCommContext& ctx, std::uint8_t choice, Check check) {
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
        check(errorLength >= 0 && errorLength <= static_cast<int>(sizeof errors));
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
    for (std::uint16_t value : {0, 1, 0x100, 0xFFFF}) {
        const int index = layer.GetTableIndex(value);
        check(index >= -1 && index < static_cast<int>(layer.Table.size()));
    }

    // The control word, the clock, the channel lock.
    layer.SetCW(0x0102, ctx);
    layer.MaskCW(0xFFF0, 0x0003, ctx);
    TTimeOfDay time;
    time.Hour = 12;
    TDate date;
    date.Year = 1999;
    layer.SetTimeDate(time, date, 0, ctx);
    date.Year = 2031;
    layer.SetTimeDate(time, date, 1, ctx);
    if (layer.RequestSemaphore(ctx, 10) == 0)
        layer.ReleaseSemaphore(ctx);
    layer.CancelRequestSemaphore(ctx);
    layer.GetOK(ctx);

    // Reads and writes by address, in blocks longer than one request.
    std::uint8_t buffer[600] = {};
    int done = -1;
    if (layer.ReadBlock(0x2000, 500, done, buffer, ctx))
        check(done == 500);
    check(done >= 0 && done <= 500);
    const std::uint8_t data[300] = {1, 2, 3};
    done = -1;
    if (layer.WriteBlock(0x2000, 300, done, data, ctx))
        check(done == 300);
    check(done >= 0 && done <= 300);
    layer.Read(0x10, 256, buffer, ctx); // more than one request holds: refused
    layer.ReadFlash(0x40000, 16, buffer, ctx);
    layer.WriteFlash(0x40000, 4, data, ctx);

    // The services a caller passes through: each reply within the room given.
    const std::uint8_t request[5] = {8, 0, 0, 0x20, 0};
    std::uint8_t reply[256];
    auto passed = [&](bool ok, int length, int room) {
        if (ok)
            check(length >= 0 && length <= room);
    };
    int n = 0;
    auto room = [&](int r) -> int* {
        n = r;
        return &n;
    };
    passed(layer.ReadFlash(request, 5, reply, room(200), ctx), n, 200);
    layer.WriteFlash(request, 5, ctx);
    passed(layer.ReadS(reply, room(256), ctx), n, 256);
    layer.WriteS(request, 5, ctx);
    passed(layer.WandR(request, 5, reply, room(64), ctx), n, 64);
    passed(layer.WandRS(request, 5, reply, room(2), ctx), n, 2);
    passed(layer.ReadNote(request, 5, reply, room(100), ctx), n, 100);
    layer.WriteNote(request, 5, ctx);
    passed(layer.WandRNote(request, 5, reply, room(100), ctx), n, 100);
    passed(layer.ReadBits(request, 5, reply, room(16), ctx), n, 16);
    layer.WriteBits(request, 5, ctx);
    passed(layer.ReadD(request, 5, reply, room(8), ctx), n, 8);
    passed(layer.ReadSD(reply, room(256), ctx), n, 256);
    passed(layer.WandRD(request, 5, reply, room(64), ctx), n, 64);
    passed(layer.WandRSD(request, 5, reply, room(1), ctx), n, 1);
    passed(layer.ReadBitsD(request, 5, reply, room(16), ctx), n, 16);
    passed(layer.ReadNoteD(request, 5, reply, room(100), ctx), n, 100);
    passed(layer.WandRNoteD(request, 5, reply, room(100), ctx), n, 100);

    // Two requests in one batch (a server without batches refuses); every reply inside its slot.
    const std::uint8_t services[2] = {svc::Read, svc::GetSW};
    const int sendLens[2] = {5, 0};
    int recvLens[2] = {40, 20};
    HRESULT results[2] = {};
    int total = 60;
    if (layer.Communicate2(layer.ControllerAddress, 2, services, sendLens, request, 5, recvLens, results, reply, &total,
                           ctx)) {
        check(recvLens[0] >= 0 && recvLens[0] <= 40 && recvLens[1] >= 0 && recvLens[1] <= 20);
        check(total >= 0 && total <= 60);
    }
}

} // namespace korvel_fuzz
