// What the controller's dialogs decide, without windows: the verdict of the program comparison, the
// lengths, re-encoding and write table of the online edit, and every figure and text of the controller
// and program information dialogs as functions of what was read.
#pragma once

#include "plccomm/TQl380l1Maps.h"
#include "plccomm/TQl380l2.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// ---- Program comparison

struct KvComparisonVerdict {
    int message = 0;       // 7906 communication error, 7908 equivalent, 7909 may be, 7910 different
    bool bold = false;
    bool details = false;  // the details button and list
    std::vector<std::string> lines; // the details list, in the order of the flags
};
// flags: what the comparison returned (-1: the program was not received); compilerVersion: the three
// version bytes of the controller program's head, most significant first.
KvComparisonVerdict ComparisonVerdict(std::int32_t flags, std::uint32_t compilerVersion);

// ---- Online edit

// The length in bytes of the instruction a trace item describes (its operand flags).
int OldInstructionLength(int cpmType, std::uint32_t operandFlags);
// A compiler message without its severity letter ("E", "W" or "F" before the text).
std::string CompilerMessageText(const std::string& text);
// Types 0 and 5 keep the operation in two bytes: the assembled code (escape 253 or one operation byte
// first) re-encoded in place. Other types are left as they are.
void ReencodeOperation(int cpmType, std::vector<std::uint8_t>& code);
// The 'W' table of the edit: the instruction's bytes and the image checksum behind them.
// codeBase: the controller's program address; headerWord3, headerWord4: of the image; letter: its
// central-unit letter; offset: the instruction's offset in the code.
tabuol OnlineEditTable(std::uint32_t codeBase, std::uint16_t headerWord3, std::uint16_t headerWord4, char letter,
                       std::uint32_t offset, int length);

// ---- Controller information

// The texts of a zero-terminated field of at most max characters.
std::string FieldText(const std::uint8_t* bytes, std::size_t size, std::size_t at, std::size_t max);

// The identification block's texts: program name (16 characters), ", " and version when there is one.
struct KvProgramIdTexts {
    std::string program, compiler, dateTime;
};
KvProgramIdTexts ProgramIdTexts(const std::uint8_t* idBlock, std::size_t size);

// The memory rows in bytes; free empty when it cannot be known ("???").
struct KvMemoryFigures {
    long used = 0, d = 0, t = 0;
    std::optional<long> free;
    std::optional<long> freeTables; // only for central units with extra data
};
struct KvControllerMemoryInput {
    bool extraData = false;      // the controller keeps its 'T' tables apart (letters B, C, G)
    char controllerLetter = 0;   // of the identification
    char targetLetter = 0;       // of the program in the controller
    bool hasHead = false;
    std::uint16_t word3 = 0, word4 = 0, word12 = 0, word19 = 0;
    bool memoryMap = false;
    std::uint32_t programMemorySize = 0; // of the memory map, in 16-byte units for letter G
    int channel = -1;
    long projectMemorySize = 0;          // of the project's central unit
};
KvMemoryFigures ControllerMemoryFigures(const KvControllerMemoryInput& in);

// The program information dialog's figures, from the project's image.
long ProgramCapacity(char letter, long projectMemorySize);
KvMemoryFigures ProgramMemoryFigures(char letter, std::uint16_t word3, std::uint16_t word4, std::uint16_t word12,
                                     std::uint16_t word19, long projectMemorySize);
bool HasExtraDataLetter(char letter);

// "Run" or "Halt", and the blocked outputs.
std::string PlcModeText(std::uint16_t stateWord);

// One line of the error stack.
struct KvErrorRow {
    int entry = 0;           // the entry of the stack this position shows
    std::uint8_t code = 0, subCode = 0;
    std::uint16_t value = 0;
    std::string text;        // "%02X %02X : %04X"
    std::uint32_t helpKey = 0;
    bool gotoCandidate = false; // a program error whose value is a code address
};
std::array<KvErrorRow, 8> ErrorRows(const tlstat& status);
std::uint32_t ErrorHelpKey(std::uint8_t code, std::uint8_t subCode, std::uint16_t value);
// "E_" and the key in hexadecimal: 4 digits below 0x10000, else 6.
std::string ErrorHelpKeyword(std::uint32_t key);

struct KvAdditionalTexts {
    std::string startTime, currentTime, lastErrorTime, runTime;
    std::string shortestMs, longestMs, lastMs;
    std::string succeeded, failed;
};
KvAdditionalTexts AdditionalTexts(const tlstat& status);
// "%02u.%02u.%02u, %02u:%02u:%02u" of the six time bytes at the offset (year, month, day, hour, minute,
// second), day first.
std::string PlcTimeText(const tlstat& status, std::size_t offset);

struct KvPlcClock {
    bool valid = false;       // year, month and day form a date
    bool batteryWarning = false; // the month or the day is 0
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
KvPlcClock PlcClock(const tlstat& status);
// The rate of a serial speed index (0: 110 ... 12: 115200 b/s); 0 outside the list.
int SerialSpeedOfIndex(int index);
// The driver's run time: "d d, h h, m m, s s".
std::string DriverRunTimeText(std::int64_t seconds);
