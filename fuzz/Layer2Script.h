// The layer-2 calls the plccomm_l2 target makes, shared with the seed writer so that a seed recorded
// from the simulated controller answers the same requests in the same order.
#pragma once

#include "plccomm/TQl380l2.h"

#include <cstdint>
#include <span>
#include <vector>

namespace korvel_fuzz {

// Waits end after a few milliseconds: a controller that never reaches a state is a time-out, not a hang.
inline void ShortenLayer2Waits(TQl380l2& layer) {
    layer.EepromTickMs = 0;
    layer.EepromPollMs = 0;
    layer.StatusPollMs = 0;
    layer.EepromLimitMs = 5;
    layer.StatusRecoverLimitMs = 5;
    layer.FlashBusyLimitMs = 5;
    layer.OnlineChangesLimitMs = 5;
}

// What a layer-2 session asks of a controller after the initialisation; choice bits pick the variants.
// check is called with each condition the layer promises whatever the controller answered.
template <class Check>
void RunLayer2Script(TQl380l2& layer, TCommContext& ctx, std::uint8_t choice, Check check) {
    layer.Init(ctx, (choice & 4) != 0);

    std::uint8_t block[600] = {};
    layer.getBlock(0x1000, (choice & 0x10) ? 500 : 40, block, ctx);
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    layer.putBlock(0x1000, sizeof data, data, ctx);

    std::uint16_t sw = 0;
    layer.getState(sw, ctx);
    tsstat status;
    layer.getSStat(status, ctx);
    layer.updateCW(ctx);

    // The program upload into a buffer smaller than the largest image.
    std::vector<std::uint8_t> program(4096);
    std::vector<std::uint8_t> memo;
    int length = 0;
    if (layer.getProg(program.data(), static_cast<int>(program.size()), length, memo, ctx) == 0)
        check(length >= 0 && length <= static_cast<int>(program.size()));
    std::vector<std::uint8_t> tables(2048);
    int tableLength = static_cast<int>(tables.size());
    if (layer.getMemoTables(tables.data(), tableLength, ctx))
        check(tableLength >= 0 && tableLength <= static_cast<int>(tables.size()));

    // Break and trace buffers as the controller reports them.
    tcwd control;
    control.W[1] = static_cast<std::uint16_t>((choice & 0x20) ? 0xFFFF : 0x0002);
    tabuol table;
    table.Mask = 0x0003;
    table.Entries[0] = {0x100, 4};
    table.Entries[1] = {0x200, 2};
    tbreakbuf breaks;
    if (layer.getbreakbuf(breaks, control, table, ctx))
        check(breaks.AddressCount == 1 || breaks.AddressCount == 8);
    ttracebuf trace;
    if (layer.gettracebuf(trace, control, ctx))
        check(trace.Count >= 0 && trace.Count <= static_cast<int>(ttracebuf::MaxEntries));
    layer.getBreakBuff(breaks, ctx);
    std::uint8_t stream[1024];
    int taken = 0;
    if (layer.readRBP(stream, sizeof stream, taken, ctx))
        check(taken >= 0 && taken <= static_cast<int>(sizeof stream));
    taken = 0;
    if (layer.ReadTrc(stream, sizeof stream, taken, ctx))
        check(taken >= 0 && taken <= static_cast<int>(sizeof stream));
    int part = sizeof stream;
    if (layer.GetBBuf(0, stream, &part, ctx))
        check(part >= 0 && part <= static_cast<int>(sizeof stream));
    layer.readRelayBreakBuff(ctx);
    layer.readTraceBreakBuff(ctx);
    tmmap hard;
    layer.GetHardMM(hard, ctx);

    // The program download, alone, with its memo tables and as an online change (bit 3 into the
    // online areas), and the memo tables into the flash.
    std::vector<std::uint8_t> image(600);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 13 + 5);
    image[38] = 0;
    image[39] = 40;
    std::vector<std::uint8_t> memoTables(64, 0x5A);
    const std::uint8_t changes[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    KvOnlineChangesData online;
    online.Data = changes;
    online.Length = sizeof changes;
    online.ToOnlineAreas = (choice & 8) != 0;
    layer.putProg(std::span<const std::uint8_t>(image.data(), 300), {}, nullptr, ctx);
    layer.putProg(image, memoTables, nullptr, ctx);
    layer.putProg(image, memoTables, &online, ctx);
    layer.putMemoTables(memoTables.data(), static_cast<int>(memoTables.size()), ctx);

    // The waits, bounded.
    if (choice & 0x40) {
        layer.waitForRun(ctx);
        layer.waitForOnlineChanges(ctx);
    }
    if (choice & 0x80)
        layer.progEeprom(ctx);
}

} // namespace korvel_fuzz
