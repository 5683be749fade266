// The highlighter protocol without a display: attributes, their registry layout, the multi-language base.
#include "platform/synedit/TSynMultiSyn.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

namespace {

// A highlighter that gives the whole line as one token and keeps a range.
class LineHighlighter : public TSynCustomHighlighter {
public:
    // The attribute comes from outside and several highlighters may share it. The tests declare it
    // before the highlighter, so it is destroyed later.
    explicit LineHighlighter(TSynHighlighterAttributes* a) : attribute(a) { AddAttribute(a); }
    void SetLine(std::string_view line, int) override {
        // Only a view is kept, not a copy: the caller's text must stay alive until GetToken has
        // been called.
        line_ = line;
        eol_ = false;
    }
    // The whole line is one token, so the first Next already reaches the end and the next SetLine
    // starts again.
    void Next() override { eol_ = true; }
    bool GetEol() override { return eol_; }
    std::string GetToken() override { return std::string(line_); }
    int GetTokenPos() override { return 0; }
    int GetTokenKind() override { return 7; }
    TSynHighlighterAttributes* GetTokenAttribute() override { return attribute; }
    TSynRange GetRange() override { return range; }
    void SetRange(TSynRange r) override { range = r; }
    void ResetRange() override { range = 0; }
    TSynHighlighterAttributes* GetDefaultAttribute(int index) override {
        return index == SYN_ATTR_IDENTIFIER ? attribute : nullptr;
    }
    std::string GetLanguageName() override { return "Line"; }

    TSynHighlighterAttributes* attribute;
    TSynRange range = 0;

private:
    std::string_view line_;
    bool eol_ = true;
};

// Reaches the base's state as a derived class does.
class MultiProbe : public TSynMultiSyn {
public:
    // Stores the line without scanning it. Tests put markers, scheme and ranges in place by hand,
    // so what the base returns depends on them alone.
    void SetLine(std::string_view line, int number) override {
        fLine = line;
        fLineNumber = number;
    }
    void Next() override {}
    std::string GetLanguageName() override { return "Probe"; }
    // Makes a stored marker the current one, as a scan that reached its position would.
    void ShowMarker(int index) { fMarker = GetMarkers(index); }
    void SetScheme(int scheme) { fCurrScheme = scheme; }
    void SetSaved(TSynRange r) { fTmpRange = r; }
    int Scheme() const { return fCurrScheme; }
    TSynRange Saved() const { return fTmpRange; }
};

TEST(Highlighter, AttributesNotifyEveryListenerAndRoundTripThroughTheRegistry) {
    TSynHighlighterAttributes comment("Comment");
    // Both highlighters register the same attribute, so one change of colour has to reach the
    // listeners of both.
    LineHighlighter a(&comment), b(&comment);
    int changesA = 0, changesB = 0;
    a.AddChangeHandler([&changesA] { ++changesA; });
    const int id = b.AddChangeHandler([&changesB] { ++changesB; });
    comment.SetForeground(clGreen);
    comment.SetForeground(clGreen); // no change, no notification
    EXPECT_EQ(changesA, 1);
    EXPECT_EQ(changesB, 1);
    // Only the handler with this id is removed, so from here on the second counter stands still
    // while the first goes on.
    b.RemoveChangeHandler(id);
    comment.SetBold(true);
    comment.SetItalic(true);
    comment.SetBackground(RgbColor(1, 2, 3));
    // Bold, italic and background are three changes after the first one.
    EXPECT_EQ(changesA, 4);
    EXPECT_EQ(changesB, 1);
    // Switching the highlighter itself off also tells its listeners, though no attribute changes.
    a.SetEnabled(false);
    EXPECT_EQ(changesA, 5);

    const std::string key = "\\Software\\Vask\\Korvel\\1.0\\TextEditor\\SyntaxHighlighting\\Test";
    ASSERT_TRUE(a.SaveToRegistry(HKEY_CURRENT_USER, key));
    {
        platform::Registry registry;
        // Each attribute is saved in a subkey with its own name, below the key given to
        // SaveToRegistry.
        ASSERT_TRUE(registry.OpenKey(key + "\\Comment", false));
        EXPECT_EQ(registry.ReadInteger("Foreground"), clGreen);
        EXPECT_EQ(registry.ReadInteger("Background"), RgbColor(1, 2, 3));
        // Bold and italic share this one number, and loading has to get both back from it.
        EXPECT_EQ(registry.ReadInteger("Style"), 3);
        registry.WriteString("Background", "not a number"); // kept as it was
    }
    TSynHighlighterAttributes loaded("Comment");
    LineHighlighter c(&loaded);
    ASSERT_TRUE(c.LoadFromRegistry(HKEY_CURRENT_USER, key));
    EXPECT_EQ(loaded.Foreground(), clGreen);
    // A value that cannot be read as a number does not fail the load. The new attribute keeps the
    // clNone it started with, and the other values are still taken.
    EXPECT_EQ(loaded.Background(), clNone);
    EXPECT_TRUE(loaded.Bold());
    EXPECT_TRUE(loaded.Italic());
    EXPECT_FALSE(c.LoadFromRegistry(HKEY_CURRENT_USER, key + "\\Missing"));
}

TEST(MultiSyn, SchemesConvertTheirExpressionsAndMarkersKeepTheirOrder) {
    MultiProbe multi;
    TScheme& s = multi.AddScheme();
    s.StartExpr = "VAR_INPUT|VAR";
    s.CaseSensitive = false;
    // Without case sensitivity the text is folded to capitals to match the expression. Only ASCII
    // letters change, so the bytes of the Czech letters stay intact and offsets still fit the
    // line.
    EXPECT_EQ(s.ConvertExpression("var_input ščx"), "VAR_INPUT ščX") << "ASCII folding, other bytes kept";
    s.CaseSensitive = true;
    EXPECT_EQ(s.ConvertExpression("var"), "var");
    EXPECT_EQ(multi.SchemeCount(), 1);
    EXPECT_EQ(multi.GetItems(0), &s);
    // An index past the end gives null, and so does GetMarkers further down.
    EXPECT_EQ(multi.GetItems(1), nullptr);
    EXPECT_EQ(multi.AttrCount(), 1) << "the marker attribute";

    // The arguments are the scheme index, start, length, text and whether the marker opens the
    // scheme. The length of 11 includes the two leading spaces, which stay in the marker's text.
    multi.DoCheckMarker(0, 1, 11, "  VAR_INPUT", true);
    multi.DoCheckMarker(0, 20, 7, "END_VAR", false);
    ASSERT_EQ(multi.MarkerCount(), 2);
    EXPECT_EQ(multi.GetMarkers(0)->fMarkerText, "  VAR_INPUT");
    EXPECT_TRUE(multi.GetMarkers(0)->fIsOpenMarker);
    EXPECT_EQ(multi.GetMarkers(1)->fStartPos, 20);
    EXPECT_EQ(multi.GetMarkers(2), nullptr);

    // While a marker is current, it supplies the token and its scheme supplies the attribute; no
    // sub-highlighter is asked. GetEol stays false, since the marker is still to be delivered.
    multi.ShowMarker(0);
    EXPECT_EQ(multi.GetToken(), "  VAR_INPUT");
    EXPECT_EQ(multi.GetTokenAttribute(), &s.MarkerAttri);
    EXPECT_FALSE(multi.GetEol());
    multi.ClearMarkers();
    EXPECT_EQ(multi.MarkerCount(), 0);
}

TEST(MultiSyn, RangeCarriesTheSchemeTheSavedDefaultRangeAndTheSubRange) {
    TSynHighlighterAttributes plain("Plain"), alt("Alt");
    LineHighlighter byDefault(&plain), inScheme(&alt);
    MultiProbe multi;
    multi.AddScheme().Highlighter = &inScheme;
    multi.SetDefaultHighlighter(&byDefault);

    multi.SetScheme(0);
    multi.SetSaved(5);
    // The range of the scheme's own highlighter, which has to travel inside the range of the
    // multi-language one.
    inScheme.range = 0x123;
    // One value now holds scheme 0, the saved range 5 and the sub-range 0x123. An editor can store
    // it per line and later resume from it.
    const TSynRange range = multi.GetRange();
    multi.ResetRange();
    EXPECT_EQ(multi.Scheme(), -1);
    // Cleared so that the 0x123 expected below can come only from the restored value.
    inScheme.range = 0;
    multi.SetRange(range);
    EXPECT_EQ(multi.Scheme(), 0);
    EXPECT_EQ(multi.Saved(), 5u);
    EXPECT_EQ(inScheme.range, 0x123u);

    // Tokens come from the current sub-highlighter.
    inScheme.SetLine("x := 1;", 0);
    EXPECT_EQ(multi.GetToken(), "x := 1;");
    EXPECT_EQ(multi.GetTokenAttribute(), &alt);
    // Default attributes are those of the default highlighter, even while a scheme's highlighter
    // supplies the tokens.
    EXPECT_EQ(multi.GetDefaultAttribute(SYN_ATTR_IDENTIFIER), &plain);
    // A range of 0 means no scheme is active, so tokens come from the default highlighter again.
    multi.SetRange(0);
    byDefault.SetLine("y", 0);
    EXPECT_EQ(multi.GetTokenAttribute(), &plain);
    EXPECT_EQ(multi.GetTokenKind(), 7);

    // A change of the default highlighter's attributes reaches the multi's listeners.
    int changes = 0;
    multi.AddChangeHandler([&changes] { ++changes; });
    // The attribute belongs to the default highlighter, which passes the change on to the
    // multi-language one, and that calls its own listeners once.
    plain.SetBold(true);
    EXPECT_EQ(changes, 1);
}

} // namespace
