// The setup's languages and texts: the four candidate languages, each named in its own language, the
// ones offered (their "Lang/SetupLng.<code>" file beside the setup), the user's language from the
// locale, and the string table of the chosen one (a message table of the environment's format).
#pragma once

#include "kvutils/KvMsgTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace setup {

struct SetupLanguage {
    LANGID Id = 0;
    std::string Name; // in its own language
};

// Czech, English (United States), Russian, Polish, in this order.
const std::vector<SetupLanguage>& CandidateLanguages();
// The candidates whose "Lang/SetupLng.<code>" exists in the setup folder.
std::vector<SetupLanguage> OfferedLanguages(const std::string& setupFolder);
// The entry of the language, else the first (0); -1 for an empty list.
int DefaultLanguageIndex(const std::vector<SetupLanguage>& languages, LANGID language);
// The user's language from LC_ALL, LC_MESSAGES or LANG ("cs_CZ.UTF-8" gives Czech); English when
// none names a language the environment knows.
LANGID UserLanguageId();

// "<setup>/Lang/SetupLng.<code>", "<setup>/Lang/I_Script.<code>", "<setup>/Lang/Texts/Agreemnt.<code>",
// "<setup>/Bmp/Intro_<code>.bmp" of the language.
std::string SetupStringsFile(const std::string& setupFolder, LANGID language);
std::string ScriptFile(const std::string& setupFolder, LANGID language);
std::string AgreementFile(const std::string& setupFolder, LANGID language);
std::string IntroPictureFile(const std::string& setupFolder, LANGID language);

} // namespace setup

// The string table of one setup language, read from its file.
class KvSetupStrings {
public:
    // False (and no table) when the file cannot be read or is no table of the language's format.
    bool Load(const std::string& path);
    void Unload();
    bool IsLoaded() const { return m_pTable != nullptr; }
    // Escapes expanded; empty without a table or for a missing id.
    std::string Text(int id) const;

private:
    std::vector<std::uint8_t> m_Bytes;
    std::unique_ptr<KvMsgTable> m_pTable;
};
