/*
 * Builds and searches the process-wide list of ladder parts and works out how many text rows and
 * what width each box needs. The list has a fixed order: boolean operators, further built-ins, the
 * parts of the built-in header file, then those of the current header file. OperatorGroupEnd and
 * BuiltInCount mark the borders, and searching, adding and unloading depend on them.
 * LoadIECGraphicParts has to run first; until then lookups give null and additions are refused.
 * The type tables and range tests rest on the numeric order of the enums.
 */
#include "KvIECGraphicPart.h"

#include "KvBIHScanner.h"
#include "kvutils/KvPathMacros.h"
#include "platform/win/AsciiText.h"
#include "projects/KvProjectLibraries.h"

#include <algorithm>

namespace {

struct TypeName {
    const char* name;
    KvIECTypeId id;
};

// GetIECTypeName indexes this table by id, so the rows up to ANY must stay in enum order. The
// aliases TOD and DT come after them and are reached only by the name search.
const TypeName kTypeNames[] = {
    {"NotPrimitiveType", itNotPrimitiveType}, {"BOOL", itBOOL}, {"SINT", itSINT}, {"INT", itINT},
    {"DINT", itDINT}, {"LINT", itLINT}, {"USINT", itUSINT}, {"UINT", itUINT}, {"UDINT", itUDINT},
    {"ULINT", itULINT}, {"ANY_INT", itANY_INT}, {"REAL", itREAL}, {"LREAL", itLREAL},
    {"ANY_REAL", itANY_REAL}, {"ANY_NUM", itANY_NUM}, {"TIME", itTIME}, {"DATE", itDATE},
    {"TIME_OF_DAY", itTIME_OF_DAY}, {"DATE_AND_TIME", itDATE_AND_TIME}, {"ANY_DATE", itANY_DATE},
    {"STRING", itSTRING}, {"BYTE", itBYTE}, {"WORD", itWORD}, {"DWORD", itDWORD}, {"LWORD", itLWORD},
    {"ANY_BIT", itANY_BIT}, {"LABEL", itLABEL}, {"ANY", itANY}, {"TOD", itTIME_OF_DAY},
    {"DT", itDATE_AND_TIME},
};

const char* const kPartTypeNames[] = {
    "lptUnknown", "lptLD", "lptAND", "lptOR", "lptST", "lptSET", "lptRES", "lptDEFERED_LADDER_AND",
    "lptDEFERED_LADDER_OR", "lptDEFERED_BOX", "lptDEFERED_END", "lptFB_STORE", "lptJMP", "lptJMPC",
    "lptCAL", "lptCALC", "lptRET", "lptRETC", "lptFUNC", "lptFB", "lptPROG", "lptPin",
};

struct BuiltIn {
    const char* name;
    KvLadderPartType type;
    std::uint32_t flags;
    KvIECTypeId typeId;
    const char* typeName;
};

// These parts lie before OperatorGroupEnd, so a search finds them only with fromStart. ST is also
// in the next table: from the start it finds the boolean lptST, otherwise lptFB_STORE.
const BuiltIn kGroupA[] = {
    {"LD_BOOL", lptLD, 0x100, itBOOL, "bool"},   {"LDN_BOOL", lptLD, 0x101, itBOOL, "bool"},
    {"AND", lptAND, 0x200, itBOOL, "bool"},      {"ANDN", lptAND, 0x201, itBOOL, "bool"},
    {"OR", lptOR, 0x200, itBOOL, "bool"},        {"ORN", lptOR, 0x201, itBOOL, "bool"},
    {"ST", lptST, 0x004, itBOOL, "bool"},        {"STN", lptST, 0x005, itBOOL, "bool"},
    {"SET", lptSET, 0x004, itBOOL, "bool"},      {"RES", lptRES, 0x004, itBOOL, "bool"},
    {"AND(", lptDEFERED_LADDER_AND, 0x220, itBOOL, "bool"},
    {"ANDN(", lptDEFERED_LADDER_AND, 0x221, itBOOL, "bool"},
    {"OR(", lptDEFERED_LADDER_OR, 0x220, itBOOL, "bool"},
    {"ORN(", lptDEFERED_LADDER_OR, 0x221, itBOOL, "bool"},
};

const BuiltIn kGroupsBC[] = {
    {"ST", lptFB_STORE, 0x004, itANY, ""},       {")", lptDEFERED_END, 0x200, itANY_NUM, ""},
    {"__LD_DEFAULT", lptLD, 0x100, itANY, ""},   {"__CR_TEST", lptOR, 0x1200, itANY, ""},
    {"CAL", lptCAL, 0x1200, itBOOL, "bool"},     {"RET", lptRET, 0xB00, itBOOL, "bool"},
    {"RETC", lptRETC, 0x006, itBOOL, "bool"},    {"JMP", lptJMP, 0x300, itBOOL, "bool"},
    {"JMPC", lptJMPC, 0x006, itBOOL, "bool"},
};

KvIECGraphicPartCollection*& ThePartList() {
    static KvIECGraphicPartCollection* list = nullptr;
    return list;
}

void AppendBuiltIns(KvIECGraphicPartCollection& list, const BuiltIn* begin, const BuiltIn* end) {
    // Uses Add directly because AddIECGraphicPart would drop a part whose name is already known.
    // The null declarations are never read, as the count is 0.
    for (const BuiltIn* b = begin; b != end; ++b)
        list.Add(new KvIECGraphicPart(b->type, b->name, nullptr, 0, "", "", b->flags, 0, b->typeId, b->typeName));
}

} // namespace

KvIECTypeId GetIECTypeId(const std::string& name) {
    for (const TypeName& t : kTypeNames)
        if (t.id != itNotPrimitiveType && platform::EqualsNoCase(t.name, name))
            return t.id;
    return itNotPrimitiveType;
}

const char* GetIECTypeName(std::int32_t id) {
    return id > 0 && id <= itANY ? kTypeNames[id].name : kTypeNames[0].name;
}

// The test runs one way: a DINT satisfies a wanted ANY_INT, but an ANY_INT does not satisfy a
// wanted DINT. TIME lies just before the date range and so is no ANY_DATE.
bool IsTypeCompatible(std::int32_t had, std::int32_t wanted) {
    if (had == wanted || wanted == itANY)
        return true;
    switch (wanted) {
    case itANY_BIT:
        return had == itBOOL || (had >= itBYTE && had <= itLWORD);
    case itANY_INT:
        return had >= itSINT && had <= itANY_INT;
    case itANY_NUM:
        return (had >= itSINT && had <= itANY_INT) || (had >= itREAL && had <= itANY_REAL);
    case itANY_REAL:
        return had >= itREAL && had <= itANY_REAL;
    case itANY_DATE:
        return had >= itDATE && had <= itANY_DATE;
    default:
        return false;
    }
}

const char* GetLadderPartTypeName(std::int32_t type) {
    return type >= 0 && type <= lptPin ? kPartTypeNames[type] : kPartTypeNames[0];
}

bool IsContactOrCoil(std::int32_t type) { return type >= lptLD && type <= lptRES; }
bool IsBoxPart(std::int32_t type) { return type >= lptFUNC && type <= lptPROG; }
bool HasOperandRows(std::int32_t type) {
    return IsContactOrCoil(type) || type == lptJMPC || type == lptFB || type == lptPROG;
}

KvIECElement::KvIECElement(const KvIECPinDecl& decl)
    : Name(decl.Name), TypeName(decl.TypeName), TypeId(decl.TypeId), PinFlags(decl.PinFlags),
      Comment(decl.Comment) {}

KvIECGraphicPart::KvIECGraphicPart(std::int32_t partType, const std::string& name, const KvIECPinDecl* decls,
                                   int count, const std::string& boxSymbol, const std::string& comment,
                                   std::uint32_t flags, std::uint32_t resultFlags, std::int32_t resultTypeId,
                                   const std::string& resultTypeName)
    : Flags(flags), BoxSymbol(boxSymbol) {
    Name = name;
    TypeName = resultTypeName;
    TypeId = resultTypeId;
    PinFlags = resultFlags;
    Comment = comment;
    PartType = partType;
    // One pass per direction groups the pins and keeps their declared order within a group;
    // declarations without a direction are dropped. The whole mask is compared because an in-out
    // has both the input and the output bit set.
    for (std::uint32_t direction : {kPinInput, kPinOutput, kPinInOut}) {
        for (int i = 0; i < count; ++i)
            if ((decls[i].PinFlags & kPinDirectionMask) == direction)
                Pins.emplace_back(decls[i]);
        // The count being set is still 0 here, so the subtraction leaves this pass's pins: sizes
        // 2, 3 and 4 after the passes give 2 inputs, 1 output and 1 in-out.
        const auto n = static_cast<std::int32_t>(Pins.size()) - InputCount - OutputCount - InOutCount;
        (direction == kPinInput ? InputCount : direction == kPinOutput ? OutputCount : InOutCount) = n;
    }
    PinCount = static_cast<std::int32_t>(Pins.size());
    ApplyBoxSizing();
}

KvIECGraphicPart::KvIECGraphicPart(const KvIECGraphicPart& other)
    : KvIECElement(other), Flags(other.Flags), BoxSymbol(other.BoxSymbol), PinCount(other.PinCount),
      Pins(other.Pins), InputCount(other.InputCount), OutputCount(other.OutputCount),
      InOutCount(other.InOutCount) {
    ApplyBoxSizing();
}

void KvIECGraphicPart::ApplyBoxSizing() {
    if (!IsBoxPart(PartType))
        return;
    const bool unnamed = Flags & kPartUnnamedPins;
    std::size_t longestPin = 0;
    if (!unnamed)
        for (const KvIECElement& pin : Pins)
            longestPin = std::max(longestPin, pin.Name.size());
    // The limits are what a single-width box holds in one row: 9 characters for a pin, 13 - 2 = 11
    // for the name. The flag must be set before the rows are counted, since BoxWidth and
    // PinNameWidth read it. It is never cleared here, so a box stays wide after a shorter rename.
    if (longestPin > 9 || Name.size() > 11)
        Flags |= kPartDoubleWidthBox;
    TextLines = ElementTextRows(Name, BoxWidth() - 2);
    for (KvIECElement& pin : Pins)
        pin.TextLines = unnamed ? 1 : ElementTextRows(pin.Name, PinNameWidth());
}

int ElementTextRows(const std::string& text, int width) {
    if (text.empty() || width <= 0)
        return 1;
    // Rounds up: 23 characters in a width of 11 give (23 + 10) / 11 = 3 rows.
    return static_cast<int>((text.size() + static_cast<std::size_t>(width) - 1) / static_cast<std::size_t>(width));
}

int OperandTextRows(const KvIECGraphicPart& part, const std::string& text) {
    return ElementTextRows(text, part.BoxWidth() - 2);
}

std::string WrapIECComment(const std::string& text) {
    std::string s = text;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    // Each search restarts at the beginning, so a delimiter formed by an erasure is removed too.
    for (const char* delimiter : {"(*", "*)"})
        for (std::size_t p; (p = s.find(delimiter)) != std::string::npos;)
            s.erase(p, 2);
    std::size_t lead = 0;
    while (lead < s.size() && (s[lead] == '\r' || s[lead] == '\n'))
        ++lead;
    // Only line breaks are cut from the front; leading blanks stay as indentation.
    s.erase(0, lead);
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n') {
            if (out.empty() || out.back() != '\r')
                out += '\r';
            out += '\n';
            column = 0;
            continue;
        }
        // A CR of a CR LF pair is no character of the line.
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out += c;
            continue;
        }
        // The break is added only when a 79th character follows, so a line of exactly 78 gets no
        // empty line after it. 80 characters become 78 and 2, even within a word.
        if (column == 78) {
            out += "\r\n";
            column = 0;
        }
        out += c;
        ++column;
    }
    return out;
}

KvIECGraphicPartCollection* TheIECGraphicParts() { return ThePartList(); }

KvIECGraphicPart* FindIECGraphicPart(const std::string& name, bool fromStart, std::int32_t wantedType,
                                     const KvIECGraphicPart* afterPart) {
    KvIECGraphicPartCollection* list = ThePartList();
    if (list == nullptr)
        return nullptr;
    int start = fromStart ? 0 : list->OperatorGroupEnd;
    // afterPart overrides fromStart. Passing the last match back in steps through parts of the
    // same name, such as typed copies; a part that is not in the list ends the search.
    if (afterPart != nullptr) {
        const int at = list->IndexOf(afterPart);
        if (at < 0)
            return nullptr;
        start = at + 1;
    }
    for (int i = start; i < list->GetCount(); ++i) {
        KvIECGraphicPart* part = (*list)[i];
        if (platform::EqualsNoCase(part->Name, name) && IsTypeCompatible(part->TypeId, wantedType))
            return part;
    }
    return nullptr;
}

int AddIECGraphicPart(std::unique_ptr<KvIECGraphicPart> part) {
    KvIECGraphicPartCollection* list = ThePartList();
    if (list == nullptr || part == nullptr)
        return -1;
    // The search skips the operator group, so a header function may share a name such as AND with
    // an operator. Among the later parts the first of a name wins, whatever its type.
    if (KvIECGraphicPart* known = FindIECGraphicPart(part->Name, false, itANY))
        return list->IndexOf(known);
    return list->Add(part.release());
}

int LoadIECGraphicParts(const char* headersFile) {
    KvIECGraphicPartCollection*& list = ThePartList();
    if (list == nullptr) {
        // The list is stored before the file is read, because the scanner adds its parts to this
        // same list.
        list = new KvIECGraphicPartCollection;
        AppendBuiltIns(*list, std::begin(kGroupA), std::end(kGroupA));
        list->OperatorGroupEnd = list->GetCount();
        AppendBuiltIns(*list, std::begin(kGroupsBC), std::end(kGroupsBC));
        std::string system;
        GetSystemFolderPath(system);
        KvBIHScanner().ReadFile(system + "BuiltInHeaders.bih");
        // Taken after the built-in header file, so that its parts survive later reloads.
        list->BuiltInCount = list->GetCount();
    } else {
        FreeIECGraphicParts(false);
    }
    if (headersFile == nullptr)
        return list->BuiltInCount;
    return KvBIHScanner().ReadFile(headersFile) + list->BuiltInCount;
}

void FreeIECGraphicParts(bool all) {
    KvIECGraphicPartCollection*& list = ThePartList();
    if (list == nullptr)
        return;
    if (all) {
        delete list;
        list = nullptr;
        return;
    }
    // Deleting from the end leaves the indexes of the built-in parts unchanged; an index of a
    // header file's part is no longer valid afterwards.
    while (list->GetCount() > list->BuiltInCount)
        list->DeleteAt(list->GetCount() - 1);
}

void InstallIecGraphicPartsHooks() {
    SetIecGraphicPartsHooks({[](bool all) { FreeIECGraphicParts(all); },
                             [](const char* headers) { LoadIECGraphicParts(headers); }});
}
