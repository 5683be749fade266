/*
 * Gives the removal its texts from tables compiled into the program, so no text file has to be
 * read. StoredLanguage fetches the language id, Load turns it into a table name, and Text looks an
 * id up in the table of that name. StoredLanguage needs the product's machine key, so it has to be
 * called before the removal deletes that key.
 */
#include "KvUninstallStrings.h"

#include "KvSetupLanguages.h"

#include "platform/win/Registry.h"

#include <map>
#include <string_view>

namespace {

struct UninstallTable {
    std::string_view Name;
    std::map<int, std::string_view> Texts;
};

// Ids 7 to 11 are the kText constants of KvRemovalEngine, so a number must change in both places.
// Both tables hold the same ids, and neither has a 5.
const UninstallTable kTables[] = {
    {"UninstallStrings_ENU",
     {{1, "&Yes"},
      {2, "&No"},
      {3, "Verify"},
      {4, "Are you sure you want to uninstall Korvel ?"},
      {6, "Uninstalling Korvel ..."},
      {7, "Uninstalled OK."},
      {8, "Installation section not found."},
      {9, "Error"},
      {10, "Refused, outside the installation: "},
      {11, "The control file is damaged; the complete records before the damage were undone."}}},
    {"UninstallStrings_CSY",
     {{1, "&Ano"},
      {2, "&Ne"},
      {3, "Kontrola"},
      {4, "Skutečně si přejete odinstalovat program Korvel ?"},
      {6, "Probíhá odinstalace programu Korvel ..."},
      {7, "Odinstalace proběhla OK."},
      {8, "Nenalezena instalační sekce."},
      {9, "Chyba"},
      {10, "Odmítnuto, leží mimo instalaci: "},
      {11, "Řídicí soubor je poškozen; vráceny byly úplné záznamy před poškozením."}}},
};

const UninstallTable* FindTable(std::string_view name) {
    for (const UninstallTable& table : kTables)
        if (table.Name == name)
            return &table;
    return nullptr;
}

} // namespace

void KvUninstallStrings::Load(LANGID language) {
    // StoredLanguage gives 0 when nothing usable is stored; the locale decides then.
    if (language == 0)
        language = setup::UserLanguageId();
    m_Table = "UninstallStrings_" + GetLanguageAbbreviation(language);
    // A table that gives no text for id 1 is no table: English then.
    const UninstallTable* table = FindTable(m_Table);
    if (table == nullptr || !table->Texts.contains(1))
        m_Table = "UninstallStrings_ENU";
}

LANGID KvUninstallStrings::StoredLanguage() {
    platform::Registry registry(HKEY_LOCAL_MACHINE, KEY_READ);
    if (!registry.OpenKeyReadOnly("\\Software\\Vask\\Korvel\\1.0"))
        return 0;
    try {
        const int value = registry.ReadInteger("Language");
        // The range check comes before the cast to 16 bits, which would cut 0x10409 down to 0x0409
        // and pass it off as English.
        return value > 0 && value <= 0xFFFF ? static_cast<LANGID>(value) : 0;
    } catch (const platform::ERegistryException&) {
        return 0;
    }
}

std::string KvUninstallStrings::Text(int id) const {
    const UninstallTable* table = FindTable(m_Table);
    if (table == nullptr)
        return {};
    const auto it = table->Texts.find(id);
    return it == table->Texts.end() ? std::string() : std::string(it->second);
}
