// The user-interface language chosen at start-up: the "Language" value of the machine's settings, else
// the system's language, which is then stored; its message table loaded.
#pragma once

#include "KvStartAnswer.h"
#include "kvutils/KvMsgTable.h"

#include <string>

// The machine key that holds "Language" (a Windows language id such as 1029 or 1033).
extern const char* const kLanguageKey;

// The language of the locale (LC_ALL, else LC_MESSAGES, else LANG): its language part ("en" of
// "en_US.UTF-8") as a language id the environment knows, 0 for "C", "POSIX", none or any other.
LANGID GetSystemDefaultLanguageId();

// Takes "Language"; when there is none, the system's language (English for a locale without one), stores
// it and says so in a box (also when that failed). Loads the language's message table (English when it has none); abbreviation receives the
// asked language's three letters. True when a table is loaded.
bool SelectLanguage(std::string& abbreviation);

// SelectLanguage; without any table the box "Missing language '...' in resource file." and the end with 1.
KvStartAnswer SelectStartLanguage();

// Writes "Language"; false when the value cannot be stored.
bool StoreLanguage(LANGID id);

// The language id of the loaded table (its message 2901); 0 without a table.
LANGID CurrentTableLanguage();

// The language menu's choice: nothing for the current table's language; else the table loaded
// (English for a language without one) and the chosen id stored. abbreviation receives the chosen
// language's three letters.
enum class KvLanguageSwitch { Unchanged, Failed, Switched };
KvLanguageSwitch SwitchLanguage(LANGID id, std::string& abbreviation);
