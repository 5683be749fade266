/*
 * Formats the known IEC parts and their pins as readable lines. IECPartListLines walks the
 * collection and puts each part line before the lines of its pins; both kinds begin with the same
 * head of name, part type and type, followed by the flags that are set and the comment. Values
 * outside the known ranges are shown as an error text instead of being used for a name lookup.
 */
#include "KvIECPartListText.h"

#include "KvIECGraphicPart.h"

namespace {

constexpr const char* kBadName = "!!! Error !!!";

// The range is checked first, so that GetLadderPartTypeName is asked for known part types alone.
std::string PartTypeName(std::int32_t type) {
    return type >= lptUnknown && type <= lptPin ? GetLadderPartTypeName(type) : kBadName;
}

// The ids listed here get their names from this switch; the others go to GetIECTypeName if they
// lie above itNotPrimitiveType and not beyond itANY.
std::string TypeIdName(std::int32_t id) {
    switch (id) {
    case itNotPrimitiveType: return "NotPrimitiveType";
    case itTIME_OF_DAY: return "TOD";
    case itDATE_AND_TIME: return "DT";
    case itANY_DATE: return "ANY_DATE";
    default: return id > itNotPrimitiveType && id <= itANY ? GetIECTypeName(id) : kBadName;
    }
}

std::string Head(const KvIECElement& e) {
    return e.Name + " -" + PartTypeName(e.PartType) + "- type=" + e.TypeName + " (tid=" + TypeIdName(e.TypeId) + ")";
}

// An empty comment adds nothing, not even the comment brackets.
std::string CommentText(const std::string& comment) { return comment.empty() ? "" : " (* " + comment + " *)"; }

} // namespace

std::string IECPartLine(int index, const KvIECGraphicPart& part) {
    std::string line = std::to_string(index) + ": " + Head(part);
    if (!part.BoxSymbol.empty())
        line += " \"" + part.BoxSymbol + "\"";
    const std::uint32_t f = part.Flags;
    if (f & kPartFuncInstruction)
        line += " FuncInstruction";
    if (IsBoxPart(part.PartType))
        line += " Box";
    if (f & kPartDoubleWidthBox)
        line += " DoubleWidthBox";
    line += " TextWidth=" + std::to_string(part.TextLines);
    // The order of this table is the order of the words in the line, whatever the bit values are.
    static constexpr std::pair<std::uint32_t, const char*> kFlags[] = {
        {kPartNegated, " Negated"},       {kPartConditional, " Conditional"},
        {kPartRJustif, " RJustif"},       {kPartExtensible, " Extensible"},
        {kPartExtensibleParamList, " ExtensibleParamList"}, {kPartDeferred, " Deferred"},
        {kPartUnnamedPins, " UnnamedPins"}, {kPartNoOperand, " NoOperand"}};
    for (const auto& [bit, text] : kFlags)
        if (f & bit)
            line += text;
    // The masked field, shifted down by 8 bits, is the index here, so the names must stay in the
    // order of the field values 0 to 3.
    static constexpr const char* kCR[] = {"Unchanged", "Create", "Process", "Undef"};
    line += std::string(" CR=") + kCR[(f & kPartCRMask) >> 8];
    return line + CommentText(part.Comment);
}

std::string IECPinLine(int index, const KvIECElement& pin) {
    std::string line = "    " + std::to_string(index) + ": " + Head(pin) + " TextLines=" + std::to_string(pin.TextLines);
    const std::uint32_t f = pin.PinFlags;
    // The direction is compared as a whole field, not bit by bit: a pin with none of the three
    // values gets the error text.
    switch (f & kPinDirectionMask) {
    case kPinInput: line += " VAR_IN"; break;
    case kPinOutput: line += " VAR_OUT"; break;
    case kPinInOut: line += " VAR_IN_OUT"; break;
    default: line += "!!! Errror - wrong pin type !!!"; break;
    }
    if (f & kPinConst)
        line += " CONST";
    if (f & kPinRetain)
        line += " RETAIN";
    // One field again, so a pin shows at most one of these words, and none when the field holds
    // another value.
    switch (f & kPinEdgeMask) {
    case kPinFallingEdge: line += " F_EDGE"; break;
    case kPinRisingEdge: line += " R_EDGE"; break;
    case kPinNegated: line += " NEGATED"; break;
    default: break;
    }
    if (f & kPinReadOnly)
        line += " READ_ONLY";
    if (f & kPinReadWrite)
        line += " READ_WRITE";
    if (f & kPinPointer)
        line += " PTR_TO";
    return line + CommentText(pin.Comment);
}

std::vector<std::string> IECPartListLines(const KvIECGraphicPartCollection* parts) {
    std::vector<std::string> lines;
    if (!parts)
        return lines;
    for (int i = 0; i < parts->GetCount(); ++i) {
        const KvIECGraphicPart& part = *(*parts)[i];
        lines.push_back(IECPartLine(i, part));
        // Bounded by PinCount and by the size of Pins, so that a count larger than the stored list
        // does not read past it. Pin numbers start at 0 again for each part.
        for (int p = 0; p < part.PinCount && p < static_cast<int>(part.Pins.size()); ++p)
            lines.push_back(IECPinLine(p, part.Pins[static_cast<std::size_t>(p)]));
    }
    return lines;
}
