// A highlighter for tests: "(*" to "*)" comments over lines, words, blanks; counts SetLine.
#pragma once

#include "platform/synedit/SynHighlighter.h"

#include <cctype>
#include <string>
#include <string_view>

// Splits a line into comment, word, blank and single-character symbol tokens, one token per step.
// SetLine stores a view of the line and moves to its first token; each Next starts where the last
// token ended, and the getters describe the stretch between start_ and run_. An open comment is
// the one piece of scanning state that passes from line to line, either left in place or carried
// through GetRange and SetRange.
class TestHighlighter : public TSynCustomHighlighter {
public:
    enum Kind { kNull, kComment, kWord, kSpace, kSymbol };

    TestHighlighter() : comment("Comment"), word("Word"), space("Space"), symbol("Symbol") {
        comment.SetForeground(clGreen);
        comment.SetItalic(true);
        word.SetForeground(clNavy);
        AddAttribute(&comment);
        AddAttribute(&word);
        AddAttribute(&space);
        AddAttribute(&symbol);
    }
    // The attributes are members: they leave the list before they go, ahead of the base's destructor.
    ~TestHighlighter() override {
        for (TSynHighlighterAttributes* a : {&comment, &word, &space, &symbol})
            RemoveAttribute(a);
    }

    // Only a view is kept, so the caller's text must outlive the scan of the line. The first token
    // is read here already, so a range has to be set before the line, not after it.
    void SetLine(std::string_view line, int lineNumber) override {
        ++setLineCalls;
        lastLineNumber = lineNumber;
        line_ = line;
        run_ = 0;
        Next();
    }
    void Next() override {
        start_ = run_;
        const auto n = line_.size();
        if (run_ >= n) {
            kind_ = kNull;
            return;
        }
        if (inComment_ || line_.compare(run_, 2, "(*") == 0) {
            // A comment opened here is searched from past its two opening characters, so "(*)"
            // does not close itself: the search starts at 2, finds nothing and the comment runs
            // on. A continued comment may close at the very start of the line.
            const auto from = inComment_ ? run_ : run_ + 2;
            const auto close = line_.find("*)", from);
            run_ = close == std::string_view::npos ? n : close + 2;
            inComment_ = close == std::string_view::npos;
            kind_ = kComment;
        } else if (line_[run_] == ' ' || line_[run_] == '\t') {
            while (run_ < n && (line_[run_] == ' ' || line_[run_] == '\t'))
                ++run_;
            kind_ = kSpace;
        } else if (IsWord(line_[run_])) {
            while (run_ < n && IsWord(line_[run_]))
                ++run_;
            kind_ = kWord;
        } else {
            ++run_;
            kind_ = kSymbol;
        }
    }
    bool GetEol() override { return kind_ == kNull; }
    std::string GetToken() override { return std::string(line_.substr(start_, run_ - start_)); }
    int GetTokenPos() override { return static_cast<int>(start_); }
    int GetTokenKind() override { return kind_; }
    TSynHighlighterAttributes* GetTokenAttribute() override {
        switch (kind_) {
        case kComment: return &comment;
        case kWord: return &word;
        case kSpace: return &space;
        case kSymbol: return &symbol;
        default: return nullptr;
        }
    }
    TSynRange GetRange() override { return inComment_ ? 1 : 0; }
    void SetRange(TSynRange range) override { inComment_ = range == 1; }
    void ResetRange() override { inComment_ = false; }
    TSynHighlighterAttributes* GetDefaultAttribute(int index) override {
        switch (index) {
        case SYN_ATTR_COMMENT: return &comment;
        case SYN_ATTR_IDENTIFIER: return &word;
        case SYN_ATTR_WHITESPACE: return &space;
        default: return nullptr;
        }
    }
    std::string GetLanguageName() override { return "Test"; }

    TSynHighlighterAttributes comment, word, space, symbol;
    int setLineCalls = 0;
    int lastLineNumber = -1;

private:
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // above 127 can have.
    static bool IsWord(char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)) != 0; }

    std::string_view line_;
    std::size_t run_ = 0, start_ = 0;
    Kind kind_ = kNull;
    bool inComment_ = false;
};
