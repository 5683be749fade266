/*
 * Converts a shortcut code to text and back. Both directions split the code into a low key byte
 * and modifier bits and use the same two tables, so a name written by one is understood by the
 * other. Letters, digits and function keys are computed, and codes without a name fall back to a
 * number.
 */
#include "KvShortCut.h"

#include "platform/win/AsciiText.h"

#include <cstdlib>
#include <vector>

namespace {

struct KeyName {
    std::uint8_t code;
    const char* name;
};

// Keys other than letters, digits and F1-F24, by their virtual-key codes.
constexpr KeyName kKeyNames[] = {
    {0x08, "BkSp"},  {0x09, "Tab"},   {0x0D, "Enter"}, {0x1B, "Esc"},    {0x20, "Space"},
    {0x21, "PgUp"},  {0x22, "PgDn"},  {0x23, "End"},   {0x24, "Home"},   {0x25, "Left"},
    {0x26, "Up"},    {0x27, "Right"}, {0x28, "Down"},  {0x2D, "Ins"},    {0x2E, "Del"},
    {0x60, "Num 0"}, {0x61, "Num 1"}, {0x62, "Num 2"}, {0x63, "Num 3"},  {0x64, "Num 4"},
    {0x65, "Num 5"}, {0x66, "Num 6"}, {0x67, "Num 7"}, {0x68, "Num 8"},  {0x69, "Num 9"},
    {0x6A, "Num *"}, {0x6B, "Num +"}, {0x6D, "Num -"}, {0x6E, "Num ."},  {0x6F, "Num /"},
};

struct Modifier {
    TShortCut bit;
    const char* name;
};
constexpr Modifier kModifiers[] = {{scCtrl, "Ctrl+"}, {scShift, "Shift+"}, {scAlt, "Alt+"}};

std::string KeyToText(std::uint8_t key) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        return std::string(1, static_cast<char>(key));
    // The function keys run on without gaps: 0x74 gives 0x74 - 0x70 + 1 = 5, so F5.
    if (key >= 0x70 && key <= 0x87)
        return "F" + std::to_string(key - 0x70 + 1);
    for (const auto& k : kKeyNames)
        if (k.code == key)
            return k.name;
    return "#" + std::to_string(key);
}

// 0 when the name is unknown.
std::uint8_t TextToKey(const std::string& name) {
    if (name.size() == 1) {
        char c = platform::ToUpperAscii(name[0]);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return static_cast<std::uint8_t>(c);
    }
    // At most two digits get through, so atoi cannot overflow; F25 passes this test, fails the
    // range and ends as unknown.
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f') &&
        name.find_first_not_of("0123456789", 1) == std::string::npos && name.size() <= 3) {
        int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 24)
            return static_cast<std::uint8_t>(0x70 + n - 1);
    }
    if (name.size() >= 2 && name[0] == '#' && name.size() <= 4 &&
        name.find_first_not_of("0123456789", 1) == std::string::npos) {
        int n = std::atoi(name.c_str() + 1);
        // Code 0 is refused because 0 is the answer for an unknown name.
        if (n >= 1 && n <= 255)
            return static_cast<std::uint8_t>(n);
    }
    for (const auto& k : kKeyNames)
        if (platform::EqualsNoCase(name, k.name))
            return k.code;
    return 0;
}

} // namespace

std::string ShortCutToText(TShortCut shortCut) {
    const auto key = static_cast<std::uint8_t>(shortCut & 0xFF);
    // Without a key there is no shortcut, so modifier bits alone give an empty text too.
    if (key == 0)
        return {};
    std::string text;
    for (const auto& m : kModifiers)
        if (shortCut & m.bit)
            text += m.name;
    return text + KeyToText(key);
}

TShortCut TextToShortCut(const std::string& text) {
    TShortCut modifiers = 0;
    std::string rest = text;
    // Modifiers are the leading names that end in "+"; a lone "+" key ("Num +") stays whole.
    for (bool found = true; found;) {
        found = false;
        for (const auto& m : kModifiers) {
            const std::string name = m.name;
            // The strict comparison leaves at least one character for the key. With "alt+ctrl+f5"
            // the first pass takes Alt, the second Ctrl, the third nothing, and rest is "f5".
            if (rest.size() > name.size() && platform::StartsWithNoCase(rest, name)) {
                modifiers |= m.bit;
                rest.erase(0, name.size());
                found = true;
            }
        }
    }
    const std::uint8_t key = TextToKey(rest);
    // An unknown key discards the modifiers as well; "alt+ctrl+f5" gives 0x8000 | 0x4000 | 0x74 =
    // 0xC074.
    return key ? static_cast<TShortCut>(modifiers | key) : 0;
}
