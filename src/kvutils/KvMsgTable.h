// The message tables: one "STR0" table of the user-interface language is loaded at a time and
// every text shown to the user is looked up in it by message id.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using LANGID = WORD;

constexpr LANGID LANG_ID_CZECH = 0x0405;   // 1029
constexpr LANGID LANG_ID_GERMAN = 0x0407;  // 1031
constexpr LANGID LANG_ID_ENGLISH = 0x0409; // 1033
constexpr LANGID LANG_ID_POLISH = 0x0415;  // 1045
constexpr LANGID LANG_ID_RUSSIAN = 0x0419; // 1049

constexpr int MSG_LANGUAGE_INDEX = 2900; // "0" Czech, "1" English
constexpr int MSG_LANGUAGE_ID = 2901;    // "0x0405" Czech, "0x0409" English

// Size of the lookup areas: at most 511 bytes of fetched text and its terminator.
constexpr std::size_t MSG_AREA_SIZE = 512;

// One STR0 table over bytes that outlive it (an embedded resource). Texts are UTF-16LE in the
// table and handed out as UTF-8.
class KvMsgTable {
public:
    // nullptr when the bytes are not a well-formed STR0 table.
    static std::unique_ptr<KvMsgTable> Create(std::span<const std::uint8_t> data);

    // The text of the id as UTF-8 in the buffer, shortened by whole characters until it fits
    // size - 1 bytes, always terminated; an empty text for a missing id.
    void Fetch(int id, char* buffer, std::size_t size) const;
    // The whole text; empty for a missing id.
    std::string Text(int id) const;
    bool Contains(int id) const;
    std::size_t Count() const { return m_count; }

private:
    KvMsgTable(std::span<const std::uint8_t> data, std::size_t count) : m_data(data), m_count(count) {}
    bool Find(int id, std::size_t& offset, std::size_t& units) const;

    std::span<const std::uint8_t> m_data;
    std::size_t m_count;
};

// The three-letter abbreviation of a language id ("CSY", "ENU", "DEU", "PLK", "RUS"); empty for
// a language the environment does not know.
std::string GetLanguageAbbreviation(LANGID langId);

// Loads the table of the language, falling back to English; abbreviation receives the asked
// language's abbreviation. True when a table is loaded afterwards. Call it on the user-interface
// thread: that thread keeps the shared lookup areas.
bool LoadMessageTable(LANGID langId, std::string& abbreviation);
void FreeMessageTable();
// The loaded table, or nullptr.
const KvMsgTable* GetMessageTable();
// The help file chosen by the last successful load; empty before.
std::string GetMessageTableHelpFile();

// The text of the id with escapes expanded; empty when no table is loaded or the id is missing.
// Always an owned string, so safe from any thread.
std::string GetMsgStr(int id);
// The text of the id with its first "%s" replaced by the argument (appended after a blank when the
// text has none).
std::string GetMsgStrWith(int id, const std::string& argument);
// As GetMsgStr and GetMsgStrWith, with the given text (in the Czech of the built-in texts) where no
// table is loaded or the id is missing, so that a box before the tables still says something.
std::string GetMsgStrOr(int id, const char* withoutTable);
std::string GetMsgStrOrWith(int id, const char* withoutTable, const std::string& argument);

// The text of the id with escapes expanded, in the caller's buffer (at most size - 1 bytes), or
// without a buffer in an area that the next call without a buffer overwrites: on the
// user-interface thread one shared area, on any other thread an area owned by that thread.
// nullptr when no table is loaded.
const char* GetMsgChars(int id, char* buffer = nullptr, std::size_t size = 0);

// Fetches the text of the id from the table and expands "\n", "\r", "\t" and "\a"; any other
// backslash is copied as it stands. Target as for GetMsgChars; the result is cut on whole
// characters and always terminated. nullptr when table is nullptr.
char* GetMessageTextWithEscapes(const KvMsgTable* table, int id, char* buffer, std::size_t size);

// Returns when the code is not a failure, else throws EOleSysError: the message of the code's low
// 16 bits for interface-specific codes (facility 4) that have a text, else the system's text.
void CheckOleResult(HRESULT hr);

// Where the table resources and the program folder come from; tests replace them. An empty
// function restores the embedded resources / the real program folder.
using MsgResourceFinder = std::function<std::span<const std::uint8_t>(std::string_view name)>;
void SetMsgResourceFinder(MsgResourceFinder finder);
void SetMsgProgramFolder(const std::string& folder);
