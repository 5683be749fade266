/*
 * Pure calculations behind the controller dialogs: raw flags, header words and status bytes go in,
 * and figures, texts and message numbers come out. The functions keep no state between calls, so
 * their order does not matter. The status block is read at fixed byte offsets, which the error
 * rows, the time texts and the clock have to agree on. Rates of zero and missing program heads get
 * their own results instead of being calculated with.
 */
#include "KvPlcDialogRules.h"

#include "kvutils/KvMsgTable.h"

#include <cctype>
#include <cstdio>
#include <iterator>

namespace {

struct DifferenceLine {
    std::uint32_t bits;
    int message;
};
// In the order the list shows them; a row of two bits needs both.
constexpr DifferenceLine kDifferences[] = {
    {0x0001, 7912}, {0x0002, 7914}, {0x0004, 7915}, {0x0008, 7916}, {0x0010, 7917},
    {0x0020, 7918}, {0x8040, 7919}, {0x0080, 7920}, {0x0100, 7921}, {0x8200, 7922},
    {0x0400, 7923}, {0x8800, 7924}, {0x1000, 7925},
};
// Differences that leave the programs functionally equal: compiler version, compile time, program name
// and version, and the contents of the 'T' tables.
constexpr std::uint32_t kTolerated = 0x101E;
// The version bytes are packed most significant first, so this is 4, 0, 2 and a plain integer
// comparison orders versions correctly.
constexpr std::uint32_t kOldestComparableCompiler = 0x40002;

// The text is cut at 63 characters, so only short formats belong here.
std::string Format(const char* format, auto... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(int year, int month, int day) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it indexes the table. February gets its 29th day from
    // LeapYear: 2000 has one, 1900 has not.
    if (month < 1 || month > 12 || day < 1)
        return false;
    const int last = days[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
    return day <= last;
}

std::string LoopText(std::uint32_t ticks, std::uint16_t perSecond) {
    if (perSecond == 0)
        return "0";
    // Widened to 64 bits before multiplying, since 5,000,000 ticks times 1000 no longer fits 32
    // bits. The division drops fractions: 7 ticks at 300 per second give 23 ms.
    return std::to_string(static_cast<std::uint64_t>(ticks) * 1000 / perSecond);
}

} // namespace

KvComparisonVerdict ComparisonVerdict(std::int32_t flags, std::uint32_t compilerVersion) {
    KvComparisonVerdict v;
    // Tested before the flags are used as bits, because -1 would read as every difference at once.
    if (flags == -1) {
        v.message = 7906;
        v.bold = true;
        return v;
    }
    const auto bits = static_cast<std::uint32_t>(flags);
    // Example: 0x0020 is not tolerated and gives 7910; 0x1002 is tolerated but holds 0x1000 and
    // gives 7909; 0x0002 alone gives 7908 and returns without details.
    if (bits & ~kTolerated)
        v.message = 7910;
    else if (bits & 0x1000)
        v.message = 7909;
    else {
        v.message = 7908;
        return v;
    }
    v.details = v.bold = true;
    if (compilerVersion < kOldestComparableCompiler)
        v.lines.push_back(GetMsgStr(7913));
    // Comparing with the whole pattern matters for the two-bit rows: 0x0040 alone lists nothing,
    // while 0x8040 lists 7919 and, after an empty line, 7926.
    for (const DifferenceLine& d : kDifferences)
        if ((bits & d.bits) == d.bits)
            v.lines.push_back(GetMsgStr(d.message));
    if (bits & 0x8000) {
        v.lines.emplace_back();
        v.lines.push_back(GetMsgStr(7926));
    }
    return v;
}

int OldInstructionLength(int cpmType, std::uint32_t flags) {
    const bool twoByteOperation = cpmType == 0 || cpmType == 5 || cpmType == 6 || cpmType == 7;
    int length = twoByteOperation ? 2 : 1;
    // Value 1 in bits 4 to 6 takes precedence over the operand bits 0 to 2, so the two additions
    // never combine. Example: type 0 with flags 0x0B has 2 bytes, plus 2 for the low bits, plus 1
    // for bit 3, together 5; type 5 gets no byte for bit 3 and has 4.
    if (((flags >> 4) & 7) == 1)
        length += 4;
    else if ((flags & 7) != 0)
        length += 2;
    if ((flags & 8) && cpmType != 5 && cpmType != 6 && cpmType != 7)
        length += 1;
    return length;
}

std::string CompilerMessageText(const std::string& text) {
    // An upper-case second character means the first letter belongs to a word: "EXPECTED" stays
    // whole, while "E12" becomes "12". The cast keeps isupper defined for characters with a
    // negative value.
    if (text.size() > 1 && (text[0] == 'E' || text[0] == 'W' || text[0] == 'F') &&
        !std::isupper(static_cast<unsigned char>(text[1])))
        return text.substr(1);
    return text;
}

void ReencodeOperation(int cpmType, std::vector<std::uint8_t>& code) {
    if ((cpmType != 0 && cpmType != 5) || code.empty())
        return;
    // A lone 253 has no byte after it and is therefore taken as the operation itself.
    const bool escape = code[0] == 253 && code.size() >= 2;
    std::uint8_t operation;
    if (escape) {
        operation = code[1];
    } else {
        operation = code[0];
        // Makes room for the second byte, so the code grows by one here; with the escape its
        // length stays the same. The operation must be read before this insertion.
        code.insert(code.begin(), 0);
    }
    // The operation's top two bits go to the first byte and its lower six move up by two in the
    // second; the escape becomes bit 2. Example: 0x85 gives 0x02 0x14, and 253 0x85 gives 0x06
    // 0x14.
    code[0] = static_cast<std::uint8_t>((operation >> 6) | (escape ? 4 : 0));
    code[1] = static_cast<std::uint8_t>(operation << 2);
}

tabuol OnlineEditTable(std::uint32_t codeBase, std::uint16_t word3, std::uint16_t word4, char letter,
                       std::uint32_t offset, int length) {
    tabuol t;
    t.Mask = 0x0003;
    t.Entries[0] = {word3 + codeBase + offset, static_cast<std::uint16_t>(length)};
    const std::uint32_t unit = letter == 'G' ? 16 : 1;
    // For letter G word4 counts 16-byte units. Example: codeBase 0x1000, word3 0x2A and word4 0x10
    // put the two checksum bytes at 0x1128 for G and at 0x1038 for other letters.
    t.Entries[1] = {unit * word4 + word3 + codeBase - 2, 2};
    return t;
}

std::string FieldText(const std::uint8_t* bytes, std::size_t size, std::size_t at, std::size_t max) {
    std::string s;
    // The size is checked before the byte is read, so a field starting behind the block gives an
    // empty text.
    for (std::size_t i = at; i < size && i < at + max && bytes[i]; ++i)
        s.push_back(static_cast<char>(bytes[i]));
    return s;
}

KvProgramIdTexts ProgramIdTexts(const std::uint8_t* id, std::size_t size) {
    KvProgramIdTexts t;
    if (!id)
        return t;
    t.program = FieldText(id, size, 0, 16);
    if (size > 17 && id[17] != 0)
        t.program += ", " + FieldText(id, size, 17, 3);
    t.compiler = FieldText(id, size, 21, 8) + " " + FieldText(id, size, 29, 8);
    t.dateTime = FieldText(id, size, 37, 9) + ", " + FieldText(id, size, 46, 12);
    return t;
}

bool HasExtraDataLetter(char letter) { return letter == 'B' || letter == 'C' || letter == 'G'; }

KvMemoryFigures ControllerMemoryFigures(const KvControllerMemoryInput& in) {
    KvMemoryFigures f;
    const long unit = in.controllerLetter == 'G' ? 16 : 1;
    if (in.hasHead) {
        // With extra data the 'T' tables have a space of 65535 bytes to themselves and are not
        // part of used. Otherwise word19 is the total and the tables are what remains of it:
        // word19 10000 and word4 8000 give 1958.
        if (in.extraData) {
            f.used = in.word4 * unit + 42;
            f.t = in.word19;
            f.freeTables = 65535L - in.word19;
        } else {
            f.used = in.word19;
            f.t = static_cast<long>(in.word19) - in.word4 - 42;
        }
        f.d = in.word12;
    }
    // Without a memory map free stays empty. Without a head used is still 0, so the whole size
    // counts as free.
    if (in.memoryMap) {
        if (in.targetLetter == 'G' && in.channel == 3 && in.projectMemorySize > 0)
            f.free = in.projectMemorySize - f.used;
        else
            f.free = static_cast<long>(in.programMemorySize) * unit - f.used;
    }
    return f;
}

long ProgramCapacity(char letter, long projectMemorySize) {
    switch (letter) {
    case 'A': return 0xE000;
    case 'B':
    case 'C': return 0xFFFF;
    case 'D': return 0x8000;
    case 'E':
    case 'M': return 16536;
    case 'G': return projectMemorySize > 0 ? projectMemorySize : 0x80000;
    case 'S': return 20480;
    default: return 0;
    }
}

KvMemoryFigures ProgramMemoryFigures(char letter, std::uint16_t word3, std::uint16_t word4, std::uint16_t word12,
                                     std::uint16_t word19, long projectMemorySize) {
    KvMemoryFigures f;
    if (HasExtraDataLetter(letter)) {
        f.used = static_cast<long>(word4) * (letter == 'G' ? 16 : 1) + 42;
        f.t = word19;
        f.freeTables = 65535L - word19;
    } else {
        f.used = word19;
        f.t = static_cast<long>(word4) - word3;
    }
    f.d = word12;
    // Example for letter G without a project size: word4 0x1000 gives 65536 + 42 = 65578 used, and
    // 524288 - 65578 = 458710 free.
    f.free = ProgramCapacity(letter, projectMemorySize) - f.used;
    return f;
}

std::string PlcModeText(std::uint16_t stateWord) {
    // Bit 7 of the first byte: the low byte as the word is kept.
    std::string s = (stateWord & 0x80) ? "Run" : "Halt";
    if (stateWord & 0x40)
        s += GetMsgStr(5826);
    return s;
}

std::uint32_t ErrorHelpKey(std::uint8_t code, std::uint8_t subCode, std::uint16_t value) {
    // These codes drop their low digit and take the value's high byte in place of the subcode.
    // Code 0xA3 with value 0x1234 gives 0xA00012, code 0x81 gives 0x810012, and code 0x80 with
    // subcode 0x15 falls through to 0x8015.
    if ((code & 0xF0) == 0xA0)
        return (static_cast<std::uint32_t>(code & 0xF0) << 16) | (value >> 8);
    if (code == 0x81 || code == 0x83)
        return (static_cast<std::uint32_t>(code) << 16) | (value >> 8);
    return (static_cast<std::uint32_t>(code) << 8) | subCode;
}

std::string ErrorHelpKeyword(std::uint32_t key) {
    return key < 0x10000 ? Format("E_%04X", key) : Format("E_%06X", key);
}

std::array<KvErrorRow, 8> ErrorRows(const tlstat& status) {
    std::array<KvErrorRow, 8> rows;
    const int top = status.U16(12) % 8;
    for (int i = 0; i < 8; ++i) {
        KvErrorRow& r = rows[static_cast<std::size_t>(i)];
        // The stack is a ring: the first row shows the top entry and the following rows step
        // backwards through it. With top 2 the entries are 2, 1, 0, 7, 6, 5, 4, 3; adding 8 keeps
        // the remainder from going negative.
        r.entry = (top - i + 8) % 8;
        const std::size_t at = 14 + 4 * static_cast<std::size_t>(r.entry);
        r.code = status.Bytes[at];
        r.subCode = status.Bytes[at + 1];
        r.value = status.U16(at + 2);
        r.text = Format("%02X %02X : %04X", r.code, r.subCode, r.value);
        r.helpKey = ErrorHelpKey(r.code, r.subCode, r.value);
        r.gotoCandidate = r.code == 0x80 && r.subCode >= 0x10 && r.subCode <= 0x31;
    }
    return rows;
}

std::string PlcTimeText(const tlstat& s, std::size_t at) {
    // The caller's offset must leave six bytes in the status block; it is not checked here.
    const auto* b = s.Bytes.data() + at;
    return Format("%02u.%02u.%02u, %02u:%02u:%02u", unsigned(b[2]), unsigned(b[1]), unsigned(b[0]), unsigned(b[3]),
                  unsigned(b[4]), unsigned(b[5]));
}

KvAdditionalTexts AdditionalTexts(const tlstat& s) {
    KvAdditionalTexts t;
    t.startTime = PlcTimeText(s, 48);
    t.currentTime = PlcTimeText(s, 54);
    t.lastErrorTime = PlcTimeText(s, 6);
    const std::uint16_t perSecond = s.U16(76);
    if (perSecond != 0) {
        // Whole seconds only: 4000 become "1h 6m 40s".
        const std::uint32_t seconds = s.U32(60) / perSecond;
        t.runTime = Format("%dh %dm %ds", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    } else {
        t.runTime = GetMsgStr(5847);
    }
    t.shortestMs = LoopText(s.U32(64), perSecond);
    t.longestMs = LoopText(s.U32(68), perSecond);
    t.lastMs = LoopText(s.U32(72), perSecond);
    t.succeeded = std::to_string(s.U32(104));
    t.failed = std::to_string(s.U32(108));
    return t;
}

KvPlcClock PlcClock(const tlstat& s) {
    KvPlcClock c;
    const auto* b = s.Bytes.data() + 54;
    // Two-digit years pivot at 80: 79 is 2079 and 80 is 1980. A byte of 100 or more is kept as it
    // is and makes the clock invalid below.
    c.year = b[0] < 80 ? 2000 + b[0] : b[0] < 100 ? 1900 + b[0] : b[0];
    c.month = b[1];
    c.day = b[2];
    c.hour = b[3];
    c.minute = b[4];
    c.second = b[5];
    c.valid = b[0] < 100 && ValidDate(c.year, c.month, c.day);
    // Independent of valid: a date such as 31 February is invalid but gives no battery warning.
    c.batteryWarning = c.month == 0 || c.day == 0;
    return c;
}

std::string DriverRunTimeText(std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    // Example: 90061 seconds give "1 d, 1 h, 1 m, 1 s".
    return std::to_string(seconds / 86400) + " d, " + std::to_string(seconds / 3600 % 24) + " h, " +
           std::to_string(seconds / 60 % 60) + " m, " + std::to_string(seconds % 60) + " s";
}

int SerialSpeedOfIndex(int index) {
    static constexpr int rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
    return index >= 0 && index < static_cast<int>(std::size(rates)) ? rates[index] : 0;
}
