// The program's own help sets and what a help request shows of them. A set is a folder named as
// the help file it stands for ("ENU_ENVIRONMENT.CHM", "ENU_INSTR_32.CHM", "Program.HLP") holding
// HTML pages, "contents.txt" (title TAB page per line, in reading order) and "keywords.txt"
// (keyword or topic TAB page per line). See docs/shell.md.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct KvHelpSet {
    std::string folder;
    std::vector<std::pair<std::string, std::string>> contents;
    std::vector<std::pair<std::string, std::string>> keywords;

    // Null when the folder or its two lists are missing.
    static std::optional<KvHelpSet> Load(const std::string& folder);
    // The page of a keyword or topic (compared without regard to case); empty when unknown.
    std::string PageOf(const std::string& keyword) const;
    // The first page of the contents.
    std::string FirstPage() const { return contents.empty() ? std::string() : contents.front().second; }
};

enum class KvHelpShow { Nothing, Contents, Page, Index };

struct KvHelpAnswer {
    KvHelpShow show = KvHelpShow::Nothing;
    std::string set;     // folder of the set shown
    std::string page;    // for Page
    std::string keyword; // the word looked up (Page, Index)
};

// What context help shows for a word: with a topic file (".HLP") the word's topic in that set;
// otherwise the set's contents for an empty word and the word's keyword in the instruction set.
// A topic or keyword the set does not know shows its index; a missing set shows nothing.
KvHelpAnswer ResolveHelp(const std::string& helpFile, const std::string& word, bool iecSource, bool uses32);
