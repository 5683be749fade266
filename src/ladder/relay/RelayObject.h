// One line of assembler source in the relay view: mnemonic and operand split off, the instruction
// table row chosen, and what the element shows in its three diagram lines (operand name, symbol on
// the branch line, value). Lines that are no instruction become text lines across the diagram.
#pragma once

#include "KvRelayInstrSet.h"
#include "kvutils/KvTPtrCollection.h"
#include "platform/win/WinTypes.h"

#include <string>

class IKvRelaySource;
class KvDrawBuffer;
class RlyBreakBuf;
struct RelayTraceCursor;

// Colour indexes of the diagram's palette.
enum : int {
    RLC_NONE = 1,      // no value; rails
    RLC_INSTR_TEXT = 2,
    RLC_OFF = 3,       // not conducting or 0
    RLC_ON = 4,        // conducting or non-zero
    RLC_UNCONNECTED = 5,
    RLC_CUT = 6,       // ">" at the right edge
    RLC_TEXT = 7,
    RLC_NAME = 8,
};

// ObjFlags bits.
enum : BYTE {
    RLO_WIDTH_MASK = 0x0F, // 1 byte, 2 word, 3 32-bit, 4 64-bit
    RLO_WIDE = 0x10,
    RLO_FLOAT = 0x20,
    RLO_DOUBLE = 0x40,
    RLO_MNEMO = 0x40, // on a line without row: inside a "MNEMO" block
};

// The diagram width: 72 columns unless the circuit widens it while it draws a wide rung (at most 252).
constexpr int kRelayStandardWidth = 72;
constexpr int kRelayMaxWidth = 252;
int GetRelayWidth();
void SetRelayWidth(int width);

class RelayObjectBase {
public:
    virtual ~RelayObjectBase() = default;
    virtual void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) = 0;
    virtual void MoveBy(int dx, int dy);
    virtual bool HasContent() const { return false; }
    virtual int HitTest(int column, int line, RelayObjectBase*& element) = 0;
    virtual void ShiftSource(bool insert, int offset, int characters, int lines) = 0;
    virtual void TakeTraceValues(RelayTraceCursor* cursor) = 0;
    virtual void TakeBreakValues(RlyBreakBuf* iterator) = 0;

    bool Covers(int column, int line) const { return column >= Left && column < Right && line >= Top && line < Bottom; }

    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

class RelayObject : public RelayObjectBase {
public:
    static constexpr std::size_t kShownOperand = 7;
    static constexpr std::size_t kMaxText = 255;

    // text: the line as the editor holds it (UTF-8); lineNumber 1-based.
    RelayObject(KvRelayInstrSet* instrSet, const char* text, int textOffset, int textLength, int lineNumber,
                bool inMnemoBlock);
    ~RelayObject() override;

    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
    void MoveBy(int dx, int dy) override;
    int HitTest(int column, int line, RelayObjectBase*& element) override;
    void ShiftSource(bool insert, int offset, int characters, int lines) override;
    void TakeTraceValues(RelayTraceCursor* cursor) override;
    void TakeBreakValues(RlyBreakBuf* iterator) override;

    // The operand as written in the source line (at most size - 1 characters when size is given).
    std::string GetOperandText(const IKvRelaySource* source, std::size_t size = 0) const;
    // The line's own text as parsed.
    const std::string& GetLineText() const { return m_Text; }

    bool IsFlowControl() const { return Row != nullptr && Row->IsFlowControl(); }
    // An instruction element (3 lines high) rather than a text line.
    bool IsInstruction() const { return Row != nullptr && !Row->IsFlowControl(); }
    bool IsRightAligned() const { return Row != nullptr && (Row->Flags & RLF_RIGHT); }
    bool IsWide() const { return (ObjFlags & RLO_WIDE) && Row != nullptr; }
    // Without a value: valid false, both values 1 for a negated row, colour 1.
    void ClearValues();
    // Whether a bit-form element conducts with its current values.
    bool Conducts() const;
    // Column where a text of n cells starts on the name and value lines.
    int TextColumn(int n) const;
    // Draws the name line's text (or "???" for a missing operand) at its place.
    void DrawNameLine(KvDrawBuffer& buffer);
    // Draws the value line's text at its place.
    void DrawValueLine(KvDrawBuffer& buffer, int line);
    // The value line's text (cell codes); empty when no value is shown.
    std::string ValueText() const;
    // The symbol's first column on the branch line, -1 without drawing text.
    int SymbolColumn() const;

    RelayObject* Next = nullptr;
    WORD TextOffset = 0;
    WORD TextLength = 0;
    WORD OperandLength2 = 0;
    WORD OperandOffset = 0;
    WORD OperandLength = 0;
    std::string ShownOperand; // cell codes, at most 7
    std::string TextOverride; // cell codes; drawn instead of the source line when HasTextOverride
    bool HasTextOverride = false;
    short LineNumber = 0;
    bool Valid = false;
    ULONGLONG OperandValue = 0;
    ULONGLONG ResultValue = 0;
    BYTE Colour = RLC_NONE;
    short TraceIndex = -1;
    RelayStr* Row = nullptr;
    RelayObjectBase* Connector = nullptr; // owned
    KvRelayInstrSet* InstrSet = nullptr;
    BYTE ObjFlags = 0;

protected:
    // Composites start from an object of their own.
    RelayObject() = default;
    // Symbol line of an instruction element.
    void DrawSymbolLine(KvDrawBuffer& buffer, int line);

private:
    void Parse(const char* text, int textLength, bool inMnemoBlock);
    std::string Expand(const std::string& text) const;
    void TakeColour();

    std::string m_Text; // the line, without CR LF
};

// Every line of a source, one object each, with the directives obeyed.
class TxRelayObjectCollection : public KvTPtrCollection<RelayObject> {
public:
    TxRelayObjectCollection(int capacity, int growStep, const IKvRelaySource* source, KvRelayInstrSet* instrSet);

    const IKvRelaySource* GetSource() const { return m_Source; }
    KvRelayInstrSet* GetInstrSet() const { return m_InstrSet; }

private:
    const IKvRelaySource* m_Source;
    KvRelayInstrSet* m_InstrSet;
    int m_LastLine = 0;
    bool m_InMnemo = false;
};
