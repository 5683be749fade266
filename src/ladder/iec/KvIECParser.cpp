/*
 * Splits a text held in Buffer into tokens, one per NextToken call, and keeps a line number in
 * step with the reading position. Loading resets position, mark and line; after that Cursor is
 * where reading goes on, TokenStart is where the current token began, and TokenType and TokenText
 * describe it. ReadOperand and FindText move the same Cursor, and a mark lets a caller return to
 * an earlier place. Code that moves Cursor across line feeds has to adjust Line as well.
 */
#include "KvIECParser.h"

#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"
#include "projects/KvTextLines.h"

#include <algorithm>
#include <utility>

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::size_t CountLineFeeds(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

int KvIECParser::LoadFile(const std::string& path) {
    // Emptied before the first return, so that a failed load leaves nothing of an earlier text.
    Buffer.clear();
    Cursor = MarkPos = 0;
    if (platform::ResolveExistingPath(path).empty())
        return 2;
    std::string bytes;
    if (!ReadTextFile(path, bytes))
        return 6;
    // Files may end their lines with CR LF, LF or CR: each becomes one line feed.
    std::string text;
    text.reserve(bytes.size());
    // A CR directly before an LF is dropped and the LF is copied in the next round; a CR elsewhere
    // becomes an LF. "A\r\nB\rC" gives "A\nB\nC".
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r')
            text += bytes[i];
        else if (i + 1 >= bytes.size() || bytes[i + 1] != '\n')
            text += '\n';
    }
    return LoadText(text);
}

int KvIECParser::LoadText(const std::string& text) {
    // The text is a zero-terminated one: nothing behind a zero byte is ever read.
    Buffer = text.substr(0, text.find('\0'));
    // One blank for each CR keeps offsets and columns as they are in the text; lines are counted
    // by line feeds alone.
    std::replace(Buffer.begin(), Buffer.end(), '\r', ' ');
    MarkPos = Cursor = TokenStart = 0;
    TokenType = tkNone;
    TokenText.clear();
    Line = MarkLine = TokenStartLine = 1;
    return 0;
}

std::string KvIECParser::GetTokenText() const {
    switch (TokenType) {
    case tkAssign:
    case tkEndOfLine:
    case tkEnd:
    case tkNone:
        return {};
    default:
        return TokenText;
    }
}

// The mark holds position and line but not the token: after BackToMark the type and text are still
// those of the last token, until the next one is read.
void KvIECParser::SetMark() {
    MarkPos = Cursor;
    MarkLine = Line;
}

void KvIECParser::BackToMark() {
    Cursor = MarkPos;
    Line = MarkLine;
}

// Both setters hand back the former setting, so that a caller can restore it.
bool KvIECParser::SetSkipNewlines(bool skip) { return std::exchange(SkipNewlines, skip); }
bool KvIECParser::SetTrimCommentNewlines(bool trim) { return std::exchange(TrimCommentNewlines, trim); }

KvIECTokenType KvIECParser::NextToken() {
    TokenText.clear();
    for (;;) {
        const char c = At(Cursor);
        // Set anew in each round, so that skipped blanks and line feeds do not count as part of
        // the token.
        TokenStart = Cursor;
        TokenStartLine = Line;
        // Cursor stays where it is, so further calls give tkEnd again.
        if (c == '\0')
            return TokenType = tkEnd;
        if (IsBlank(c)) {
            ++Cursor;
            continue;
        }
        if (c == '\n') {
            ++Line;
            ++Cursor;
            if (SkipNewlines)
                continue;
            return TokenType = tkEndOfLine;
        }
        break;
    }
    const char c = At(Cursor);
    const char n = At(Cursor + 1);
    if (IsDigit(c)) {
        std::size_t p = Cursor;
        // A single underscore is taken along with the digits, a double one ends the number:
        // "1_000" is one token, "1__0" stops after "1". A point is not part of it, so "1.5" comes
        // as number, symbol, number.
        while (IsDigit(At(p))) {
            ++p;
            if (At(p) == '_' && At(p + 1) != '_')
                ++p;
        }
        TokenText = Buffer.substr(Cursor, p - Cursor);
        Cursor = p;
        return TokenType = tkNumber;
    }
    if (c == ':' && n == '=') {
        Cursor += 2;
        return TokenType = tkAssign;
    }
    if ((c == '(' && n == '*') || (c == '/' && n == '/')) {
        ReadComment(c == '/');
        return TokenType = tkComment;
    }
    if (c == '\'' || c == '"') {
        ReadQuoted(c, tkString);
        return TokenType;
    }
    if (c == SpecialChar) {
        ReadQuoted(c, tkSpecial);
        return TokenType;
    }
    if (IsLetter(c)) {
        std::size_t p = Cursor + 1;
        while (IsLetter(At(p)) || IsDigit(At(p)))
            ++p;
        TokenText = Buffer.substr(Cursor, p - Cursor);
        Cursor = p;
        return TokenType = tkIdentifier;
    }
    if (c == '{') {
        std::size_t p = Cursor + 1;
        while (At(p) != '\0' && At(p) != '\n' && At(p) != '}')
            ++p;
        if (At(p) != '}') {
            TokenText = Buffer.substr(Cursor, p - Cursor);
            Cursor = p; // stays at the line feed
            return TokenType = tkError;
        }
        TokenText = Buffer.substr(Cursor, p + 1 - Cursor);
        Cursor = p + 1;
        return TokenType = n == '/' ? tkEndPragma : tkPragma;
    }
    TokenText = std::string(1, c);
    ++Cursor;
    return TokenType = tkSymbol;
}

// The token text keeps the opening and closing characters. Without a closing one on the same line
// the rest of the line becomes a tkError token, and Cursor stops at the line feed so that the line
// end is still reported.
void KvIECParser::ReadQuoted(char close, KvIECTokenType type) {
    std::size_t p = Cursor + 1;
    while (At(p) != '\0' && At(p) != '\n' && At(p) != close)
        ++p;
    if (At(p) != close) {
        TokenText = Buffer.substr(Cursor, p - Cursor);
        Cursor = p;
        TokenType = tkError;
        return;
    }
    TokenText = Buffer.substr(Cursor, p + 1 - Cursor);
    Cursor = p + 1;
    TokenType = type;
}

void KvIECParser::ReadComment(bool lineComment) {
    std::size_t p = Cursor + 2;
    // A "//" comment ends at its line end, so a line feed right after it is never taken in.
    const bool passLineFeeds = TrimCommentNewlines && !lineComment;
    while (IsBlank(At(p)) || (passLineFeeds && At(p) == '\n')) {
        if (At(p) == '\n')
            ++Line;
        ++p;
    }
    std::size_t end = p;
    if (lineComment) {
        while (At(end) != '\0' && At(end) != '\n')
            ++end;
        Cursor = end;
    } else {
        // The search begins behind the opener, so "(*)" does not close itself. An unclosed comment
        // runs to the end of the text and still counts as a comment.
        const std::size_t close = Buffer.find("*)", p);
        end = close == std::string::npos ? Buffer.size() : close;
        // Counted up to the untrimmed end: the line feeds cut from the tail below are in Line too,
        // and those skipped at the front were added in the loop above.
        Line += static_cast<std::int32_t>(std::count(Buffer.begin() + p, Buffer.begin() + end, '\n'));
        Cursor = close == std::string::npos ? end : close + 2;
    }
    while (end > p && (IsBlank(At(end - 1)) || (passLineFeeds && At(end - 1) == '\n')))
        --end;
    TokenText = Buffer.substr(p, end - p);
}

KvIECTokenType KvIECParser::ReadOperand(bool stopAtPragmas) {
    // The operand is walked token by token, not searched for "(*", so that a comment opener inside
    // a quoted string does not end it. Behind "LD" in "LD %I0.0 (* start *)" the result is
    // "%I0.0".
    const std::size_t start = Cursor;
    for (;;) {
        const KvIECTokenType t = NextToken();
        if (t == tkComment || t == tkEndOfLine || t == tkEnd ||
            (stopAtPragmas && (t == tkPragma || t == tkEndPragma)))
            break;
    }
    // Puts the stopping token back, so that the next NextToken call returns it.
    Cursor = TokenStart;
    Line = TokenStartLine;
    TokenText = platform::TrimBlanks(std::string_view(Buffer).substr(start, TokenStart - start));
    return TokenType = tkSpecial;
}

int KvIECParser::FindText(const std::string& text) {
    const std::size_t found = Buffer.find(text, Cursor);
    if (found == std::string::npos) {
        TokenText.clear();
        Line += static_cast<std::int32_t>(std::count(Buffer.begin() + Cursor, Buffer.end(), '\n'));
        Cursor = Buffer.size();
        return tkEnd;
    }
    TokenText = text;
    Line += static_cast<std::int32_t>(std::count(Buffer.begin() + Cursor, Buffer.begin() + found, '\n'));
    // The mark takes the line where the match begins; line feeds inside the searched text are
    // added to Line only afterwards.
    MarkPos = found;
    MarkLine = Line;
    // The line of the cursor, which stands behind the text.
    Line += static_cast<std::int32_t>(CountLineFeeds(text));
    Cursor = found + text.size();
    return 1;
}

std::string KvIECParser::CurrentText(std::size_t n) const {
    return Cursor < Buffer.size() ? Buffer.substr(Cursor, n) : std::string();
}

std::string KvIECParser::MarkedText(std::size_t n) const {
    return MarkPos < Buffer.size() ? Buffer.substr(MarkPos, n) : std::string();
}

std::int32_t KvIECParser::GetTokenColumn() const {
    const std::size_t start = std::min(TokenStart, Buffer.size());
    // The search starts one before the token, so that a line-feed token belongs to the line it
    // ends. For C in "AB\n  C" start is 5 and the line feed is at 2, which gives column 3.
    const std::size_t lineFeed = start == 0 ? std::string::npos : Buffer.rfind('\n', start - 1);
    return static_cast<std::int32_t>(start - (lineFeed == std::string::npos ? 0 : lineFeed + 1) + 1);
}
