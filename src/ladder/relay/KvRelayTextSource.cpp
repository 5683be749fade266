/*
 * Splits a text into lines once and serves them by index, raw or with tabs expanded.
 */
#include "IKvRelaySource.h"

// CR, LF and CR LF each end one line. A final break adds no empty line: "a\n" is one line, while
// "a\n\nb" is three.
KvRelayTextSource::KvRelayTextSource(const std::string& text, int tabWidth) : m_TabWidth(tabWidth > 0 ? tabWidth : 8) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            m_Lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty())
        m_Lines.push_back(line);
}

std::string KvRelayTextSource::GetLineText(int index) const {
    // An index out of range gives an empty text.
    return index >= 0 && index < GetLineCount() ? m_Lines[static_cast<std::size_t>(index)] : std::string();
}

std::string KvRelayTextSource::GetShownLineText(int index) const { return ExpandRelayTabs(GetLineText(index), m_TabWidth); }

std::string ExpandRelayTabs(const std::string& line, int tabWidth) {
    if (tabWidth <= 0)
        tabWidth = 8;
    std::string shown;
    int column = 0;
    for (const char c : line) {
        if (c == '\t') {
            // Fills up to the next multiple of the width with at least one space: at width 8,
            // column 3 takes five and column 8 takes eight.
            do {
                shown.push_back(' ');
                ++column;
            } while (column % tabWidth != 0);
        } else {
            shown.push_back(c);
            // A UTF-8 sequence is one column.
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++column;
        }
    }
    return shown;
}
