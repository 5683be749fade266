/*
 * Decides which languages the setup offers and which one it starts with, and loads the texts of
 * the chosen one. A candidate is offered if the same path that SetupStringsFile gives for loading
 * is a file. UserLanguageId reads the locale, and DefaultLanguageIndex turns the id into a list
 * position. KvSetupStrings keeps the file's bytes together with the table made from them, and sets
 * or drops both as a pair.
 */
#include "KvSetupLanguages.h"


#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace setup {

namespace {

// stat follows symbolic links, so a link to a regular file counts, while a folder of that name
// does not.
bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string InSetup(const std::string& setupFolder, const std::string& name) {
    return setupFolder.empty() || setupFolder.back() == '/' ? setupFolder + name : setupFolder + "/" + name;
}

// Cuts at the first "_", "." or "@" and compares with letter case; "C" and "POSIX" give 0. German
// is no candidate, so DefaultLanguageIndex finds no entry for it and takes the first.
LANGID LanguageOfLocale(const std::string& locale) {
    const std::string language = locale.substr(0, locale.find_first_of("_.@"));
    if (language == "cs")
        return LANG_ID_CZECH;
    if (language == "en")
        return LANG_ID_ENGLISH;
    if (language == "ru")
        return LANG_ID_RUSSIAN;
    if (language == "pl")
        return LANG_ID_POLISH;
    if (language == "de")
        return LANG_ID_GERMAN;
    return 0;
}

} // namespace

const std::vector<SetupLanguage>& CandidateLanguages() {
    static const std::vector<SetupLanguage> languages{{LANG_ID_CZECH, "Čeština"},
                                                      {LANG_ID_ENGLISH, "English"},
                                                      {LANG_ID_RUSSIAN, "Русский"},
                                                      {LANG_ID_POLISH, "Polski"}};
    return languages;
}

std::vector<SetupLanguage> OfferedLanguages(const std::string& setupFolder) {
    std::vector<SetupLanguage> offered;
    for (const SetupLanguage& language : CandidateLanguages())
        if (IsFile(SetupStringsFile(setupFolder, language.Id)))
            offered.push_back(language);
    return offered;
}

int DefaultLanguageIndex(const std::vector<SetupLanguage>& languages, LANGID language) {
    for (std::size_t i = 0; i < languages.size(); ++i)
        if (languages[i].Id == language)
            return static_cast<int>(i);
    return languages.empty() ? -1 : 0;
}

LANGID UserLanguageId() {
    // The first variable that is set decides, as for the messages of any program.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable is passed over, but one with an unknown language ends the search:
        // LC_ALL=C gives English even when LANG is "cs_CZ.UTF-8".
        if (value != nullptr && *value != '\0') {
            const LANGID id = LanguageOfLocale(value);
            return id != 0 ? id : LANG_ID_ENGLISH;
        }
    }
    return LANG_ID_ENGLISH;
}

std::string SetupStringsFile(const std::string& setupFolder, LANGID language) {
    return InSetup(setupFolder, "Lang/SetupLng." + GetLanguageAbbreviation(language));
}

std::string ScriptFile(const std::string& setupFolder, LANGID language) {
    return InSetup(setupFolder, "Lang/I_Script." + GetLanguageAbbreviation(language));
}

std::string AgreementFile(const std::string& setupFolder, LANGID language) {
    return InSetup(setupFolder, "Lang/Texts/Agreemnt." + GetLanguageAbbreviation(language));
}

std::string IntroPictureFile(const std::string& setupFolder, LANGID language) {
    return InSetup(setupFolder, "Bmp/Intro_" + GetLanguageAbbreviation(language) + ".bmp");
}

} // namespace setup

bool KvSetupStrings::Load(const std::string& path) {
    // Unloading first means that a failed load leaves no texts of the language loaded before.
    Unload();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    m_Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    m_pTable = KvMsgTable::Create(m_Bytes);
    if (!m_pTable)
        m_Bytes.clear();
    return m_pTable != nullptr;
}

void KvSetupStrings::Unload() {
    // The table goes before the bytes it was made from, an order that holds even if it points into
    // them.
    m_pTable.reset();
    m_Bytes.clear();
}

std::string KvSetupStrings::Text(int id) const {
    if (!m_pTable)
        return {};
    char buffer[MSG_AREA_SIZE];
    GetMessageTextWithEscapes(m_pTable.get(), id, buffer, sizeof buffer);
    return buffer;
}
