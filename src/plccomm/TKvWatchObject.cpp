/*
 * Turns the text of a watched operand into an address, an item size and a bit mask, and stores or
 * loads the watch as one text record. To resolve a text, the compiler assembles it behind a load
 * instruction and the operand's kind is read from the resulting code bytes, first as a register,
 * then as a table entry. Update runs the whole chain: resolve, choose the display type, size the
 * data. A failed resolve leaves its reason in LastError and an item size of 0. The central-unit
 * type decides how code bytes and addresses are read, so it is settled before anything is
 * assembled.
 */
#include "TKvWatchObject.h"

#include "platform/win/KvByteOrder.h"
#include "compiler/CompileResults.h"
#include "compiler/Compiler380.h"
#include "kvutils/KvExpression.h"
#include "kvutils/KvOFStream.h"
#include "compiler/ProgSpaceClass.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/StreamTokenizer.h"
#include "TPlcClass.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// These two types have 16-bit operation codes and a wider register address space; the decoding
// below branches on this.
bool SecondSet(int type) {
    return type == 6 || type == 7;
}

// The area letter of a flat register address.
char RegisterArea(std::uint16_t address, int type) {
    // The same address can fall in different areas: 0x5900 is in D for type 6, but in R for type
    // 0, where everything from 640 up is R.
    const bool large = SecondSet(type);
    if (address < (large ? 0x2000 : 128))
        return 'X';
    if (address < (large ? 0x4000 : 256))
        return 'Y';
    if (address < (large ? 0x5800 : 384))
        return 'S';
    if (address < (large ? 0x6000 : 640))
        return 'D';
    return 'R';
}

// The type keyword a register operand's width letter stands for ("RL10" is a long).
char LetterOfText(const std::string& expression) {
    std::size_t i = 0;
    while (i < expression.size() && expression[i] == ' ')
        ++i;
    // The width letter must directly follow the first letter, in either case: "rl10" gives L,
    // while "R10" gives 0.
    if (i + 1 < expression.size() && std::isalpha(static_cast<unsigned char>(expression[i]))) {
        const char w = static_cast<char>(std::toupper(static_cast<unsigned char>(expression[i + 1])));
        if (w == 'L' || w == 'F' || w == 'D' || w == 'Q')
            return w;
    }
    return 0;
}

// Assembles one line with the central-unit type given; the compiler's own type is left as it was.
int Assemble(Compiler380& compiler, int type, const std::string& line, std::uint8_t* code, char& letter,
             bool& unchanged) {
    char text[Compiler380::kLineSize];
    std::snprintf(text, sizeof text, "%s", line.c_str());
    // The compiler may be the process-wide one, so the borrowed type must not stay behind for its
    // other users.
    const int saved = compiler.m_nCompiledCpmType;
    compiler.m_nCompiledCpmType = type;
    letter = 0;
    unchanged = false;
    const int rc = compiler.AssembleInstruction(text, sizeof text, code, &letter, &unchanged);
    compiler.m_nCompiledCpmType = saved;
    return rc;
}

} // namespace

TKvWatchObject::TKvWatchObject(std::string expression)
    : KvCommObject(false), Expression(std::move(expression)) {}

TKvWatchObject::TKvWatchObject(std::string expression, int itemCount, int displayType, bool contextOperand,
                               std::string presetValue)
    : KvCommObject(contextOperand), Expression(std::move(expression)), ItemCount(itemCount),
      DisplayType(displayType), PresetValue(std::move(presetValue)) {}

TKvWatchObject::TKvWatchObject(const TKvWatchObject& other)
    : KvCommObject(other), Expression(other.Expression), ItemCount(other.ItemCount) {
    // The product is clamped because the size is held in a byte: 4 bytes times 10 items gives 40,
    // 8 times 40 gives 255.
    SetDataSize(static_cast<std::uint8_t>(std::clamp(ItemSize * ItemCount, 0, 255)));
    DisplayType = other.DisplayType;
    PresetValue = other.PresetValue;
}

void TKvWatchObject::Assign(TKvWatchObject& target, const TKvWatchObject& source) {
    target.CopyFrom(source);
    target.FreeData();
    target.Expression = source.Expression;
    target.ItemCount = source.ItemCount;
    // Needs the new ItemCount, so the count is assigned before the size is worked out.
    target.SetDataSize(static_cast<std::uint8_t>(std::clamp(target.ItemSize * target.ItemCount, 0, 255)));
    target.DisplayType = source.DisplayType;
    target.PresetValue = source.PresetValue;
}

// Returns false so that callers can fail in one statement. Address and Area are not cleared, so
// after a failure they may hold values of the rejected operand.
bool TKvWatchObject::Fail(std::string why) {
    LastError = std::move(why);
    ItemSize = 0;
    BitMask = 0;
    return false;
}

// Tries the text as a register operand and, when the compiler refuses that, as a table entry. The
// type letter and the Absolute bit of State are written only on success; cpuType is filled as soon
// as the type is known, even if the operand then fails.
bool TKvWatchObject::ResolveOperand(const std::string& expression, char& typeLetter, bool useController,
                                    int* cpuType) {
    ItemSize = 0;
    BitMask = 0;
    Area = 0;
    typeLetter = 0;
    LastError.clear();
    Compiler380* compiler = Compiler ? Compiler : TheCompiler380;
    if (!compiler)
        return Fail("No compiler to resolve the operand with.");

    // The central-unit type: the controller's when asked and known, else the compiled program's, else
    // the controller's after all.
    TPlcClass* plc = GetCommLoopController();
    const int plcType = plc ? plc->GetType() : -1;
    int programType = -1;
    if (ProgSpaceClass* space = GetTheProgSpace(); space && ProgSpaceClass::GetProgSpace())
        programType = space->GetCpmType(0, false);
    int type;
    if (useController && plcType != -1) {
        type = plcType;
    } else if (programType != -1) {
        type = programType;
        // Changed together with the type, so that ResolveTable takes table offsets from the same
        // source the type came from.
        useController = false;
    } else if (plcType != -1) {
        type = plcType;
        useController = true;
    } else {
        return Fail("Neither a controller nor a compiled program tells the central-unit type.");
    }
    if (cpuType)
        *cpuType = type;
    const bool second = SecondSet(type);

    std::uint8_t code[10] = {};
    bool unchanged = false;
    char letter = 0;
    if (Assemble(*compiler, type, "LD " + expression, code, letter, unchanged) == 0) {
        // A register operand.
        int bit = 0;
        int k;
        std::size_t at; // the operand's address bytes
        if (second) {
            const std::uint16_t w = KvLoadBE16(code);
            const std::uint16_t plain = static_cast<std::uint16_t>(w & ~0x0380);
            // A bit operation carries the bit number in bits 7-9 of an otherwise plain code.
            if (!(w & 0x0400) && plain == 0) {
                // For example, 0x0180 has nothing set outside bits 7-9 and gives bit 3, so the
                // mask becomes 0x08.
                bit = (w >> 7) & 7;
                k = 0;
            } else {
                k = w;
            }
            at = 2;
        } else if (code[0] == 0xFD) {
            // After the prefix 0xFD the second byte is the operation; the address follows at 2
            // instead of 1.
            k = code[1];
            at = 2;
        } else {
            bit = code[0] >> 5;
            // An odd code is compared whole; an even one carries a bit number in its top three
            // bits, which are cut off. So 0x60 gives bit 3 and k 0, while 0x25 stays 0x25.
            k = (code[0] & 1) ? code[0] : (code[0] & 0x1F);
            at = 1;
        }
        if (k == 0) {
            // A bit is read as the byte that holds it, with the mask picking it out. A mask of 0
            // marks a whole item.
            ItemSize = 1;
            BitMask = static_cast<std::uint8_t>(1u << bit);
        } else if (k == (second ? 0x94 : 0x25) && !(!second && code[0] == 0xFD)) {
            ItemSize = 2;
        } else if (k == (second ? 12 : 3)) {
            // In the first set the same code means four bytes behind the prefix 0xFD and one byte
            // without it.
            ItemSize = (!second && code[0] == 0xFD) ? 4 : 1;
            if (ItemSize == 4 && !letter)
                letter = LetterOfText(expression);
        } else if (second && k == 0x40C) {
            ItemSize = 4;
            if (!letter)
                letter = LetterOfText(expression);
        } else if (second && k == 0x404) {
            ItemSize = 8;
            if (!letter)
                letter = LetterOfText(expression);
        }
        Address = KvLoadBE16(code + at);
        Area = static_cast<std::uint8_t>(RegisterArea(Address, type));
        // This holds even when the type came from the compiled program: without a controller no D
        // operand resolves.
        if (Area == 'D') {
            // The controller must have the area.
            if (!plc || plc->NMap.U16(18) == 0 || plc->NMap.U16(20) == 0)
                return Fail("The controller has no D area for \"" + expression + "\".");
        }
    } else if (!ResolveTable(*compiler, expression, type, letter, useController, unchanged)) {
        return false;
    }
    // The compiler also accepts loads whose code matches none of the cases above; these end here.
    if (ItemSize == 0)
        return Fail("\"" + expression + "\" is no operand that can be watched.");
    typeLetter = letter;
    State = static_cast<std::uint8_t>(unchanged ? (State | Absolute) : (State & ~Absolute));
    return true;
}

// Splits off an index in brackets, assembles the bare name to get the table number and item size,
// then adds the index to the table's start address. Without brackets the index is 0, the first
// item.
bool TKvWatchObject::ResolveTable(Compiler380& compiler, const std::string& expression, int type,
                                  char& letter, bool useController, bool& unchanged) {
    const bool second = SecondSet(type);
    Address = 0;
    std::string name = expression;
    DWORD index = 0;
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (!name.empty() && name.back() == ']') {
        const std::size_t open = name.rfind('[');
        if (open == std::string::npos)
            return Fail("\"" + expression + "\": \"[\" is missing.");
        std::string text = name.substr(open + 1, name.size() - open - 2);
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        int length = 0;
        // The evaluator has to use up the whole text, so an index with anything left over is
        // refused.
        if (text.empty() || EvaluateIntExpression(text.c_str(), &length, &index) != 0 ||
            length != static_cast<int>(text.size()))
            return Fail("\"" + expression + "\": the index is no constant expression.");
        name.erase(open);
    }
    std::uint8_t code[10] = {};
    if (Assemble(compiler, type, "LTB " + name, code, letter, unchanged) != 0)
        return Fail("\"" + expression + "\" is neither a register operand nor a table entry.");
    // The table number is the big-endian word right behind the operation code, which is two bytes
    // long in the second set and one in the first.
    const std::uint16_t table = KvLoadBE16(code + (second ? 2 : 1));
    if (second) {
        // The table-B codes of the load differ by form; the compiler reports the form it chose.
        switch (compiler.m_Trace.GetFormIndex()) {
        case 1:
            ItemSize = 1;
            // Bits are packed eight to a byte: index 13 gives mask 0x20 here and byte offset 1
            // below.
            BitMask = static_cast<std::uint8_t>(1u << (index % 8));
            break;
        case 2:
            ItemSize = 1;
            break;
        case 3:
            ItemSize = 2;
            break;
        case 4:
            ItemSize = 4;
            break;
        case 5:
            ItemSize = 8;
            break;
        default:
            break;
        }
    } else {
        switch (code[0]) {
        case 0xAB:
            ItemSize = 1;
            BitMask = static_cast<std::uint8_t>(1u << (index % 8));
            break;
        case 0xA3:
            ItemSize = 1;
            break;
        case 0xA7:
            ItemSize = 2;
            break;
        case 0x00:
            ItemSize = 4;
            break;
        default:
            // For other codes the compiler's type letter decides; without L or F the size stays 0
            // and the entry is refused.
            if (letter == 'L' || letter == 'F')
                ItemSize = 4;
            break;
        }
    }
    if (ItemSize == 0)
        return Fail("\"" + expression + "\" is no table entry that can be watched.");
    const std::uint32_t offset = BitMask ? index / 8 : ItemSize * index;
    std::uint32_t start = 0;
    TPlcClass* plc = GetCommLoopController();
    if (useController) {
        // A table number past the end of the controller's list leaves start at 0, which is treated
        // below like a table that does not exist.
        if (plc && table < plc->Table.size())
            start = plc->Table[table];
    } else if (ProgSpaceStr* space = ProgSpaceClass::GetProgSpace()) {
        start = space->GetOffsetTableEntry(table);
    }
    if (start == 0)
        return Fail("Table " + std::to_string(table) + " of \"" + expression + "\" is not in the program.");
    // Checked before the cast, which would drop the upper bits: start 0xFFF0 with offset 20 makes
    // 0x10006 and is refused.
    if (start + 2 + offset > 0xFFFF)
        return Fail("\"" + expression + "\": the index lies beyond the table area.");
    // The items begin two bytes after the table's start: start 0x0100 and index 5 of two-byte
    // items give 0x010C.
    Address = static_cast<std::uint16_t>(start + 2 + offset);
    Area = TableArea;
    return true;
}

bool TKvWatchObject::ResolveType(bool useController, int* cpuType) {
    char letter = 0;
    if (!ResolveOperand(Expression, letter, useController, cpuType))
        return false;
    // Types 13 and 18 are chosen afresh because they depend on the letter, which may have changed
    // with the expression: a four-byte operand with letter L that still has 13 gets 10. Letters F
    // and D override a chosen type, and -1 means none was chosen.
    if (DisplayType == -1 || DisplayType == 13 || DisplayType == 18 || letter == 'F' || letter == 'D') {
        switch (ItemSize) {
        case 1:
            DisplayType = 2;
            break;
        case 2:
            DisplayType = 6;
            break;
        case 4:
            DisplayType = letter == 'F' ? 13 : 10;
            break;
        default:
            DisplayType = letter == 'D' ? 18 : 15;
            break;
        }
    } else {
        // A type chosen earlier is fitted to the item size just resolved.
        DisplayType = GetWatchDisplayType(ItemSize, false, DisplayType);
    }
    return true;
}

// Relies on the ItemSize of an earlier resolve; after a failed one the size comes out as 0.
void TKvWatchObject::AllocData() {
    SetDataSize(static_cast<std::uint8_t>(std::clamp(ItemSize * ItemCount, 0, 255)));
}

void TKvWatchObject::Update() {
    // Prefers the compiled program's type and tables to the controller's. On failure the data is
    // dropped, so values read for an earlier operand are not kept.
    if (!ResolveType(false, nullptr)) {
        FreeData();
        return;
    }
    // Data of the right size is left in place, so an update that changes nothing keeps the values.
    if (DataSize == 0 || DataSize != ItemSize * ItemCount) {
        FreeData();
        AllocData();
    }
}

// The order of the fields must match Read. Bit 0x8000 marks the display type as being in the
// present numbering: type 6 is written as 0x8006.
void TKvWatchObject::Write(KvOFStream& out, bool endLine) const {
    // Texts are quoted by the writer (raw mode writes them bare), which has no escapes: a double quote
    // would end the string and a line end the key.
    out << StorableQuotedText(Expression) << static_cast<std::int32_t>(ItemCount)
        << static_cast<std::uint32_t>(DisplayType | 0x8000) << static_cast<std::int32_t>(IsContext() ? 1 : 0)
        << StorableQuotedText(PresetValue);
    // Without the line end the caller can add further fields to the same line.
    if (endLine)
        out << KvOFStream::EndLine;
}

// Returns a new object that the caller owns, or null when a field could not be read.
TKvWatchObject* TKvWatchObject::Read(SectionFileTokenizer& in, int fileVersion) {
    StreamTokenizer* tokenizer = in.GetTokenizer();
    const bool lower = tokenizer && tokenizer->GetLowerCaseMode();
    // Expression and preset must keep their case. The former mode is put back before the failure
    // check, so both ways out restore it.
    if (tokenizer)
        tokenizer->LowerCaseMode(false);
    char expression[256] = {};
    char preset[256] = {};
    std::int32_t count = 1, context = 0;
    std::uint32_t display = 0;
    in.GetString(expression, sizeof expression);
    in.GetInt(count, ',');
    in.GetULong(display, ',');
    in.GetInt(context, ',');
    // Records before version 42 have no preset field, and the preset stays empty.
    if (fileVersion >= 42)
        in.GetString(preset, sizeof preset, ',');
    if (tokenizer)
        tokenizer->LowerCaseMode(lower);
    if (in.Failed())
        return nullptr;
    int type;
    if (display & 0x8000) {
        type = static_cast<int>(display & ~0x8000u);
        // Before version 42, marked types above 13 are all mapped to 19.
        if (fileVersion < 42 && type > 13)
            type = 19;
    } else {
        type = static_cast<int>(display);
        // Unmarked records use an older numbering without the present type 4: 3 stays 3, 4 becomes
        // 5 and 5 becomes 6.
        if (type > 3)
            ++type;
    }
    auto* o = new TKvWatchObject(expression, count, type, context != 0, preset);
    // A loaded watch starts without data; Update gives it some once its operand resolves.
    o->FreeData();
    return o;
}
