// A highlighter that hands parts of a line to other highlighters: schemes open at a start expression
// and close at an end expression; markers are the scheme borders found in the current line. A derived
// class finds the markers (SetLine) and walks the segments (Next); this class keeps the rest.
#pragma once

#include "SynHighlighter.h"

#include <memory>
#include <string>
#include <vector>

class TScheme {
public:
    TScheme();

    std::string StartExpr;
    std::string EndExpr;
    bool CaseSensitive = true;
    TSynCustomHighlighter* Highlighter = nullptr; // not owned
    TSynHighlighterAttributes MarkerAttri;

    // The text as the scheme compares it: ASCII upper case unless the scheme is case-sensitive.
    std::string ConvertExpression(const std::string& text) const;
};

struct TMarker {
    int fScheme = 0;
    int fStartPos = 0; // 1-based column
    int fMarkerLen = 0;
    std::string fMarkerText;
    bool fIsOpenMarker = false;
};

class TSynMultiSyn : public TSynCustomHighlighter {
public:
    TSynMultiSyn();
    ~TSynMultiSyn() override;

    TScheme& AddScheme();
    int SchemeCount() const { return static_cast<int>(schemes_.size()); }
    TScheme* GetItems(int index) const;

    TSynCustomHighlighter* DefaultHighlighter() const { return defaultHighlighter_; }
    void SetDefaultHighlighter(TSynCustomHighlighter* highlighter);

    void ClearMarkers();
    void DoCheckMarker(int scheme, int startPos, int markerLen, const std::string& markerText, bool isOpen);
    TMarker* GetMarkers(int index);
    int MarkerCount() const { return static_cast<int>(markers_.size()); }

    // A marker is painted with its scheme's marker attribute, every other token with what the
    // current sub-highlighter reports.
    bool GetEol() override;
    std::string GetToken() override;
    int GetTokenPos() override;
    int GetTokenKind() override;
    TSynHighlighterAttributes* GetTokenAttribute() override;
    TSynHighlighterAttributes* GetDefaultAttribute(int index) override;
    // Bits 24-31 the current scheme + 1, bits 12-23 the saved default range, bits 0-11 the current
    // sub-highlighter's range (sub-highlighters keep their ranges below 4096).
    TSynRange GetRange() override;
    void SetRange(TSynRange range) override;
    void ResetRange() override;

protected:
    // The highlighter that scans the text now: the current scheme's or the default one.
    TSynCustomHighlighter* CurrentHighlighter() const;

    std::vector<std::unique_ptr<TMarker>> markers_;
    TMarker* fMarker = nullptr;     // the marker that is the current token
    int fMarkerIdx = 0;             // markers of the line already passed
    int fCurrScheme = -1;
    std::string fSegment;           // what the current sub-highlighter scans
    TSynRange fTmpRange = 0;        // the default highlighter's range while a scheme is open
    std::string_view fLine;
    int fLineNumber = 0;
    int fTokenPos = 0;              // 0-based
    int fRun = 1;                   // 1-based

private:
    std::vector<std::unique_ptr<TScheme>> schemes_;
    TSynCustomHighlighter* defaultHighlighter_ = nullptr;
    int defaultHandler_ = 0;
};
