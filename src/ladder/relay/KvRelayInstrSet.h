// The relay view's instruction tables: one row per form of an instruction, saying which operand
// forms it stands for, how many diagram branches it consumes and leaves, which diagram element it
// becomes and what is drawn for it. Both tables are data (resources/RelayInstrSets.txt), loaded at
// start-up; "#BOX" directives add or replace rows for the rest of the run.
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

// Operand-mask bits the view tests.
enum : DWORD {
    RLM_BIT = 0x0001,
    RLM_NOT_BIT = 0x00AE,   // any of these: not a pure bit row
    RLM_WIDTH4 = 0x0028,    // live value 4 bytes wide
    RLM_WIDTH2 = 0x0004,
    RLM_NOT_TABLE = 0x0100,
    RLM_TABLE = 0x0200,
    RLM_WIDE = 0x0400,      // 32-bit data: double branch line
    RLM_WIDE_LAST_OUT = 0x0800,
    RLM_NARROW_IN = 0x1000,
    RLM_NARROW_OUT = 0x2000,
    RLM_WIDE_ANY = 0x3400,  // any of these sets the wide-data bit
};

// Flag bits.
enum : WORD {
    RLF_OUTPUT = 0x0001,
    RLF_NEGATED = 0x0002,
    RLF_RIGHT = 0x0004,
    RLF_SHOW_OPERAND = 0x0010,
    RLF_NO_VALUE = 0x0020,
    RLF_TIMER = 0x0040,
    RLF_JUMP = 0x0100,
    RLF_CALL = 0x0200,
    RLF_CONDITIONAL = 0x0400,
    RLF_FLOAT = 0x0800,
    RLF_BOX = 0x1000,
    RLF_NEG_CONDITION = 0x2000,
    RLF_TRANSFER = 0x0300, // jump, call or return
};

// Element kinds.
enum : int {
    RLK_START = 0,
    RLK_SERIES = 1,
    RLK_AND_JOIN = 2,
    RLK_PARALLEL = 3,
    RLK_OR_JOIN = 4,
    RLK_XOR = 5,
    RLK_RESET = 6,
    RLK_SET = 7,
    RLK_WRITE = 8,
    RLK_BOX = 9,
    RLK_CONDITIONAL = 10,
    RLK_LABEL = 12,
    RLK_SWITCH = 13,
    RLK_END = 14,
    RLK_PROCESS = 15,
    RLK_SYSTEM = 16,
    RLK_CALL_LINE = 17,
    RLK_MARKER = 18,
    RLK_STACK_BOX = 19,
    RLK_POP = 20,
    RLK_PIN_BOX = 21,
    RLK_MACRO_BOX = 22,
};

// One row. The texts are bounded strings; HasDrawText tells an empty drawing text from none.
struct RelayStr {
    std::string Mnemonic;
    DWORD OperandMask = 0;
    int Group = 0;
    short Inputs = 0;
    short Outputs = 0;
    int Kind = 0;
    WORD Flags = 0;
    std::string DrawText;
    bool HasDrawText = false;
    bool Owned = false; // made by "#BOX"
    int Index = -1;     // position in its table

    void Set(const char* mnemonic, DWORD mask, int group, short inputs, short outputs, int kind, WORD flags,
             const char* drawText);
    void Clear();

    const char* GetDrawText() const { return HasDrawText ? DrawText.c_str() : nullptr; }
    // A row of kind 0, or one that continues a branch: kind below 18, one input, one output.
    bool IsSimple() const { return Kind == RLK_START || (Kind < RLK_MARKER && Inputs == 1 && Outputs == 1); }
    // A flow-control line: ends the rung and is shown across the whole width.
    bool IsFlowControl() const
    {
        return ((Flags & (RLF_JUMP | RLF_CALL)) && Outputs == 0) || (Kind >= RLK_LABEL && Kind <= RLK_CALL_LINE);
    }
    bool IsBitForm() const { return (OperandMask & RLM_BIT) != 0; }
};

class KvRelayInstrSet {
public:
    static constexpr int kGrowStep = 50;
    static constexpr std::size_t kMaxMnemonic = 127;

    // setKind 0 basic, 1 extended.
    explicit KvRelayInstrSet(BYTE setKind) : m_SetKind(setKind) {}
    KvRelayInstrSet(const KvRelayInstrSet&) = delete;
    KvRelayInstrSet& operator=(const KvRelayInstrSet&) = delete;

    BYTE GetSetKind() const { return m_SetKind; }
    bool IsExtended() const { return m_SetKind == 1; }
    int GetCount() const { return static_cast<int>(m_Rows.size()); }
    int GetCapacity() const { return m_Capacity; }
    // The row at index, or null.
    RelayStr* RowAt(int index) const;
    // The row after this one in the table, or null.
    RelayStr* NextRow(const RelayStr* row) const { return row ? RowAt(row->Index + 1) : nullptr; }

    // First row whose mnemonic equals the text exactly (case counts); -1 for none or an empty text.
    int IndexOf(const char* mnemonic) const;
    RelayStr* Find(const char* mnemonic) const { return RowAt(IndexOf(mnemonic)); }

    // The row holding the definition afterwards, or null when the user refused the replacement.
    RelayStr* DefineRow(const char* mnemonic, DWORD mask, int group, short inputs, short outputs, int kind,
                        WORD flags, const char* drawText);
    // The text after a "#BOX" directive; 0 or ParseBoxDirective's error code.
    int DefineBox(const char* text);

    // Appends a row as the tables file gives it (not owned). False when the table cannot grow.
    bool AppendBuiltIn(const RelayStr& row);
    // The capacity of the first fill.
    void Reserve(int capacity);

private:
    RelayStr* Append();

    BYTE m_SetKind;
    int m_Capacity = 0;
    // Rows stay where they are when the table grows: objects keep pointers to them.
    std::vector<std::unique_ptr<RelayStr>> m_Rows;
};

// Reads "name, inputs, outputs, 'pins'" (the rest of the line may be a ";" comment). 0 with the
// name in capitals; 1 a count is no constant expression, 3 a comma (or the name) is missing, 4 an
// apostrophe is missing, 5 the pin text does not hold two characters per pin, 6 something follows.
int ParseBoxDirective(const char* text, std::string& name, int& inputs, int& outputs, std::string& pins);

// The two tables, null before they were loaded.
KvRelayInstrSet* RelayInstrSetBasic();
KvRelayInstrSet* RelayInstrSetExtended();
// The table an editor of a project with this central-unit type uses.
KvRelayInstrSet* RelayInstrSetForCpuType(int cpuType);

// Reads both tables from the file; on failure the old tables stay and error says why (line numbers
// 1-based).
bool LoadRelayTables(const std::string& path, std::string& error);
// Start-up: loads "RelayInstrSets.txt" from the system folder ("$(SYSTEM)").
bool AttachRelaySymbols(std::string& error);
// Exit: destroys both tables.
void FreeRelayTables();
