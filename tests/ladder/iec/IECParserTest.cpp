/*
 * Checks the tokenizer for Instruction List text: which type and text each token gets, where the
 * cursor stops, and which line number it reports. Simple cases compare a whole token list drained
 * from a fresh parser. The others drive one parser step by step, because operand reading,
 * searching and marks depend on the tokens read before them. Line counting runs through nearly
 * every group, since a token may span line feeds or stop just before one.
 */
#include "ladder/iec/KvIECParser.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace {

using Tokens = std::vector<std::pair<KvIECTokenType, std::string>>;

// Reads up to tkEnd, which is not put in the list, and leaves the parser at the end of its text.
// The token text belongs to the latest token, so it is fetched before the next one is read.
Tokens All(KvIECParser& p) {
    Tokens tokens;
    for (KvIECTokenType t; (t = p.NextToken()) != tkEnd;)
        tokens.emplace_back(t, p.GetTokenText());
    return tokens;
}

Tokens TokensOf(const std::string& text, bool skipNewlines = false) {
    KvIECParser p;
    p.LoadText(text);
    p.SetSkipNewlines(skipNewlines);
    return All(p);
}

TEST(IECParser, TokenTypesAndTexts) {
    EXPECT_EQ(TokensOf("AND("), (Tokens{{tkIdentifier, "AND"}, {tkSymbol, "("}}));
    EXPECT_EQ(TokensOf("x := 1_000__2 'a' \"b\" ~s p~ {p} {/e} : ( /"),
              (Tokens{{tkIdentifier, "x"}, {tkAssign, ""}, {tkNumber, "1_000"}, {tkIdentifier, "__2"},
                      {tkString, "'a'"}, {tkString, "\"b\""}, {tkSpecial, "~s p~"}, {tkPragma, "{p}"},
                      {tkEndPragma, "{/e}"}, {tkSymbol, ":"}, {tkSymbol, "("}, {tkSymbol, "/"}}));
    EXPECT_EQ(TokensOf("(* in *) // rest  "), (Tokens{{tkComment, "in"}, {tkComment, "rest"}}));
}

TEST(IECParser, UnterminatedTokensAreErrorsOfWhatWasRead) {
    // The string ends at the line feed without consuming it, so the line end still comes as its
    // own token and reading goes on with x.
    EXPECT_EQ(TokensOf("'abc\nx"), (Tokens{{tkError, "'abc"}, {tkEndOfLine, ""}, {tkIdentifier, "x"}}));
    EXPECT_EQ(TokensOf("~ab"), (Tokens{{tkError, "~ab"}}));
    // The cursor stays at the line feed that stopped the pragma.
    EXPECT_EQ(TokensOf("{@A\nB"), (Tokens{{tkError, "{@A"}, {tkEndOfLine, ""}, {tkIdentifier, "B"}}));
    // An unclosed comment is no error: it runs to the end of the text, over line feeds, and loses
    // its outer blanks.
    EXPECT_EQ(TokensOf("(* open\n to the end  "), (Tokens{{tkComment, "open\n to the end"}}));
}

TEST(IECParser, LineEndsAndLineNumbers) {
    // Each line feed is a token of its own, so an empty line shows up as two in a row.
    EXPECT_EQ(TokensOf("a\n\nb"),
              (Tokens{{tkIdentifier, "a"}, {tkEndOfLine, ""}, {tkEndOfLine, ""}, {tkIdentifier, "b"}}));
    EXPECT_EQ(TokensOf("a\n\nb", true), (Tokens{{tkIdentifier, "a"}, {tkIdentifier, "b"}}));
    // Carriage returns are blanks.
    EXPECT_EQ(TokensOf("a\r\nb"), (Tokens{{tkIdentifier, "a"}, {tkEndOfLine, ""}, {tkIdentifier, "b"}}));

    KvIECParser p;
    p.LoadText("a\nb\nc // end of three\nd");
    for (int i = 0; i < 5; ++i)
        p.NextToken(); // a, LF, b, LF, c
    EXPECT_EQ(p.NextToken(), tkComment);
    // A comment started by two slashes stops before its line feed, so the line is still 3 here and
    // becomes 4 only once that feed is read.
    EXPECT_EQ(p.GetLine(), 3);
    EXPECT_EQ(p.NextToken(), tkEndOfLine);
    EXPECT_EQ(p.NextToken(), tkIdentifier);
    EXPECT_EQ(p.GetTokenText(), "d");
    EXPECT_EQ(p.GetLine(), 4);
}

TEST(IECParser, TrimmedCommentLeavesOutTheLineFeedItCounts) {
    KvIECParser p;
    p.LoadText("(*\n  text\n*) x");
    p.SetTrimCommentNewlines(true);
    EXPECT_EQ(p.NextToken(), tkComment);
    EXPECT_EQ(p.GetTokenText(), "text");
    EXPECT_EQ(p.GetLine(), 3);
    EXPECT_EQ(p.NextToken(), tkIdentifier);

    // A "//" comment keeps to its own line even so.
    p.LoadText("//\nx");
    EXPECT_EQ(p.NextToken(), tkComment);
    EXPECT_EQ(p.GetTokenText(), "");
    EXPECT_EQ(p.NextToken(), tkEndOfLine);
    EXPECT_EQ(p.NextToken(), tkIdentifier);

    p.LoadText("(*\n  text\n*)");
    p.SetTrimCommentNewlines(false);
    EXPECT_EQ(p.NextToken(), tkComment);
    // Blanks are trimmed only up to the first line feed, so the indentation behind it stays.
    EXPECT_EQ(p.GetTokenText(), "\n  text\n");
}

TEST(IECParser, ReadOperandTakesPragmasUnlessAskedToStop) {
    KvIECParser p;
    p.LoadText("LD  a.b {@X} (* c *)\nST q");
    // ReadOperand continues from the cursor, so the operator LD has to be read first.
    p.NextToken();
    EXPECT_EQ(p.ReadOperand(false), tkSpecial);
    EXPECT_EQ(p.GetTokenText(), "a.b {@X}");
    EXPECT_EQ(p.NextToken(), tkComment);
    EXPECT_EQ(p.GetTokenText(), "c");

    p.LoadText("LD a {@X}\nST q");
    p.NextToken();
    p.ReadOperand(true);
    EXPECT_EQ(p.GetTokenText(), "a");
    EXPECT_EQ(p.NextToken(), tkPragma);

    // Stopping at the line end leaves the line where it was.
    p.LoadText("LD a\nST q");
    p.NextToken();
    p.ReadOperand(false);
    EXPECT_EQ(p.GetLine(), 1);
    EXPECT_EQ(p.NextToken(), tkEndOfLine);
    EXPECT_EQ(p.GetLine(), 2);
}

TEST(IECParser, FindTextMarksWhatItFindsAndCountsLines) {
    KvIECParser p;
    p.LoadText("a\nb\nEND_X rest\nz");
    p.NextToken(); // the token type stays that of a
    // The result is 1 when the text is found and 12 when it is not. On success the mark stands at
    // the start of the match and the cursor right behind it.
    EXPECT_EQ(p.FindText("END_X"), 1);
    EXPECT_EQ(p.GetTokenType(), tkIdentifier);
    EXPECT_EQ(p.GetTokenText(), "END_X");
    EXPECT_EQ(p.GetLine(), 3);
    EXPECT_EQ(p.MarkedText(5), "END_X");
    EXPECT_EQ(p.CurrentText(5), " rest");
    // A failed search has used up the rest of the text: the line is the last one and only tkEnd
    // follows.
    EXPECT_EQ(p.FindText("missing"), 12);
    EXPECT_EQ(p.GetTokenText(), "");
    EXPECT_EQ(p.GetLine(), 4);
    EXPECT_EQ(p.NextToken(), tkEnd);
}

TEST(IECParser, MarkAndBackKeepTheLine) {
    KvIECParser p;
    p.LoadText("a\nb");
    p.SetMark();
    All(p);
    EXPECT_EQ(p.GetLine(), 2);
    // The line number goes back together with the cursor; otherwise later tokens would be reported
    // too far down.
    p.BackToMark();
    EXPECT_EQ(p.GetLine(), 1);
    EXPECT_EQ(p.NextToken(), tkIdentifier);
    EXPECT_EQ(p.GetTokenText(), "a");
}

TEST(IECParser, TheTextEndsAtAZeroByte) {
    // The length is given explicitly, since a string built from the bare literal would stop at the
    // zero byte.
    EXPECT_EQ(TokensOf(std::string("a\0b", 3)), (Tokens{{tkIdentifier, "a"}}));
    KvIECParser p;
    p.LoadText(std::string("a\0\nb", 4));
    EXPECT_EQ(p.FindText("b"), 12);
    // The search stops at the zero byte, so the line feed behind it is not counted.
    EXPECT_EQ(p.GetLine(), 1);
}

TEST(IECParser, LoadFile) {
    const TempFolder folder("korvel-iec-parser");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder.file("parser.txt");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded. Binary mode keeps the carriage returns as written.
    std::ofstream(path, std::ios::binary) << "a\r\nb\rc";
    KvIECParser p;
    EXPECT_EQ(p.LoadFile(path), 0);
    EXPECT_EQ(All(p), (Tokens{{tkIdentifier, "a"}, {tkEndOfLine, ""}, {tkIdentifier, "b"}, {tkEndOfLine, ""},
                              {tkIdentifier, "c"}}));
    EXPECT_EQ(p.GetLine(), 3);
    std::filesystem::remove(path);
    EXPECT_EQ(p.LoadFile(path), 2);
    EXPECT_EQ(p.NextToken(), tkEnd);
    EXPECT_EQ(CountLineFeeds("a\nb\n"), 2u);
}

} // namespace
