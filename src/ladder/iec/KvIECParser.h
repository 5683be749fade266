// The tokenizer of IEC 61131-3 texts for the IEC ladder view's readers: the function header reader
// (line ends pass as blanks) and the Instruction List network reader (line ends are tokens).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum KvIECTokenType : std::int32_t {
    tkError = 0,
    tkIdentifier = 1,
    tkPragma = 2,
    tkEndPragma = 3,
    tkSymbol = 4,
    tkComment = 5,
    tkString = 6,
    tkAssign = 8,
    tkSpecial = 9,
    tkNumber = 10,
    tkEndOfLine = 11,
    tkEnd = 12,
    tkNone = 13,
};

class KvIECParser {
public:
    KvIECParser() = default;

    // 0, 2 (cannot be opened) or 6 (cannot be read); CR LF and a lone CR become LF. On failure no
    // text is left.
    int LoadFile(const std::string& path);
    // Always 0. The text ends at its first zero byte; carriage returns become blanks.
    int LoadText(const std::string& text);

    KvIECTokenType NextToken();
    KvIECTokenType GetTokenType() const { return TokenType; }
    // Empty for tkAssign, tkEndOfLine, tkEnd and tkNone.
    std::string GetTokenText() const;

    void SetMark();
    void BackToMark();
    bool SetSkipNewlines(bool skip);
    bool SetTrimCommentNewlines(bool trim);

    // The rest of an operand up to a comment, a line end or the end (and a pragma when
    // stopAtPragmas), blanks cut, as a tkSpecial token; the stopping token comes next.
    KvIECTokenType ReadOperand(bool stopAtPragmas);
    // 1 when found (mark on it, cursor behind it), else 12 with the cursor at the end.
    int FindText(const std::string& text);

    std::string CurrentText(std::size_t n) const;
    std::string MarkedText(std::size_t n) const;
    std::int32_t GetLine() const { return Line; }
    // The column (from 1) where the current token began.
    std::int32_t GetTokenColumn() const;
    bool AtEnd() const { return Cursor >= Buffer.size(); }

private:
    char At(std::size_t pos) const { return pos < Buffer.size() ? Buffer[pos] : '\0'; }
    void ReadComment(bool lineComment);
    void ReadQuoted(char close, KvIECTokenType type);

    char SpecialChar = '~';
    std::string Buffer;
    std::size_t MarkPos = 0;
    std::size_t Cursor = 0;
    bool SkipNewlines = false;
    bool TrimCommentNewlines = false;
    std::int32_t Line = 1;
    KvIECTokenType TokenType = tkNone;
    std::string TokenText;
    // Where the current token began, and the line there, so that a reader can be put back before it.
    std::size_t TokenStart = 0;
    std::int32_t TokenStartLine = 1;
    std::int32_t MarkLine = 1;
};

std::size_t CountLineFeeds(const std::string& text);
