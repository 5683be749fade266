/*
 * Moves the text editor's global options between static members, the current user's registry and a
 * section of a text file, with one table of keys and member pointers driving every pass. Loading
 * and reading ask PresentName for the key to use, so values under older keys still count; a
 * missing value leaves its member alone, with one exception in Read. ResetToDefaults puts back a
 * snapshot taken during static initialisation, matched to the table by index. For a file,
 * GetFileCategory turns the type id into a category and OfCategory picks that category's five
 * values.
 */
#include "KvTextEditorOptions.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/win/Registry.h"

#include <vector>

namespace {

using O = KvTextEditorOptions;

// One option: its key, its member and, for the per-category values, the older key of its kind that
// stands in when the key itself is missing (never written).
struct OptionKey {
    enum Kind { Bool, Int, Text, Color };
    // The pointer's type sets Type, so a row cannot pair a member with the wrong kind. Only
    // colours, which are integers too, need the kind named.
    OptionKey(const char* name, bool* member, const char* older = nullptr) : Name(name), Type(Bool), Member(member), OlderName(older) {}
    OptionKey(const char* name, std::int32_t* member, const char* older = nullptr, Kind type = Int)
        : Name(name), Type(type), Member(member), OlderName(older) {}
    OptionKey(const char* name, std::string* member, const char* older = nullptr) : Name(name), Type(Text), Member(member), OlderName(older) {}
    const char* Name;
    Kind Type;
    void* Member;
    const char* OlderName;

    // The casts are not checked: use AsBool for Bool, AsText for Text, and AsInt for Int and
    // Color. A const row hands out a writable member because it only points to it.
    bool& AsBool() const { return *static_cast<bool*>(Member); }
    std::int32_t& AsInt() const { return *static_cast<std::int32_t*>(Member); }
    std::string& AsText() const { return *static_cast<std::string*>(Member); }
};

OptionKey ColorKey(const char* name, TColor* member) {
    // Without the explicit kind the row would count as Int and miss the colour handling in
    // LoadGlobalOptions and SaveGlobalOptions.
    return OptionKey(name, member, nullptr, OptionKey::Color);
}

// One older key serves all five categories: with only GTabSize stored, GTabSizeST, GTabSizeIL,
// GTabSizeGRAPH, GTabSizeASM and GTabSizeOTHER all take its value.
constexpr const char* kOlderTabSize = "GTabSize";
constexpr const char* kOlderEnhancedHome = "GEnhancedHomeKey";
constexpr const char* kOlderSmartTabs = "GSmartTabs";
constexpr const char* kOlderFontSize = "GFontSize";
constexpr const char* kOlderFontName = "GFontName";
// Read compares the row's Name with this pointer, not the characters, so the table row must use
// this constant and not a literal of its own.
constexpr const char* kLibRemoveExtensions = "GLibRemoveExtensions";

// In member order, the order of every reader and writer.
const std::vector<OptionKey>& OptionKeys() {
    // Built at the first call, which lets the initialiser of kBuiltIn use it. A new option needs
    // just a row here to be loaded, saved, written, read and reset.
    static const std::vector<OptionKey> keys = {
        {"GModif", &O::GlobalModif},
        {"GMakeBackup", &O::GlobalMakeBackup},
        {"GAutoIndent", &O::GlobalAutoIndent},
        {"GUseTab", &O::GlobalUseTab},
        {kLibRemoveExtensions, &O::GlobalLibRemoveExtensions},
        {"GSmartTabsST", &O::GlobalSmartTabsST, kOlderSmartTabs},
        {"GEnhancedHomeST", &O::GlobalEnhancedHomeST, kOlderEnhancedHome},
        {"GTabSizeST", &O::GlobalTabSizeST, kOlderTabSize},
        {"GFontSizeST", &O::GlobalFontSizeST, kOlderFontSize},
        {"GFontNameST", &O::GlobalFontNameST, kOlderFontName},
        {"GSmartTabsIL", &O::GlobalSmartTabsIL, kOlderSmartTabs},
        {"GEnhancedHomeIL", &O::GlobalEnhancedHomeIL, kOlderEnhancedHome},
        {"GTabSizeIL", &O::GlobalTabSizeIL, kOlderTabSize},
        {"GFontSizeIL", &O::GlobalFontSizeIL, kOlderFontSize},
        {"GFontNameIL", &O::GlobalFontNameIL, kOlderFontName},
        {"GSmartTabsGRAPH", &O::GlobalSmartTabsGRAPH, kOlderSmartTabs},
        {"GEnhancedHomeGRAPH", &O::GlobalEnhancedHomeGRAPH, kOlderEnhancedHome},
        {"GTabSizeGRAPH", &O::GlobalTabSizeGRAPH, kOlderTabSize},
        {"GFontSizeGRAPH", &O::GlobalFontSizeGRAPH, kOlderFontSize},
        {"GFontNameGRAPH", &O::GlobalFontNameGRAPH, kOlderFontName},
        {"GSmartTabsASM", &O::GlobalSmartTabsASM, kOlderSmartTabs},
        {"GEnhancedHomeASM", &O::GlobalEnhancedHomeASM, kOlderEnhancedHome},
        {"GTabSizeASM", &O::GlobalTabSizeASM, kOlderTabSize},
        {"GFontSizeASM", &O::GlobalFontSizeASM, kOlderFontSize},
        {"GFontNameASM", &O::GlobalFontNameASM, kOlderFontName},
        {"GSmartTabsOTHER", &O::GlobalSmartTabsOTHER, kOlderSmartTabs},
        {"GEnhancedHomeOTHER", &O::GlobalEnhancedHomeOTHER, kOlderEnhancedHome},
        {"GTabSizeOTHER", &O::GlobalTabSizeOTHER, kOlderTabSize},
        {"GFontSizeOTHER", &O::GlobalFontSizeOTHER, kOlderFontSize},
        {"GFontNameOTHER", &O::GlobalFontNameOTHER, kOlderFontName},
        {"DefaultExt", &O::DefaultExt},
        {"BackupExt", &O::BackupExt},
        {"GShowBookmarks", &O::GlobalShowBookmarks},
        {"GSyntaxHighlight", &O::GlobalSyntaxHighlight},
        {"GShowGutter", &O::GlobalShowGutter},
        {"GShowRightMargin", &O::GlobalShowRightMargin},
        {"GLeftMargin", &O::GlobalGutterWidth},
        {"GRightMargin", &O::GlobalRightMarginLine},
        {"GMarkCursorLine", &O::GlobalMarkCursorLine},
        {"GShowHiLine", &O::GlobalShowHiLine},
        {"GShowBreakLine", &O::GlobalShowBreakLine},
        {"InfoLineAppearance", &O::InfoLineAppearance},
        ColorKey("GTextColor", &O::GlobalTextColor),
        ColorKey("GTextBackg", &O::GlobalTextBackg),
        ColorKey("GSelColor", &O::GlobalSelColor),
        ColorKey("GSelBackg", &O::GlobalSelBackg),
        ColorKey("GCursorHighlightColor", &O::GlobalCursorHighlightColor),
        ColorKey("GCursorHighlightBackg", &O::GlobalCursorHighlightBackg),
        ColorKey("GBreaklineColor", &O::GlobalBreaklineColor),
        ColorKey("GBreaklineBackg", &O::GlobalBreaklineBackg),
        ColorKey("GBreakNocodelineColor", &O::GlobalBreakNocodelineColor),
        ColorKey("GBreakNocodelineBackg", &O::GlobalBreakNocodelineBackg),
        ColorKey("GTraplineColor", &O::GlobalTraplineColor),
        ColorKey("GTraplineBackg", &O::GlobalTraplineBackg),
        ColorKey("GDisabledTraplineColor", &O::GlobalDisabledTraplineColor),
        ColorKey("GDisabledTraplineBackg", &O::GlobalDisabledTraplineBackg),
        ColorKey("GErrorlineColor", &O::GlobalErrorlineColor),
        ColorKey("GErrorlineBackg", &O::GlobalErrorlineBackg),
    };
    return keys;
}

// The built-in values, taken before anything can change them.
struct OptionValue {
    std::int32_t Number = 0; // bools, ints and colours
    std::string Text;
};

std::vector<OptionValue> CurrentValues() {
    std::vector<OptionValue> values;
    for (const OptionKey& key : OptionKeys())
        values.push_back(key.Type == OptionKey::Text   ? OptionValue{0, key.AsText()}
                         : key.Type == OptionKey::Bool ? OptionValue{key.AsBool() ? 1 : 0, {}}
                                                       : OptionValue{key.AsInt(), {}});
    return values;
}

// Filled during static initialisation, so the members must have their initial values by then and
// nothing may load options earlier, or the loaded values would become the defaults.
const std::vector<OptionValue> kBuiltIn = CurrentValues();

// The name a reader looks for: the key, or its older key when the key is missing.
template <class Exists>
const char* PresentName(const OptionKey& key, Exists exists) {
    // The order matters: the older key is tried only when the own one is missing, so a stored
    // category value beats the shared older one.
    if (exists(key.Name))
        return key.Name;
    if (key.OlderName != nullptr && exists(key.OlderName))
        return key.OlderName;
    return nullptr;
}

} // namespace

int KvTextEditorOptions::GetFileCategory(int fileTypeId) {
    // Ids not listed fall to CategoryOTHER: 33 gives CategoryIL, 35 CategoryGRAPH, 99
    // CategoryOTHER.
    switch (fileTypeId) {
    case 24: case 26: case 27: case 31: case 32: case 37:
        return CategoryST;
    case 33:
        return CategoryIL;
    case 34: case 35:
        return CategoryGRAPH;
    case 3: case 4: case 5: case 6: case 13: case 23:
        return CategoryASM;
    default:
        return CategoryOTHER;
    }
}

KvTextEditorOptions::CategoryValues KvTextEditorOptions::OfCategory(int category) {
    // The order inside the braces must follow the fields of CategoryValues; swapping the two bools
    // or the two integers would still compile. An unknown category gets the OTHER values.
    switch (category) {
    case CategoryST:
        return {GlobalSmartTabsST, GlobalEnhancedHomeST, GlobalTabSizeST, GlobalFontSizeST, GlobalFontNameST};
    case CategoryIL:
        return {GlobalSmartTabsIL, GlobalEnhancedHomeIL, GlobalTabSizeIL, GlobalFontSizeIL, GlobalFontNameIL};
    case CategoryGRAPH:
        return {GlobalSmartTabsGRAPH, GlobalEnhancedHomeGRAPH, GlobalTabSizeGRAPH, GlobalFontSizeGRAPH,
                GlobalFontNameGRAPH};
    case CategoryASM:
        return {GlobalSmartTabsASM, GlobalEnhancedHomeASM, GlobalTabSizeASM, GlobalFontSizeASM, GlobalFontNameASM};
    default:
        return {GlobalSmartTabsOTHER, GlobalEnhancedHomeOTHER, GlobalTabSizeOTHER, GlobalFontSizeOTHER,
                GlobalFontNameOTHER};
    }
}

void KvTextEditorOptions::LoadGlobalOptions() {
    platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
    if (!registry.OpenKeyReadOnly(RegistryKey))
        return;
    try {
        for (const OptionKey& key : OptionKeys()) {
            const char* name = PresentName(key, [&](const char* n) { return registry.ValueExists(n); });
            if (name == nullptr)
                continue;
            switch (key.Type) {
            case OptionKey::Bool:
                key.AsBool() = registry.ReadInteger(name) != 0;
                break;
            case OptionKey::Int:
                key.AsInt() = registry.ReadInteger(name);
                break;
            case OptionKey::Text:
                key.AsText() = registry.ReadString(name);
                break;
            case OptionKey::Color: {
                // A system colour stored by another program names no colour here.
                const std::int32_t value = registry.ReadInteger(name);
                // Only a number with a clear top byte is taken: 0x00C0C0C0 passes, 0x80000005 is
                // skipped and the member keeps its colour. The cast lets the mask work on the bits
                // of a negative number.
                if ((static_cast<std::uint32_t>(value) & 0xFF000000u) == 0)
                    key.AsInt() = value;
                break;
            }
            }
        }
    } catch (const platform::ERegistryException&) {
        // A value of the wrong type ends the pass; what was read stays.
    }
}

void KvTextEditorOptions::SaveGlobalOptions(const std::function<TColor(TColor)>& resolve) {
    platform::Registry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(RegistryKey, true))
        return;
    try {
        for (const OptionKey& key : OptionKeys())
            switch (key.Type) {
            case OptionKey::Bool:
                registry.WriteInteger(key.Name, key.AsBool() ? 1 : 0);
                break;
            case OptionKey::Int:
                registry.WriteInteger(key.Name, key.AsInt());
                break;
            case OptionKey::Text:
                registry.WriteString(key.Name, key.AsText());
                break;
            case OptionKey::Color:
                // resolve turns a system colour into the number to store, since LoadGlobalOptions
                // takes no number with a set top byte. It is tested first because calling an empty
                // std::function throws std::bad_function_call, which the handler here does not
                // catch; without it the colour goes out unchanged.
                registry.WriteInteger(key.Name, IsSystemColor(key.AsInt()) && resolve ? resolve(key.AsInt()) : key.AsInt());
                break;
            }
    } catch (const platform::ERegistryException&) {
        // A value that cannot be written ends the pass.
    }
}

void KvTextEditorOptions::Write(KvOFStream& out) {
    // Writes into the section the caller has begun. Every row is written, even one that still has
    // its built-in value.
    for (const OptionKey& key : OptionKeys()) {
        out.BeginKey(key.Name);
        // Colours take the integer branch and are written unresolved; Read takes them back without
        // the top-byte test of LoadGlobalOptions, so a system colour can be kept here.
        if (key.Type == OptionKey::Text)
            out << StorableQuotedText(key.AsText());
        else if (key.Type == OptionKey::Bool)
            out << static_cast<std::int32_t>(key.AsBool() ? 1 : 0);
        else
            out << key.AsInt();
        out << KvOFStream::EndLine;
    }
}

void KvTextEditorOptions::Read(SectionFileTokenizer& in) {
    for (const OptionKey& key : OptionKeys()) {
        // The last search that succeeded leaves the reader at the key to read.
        const char* name = PresentName(key, [&](const char* n) {
            // Each search starts with a clear fail state, because the search for the own key has
            // just failed when the older one is tried.
            in.ClearFail();
            return in.FindKey(n, true);
        });
        if (name == nullptr) {
            // This option is the exception: a section without its key switches it on, while every
            // other member keeps its value.
            if (key.Name == kLibRemoveExtensions)
                GlobalLibRemoveExtensions = true;
            continue;
        }
        KvKeyValueReader value(in);
        if (key.Type == OptionKey::Text) {
            // The value is taken only after Ok confirms it; one that cannot be read leaves the
            // member unchanged, and the loop goes on with the next row.
            std::string text = value.String();
            if (value.Ok())
                key.AsText() = std::move(text);
        } else if (key.Type == OptionKey::Bool) {
            const bool on = value.Bool();
            if (value.Ok())
                key.AsBool() = on;
        } else {
            const std::int32_t number = value.Int();
            if (value.Ok())
                key.AsInt() = number;
        }
    }
    // A missing last key would otherwise leave the fail state to the caller.
    in.ClearFail();
}

void KvTextEditorOptions::ResetToDefaults() {
    const std::vector<OptionKey>& keys = OptionKeys();
    // Index i means the same option in both lists, as CurrentValues walked this very table: row 0,
    // GModif, gets kBuiltIn[0]. Registry and files stay untouched until the next save.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].Type == OptionKey::Text)
            keys[i].AsText() = kBuiltIn[i].Text;
        else if (keys[i].Type == OptionKey::Bool)
            keys[i].AsBool() = kBuiltIn[i].Number != 0;
        else
            keys[i].AsInt() = kBuiltIn[i].Number;
    }
}
