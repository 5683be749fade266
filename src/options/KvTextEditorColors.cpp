/*
 * Moves colours between the live editor options, the live highlighter settings and a working copy
 * indexed by kind, and describes the sample text that shows them. ReadWorkingColors fills the
 * copy, ApplyWorkingColors writes it to the live settings and takes a new snapshot, and
 * RestoreHighlighterColors goes back to the last snapshot, so one must have been taken before. The
 * sample functions share one set of flags, made by GetSampleLineFlags and interpreted by
 * SpecialLineKind and SampleGutterGlyph.
 */
#include "KvTextEditorColors.h"

#include "editor/KvTextEditorOptions.h"
#include "kvutils/KvMsgTable.h"

namespace {

using O = KvTextEditorOptions;
using E = SynHiElement;
using K = KvTextEditorColors;

// The editors' colour pair of each editor kind.
struct EditorPair {
    TColor* foreground;
    TColor* background;
};
// Indexed directly by kind number, so the rows must keep the order of the editor kinds.
constexpr std::array<EditorPair, 8> kEditorPairs = {{
    {&O::GlobalTextColor, &O::GlobalTextBackg},
    {&O::GlobalSelColor, &O::GlobalSelBackg},
    {&O::GlobalCursorHighlightColor, &O::GlobalCursorHighlightBackg},
    {&O::GlobalErrorlineColor, &O::GlobalErrorlineBackg},
    {&O::GlobalBreaklineColor, &O::GlobalBreaklineBackg},
    {&O::GlobalTraplineColor, &O::GlobalTraplineBackg},
    {&O::GlobalDisabledTraplineColor, &O::GlobalDisabledTraplineBackg},
    {&O::GlobalBreakNocodelineColor, &O::GlobalBreakNocodelineBackg},
}};

// Writes the working copy's highlighter part into the settings.
void PutTokenKinds(const KvTextEditorColors& colors, TSynHiSettings& settings) {
    auto put = [](SynHiElementStyle& style, const K::KindColors& kind) {
        style.Color = kind.Foreground;
        style.Bold = kind.Bold;
        style.Italic = kind.Italic;
    };
    // Each number from Directives to AbsoluteOperands must be a token kind, as ElementOf turns an
    // unlisted one into AbsOperand.
    for (int kind = K::Directives; kind <= K::AbsoluteOperands; ++kind)
        put(settings[K::ElementOf(kind)], colors[kind]);
    // ElementOf maps Numbers to DecNumber alone, so the other four formats are given the same
    // style here.
    for (E number : {E::FloatNumber, E::OctNumber, E::HexNumber, E::BinNumber})
        put(settings[number], colors[K::Numbers]);
    settings[E::Identifier].Color = colors[K::SimpleText].Foreground;
    settings.AltBackground = colors[K::AltBackground].Background;
}

} // namespace

SynHiElement KvTextEditorColors::ElementOf(int kind) {
    switch (kind) {
    case Directives:
        return E::HashKeywords;
    case DataTypes:
        return E::TypeKey;
    case Operators:
        return E::OperatorKeys;
    case Keywords:
        return E::Key;
    case Numbers:
        return E::DecNumber;
    case Strings:
        return E::String;
    case Comments:
        return E::Comment;
    default:
        return E::AbsOperand;
    }
}

void KvTextEditorColors::ReadWorkingColors() {
    const TSynHiSettings& settings = SynHiSettings();
    for (int kind = 0; kind < kKindCount; ++kind) {
        KindColors& k = working_[std::size_t(kind)];
        // Cleared first because only the token kinds set Bold and Italic below.
        k = KindColors{};
        if (IsEditorKind(kind)) {
            k.Foreground = *kEditorPairs[std::size_t(kind)].foreground;
            k.Background = *kEditorPairs[std::size_t(kind)].background;
        } else if (IsTokenKind(kind)) {
            // For Numbers this shows the decimal style; applying the copy later spreads it over
            // the other number formats.
            const SynHiElementStyle& style = settings[ElementOf(kind)];
            k.Foreground = style.Color;
            k.Background = settings.AltBackground;
            k.Bold = style.Bold;
            k.Italic = style.Italic;
        } else {
            k.Foreground = settings[E::Identifier].Color;
            k.Background = settings.AltBackground;
        }
    }
}

void KvTextEditorColors::SaveHighlighterColors() {
    saved_ = SynHiSettings();
}

void KvTextEditorColors::ApplyWorkingColors() {
    for (int kind = 0; kind <= InvalidBreakLine; ++kind) {
        *kEditorPairs[std::size_t(kind)].foreground = working_[std::size_t(kind)].Foreground;
        *kEditorPairs[std::size_t(kind)].background = working_[std::size_t(kind)].Background;
    }
    PutTokenKinds(*this, SynHiSettings());
    // Taken after the write, so a later restore returns to the colours just applied.
    SaveHighlighterColors();
}

void KvTextEditorColors::RestoreHighlighterColors() {
    SynHiSettings() = saved_;
    // The identifier colour follows the editor's text colour as it is now, not the one in the
    // snapshot.
    SynHiSettings()[E::Identifier].Color = O::GlobalTextColor;
}

TSynHiSettings KvTextEditorColors::TrialSettings() const {
    // Works on a copy, so the live settings stay untouched and elements the working copy does not
    // cover keep their live values.
    TSynHiSettings trial = SynHiSettings();
    PutTokenKinds(*this, trial);
    return trial;
}

std::uint8_t KvTextEditorColors::GetSampleLineFlags(int line, bool assembler) {
    std::uint8_t flags = 0;
    if (line >= 6 && line <= 17 && line != 14 && !(assembler && line == 15))
        flags |= SampleCode;
    switch (line) {
    case 5:
        flags |= SampleBreak;
        break;
    case 7:
        flags |= SampleCurrent;
        break;
    case 9:
        flags |= SampleBreak;
        break;
    case 11:
        flags |= SampleBreak | SampleDisabled;
        break;
    case 12:
        flags |= SampleBreak | SampleContext;
        break;
    case 14:
        flags |= SampleError;
        break;
    default:
        break;
    }
    return flags;
}

int KvTextEditorColors::ExampleLine(int kind, bool assembler) {
    switch (kind) {
    case SimpleText:
    case Keywords:
    case Numbers:
        return 8;
    case SelectedText:
        return 18;
    case CurrentLine:
        return 7;
    case ErrorLine:
        return 14;
    case BreakLine:
        return 9;
    case ContextBreakLine:
        return 12;
    case DisabledBreakLine:
        return 11;
    case InvalidBreakLine:
        return 5;
    case Directives:
        return assembler ? 2 : 17;
    case DataTypes:
        return assembler ? 3 : 2;
    case Operators:
    case AbsoluteOperands:
        return 16;
    case Strings:
        return 4;
    case Comments:
        return 1;
    case AltBackground:
        return 3;
    default:
        return 0;
    }
}

int KvTextEditorColors::SpecialLineKind(std::uint8_t flags) {
    if (flags & SampleError)
        return ErrorLine;
    if (flags & SampleBreak) {
        if (!(flags & SampleCode))
            return InvalidBreakLine;
        if (flags & SampleDisabled)
            return DisabledBreakLine;
        return (flags & SampleContext) ? ContextBreakLine : BreakLine;
    }
    return (flags & SampleCurrent) ? CurrentLine : -1;
}

int KvTextEditorColors::SampleGutterGlyph(std::uint8_t flags, bool marked) {
    const bool breakpoint = (flags & SampleBreak) != 0;
    if (flags & SampleCode) {
        if (marked)
            return breakpoint ? 2 : 1;
        return breakpoint ? 5 : 0;
    }
    return breakpoint ? 6 : -1;
}

std::string KvTextEditorColors::SampleFromMessages(int firstId, int count) {
    std::string sample;
    for (int id = firstId; id < firstId + count; ++id) {
        std::string line = GetMsgStr(id);
        // An empty text drops the whole sample; skipping it would shift the lines after it away
        // from their fixed numbers.
        if (line.empty())
            return {};
        if (line[0] == '^')
            line[0] = ' ';
        sample += line + "\r\n";
    }
    return sample;
}
