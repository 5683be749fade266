// The reader of function header files (.bih) and of a POU's interface text: IEC declarations of
// functions, function blocks and programs turned into parts of the known-part list.
#pragma once

#include "KvIECGraphicPart.h"
#include "KvIECParser.h"

#include <memory>
#include <string>

class KvBIHScanner {
public:
    static constexpr int kMaxPins = 128;

    KvBIHScanner();

    // Adds the file's parts, their variants and typed copies to the known-part list and returns how
    // many it offered; 0 for a file that cannot be read. A reading error shows one "BIH scanner error"
    // box and ends the reading; the parts added before stay.
    int ReadFile(const std::string& path);
    // Interface mode: the one POU of the text (local variables read, no end keyword), or null after
    // the error box.
    std::unique_ptr<KvIECGraphicPart> ReadInterface(const std::string& text);
    // The next POU, and whether its negated and deferred variants are wanted; null at the end or on an
    // error.
    std::unique_ptr<KvIECGraphicPart> ReadDeclaration(bool& wantNegated, bool& wantDeferred);

private:
    KvIECTokenType Next();
    KvIECTokenType NextSkipping(bool pragmas);
    // The next token that is neither a comment nor a pragma; the pragmas passed take effect.
    KvIECTokenType NextApplyingPragmas(bool flagsOnly);
    void Unread() { Tokenizer.BackToMark(); }
    bool IsKeyword(const char* keyword) const;
    void Report(int message);
    int FindPouKeyword();
    bool ReadName(std::string& name);
    bool ReadType(std::string& typeName, std::uint32_t& flags);
    bool ReadSections();
    bool ReadSection(std::uint32_t direction);
    enum class Declaration { Read, EndsSections, Error };
    Declaration ReadOneDeclaration(std::uint32_t direction);
    void ApplyPragma(const std::string& pragma, bool flagsOnly);
    bool AddPin(const KvIECPinDecl& pin);

    KvIECParser Tokenizer;
    bool RequireEndKeyword = true;
    bool SkipLocals = true;

    // The POU being read.
    KvIECPinDecl Decls[kMaxPins];
    int DeclCount = 0;
    std::uint32_t PartFlags = 0;
    bool WantNegated = false;
    bool WantDeferred = false;
    bool ResultNegated = false;
    std::string BoxSymbol;
    bool Failed = false;
    // ReadFile's view of where the reading stopped: the keyword a skipped block still waited for at the
    // end of the file, or the word (and its line) met where a declaration should begin.
    const char* EndedInBlock = nullptr;
    std::string StrayWord;
    int StrayLine = 0;
    bool Reported = false; // an error box was shown
};
