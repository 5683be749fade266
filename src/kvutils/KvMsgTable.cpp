/*
 * Keeps the message texts of one language, read from a binary resource, and hands them out as
 * UTF-8. LoadMessageTable picks the table, falling back to English, and sets the help file with
 * it. KvMsgTable looks ids up in the checked bytes; GetMsgStr and GetMsgChars also turn escapes
 * into control characters, and the remaining text functions build on GetMsgStr. Table, help file,
 * finder and program folder form one state under a reader-writer lock. The public functions take
 * that lock and the helpers do not, since a thread must not take it twice.
 */
#include "KvMsgTable.h"

#include "platform/com/EOleSysError.h"
#include "platform/com/HResult.h"
#include "platform/win/KvByteOrder.h"
#include "kvutils/messages/KvMessageResources.h"

#include <cstring>
#include <dirent.h>
#include <mutex>
#include <shared_mutex>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Bytes of one code point in UTF-8.
std::size_t Utf8Length(std::uint32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes one to four bytes and moves out past them. It does not check the room, so the caller
// compares Utf8Length with it first. U+010D becomes C4 8D: 0x10D >> 6 is 4, and the low six bits
// are 0x0D.
void PutUtf8(std::uint32_t cp, char*& out)
{
    auto put = [&out](unsigned v) { *out++ = static_cast<char>(v); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | cp >> 6);
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | cp >> 12);
        put(0x80 | (cp >> 6 & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | cp >> 18);
        put(0x80 | (cp >> 12 & 0x3F));
        put(0x80 | (cp >> 6 & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray continuation byte).
std::size_t SequenceLength(unsigned char c)
{
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0 && c < 0xF0) return 3;
    if (c >= 0xC0 && c < 0xE0) return 2;
    return 1;
}

// The lock guards all the other members. FindResource, CreateTable, ProgramFolder and
// ChooseHelpFile read them without locking and rely on LoadMessageTable holding it.
struct MsgState {
    std::shared_mutex lock;
    std::unique_ptr<KvMsgTable> table;
    std::string helpFile;
    MsgResourceFinder finder;
    std::string programFolder;
    // The thread that first touches the state counts as the user-interface thread until
    // LoadMessageTable records its own caller.
    std::thread::id uiThread = std::this_thread::get_id();
};

MsgState& State()
{
    // Made at the first call, so it is ready even for code that runs during static initialisation.
    static MsgState state;
    return state;
}

// The shared areas of the user-interface thread; other threads get their own (see GetMsgChars).
char g_sharedOut[MSG_AREA_SIZE];
// One area per thread: a text stays valid until the same thread's next call without a buffer.
thread_local char t_ownOut[MSG_AREA_SIZE];

std::span<const std::uint8_t> FindResource(const std::string& name)
{
    // A finder that is set replaces the default lookup entirely. It runs while LoadMessageTable
    // holds the exclusive lock, so it must not call the locking functions here.
    MsgState& s = State();
    return s.finder ? s.finder(name) : FindMessageResource(name);
}

// The integer forms the table's 2901 text may take: decimal, "0x" or "$" hexadecimal, with a sign.
bool ParseInteger(const std::string& text, long long& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // The sign comes before the prefix: "-$10" gives -16, while "$-10" is refused. "1029", "0x405"
    // and "$405" give the same value.
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix without digits is no number, nor is an empty text.
    if (i >= text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        // Tested after each digit, so v never exceeds 0xFFFFFFFF * 16 + 15 and cannot overflow.
        if (v > 0xFFFFFFFFLL) return false;
    }
    value = negative ? -v : v;
    return true;
}

// Table of the language from the program's resources, accepted only when its 2901 names the language.
std::unique_ptr<KvMsgTable> CreateTable(const std::string& abbreviation, LANGID langId)
{
    auto table = KvMsgTable::Create(FindResource("KorvelResrc_" + abbreviation));
    long long id = 0;
    // A table without text 2901 fails here too: Text gives an empty string, which ParseInteger
    // refuses.
    if (!table || !ParseInteger(table->Text(MSG_LANGUAGE_ID), id) || id != langId) return nullptr;
    return table;
}

std::string ProgramFolder()
{
    MsgState& s = State();
    if (!s.programFolder.empty()) return s.programFolder;
    char path[4096];
    // readlink adds no terminator; the length it returns ends the name.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    std::string exe(path, static_cast<std::size_t>(n));
    // The last slash is kept because callers append names directly: "/opt/app/prog" gives
    // "/opt/app/".
    return exe.substr(0, exe.rfind('/') + 1);
}

// The path below the folder with each component matched without regard to case, as files of
// projects from case-blind systems are; empty when some component is missing.
std::string FindNoCase(const std::string& folder, const std::string& relative)
{
    // Components are appended directly, so the folder must be empty or end with "/".
    std::string path = folder;
    std::size_t from = 0;
    while (from <= relative.size()) {
        std::size_t to = relative.find('/', from);
        if (to == std::string::npos) to = relative.size();
        const std::string part = relative.substr(from, to - from);
        from = to + 1;
        if (part.empty()) continue;
        struct stat st;
        // The exact spelling wins. Only when it is missing is the folder searched, and then the
        // first match in directory order is taken.
        if (stat((path + part).c_str(), &st) != 0) {
            std::string match;
            if (DIR* dir = opendir(path.empty() ? "." : path.c_str())) {
                while (dirent* e = readdir(dir))
                    if (strcasecmp(e->d_name, part.c_str()) == 0) {
                        match = e->d_name;
                        break;
                    }
                closedir(dir);
            }
            if (match.empty()) return {};
            path += match;
        } else {
            path += part;
        }
        // After the last component from is relative.size() + 1, so a file name gets no slash
        // behind it.
        if (from <= relative.size()) path += '/';
    }
    return path;
}

// asked is true when the table of the requested language was loaded and false for the English
// fallback; the two look in different places, such as Help/CSY_ENVIRONMENT.CHM and
// Help/ENU/Program.CHM. The HLP path is returned without testing that the file exists.
std::string ChooseHelpFile(const std::string& abbreviation, bool asked)
{
    const std::string folder = ProgramFolder();
    if (asked) {
        const std::string chm = FindNoCase(folder, "Help/" + abbreviation + "_ENVIRONMENT.CHM");
        return chm.empty() ? folder + "Help/Program.HLP" : chm;
    }
    const std::string chm = FindNoCase(folder, "Help/" + abbreviation + "/Program.CHM");
    return chm.empty() ? folder + "Help/" + abbreviation + "/Program.HLP" : chm;
}

} // namespace

// The resource is "STR0", a 32-bit count, then one 12-byte record per text: id, offset from the
// start of the resource, and length in 16-bit units. The texts follow the records. Find and Fetch
// read without bounds checks of their own and depend on the checks made here.
std::unique_ptr<KvMsgTable> KvMsgTable::Create(std::span<const std::uint8_t> data)
{
    if (data.size() < 8 || std::memcmp(data.data(), "STR0", 4) != 0) return nullptr;
    const std::size_t count = KvLoadLE32(data.data() + 4);
    // Dividing avoids a product that could overflow. With 32 bytes of data, (32 - 8) / 12 allows
    // two records.
    if (count > (data.size() - 8) / 12) return nullptr;
    const std::size_t textsStart = 8 + 12 * count;
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 8 + 12 * i;
        const std::uint32_t id = KvLoadLE32(data.data() + at);
        // Held in 64 bits so that offset + 2 * units cannot wrap round and pass the range test.
        const std::uint64_t offset = KvLoadLE32(data.data() + at + 4);
        const std::uint64_t units = KvLoadLE32(data.data() + at + 8);
        // The lookup is a binary search: ids must ascend; every text must lie inside the resource.
        if ((i > 0 && id <= previous) || offset < textsStart || offset + 2 * units > data.size()) return nullptr;
        previous = id;
    }
    return std::unique_ptr<KvMsgTable>(new KvMsgTable(data, count));
}

bool KvMsgTable::Find(int id, std::size_t& offset, std::size_t& units) const
{
    // Stored ids are compared as unsigned, where a negative id would turn into a huge one.
    if (id < 0) return false;
    // The id, if present, lies in [lo, hi). For 30 among 10, 20, 30: mid 1 holds 20, lo becomes 2,
    // and mid 2 matches. The out arguments are set only on a match.
    std::size_t lo = 0, hi = m_count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::uint32_t key = KvLoadLE32(m_data.data() + 8 + 12 * mid);
        if (key == static_cast<std::uint32_t>(id)) {
            offset = KvLoadLE32(m_data.data() + 8 + 12 * mid + 4);
            units = KvLoadLE32(m_data.data() + 8 + 12 * mid + 8);
            return true;
        }
        if (key < static_cast<std::uint32_t>(id)) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

bool KvMsgTable::Contains(int id) const
{
    std::size_t offset, units;
    return Find(id, offset, units);
}

// An unknown id gives an empty string, just as an empty text does; Contains tells them apart. With
// size 1 only the terminator is written.
void KvMsgTable::Fetch(int id, char* buffer, std::size_t size) const
{
    if (!buffer || size == 0) return;
    char* out = buffer;
    char* const end = buffer + size - 1;
    std::size_t offset = 0, units = 0;
    if (Find(id, offset, units)) {
        auto unit = [&](std::size_t k) {
            return std::uint32_t{KvLoadLE16(m_data.data() + offset + 2 * k)};
        };
        for (std::size_t k = 0; k < units;) {
            std::uint32_t cp = unit(k);
            std::size_t used = 1;
            // A high surrogate counts only with a low one after it, inside the text. D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (cp >= 0xD800 && cp < 0xDC00 && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
                used = 2;
            } else if (cp >= 0xD800 && cp < 0xE000) {
                cp = 0xFFFD; // a lone surrogate is no character
            }
            // Whole characters only: the text is shortened rather than split.
            if (Utf8Length(cp) > static_cast<std::size_t>(end - out)) break;
            PutUtf8(cp, out);
            k += used;
        }
    }
    *out = '\0';
}

std::string KvMsgTable::Text(int id) const
{
    std::size_t offset, units;
    if (!Find(id, offset, units)) return {};
    // A single unit needs at most three bytes and a surrogate pair four, so this size never makes
    // Fetch shorten the text.
    std::string text(4 * units + 1, '\0');
    Fetch(id, text.data(), text.size());
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string GetLanguageAbbreviation(LANGID langId)
{
    // The system's three-letter language names; Linux keeps no such list, so the environment does.
    static const struct {
        LANGID id;
        const char* abbreviation;
    } languages[] = {
        {LANG_ID_CZECH, "CSY"}, {LANG_ID_ENGLISH, "ENU"}, {LANG_ID_RUSSIAN, "RUS"},
        {LANG_ID_POLISH, "PLK"}, {LANG_ID_GERMAN, "DEU"},
    };
    for (const auto& l : languages)
        if (l.id == langId) return l.abbreviation;
    // LoadMessageTable takes the empty name as a sign to go straight to English.
    return {};
}

// True means that some table is loaded, perhaps the English one. abbreviation remains that of the
// requested language, or empty when it is not listed, even after the fallback.
bool LoadMessageTable(LANGID langId, std::string& abbreviation)
{
    MsgState& s = State();
    std::unique_lock guard(s.lock);
    // From now on this thread is the one that GetMsgChars lets use the shared area.
    s.uiThread = std::this_thread::get_id();
    abbreviation = GetLanguageAbbreviation(langId);
    // The old table goes before the new one is made, so a failed load leaves none.
    s.table.reset();
    if (!abbreviation.empty()) {
        s.table = CreateTable(abbreviation, langId);
        if (s.table) {
            s.helpFile = ChooseHelpFile(abbreviation, true);
            return true;
        }
    }
    const std::string english = GetLanguageAbbreviation(LANG_ID_ENGLISH);
    s.table = CreateTable(english, LANG_ID_ENGLISH);
    if (s.table) {
        s.helpFile = ChooseHelpFile(english, false);
        return true;
    }
    // No table is left, but helpFile keeps its earlier value.
    return false;
}

void FreeMessageTable()
{
    MsgState& s = State();
    std::unique_lock guard(s.lock);
    // The exclusive lock is granted only after running lookups have finished. The help file name
    // stays.
    s.table.reset();
}

const KvMsgTable* GetMessageTable()
{
    MsgState& s = State();
    std::shared_lock guard(s.lock);
    // The lock covers only the reading of the pointer. The table lives until the next
    // LoadMessageTable or FreeMessageTable, and the pointer must not be used beyond that.
    return s.table.get();
}

std::string GetMessageTableHelpFile()
{
    MsgState& s = State();
    std::shared_lock guard(s.lock);
    return s.helpFile;
}

// Fetches the raw text, then copies it while turning the two characters \n, \r, \t or \a into one
// control character. A backslash before anything else is copied as it stands. Without a buffer the
// result goes to the shared area and size is ignored. It takes no lock, so the caller must keep
// the table alive.
char* GetMessageTextWithEscapes(const KvMsgTable* table, int id, char* buffer, std::size_t size)
{
    if (!table) return nullptr;
    char raw[MSG_AREA_SIZE];
    table->Fetch(id, raw, sizeof raw);

    if (buffer && size == 0) return nullptr; // no room even for the terminator
    char* target = buffer ? buffer : g_sharedOut;
    const std::size_t room = buffer ? size - 1 : sizeof g_sharedOut - 1;
    std::size_t j = 0;
    for (std::size_t i = 0; raw[i];) {
        if (raw[i] == '\\') {
            char c = 0;
            switch (raw[i + 1]) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'a': c = '\a'; break;
            }
            if (c) {
                // The switch has ended, so this leaves the for loop and the text is cut here.
                if (j >= room) break;
                target[j++] = c;
                i += 2;
                continue;
            }
        }
        // Copy one whole character, or stop when it does not fit.
        const std::size_t n = SequenceLength(static_cast<unsigned char>(raw[i]));
        // Counting stops at the terminator, so a sequence cut short at the end of raw is not read
        // past it.
        std::size_t avail = 0;
        while (avail < n && raw[i + avail]) ++avail;
        if (j + avail > room) break;
        std::memcpy(target + j, raw + i, avail);
        j += avail;
        i += avail;
    }
    // j never exceeds room, which leaves out the last byte, so the terminator fits.
    target[j] = '\0';
    return target;
}

// The text is copied under the lock, so it outlives a change of table. No table and an unknown id
// both give an empty string.
std::string GetMsgStr(int id)
{
    MsgState& s = State();
    std::shared_lock guard(s.lock);
    if (!s.table) return {};
    char text[MSG_AREA_SIZE];
    GetMessageTextWithEscapes(s.table.get(), id, text, sizeof text);
    return text;
}

namespace {

// Only the first "%s" is replaced, and as plain text: other percent signs, also those in the
// argument, stay. Without a "%s", "Chyba" and "a.txt" give "Chyba a.txt".
std::string WithArgument(std::string text, const std::string& argument)
{
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, argument);
    else
        text += " " + argument;
    return text;
}

} // namespace

// When the id has no text the result is a space and the argument; GetMsgStrOrWith puts a given
// text there instead.
std::string GetMsgStrWith(int id, const std::string& argument)
{
    return WithArgument(GetMsgStr(id), argument);
}

std::string GetMsgStrOr(int id, const char* withoutTable)
{
    std::string text = GetMsgStr(id);
    return text.empty() ? std::string(withoutTable) : text;
}

std::string GetMsgStrOrWith(int id, const char* withoutTable, const std::string& argument)
{
    return WithArgument(GetMsgStrOr(id, withoutTable), argument);
}

// Null means that no table is loaded; an unknown id gives an empty text. A given buffer may be
// used from any thread, and its size counts only then.
const char* GetMsgChars(int id, char* buffer, std::size_t size)
{
    MsgState& s = State();
    std::shared_lock guard(s.lock);
    if (!s.table) return nullptr;
    if (buffer || std::this_thread::get_id() == s.uiThread)
        return GetMessageTextWithEscapes(s.table.get(), id, buffer, size);
    // A worker thread must not share the user-interface thread's area: it gets one of its own.
    return GetMessageTextWithEscapes(s.table.get(), id, t_ownOut, sizeof t_ownOut);
}

void CheckOleResult(HRESULT hr)
{
    if (SUCCEEDED(hr)) return;
    // Codes of this facility are defined by the interface, so the low 16 bits are tried as a
    // message id: 0x80040BB8 looks up 3000. Without a text there, the system's text is used.
    if (HRESULT_FACILITY(hr) == FACILITY_ITF) {
        const std::string text = GetMsgStr(static_cast<int>(HRESULT_CODE(hr)));
        if (!text.empty()) throw EOleSysError(text, hr);
    }
    throw EOleSysError(platform::SystemErrorText(static_cast<DWORD>(hr)), hr);
}

// The loaded table stays; the new finder is first asked at the next LoadMessageTable.
void SetMsgResourceFinder(MsgResourceFinder finder)
{
    MsgState& s = State();
    std::unique_lock guard(s.lock);
    s.finder = std::move(finder);
}

void SetMsgProgramFolder(const std::string& folder)
{
    MsgState& s = State();
    std::unique_lock guard(s.lock);
    // The closing slash is needed because names are appended directly. An empty folder brings back
    // the folder of the running program.
    s.programFolder = folder.empty() || folder.back() == '/' ? folder : folder + '/';
}
