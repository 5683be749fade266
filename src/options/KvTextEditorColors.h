// What the text-editor colours page edits, without its windows: seventeen text kinds, the working copy
// the page shows and changes, the highlighter settings taken on entering (put back when leaving without
// a change), and the sample's special lines, gutter marks and example line of each kind.
#pragma once

#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "platform/vcl/Colors.h"

#include <array>
#include <cstdint>
#include <string>

class KvTextEditorColors {
public:
    static constexpr int kKindCount = 17;
    // The kinds in the order of the page's list.
    enum Kind {
        SimpleText,
        SelectedText,
        CurrentLine,
        ErrorLine,
        BreakLine,
        ContextBreakLine,
        DisabledBreakLine,
        InvalidBreakLine,
        Directives,
        DataTypes,
        Operators,
        Keywords,
        Numbers,
        Strings,
        Comments,
        AbsoluteOperands,
        AltBackground,
    };
    struct KindColors {
        TColor Foreground = clBlack;
        TColor Background = clWindow;
        bool Bold = false;
        bool Italic = false;
    };

    // The kinds whose colours are the editors' own (foreground and background, no styles).
    static constexpr bool IsEditorKind(int kind) { return kind >= SimpleText && kind <= InvalidBreakLine; }
    // The kinds of the highlighters' token classes (foreground, bold and italic).
    static constexpr bool IsTokenKind(int kind) { return kind >= Directives && kind <= AbsoluteOperands; }
    // The highlighter element of a token kind.
    static SynHiElement ElementOf(int kind);

    // The working copy from the editors' colours and the highlighter settings (styles of the editor kinds
    // cleared).
    void ReadWorkingColors();
    // The highlighter settings as they are now, put back by RestoreHighlighterColors.
    void SaveHighlighterColors();
    // The working copy into the editors' colours and the highlighter settings; the simple text's
    // foreground also colours identifiers, the numbers' kind every number (the highlighters paint them
    // all alike). The saved settings are renewed from it.
    void ApplyWorkingColors();
    // The saved settings back, identifiers in the editors' text colour.
    void RestoreHighlighterColors();
    // The highlighter settings with the working copy in them, the others as applied (for the preview).
    TSynHiSettings TrialSettings() const;

    KindColors& operator[](int kind) { return working_[static_cast<std::size_t>(kind)]; }
    const KindColors& operator[](int kind) const { return working_[static_cast<std::size_t>(kind)]; }

    // The sample's lines (1-based): the state of each.
    enum SampleLine : std::uint8_t {
        SampleCode = 0x01,
        SampleCurrent = 0x02,
        SampleBreak = 0x04,
        SampleDisabled = 0x08,
        SampleContext = 0x10,
        SampleError = 0x20,
    };
    static std::uint8_t GetSampleLineFlags(int line, bool assembler);
    // The line that shows an example of the kind.
    static int ExampleLine(int kind, bool assembler);
    // The kind whose colours paint a special line of the sample, -1 for a line in the normal colours.
    static int SpecialLineKind(std::uint8_t flags);
    // The gutter glyph of a sample line (-1 none): marked is the example line of the chosen kind.
    static int SampleGutterGlyph(std::uint8_t flags, bool marked);
    static constexpr int kMarkGlyph = 8;

    // A sample from consecutive message texts: a text beginning with "^" has a blank in its place; each
    // line ends with CR LF. Empty when a text is missing (the built-in sample then stays).
    static std::string SampleFromMessages(int firstId, int count);
    static constexpr int kAssemblerSampleId = 12000, kStructuredTextSampleId = 12100, kSampleLines = 18;

private:
    std::array<KindColors, kKindCount> working_{};
    TSynHiSettings saved_ = SynHiSettings();
};
