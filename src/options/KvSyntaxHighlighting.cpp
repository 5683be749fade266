#include "KvSyntaxHighlighting.h"

#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "kvutils/KvUserFolders.h"
#include "platform/win/Registry.h"

#include <array>
#include <cstdint>

namespace {

using E = SynHiElement;

// The thirteen styled elements in the registry order; the alternate background follows them.
struct StoredElement {
    const char* name;
    E element;
};
constexpr std::array<StoredElement, 13> kStored = {{
    {"SynHiBinNumber", E::BinNumber},
    {"SynHiComment", E::Comment},
    {"SynHiDecNumber", E::DecNumber},
    {"SynHiFloatNumber", E::FloatNumber},
    {"SynHiHashKeywords", E::HashKeywords},
    {"SynHiHexNumber", E::HexNumber},
    {"SynHiOctNumber", E::OctNumber},
    {"SynHiIdentifier", E::Identifier},
    {"SynHiKey", E::Key},
    {"SynHiTypeKey", E::TypeKey},
    {"SynHiOperatorKeys", E::OperatorKeys},
    {"SynHiAbsOperand", E::AbsOperand},
    {"SynHiString", E::String},
}};
constexpr const char* kAltBackground = "SynHiAltBackg";

TColor Plain(TColor color, const KvColorResolver& resolve) {
    return IsSystemColor(color) && resolve ? resolve(color) : color;
}

// A 32-bit number of the key, false when it is missing or of another kind.
bool ReadNumber(platform::Registry& registry, const std::string& name, std::int32_t& value) {
    try {
        value = registry.ReadInteger(name);
        return true;
    } catch (const platform::ERegistryException&) {
        return false;
    }
}

} // namespace

const std::string& SyntaxHighlightingKey() {
    static const std::string key = std::string(kKvProductRegistryKey) + "\\SyntaxHighlighting";
    return key;
}

void LoadSyntaxHighlighting(const KvColorResolver& resolve) {
    bool complete = true;
    {
        platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
        if (!registry.OpenKeyReadOnly(SyntaxHighlightingKey()))
            return;
        TSynHiSettings& settings = SynHiSettings();
        std::int32_t value = 0;
        // Only a plain RGB value names a colour here; a system colour stored elsewhere is ignored.
        auto colour = [&](const char* name, TColor& target) {
            if (!registry.ValueExists(name))
                return;
            if (!ReadNumber(registry, name, value))
                complete = false;
            else if (static_cast<std::uint32_t>(value) < 0x1000000u)
                target = value;
        };
        for (const StoredElement& stored : kStored)
            colour(stored.name, settings[stored.element].Color);
        colour(kAltBackground, settings.AltBackground);
        // Every flag must be there; one that is not keeps its setting and the key is completed below.
        for (const char* suffix : {"_B", "_I"})
            for (const StoredElement& stored : kStored) {
                SynHiElementStyle& style = settings[stored.element];
                if (!ReadNumber(registry, std::string(stored.name) + suffix, value))
                    complete = false;
                else
                    (suffix[1] == 'B' ? style.Bold : style.Italic) = value != 0;
            }
    }
    if (!complete)
        WriteSyntaxHighlighting(resolve);
}

void WriteSyntaxHighlighting(const KvColorResolver& resolve) {
    try {
        platform::Registry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKey(SyntaxHighlightingKey(), true))
            return;
        const TSynHiSettings& settings = SynHiSettings();
        for (const StoredElement& stored : kStored)
            registry.WriteInteger(stored.name, Plain(settings[stored.element].Color, resolve));
        registry.WriteInteger(kAltBackground, Plain(settings.AltBackground, resolve));
        for (const StoredElement& stored : kStored)
            registry.WriteInteger(std::string(stored.name) + "_B", settings[stored.element].Bold ? 1 : 0);
        for (const StoredElement& stored : kStored)
            registry.WriteInteger(std::string(stored.name) + "_I", settings[stored.element].Italic ? 1 : 0);
    } catch (const platform::ERegistryException&) {
        // The user's defaults stay as they were; the settings in force are not touched.
    }
}
