// The common base of the environment's highlighters (assembler, Structured Text, Instruction List):
// the token loop, the shared scanners, the class-wide attributes with their Alt twins and the colour
// settings they are painted from. A language is data (KvHighlighterLanguage); a derived class fills
// the dispatch table and names its language.
#pragma once

#include "KvHighlighterLanguage.h"
#include "platform/synedit/SynHighlighter.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The colour elements of the settings; the option pages fill them from the registry.
enum class SynHiElement {
    BinNumber,
    Comment,
    DecNumber,
    FloatNumber,
    HashKeywords,
    HexNumber,
    OctNumber,
    Identifier,
    Key,
    TypeKey,
    AbsOperand,
    OperatorKeys,
    String,
    ProhibitedOperand,
};
constexpr int kSynHiElementCount = 14;

struct SynHiElementStyle {
    TColor Color = clBlack;
    bool Bold = false;
    bool Italic = false;
};

struct TSynHiSettings {
    std::array<SynHiElementStyle, kSynHiElementCount> Elements;
    TColor ProhibitedBackground = 0x00FF00;
    TColor AltBackground = 0xF0F0F0;

    SynHiElementStyle& operator[](SynHiElement e) { return Elements[static_cast<std::size_t>(e)]; }
    const SynHiElementStyle& operator[](SynHiElement e) const { return Elements[static_cast<std::size_t>(e)]; }
    // The built-in colours.
    static TSynHiSettings Defaults();
};

// The settings of the process, read by UpdateAttributes.
TSynHiSettings& SynHiSettings();

// Range values carried from one line to the next (only the comment one survives the line's end).
enum : std::uint8_t {
    rsNormal = 0,
    rsIECComment = 1,
    rsProprietary = 2,
    rsTarnComment = 4,
    rsIECLineComment = 5,
    rsString = 6,
};

class TSynTarnBaseSyn : public TSynCustomHighlighter {
public:
    ~TSynTarnBaseSyn() override;

    void SetLine(std::string_view line, int lineNumber) override;
    void Next() override;
    bool GetEol() override;
    std::string GetToken() override;
    int GetTokenLength() override;
    int GetTokenPos() override;
    int GetTokenKind() override;
    TSynHighlighterAttributes* GetTokenAttribute() override;
    TSynRange GetRange() override;
    void SetRange(TSynRange range) override;
    void ResetRange() override;
    TSynHighlighterAttributes* GetDefaultAttribute(int index) override;
    std::string GetIdentChars() override;
    std::string GetLanguageName() override;
    // Loading (saving) stops at the first attribute that fails.
    bool LoadFromRegistry(HKEY root, const std::string& key) override;
    bool SaveToRegistry(HKEY root, const std::string& key) override;

    static std::string LanguageName() { return "tARN base class"; }
    TtkTokenKind GetTokenID() const { return fTokenID; }
    // The keyword test against the identifier that the hash left (start and length).
    bool KeyComp(std::string_view keyword, bool needsDelimiter) const;

    // Selects the Alt attribute of every token kind (the prohibited operand keeps the plain one).
    bool AltFlag = false;

    std::string DefaultFilter;
    bool IsFilterStored() const { return DefaultFilter != language_.defaultFilter; }
    std::string GetSampleSource() const { return sample_; }
    const KvHighlighterLanguage& Language() const { return language_; }

    // The class-wide attributes (made by the first instance of any highlighter of the family), in the
    // order they were made; empty before.
    static std::vector<TSynHighlighterAttributes*> ClassAttributes();
    static TSynHighlighterAttributes* BinNumberAttri();
    static TSynHighlighterAttributes* DecNumberAttri() { return BinNumberAttri(); }
    static TSynHighlighterAttributes* FloatNumberAttri() { return BinNumberAttri(); }
    static TSynHighlighterAttributes* HexNumberAttri() { return BinNumberAttri(); }
    static TSynHighlighterAttributes* OctNumberAttri() { return BinNumberAttri(); }
    static TSynHighlighterAttributes* CommentAttri();
    static TSynHighlighterAttributes* HashKeywordsAttri();
    static TSynHighlighterAttributes* IdentifierAttri();
    static TSynHighlighterAttributes* KeyAttri();
    static TSynHighlighterAttributes* TypeKeyAttri();
    static TSynHighlighterAttributes* AbsOperandAttri();
    static TSynHighlighterAttributes* OperatorKeysAttri();
    static TSynHighlighterAttributes* SpaceAttri();
    static TSynHighlighterAttributes* StringAttri();
    static TSynHighlighterAttributes* ProhibitedOperandAttri();
    static TSynHighlighterAttributes* AltBinNumberAttri();
    static TSynHighlighterAttributes* AltCommentAttri();
    static TSynHighlighterAttributes* AltHashKeywordsAttri();
    static TSynHighlighterAttributes* AltIdentifierAttri();
    static TSynHighlighterAttributes* AltKeyAttri();
    static TSynHighlighterAttributes* AltTypeKeyAttri();
    static TSynHighlighterAttributes* AltAbsOperandAttri();
    static TSynHighlighterAttributes* AltOperatorKeysAttri();
    static TSynHighlighterAttributes* AltSpaceAttri();
    static TSynHighlighterAttributes* AltStringAttri();
    static TSynHighlighterAttributes* AltProhibitedOperandAttri();

    // Paints the class-wide attributes from SynHiSettings (the callers repaint their editors).
    static void UpdateAttributes();

protected:
    TSynTarnBaseSyn(const KvHighlighterLanguage& language, std::string& sample);

    using ProcPtr = void (TSynTarnBaseSyn::*)();
    void MakeMethodTables(bool assembler);

    std::array<ProcPtr, 256> fProcTable{};

    // Scanners of the dispatch table.
    void NullProc();
    void SpaceProc();
    void CRProc();
    void LFProc();
    void IECCommentOpenProc();
    void IECProprietaryOpenProc();
    void StringOpenProc();
    void StringDblQuoteOpenProc();
    void AbsOperandProc();
    void BinNumberProc();
    void DecNumberProc();
    void HexNumberProc();
    void UnknownProc();
    void IdentProc();
    void BeginsHashProc();
    void TarnCommentOpenProc();
    void IECLineCommentOpenProc();

    // Continuations.
    void IECCommentProc();
    void IECProprietaryProc();
    void StringProc(unsigned char quote);

    // Based number from start: digits give the base, "#", then digits of that base. The kind, and
    // where the scan stopped.
    TtkTokenKind ScanHashNumbers(int start, int& end) const;

private:
    unsigned char At(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < fLine.size()
                   ? static_cast<unsigned char>(fLine[static_cast<std::size_t>(index)])
                   : 0;
    }
    bool ScanAbsOperand(int& end) const;
    int KeyHash();
    TtkTokenKind IdentKind();
    void LineComment(std::uint8_t range);

    const KvHighlighterLanguage& language_;
    std::string& sample_;
    std::string_view fLine;
    int fLineNumber = 0;
    std::uint8_t fRange = rsNormal;
    int fRun = 0;
    int fStringLen = 0; // identifier length left by the hash
    int fIdentStart = 0;
    int fTokenPos = 0;
    TtkTokenKind fTokenID = tkNull;
    const std::array<std::int32_t, 256>* fIdentFuncTable = nullptr; // the character values KeyComp reads
};

// The highlighter of the controller assembler.
class TSynTarnAsmSyn : public TSynTarnBaseSyn {
public:
    TSynTarnAsmSyn();
    static std::string LanguageName() { return AssemblerLanguage().languageName; }
    static const std::string& GetKeyWords() { return AssemblerLanguage().keywordList; }
    static std::string& SampleSource() { return AssemblerSampleSource(); }
};

// The highlighter of IEC Structured Text; its keyword list is also the list of forbidden names.
class TSynHighlighterIEC_STSyn : public TSynTarnBaseSyn {
public:
    TSynHighlighterIEC_STSyn();
    static std::string LanguageName() { return StructuredTextLanguage().languageName; }
    static const std::string& GetKeyWords() { return StructuredTextLanguage().keywordList; }
    static std::string& SampleSource() { return StructuredTextSampleSource(); }
};

// The highlighter of IEC Instruction List.
class TSynHighlighterIEC_ILSyn : public TSynTarnBaseSyn {
public:
    TSynHighlighterIEC_ILSyn();
    static std::string LanguageName() { return InstructionListLanguage().languageName; }
    static const std::string& GetKeyWords() { return InstructionListLanguage().keywordList; }
    static std::string& SampleSource() { return InstructionListSampleSource(); }
};

// The attributes under root\key, one subkey each; the first that fails stops the rest.
bool LoadHighlighterAttributes(const std::vector<TSynHighlighterAttributes*>& attributes, HKEY root,
                               const std::string& key);
bool SaveHighlighterAttributes(const std::vector<TSynHighlighterAttributes*>& attributes, HKEY root,
                               const std::string& key);

// The names a variable may not have: the Structured Text keyword list after its first "a..f,".
std::string ForbiddenVariableNames();
