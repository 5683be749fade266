/*
 * Turns the texts of a break condition into the controller's codes and back, and builds the
 * request a breakpoint puts into its debug slot. CompileCondition sends a stored trap's texts
 * through ParseConditionOperand, which tries constants before variables; MakeDebugRequest then
 * packs the compiled condition, the location flags and the call path into a tbrkcfg.
 * MakeCompactObject goes the other way, back to a storable trap. The operand parsers write their
 * outputs only on success. Context-name lists are shared process-wide under one mutex and held by
 * shared pointer, so a purge drops only the process-wide reference.
 */
#include "KvFullBreakCondition.h"

#include "compiler/CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "kvutils/KvExpression.h"
#include "platform/win/AsciiText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

using platform::ToUpperAscii;
using platform::TrimBlanks;
using platform::UpperAscii;

namespace {

struct CodeText {
    const char* text;
    int code;
};

// Accepted spellings, in the dialog's order; the first of a code is the one printed (OperatorPrinted).
constexpr CodeText kOperators[] = {
    {"", 0},        {"=", 1},       {"==", 1},     {"<>", 2},     {"!=", 2},    {"<", 3},      {">", 4},
    {"<=", 5},      {">=", 6},      {"+", 16},     {"-", 17},     {"*", 18},    {"/", 19},     {"MOD", 20},
    {"%", 20},      {".AND.", 21},  {"AND", 21},   {"&", 21},     {".OR.", 22}, {"OR", 22},    {"|", 22},
    {".XOR.", 23},  {"XOR", 23},    {"^", 23},     {"#", 24},
};
// Code 21 can be entered as .AND., AND or & but is printed as AND. There is no row for 0, so
// callers must test for "no operator" before asking for the text.
constexpr CodeText kOperatorPrinted[] = {
    {"=", 1},    {"<>", 2},  {"<", 3},   {">", 4},    {"<=", 5},  {">=", 6},  {"+", 16},  {"-", 17},
    {"*", 18},   {"/", 19},  {"MOD", 20}, {"AND", 21}, {"OR", 22}, {"XOR", 23}, {"#", 24},
};
// These codes are not those of kOperators: here 3 is ">" and 4 is "<", while as a first operator 3
// is "<" and 4 is ">". A code must go back through the table family it came from.
constexpr CodeText kRelations[] = {
    {"", 0}, {"=", 1}, {"==", 1}, {"<>", 2}, {"!=", 2}, {">", 3}, {"<", 4}, {">=", 5}, {"<=", 6},
};
// Indexed directly by the relation code, so the order must follow the codes in kRelations.
constexpr const char* kRelationPrinted[] = {"", "=", "<>", ">", "<", ">=", "<="};
// The value is the joining bit itself, ready to be combined with a second relation in bits 0-6.
// AND is 0, the same as no text.
constexpr CodeText kJoinings[] = {{"", 0}, {"AND", 0}, {"&", 0}, {"&&", 0}, {"OR", 128}, {"||", 128}};

template <std::size_t N>
int FindCode(const CodeText (&table)[N], const std::string& text) {
    // Only the key is upper-cased and trimmed, so the spellings in a table must be upper case
    // without blanks around them. A blank text matches the "" row and gives 0, not -1.
    const std::string key = UpperAscii(TrimBlanks(text));
    for (const CodeText& row : table)
        if (key == row.text)
            return row.code;
    return -1;
}

// The position of the first character behind the expression that is not a blank.
bool OnlyBlanksFrom(const char* text, int length) {
    for (const char* p = text + length; *p; ++p)
        if (*p != ' ' && *p != '\t')
            return false;
    return true;
}

// The text upper-cased and expanded by the compiler's definitions; 0 or the expansion's message.
int ExpandConstantText(const std::string& text, std::string& out) {
    out = UpperAscii(text);
    KvLookupTable* table = GetTheLookupTable();
    // The expansion works in a buffer of 512 characters; a longer text is evaluated as it stands.
    char buffer[512];
    // Without a lookup table the upper-cased text goes to the evaluator unexpanded, and this
    // counts as success.
    if (table == nullptr || out.size() >= sizeof buffer)
        return 0;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    // The last message is the only sign of a failed expansion, so an older one must be cleared
    // first or it would be taken for an error of this text.
    table->SetLastMessage(0);
    table->ExpandExpression(buffer, sizeof buffer, false, false, true);
    if (table->GetLastMessage() != 0)
        return table->GetLastMessage();
    out = buffer;
    return 0;
}

} // namespace

int ParseConditionConstant(const std::string& text, bool real, std::uint32_t& low, std::uint32_t& high) {
    if (TrimBlanks(text).empty())
        return kvcond::ErrorEmptyOrNoOperand;
    std::string expanded;
    if (const int error = ExpandConstantText(text, expanded))
        return error;
    int length = 0;
    if (real) {
        float value = 0;
        if (const int error = EvaluateFloatExpression(expanded.c_str(), &length, &value))
            return error;
        if (!OnlyBlanksFrom(expanded.c_str(), length))
            return kvcond::ErrorTrailingCharacters;
        // Truncated toward zero, as the controller compares it.
        const double whole = std::trunc(static_cast<double>(value));
        // The negated comparison also refuses NaN, for which every ordering test is false. The
        // bound lies just under 2^63 (about 9.22e18), which keeps the cast to a 64-bit integer
        // defined.
        if (!(std::fabs(whole) < 9.2e18))
            return EXPR_FLOAT_RANGE;
        // A negative value keeps its two's complement low word: -2.7 is truncated to -2 and stored
        // as 0xFFFFFFFE.
        low = static_cast<std::uint32_t>(static_cast<std::int64_t>(whole));
        high = 0;
        return 0;
    }
    DWORD value[2] = {0, 0};
    if (const int error = EvaluateInt64Expression(expanded.c_str(), &length, value))
        return error;
    if (!OnlyBlanksFrom(expanded.c_str(), length))
        return kvcond::ErrorTrailingCharacters;
    low = value[0];
    high = value[1];
    return 0;
}

int ParseConditionSymbol(const std::string& text, KvConditionOperand& out) {
    if (TrimBlanks(text).empty())
        return kvcond::ErrorEmptyOrNoOperand;
    const KvSymbolAnalyser analysis(text.c_str());
    if (!analysis.IsValid())
        return analysis.m_Error != 0 ? static_cast<int>(analysis.m_Error) : kvcond::ErrorEmptyOrNoOperand;
    const auto letter = static_cast<std::uint8_t>(analysis.m_Area);
    std::uint8_t area = 0;
    switch (letter) {
    case 'X': area = kvcond::AreaX; break;
    case 'Y': area = kvcond::AreaY; break;
    case 'S': area = kvcond::AreaS; break;
    case 'R': area = kvcond::AreaR; break;
    case 'T': area = kvcond::AreaT; break;
    default:
        if (!(letter & 0x80))
            return kvcond::ErrorEmptyOrNoOperand;
        // For an area byte with bit 7 set, the page comes from address bits 16-22: address 0x31234
        // has page 3 and gives area 131. The mask keeps the sum at 255 or less, so it fits the
        // byte.
        area = static_cast<std::uint8_t>(kvcond::AreaB + ((analysis.m_Address >> 16) & 0x7F));
    }
    const int type = ConditionTypeCode(analysis.GetTypeId(), analysis.m_nBit);
    if (type < 0)
        return kvcond::ErrorEmptyOrNoOperand;
    out = KvConditionOperand{static_cast<std::uint8_t>(type), area, analysis.m_Address, 0};
    return 0;
}

namespace {

// Guards every access to SharedNames. It is not recursive, so code running under it must not call
// ShareContextNames, GetSharedContextNameListCount or PurgeSharedContextNames.
std::mutex& SharedNamesLock() {
    static std::mutex lock;
    return lock;
}

std::vector<KvSharedContextNames>& SharedNames() {
    static std::vector<KvSharedContextNames> lists;
    return lists;
}

} // namespace

int ConditionTypeCode(int typeId, int bit) {
    switch (typeId) {
    // Type id 1 becomes the bit's place within its byte, so bit 11 gives code 3.
    case 1: return bit & 7;
    case 2: case 7: return 8;
    case 6: return 9;
    case 3: case 9: return 10;
    case 8: return 11;
    case 4: case 11: return 12;
    case 10: case 17: case 19: return 13;
    case 5: case 13: return 14;
    case 12: return 15;
    case 14: return 28;
    case 15: case 18: case 20: return 30;
    default: return -1;
    }
}

bool IsConditionVariableAllowed(std::uint8_t typeCode, std::uint8_t op) {
    const bool wide = typeCode == 14 || typeCode == 15 || typeCode == 30;
    // Operator 0 is refused for the wide types too, not only the comparisons.
    return !wide || op == kvcond::OperatorOnChange;
}

int ParseConditionOperator(const std::string& text) { return FindCode(kOperators, text); }

const char* ConditionOperatorText(std::uint8_t code) {
    for (const CodeText& row : kOperatorPrinted)
        if (row.code == code)
            return row.text;
    return "???";
}

int ParseConditionRelation(const std::string& text) { return FindCode(kRelations, text); }

const char* ConditionRelationText(std::uint8_t code) {
    return code >= 1 && code <= 6 ? kRelationPrinted[code] : "???";
}

int ParseConditionJoining(const std::string& text) { return FindCode(kJoinings, text); }

int ParseConditionOperand(const std::string& text, const std::string& instanceName, bool allowConstant,
                          KvConditionOperand& out) {
    if (allowConstant) {
        std::uint32_t low = 0, high = 0;
        // The integer reading comes first, so a text valid both ways is stored as type 12 and not
        // as a real.
        if (ParseConditionConstant(text, false, low, high) == 0) {
            // The operand holds 32 bits, so the high word may only be zero or a sign extension: -5
            // has low 0xFFFFFFFB and high 0xFFFFFFFF and passes, while 4294967296 has high 1 and
            // is refused at once, without a try as a real or a variable.
            if (high != 0 && high != 0xFFFFFFFFu)
                return kvcond::ErrorConstantRange;
            out = KvConditionOperand{kvcond::TypeInteger, kvcond::AreaConstant, low, 0};
            return 0;
        }
        if (ParseConditionConstant(text, true, low, high) == 0) {
            out = KvConditionOperand{kvcond::TypeReal, kvcond::AreaConstant, low, 0};
            return 0;
        }
    }
    // The instance's own variable hides a plain one of the same name.
    if (!instanceName.empty()) {
        KvConditionOperand inInstance;
        if (ParseConditionSymbol(instanceName + "." + text, inInstance) == 0) {
            out = inInstance;
            return 0;
        }
    }
    KvConditionOperand plain;
    // Errors of the earlier tries are dropped; the caller sees the one from this last reading as a
    // plain variable.
    const int error = ParseConditionSymbol(text, plain);
    if (error == 0)
        out = plain;
    return error;
}

bool KvInstanceContext::Equals(const KvInstanceContext& other) const {
    if (Count != other.Count)
        return false;
    // Only the entries in use are compared, so leftovers behind Count do not matter. The cap keeps
    // a Count above MaxDepth from reading past the array.
    const std::uint32_t n = std::min<std::uint32_t>(Count, MaxDepth);
    return std::equal(Addresses, Addresses + n, other.Addresses);
}

KvSharedContextNames ShareContextNames(const KvContextNameList& names) {
    if (names.empty())
        return nullptr;
    std::lock_guard<std::mutex> guard(SharedNamesLock());
    // Lists are matched by content, so equal names give the same pointer while the list stays
    // registered. PurgeSharedContextNames relies on this when it compares breakpoints by pointer.
    for (const KvSharedContextNames& list : SharedNames())
        if (*list == names)
            return list;
    SharedNames().push_back(std::make_shared<const KvContextNameList>(names));
    return SharedNames().back();
}

std::size_t GetSharedContextNameListCount() {
    std::lock_guard<std::mutex> guard(SharedNamesLock());
    return SharedNames().size();
}

void PurgeSharedContextNames(const std::vector<const KvFullBreakCondition*>& breakpoints,
                             const std::vector<std::unique_ptr<KvCompactTrapObject>>& storedTraps) {
    std::lock_guard<std::mutex> guard(SharedNamesLock());
    std::erase_if(SharedNames(), [&](const KvSharedContextNames& list) {
        // Breakpoints are compared by pointer, stored traps by content because MakeCompactObject
        // gives them a copy of the names. A breakpoint left out of the argument keeps its list
        // alive, but a later ShareContextNames with the same names then registers a second one.
        for (const KvFullBreakCondition* b : breakpoints)
            if (b != nullptr && b->Location.ContextNames == list)
                return false;
        for (const auto& trap : storedTraps)
            if (trap != nullptr && trap->HasContextNames() && *trap->ContextNames == *list)
                return false;
        return true;
    });
}

void KvTrapLocation::Init(HWND owner, std::uint16_t flags, const KvContextNameList* names) {
    Owner = owner;
    Flags = flags;
    ContextNames = names != nullptr ? ShareContextNames(*names) : nullptr;
}

bool KvTrapLocation::ReplaceOwner(HWND oldOwner, HWND newOwner) {
    if (Owner != oldOwner)
        return false;
    Owner = newOwner;
    return true;
}

KvFullBreakCondition::KvFullBreakCondition() = default;

KvFullBreakCondition::KvFullBreakCondition(const std::string& fileName, int line, const KvCompactTrapObject* trap,
                                           const KvInstanceContext* context, const KvTrapLocation* location,
                                           bool atLine)
    : AtLine(atLine), Line(line) {
    Action = trap != nullptr ? static_cast<std::uint16_t>(trap->Action) : 1;
    // The location must be copied before the flag changes below, or it would overwrite them.
    if (location != nullptr)
        Location = *location;
    const bool withContext = context != nullptr && context->Count > 0;
    // A new breakpoint follows its context: a non-empty call path turns UseContext on. One
    // restored from a trap keeps the flag from the location and loses it only when there is no
    // call path to compare with. The enabled flag is likewise forced on only for a new one. The
    // trap's condition texts are not taken over here; that is CompileCondition's work.
    if (trap == nullptr && withContext)
        Location.SetUseContext(true);
    if (trap != nullptr && !withContext)
        Location.SetUseContext(false);
    if (!atLine)
        Location.SetUntilReturn(true);
    if (trap == nullptr)
        Location.SetEnabled(true);
    else
        LineMoved = trap->LineMoved;
    SetFileName(fileName);
    if (context != nullptr)
        Context = *context;
}

KvFullBreakCondition::~KvFullBreakCondition() {
    // Runs for copies and temporaries too, while the members, including the shared context names,
    // still exist.
    if (OnDestroyed)
        OnDestroyed();
}

std::int32_t KvFullBreakCondition::FileNameHash(const std::string& name) {
    std::int32_t sum = 0;
    // A sum of upper-cased character codes, so order and case do not count: "AB" and "ba" both
    // give 131. IsInFile uses it to rule out names quickly and still needs the exact,
    // case-sensitive comparison.
    for (char c : name)
        sum += static_cast<unsigned char>(ToUpperAscii(c));
    return sum;
}

void KvFullBreakCondition::SetFileName(const std::string& name) {
    // Setting the same name again keeps the trace options as they are; a different name resets
    // both to the default for its kind of file. For an empty name on a new object the early return
    // is right as well, since the hash of an empty name is 0.
    if (name == FileName)
        return;
    FileName = name;
    FileNameHashValue = FileNameHash(name);
    const bool iec = IsIecSourceFile != nullptr && IsIecSourceFile(name);
    GenerateTraceList = !iec;
    DetailList = !iec;
}

bool KvFullBreakCondition::IsInFile(const std::string& name) const {
    return FileNameHash(name) == FileNameHashValue && name == FileName;
}

std::string KvFullBreakCondition::GetConditionText() const {
    const std::uint8_t op = Condition.Operator;
    const std::uint8_t join = Condition.JoiningCode;
    const bool relation = IsConditionRelation(op);
    std::string text;
    // Variable COUNT, operator 3, value 5, joining code 131 (OR plus relation 3) and second value
    // 9 print as "(COUNT < 5) .OR. (COUNT > 9)". With operator 16 and joining code 1 the relation
    // applies to the result: "(COUNT + 5) = 9". Without any condition the text is a single blank,
    // not empty.
    if (op != 0)
        text = "(" + VariableText + " " + ConditionOperatorText(op) + " " + Value1Text + ")";
    if (relation && join != 0)
        text += (join & kvcond::JoinOr) ? " .OR. " : " .AND. ";
    else
        text += " ";
    if (join & kvcond::RelationMask) {
        if (relation)
            text += "(" + VariableText + " ";
        text += std::string(ConditionRelationText(join & kvcond::RelationMask)) + " " + Value2Text;
        if (relation)
            text += ")";
    }
    return text;
}

bool KvFullBreakCondition::CompileCondition(const KvCompactTrapObject& trap) {
    // Everything is compiled into a copy and assigned only after the last check, so a false return
    // leaves the condition, its texts and the slot mask as they were.
    KvRelayBreakCondion compiled = Condition;
    compiled.PassCount = trap.PassCount;
    // With all three texts empty, the trap's operator and joining code are ignored and only the
    // pass count remains.
    if (trap.VariableText.empty() && trap.Value1Text.empty() && trap.Value2Text.empty()) {
        compiled.Variable = compiled.Value1 = compiled.Value2 = KvConditionOperand();
        compiled.Operator = compiled.JoiningCode = 0;
    } else {
        compiled.Operator = trap.Operator;
        compiled.JoiningCode = trap.JoiningCode;
        // The first value is required as soon as any text is given, even for a break on change,
        // because an empty operand is an error.
        if (ParseConditionOperand(trap.Value1Text, "", true, compiled.Value1) != 0)
            return false;
        if (ParseConditionOperand(trap.VariableText, "", false, compiled.Variable) != 0)
            return false;
        if (!IsConditionVariableAllowed(compiled.Variable.Type, compiled.Operator))
            return false;
        if (!trap.Value2Text.empty()) {
            if (ParseConditionOperand(trap.Value2Text, "", true, compiled.Value2) != 0)
                return false;
        } else {
            compiled.Value2 = KvConditionOperand();
            // Without a second value the relation and the joining bit have nothing to apply to, so
            // both go.
            compiled.JoiningCode = 0;
        }
    }
    // The mask is only forgotten here; no request is cleared and no slot is freed.
    SlotMask = 0;
    Condition = compiled;
    VariableText = trap.VariableText;
    Value1Text = trap.Value1Text;
    Value2Text = trap.Value2Text;
    return true;
}

bool KvFullBreakCondition::ReplaceOwner(HWND oldOwner, HWND newOwner) {
    // A breakpoint that is not at a line keeps its owner window.
    return AtLine && Location.ReplaceOwner(oldOwner, newOwner);
}

std::unique_ptr<KvCompactTrapObject> KvFullBreakCondition::MakeCompactObject() const {
    auto trap = std::make_unique<KvCompactTrapObject>();
    // The four flags are stored singly and again within LocationFlags below, so both must come
    // from the same Location.Flags. Slot, code address and call path addresses are not stored.
    trap->Enabled = Location.Flags & KvTrapLocation::Enabled;
    trap->UseContext = Location.Flags & KvTrapLocation::UseContext;
    trap->TraceToSubroutines = Location.Flags & KvTrapLocation::TraceToSubroutines;
    trap->UntilReturn = Location.Flags & KvTrapLocation::UntilReturn;
    trap->VariableText = VariableText;
    trap->Value1Text = Value1Text;
    trap->Value2Text = Value2Text;
    trap->PassCount = Condition.PassCount;
    trap->Operator = Condition.Operator;
    trap->JoiningCode = Condition.JoiningCode;
    trap->Action = Action;
    trap->GenerateTraceList = GenerateTraceList;
    trap->DetailList = DetailList;
    trap->FileName = FileName;
    trap->Line = Line;
    trap->LineMoved = LineMoved;
    trap->OwnerWindow = static_cast<std::uint32_t>(Location.Owner);
    trap->LocationFlags = Location.Flags;
    if (Location.ContextNames != nullptr)
        trap->ContextNames = *Location.ContextNames;
    return trap;
}

tbrkcfg MakeDebugRequest(const KvFullBreakCondition& breakpoint, bool dataTrap, WORD bufferLength) {
    const KvTrapLocation& location = breakpoint.Location;
    tbrkcfg request;
    request.BufferLength = bufferLength;
    request.RecordCount = 2000;
    request.Flags = location.Flags;
    if (!dataTrap) {
        // These bits are worked out below, so stale ones from the location must go first. The data
        // trap skips this block and keeps its flags as they are set in its location.
        request.Flags &= static_cast<WORD>(~(tbrkcfg::STAYS_LAID | tbrkcfg::DATA_RANGES | tbrkcfg::SOURCE_LINE));
        request.ContextDepth = 0;
        request.CodeAddress = location.CodeAddress;
        if (breakpoint.AtLine) {
            request.Flags |= tbrkcfg::SOURCE_LINE;
            // Detail has no effect without a trace list, so both options must be on.
            if (breakpoint.GenerateTraceList && breakpoint.DetailList)
                request.Flags |= tbrkcfg::DETAILED_TRACE;
        } else {
            request.Flags |= tbrkcfg::STAYS_LAID;
        }
        // One range with a length is enough to send both; the other then goes along with length 0.
        if (location.Range1.Length != 0 || location.Range2.Length != 0) {
            request.Flags |= tbrkcfg::DATA_RANGES;
            request.Ranges[0] = location.Range1;
            request.Ranges[1] = location.Range2;
        }
    }
    const KvRelayBreakCondion& c = breakpoint.Condition;
    request.Action = breakpoint.Action;
    request.PassCount = c.PassCount;
    // Without a first operator neither the values nor the joining code are sent, but the pass
    // count above still is.
    if (c.Operator != 0) {
        request.Flags |= tbrkcfg::CONDITION;
        request.VarType = c.Variable.Type;
        request.VarArea = c.Variable.Area;
        request.VarAddress = c.Variable.Low;
        // Only the low word of each value is passed on, which matches the 32-bit check in
        // ParseConditionOperand.
        request.Values[0] = tbrkcfg::Value{c.Value1.Type, c.Value1.Area, c.Value1.Low, 0};
        request.Values[1] = tbrkcfg::Value{c.Value2.Type, c.Value2.Area, c.Value2.Low, 0};
        request.Operator = c.Operator;
        request.Join = c.JoiningCode;
    }
    if (location.Flags & KvTrapLocation::UseContext) {
        // Replaces the depth of 0 set above. The cap protects both the read from the call path and
        // the copy into the request, since MaxDepth is the request's own CONTEXT_MAX.
        const std::uint32_t depth = std::min<std::uint32_t>(breakpoint.Context.Count, KvInstanceContext::MaxDepth);
        request.ContextDepth = static_cast<BYTE>(depth);
        std::copy(breakpoint.Context.Addresses, breakpoint.Context.Addresses + depth, request.Context);
    }
    return request;
}
