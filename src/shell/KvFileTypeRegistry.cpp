/*
 * Keeps the known file types in parallel arrays indexed by type number, and translates between
 * numbers, extensions and dialog filter text. RegisterBuiltInFileTypes fills the shared registry
 * from kBuiltInTypes, where a row's position is its number, so it has to run before other
 * registrations. Lookups then scan the slots from 0 upwards, and BuildFileFilter turns a list of
 * numbers into filter entries. The free functions at the end forward to the one instance held by
 * GetFileTypeRegistry.
 */
#include "KvFileTypeRegistry.h"

#include "automation/KorvelTypeLib.h"
#include "automation/KvCreateApplication.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassObjects.h"
#include "platform/win/AsciiText.h"

#include <algorithm>
#include <utility>

namespace {

// One row of the built-in table; message is the number of the description's text in the message
// table. The last two flags are independent: wordsList gives the type an empty word list to be
// filled later, while ownWords is only recorded. Row 24 ("*.qcf"), for instance, has a list but
// not the flag.
struct BuiltInType {
    int message;
    const char* extensions;
    bool source;
    bool ownWords;
    bool wordsList;
};

// In id order: the registry is empty when they are registered, so each gets its row's number.
constexpr BuiltInType kBuiltInTypes[] = {
    {6600, "*.*", false, false, false},
    {6601, "*.", false, false, false},
    {6602, "", false, false, false},
    {6603, "*.kak", false, true, true},
    {6604, "*.kor", true, true, true},
    {6605, "*.kas", true, true, true},
    {6606, "*.380", true, true, true},
    {6607, "*.sym", true, false, false},
    {6608, "*.pnk", true, false, false},
    {6609, "*.pan", true, false, false},
    {6610, "*.res", false, false, false},
    {6611, "*.cfg", false, false, false},
    {6612, "*.prg", false, false, false},
    {6613, "*.hwm", false, false, false},
    {6614, "*.dsk", false, false, false},
    {6615, "*.inf", false, false, false},
    {6616, "*.hlp", false, false, false},
    {6617, "*.box", false, false, false},
    {6618, "*.dll", false, false, false},
    {6619, "*.kpr;*.prj", false, false, false},
    {6620, "*.kpr", false, false, false},
    {6621, "*.plc", false, false, false},
    {6622, "*.prj", false, false, false},
    {6623, "*.ktb", true, true, true},
    {6624, "*.qcf", true, false, true},
    {6625, "*.txt", false, false, false},
    {6626, "*.klb", true, false, false},
    {6627, "*.klh", false, false, true},
    {6628, "*.exe", false, false, false},
    {6629, "*.zip", false, false, false},
    {6630, "*.kwb", false, false, false},
    {6631, "*.st", true, false, false},
    {6632, "*.typ", true, false, false},
    {6633, "*.il", true, false, false},
    {6634, "*.ld", true, false, false},
    {6635, "*.fbd", true, false, false},
    {6636, "*.sfc", true, false, false},
    {6637, "*.pql", false, false, false},
    {6638, "*.38A;*.38B;*.24C;*.38D;*.38M;*.38S;*.38E", false, false, false},
    {6639, "*.38A", false, false, false},
    {6640, "*.38S", false, false, false},
    {6641, "*.38M", false, false, false},
    {6642, "*.38E", false, false, false},
    {6643, "*.38D", false, false, false},
    {6644, "*.38B", false, false, false},
    {6645, "*.24C", false, false, false},
};
// Positions in kBuiltInTypes: 5 is the "*.kas" row, 1 and 2 are the composite entries that
// BuildFileFilter expands. A row inserted ahead of them shifts these numbers, as well as those in
// IsIecSourceFileType.
constexpr int kAssemblerSourceType = 5;
constexpr int kAllSourcesType = 1;
constexpr int kSourcesSeparatedType = 2;

} // namespace

// Both characters are lowered before comparing, so "LD" and "ld" are each not less than the other
// and a set keeps just the first one inserted. A word that is a prefix of another sorts ahead of
// it.
bool KvNoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return platform::ToLowerAscii(x) < platform::ToLowerAscii(y);
    });
}

BYTE KvFileTypeRegistry::RegisterFileType(const std::string& description, const std::string& extensions,
                                          bool listedAsSource, std::unique_ptr<KvReservedWordsList>& reservedWords,
                                          bool ownReservedWords) {
    // Slots are filled from 0 without gaps and are not released, so the first free slot also ends
    // the duplicate search: every registered type lies before it. The whole list is compared,
    // which is why "*.kpr;*.prj" and "*.kpr" can both be registered.
    for (int slot = 0; slot < kFileTypeSlots; ++slot) {
        if (registered_[slot]) {
            if (platform::EqualsNoCase(extensions_[slot], extensions))
                return kNoFileType;
            continue;
        }
        registered_[slot] = true;
        descriptions_[slot] = description;
        extensions_[slot] = extensions;
        // The move comes after the last refusal, so a refused caller still owns its list. On
        // success the caller's pointer is left null.
        reservedWords_[slot] = std::move(reservedWords);
        listedAsSource_[slot] = listedAsSource;
        ownReservedWords_[slot] = ownReservedWords;
        return static_cast<BYTE>(slot);
    }
    return kNoFileType;
}

BYTE KvFileTypeRegistry::RegisterFileType(const std::string& description, const std::string& extensions,
                                          bool listedAsSource) {
    // The full overload takes the pointer by reference, so an empty one is passed; ReservedWords
    // then returns null for this type.
    std::unique_ptr<KvReservedWordsList> none;
    return RegisterFileType(description, extensions, listedAsSource, none, false);
}

void KvFileTypeRegistry::RegisterBuiltInTypes(bool asmSwitchOn) {
    // Counts rows and does not look at the number RegisterFileType returns; the two agree only
    // when the registry was empty. A repeated call is refused row by row as duplicates, so the
    // switch given first stays in force.
    int id = 0;
    for (const BuiltInType& row : kBuiltInTypes) {
        std::unique_ptr<KvReservedWordsList> words;
        if (row.wordsList)
            words = std::make_unique<KvReservedWordsList>();
        // With the switch off, row 5 is still registered, which keeps the numbers of the later
        // rows. It merely drops out of the source entries.
        const bool source = row.source && (id != kAssemblerSourceType || asmSwitchOn);
        RegisterFileType(GetMsgStr(row.message), row.extensions, source, words, row.ownWords);
        ++id;
    }
}

std::string KvFileTypeRegistry::GetFileTypeExt(int id) const {
    // The empty test matters for type 2, whose list is "": substr(1) on an empty string would
    // throw.
    if (!IsRegistered(id) || extensions_[id].empty())
        return {};
    return extensions_[id].substr(1);
}

BYTE KvFileTypeRegistry::GetFileTypeOfExt(const std::string& extension) const {
    if (extension.empty())
        return kNoFileType;
    // The text must equal a type's whole list, not one pattern in it. ".kpr" becomes "*.kpr" and
    // finds type 20, not type 19 with "*.kpr;*.prj"; "kak" without its point becomes "*kak" and
    // finds none of the built-in types.
    const std::string pattern = extension[0] == '*' ? extension : "*" + extension;
    for (int slot = 0; slot < kFileTypeSlots; ++slot)
        if (registered_[slot] && platform::EqualsNoCase(extensions_[slot], pattern))
            return static_cast<BYTE>(slot);
    return kNoFileType;
}

std::string KvFileTypeRegistry::GetFileTypeDefaultExt(int id) const {
    // At least two characters are needed for substr(2). Type 1 ("*.") passes the test and still
    // yields an empty text; type 19 yields "kpr;*.prj".
    if (!IsRegistered(id) || extensions_[id].size() < 2)
        return {};
    return extensions_[id].substr(2);
}

// Joins the source types' lists in slot order. The built-in types start "*.kor;*.kas;*.380" with
// the assembler switch on and "*.kor;*.380" with it off.
std::string KvFileTypeRegistry::SourcePatterns() const {
    std::string patterns;
    for (int slot = 0; slot < kFileTypeSlots; ++slot)
        if (registered_[slot] && listedAsSource_[slot])
            patterns += (patterns.empty() ? "" : ";") + extensions_[slot];
    return patterns;
}

// Each type gives a "description|pattern" pair, and pairs are joined by "|". The list {3, 0} gives
// type 3's description, "*.kak", type 0's description and "*.*", in that order, so the caller's
// order decides the 1-based filter index.
std::string KvFileTypeRegistry::BuildFileFilter(std::span<const BYTE> ids) const {
    std::string filter;
    for (BYTE id : ids) {
        if (id >= kFileTypeSlots)
            break;
        // Skipped before the separator is written, so an unregistered number leaves no empty entry
        // behind.
        if (!registered_[id])
            continue;
        if (!filter.empty())
            filter += '|';
        // Type 2 becomes one pair per source type and its own description is not used. It
        // therefore takes up several filter positions and moves the index of the entries after it.
        if (id == kSourcesSeparatedType) {
            std::string entries;
            for (int slot = 0; slot < kFileTypeSlots; ++slot)
                if (registered_[slot] && listedAsSource_[slot])
                    entries += (entries.empty() ? "" : "|") + descriptions_[slot] + "|" + extensions_[slot];
            filter += entries;
            continue;
        }
        const std::string pattern = id == kAllSourcesType ? SourcePatterns() : extensions_[id];
        if (descriptions_[id].empty())
            filter += ";" + pattern;
        else
            filter += descriptions_[id] + "|" + pattern;
    }
    return filter;
}

KvFileTypeRegistry& GetFileTypeRegistry() {
    // Constructed on the first call, so code that runs during static initialisation can already
    // register types.
    static KvFileTypeRegistry registry;
    return registry;
}

BYTE RegisterFileType(const std::string& description, const std::string& extensions, bool listedAsSource,
                      std::unique_ptr<KvReservedWordsList>& reservedWords, bool ownReservedWords) {
    return GetFileTypeRegistry().RegisterFileType(description, extensions, listedAsSource, reservedWords,
                                                  ownReservedWords);
}

std::string GetFileTypeExt(int id) { return GetFileTypeRegistry().GetFileTypeExt(id); }

BYTE GetFileTypeOfExt(const std::string& extension) { return GetFileTypeRegistry().GetFileTypeOfExt(extension); }

BYTE GetFileTypeOfFileName(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    const std::size_t slash = fileName.rfind('/');
    // A point before the last slash belongs to a folder name: "v1.2/readme" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot))
        return kNoFileType;
    return GetFileTypeOfExt(fileName.substr(dot));
}

bool IsIecSourceFileType(int fileType) { return fileType == 24 || (fileType >= 31 && fileType <= 35); }

std::string GetFileTypeDefaultExt(int id) { return GetFileTypeRegistry().GetFileTypeDefaultExt(id); }

std::string BuildFileFilter(std::span<const BYTE> ids) { return GetFileTypeRegistry().BuildFileFilter(ids); }

void RegisterBuiltInFileTypes(bool asmSwitchOn) {
    // Done before any COM call, so the types stay registered even when a later step raises.
    GetFileTypeRegistry().RegisterBuiltInTypes(asmSwitchOn);

    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Another kind of apartment on this thread still lets us call.
    if (FAILED(init) && init != RPC_E_CHANGED_MODE)
        CheckOleResult(init);
    // Balanced, so that the environment's own uninitialising at shutdown really ends COM on this thread.
    struct Uninitialise {
        // True for S_OK and S_FALSE alike, since both have to be matched by CoUninitialize; false
        // for RPC_E_CHANGED_MODE, which must not be.
        bool done;
        ~Uninitialise() {
            if (done)
                CoUninitialize();
        }
    } uninitialise{SUCCEEDED(init)};
    // Declared after the guard and so destroyed before it: the interface is released while COM is
    // still initialised.
    platform::ComPtr<ITarnVariables> variables;
    CheckOleResult(CreateKorvelApplication(IID_ITarnVariables, variables.GetVoidAddressOf()));
    CheckOleResult(variables->RegisterScanExtension(".sym"));
}
