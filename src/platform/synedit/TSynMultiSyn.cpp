/*
 * Shares the highlighting of a line between a default highlighter and those of the schemes. While
 * fMarker is set, a token's text, kind and attribute come from the marker; otherwise from
 * CurrentHighlighter, which fCurrScheme selects. GetRange packs this state into one number, from
 * which SetRange can resume.
 */
#include "TSynMultiSyn.h"

TScheme::TScheme() : MarkerAttri("Marker") {}

// Bytes outside a to z stay as they are, so the length and every position still match the original
// text: "<?php" becomes "<?PHP".
std::string TScheme::ConvertExpression(const std::string& text) const {
    if (CaseSensitive)
        return text;
    std::string folded = text;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

TSynMultiSyn::TSynMultiSyn() = default;

TSynMultiSyn::~TSynMultiSyn() {
    // The marker attributes go with the schemes, before the base would let go of them.
    for (auto& s : schemes_)
        RemoveAttribute(&s->MarkerAttri);
    // The default highlighter is not owned and may live on; its handler captures this object and
    // must not outlast it.
    if (defaultHighlighter_)
        defaultHighlighter_->RemoveChangeHandler(defaultHandler_);
}

// The reference stays valid when further schemes are added, because the vector holds pointers and
// the schemes themselves never move.
TScheme& TSynMultiSyn::AddScheme() {
    schemes_.push_back(std::make_unique<TScheme>());
    TScheme& s = *schemes_.back();
    AddAttribute(&s.MarkerAttri);
    return s;
}

TScheme* TSynMultiSyn::GetItems(int index) const {
    return index >= 0 && index < SchemeCount() ? schemes_[static_cast<std::size_t>(index)].get() : nullptr;
}

void TSynMultiSyn::SetDefaultHighlighter(TSynCustomHighlighter* highlighter) {
    if (defaultHighlighter_)
        defaultHighlighter_->RemoveChangeHandler(defaultHandler_);
    // The old handler number belongs to the old highlighter, so it has to be given back before
    // this pointer changes.
    defaultHighlighter_ = highlighter;
    if (highlighter)
        defaultHandler_ = highlighter->AddChangeHandler([this] { DefHighlightChange(); });
    DefHighlightChange();
}

void TSynMultiSyn::ClearMarkers() {
    markers_.clear();
    // fMarker points into markers_, so it would dangle if it were not reset together with the
    // list.
    fMarker = nullptr;
    fMarkerIdx = 0;
}

void TSynMultiSyn::DoCheckMarker(int scheme, int startPos, int markerLen, const std::string& markerText,
                                 bool isOpen) {
    auto m = std::make_unique<TMarker>();
    m->fScheme = scheme;
    m->fStartPos = startPos;
    m->fMarkerLen = markerLen;
    m->fMarkerText = markerText;
    m->fIsOpenMarker = isOpen;
    markers_.push_back(std::move(m));
}

TMarker* TSynMultiSyn::GetMarkers(int index) {
    return index >= 0 && index < MarkerCount() ? markers_[static_cast<std::size_t>(index)].get() : nullptr;
}

// A scheme without a highlighter gives null, not the default one; the callers then use their own
// plain-text answers.
TSynCustomHighlighter* TSynMultiSyn::CurrentHighlighter() const {
    if (fCurrScheme >= 0 && fCurrScheme < SchemeCount())
        return schemes_[static_cast<std::size_t>(fCurrScheme)]->Highlighter;
    return defaultHighlighter_;
}

bool TSynMultiSyn::GetEol() {
    if (fMarker)
        return false;
    // Markers still to come keep the line open even when the segment before them is used up.
    if (fMarkerIdx < MarkerCount())
        return false;
    if (auto* h = CurrentHighlighter())
        return h->GetEol();
    // With no highlighter the position decides: a line of 5 bytes ends once fRun reaches 7.
    return fRun > static_cast<int>(fLine.size()) + 1;
}

std::string TSynMultiSyn::GetToken() {
    if (fMarker)
        return fMarker->fMarkerText;
    if (auto* h = CurrentHighlighter())
        return h->GetToken();
    return std::string(fLine);
}

int TSynMultiSyn::GetTokenPos() { return fTokenPos; }

int TSynMultiSyn::GetTokenKind() {
    if (fMarker)
        return -1;
    if (auto* h = CurrentHighlighter())
        return h->GetTokenKind();
    return 0;
}

TSynHighlighterAttributes* TSynMultiSyn::GetTokenAttribute() {
    if (fMarker)
        return &schemes_[static_cast<std::size_t>(fMarker->fScheme)]->MarkerAttri;
    if (auto* h = CurrentHighlighter())
        return h->GetTokenAttribute();
    return nullptr;
}

TSynHighlighterAttributes* TSynMultiSyn::GetDefaultAttribute(int index) {
    return defaultHighlighter_ ? defaultHighlighter_->GetDefaultAttribute(index) : nullptr;
}

// Scheme 2 with saved range 5 and sub-range 7 gives 0x03005007. The masks keep a larger range from
// spilling into its neighbour's bits.
TSynRange TSynMultiSyn::GetRange() {
    TSynRange sub = 0;
    if (auto* h = CurrentHighlighter())
        sub = h->GetRange() & 0xFFF;
    return static_cast<TSynRange>(fCurrScheme + 1) << 24 | (fTmpRange & 0xFFF) << 12 | sub;
}

void TSynMultiSyn::SetRange(TSynRange range) {
    fCurrScheme = static_cast<int>(range >> 24) - 1;
    if (fCurrScheme >= SchemeCount())
        fCurrScheme = -1;
    fTmpRange = range >> 12 & 0xFFF;
    // The scheme must be set by now, since it decides which highlighter receives the low 12 bits.
    if (auto* h = CurrentHighlighter())
        h->SetRange(range & 0xFFF);
}

// Only the default highlighter is reset; those of the schemes keep their ranges.
void TSynMultiSyn::ResetRange() {
    fCurrScheme = -1;
    fTmpRange = 0;
    if (defaultHighlighter_)
        defaultHighlighter_->ResetRange();
}
