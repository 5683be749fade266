/*
 * Reads help sets from folders and decides what a help request shows. ResolveHelp picks the set
 * and the word to look up, loads the set through KvHelpSet::Load and searches it with PageOf.
 * Nothing is kept between requests, so changed lists take effect at the next one.
 */
#include "KvHelpSets.h"

#include "KvContextHelp.h"

#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"

#include <fstream>

namespace {

// Returns false only when the file cannot be opened. Rows without a tab, title or page are
// skipped, so an empty list is still a success.
bool ReadList(const std::string& file, std::vector<std::pair<std::string, std::string>>& rows) {
    std::ifstream in;
    if (!platform::OpenInput(in, file, std::ios::in))
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size())
            continue;
        const std::string page = line.substr(tab + 1);
        // Pages lie in the set's own folder.
        if (page.find('/') != std::string::npos || page.find("..") != std::string::npos)
            continue;
        rows.emplace_back(line.substr(0, tab), page);
    }
    return true;
}

} // namespace

std::optional<KvHelpSet> KvHelpSet::Load(const std::string& folder) {
    const std::string real = platform::ResolveExistingPath(folder);
    if (real.empty() || !platform::DirectoryExists(real))
        return std::nullopt;
    KvHelpSet set;
    set.folder = real;
    if (!ReadList(real + "/contents.txt", set.contents) || !ReadList(real + "/keywords.txt", set.keywords))
        return std::nullopt;
    return set;
}

std::string KvHelpSet::PageOf(const std::string& keyword) const {
    // The first matching row wins when a keyword is listed twice.
    for (const auto& [word, page] : keywords)
        if (platform::EqualsNoCase(word, keyword))
            return page;
    return {};
}

KvHelpAnswer ResolveHelp(const std::string& helpFile, const std::string& word, bool iecSource, bool uses32) {
    KvHelpAnswer answer;
    const bool topics = IsTopicHelpFile(helpFile);
    std::string setFile = helpFile;
    std::string keyword;
    if (topics) {
        keyword = HelpTopicForWord(word, iecSource, uses32);
    } else if (!word.empty()) {
        keyword = HelpKeywordForWord(word);
        setFile = InstructionHelpFile(helpFile, uses32);
    }
    const std::optional<KvHelpSet> set = KvHelpSet::Load(setFile);
    // Returned before set and keyword are filled in, so the answer keeps its initial Nothing.
    if (!set)
        return answer;
    answer.set = set->folder;
    answer.keyword = keyword;
    // Tests the word and not the keyword, so an empty word shows the contents for a topic file
    // too.
    if (word.empty()) {
        answer.show = KvHelpShow::Contents;
        answer.page = set->FirstPage();
        return answer;
    }
    answer.page = set->PageOf(keyword);
    // An unknown keyword stays in the answer, so the index can be shown with it.
    answer.show = answer.page.empty() ? KvHelpShow::Index : KvHelpShow::Page;
    return answer;
}
