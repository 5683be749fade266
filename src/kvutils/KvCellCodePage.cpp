/*
 * Translates between the 8-bit cell codes and Unicode, one character at a time and for whole
 * texts. Codes below 128 stand for themselves, and the upper half goes through one table, read by
 * index in one direction and searched in the other, so the two directions cannot disagree. The
 * text functions build on the single-character ones: UTF-8 input is decoded strictly, and whatever
 * cannot be decoded or held becomes one '?', so conversion never fails but can lose characters.
 */
#include "KvCellCodePage.h"

#include <cstddef>

namespace {

constexpr char32_t kNone = 0xFFFD;

// Indexed by code - 128. Each real character occurs once, so the search in UnicodeToPanelChar has
// one answer.
constexpr char32_t kHighHalf[128] = {
    0x20AC, kNone,  0x201A, kNone,  0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    kNone,  0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 0x88
    kNone,  0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    kNone,  0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, kNone,  // 0xF8: 255 is the blank cell
};

} // namespace

char32_t PanelCharToUnicode(std::uint8_t code) {
    return code < 128 ? static_cast<char32_t>(code) : kHighHalf[code - 128];
}

bool UnicodeToPanelChar(char32_t character, std::uint8_t& code) {
    // Control characters below 32 are refused, because those codes are drawing codes in a cell.
    if (character >= 32 && character < 128) {
        code = static_cast<std::uint8_t>(character);
        return true;
    }
    // Without this test U+FFFD would match the first free entry and be placed as code 129.
    if (character == kNone)
        return false;
    for (int i = 0; i < 128; ++i) {
        if (kHighHalf[i] == character) {
            code = static_cast<std::uint8_t>(128 + i);
            return true;
        }
    }
    return false;
}

namespace {

// The character at text[i] (i advanced past it); -1 for a damaged sequence (i advanced by one).
long DecodeUtf8(std::string_view text, std::size_t& i) {
    // The lead byte tells how many continuation bytes follow (n) and gives the top bits of the
    // value. A stray continuation byte or a lead from 0xF8 up fits no pattern and counts as
    // damaged.
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t n = 0;
    long value = 0;
    if ((lead & 0xE0) == 0xC0) {
        n = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 3;
        value = lead & 0x07;
    } else {
        ++i;
        return -1;
    }
    // The last byte needed is text[i + n]; a sequence cut off by the end of the text is damaged,
    // and only its lead is passed over here.
    if (i + n >= text.size()) {
        ++i;
        return -1;
    }
    for (std::size_t k = 1; k <= n; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Smallest value allowed for each count of continuation bytes. It refuses overlong forms: C0
    // 80 decodes to 0, which is below 0x80. Surrogates and values above 0x10FFFF are refused as
    // well.
    static constexpr long kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += n + 1;
    return value;
}

} // namespace

std::string Utf8ToCellText(std::string_view text) {
    std::string cells;
    cells.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const long character = DecodeUtf8(text, i);
        std::uint8_t code = '?';
        // The code is set again because a failed lookup is not relied on to leave it alone.
        if (character < 0 || !UnicodeToPanelChar(static_cast<char32_t>(character), code))
            code = '?';
        cells.push_back(static_cast<char>(code));
    }
    return cells;
}

std::string CellTextToUtf8(std::string_view cells) {
    std::string text;
    text.reserve(cells.size());
    for (const char c : cells) {
        const char32_t u = PanelCharToUnicode(static_cast<std::uint8_t>(c));
        // Table characters all lie below 0x10000, so three bytes are enough. Code 0x8C is U+015A
        // and becomes C5 9A; code 0x80 is U+20AC and becomes E2 82 AC.
        if (u < 0x80) {
            text.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (u >> 6)));
            text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xE0 | (u >> 12)));
            text.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return text;
}
