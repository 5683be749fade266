// The multi-language IEC highlighter: declaration blocks (TYPE … END_TYPE, VAR… … END_VAR) are
// scanned by one highlighter, the rest of the text by the default one.
#pragma once

#include "platform/synedit/TSynMultiSyn.h"

#include <string>
#include <string_view>

class TSynMultiIECSyn : public TSynMultiSyn {
public:
    TSynMultiIECSyn();
    ~TSynMultiIECSyn() override;

    void SetLine(std::string_view line, int lineNumber) override;
    void Next() override;
    std::string GetLanguageName() override { return LanguageName(); }
    static std::string LanguageName() { return "General IEC Multi-Highlighter"; }
    bool LoadFromRegistry(HKEY root, const std::string& key) override;
    bool SaveToRegistry(HKEY root, const std::string& key) override;

    // The 1-based place of the first alternative of expr ("A|B|…") with a valid occurrence in text,
    // or 0; length gets the alternative's length. Both are already case-converted.
    static int FindMatching(std::string_view expr, std::string_view text, int& length);
    // Whether the occurrence at 0-based pos of length len stands between valid borders.
    static bool CheckMatchedBorders(std::string_view text, std::size_t pos, std::size_t len);

    bool AltLine() const { return fAltLine != 0; }

private:
    int fAltLine = 0;
};

// The two declaration schemes the editor windows give the highlighter, both scanned by alt.
void AddIECDeclarationSchemes(TSynMultiIECSyn& multi, TSynCustomHighlighter* alt);
// Gives every scheme's border marker the colours and style of like (the alternative keywords).
void MarkIECSchemesLike(TSynMultiIECSyn& multi, const TSynHighlighterAttributes& like);
