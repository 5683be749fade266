/*
 * Scans one line at a time into coloured tokens for the assembler and the two IEC languages.
 * SetLine stores the line, and Next dispatches on a token's first character to a scanner, which
 * sets fTokenID and moves fRun behind the token; fRange carries an open block comment into the
 * following line. Identifiers are looked up by a hash in the keyword rows of the language given to
 * the constructor. The colours are one set of attributes shared by the instances, made by the
 * first of them and painted from SynHiSettings by UpdateAttributes.
 */
#include "TSynTarnBaseSyn.h"

#include <memory>

namespace {

// The 22 class-wide attributes in the order they are made; the Alt ones follow the plain ones.
enum AttributeIndex {
    aNumber,
    aComment,
    aHashKeywords,
    aIdentifier,
    aKey,
    aTypeKey,
    aAbsOperand,
    aOperatorKeys,
    aSpace,
    aString,
    aProhibited,
    // Also the distance from a plain attribute to its Alt twin: aComment is 1, its twin 12. A new
    // attribute goes in before this and needs a name in both halves of the name table.
    kPlainCount,
    kAttributeCount = 2 * kPlainCount,
    aNone = -1,
};

constexpr const char* kAttributeNames[kAttributeCount] = {
    "BinNumber",
    SYNS_AttrComment,
    "HashKeywords",
    SYNS_AttrIdentifier,
    SYNS_AttrReservedWord,
    "TypeKey",
    "AbsOperand",
    "OperatorKeys",
    SYNS_AttrSpace,
    SYNS_AttrString,
    "ProhibitedOperand",
    "AltBinNumber",
    "AltAttrComment",
    "AttrHashKeywords", // the stored name has no "Alt"
    "AltAttrIdentifier",
    "AltAttrReservedWord",
    "AltAttrTypeKey",
    "AltAttrAbsOperand",
    "AltAttrOperatorKeys",
    "AltAttrSpace",
    "AltAttrString",
    "AltAttrProhibitedOperand",
};

// The plain attribute of each token kind.
constexpr int kKindAttribute[19] = {
    aNumber,       // tkBinNumber
    aComment,      // tkComment
    aNumber,       // tkDecNumber
    aNumber,       // tkFloatNumber
    aHashKeywords, // tkHashKeyword
    aNumber,       // tkOctNumber
    aNumber,       // tkHexNumber
    aIdentifier,   // tkIdentifier
    aAbsOperand,   // tkAbsOperand
    aKey,          // tkKey
    aTypeKey,      // tkTypeKey
    aHashKeywords, // tkProprietary
    aNone,         // tkNull
    aNone,         // 13
    aOperatorKeys, // tkOperatorKey
    aSpace,        // tkSpace
    aString,       // tkString
    aProhibited,   // tkProhibitedOperand
    aIdentifier,   // tkUnknown
};

// The element each attribute is painted from, in the order UpdateAttributes takes them.
constexpr std::pair<int, SynHiElement> kPainted[] = {
    {aNumber, SynHiElement::BinNumber},       {aComment, SynHiElement::Comment},
    {aHashKeywords, SynHiElement::HashKeywords}, {aIdentifier, SynHiElement::Identifier},
    {aKey, SynHiElement::Key},                {aTypeKey, SynHiElement::TypeKey},
    {aAbsOperand, SynHiElement::AbsOperand},  {aOperatorKeys, SynHiElement::OperatorKeys},
    {aString, SynHiElement::String},          {aProhibited, SynHiElement::ProhibitedOperand},
};

// Made by the first instance, kept to the end of the process so that they outlive every instance.
std::unique_ptr<TSynHighlighterAttributes>* Storage() {
    static std::unique_ptr<TSynHighlighterAttributes> attributes[kAttributeCount];
    return attributes;
}

// Also null for every index until the first instance has filled the storage.
TSynHighlighterAttributes* Attribute(int index) {
    return index == aNone ? nullptr : Storage()[index].get();
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Loops that run to the end of a line stop only on this test, so a read beyond the last character
// has to give 0.
bool IsLineEnd(unsigned char c) { return c == 0 || c == '\r' || c == '\n'; }
bool EndsNumber(unsigned char c) { return c == 0 || IsHighlighterNumberDelimiter(c); }
bool OneOf(unsigned char c, std::string_view set) {
    return c != 0 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Underscores pass in binary numbers only. An unsupported base accepts any character, so
// ScanHashNumbers takes "7#19z" up to the next delimiter as one token and calls it an identifier.
bool IsDigitOfBase(unsigned char c, int base) {
    switch (base) {
    case 2: return c == '0' || c == '1' || c == '_';
    case 8: return c >= '0' && c <= '7';
    case 10: return IsDigit(c);
    case 16: return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    default: return true;
    }
}

} // namespace

TSynHiSettings TSynHiSettings::Defaults() {
    TSynHiSettings s;
    constexpr TColor kFuchsia = 0xFF00FF;
    s[SynHiElement::BinNumber] = {kFuchsia};
    s[SynHiElement::Comment] = {clGreen};
    s[SynHiElement::DecNumber] = {kFuchsia};
    s[SynHiElement::FloatNumber] = {kFuchsia};
    s[SynHiElement::HashKeywords] = {clOlive};
    s[SynHiElement::HexNumber] = {kFuchsia};
    s[SynHiElement::OctNumber] = {kFuchsia};
    s[SynHiElement::Identifier] = {clBlack};
    // A TColor keeps blue in its high byte and red in its low one, so this is blue and 0x0000FF
    // below is red.
    s[SynHiElement::Key] = {0xFF0000};
    s[SynHiElement::TypeKey] = {clBlack, true};
    s[SynHiElement::AbsOperand] = {clNavy, true};
    s[SynHiElement::OperatorKeys] = {clMaroon};
    s[SynHiElement::String] = {clTeal};
    s[SynHiElement::ProhibitedOperand] = {0x0000FF, true};
    s.ProhibitedBackground = 0x00FF00;
    s.AltBackground = 0xF0F0F0;
    return s;
}

// One writable set for the whole process. A change to it reaches no attribute until
// UpdateAttributes runs.
TSynHiSettings& SynHiSettings() {
    static TSynHiSettings settings = TSynHiSettings::Defaults();
    return settings;
}

TSynTarnBaseSyn::TSynTarnBaseSyn(const KvHighlighterLanguage& language, std::string& sample)
    : DefaultFilter(language.defaultFilter), language_(language), sample_(sample) {
    std::unique_ptr<TSynHighlighterAttributes>* attributes = Storage();
    // Slot 0 is filled first and stands for the whole set. UpdateAttributes has to wait until the
    // loop is done, because it writes to the Alt half as well.
    if (!attributes[0]) {
        for (int i = 0; i < kAttributeCount; ++i) {
            attributes[i] = std::make_unique<TSynHighlighterAttributes>(kAttributeNames[i]);
            AddAttribute(attributes[i].get());
        }
        UpdateAttributes();
    }
    fIdentFuncTable = &HighlighterCharValues();
    // Holds only until the derived constructor calls MakeMethodTables. With this table alone even
    // the 0 at a line's end would be an unknown character, and GetEol would never become true.
    for (ProcPtr& proc : fProcTable)
        proc = &TSynTarnBaseSyn::UnknownProc;
    fRange = rsNormal;
}

TSynTarnBaseSyn::~TSynTarnBaseSyn() = default;

// The dispatch by first character; the assembler reads "#", "$", "%" and ";" its own way, the IEC
// languages "%", "(", "/" and "{".
void TSynTarnBaseSyn::MakeMethodTables(bool assembler) {
    // The order of the tests matters: 0, line feed and carriage return must be caught before the
    // general test for values up to 32. Whatever matches nothing, such as "=" or a byte above 127,
    // becomes an unknown token of one character.
    for (int c = 0; c < 256; ++c) {
        ProcPtr proc = &TSynTarnBaseSyn::UnknownProc;
        const auto ch = static_cast<unsigned char>(c);
        if (c == 0)
            proc = &TSynTarnBaseSyn::NullProc;
        else if (c == '\n')
            proc = &TSynTarnBaseSyn::LFProc;
        else if (c == '\r')
            proc = &TSynTarnBaseSyn::CRProc;
        else if (c <= 32)
            proc = &TSynTarnBaseSyn::SpaceProc;
        else if (c == '"')
            proc = &TSynTarnBaseSyn::StringDblQuoteOpenProc;
        else if (c == '\'')
            proc = &TSynTarnBaseSyn::StringOpenProc;
        else if (OneOf(ch, "+-.") || IsDigit(ch))
            proc = &TSynTarnBaseSyn::DecNumberProc;
        else if (c == '@' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            proc = &TSynTarnBaseSyn::IdentProc;
        else if (assembler && c == '#')
            proc = &TSynTarnBaseSyn::BeginsHashProc;
        else if (assembler && c == '$')
            proc = &TSynTarnBaseSyn::HexNumberProc;
        else if (c == '%')
            proc = assembler ? &TSynTarnBaseSyn::BinNumberProc : &TSynTarnBaseSyn::AbsOperandProc;
        else if (assembler && c == ';')
            proc = &TSynTarnBaseSyn::TarnCommentOpenProc;
        else if (!assembler && c == '(')
            proc = &TSynTarnBaseSyn::IECCommentOpenProc;
        else if (!assembler && c == '/')
            proc = &TSynTarnBaseSyn::IECLineCommentOpenProc;
        else if (!assembler && c == '{')
            proc = &TSynTarnBaseSyn::IECProprietaryOpenProc;
        fProcTable[static_cast<std::size_t>(c)] = proc;
    }
}

// --- the protocol ---------------------------------------------------------------------------------

void TSynTarnBaseSyn::SetLine(std::string_view line, int lineNumber) {
    // fRange is deliberately not touched, so a comment left open by the line before goes on.
    // Whoever starts at another line has to set the range first.
    fLine = line;
    fLineNumber = lineNumber;
    fRun = 0;
    Next();
}

// An open comment or directive takes precedence over the character table, since its text may begin
// with any character.
void TSynTarnBaseSyn::Next() {
    fTokenPos = fRun;
    if (fRange == rsIECComment) {
        IECCommentProc();
        return;
    }
    if (fRange == rsProprietary) {
        IECProprietaryProc();
        return;
    }
    // Drops the ranges that do not outlive their token, such as rsString after an unclosed string
    // or those of the line comments.
    fRange = rsNormal;
    (this->*fProcTable[At(fRun)])();
}

// NullProc does not move fRun, so once this is true further calls of Next stay at the end with an
// empty token.
bool TSynTarnBaseSyn::GetEol() { return fTokenID == tkNull; }

std::string TSynTarnBaseSyn::GetToken() {
    return std::string(fLine.substr(static_cast<std::size_t>(fTokenPos),
                                    static_cast<std::size_t>(fRun - fTokenPos)));
}

int TSynTarnBaseSyn::GetTokenLength() { return fRun - fTokenPos; }

int TSynTarnBaseSyn::GetTokenPos() { return fTokenPos; }

int TSynTarnBaseSyn::GetTokenKind() { return fTokenID; }

// While AltFlag is set the Alt twin is returned, except for prohibited operands, which keep their
// plain look. tkNull and the unused value 13 have no attribute.
TSynHighlighterAttributes* TSynTarnBaseSyn::GetTokenAttribute() {
    if (fTokenID > tkUnknown)
        return nullptr;
    const int plain = kKindAttribute[fTokenID];
    if (plain == aNone)
        return nullptr;
    if (!AltFlag || plain == aProhibited)
        return Attribute(plain);
    return Attribute(plain + kPlainCount);
}

TSynRange TSynTarnBaseSyn::GetRange() { return fRange; }

// Only the low byte is kept: 0x102 is taken as 2.
void TSynTarnBaseSyn::SetRange(TSynRange range) { fRange = static_cast<std::uint8_t>(range & 0xFF); }

void TSynTarnBaseSyn::ResetRange() { fRange = rsNormal; }

// The index picks from a fixed list, and AltFlag shifts the result to the twin: index 2 is aKey,
// 4, or 4 + 11 = 15 with the flag set.
TSynHighlighterAttributes* TSynTarnBaseSyn::GetDefaultAttribute(int index) {
    static constexpr int kDefaults[] = {aComment, aIdentifier, aKey, aString, aSpace};
    if (index < 0 || index > 4)
        return nullptr;
    return Attribute(kDefaults[index] + (AltFlag ? kPlainCount : 0));
}

std::string TSynTarnBaseSyn::GetIdentChars() { return language_.identCharSet; }

std::string TSynTarnBaseSyn::GetLanguageName() { return language_.languageName; }

bool TSynTarnBaseSyn::LoadFromRegistry(HKEY root, const std::string& key) {
    return LoadHighlighterAttributes(Attributes(), root, key);
}

bool TSynTarnBaseSyn::SaveToRegistry(HKEY root, const std::string& key) {
    return SaveHighlighterAttributes(Attributes(), root, key);
}

// Stops at the first attribute that fails; those after it are not read and keep their values.
bool LoadHighlighterAttributes(const std::vector<TSynHighlighterAttributes*>& attributes, HKEY root,
                               const std::string& key) {
    platform::Registry registry(root, KEY_READ);
    if (!registry.OpenKeyReadOnly(key))
        return false;
    for (TSynHighlighterAttributes* a : attributes)
        if (!a->LoadFromRegistry(registry))
            return false;
    return true;
}

// Here too the first failure ends the loop, so a false result does not mean that nothing was
// written.
bool SaveHighlighterAttributes(const std::vector<TSynHighlighterAttributes*>& attributes, HKEY root,
                               const std::string& key) {
    platform::Registry registry(root);
    if (!registry.OpenKey(key, true))
        return false;
    for (TSynHighlighterAttributes* a : attributes)
        if (!a->SaveToRegistry(registry))
            return false;
    return true;
}

// Compares character values, not characters: case does not matter, and characters of value 0,
// digits among them, count as equal to one another. Works on the fIdentStart and fStringLen left
// by IdentKind and KeyHash.
bool TSynTarnBaseSyn::KeyComp(std::string_view keyword, bool needsDelimiter) const {
    if (static_cast<int>(keyword.size()) != fStringLen)
        return false;
    const auto& values = *fIdentFuncTable;
    for (int i = 0; i < fStringLen; ++i)
        if (values[At(fIdentStart + i)] != values[static_cast<unsigned char>(keyword[static_cast<std::size_t>(i)])])
            return false;
    if (needsDelimiter) {
        const unsigned char after = At(fIdentStart + fStringLen);
        // The line's end, blanks and bytes above 127 all pass as delimiters. Where digits lie
        // outside the hashed part, "LD1" has fStringLen 2 with "1" behind it, so a row LD that
        // needs a delimiter is refused unless "1" is a break character.
        if (after >= 33 && after <= 127 && !IsHighlighterBreakChar(after))
            return false;
    }
    return true;
}

// --- attributes -----------------------------------------------------------------------------------

void TSynTarnBaseSyn::UpdateAttributes() {
    const TSynHiSettings& settings = SynHiSettings();
    if (!Storage()[0])
        return;
    // One change per attribute: the style is put together first.
    auto paint = [](int index, const SynHiElementStyle& style, const TColor* background) {
        TSynHighlighterAttributes* target = Attribute(index);
        TSynHighlighterAttributes painted(target->Name());
        // Starting from the present state keeps what the style does not cover, such as the
        // background when none is passed.
        painted.Assign(*target);
        painted.SetForeground(style.Color);
        if (background)
            painted.SetBackground(*background);
        painted.SetBold(style.Bold);
        painted.SetItalic(style.Italic);
        target->Assign(painted);
    };
    // The number attribute takes its style from BinNumber, and the binary, decimal, float, octal
    // and hexadecimal token kinds all share it. Among the plain attributes only the prohibited
    // operand gets a background.
    for (const auto& [index, element] : kPainted)
        paint(index, settings[element], index == aProhibited ? &settings.ProhibitedBackground : nullptr);
    for (const auto& [index, element] : kPainted)
        paint(index + kPlainCount, settings[element], &settings.AltBackground);
    // Space has no entry in kPainted: its Alt twin gets just the background, and the plain one is
    // left as it is.
    Attribute(aSpace + kPlainCount)->SetBackground(settings.AltBackground);
}

// Plain attributes come first, then the Alt ones; the list is empty before the first instance. The
// pointers are borrowed from the storage and must not be deleted.
std::vector<TSynHighlighterAttributes*> TSynTarnBaseSyn::ClassAttributes() {
    std::vector<TSynHighlighterAttributes*> list;
    for (int i = 0; i < kAttributeCount && Storage()[i]; ++i)
        list.push_back(Storage()[i].get());
    return list;
}

// The accessors hand out the shared objects themselves, so a change made through one shows in the
// other instances too. They give null until the first instance exists.
TSynHighlighterAttributes* TSynTarnBaseSyn::BinNumberAttri() { return Attribute(aNumber); }
TSynHighlighterAttributes* TSynTarnBaseSyn::CommentAttri() { return Attribute(aComment); }
TSynHighlighterAttributes* TSynTarnBaseSyn::HashKeywordsAttri() { return Attribute(aHashKeywords); }
TSynHighlighterAttributes* TSynTarnBaseSyn::IdentifierAttri() { return Attribute(aIdentifier); }
TSynHighlighterAttributes* TSynTarnBaseSyn::KeyAttri() { return Attribute(aKey); }
TSynHighlighterAttributes* TSynTarnBaseSyn::TypeKeyAttri() { return Attribute(aTypeKey); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AbsOperandAttri() { return Attribute(aAbsOperand); }
TSynHighlighterAttributes* TSynTarnBaseSyn::OperatorKeysAttri() { return Attribute(aOperatorKeys); }
TSynHighlighterAttributes* TSynTarnBaseSyn::SpaceAttri() { return Attribute(aSpace); }
TSynHighlighterAttributes* TSynTarnBaseSyn::StringAttri() { return Attribute(aString); }
TSynHighlighterAttributes* TSynTarnBaseSyn::ProhibitedOperandAttri() { return Attribute(aProhibited); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltBinNumberAttri() { return Attribute(aNumber + kPlainCount); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltCommentAttri() { return Attribute(aComment + kPlainCount); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltHashKeywordsAttri() { return Attribute(aHashKeywords + kPlainCount); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltIdentifierAttri() { return Attribute(aIdentifier + kPlainCount); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltKeyAttri() { return Attribute(aKey + kPlainCount); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltTypeKeyAttri() { return Attribute(aTypeKey + kPlainCount); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltAbsOperandAttri() { return Attribute(aAbsOperand + kPlainCount); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltOperatorKeysAttri() { return Attribute(aOperatorKeys + kPlainCount); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltSpaceAttri() { return Attribute(aSpace + kPlainCount); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltStringAttri() { return Attribute(aString + kPlainCount); }
TSynHighlighterAttributes* TSynTarnBaseSyn::AltProhibitedOperandAttri() { return Attribute(aProhibited + kPlainCount); }

// --- scanners -------------------------------------------------------------------------------------

void TSynTarnBaseSyn::NullProc() { fTokenID = tkNull; }

void TSynTarnBaseSyn::SpaceProc() {
    fTokenID = tkSpace;
    ++fRun;
    // Carriage return and line feed fall within this range, so a line end behind a blank joins the
    // blank's token; the table sends one to CRProc or LFProc only when it begins a token.
    while (At(fRun) >= 1 && At(fRun) <= 32)
        ++fRun;
}

void TSynTarnBaseSyn::CRProc() {
    fTokenID = tkSpace;
    ++fRun;
    if (At(fRun) == '\n')
        ++fRun;
}

void TSynTarnBaseSyn::LFProc() {
    fTokenID = tkSpace;
    ++fRun;
}

void TSynTarnBaseSyn::UnknownProc() {
    ++fRun;
    fTokenID = tkUnknown;
}

void TSynTarnBaseSyn::IECCommentOpenProc() {
    ++fRun;
    // A bracket that opens no comment is an identifier token of one character.
    if (At(fRun) != '*') {
        fTokenID = tkIdentifier;
        return;
    }
    // Stepping over the star before looking for the end keeps "(*)" from closing itself.
    ++fRun;
    fRange = rsIECComment;
    IECCommentProc();
    // When nothing follows "(*" on the line, IECCommentProc reports tkNull. Without this
    // assignment GetEol would be true with those two characters still to be shown.
    fTokenID = tkComment;
}

void TSynTarnBaseSyn::IECCommentProc() {
    // Inside a comment the end of a line is still reported as usual, but fRange stays
    // rsIECComment, which is what carries the comment into the next line.
    switch (At(fRun)) {
    case 0: NullProc(); return;
    case '\n': LFProc(); return;
    case '\r': CRProc(); return;
    default: break;
    }
    fTokenID = tkComment;
    while (!IsLineEnd(At(fRun))) {
        if (At(fRun) == '*' && At(fRun + 1) == ')') {
            fRun += 2;
            fRange = rsNormal;
            return;
        }
        ++fRun;
    }
}

void TSynTarnBaseSyn::IECProprietaryOpenProc() {
    ++fRun;
    fRange = rsProprietary;
    IECProprietaryProc();
}

void TSynTarnBaseSyn::IECProprietaryProc() {
    fTokenID = tkProprietary;
    while (!IsLineEnd(At(fRun))) {
        // The step comes with the test, so the closing brace belongs to the token.
        if (At(fRun++) == '}')
            break;
    }
    // A directive never goes on into the next line.
    fRange = rsNormal;
}

void TSynTarnBaseSyn::StringOpenProc() { StringProc('\''); }

void TSynTarnBaseSyn::StringDblQuoteOpenProc() { StringProc('"'); }

// A quote ends the string whatever follows, so 'a''b' comes out as two string tokens side by side.
// An unclosed string ends with the line and leaves rsString for Next to clear.
void TSynTarnBaseSyn::StringProc(unsigned char quote) {
    ++fRun;
    fRange = rsString;
    fTokenID = tkString;
    while (!IsLineEnd(At(fRun))) {
        if (At(fRun++) == quote) {
            fRange = rsNormal;
            return;
        }
    }
}

// Looks ahead from the "%" without moving fRun, and writes end only on success. I, Q and M take an
// optional size letter and digits, with a fraction after size B alone; the second group takes an
// optional size letter, digits and an optional fraction. "%MB317" therefore ends 6 places on and
// "%X0.0" 5.
bool TSynTarnBaseSyn::ScanAbsOperand(int& end) const {
    int p = fRun + 1;
    auto digits = [this, &p] {
        if (!IsDigit(At(p)))
            return false;
        while (IsDigit(At(p)))
            ++p;
        return true;
    };
    // A missing point is fine, but a point needs digits behind it: "%MB3." fails.
    auto fraction = [this, &p, &digits] {
        if (At(p) != '.')
            return true;
        ++p;
        return digits();
    };
    const unsigned char first = At(p);
    if (OneOf(first, "IiQqMm")) {
        ++p;
        bool byteSize = false;
        if (OneOf(At(p), "XxBbWwDdLlFfGg")) {
            byteSize = At(p) == 'B' || At(p) == 'b';
            ++p;
        }
        if (!digits())
            return false;
        if (byteSize && !fraction())
            return false;
    } else if (OneOf(first, "XxYyRrSsDdTtLl")) {
        ++p;
        if (OneOf(At(p), "WwLlQqFfDd"))
            ++p;
        if (!digits() || !fraction())
            return false;
    } else {
        return false;
    }
    if (!EndsNumber(At(p)))
        return false;
    end = p;
    return true;
}

void TSynTarnBaseSyn::AbsOperandProc() {
    int end = 0;
    if (ScanAbsOperand(end)) {
        fTokenID = tkAbsOperand;
        fRun = end;
    } else {
        // Only the "%" is given up; what follows it is scanned as tokens of its own.
        fTokenID = tkUnknown;
        fRun = fTokenPos + 1;
    }
    fRange = rsNormal;
}

void TSynTarnBaseSyn::BinNumberProc() {
    // In the assembler the next character decides: "%101" is a binary number, while "%X0.0" goes
    // to the operand scan. "%12" fails at the 2, which leaves an unknown "%" and then the number
    // 12.
    if (!IsDigit(At(fRun + 1))) {
        AbsOperandProc();
        return;
    }
    int p = fRun + 1;
    bool valid = true;
    while (!EndsNumber(At(p))) {
        if (!OneOf(At(p), "01_")) {
            valid = false;
            break;
        }
        ++p;
    }
    if (valid && p > fRun + 1) {
        fTokenID = tkBinNumber;
        fRun = p;
    } else {
        fTokenID = tkUnknown;
        fRun = fTokenPos + 1;
    }
    fRange = rsNormal;
}

void TSynTarnBaseSyn::HexNumberProc() {
    int p = fRun + 1;
    bool valid = true;
    while (!EndsNumber(At(p))) {
        if (!IsDigitOfBase(At(p), 16)) {
            valid = false;
            break;
        }
        ++p;
    }
    // The length test refuses a "$" with no digit behind it.
    if (valid && p > fRun + 1) {
        fTokenID = tkHexNumber;
        fRun = p;
    } else {
        fTokenID = tkUnknown;
        fRun = fTokenPos + 1;
    }
    fRange = rsNormal;
}

// Reads a number written as base, "#" and digits. "16#1F" gives tkHexNumber with end behind the F;
// "2#102" stops at the last 2, so end points there and the kind is tkIdentifier. Without a "#" end
// lies behind the digits, and with no digits either it equals start, which DecNumberProc tests
// for.
TtkTokenKind TSynTarnBaseSyn::ScanHashNumbers(int start, int& end) const {
    int p = start;
    int base = 0;
    while (IsDigit(At(p))) {
        // The value stops growing once it reaches 1000, so a long run of digits cannot overflow;
        // it stays at 9999 at most and matches no supported base.
        if (base < 1000)
            base = base * 10 + (At(p) - '0');
        ++p;
    }
    bool valid = false;
    if (At(p) == '#') {
        ++p;
        valid = true;
        while (!EndsNumber(At(p))) {
            if (!IsDigitOfBase(At(p), base)) {
                valid = false;
                break;
            }
            ++p;
        }
    }
    end = p;
    if (!valid)
        return tkIdentifier;
    switch (base) {
    case 2: return tkBinNumber;
    case 8: return tkOctNumber;
    case 10: return tkDecNumber;
    case 16: return tkHexNumber;
    default: return tkIdentifier;
    }
}

void TSynTarnBaseSyn::DecNumberProc() {
    const unsigned char first = At(fRun);
    bool isFloat = false;
    bool valid = true;
    // The scan runs ahead with p, and fRun moves only once the outcome is known.
    int p = fRun + 1;
    while (!EndsNumber(At(p))) {
        const unsigned char c = At(p);
        if (IsDigit(c)) {
            ++p;
        } else if (c == '#') {
            int end = 0;
            // Starts again from the token's first character, because the digits read so far are
            // the base.
            const TtkTokenKind kind = ScanHashNumbers(fTokenPos, end);
            if (end > fTokenPos) {
                fTokenID = kind;
                fRun = end;
            } else {
                // A sign or point reads no base: it stands alone, the rest is scanned afresh.
                fTokenID = tkUnknown;
                fRun = fTokenPos + 1;
            }
            fRange = rsNormal;
            return;
        } else if (c == '.' || c == 'E' || c == 'e') {
            // From here on a sign is accepted inside the number, which keeps "1E-5" one float
            // token.
            isFloat = true;
            ++p;
        } else if ((c == '-' || c == '+') && isFloat) {
            ++p;
        } else {
            valid = false;
            break;
        }
    }
    // A sign with nothing behind it is no number.
    if (valid && (first == '-' || first == '+') && p - fRun < 2)
        valid = false;
    if (valid) {
        fTokenID = isFloat ? tkFloatNumber : tkDecNumber;
        fRun = p;
    } else {
        // Gives up a single character and lets Next try again behind it: "12x" becomes an unknown
        // "1", an unknown "2" and then the identifier x.
        fTokenID = tkUnknown;
        fRun = fTokenPos + 1;
    }
    fRange = rsNormal;
}

// Has two results: the sum of the character values is returned, and the length of the summed part
// goes into fStringLen. IF gives 9 + 6 = 15 and so does FI, which is why a matching sum still
// needs KeyComp.
int TSynTarnBaseSyn::KeyHash() {
    const auto& values = *fIdentFuncTable;
    int sum = 0;
    int length = 0;
    for (;;) {
        const unsigned char c = At(fIdentStart + length);
        // With digitsAfterValue a digit joins only behind a character of non-zero value: "A1" is
        // taken whole, but the digit of "@1" is not, unless the table itself lists digits.
        const bool belongs =
            language_.identChar[c] || (language_.digitsAfterValue && IsDigit(c) && sum != 0);
        if (!belongs)
            break;
        sum += values[c];
        ++length;
    }
    fStringLen = length;
    return sum;
}

TtkTokenKind TSynTarnBaseSyn::IdentKind() {
    fIdentStart = fRun;
    const int hash = KeyHash();
    // Must come before the bucket lookup, since bucketStart is laid out only for sums below
    // tableSize.
    if (hash >= language_.tableSize)
        return tkIdentifier;
    // A sum of 0 means that no letter or underscore was met. In the assembler "#" may then
    // introduce a number with a base: "#2#101" gives tkBinNumber, and fStringLen becomes 6 so that
    // it covers the leading "#".
    if (hash == 0) {
        if (!language_.assembler || At(fIdentStart) != '#')
            return tkIdentifier;
        int end = 0;
        const TtkTokenKind kind = ScanHashNumbers(fIdentStart + 1, end);
        fStringLen = end - fIdentStart;
        return kind;
    }
    const auto h = static_cast<std::size_t>(hash);
    for (std::size_t i = language_.bucketStart[h]; i < language_.bucketStart[h + 1]; ++i) {
        const KvKeywordRow& row = language_.rows[language_.order[i]];
        // The first row that fits decides, so the order within a bucket matters if two rows can
        // match the same text.
        if (KeyComp(row.text, row.needsDelimiter))
            return row.kind;
    }
    return tkIdentifier;
}

// The kind is settled on the hashed part, and characters added afterwards lengthen the token
// without changing it. The identChar table has to contain each starting character that is
// dispatched here, or the token would be empty and fRun would not move.
void TSynTarnBaseSyn::IdentProc() {
    fTokenID = IdentKind();
    fRun += fStringLen;
    // In this mode a recognised keyword ends at once, and digits behind it begin a new token.
    if (language_.tail == KvIdentTail::IdentOrDigitIfPlain && fTokenID != tkIdentifier)
        return;
    while (language_.identChar[At(fRun)] || IsDigit(At(fRun)))
        ++fRun;
}

void TSynTarnBaseSyn::BeginsHashProc() {
    fTokenID = IdentKind();
    fRun += fStringLen;
    // Digits are not added here as they are in IdentProc, so the token ends before a digit unless
    // the table lists it.
    while (language_.identChar[At(fRun)])
        ++fRun;
}

// The range set here is cleared by the next call of Next, so the comment cannot run into another
// line.
void TSynTarnBaseSyn::LineComment(std::uint8_t range) {
    ++fRun;
    fRange = range;
    fTokenID = tkComment;
    while (!IsLineEnd(At(fRun)))
        ++fRun;
}

void TSynTarnBaseSyn::TarnCommentOpenProc() { LineComment(rsTarnComment); }

void TSynTarnBaseSyn::IECLineCommentOpenProc() {
    // A single slash is an identifier token, like a bracket that opens no comment.
    if (At(fRun + 1) != '/') {
        ++fRun;
        fTokenID = tkIdentifier;
        return;
    }
    LineComment(rsIECLineComment);
}

// --- the three languages --------------------------------------------------------------------------

TSynTarnAsmSyn::TSynTarnAsmSyn() : TSynTarnBaseSyn(AssemblerLanguage(), AssemblerSampleSource()) {
    // Has to run after the base constructor, which fills the table with UnknownProc.
    MakeMethodTables(true);
}

TSynHighlighterIEC_STSyn::TSynHighlighterIEC_STSyn()
    : TSynTarnBaseSyn(StructuredTextLanguage(), StructuredTextSampleSource()) {
    MakeMethodTables(false);
}

TSynHighlighterIEC_ILSyn::TSynHighlighterIEC_ILSyn()
    : TSynTarnBaseSyn(InstructionListLanguage(), InstructionListSampleSource()) {
    MakeMethodTables(false);
}

// Drops everything up to and including the entry "a..f" from the structured text keyword list:
// "0..9,a..f,abs,and" would give "abs,and". If that entry is not in the list, the result is empty.
std::string ForbiddenVariableNames() {
    const std::string& list = TSynHighlighterIEC_STSyn::GetKeyWords();
    constexpr std::string_view kAfter = "a..f,";
    const std::size_t at = list.find(kAfter);
    return at == std::string::npos ? std::string() : list.substr(at + kAfter.size());
}
