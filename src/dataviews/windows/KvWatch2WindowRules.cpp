/*
 * Takes a watch row's text apart, hit-tests its expand box, narrows the columns and stores the
 * window's settings. The settings writer and reader must agree on the key names and on the order
 * of the values within a key. KvCommLoopChanges is a queue with one way out: Apply adds a change,
 * TakePassEnd tries again later, and both go through RunUnderLock, which empties the queue in
 * order while it holds the communication loop's lock.
 */
#include "KvWatch2WindowRules.h"

#include "dataviews/KvWatch2BankFile.h"
#include "dataviews/TKvWatch2Banks.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "plccomm/KvCommCollection.h"

#include <algorithm>
#include <cstring>

// strchr also finds the terminating zero of its string, so without the first test a zero character
// would count as a tree character.
bool IsWatch2TreeChar(char c) { return c && std::strchr("#+->L|", c) != nullptr; }

// "#>Speed (INT): 42" has the head "#>Speed (INT)" and gives Prefix "#>", Name "Speed", Type "INT"
// and Value "42". Without a colon the whole text is the head and Value stays empty.
KvWatch2RowParts SplitWatch2RowText(const std::string& text) {
    KvWatch2RowParts parts;
    const std::size_t colon = text.find(':');
    const std::string head = text.substr(0, colon);
    std::size_t i = 0;
    while (i < head.size() && IsWatch2TreeChar(head[i]))
        ++i;
    parts.Prefix = head.substr(0, i);
    while (i < head.size() && head[i] == ' ')
        ++i;
    std::string name = head.substr(i);
    const std::size_t open = name.find('(');
    if (open != std::string::npos) {
        const std::size_t close = name.find(')', open + 1);
        // A "(" that is not closed stays in the name and HasType stays false; "()" sets HasType
        // with an empty Type.
        if (close != std::string::npos) {
            parts.HasType = true;
            parts.Type = name.substr(open + 1, close - open - 1);
            name.erase(open);
        }
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    parts.Name = name;
    if (colon != std::string::npos) {
        std::size_t v = colon + 1;
        while (v < text.size() && text[v] == ' ')
            ++v;
        parts.Value = text.substr(v);
    }
    return parts;
}

std::string ScrollWatch2RowText(const std::string& text, int drop) {
    const std::size_t colon = text.find(':');
    if (drop <= 0 || colon == std::string::npos)
        return text;
    std::size_t v = colon + 1;
    while (v < text.size() && text[v] == ' ')
        ++v;
    // The limit keeps the second substr inside the text, which would throw otherwise: "A: 12345"
    // gives "A: 345" for a drop of 2 and "A: " for a drop of 9.
    const std::size_t take = std::min(text.size() - v, std::size_t(drop));
    return text.substr(0, v) + text.substr(v + take);
}

bool HitsWatch2ExpandBox(const KvWatch2BoxGeometry& g, int x, int y) {
    if (x < g.Section1Left || x >= g.Section1Right)
        return false;
    // With RowTop 40, RowHeight 20 and Unit 14 the box covers y 43 to 56; with Section1Left 100
    // and Level 2 it covers x 130 to 142.
    const int top = g.RowTop + g.RowHeight / 2 - g.Unit / 2;
    if (y < top || y >= top + g.Unit)
        return false;
    const int left = g.Section1Left + g.Unit * g.Level + 2;
    return x >= left && x < left + g.Unit - 1;
}

KvWatch2Widths AutoSizeWatch2Columns(KvWatch2Widths w, int section1Left, int gridWidth, int minName, int minType,
                                     int minPreset) {
    const int tenth = gridWidth / 10;
    const int step = tenth / 2;
    auto total = [&] { return section1Left + w.Name + w.Type + w.Preset; };
    // A grid of 400 gives a step of 20 and a limit of 360: from left edge 20 and widths 120, 60,
    // 200 the sum 400 falls to 340 in one pass, leaving 100, 40, 180.
    while (step > 0 && total() >= 9 * tenth) {
        const KvWatch2Widths before = w;
        w.Name = std::max(minName, w.Name - step);
        w.Type = std::max(minType, w.Type - step);
        w.Preset = std::max(minPreset, w.Preset - step);
        if (w.Name == before.Name && w.Type == before.Type && w.Preset == before.Preset)
            break; // every width is at its minimum
    }
    return w;
}

std::string CleanWatch2BankName(std::string text) {
    std::replace(text.begin(), text.end(), '&', '_');
    return text;
}

// Gaps are filled first: with "Bank1" and "Bank3" present, the base "Bank" gives "Bank2".
std::string ProposeWatch2BankName(const TKvWatch2Banks& banks, const std::string& base) {
    for (int n = 1;; ++n) {
        std::string name = base + std::to_string(n);
        if (!banks.HasBank(name))
            return name;
    }
}

namespace {

std::int32_t Flag(bool on) { return on ? 1 : 0; }

// On failure value keeps what it had, so the caller's default stands and the result tells whether
// the key was read.
bool ReadFlag(SectionFileTokenizer& in, const char* key, bool& value) {
    std::int32_t v = 0;
    if (!in.FindKey(key, true) || !in.GetInt(v))
        return false;
    value = v != 0;
    return true;
}

} // namespace

void WriteWatch2WinSection(KvOFStream& out, const KvWatch2WinSettings& s,
                           const std::function<void(KvOFStream&)>& placement) {
    out.BeginSection(KvWatch2WinSettings::kSection);
    if (placement)
        placement(out);
    out.BeginKey("hdrnamew");
    out << std::int32_t(s.HeaderWidths[0]) << std::int32_t(s.HeaderWidths[1]) << std::int32_t(s.HeaderWidths[2])
        << KvOFStream::EndLine;
    const KvWatch2WinSettings::Font& f = s.GridFont;
    out.BeginKey("font");
    out.WriteString(StorableQuotedText(f.Face));
    // The character set is written as the default set: Qt fonts have none.
    out << std::int32_t(1) << std::int32_t(f.Pitch) << std::int32_t(f.Size) << std::int32_t(f.Height)
        << std::uint32_t(f.Color) << Flag(f.Bold) << Flag(f.Italic) << KvOFStream::EndLine;
    out.BeginKey("defbank");
    out.WriteString(StorableQuotedText(s.DefBank));
    out << KvOFStream::EndLine;
    out.BeginKey("toolbvis");
    out << Flag(s.ToolbarVisible) << KvOFStream::EndLine;
    out.BeginKey("autosizecol");
    out << Flag(s.AutoSize) << KvOFStream::EndLine;
    out.BeginKey("alignnumbers");
    out << Flag(s.AlignNumbers) << KvOFStream::EndLine;
    out.BeginKey("showanalyserr");
    out << Flag(s.ShowAnalysisError) << KvOFStream::EndLine;
    // No key is written for an empty list; the reader clears its list first, so a missing key
    // means empty.
    if (!s.StoredNames.empty()) {
        out.BeginKey("storednames");
        for (const std::string& name : s.StoredNames)
            out.WriteString(StorableQuotedText(name));
        out << KvOFStream::EndLine;
    }
    out.EndSection();
}

bool ReadWatch2WinSection(SectionFileTokenizer& in, KvWatch2WinSettings& s,
                          const std::function<void(SectionFileTokenizer&)>& placement) {
    if (!in.OpenSection(KvWatch2WinSettings::kSection))
        return false;
    if (placement)
        placement(in);
    if (in.FindKey("hdrnamew", true))
        for (int i = 0; i < 3; ++i) {
            std::int32_t w = 0;
            if (!in.GetInt(w))
                break;
            // For the second width, 12000 becomes 120 while 9999 is kept.
            if (i == 1 && w > 9999)
                w = 120;
            s.HeaderWidths[i] = w;
            s.HeaderRead[i] = true;
        }
    if (in.FindKey("font", true)) {
        // The values go into a local font first, so a line that breaks off halfway leaves the
        // earlier font whole.
        KvWatch2WinSettings::Font f;
        f.Face = KvWatch2BankFile::ReadCasedText(in);
        std::int32_t charset = 0, pitch = 0, size = 0, height = 0, bold = 0, italic = 0;
        std::uint32_t color = 0;
        if (!f.Face.empty() && in.GetInt(charset) && in.GetInt(pitch) && in.GetInt(size) && in.GetInt(height) &&
            in.GetULong(color) && in.GetInt(bold) && in.GetInt(italic)) {
            f.Pitch = pitch;
            f.Size = size;
            f.Height = height;
            f.Color = color;
            f.Bold = bold != 0;
            f.Italic = italic != 0;
            s.GridFont = f;
            s.FontRead = true;
        }
    }
    if (in.FindKey("defbank", true)) {
        s.DefBank = KvWatch2BankFile::ReadCasedText(in);
        s.DefBankRead = !in.Failed();
    }
    s.ToolbarRead = ReadFlag(in, "toolbvis", s.ToolbarVisible);
    s.AutoSizeRead = ReadFlag(in, "autosizecol", s.AutoSize);
    s.AlignRead = ReadFlag(in, "alignnumbers", s.AlignNumbers);
    s.ShowErrorRead = ReadFlag(in, "showanalyserr", s.ShowAnalysisError);
    s.StoredNames.clear();
    if (in.FindKey("storednames", true))
        for (;;) {
            in.ClearFail();
            std::string name = KvWatch2BankFile::ReadCasedText(in);
            if (in.Failed() || name.empty())
                break;
            s.StoredNames.push_back(name);
        }
    // The read that ended the name list may have left the failure mark set; it is cleared so that
    // it does not reach the caller's next reads.
    in.ClearFail();
    return true;
}

bool KvCommLoopChanges::RunUnderLock(unsigned timeoutMs) {
    // A change that makes another one: the lock is held already, the loop below takes it.
    if (m_bRunning)
        return false;
    // Without a communication loop no pass can run meanwhile.
    const bool loop = GetCommCollection() != nullptr;
    if (loop && !LockCommLoop(timeoutMs))
        return false;
    // The lock goes back however a change ends.
    struct Release {
        bool& Running;
        bool Loop;
        ~Release() {
            Running = false;
            if (Loop)
                UnlockCommLoop();
        }
    } release{m_bRunning, loop};
    // While this is set, an Apply made by a running change queues its change and returns false,
    // though the loop below still runs it before the lock goes back.
    m_bRunning = true;
    while (!m_Pending.empty()) {
        // The change leaves the queue before it runs. If it throws, it is not repeated, and those
        // behind it wait for the next call.
        Change change = std::move(m_Pending.front());
        m_Pending.pop_front();
        change();
    }
    return true;
}

bool KvCommLoopChanges::Apply(Change change) {
    // Behind what waits already, in order: they may touch the same objects.
    m_Pending.push_back(std::move(change));
    // True means that the changes queued earlier have run as well, not just this one.
    return RunUnderLock(TimeoutMs);
}

bool KvCommLoopChanges::TakePassEnd() {
    if (m_Pending.empty())
        return true;
    // The pass has ended: the lock is free unless another window holds it, so no long wait here.
    return RunUnderLock(0);
}
