/*
 * Splits each line of IEC source between a default highlighter and the highlighters of declaration
 * blocks, and presents their tokens as one stream. SetLine searches the line for block borders and
 * records them as markers; Next then walks the line, handing out a marker as a token of its own
 * and giving the text between markers to the highlighter in force. fCurrScheme names the open
 * block and outlives the line, so a block may span many lines, while fTmpRange keeps the default
 * highlighter's range until the block closes. That saved range holds only if lines arrive in
 * order.
 */
#include "TSynMultiIECSyn.h"

#include "TSynTarnBaseSyn.h"

#include <vector>

namespace {

constexpr int kMaxAlternatives = 10;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A highlighter of another class, or a null pointer, makes the cast give null and is left alone.
void SetAltFlag(TSynCustomHighlighter* highlighter, bool on) {
    if (auto* base = dynamic_cast<TSynTarnBaseSyn*>(highlighter))
        base->AltFlag = on;
}

} // namespace

TSynMultiIECSyn::TSynMultiIECSyn() { fRun = 1; }

TSynMultiIECSyn::~TSynMultiIECSyn() = default;

// The sides differ: ";" and "}" count in front only, "{" behind only. TYPE inside "END_TYPE" is
// refused for the "_" before it, and "END_VAR;" is no border because of the semicolon.
bool TSynMultiIECSyn::CheckMatchedBorders(std::string_view text, std::size_t pos, std::size_t len) {
    const bool before = pos == 0 || text[pos - 1] == ' ' || text[pos - 1] == '\t' || text[pos - 1] == ';' ||
                        text[pos - 1] == '}' || (pos >= 2 && text.substr(pos - 2, 2) == "*)");
    if (!before)
        return false;
    const std::size_t end = pos + len;
    if (end >= text.size())
        return true;
    const char after = text[end];
    if (after == '\t' || after == ' ' || after == '{')
        return true;
    const std::string_view next = text.substr(end, 2);
    return next == "//" || next == "(*";
}

// Alternatives are tried in written order, and the first with a valid occurrence wins even if a
// later one stands further left: "A|B" in "B A" gives 3, not 1.
int TSynMultiIECSyn::FindMatching(std::string_view expr, std::string_view text, int& length) {
    length = 0;
    std::size_t start = 0;
    for (int alternative = 0; alternative < kMaxAlternatives && start <= expr.size(); ++alternative) {
        std::size_t bar = expr.find('|', start);
        if (bar == std::string_view::npos)
            bar = expr.size();
        const std::string_view word = expr.substr(start, bar - start);
        start = bar + 1;
        if (word.empty())
            continue;
        // A refused occurrence does not end the search: in "MYVAR VAR" the first hit fails on the
        // Y before it and the second gives 7.
        for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
            if (CheckMatchedBorders(text, at, word.size())) {
                length = static_cast<int>(word.size());
                return static_cast<int>(at) + 1;
            }
    }
    return 0;
}

void TSynMultiIECSyn::SetLine(std::string_view line, int lineNumber) {
    // The highlighters end a line at a NUL byte; markers after it would stand outside the tokens.
    line = line.substr(0, line.find('\0'));
    ClearMarkers();
    // A range naming a scheme that cannot scan (none such is ever opened) starts outside every scheme.
    if (fCurrScheme >= 0 && !GetItems(fCurrScheme)->Highlighter)
        fCurrScheme = -1;
    // The flag lives in the default highlighter, which does not know that a block closed here, so
    // it has to be taken back before another line is coloured.
    if (fAltLine) {
        fAltLine = 0;
        SetAltFlag(DefaultHighlighter(), false);
    }

    std::string_view rest = line;
    int consumed = 0;
    // A local copy, because fCurrScheme must still describe the line's start when Next begins;
    // Next switches it as the markers go by.
    int open = fCurrScheme;
    while (!rest.empty()) {
        if (open >= 0) {
            const TScheme* scheme = GetItems(open);
            int length = 0;
            // Places found in the converted text are applied to rest itself, so the conversion
            // must keep the length.
            const int p = FindMatching(scheme->ConvertExpression(scheme->EndExpr),
                                       scheme->ConvertExpression(std::string(rest)), length);
            // With no closing border the block simply stays open into the next line.
            if (p == 0)
                break;
            std::size_t end = static_cast<std::size_t>(p - 1 + length);
            std::size_t walk = end;
            while (walk < rest.size() && IsBlank(rest[walk]))
                ++walk;
            // When only blanks or a line comment follow, the line becomes an alternative one and
            // the marker takes in the blanks: in "END_VAR  // x" end is 7 and walk 9, so the
            // marker is 9 long.
            if (walk >= rest.size() || rest.substr(walk, 2) == "//") {
                fAltLine = 1;
                end = walk;
            }
            const int markerLen = static_cast<int>(end) - (p - 1);
            DoCheckMarker(open, consumed + p, markerLen, std::string(rest.substr(static_cast<std::size_t>(p - 1),
                                                                          static_cast<std::size_t>(markerLen))),
                          false);
            rest.remove_prefix(end);
            consumed += static_cast<int>(end);
            open = -1;
            continue;
        }
        bool found = false;
        // The first scheme in list order with a valid start is taken, even if a later scheme
        // starts further left.
        for (int i = 0; i < SchemeCount(); ++i) {
            const TScheme* scheme = GetItems(i);
            if (scheme->StartExpr.empty() || scheme->EndExpr.empty() || !scheme->Highlighter ||
                !scheme->Highlighter->Enabled())
                continue;
            int length = 0;
            const int p = FindMatching(scheme->ConvertExpression(scheme->StartExpr),
                                       scheme->ConvertExpression(std::string(rest)), length);
            if (p == 0)
                continue;
            // Indentation before the line's first border belongs to the marker: "  VAR" has p 3
            // and length 3, which gives a marker at 1 of length 5.
            bool leadingBlanks = consumed == 0;
            for (int k = 0; leadingBlanks && k < p - 1; ++k)
                leadingBlanks = IsBlank(rest[static_cast<std::size_t>(k)]);
            const std::size_t end = static_cast<std::size_t>(p - 1 + length);
            if (leadingBlanks)
                DoCheckMarker(i, 1, p + length - 1, std::string(rest.substr(0, end)), true);
            else
                DoCheckMarker(i, consumed + p, length,
                              std::string(rest.substr(static_cast<std::size_t>(p - 1),
                                                      static_cast<std::size_t>(length))),
                              true);
            rest.remove_prefix(end);
            consumed += static_cast<int>(end);
            open = i;
            found = true;
            break;
        }
        if (!found)
            break;
    }

    // The saved range belongs to the line before; another line cannot use it.
    if (lineNumber != fLineNumber + 1)
        fTmpRange = 0;
    fLine = line;
    fLineNumber = lineNumber;
    fMarker = nullptr;
    fRun = 1;
    fTokenPos = 0;
    fMarkerIdx = 0;
    Next();
}

// A marker is handed out in one call and acted on in the next, which finds fMarker still set,
// switches the highlighter and gives it the text behind the marker.
void TSynMultiIECSyn::Next() {
    if (!DefaultHighlighter()) {
        // The line is not split here: for 5 characters the first call sets fRun to 7, and later
        // calls add 1 each.
        if (fRun > 1)
            ++fRun;
        else
            fRun = static_cast<int>(fLine.size()) + 2;
        return;
    }

    if (fMarkerIdx < MarkerCount() && GetMarkers(fMarkerIdx)->fStartPos <= fRun) {
        fMarker = GetMarkers(fMarkerIdx);
        fTokenPos = fRun - 1;
        fRun += fMarker->fMarkerLen;
        ++fMarkerIdx;
        return;
    }

    // The text up to the next marker, from a 0-based place.
    auto segmentFrom = [this](int from) {
        std::size_t end = fLine.size();
        if (fMarkerIdx < MarkerCount())
            end = static_cast<std::size_t>(GetMarkers(fMarkerIdx)->fStartPos - 1);
        const auto begin = std::min(static_cast<std::size_t>(from), fLine.size());
        return fLine.substr(begin, end > begin ? end - begin : 0);
    };

    if (fRun == 1) {
        CurrentHighlighter()->SetLine(segmentFrom(0), fLineNumber);
    } else if (fMarker) {
        if (fMarker->fIsOpenMarker) {
            // The range is put aside before the switch, so that the closing marker can bring the
            // default highlighter back to where it was.
            fTmpRange = DefaultHighlighter()->GetRange();
            fCurrScheme = fMarker->fScheme;
            GetItems(fCurrScheme)->Highlighter->ResetRange();
        } else {
            fCurrScheme = -1;
            DefaultHighlighter()->SetRange(fTmpRange);
        }
        fMarker = nullptr;
        CurrentHighlighter()->SetLine(segmentFrom(fRun - 1), fLineNumber);
    } else {
        CurrentHighlighter()->Next();
    }

    TSynCustomHighlighter* sub = CurrentHighlighter();
    fTokenPos = sub->GetTokenPos();
    // The highlighter counts from the start of its piece, right behind the last marker. After a
    // marker at 1 of length 5, its position 2 is the 0-based place 7 of the line.
    if (fMarkerIdx > 0) {
        const TMarker* passed = GetMarkers(fMarkerIdx - 1);
        fTokenPos += passed->fStartPos + passed->fMarkerLen - 1;
    }
    fRun = fTokenPos + sub->GetTokenLength() + 1;
    // Setting the flag after the scan is early enough, since it only selects which attribute is
    // returned.
    if (fAltLine && fCurrScheme == -1)
        SetAltFlag(sub, true);
}

bool TSynMultiIECSyn::LoadFromRegistry(HKEY root, const std::string& key) {
    return LoadHighlighterAttributes(Attributes(), root, key);
}

bool TSynMultiIECSyn::SaveToRegistry(HKEY root, const std::string& key) {
    return SaveHighlighterAttributes(Attributes(), root, key);
}

void AddIECDeclarationSchemes(TSynMultiIECSyn& multi, TSynCustomHighlighter* alt) {
    constexpr TColor kMarkerBackground = 0xA6CAF0;
    auto add = [&multi, alt](const char* start, const char* end) -> TScheme& {
        TScheme& scheme = multi.AddScheme();
        scheme.StartExpr = start;
        scheme.EndExpr = end;
        scheme.CaseSensitive = false;
        scheme.Highlighter = alt;
        scheme.MarkerAttri.SetBackground(kMarkerBackground);
        return scheme;
    };
    add("TYPE", "END_TYPE");
    // VAR can share a list with VAR_INPUT because the border test refuses a word followed by "_".
    TScheme& vars = add("VAR_GLOBAL|VAR_EXTERNAL|VAR_INPUT|VAR_OUTPUT|VAR_IN_OUT|VAR_TEMP|VAR_ACCESS|VAR", "END_VAR");
    vars.MarkerAttri.SetBold(false);
    vars.MarkerAttri.SetItalic(false);
}

// Copies the present values, so it has to be called again after like changes. The markers keep
// their own names.
void MarkIECSchemesLike(TSynMultiIECSyn& multi, const TSynHighlighterAttributes& like) {
    for (int i = 0; i < multi.SchemeCount(); ++i) {
        TSynHighlighterAttributes& marker = multi.GetItems(i)->MarkerAttri;
        marker.SetForeground(like.Foreground());
        marker.SetBackground(like.Background());
        marker.SetBold(like.Bold());
        marker.SetItalic(like.Italic());
    }
}
