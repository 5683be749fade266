// What the relay view reads of its source editor: the lines as text (UTF-8 bytes, without their line
// break) and as shown (tabs expanded). Editor windows implement it; KvRelayTextSource holds lines.
#pragma once

#include <string>
#include <vector>

class IKvRelaySource {
public:
    virtual ~IKvRelaySource() = default;
    virtual int GetLineCount() const = 0;
    // 0-based; empty outside the text.
    virtual std::string GetLineText(int index) const = 0;
    // The line as the editor shows it: tabs expanded.
    virtual std::string GetShownLineText(int index) const = 0;
};

// The line as shown: a tab goes to the next multiple of the tab width, a UTF-8 sequence is one column.
std::string ExpandRelayTabs(const std::string& line, int tabWidth);

// Lines held in memory, split at CR LF, LF or CR; tabs expand to the next multiple of the tab width.
class KvRelayTextSource : public IKvRelaySource {
public:
    explicit KvRelayTextSource(const std::string& text, int tabWidth = 8);

    int GetLineCount() const override { return static_cast<int>(m_Lines.size()); }
    std::string GetLineText(int index) const override;
    std::string GetShownLineText(int index) const override;

private:
    std::vector<std::string> m_Lines;
    int m_TabWidth;
};
