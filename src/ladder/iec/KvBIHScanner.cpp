/*
 * Reads function, function block and program headers and turns each into a graphic part. ReadFile
 * calls ReadDeclaration until it yields nothing, adding each part with its variants and typed
 * copies; ReadInterface reads a single declaration from a text. Both share one Tokenizer, and the
 * methods hand over by its current token: a step that meets a token it cannot use gives it back
 * with Unread for the next step. Pins gather in Decls and part bits in PartFlags, which
 * ReadDeclaration clears before each declaration.
 */
#include "KvBIHScanner.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/win/AsciiText.h"

#include <cctype>
#include <utility>

namespace {

// The reader's texts in the message tables: the caption, then the errors (line, column).
constexpr int kCaption = 19726;
constexpr int kBadName = 19727, kBadFunctionType = 19728, kNoEnd = 19729, kNoOutputPin = 19730, kTooManyPins = 19731,
              kNegatedFalling = 19732, kNegatedRising = 19733;
constexpr int kBihCutMsg = 19723, kBihStrayWordMsg = 19724;

bool Same(const std::string& a, const char* b) { return platform::EqualsNoCase(a, b); }
// The cast matters for bytes above 127: isalpha is undefined for a negative char.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

struct Generic {
    KvIECTypeId id;
    std::vector<KvIECTypeId> concrete;
};

// The concrete types for which ReadFile makes a typed copy of a function with a generic result, in
// the order the copies are added. A function of type ANY_REAL gets two, one of ANY_NUM eleven.
const Generic kGenerics[] = {
    {itANY, {itBOOL, itSINT, itINT, itDINT, itLINT, itUSINT, itUINT, itUDINT, itULINT, itREAL, itLREAL,
             itTIME, itDATE, itTIME_OF_DAY, itDATE_AND_TIME, itSTRING, itBYTE, itWORD, itDWORD, itLWORD}},
    {itANY_NUM, {itSINT, itINT, itDINT, itLINT, itUSINT, itUINT, itUDINT, itULINT, itREAL, itLREAL, itTIME}},
    {itANY_REAL, {itREAL, itLREAL}},
    {itANY_INT, {itSINT, itINT, itDINT, itLINT, itUSINT, itUINT, itUDINT, itULINT}},
    {itANY_BIT, {itBOOL, itBYTE, itWORD, itDWORD, itLWORD}},
    {itANY_DATE, {itDATE, itTIME_OF_DAY, itDATE_AND_TIME}},
};

const char* EndKeyword(int partType) {
    return partType == lptFUNC ? "END_FUNCTION" : partType == lptFB ? "END_FUNCTION_BLOCK" : "END_PROGRAM";
}

} // namespace

KvBIHScanner::KvBIHScanner() {
    Tokenizer.SetSkipNewlines(true);
    Tokenizer.SetTrimCommentNewlines(true);
}

// Marks the place before every token, so the marked text that Report shows starts at the token
// read last.
KvIECTokenType KvBIHScanner::Next() {
    Tokenizer.SetMark();
    return Tokenizer.NextToken();
}

KvIECTokenType KvBIHScanner::NextSkipping(bool pragmas) {
    for (;;) {
        // The end of the input is returned like any other token, which keeps this loop finite.
        const KvIECTokenType t = Next();
        if (t == tkComment || t == tkEndOfLine || (pragmas && (t == tkPragma || t == tkEndPragma)))
            continue;
        return t;
    }
}

// Checks the token type as well, so a comment or symbol never passes for a keyword.
bool KvBIHScanner::IsKeyword(const char* keyword) const {
    return Tokenizer.GetTokenType() == tkIdentifier && Same(Tokenizer.GetTokenText(), keyword);
}

void KvBIHScanner::Report(int message) {
    // Tells ReadFile that the user has been informed, so it adds no message of its own.
    Reported = true;
    // The table's text names the line, then the column: its "%d" are replaced, never used as a format.
    std::string head = GetMsgStr(message);
    for (const std::int32_t value : {Tokenizer.GetLine(), Tokenizer.GetTokenColumn()})
        if (const auto at = head.find("%d"); at != std::string::npos)
            head.replace(at, 2, std::to_string(value));
    const std::string text = head + "\n\n------------------------------\nCurrent text:\n" +
                             Tokenizer.CurrentText(255) + "\n\n------------------------------\nBump text:\n" +
                             Tokenizer.MarkedText(255);
    ShowMessageBoxStr(0, text, MB_OK | MB_ICONERROR, GetMsgStr(kCaption));
}

// Returns the part type, or 0 when no declaration follows. A 0 at the plain end of the input
// leaves no trace; a block without its end sets EndedInBlock and an unexpected word sets
// StrayWord, from which ReadFile chooses its warning. Tokens other than identifiers are passed
// over.
int KvBIHScanner::FindPouKeyword() {
    for (;;) {
        const KvIECTokenType t = Next();
        if (t == tkEnd)
            return 0;
        if (t != tkIdentifier)
            continue;
        const char* skipTo = IsKeyword("TYPE") ? "END_TYPE" : IsKeyword("VAR_GLOBAL") ? "END_VAR" : nullptr;
        if (skipTo != nullptr) {
            // The contents are skipped unread. Either condition can stop the loop, so the token
            // type is tested again afterwards.
            while (Next() != tkEnd && !IsKeyword(skipTo)) {
            }
            if (Tokenizer.GetTokenType() == tkEnd) {
                EndedInBlock = skipTo;
                return 0;
            }
            continue;
        }
        if (IsKeyword("__DECL"))
            continue;
        if (IsKeyword("FUNCTION"))
            return lptFUNC;
        if (IsKeyword("FUNCTION_BLOCK"))
            return lptFB;
        if (IsKeyword("PROGRAM"))
            return lptPROG;
        StrayWord = Tokenizer.GetTokenText();
        StrayLine = static_cast<int>(Tokenizer.GetLine());
        return 0;
    }
}

bool KvBIHScanner::ReadName(std::string& name) {
    const KvIECTokenType t = NextSkipping(true);
    if (t == tkIdentifier) {
        name = Tokenizer.GetTokenText();
        return true;
    }
    if (t == tkSymbol && Tokenizer.GetTokenText() == "?") {
        name = "?";
        while (Tokenizer.CurrentText(1) == "?") {
            Next();
            name += '?';
        }
        return true;
    }
    Report(kBadName);
    return false;
}

// The type from the current token on: an identifier, or "PTR_TO" and one.
bool KvBIHScanner::ReadType(std::string& typeName, std::uint32_t& flags) {
    // Works on the token already read, so the caller must fetch it first; only after PTR_TO does
    // it read one itself.
    if (IsKeyword("PTR_TO")) {
        flags |= kPinPointer;
        NextSkipping(true);
    }
    if (Tokenizer.GetTokenType() != tkIdentifier)
        return false;
    typeName = Tokenizer.GetTokenText();
    return true;
}

void KvBIHScanner::ApplyPragma(const std::string& pragma, bool flagsOnly) {
    if (Same(pragma, "{@EXTENSIBLE}") || Same(pragma, "{@IL_EXTENSIBLE}"))
        PartFlags |= kPartExtensible;
    else if (Same(pragma, "{@FUNC_INSTR}"))
        PartFlags |= kPartFuncInstruction;
    else if (Same(pragma, "{@BOX_UNNAMED_PINS}"))
        PartFlags |= kPartUnnamedPins;
    else if (flagsOnly)
        return;
    else if (Same(pragma, "{@OPTIONAL_DEFERRED}"))
        WantDeferred = true;
    else if (Same(pragma, "{@OPTIONAL_NOT}"))
        WantNegated = true;
    else if (Same(pragma, "{@NEGATED}"))
        ResultNegated = true;
    else if (pragma.size() > 12 && platform::StartsWithNoCase(pragma, "{@BOX_SYMBOL")) {
        // Drops the 12 characters of the prefix and the closing brace: "{@BOX_SYMBOL:>=1}" has 17
        // characters, so 4 are kept, ":>=1", and the symbol is ">=1". The size test above keeps
        // size() - 13 from wrapping below zero.
        const std::string rest = platform::TrimBlanks(pragma.substr(12, pragma.size() - 13));
        if (!rest.empty() && rest[0] == ':')
            BoxSymbol = platform::TrimBlanks(rest.substr(1));
    }
}

bool KvBIHScanner::AddPin(const KvIECPinDecl& pin) {
    if (DeclCount >= kMaxPins) {
        Report(kTooManyPins);
        return false;
    }
    Decls[DeclCount++] = pin;
    return true;
}

// Reads one "names : type ;" from the current token on, so "A, B : BOOL;" adds two pins alike but
// for the name. EndsSections means the text does not fit and the token was given back, without a
// message; Error means the pins ran out, which AddPin has reported.
KvBIHScanner::Declaration KvBIHScanner::ReadOneDeclaration(std::uint32_t direction) {
    std::vector<std::string> names;
    for (;;) {
        const KvIECTokenType t = Tokenizer.GetTokenType();
        const std::string text = Tokenizer.GetTokenText();
        if (t == tkIdentifier) {
            names.push_back(text);
        } else if (t == tkSymbol && text == "?") {
            std::string name = text;
            while (Tokenizer.CurrentText(1) == "?") {
                Next();
                name += '?';
            }
            names.push_back(name);
        } else if (t == tkSymbol && text == "%" && IsLetter(Tokenizer.CurrentText(1)[0])) {
            // The percent sign and the word after it are two tokens but form one name.
            Next();
            names.push_back("%" + Tokenizer.GetTokenText());
        } else if (t == tkSymbol) {
            // Another symbol in the place of a name gives a pin with an empty name.
            names.emplace_back();
        } else {
            Unread();
            return Declaration::EndsSections;
        }
        NextSkipping(true);
        if (Tokenizer.GetTokenType() == tkSymbol && Tokenizer.GetTokenText() == ",") {
            NextSkipping(true);
            continue;
        }
        if (Tokenizer.GetTokenType() == tkSymbol && Tokenizer.GetTokenText() == ":")
            break;
        Unread();
        return Declaration::EndsSections;
    }
    KvIECPinDecl pin;
    pin.PinFlags = direction;
    for (;;) {
        const KvIECTokenType t = Next();
        if (t == tkComment)
            continue;
        if (t == tkPragma || t == tkEndPragma) {
            // Between the colon and the type only {@NEGATED} has an effect, and it applies to
            // every name of the declaration.
            if (Same(Tokenizer.GetTokenText(), "{@NEGATED}"))
                pin.PinFlags |= kPinNegated;
            continue;
        }
        break;
    }
    if (!ReadType(pin.TypeName, pin.PinFlags)) {
        Unread();
        return Declaration::EndsSections;
    }
    pin.TypeId = GetIECTypeId(pin.TypeName);
    NextSkipping(true);
    // An edge word is accepted after BOOL only; after another type it fails the semicolon test
    // below and ends the sections.
    if (pin.TypeId == itBOOL && (IsKeyword("F_EDGE") || IsKeyword("R_EDGE"))) {
        const bool falling = IsKeyword("F_EDGE");
        // Negation and the edges share the bits of kPinEdgeMask, so a negated pin cannot take an
        // edge as well.
        if ((pin.PinFlags & kPinEdgeMask) == kPinNegated)
            Report(falling ? kNegatedFalling : kNegatedRising); // the pin stays negated; reading goes on
        else
            pin.PinFlags |= falling ? kPinFallingEdge : kPinRisingEdge;
        NextSkipping(true);
    }
    if (Tokenizer.GetTokenType() != tkSymbol || Tokenizer.GetTokenText() != ";") {
        Unread();
        return Declaration::EndsSections;
    }
    // Only a comment that comes directly after the semicolon belongs to the pins; any other token
    // starts the next step and is given back.
    if (Next() == tkComment)
        pin.Comment = Tokenizer.GetTokenText();
    else
        Unread();
    // If the pins run out midway, the names already added stay in Decls, but ReadDeclaration then
    // returns no part.
    for (const std::string& name : names) {
        pin.Name = name;
        if (!AddPin(pin))
            return Declaration::Error;
    }
    return Declaration::Read;
}

KvIECTokenType KvBIHScanner::NextApplyingPragmas(bool flagsOnly) {
    for (;;) {
        const KvIECTokenType t = Next();
        if (t == tkComment)
            continue;
        if (t != tkPragma && t != tkEndPragma)
            return t;
        ApplyPragma(Tokenizer.GetTokenText(), flagsOnly);
    }
}

bool KvBIHScanner::ReadSection(std::uint32_t direction) {
    for (;;) {
        // Leaves the first token of the declaration current, which is where ReadOneDeclaration
        // starts.
        NextApplyingPragmas(true);
        if (IsKeyword("END_VAR"))
            return true;
        const Declaration d = ReadOneDeclaration(direction);
        // Failed tells an error from a plain end of the sections, since both return false here;
        // ReadSections turns it into its own result.
        if (d == Declaration::Error)
            Failed = true;
        if (d != Declaration::Read)
            return false;
    }
}

// False on an error (reported); otherwise the sections ended at the current place.
bool KvBIHScanner::ReadSections() {
    for (;;) {
        const KvIECTokenType t = Next();
        if (t == tkComment || (t == tkSymbol && Tokenizer.GetTokenText() == ";"))
            continue;
        std::uint32_t direction = 0;
        if (IsKeyword("VAR_INPUT"))
            direction = kPinInput;
        else if (IsKeyword("VAR_OUTPUT"))
            direction = kPinOutput;
        else if (IsKeyword("VAR_IN_OUT"))
            direction = kPinInOut;
        else if (IsKeyword("VAR") || IsKeyword("VAR_TEMP")) {
            const bool temp = IsKeyword("VAR_TEMP");
            // Files have their local variables skipped unparsed, while ReadInterface keeps them as
            // pins, with direction 0 or kPinTemp.
            if (SkipLocals) {
                while (Next() != tkEnd && !IsKeyword("END_VAR")) {
                }
                // True says only that nothing was reported; ReadDeclaration then finds the end
                // keyword missing.
                if (Tokenizer.GetTokenType() == tkEnd)
                    return true;
                continue;
            }
            direction = temp ? kPinTemp : 0;
        } else {
            Unread();
            return true;
        }
        if (!ReadSection(direction))
            return !Failed;
    }
}

// Returns the next part, owned by the caller, or null: without a message when FindPouKeyword found
// no declaration, otherwise after Report. The two flags are set only on success.
std::unique_ptr<KvIECGraphicPart> KvBIHScanner::ReadDeclaration(bool& wantNegated, bool& wantDeferred) {
    wantNegated = wantDeferred = false;
    DeclCount = 0;
    PartFlags = 0;
    WantNegated = WantDeferred = ResultNegated = Failed = false;
    BoxSymbol.clear();
    const int partType = FindPouKeyword();
    if (partType == 0)
        return nullptr;
    std::string name;
    if (!ReadName(name))
        return nullptr;
    std::string resultTypeName;
    std::uint32_t resultFlags = 0;
    if (partType == lptFUNC) {
        NextSkipping(true);
        // The comma operator reads the type's first token only once the colon has been seen, as in
        // "FUNCTION F : INT".
        if (Tokenizer.GetTokenType() != tkSymbol || Tokenizer.GetTokenText() != ":" ||
            (NextSkipping(true), !ReadType(resultTypeName, resultFlags))) {
            Report(kBadFunctionType);
            return nullptr;
        }
    }
    const KvIECTypeId resultId = partType == lptFUNC ? GetIECTypeId(resultTypeName) : itNotPrimitiveType;
    std::string comment;
    for (;;) {
        const KvIECTokenType t = Next();
        if (t == tkPragma || t == tkEndPragma)
            continue;
        if (t == tkComment)
            comment = Tokenizer.GetTokenText();
        else
            Unread();
        break;
    }
    if (!ReadSections())
        return nullptr;
    if (partType == lptFUNC) {
        // Must come before the result pin is added, as it counts declared pins only: a function
        // with a single one gets unnamed pins.
        if (DeclCount == 1)
            PartFlags |= kPartUnnamedPins;
        // The result needs a slot of its own, so a function can declare at most kMaxPins - 1 pins.
        if (DeclCount >= kMaxPins) {
            Report(kNoOutputPin);
            return nullptr;
        }
        KvIECPinDecl result;
        result.TypeName = resultTypeName;
        result.TypeId = resultId;
        result.PinFlags = kPinOutput;
        // The result goes in last; the negation below relies on finding it at DeclCount - 1.
        Decls[DeclCount++] = result;
    }
    // A function always has its result pin by now, so only a block or program can be empty here.
    if (DeclCount == 0) {
        Report(kNoEnd);
        return nullptr;
    }
    PartFlags |= kPartCRProcess;
    NextApplyingPragmas(false);
    Unread();
    std::uint32_t resultEdge = 0;
    if (partType == lptFUNC && ResultNegated) {
        resultEdge = kPinNegated;
        Decls[DeclCount - 1].PinFlags = (Decls[DeclCount - 1].PinFlags & ~kPinEdgeMask) | kPinNegated;
    }
    if (RequireEndKeyword) {
        NextSkipping(true);
        if (!IsKeyword(EndKeyword(partType))) {
            Report(kNoEnd);
            return nullptr;
        }
    }
    if (Same(name, "MUX"))
        PartFlags = (PartFlags & ~kPartExtensible) | kPartExtensibleParamList;
    wantNegated = WantNegated;
    wantDeferred = WantDeferred;
    return std::make_unique<KvIECGraphicPart>(partType, name, Decls, DeclCount, BoxSymbol, comment, PartFlags,
                                              resultEdge, resultId, resultTypeName);
}

// Returns the number of parts added, variants and typed copies included, or 0 when the file cannot
// be loaded. Parts added before an error stay added and counted.
int KvBIHScanner::ReadFile(const std::string& path) {
    RequireEndKeyword = SkipLocals = true;
    if (Tokenizer.LoadFile(path) != 0)
        return 0;
    int count = 0;
    // These describe the whole file, so they are cleared here and not with each declaration.
    EndedInBlock = nullptr;
    Reported = false;
    StrayWord.clear();
    for (;;) {
        bool wantNegated = false, wantDeferred = false;
        std::unique_ptr<KvIECGraphicPart> part = ReadDeclaration(wantNegated, wantDeferred);
        if (!part) {
            // The end of the file inside a type or global block (a file cut short), or a file whose first
            // word is no declaration (damage, or no headers file), would otherwise end the reading
            // without a word. An error reported on its own has ended it already.
            // A word after parts ends the file as written (a configuration may follow); before any, the
            // file is no headers file.
            if (!Reported && (EndedInBlock || (!StrayWord.empty() && count == 0))) {
                std::string text = GetMsgStrWith(EndedInBlock ? kBihCutMsg : kBihStrayWordMsg, path);
                const std::string values[] = {EndedInBlock ? EndedInBlock : StrayWord, std::to_string(StrayLine)};
                for (const std::string& value : values)
                    if (const auto at = text.find("%s"); at != std::string::npos)
                        text.replace(at, 2, value);
                ShowMessageBoxStr(0, text, MB_OK | MB_ICONWARNING, GetMsgStr(kCaption));
            }
            break;
        }
        // Variants and typed copies come from the declaration read, whether or not its name was known.
        const KvIECGraphicPart base(*part);
        // The pointer is empty after this move, so everything below works from base.
        AddIECGraphicPart(std::move(part));
        ++count;
        auto add = [&](std::unique_ptr<KvIECGraphicPart> copy) {
            // The copy's name, and for typed copies its symbol and types, were changed before
            // this, so the box is sized for the final contents.
            copy->ApplyBoxSizing();
            AddIECGraphicPart(std::move(copy));
            ++count;
        };
        auto variant = [&](const char* suffix, std::uint32_t flags) {
            auto copy = std::make_unique<KvIECGraphicPart>(base);
            copy->Name += suffix;
            copy->Flags |= flags;
            add(std::move(copy));
        };
        if (wantNegated)
            variant("N", kPartNegated);
        if (wantDeferred)
            variant("(", kPartDeferred);
        if (wantNegated && wantDeferred)
            variant("N(", kPartNegated | kPartDeferred);
        if (base.PartType != lptFUNC)
            continue;
        // Typed copies come from base, not from the variants, so there is none of a negated or
        // deferred form. A result type that is not in the table yields none.
        for (const Generic& generic : kGenerics) {
            if (generic.id != base.TypeId)
                continue;
            for (KvIECTypeId concrete : generic.concrete) {
                auto copy = std::make_unique<KvIECGraphicPart>(base);
                copy->Name += "_" + platform::LowerAscii(GetIECTypeName(concrete));
                copy->BoxSymbol.clear();
                copy->TypeId = concrete;
                copy->TypeName = GetIECTypeName(concrete);
                // Only pins of the function's own generic type become concrete; a pin declared INT
                // in an ANY_NUM function stays INT.
                for (KvIECElement& pin : copy->Pins)
                    if (pin.TypeId == generic.id) {
                        pin.TypeId = concrete;
                        pin.TypeName = copy->TypeName;
                    }
                add(std::move(copy));
            }
        }
    }
    return count;
}

std::unique_ptr<KvIECGraphicPart> KvBIHScanner::ReadInterface(const std::string& text) {
    // The text may stop after its sections, and local variables count as pins. Both settings
    // return to those for files afterwards, whether or not a part was read.
    RequireEndKeyword = SkipLocals = false;
    Tokenizer.LoadText(text);
    bool wantNegated = false, wantDeferred = false;
    std::unique_ptr<KvIECGraphicPart> part = ReadDeclaration(wantNegated, wantDeferred);
    RequireEndKeyword = SkipLocals = true;
    return part;
}
