// Protocol layer 2: what the environment needs on top of single messages. Blocks of any length,
// program download and upload (batched when the server takes batches), EEPROM and flash memo tables,
// the controller-side state it caches and restores (command word, selection tables, debug control),
// breakpoints and the break and trace buffers with their readers.
//
// Every wait here has a bound; passing it ends the call with Status 2. Counts and lengths the
// controller sends are checked against the records and buffers they index.
#pragma once

#include "TQl380l1.h"

#include "debugger/RlyBreakBuf.h"
#include "platform/commservers/tbrkcfg.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Progress of long transfers, to the context's owner window: wParam total, lParam done.
constexpr UINT WM_KV_PROGRESS = 32770;

// Selection table: entry mask, 16 entries of operand address and length. Big-endian on the wire.
struct tabuol {
    static constexpr std::size_t Size = 98;
    struct Entry {
        std::uint32_t Address = 0;
        std::uint16_t Length = 0;
        bool operator==(const Entry&) const = default;
    };
    std::uint16_t Mask = 0;
    std::array<Entry, 16> Entries{};
    bool operator==(const tabuol&) const = default;
    void Store(std::uint8_t* out) const;
    static tabuol Load(const std::uint8_t* in);
};

// Debug control record: ten 16-bit words; word at offset o is W[o / 2].
struct tcwd {
    std::array<std::uint16_t, 10> W{};
    std::uint16_t& Control() { return W[1]; }
    std::uint16_t& Pointer() { return W[2]; }
    bool operator==(const tcwd&) const = default;
};

// Relay breakpoint record.
struct tsrbp {
    std::uint8_t Kind = 0;
    std::uint16_t Length = 0;
    std::uint16_t Parameter = 0;
    std::uint16_t Address = 0;
    bool operator==(const tsrbp&) const = default;
};

// Context break buffer, converted.
struct tbreakbuf {
    std::uint16_t Word0 = 0; // bit 3 a break, bit 4 eight addresses
    std::uint16_t Word1 = 0;
    int AddressCount = 0;
    std::array<std::uint32_t, 8> Addresses{};
    std::vector<std::uint8_t> Data; // debug-table data in entry order, as received
};

// Older trace buffer: 16-byte header (word 0 converted, its high byte the bytes used), 112 entries.
struct ttracebuf {
    static constexpr std::size_t Size = 240;
    static constexpr std::size_t MaxEntries = 112;
    std::array<std::uint8_t, 16> Header{};
    std::uint16_t Word0 = 0;
    int Count = 0; // entries converted
    std::array<std::uint16_t, MaxEntries> Entries{};
    // The record as the debugger's TraceBuf reads it: 240 bytes, words little-endian.
    void Store(std::uint8_t* out) const;
};

// Online-change data the controller object gives for a download.
struct KvOnlineChangesData {
    const std::uint8_t* Data = nullptr;
    std::uint32_t Length = 0;
    bool ToOnlineAreas = false;
};

class TQl380l2 : public TQl380l1 {
public:
    static constexpr int kBlock = 230;
    static constexpr int kBatchLimit = 1360;
    static constexpr int kSlots = 25;

    TQl380l2();
    ~TQl380l2() override;

    tabuol SelR, SelW, SelD;
    tcwd DebugCtrl;
    std::uint16_t CommandWord = 0;
    std::array<tbrkcfg, kSlots> BreakCfg{};
    std::uint32_t BreakSetMask = 0;
    std::uint32_t RelayBreakCount = 0;
    std::array<RlyBreakBuf, kSlots> BreakBufs{};
    std::vector<std::uint8_t> RelayBreakBuf; // empty: none
    std::vector<std::uint8_t> TraceBuf;      // empty: none
    std::uint32_t TraceLength = 112;

    // Bounds and pacing of the waits (ms); tests shorten them.
    int EepromTickMs = 125;
    int EepromPollMs = 40;
    int StatusPollMs = 100;
    int EepromLimitMs = 120000;
    int StatusRecoverLimitMs = 30000;
    int FlashBusyLimitMs = 10000;
    int OnlineChangesLimitMs = 60000;

    // Second-level initialisation.
    bool Init(TCommContext& ctx, bool force);

    // Blocks and program.
    int getBlock(std::uint32_t address, int length, std::uint8_t* buffer, TCommContext& ctx);
    int putBlock(std::uint32_t address, int length, const std::uint8_t* data, TCommContext& ctx);
    // capacity: the bytes buffer holds; a program longer than that fails with code 42 and length its size.
    int getProg(std::uint8_t* buffer, int capacity, int& length, std::vector<std::uint8_t>& memoTables,
                TCommContext& ctx);
    bool putProg(std::span<const std::uint8_t> image, std::span<const std::uint8_t> memoTables,
                 const KvOnlineChangesData* online, TCommContext& ctx);
    // memoTables empty: none.
    bool lomeplc(std::span<const std::uint8_t> image, std::span<const std::uint8_t> memoTables,
                 const KvOnlineChangesData* online, TCommContext& ctx);
    bool saplcme(std::uint8_t* buffer, int capacity, int& length, std::vector<std::uint8_t>& memoTables,
                 TCommContext& ctx);
    bool WriteMultiBlock(std::uint32_t address, bool flush, int length, const std::uint8_t* data, TCommContext& ctx);
    bool ReadMultiBlock(std::uint32_t address, bool flush, int length, std::uint8_t* buffer, TCommContext& ctx);
    bool progEeprom(TCommContext& ctx);
    bool putMemoTables(const std::uint8_t* data, int length, TCommContext& ctx);
    bool getMemoTables(std::uint8_t* buffer, int& length, TCommContext& ctx);

    // Control and selection tables.
    bool settablo(char kind, const tabuol& table, TCommContext& ctx);
    bool setdebug(const tcwd& record, TCommContext& ctx);
    bool getState(std::uint16_t& sw, TCommContext& ctx);
    bool getSStat(tsstat& status, TCommContext& ctx);
    bool updateCW(TCommContext& ctx);
    bool setCW(std::uint16_t& cw, bool unused, TCommContext& ctx);
    bool setCW(std::uint16_t andMask, std::uint16_t orValue, TCommContext& ctx);
    bool resetAllBreaks(TCommContext& ctx);
    bool writeControl(char kind, const tabuol& table, TCommContext& ctx);
    bool setDebCtrl(std::uint32_t pointer, bool stop, TCommContext& ctx);
    bool waitForRun(TCommContext& ctx) { return WaitForState(true, ctx); }
    bool waitForHalt(TCommContext& ctx) { return WaitForState(false, ctx); }
    bool waitForOnlineChanges(TCommContext& ctx);
    bool GetMM(tmmap& out) const { return out = MMap, true; }
    bool GetPM(tpmap& out) const { return out = PMap, true; }
    bool GetNM(tnmap& out) const { return out = NMap, true; }
    bool GetDM(tdmap& out) const { return out = DMap, true; }
    bool GetIOM(tiomap& out) const { return out = IoMap, true; }
    bool GetSelR(tabuol& out) const { return out = SelR, true; }
    bool GetSelW(tabuol& out) const { return out = SelW, true; }
    bool GetSelD(tabuol& out) const { return out = SelD, true; }
    bool GetDebugCtrl(tcwd& out) const { return out = DebugCtrl, true; }
    std::uint16_t GetCommandWord() const { return CommandWord; }
    bool GetHead(thead& out) const;
    bool GetHardMM(tmmap& out, TCommContext& ctx);

    // Breakpoints and buffers: the messages.
    bool getbreakbuf(tbreakbuf& out, const tcwd& control, const tabuol& table, TCommContext& ctx);
    bool gettracebuf(ttracebuf& out, const tcwd& control, TCommContext& ctx);
    bool SetBBuf(const std::uint8_t* bytes, int length, TCommContext& ctx);
    bool GetBBuf(std::uint8_t part, std::uint8_t* buffer, int* length, TCommContext& ctx);
    bool GetTrcBuf(std::uint8_t part, std::uint8_t* buffer, int* length, TCommContext& ctx);
    bool setRBP(std::span<const tsrbp> records, TCommContext& ctx);
    // taken: bytes of the stream received.
    bool readRBP(std::uint8_t* buffer, int size, int& taken, TCommContext& ctx);
    bool ReadTrc(std::uint8_t* buffer, int size, int& taken, TCommContext& ctx);
    bool SetBrk(int slot, const tbrkcfg& config, TCommContext& ctx);
    bool ClrBrk(std::uint32_t slotMask, TCommContext& ctx);
    // The 157 bytes of a slot message.
    static bool EncodeBrk(int slot, const tbrkcfg& config, std::uint8_t* out);

    // Breakpoints and buffers: layer 2.
    bool getBreakBuff(tbreakbuf& out, TCommContext& ctx);
    bool setTrace(std::uint16_t address, TCommContext& ctx);
    bool stopTrace(TCommContext& ctx);
    bool setRelayBreakPts(std::span<const tsrbp> records, TCommContext& ctx);
    bool readRelayBreakBuff(TCommContext& ctx);
    void clearRelayBreakPts();
    bool setRelayBreak(int slot, const tbrkcfg& config, TCommContext& ctx);
    bool clearRelayBreak(std::uint32_t slotMask, TCommContext& ctx);
    bool readTraceBreakBuff(TCommContext& ctx);
    ::RlyBreakBuf* getRelayBreakBuff(int index);
    ::RlyBreakBuf* getTraceBreakBuff();
    void clearAdvancedBreaks(int slot);
    void clearTraceBreaks(int slot);
    void clearRelayBreakBuf(int slot);
    void clearTraceBreakBuf(int slot);

    // Bytes of the relay and trace streams received by the last reads.
    int RelayBreakBufTaken = 0;
    int TraceBufTaken = 0;

protected:
    void create();
    // The owner window's progress report: sent on the user-interface thread, posted from any other.
    void Progress(TCommContext& ctx, std::uint32_t total, std::uint32_t done);
    bool HasBatch(TCommContext& ctx);
    bool SendBatch(TCommContext& ctx);
    bool WaitForState(bool run, TCommContext& ctx);
    bool ReadStream(std::uint8_t service, std::uint8_t* buffer, int size, int& taken, TCommContext& ctx);
    bool PollFlashStatus(TCommContext& ctx);
    bool TimedOut(TCommContext& ctx);
    // Pauses ms, dispatching window messages on the user-interface thread; false when the application quits.
    bool Pause(int ms);
    std::uint32_t CodeOffset() const { return PMap.CodeOffset(); }
    std::uint16_t TracePairs() const;

    // The pending batch: writes or reads, never both.
    struct TBatch {
        bool reads = false;
        int count = 0;
        std::array<std::uint8_t, kMaxBatchMessages> services{};
        std::array<int, kMaxBatchMessages> sendLens{};
        std::array<int, kMaxBatchMessages> replyLens{};
        std::array<std::uint8_t*, kMaxBatchMessages> destinations{};
        std::array<std::uint8_t, kMaxBatchSend> send{};
        int sendTotal = 0;
        int replyTotal = 0;
    } Batch;

private:
    // Owned by the breakpoint layer (TQl380l2Breaks.cpp): the relay breakpoints last sent.
    struct TBreakStage {
        std::array<tsrbp, 16> RelayBreakPts{};
        bool RelayBreakPtsSent = false;
    } BreakStage;
};

// Converts a relay or trace break-buffer stream in place: the header lengths (and the trace header's
// word and value) from big-endian; slot and flag bytes and the records stay as received.
void ConvertRelayStream(std::uint8_t* stream, int taken);
void ConvertTraceStream(std::uint8_t* stream, int taken);
