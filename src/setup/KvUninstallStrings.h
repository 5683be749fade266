// The removal's own texts: two tables built into the program, "UninstallStrings_CSY" and
// "UninstallStrings_ENU", chosen by the language the setup stored in the machine hive.
#pragma once

#include "kvutils/KvMsgTable.h"

#include <string>

class KvUninstallStrings {
public:
    // The table "UninstallStrings_" and the abbreviation of the language; a language id 0 is the
    // user's language; a language without a table gives "ENU".
    void Load(LANGID language);
    // "Language" of the product's machine key (0 when missing or not an integer), as Load takes it.
    static LANGID StoredLanguage();
    // The chosen table's name.
    const std::string& TableName() const { return m_Table; }
    // Empty for an id the table lacks.
    std::string Text(int id) const;

private:
    std::string m_Table = "UninstallStrings_ENU";
};
