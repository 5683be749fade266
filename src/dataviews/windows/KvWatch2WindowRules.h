// What the watch window decides without pixels: the parts of a row text, the expand-box hit test, the
// auto-sized column widths, the bank-name proposal, the "watch2win" desktop section, and the changes
// of the registered operands that wait for the communication loop's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class KvOFStream;
class SectionFileTokenizer;
class TKvWatch2Banks;

// Tree prefix characters: '#' blank step, '+' collapsed, '-' expanded, '>' leaf branch, 'L' last
// branch, '|' vertical line.
bool IsWatch2TreeChar(char c);

struct KvWatch2RowParts {
    std::string Prefix; // tree prefix characters
    std::string Name;   // blanks after the prefix skipped, cut before the type
    std::string Type;   // between the first '(' and the following ')' of the name part
    bool HasType = false;
    std::string Value; // after the first ':', blanks skipped
};
KvWatch2RowParts SplitWatch2RowText(const std::string& text);
// The text with the first `drop` characters of its value taken away (all when the value is shorter).
std::string ScrollWatch2RowText(const std::string& text, int drop);

// The box of a row's expand marker: u high, vertically centred in the row; from section 1's left edge
// plus u per nesting level and 2 pixels, u - 1 wide.
struct KvWatch2BoxGeometry {
    int RowTop = 0, RowHeight = 0;
    int Section1Left = 0, Section1Right = 0;
    int Unit = 0;
    int Level = 0;
};
bool HitsWatch2ExpandBox(const KvWatch2BoxGeometry& g, int x, int y);

// Auto size: while the sum of section 1's left edge, name, type and preset widths reaches nine tenths
// of the grid width, each loses half a tenth. A step of 0 ends the loop, and no width goes below its
// minimum.
struct KvWatch2Widths {
    int Name = 0, Type = 0, Preset = 0;
};
KvWatch2Widths AutoSizeWatch2Columns(KvWatch2Widths start, int section1Left, int gridWidth, int minName = 10,
                                     int minType = 10, int minPreset = 60);

// A bank name as New and Rename give it: every "&" becomes "_", so it shows unchanged in a menu.
std::string CleanWatch2BankName(std::string text);
// base followed by 1, 2, ... : the first no bank has (case ignored).
std::string ProposeWatch2BankName(const TKvWatch2Banks& banks, const std::string& base);

// The window's desktop section.
struct KvWatch2WinSettings {
    static constexpr const char* kSection = "watch2win";
    // Section widths 1 to 3; -1 when not read.
    int HeaderWidths[3] = {120, 60, 200};
    bool HeaderRead[3] = {false, false, false};
    struct Font {
        std::string Face;
        int Charset = 1; // written as the default set; ignored on reading
        int Pitch = 0;
        int Size = 8;
        int Height = 0;
        std::uint32_t Color = 0;
        bool Bold = false, Italic = false;
    } GridFont;
    bool FontRead = false;
    std::string DefBank;
    bool DefBankRead = false;
    bool ToolbarVisible = true, AutoSize = false, AlignNumbers = true, ShowAnalysisError = false;
    bool ToolbarRead = false, AutoSizeRead = false, AlignRead = false, ShowErrorRead = false;
    std::vector<std::string> StoredNames;
};
// placement writes the dock window's own placement line first (none when empty).
void WriteWatch2WinSection(KvOFStream& out, const KvWatch2WinSettings& s,
                           const std::function<void(KvOFStream&)>& placement);
// False when the section is missing; what can be read is read, each key on its own. placement reads the
// dock window's placement line.
bool ReadWatch2WinSection(SectionFileTokenizer& in, KvWatch2WinSettings& s,
                          const std::function<void(SectionFileTokenizer&)>& placement);

// Changes of the set of registered operands. Each is applied under the communication loop's lock; when
// the lock does not come within the time-out, it waits, in order, for the next pass's end (TakePassEnd),
// where the lock is taken while no pass runs. No unlock follows a lock that was not taken.
class KvCommLoopChanges {
public:
    using Change = std::function<void()>;
    explicit KvCommLoopChanges(unsigned timeoutMs = 5000) : TimeoutMs(timeoutMs) {}
    // True when applied now; false when kept pending.
    bool Apply(Change change);
    // Called at a pass's end: applies what waits when the lock is free. True when nothing waits after.
    bool TakePassEnd();
    bool HasPending() const { return !m_Pending.empty(); }
    std::size_t PendingCount() const { return m_Pending.size(); }

    unsigned TimeoutMs;

private:
    bool RunUnderLock(unsigned timeoutMs);
    std::deque<Change> m_Pending;
    bool m_bRunning = false;
};
