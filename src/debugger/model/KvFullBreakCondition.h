// A breakpoint: where it stops or traces the controller's program (code address, optional call path,
// pass count), the condition on a controller variable that must hold, and what it is in the editors
// (file, line, marks). Also the texts and codes of break conditions: operand texts parsed into the
// controller's operand codes, and conditions printed back.
#pragma once

#include "debugger/IKvBreakCondition.h"
#include "debugger/KvCompactTrapObject.h"
#include "platform/commservers/tbrkcfg.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One operand of a condition in the controller's codes.
struct KvConditionOperand {
    std::uint8_t Type = 0; // 0-7 a bit of a byte, 8.. the width and kind (see ConditionTypeCode)
    std::uint8_t Area = 0; // 0 X, 1 Y, 2 S, 3 R, 112 T, 128 + page for B, 111 a constant
    std::uint32_t Low = 0;
    std::uint32_t High = 0;
    bool operator==(const KvConditionOperand&) const = default;
};

// The condition in the form the controller takes it.
struct KvRelayBreakCondion {
    std::uint16_t PassCount = 0; // 0 or 1: every pass
    KvConditionOperand Variable; // the variable's address in Low
    KvConditionOperand Value1;
    KvConditionOperand Value2;
    std::uint8_t Operator = 0;    // 0 no condition
    std::uint8_t JoiningCode = 0; // bit 7 OR, bits 0-6 the second relation

    bool IsEmpty() const { return Operator == 0 && JoiningCode == 0 && PassCount <= 1; }
    bool operator==(const KvRelayBreakCondion&) const = default;
};

// Operand codes of conditions.
namespace kvcond {
constexpr std::uint8_t AreaX = 0, AreaY = 1, AreaS = 2, AreaR = 3, AreaConstant = 111, AreaT = 112, AreaB = 128;
constexpr std::uint8_t TypeInteger = 12, TypeReal = 28;
constexpr std::uint8_t OperatorOnChange = 24;
constexpr std::uint8_t JoinOr = 0x80, RelationMask = 0x7F;
// The errors of an operand text besides the analyser's and the evaluator's.
constexpr int ErrorEmptyOrNoOperand = -1, ErrorTrailingCharacters = -3, ErrorConstantRange = -4;
} // namespace kvcond

// The controller's type code of an analysed type id (BOOL: the bit number); -1 for a type it cannot
// watch (pointer, string, structure, none).
int ConditionTypeCode(int typeId, int bit);
// Whether a variable of that type code may carry the operator: the controller compares 64-bit
// variables with zero whatever the values say, so only a break on change is allowed for them.
bool IsConditionVariableAllowed(std::uint8_t typeCode, std::uint8_t op);

// First operator codes (0, 1-6 relations, 16-23 arithmetic and bitwise, 24 on change) from their
// texts and back; -1 for an unknown text, "???" for an unknown code.
int ParseConditionOperator(const std::string& text);
const char* ConditionOperatorText(std::uint8_t code);
// The second relation (0 none, 1 =, 2 <>, 3 >, 4 <, 5 >=, 6 <=) and the joining (0 AND, 128 OR).
int ParseConditionRelation(const std::string& text);
const char* ConditionRelationText(std::uint8_t code);
int ParseConditionJoining(const std::string& text);
inline bool IsConditionRelation(std::uint8_t op) { return op >= 1 && op <= 6; }

// A constant text, upper-cased and expanded by the compiler's definitions, as a 64-bit integer (low and
// high words) or a float; 0, -1 empty, -3 characters behind the expression, or the evaluator's error.
int ParseConditionConstant(const std::string& text, bool real, std::uint32_t& low, std::uint32_t& high);
// A variable text through the watch-expression analysis; 0, -1 empty or an area or type the
// controller cannot watch, or the analyser's error.
int ParseConditionSymbol(const std::string& text, KvConditionOperand& out);

// 0 or an error: -1 empty or not an operand, -3 characters behind a constant, -4 a whole number beyond
// 32 bits, or the evaluator's or the analyser's code. A variable is tried as instance name + "." +
// text first when an instance name is given.
int ParseConditionOperand(const std::string& text, const std::string& instanceName, bool allowConstant,
                          KvConditionOperand& out);

// The call path of an instance: the code addresses (relative) of the calls that lead to it.
class KvInstanceContext {
public:
    static constexpr int MaxDepth = tbrkcfg::CONTEXT_MAX;

    std::uint32_t Count = 0;
    std::uint32_t Addresses[MaxDepth] = {};

    void Clear() { *this = KvInstanceContext(); }
    bool Equals(const KvInstanceContext& other) const;
    bool Differs(const KvInstanceContext& other) const { return !Equals(other); }
};

using KvContextNameList = std::vector<KvContextName>;
using KvSharedContextNames = std::shared_ptr<const KvContextNameList>;

// The process-wide list of context-name lists: breakpoints of one instance share one list. Gives the
// list with the same names and addresses, adding a copy when there is none (none for an empty list).
KvSharedContextNames ShareContextNames(const KvContextNameList& names);
std::size_t GetSharedContextNameListCount();

class KvTrapLocation {
public:
    enum : std::uint16_t {
        Enabled = 0x0001,
        UseContext = 0x0020,
        TraceToSubroutines = 0x0100,
        UntilReturn = 0x0200,
    };

    std::uint16_t Flags = 0;
    std::uint32_t CodeAddress = 0; // relative to the code base
    tbrkcfg::Range Range1;
    tbrkcfg::Range Range2;
    HWND Owner = 0; // the editor or inspector window it was set in
    KvSharedContextNames ContextNames;

    void Init(HWND owner, std::uint16_t flags, const KvContextNameList* names);
    void SetEnabled(bool on) { SetFlag(Enabled, on); }
    void SetUseContext(bool on) { SetFlag(UseContext, on); }
    void SetTraceToSubroutines(bool on) { SetFlag(TraceToSubroutines, on); }
    void SetUntilReturn(bool on) { SetFlag(UntilReturn, on); }
    bool IsEnabled() const { return Flags & Enabled; }
    bool UsesContext() const { return Flags & UseContext; }
    bool ReplaceOwner(HWND oldOwner, HWND newOwner);

private:
    void SetFlag(std::uint16_t flag, bool on) { Flags = on ? (Flags | flag) : (Flags & ~flag); }
};

class KvFullBreakCondition : public IKvBreakCondition {
public:
    // Whether a file is an IEC source file (the main window's answer; unset: none is).
    static inline bool (*IsIecSourceFile)(const std::string& fileName) = nullptr;
    // Called by every destructor (the breakpoint list purges the shared context names there).
    static inline std::function<void()> OnDestroyed;

    KvFullBreakCondition();
    KvFullBreakCondition(const std::string& fileName, int line, const KvCompactTrapObject* trap,
                         const KvInstanceContext* context, const KvTrapLocation* location, bool atLine);
    KvFullBreakCondition(const KvFullBreakCondition&) = default;
    KvFullBreakCondition& operator=(const KvFullBreakCondition&) = default;
    ~KvFullBreakCondition() override;

    void SetFileName(const std::string& name);
    bool IsInFile(const std::string& name) const;
    static std::int32_t FileNameHash(const std::string& name);

    std::string GetConditionText() const;
    // The condition of a stored trap, compiled; false (and the condition unchanged) when a text does
    // not parse or the variable's type cannot carry the operator.
    bool CompileCondition(const KvCompactTrapObject& trap);
    bool ReplaceOwner(HWND oldOwner, HWND newOwner);
    bool IsEnabled() const { return Location.IsEnabled(); }

    // IKvBreakCondition.
    bool IsAtLine() const override { return AtLine; }
    std::uint32_t GetSlotMask() const override { return SlotMask; }
    bool IsNotLaid() const override { return NotLaid; }
    bool IsLineMoved() const override { return LineMoved; }
    std::uint16_t GetLocationFlags() const override { return Location.Flags; }
    std::unique_ptr<KvCompactTrapObject> MakeCompactObject() const override;

    KvRelayBreakCondion Condition;
    std::string VariableText;
    std::string Value1Text;
    std::string Value2Text;
    std::string FileName;
    std::int32_t FileNameHashValue = 0;
    bool AtLine = false;
    std::uint32_t SlotMask = 0;
    bool NotLaid = false;
    std::uint16_t Action = 1; // 1 trace and run, 2 step, 3 trace and step
    bool LineMoved = false;
    KvInstanceContext Context;
    KvTrapLocation Location;
    tbrkcfg Request;
    std::string Title;
    std::string InstanceName;
    std::int32_t Tag = 0;
    bool GenerateTraceList = false;
    bool DetailList = false;
    std::int32_t Line = 0;
};

// The request a breakpoint lays into its slot; bufferLength is the controller's trace-buffer size.
tbrkcfg MakeDebugRequest(const KvFullBreakCondition& breakpoint, bool dataTrap, WORD bufferLength);

// Drops from the process-wide list every context-name list that neither a breakpoint's location nor
// a stored trap refers to.
void PurgeSharedContextNames(const std::vector<const KvFullBreakCondition*>& breakpoints,
                             const std::vector<std::unique_ptr<KvCompactTrapObject>>& storedTraps);
