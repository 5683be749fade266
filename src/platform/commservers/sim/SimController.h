// The simulated controller: its memory at the documented address map, identification and maps,
// command and state words, status blocks, error stack and clock, password lock, flash, EEPROM, online
// changes and the debugger's buffers, answering one service request at a time. No COM here; the
// simulator server (SimServer) carries the messages to it.
#pragma once

#include "platform/commservers/tbrkcfg.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace platform::commservers {

// Addresses of the simulated controller (docs/simulated-controller.md).
namespace simaddr {
constexpr std::uint32_t NotepadMap = 0x001000;
constexpr std::uint32_t IoMap = 0x001040;
constexpr std::uint32_t DebugMap = 0x0010C0;
constexpr std::uint32_t SelR = 0x001100;
constexpr std::uint32_t SelW = 0x001180;
constexpr std::uint32_t Status = 0x001200;
constexpr std::uint32_t Descriptor = 0x001300;
constexpr std::uint32_t SelD = 0x001500;
constexpr std::uint32_t DebugCtrl = 0x001580;
constexpr std::uint32_t RelayBpMap = 0x001600;
constexpr std::uint32_t BreakBuf = 0x001700;
constexpr std::uint32_t TraceBuf = 0x001900;
constexpr std::uint32_t Modules = 0x003000; // the configured module set: descriptor and extra data per module
constexpr std::uint32_t ModulesSize = 0x3400;
constexpr std::uint32_t FlashStatus = 0x006400;
constexpr std::uint32_t NotepadBase = 0x010000;
constexpr std::uint32_t Program = 0x020000;
constexpr std::uint32_t MemoTables = 0x040000;
constexpr std::uint32_t OnlineCode = 0x050000;
constexpr std::uint32_t ChangeBuffer = 0x060000;

constexpr std::uint32_t StatusSize = 118;
constexpr std::uint32_t PasswordOffset = 95;
constexpr std::uint32_t BreakBufSize = 512;
constexpr std::uint32_t TraceBufSize = 4096;
constexpr std::uint32_t RelayBreakBufSize = 2048;
constexpr std::uint32_t MemoTablesSize = 65535;
constexpr std::uint32_t OnlineCodeSize = 0xF000;
constexpr std::uint32_t ChangeBufferSize = 0x4000;
constexpr std::uint32_t FlashSize = 0x10000;
} // namespace simaddr

// The controller's answer to one request.
struct SimAnswer {
    int code = 0;               // communication code of a failure, 0 when answered
    std::uint8_t rejection = 0; // non-zero: the controller refused the request with this code
    std::vector<std::uint8_t> reply;

    static SimAnswer Fail(int c) { return SimAnswer{c, 0, {}}; }
    static SimAnswer Reject(std::uint8_t r) { return SimAnswer{0, r, {}}; }
};

// One peripheral module: its 272-byte descriptor (wire order) and the extra data that follow it in its
// I/O map entry (none: the entry's length is 272).
struct SimModule {
    std::vector<std::uint8_t> descriptor;
    std::vector<std::uint8_t> extra;
};

struct SimControllerConfig {
    std::uint8_t address = 0;
    char letter = 'D';      // central-unit letter: A S M E D B C G
    int systemType = 0;
    int databoxKiB = 0;     // 0: no data box
    std::string versionA = "2.7";
    std::string versionB = "6.1";
    std::string systemText; // empty: "SIM-" + letter
    std::string password;   // empty: no password lock
};

class SimController {
public:
    explicit SimController(const SimControllerConfig& config);

    // One request of the given service; capacity is the reply buffer's size.
    SimAnswer Answer(std::uint8_t service, std::span<const std::uint8_t> request, std::size_t capacity);

    const SimControllerConfig& Config() const { return config_; }
    std::uint8_t Address() const { return config_.address; }
    char Letter() const { return config_.letter; }

    // Direct access for tests and the server, bypassing the services.
    bool Peek(std::uint32_t address, std::uint32_t count, std::vector<std::uint8_t>& out) const;
    bool Poke(std::uint32_t address, std::span<const std::uint8_t> data);
    std::uint16_t CommandWord() const { return cw_; }
    std::uint16_t StateWord() const;
    bool Running() const { return (cw_ & 0x80) != 0; }
    // A change from HALT to RUN, latched where the command word is written so that a HALT, a program
    // transfer and a RUN between two cycles still restart the program. Consumed by the cycle: true once
    // per edge, with the restart bits of that RUN (0x08 restart, 0x10 warm).
    bool TakeRunEdge(std::uint16_t& restartBits)
    {
        restartBits = runRestartBits_;
        const bool edge = runEdge_;
        runEdge_ = false;
        return edge;
    }
    bool PasswordLocked() const { return locked_; }
    const std::string& UsiModules() const { return usiModules_; }
    void SetUsiModules(std::string names) { usiModules_ = std::move(names); }

    // The module set (1 to 16 modules): the I/O map names each module's block in the module area, and
    // byte 46 of the long status gives the count. False (nothing changed) when the set is empty, has more
    // than 16 modules, a descriptor is not 272 bytes or the blocks do not fit the area. The environment
    // sees the new I/O map at its next initialisation.
    bool SetModules(const std::vector<SimModule>& modules);
    int ModuleCount() const;

    // Test hooks.
    void PushError(std::uint8_t code, std::uint8_t subCode, std::uint16_t value);
    void InjectFlashFault() { flashFault_ = true; }
    void InjectEepromFault() { eepromFault_ = true; }
    // Preloads the context break buffer (tbreakbuf, wire order) and the two break streams.
    void PreloadBreakBuffer(std::span<const std::uint8_t> bytes);
    // A preloaded stream is answered as it is, instead of the one built from the laid slots.
    void PreloadRelayStream(std::vector<std::uint8_t> bytes)
    {
        relayStream_ = std::move(bytes);
        relayPreloaded_ = true;
    }
    void PreloadTraceStream(std::vector<std::uint8_t> bytes)
    {
        traceStream_ = std::move(bytes);
        tracePreloaded_ = true;
    }
    // Sets the break flag (bit 3 of the first byte) of the context break buffer.
    void RaiseBreak();
    // The version texts the identification reports from now on (an older controller, e.g. one
    // without debug slots: "2.5"); the environment sees them at its next initialisation.
    void SetVersion(std::string versionA, std::string versionB)
    {
        config_.versionA = std::move(versionA);
        config_.versionB = std::move(versionB);
    }
    // Stands in for the running program reaching a laid request: slot 0 fills the context break buffer
    // (code position = the slot's code address, records = the accumulator-stack values, then the debug
    // table's data), slots 1-23 and 24 fill the slot's
    // break buffer in the relay or trace stream. False when the slot is not laid, the controller does
    // not run, a breakpoint slot (1-6) is not armed by command-word bit 2, or the records do not fit
    // the slot's buffer length.
    // bank: the accumulator bank the program worked with, in bits 5-7 of the buffer's slot byte.
    bool RaiseSlotBreak(int slot, std::span<const std::uint8_t> records, std::uint16_t traceWord = 0,
                        std::uint32_t traceValue = 0, std::uint8_t bank = 0);
    // The same for a record of the relay breakpoint table (controllers without slots).
    bool RaiseRelayBreak(int index, std::span<const std::uint8_t> records);
    // The request laid in a slot (zero when none).
    tbrkcfg SlotConfig(int slot) const;
    // Bumped whenever the debugger changes something: a slot laid or cleared, the relay breakpoint
    // table, the debug control record or the command word written. A held program goes on then.
    std::uint32_t DebugGeneration() const { return debugGeneration_; }
    // The debug control record's 16-bit word at a byte offset (2 the control bits, 4 the pointer).
    std::uint16_t DebugControlWord(int offset) const;
    // The context break buffer of a program held at position; stack: the accumulator-stack values,
    // big-endian, as many as the buffer takes (one or eight).
    bool FillContextBreak(std::uint16_t position, std::span<const std::uint8_t> stack);
    bool EightStackValues() const;
    // The older trace buffer: entries (16-bit); the kind mask bit is set for the entries marked.
    void WriteOlderTrace(std::span<const std::uint16_t> entries, std::span<const bool> marked);
    // Reads an operand of a break condition: area code (0 X, 1 Y, 2 S, 3 R, 112 T, 128 + page data
    // box), address inside the area.
    bool ReadConditionOperand(std::uint8_t area, std::uint32_t address, std::uint32_t bytes,
                              std::uint8_t* out) const;
    std::uint32_t PendingSlotBreaks() const { return slotBreaks_; }
    const std::vector<std::uint8_t>& RelayBreakTable() const { return relayTable_; }
    const std::array<std::vector<std::uint8_t>, 25>& BreakSlots() const { return slots_; }
    std::uint32_t LaidSlotMask() const { return slotMask_; }
    std::span<const std::uint8_t> Eeprom() const { return eeprom_; }
    void CountMessage(bool ok) { ++(ok ? messagesOk_ : messagesFailed_); }

    // What the running program works on (SimScanCycle): the 64 KiB register space at the flat
    // addresses, the program memory, a count bumped whenever program memory is written, the stop with
    // an error entry, and the loop times of the long status (ms).
    std::uint8_t* RegisterSpace() { return registers_.data(); }
    std::span<const std::uint8_t> ProgramMemory() const { return program_; }
    std::uint32_t ProgramGeneration() const { return programGeneration_; }
    void StopWithError(std::uint8_t code, std::uint8_t subCode, std::uint16_t value);
    void SetLoopTimes(std::uint32_t shortestMs, std::uint32_t longestMs, std::uint32_t lastMs)
    {
        loopShortest_ = shortestMs;
        loopLongest_ = longestMs;
        loopLast_ = lastMs;
    }
    std::time_t ControllerTime() const;

    // Flat register addresses of the central-unit type (X, Y, S, D, R) and the area sizes of the
    // notepad services (X, Y, S, R).
    struct Areas {
        std::uint32_t x, y, s, d, r;
        std::uint32_t sizeX, sizeY, sizeS, sizeD, sizeR;
    };
    const Areas& RegisterAreas() const { return areas_; }
    bool MemoTablesPresent() const;
    std::uint32_t ProgramSize() const;

private:
    struct Region {
        std::uint32_t base;
        std::uint32_t size;
        bool writable;
        std::vector<std::uint8_t>* bytes; // null: made on reading (status block, flash status)
    };

    SimAnswer Ident() const;
    std::vector<std::uint8_t> MemoryMap() const;
    void BuildStaticRecords();
    const Region* FindRegion(std::uint32_t address, std::uint32_t count) const;
    SimAnswer ReadMemory(std::uint32_t address, std::uint32_t count);
    SimAnswer WriteMemory(std::uint32_t address, std::span<const std::uint8_t> data);
    SimAnswer ReadStatusBlock(std::uint32_t offset, std::uint32_t count);
    SimAnswer WritePassword(std::uint32_t offset, std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> StatusBlock() const;
    SimAnswer SelectionRead(std::uint32_t table);
    SimAnswer SelectionWrite(std::uint32_t table, std::span<const std::uint8_t> data);
    // The bytes of one notepad entry (register area or data-box page), or null with the refusal in err.
    std::uint8_t* NotepadData(std::uint8_t area, std::uint32_t address, std::uint32_t length, SimAnswer& err);
    SimAnswer ReadNotepad(std::span<const std::uint8_t> request);
    SimAnswer WriteNotepad(std::span<const std::uint8_t> request);
    SimAnswer ReadBits(std::span<const std::uint8_t> request);
    SimAnswer WriteBits(std::span<const std::uint8_t> request);
    SimAnswer ReadFlash(std::span<const std::uint8_t> request);
    SimAnswer WriteFlash(std::span<const std::uint8_t> request);
    SimAnswer SetCommandWord(std::uint16_t cw);
    SimAnswer SetClock(std::span<const std::uint8_t> request);
    SimAnswer ErrorStack() const;
    SimAnswer OnlineService(std::span<const std::uint8_t> request);
    SimAnswer StreamPart(std::vector<std::uint8_t>& stream, std::size_t& position, int& lastPart,
                         std::span<const std::uint8_t> request, std::size_t capacity, bool& complete);
    SimAnswer RelayStreamPart(std::span<const std::uint8_t> request, std::size_t capacity);
    SimAnswer TraceStreamPart(std::span<const std::uint8_t> request, std::size_t capacity);
    void AppendBreakBuffer(std::vector<std::uint8_t>& out, std::uint8_t slotByte, bool hit,
                           const std::vector<std::uint8_t>& records) const;
    std::vector<std::uint8_t> BuildRelayStream(std::uint32_t& delivered, bool& byRecords) const;
    std::vector<std::uint8_t> BuildTraceStream(int& deliveredSlot) const;
    void ConsumeSlotBreaks(std::uint32_t slots);
    SimAnswer RawFrames(std::span<const std::uint8_t> request, std::size_t capacity);
    // The debug control record or command word changed: a new debug generation; restart clears the old
    // stop and trace at the program pointer.
    void UpdateProgramPointerStop(bool debugControlWritten);
    void ApplyOnlineChange();
    std::uint32_t ProgramChecksum() const;
    SimAnswer SetRelayTable(std::span<const std::uint8_t> request);
    SimAnswer SetBreakpoint(std::span<const std::uint8_t> request);
    SimAnswer ClearBreakpoints(std::span<const std::uint8_t> request);
    bool SeriesAOrB() const { return config_.letter == 'A' || config_.letter == 'B'; }
    void UpdateRunTime();

    SimControllerConfig config_;
    Areas areas_{};
    std::vector<Region> regions_;

    std::vector<std::uint8_t> notepadMap_, ioMap_, debugMap_, selR_, selW_, descriptor_, modules_, selD_, debugCtrl_,
        relayBpMap_, breakBuf_, traceBuf_, registers_, program_, memo_, onlineCode_, changeBuffer_;
    std::vector<std::uint8_t> flash_, eeprom_, databox_;
    std::array<std::uint8_t, 9> passwordBlock_{};
    std::uint8_t dayOfWeek_ = 0;
    std::uint8_t flashStatus_ = 0;
    int flashBusyReads_ = 0;
    bool flashFault_ = false;

    std::uint16_t cw_ = 0;
    bool runEdge_ = false;
    std::uint16_t runRestartBits_ = 0;
    bool error_ = false;
    int eepromBusyReads_ = 0;
    bool eepromFault_ = false;
    int onlineBusyReads_ = 0;
    bool locked_ = false;

    struct ErrorEntry {
        std::uint8_t code = 0, subCode = 0;
        std::uint16_t value = 0;
    };
    std::array<ErrorEntry, 8> errors_{};
    std::uint16_t errorTop_ = 0;
    std::time_t lastErrorTime_ = 0;
    std::time_t clockOffset_ = 0; // controller time - host time, seconds
    std::time_t startHostTime_ = 0;
    std::uint32_t runTicks_ = 0;
    std::int64_t runSinceMs_ = -1;
    std::uint32_t messagesOk_ = 0, messagesFailed_ = 0;

    std::vector<std::uint8_t> relayTable_;
    std::array<std::vector<std::uint8_t>, 25> slots_{};
    std::uint32_t slotMask_ = 0;
    std::vector<std::uint8_t> relayStream_, traceStream_;
    std::size_t relayPos_ = 0, tracePos_ = 0;
    int relayPart_ = -1, tracePart_ = -1;
    bool relayPreloaded_ = false, tracePreloaded_ = false;
    // Breaks raised by the test hook and not yet delivered, with their records.
    std::uint32_t slotBreaks_ = 0;
    std::array<std::vector<std::uint8_t>, 25> slotRecords_{};
    std::array<std::uint16_t, 25> traceWord_{};
    std::array<std::uint32_t, 25> traceValue_{};
    std::array<std::uint8_t, 25> slotBank_{};
    std::uint32_t relayBreaks_ = 0;
    std::array<std::vector<std::uint8_t>, 16> relayRecords_{};
    // What the stream being read delivers, consumed when its last part has gone.
    std::uint32_t relayDelivering_ = 0;
    bool relayByRecords_ = false;
    int traceDelivering_ = -1;
    std::uint32_t onlineCrc_ = 0;
    std::uint32_t programGeneration_ = 0;
    std::uint32_t debugGeneration_ = 0;
    std::uint32_t loopShortest_ = 0, loopLongest_ = 0, loopLast_ = 0;
    std::string usiModules_;
};

} // namespace platform::commservers
