// The highlighters' colours in the registry (what start-up reads, when the key is completed, what is
// stored for a system colour) and the colours page's model: what applying and restoring change, and
// the sample's special lines, gutter marks and texts.
#include "editor/KvTextEditorOptions.h"
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "kvutils/KvMsgTable.h"
#include "options/KvSyntaxHighlighting.h"
#include "options/KvTextEditorColors.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using E = SynHiElement;
using K = KvTextEditorColors;

// The test's palette: every system colour stands for one grey.
constexpr TColor kResolvedGrey = 0x404040;
// Loading and writing take this function as a parameter. It makes the stored value of a system
// colour predictable, 0x404040, and passes plain colours through unchanged.
TColor Resolve(TColor color) {
    return IsSystemColor(color) ? kResolvedGrey : color;
}

class TextEditorColors : public ::testing::Test {
protected:
    // Three things outlive a test: the registry key, the global highlighter settings and the
    // static editor options. All are reset, because the writer stores whatever the global settings
    // hold at that moment.
    void SetUp() override {
        platform::Registry registry(HKEY_CURRENT_USER);
        registry.DeleteKey(SyntaxHighlightingKey());
        SynHiSettings() = TSynHiSettings::Defaults();
        KvTextEditorOptions::ResetToDefaults();
    }
    // Running the same reset afterwards keeps changed globals from reaching other tests in this
    // program.
    void TearDown() override { SetUp(); }

    // A complete key as the writer leaves it, with the given values changed (a negative value removes it).
    static void PutKey(std::initializer_list<std::pair<const char*, int>> changes) {
        // The writer first fills in every value from the current settings; the changes then touch
        // only the named ones. A test can so leave out exactly one value and know that the rest
        // are present.
        WriteSyntaxHighlighting(Resolve);
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(SyntaxHighlightingKey(), true));
        // A system colour has its top bit set and is negative as an int. 0x80000008 is therefore
        // exempted from the removal rule, or it could not be stored for the test at all.
        for (const auto& [name, value] : changes)
            if (value < 0 && value != static_cast<int>(0x80000008u))
                registry.DeleteValue(name);
            else
                registry.WriteInteger(name, value);
    }
    // A missing key gives an empty map, so a later at() throws instead of inventing a value.
    static std::map<std::string, int> Stored() {
        std::map<std::string, int> stored;
        platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
        if (registry.OpenKeyReadOnly(SyntaxHighlightingKey()))
            for (const std::string& name : registry.GetValueNames())
                stored[name] = registry.ReadInteger(name);
        return stored;
    }
};

TEST_F(TextEditorColors, WithoutTheKeyTheStartValuesHoldAndNothingIsWritten) {
    LoadSyntaxHighlighting(Resolve);
    EXPECT_EQ(SynHiSettings()[E::Comment].Color, clGreen);
    EXPECT_TRUE(SynHiSettings()[E::TypeKey].Bold);
    EXPECT_EQ(SynHiSettings().AltBackground, 0xF0F0F0);
    // The key is looked up with read access only, so the check itself cannot create what it
    // expects to be absent.
    platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
    EXPECT_FALSE(registry.KeyExists(SyntaxHighlightingKey()));
}

// A highlighter element is stored as its colour plus a _B and an _I flag, while the alternate
// background is a bare colour without a bold flag. The fixed count of 40 catches a value that is
// added or dropped.
TEST_F(TextEditorColors, TheWriterStoresFortyValuesAndTheReaderTakesThemBack) {
    SynHiSettings()[E::Comment] = {0x112233, true, true};
    SynHiSettings().AltBackground = 0x00EEDD;
    WriteSyntaxHighlighting(Resolve);
    const std::map<std::string, int> stored = Stored();
    EXPECT_EQ(stored.size(), 40u);
    EXPECT_EQ(stored.at("SynHiComment"), 0x112233);
    EXPECT_EQ(stored.at("SynHiComment_B"), 1);
    EXPECT_EQ(stored.at("SynHiComment_I"), 1);
    EXPECT_EQ(stored.at("SynHiAltBackg"), 0x00EEDD);
    EXPECT_EQ(stored.count("SynHiAltBackg_B"), 0u);
    // Putting the defaults back first proves that the colours checked next come from the registry
    // and not from memory.
    SynHiSettings() = TSynHiSettings::Defaults();
    LoadSyntaxHighlighting(Resolve);
    EXPECT_EQ(SynHiSettings()[E::Comment].Color, 0x112233);
    EXPECT_TRUE(SynHiSettings()[E::Comment].Italic);
    EXPECT_EQ(SynHiSettings().AltBackground, 0x00EEDD);
}

TEST_F(TextEditorColors, AKeyLackingOneItalicFlagIsRewrittenWholeKeepingEveryStoredValue) {
    // The comment's italic flag is missing; the string's, which comes after it, says italic.
    PutKey({{"SynHiComment_I", -1}, {"SynHiString_I", 1}, {"SynHiKey", 0x0000AA}});
    // The loader has to read on past the gap before it rewrites the key. If it stopped at the
    // missing comment flag, the string's italic flag would still hold its default and the rewrite
    // would overwrite the stored 1.
    LoadSyntaxHighlighting(Resolve);
    EXPECT_TRUE(SynHiSettings()[E::String].Italic);
    EXPECT_EQ(SynHiSettings()[E::Key].Color, 0x0000AA);
    EXPECT_FALSE(SynHiSettings()[E::Comment].Italic);
    const std::map<std::string, int> stored = Stored();
    // PutKey left 39 values; the rewrite brings back the fortieth, with the default 0 for the
    // missing flag.
    EXPECT_EQ(stored.size(), 40u);
    EXPECT_EQ(stored.at("SynHiComment_I"), 0);
    EXPECT_EQ(stored.at("SynHiString_I"), 1);
    EXPECT_EQ(stored.at("SynHiKey"), 0x0000AA);
}

TEST_F(TextEditorColors, ASystemColourReadIsIgnoredAndOneSavedIsStoredAsItsColourNow) {
    // The comment's colour is a system colour and the string's a plain one, so a single load shows
    // that the first is skipped, leaving the default green, while the second is taken.
    PutKey({{"SynHiComment", static_cast<int>(0x80000008u)}, {"SynHiString", 0x00C0FFEE & 0xFFFFFF}});
    LoadSyntaxHighlighting(Resolve);
    EXPECT_EQ(SynHiSettings()[E::Comment].Color, clGreen);
    EXPECT_EQ(SynHiSettings()[E::String].Color, 0xC0FFEE);
    // A complete key is not written again at start.
    EXPECT_EQ(Stored().at("SynHiComment"), static_cast<int>(0x80000008u));
    // Saving goes the other way: a system colour set in memory is passed through Resolve, so the
    // registry receives 0x404040 instead of the system code.
    SynHiSettings()[E::Comment].Color = clWindowText;
    WriteSyntaxHighlighting(Resolve);
    EXPECT_EQ(Stored().at("SynHiComment"), kResolvedGrey);
}

TEST_F(TextEditorColors, ApplyingNumbersColoursEveryNumberAndTheSimpleTextTheIdentifiers) {
    K colors;
    // The working colours are read from the global settings first, and the state to return to is
    // saved next. Both must happen before any edit, since RestoreHighlighterColors relies on that
    // saved state.
    colors.ReadWorkingColors();
    colors.SaveHighlighterColors();
    EXPECT_EQ(colors[K::Numbers].Foreground, 0xFF00FF);
    EXPECT_TRUE(colors[K::DataTypes].Bold);
    EXPECT_FALSE(colors[K::SimpleText].Bold);
    colors[K::Numbers] = {clRed, clWindow, true, false};
    // One page entry feeds two places: the identifier colour of the highlighters and the editor's
    // global text colour.
    colors[K::SimpleText].Foreground = clNavy;
    colors[K::ErrorLine] = {clBlack, clYellow};
    colors[K::AltBackground].Background = 0x00DDEE;
    colors.ApplyWorkingColors();
    // The page has a single Numbers entry, so its colour and bold flag must reach all five number
    // elements.
    for (E number : {E::DecNumber, E::FloatNumber, E::OctNumber, E::HexNumber, E::BinNumber}) {
        EXPECT_EQ(SynHiSettings()[number].Color, clRed);
        EXPECT_TRUE(SynHiSettings()[number].Bold);
    }
    EXPECT_EQ(SynHiSettings()[E::Identifier].Color, clNavy);
    EXPECT_EQ(KvTextEditorOptions::GlobalTextColor, clNavy);
    EXPECT_EQ(KvTextEditorOptions::GlobalErrorlineBackg, clYellow);
    EXPECT_EQ(SynHiSettings().AltBackground, 0x00DDEE);
    // Leaving later without a change keeps what was applied.
    colors[K::Comments].Foreground = clPurple;
    // Applying also renews the saved state. The restore therefore returns to red numbers and navy
    // identifiers, not to the colours found on entry, and drops only the purple comment that was
    // never applied.
    colors.RestoreHighlighterColors();
    EXPECT_EQ(SynHiSettings()[E::Comment].Color, clGreen);
    EXPECT_EQ(SynHiSettings()[E::DecNumber].Color, clRed);
    EXPECT_EQ(SynHiSettings()[E::Identifier].Color, clNavy);
}

TEST_F(TextEditorColors, RestoringPutsBackTheSettingsFoundOnEnteringAndTheTrialLeavesThemAlone) {
    K colors;
    colors.ReadWorkingColors();
    colors.SaveHighlighterColors();
    colors[K::Keywords].Foreground = clLime;
    // The trial settings carry the edited colour in a result of their own; the global value
    // checked next is still the one from before the edit.
    EXPECT_EQ(colors.TrialSettings()[E::Key].Color, clLime);
    EXPECT_EQ(SynHiSettings()[E::Key].Color, 0xFF0000);
    SynHiSettings()[E::Key].Color = clLime; // as the preview's trial left it
    KvTextEditorOptions::GlobalTextColor = clTeal;
    // Keywords return to their saved colour, but identifiers follow the global text colour as it
    // is now. That is why they end up teal and not in the colour saved on entry.
    colors.RestoreHighlighterColors();
    EXPECT_EQ(SynHiSettings()[E::Key].Color, 0xFF0000);
    EXPECT_EQ(SynHiSettings()[E::Identifier].Color, clTeal);
}

TEST(TextEditorColorsSample, SpecialLinesAndGutterMarksFollowTheLineStates) {
    struct Case {
        int line;
        bool assembler;
        int kind;      // special colours, -1 none
        int glyph;     // unmarked gutter glyph (the current-line mark left out), -1 none
        int markGlyph; // the glyph when the line is the example line
    };
    const Case cases[] = {
        {1, false, -1, -1, -1},
        {5, false, K::InvalidBreakLine, 6, 6},
        {6, false, -1, 0, 1},
        {7, false, K::CurrentLine, 0, 1},
        {9, true, K::BreakLine, 5, 2},
        {11, false, K::DisabledBreakLine, 5, 2},
        {12, false, K::ContextBreakLine, 5, 2},
        {14, false, K::ErrorLine, -1, -1},
        {15, true, -1, -1, -1},
        {15, false, -1, 0, 1},
        {18, false, -1, -1, -1},
    };
    for (const Case& c : cases) {
        const std::uint8_t flags = K::GetSampleLineFlags(c.line, c.assembler);
        EXPECT_EQ(K::SpecialLineKind(flags), c.kind) << "line " << c.line;
        const std::uint8_t gutter = flags & ~K::SampleCurrent;
        EXPECT_EQ(K::SampleGutterGlyph(gutter, false), c.glyph) << "line " << c.line;
        EXPECT_EQ(K::SampleGutterGlyph(gutter, true), c.markGlyph) << "line " << c.line;
    }
    // Directives are shown on a different line in each sample, so the language flag has to be
    // passed along with the element.
    EXPECT_EQ(K::ExampleLine(K::Directives, true), 2);
    EXPECT_EQ(K::ExampleLine(K::Directives, false), 17);
    EXPECT_EQ(K::ExampleLine(K::DataTypes, false), 2);
    EXPECT_EQ(K::ExampleLine(K::Numbers, false), 8);
}

TEST(TextEditorColorsSample, TheSamplesComeFromTheMessagesWithTheirMarkedBlanks) {
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    for (int first : {K::kAssemblerSampleId, K::kStructuredTextSampleId}) {
        const std::string sample = K::SampleFromMessages(first, K::kSampleLines);
        std::size_t lines = 0;
        // The search resumes two characters on, past the line end just found; starting at the same
        // place again would never finish.
        for (std::size_t at = sample.find("\r\n"); at != std::string::npos; at = sample.find("\r\n", at + 2))
            ++lines;
        EXPECT_EQ(lines, 18u);
        // A caret at the start of a message line marks a leading blank and must have been
        // replaced. The structured text check further down looks for the four blanks that result.
        EXPECT_EQ(sample.find("\n^"), std::string::npos);
    }
    EXPECT_NE(K::SampleFromMessages(K::kStructuredTextSampleId, 18).find("\r\n    Name : STRING"),
              std::string::npos);
    // A missing text leaves the built-in sample in force.
    EXPECT_EQ(K::SampleFromMessages(19989, 2), "");
}

} // namespace
