#include "KvLanguageChoice.h"

#include "platform/vcl/WindowLayer.h"
#include "platform/win/AsciiText.h"
#include "platform/win/Registry.h"

#include <cstdio>
#include <cstdlib>

const char* const kLanguageKey = "\\Software\\Vask\\Korvel\\1.0";

namespace {

const char* const kLanguageValue = "Language";

struct LocaleLanguage {
    const char* code;
    LANGID id;
};

// The languages that have a three-letter name (GetLanguageAbbreviation), by their code in a locale name.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"cs", LANG_ID_CZECH}, {"de", LANG_ID_GERMAN}, {"en", LANG_ID_ENGLISH},
    {"pl", LANG_ID_POLISH}, {"ru", LANG_ID_RUSSIAN},
};

std::string LocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return {};
}

// The stored language; 0 when the key cannot be opened or the value is missing or no integer.
LANGID ReadStoredLanguage() {
    platform::Registry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(kLanguageKey, true) || reg.GetDataType(kLanguageValue) != REG_DWORD)
        return 0;
    try {
        return static_cast<LANGID>(reg.ReadInteger(kLanguageValue));
    } catch (const platform::ERegistryException&) {
        return 0;
    }
}

} // namespace

// A value that cannot be written counts as a key that cannot be opened for writing.
bool StoreLanguage(LANGID id) {
    platform::Registry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(kLanguageKey, true))
        return false;
    try {
        reg.WriteInteger(kLanguageValue, id);
        return true;
    } catch (const platform::ERegistryException&) {
        return false;
    }
}

LANGID GetSystemDefaultLanguageId() {
    const std::string locale = LocaleName();
    const std::string code = platform::LowerAscii(locale.substr(0, locale.find_first_of("_.@")));
    for (const LocaleLanguage& l : kLocaleLanguages)
        if (code == l.code)
            return l.id;
    return 0;
}

bool SelectLanguage(std::string& abbreviation) {
    abbreviation.clear();
    LANGID id = ReadStoredLanguage();
    if (id == 0) {
        // A locale without a language of its own ("C", "POSIX") takes English, the table that loads for
        // it anyway, so that the choice is kept and the help of that table is found.
        id = GetSystemDefaultLanguageId();
        if (id == 0)
            id = LANG_ID_ENGLISH;
        std::string text = "Auto assign language failed.";
        if (id != 0 && StoreLanguage(id)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(id));
            text = std::string("Auto assign language code succeeded, language ID is 0x") + hex + ".";
        }
        platform::GetWindowLayer().MessageBox(0, text, "Korvel", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    }
    return LoadMessageTable(id, abbreviation);
}

KvStartAnswer SelectStartLanguage() {
    std::string abbreviation;
    if (SelectLanguage(abbreviation))
        return KvStartAnswer::GoOn();
    platform::GetWindowLayer().MessageBox(0, "Missing language '" + abbreviation + "' in resource file.",
                                          "Cannot continue Korvel", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return KvStartAnswer::End(1);
}

LANGID CurrentTableLanguage() {
    const std::string text = GetMsgStr(MSG_LANGUAGE_ID);
    if (text.empty())
        return 0;
    char* end = nullptr;
    const long id = std::strtol(text.c_str(), &end, 0);
    return end && *end == '\0' && id > 0 && id <= 0xFFFF ? static_cast<LANGID>(id) : 0;
}

KvLanguageSwitch SwitchLanguage(LANGID id, std::string& abbreviation) {
    abbreviation.clear();
    if (id == CurrentTableLanguage())
        return KvLanguageSwitch::Unchanged;
    if (!LoadMessageTable(id, abbreviation))
        return KvLanguageSwitch::Failed;
    // Stored even when only the English table loaded: the next start asks for the same language.
    StoreLanguage(id);
    return KvLanguageSwitch::Switched;
}
