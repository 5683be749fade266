/*
 * Lets the user pick colours and font styles for one text kind at a time and try them on a
 * read-only sample. Whatever is clicked goes into colors_ at the index of the kind chosen in the
 * radio list, and UpdatePreview then pushes the whole set through the highlighter attributes
 * shared with the open editors. The pickers, panels and check boxes hold no state of their own:
 * RadioGroupClick fills them from colors_ whenever another kind is chosen. LoadControls must save
 * the highlighters' colours before the first preview, because StoreControls either applies the
 * working set or goes back to what was saved.
 */
#include "TKvIdeTextEditorColors.h"

#include "automation/KorvelTypeLib.h"
#include "editor/KvEditorDebugDisplay.h"
#include "editor/windows/KvGutterGlyphs.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/controls/TKv16ColorSelector.h"
#include "options/KvSyntaxHighlighting.h"
#include "options/windows/KvPageControls.h"
#include "platform/synedit/TSynEdit.h"
#include "platform/vcl/QtColors.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

using optionpage::Make;
using optionpage::Msg;

namespace {

using K = KvTextEditorColors;
constexpr UINT kOptionsChanged = 34268;
// The three bytes are equal, so the order of the colour channels does not matter here.
// ShowPanelStates compares the working background with this same value to decide which background
// panel looks pressed.
constexpr TColor kAltBackgroundOffer = 0xF0F0F0;
constexpr int kSelectedLine = 18, kSelectedChars = 5;

} // namespace

// Passes on only the line range; the page works out the vertical positions itself from the
// sample's top line.
void TxExampleDebugSupportPlugin::AfterPaint(QPainter& painter, const QRect&, int firstLine, int lastLine) {
    page_.PaintSampleGutter(painter, firstLine, lastLine);
}

TKvColorOfferPanel::TKvColorOfferPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Panel);
    setLineWidth(2);
    setFixedSize(23, 23);
    // Without the automatic fill, the palette colour set by SetOfferedColor would not be painted
    // by the frame.
    setAutoFillBackground(true);
    SetPressed(false);
}

void TKvColorOfferPanel::SetOfferedColor(TColor color) {
    color_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, platform::ToQColor(color));
    setPalette(p);
}

// The frame shadow is the only record of the pressed state; Pressed() reads it back from there.
void TKvColorOfferPanel::SetPressed(bool pressed) {
    setFrameShadow(pressed ? QFrame::Sunken : QFrame::Raised);
}

// The callback runs before the base class sees the event and is skipped while none is assigned.
// Other mouse buttons go straight to the base class.
void TKvColorOfferPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnLeftClick)
        OnLeftClick();
    QFrame::mousePressEvent(event);
}

// CreateControls has to come before Bind: the node list takes the control pointers by value, and
// Bind calls Localize, which writes to nearly every control.
TKvIdeTextEditorColors::TKvIdeTextEditorColors(QWidget* owner) : TKvOptionPage(owner) {
    setObjectName("KvIdeTextEditorColors");
    AltSynHighlighterIEC_STSyn.AltFlag = true;
    SynMultiSyn.SetDefaultHighlighter(&SynHighlighterIEC_STSyn);
    // Text between VAR_INPUT and END_VAR goes to the second Structured Text highlighter, whose
    // AltFlag sets it apart from the default one. Case is ignored, so var_input opens the block as
    // well.
    TScheme& scheme = SynMultiSyn.AddScheme();
    scheme.StartExpr = "VAR_INPUT";
    scheme.EndExpr = "END_VAR";
    scheme.CaseSensitive = false;
    scheme.Highlighter = &AltSynHighlighterIEC_STSyn;
    for (int i = 0; i < static_cast<int>(glyphs_.size()); ++i)
        glyphs_[std::size_t(i)] = GutterGlyphPixmap(i);
    CreateControls();
    colors_.ReadWorkingColors();
    colors_.SaveHighlighterColors();
    // The entries must stay in the order of the Node enumeration, since SetNodeText takes an
    // index: ForegColorSel at position 2 is nForeg, ItalicCB at position 5 is nItalic.
    Bind("RirAzo", {{"RirAzoTxEdColors", RadioGroup},
                    {"", RadioGroup},
                    {"", ForegColorSel},
                    {"", BackgColorSel},
                    {"", BoldCB},
                    {"", ItalicCB}});
}

// The sample editor is a child widget and is deleted by the base class destructor, after this
// class's members are gone. The plug-in is therefore removed while its editor still exists, and
// the editor lets go of the highlighters, which are members, before they are destroyed.
TKvIdeTextEditorColors::~TKvIdeTextEditorColors() {
    plugin_.reset();
    if (SynEdit1)
        SynEdit1->SetHighlighter(nullptr);
}

void TKvIdeTextEditorColors::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HolderPanel);
    auto* holder = new QHBoxLayout(HolderPanel);
    holder->setContentsMargins(6, 6, 6, 6);

    RadioGroup = Make<QGroupBox>(HolderPanel, "RadioGroup");
    auto* items = new QVBoxLayout(RadioGroup);
    items->setSpacing(1);
    // Each button's id is its kind number, so the checked id can be used directly as an index into
    // colors_.
    kinds_ = new QButtonGroup(this);
    for (int k = 0; k < K::kKindCount; ++k) {
        QRadioButton* item = Make<QRadioButton>(RadioGroup, ("RadioItem" + std::to_string(k)).c_str());
        RadioItems[std::size_t(k)] = item;
        kinds_->addButton(item, k);
        items->addWidget(item);
    }
    RadioItems[0]->setChecked(true);
    items->addStretch();
    holder->addWidget(RadioGroup);

    auto* right = new QVBoxLayout;
    holder->addLayout(right, 1);
    ForegColorL = Make<QLabel>(HolderPanel, "ForegColorL");
    BackgColorL = Make<QLabel>(HolderPanel, "BackgColorL");
    ForegColorSel = Make<TKv16ColorSelector>(HolderPanel, "ForegColorSel");
    BackgColorSel = Make<TKv16ColorSelector>(HolderPanel, "BackgColorSel");
    for (TKv16ColorSelector* s : {ForegColorSel, BackgColorSel}) {
        s->SetSelectorStyle(ss2x8);
        s->SetButtonSize(18);
    }
    ForegSystemP = new TKvColorOfferPanel(HolderPanel);
    ForegSystemP->setObjectName("ForegSystemP");
    BackgSystemP = new TKvColorOfferPanel(HolderPanel);
    BackgSystemP->setObjectName("BackgSystemP");
    BackAltVarP = new TKvColorOfferPanel(HolderPanel);
    BackAltVarP->setObjectName("BackAltVarP");
    BackAltVarP->SetOfferedColor(kAltBackgroundOffer);
    // The foreground above the background; a kind without one of them shows only the other.
    auto* pickers = new QGridLayout;
    pickers->setColumnStretch(2, 1);
    right->addLayout(pickers);
    pickers->addWidget(ForegColorL, 0, 0, 1, 3);
    pickers->addWidget(ForegColorSel, 1, 0);
    pickers->addWidget(ForegSystemP, 1, 1, Qt::AlignTop);
    pickers->addWidget(BackgColorL, 2, 0, 1, 3);
    pickers->addWidget(BackgColorSel, 3, 0);
    auto* offers = new QHBoxLayout;
    offers->addWidget(BackgSystemP);
    offers->addWidget(BackAltVarP);
    offers->addStretch();
    pickers->addLayout(offers, 3, 1, Qt::AlignTop);
    auto* styles = new QHBoxLayout;
    BoldCB = Make<QCheckBox>(HolderPanel, "BoldCB");
    ItalicCB = Make<QCheckBox>(HolderPanel, "ItalicCB");
    styles->addWidget(BoldCB);
    styles->addWidget(ItalicCB);
    styles->addStretch();
    right->addLayout(styles);
    ExampleL = Make<QLabel>(HolderPanel, "ExampleL");
    right->addWidget(ExampleL);
    SynEdit1 = Make<TSynEdit>(HolderPanel, "SynEdit1");
    SynEdit1->SetReadOnly(true);
    SynEdit1->SetGutterVisible(true);
    SynEdit1->SetGutterWidth(30);
    SynEdit1->SetBookmarkGlyphsVisible(false);
    SynEdit1->SetRightEdge(0);
    SynEdit1->setMinimumSize(380, 200);
    right->addWidget(SynEdit1, 1);
    plugin_ = std::make_unique<TxExampleDebugSupportPlugin>(SynEdit1, *this);
    // Asked for a line's colours by the sample editor; the result tells it whether the two colours
    // were set.
    SynEdit1->OnSpecialLineColors = [this](TSynEdit&, int line, TColor& fg, TColor& bg) {
        return SpecialLineColors(line, fg, bg);
    };

    SubPanel = Make<QWidget>(this, "SubPanel");
    auto* row = new QHBoxLayout(SubPanel);
    row->setContentsMargins(0, 0, 0, 0);
    UseAsImplicitCB = Make<QCheckBox>(SubPanel, "UseAsImplicitCB");
    UseAsImplicitCB->setChecked(true);
    LanguageTarn = Make<QRadioButton>(SubPanel, "LanguageTarn");
    LanguageIEC = Make<QRadioButton>(SubPanel, "LanguageIEC");
    LanguageIEC->setChecked(true);
    row->addWidget(UseAsImplicitCB);
    row->addSpacing(12);
    row->addWidget(LanguageTarn);
    row->addWidget(LanguageIEC);
    // Hidden here because it is not part of the page's own layout; as the button row panel it is
    // inserted into the project manager when the page is entered and taken out when another page
    // follows.
    SubPanel->hide();
    SetButtonRowPanel(SubPanel);

    // idClicked reports only clicks, so checking the first item above did not start a preview.
    connect(kinds_, &QButtonGroup::idClicked, this, [this] { RadioGroupClick(); });
    ForegColorSel->OnItemSelected = [this](QObject*, TColor color) { ForegColorSelected(color); };
    BackgColorSel->OnItemSelected = [this](QObject*, TColor color) { BackgColorSelected(color); };
    for (TKvColorOfferPanel* panel : {ForegSystemP, BackgSystemP, BackAltVarP})
        panel->OnLeftClick = [this, panel] { PanelClick(panel); };
    // Connected to clicked, not toggled: RadioGroupClick sets the boxes with setChecked when
    // another kind is shown, and that must neither write to colors_ nor start a preview. The same
    // holds for the italic box.
    connect(BoldCB, &QCheckBox::clicked, this, [this](bool on) {
        colors_[ChosenKind()].Bold = on;
        SetNodeText(nBold, std::string());
        UpdatePreview();
    });
    connect(ItalicCB, &QCheckBox::clicked, this, [this](bool on) {
        colors_[ChosenKind()].Italic = on;
        SetNodeText(nItalic, std::string());
        UpdatePreview();
    });
    // Ticking and unticking both count as a change, and StoreControls applies the working colours
    // only while the store button is enabled.
    connect(UseAsImplicitCB, &QCheckBox::clicked, this, [this] {
        if (PrjMngr())
            PrjMngr()->SetEnableStoreButton(VARIANT_TRUE);
    });
    for (QRadioButton* language : {LanguageTarn, LanguageIEC})
        connect(language, &QRadioButton::clicked, this, [this] { LanguageClick(); });
}

// Runs from Bind and again at each change of the desktop's language. The sample texts are shared
// by all highlighters of the class, and an empty message leaves the present sample in place.
// LanguageClick comes last so that the editor reloads the text just replaced.
void TKvIdeTextEditorColors::Localize() {
    const std::string assembler = K::SampleFromMessages(K::kAssemblerSampleId, K::kSampleLines);
    if (!assembler.empty())
        TSynTarnAsmSyn::SampleSource() = assembler;
    const std::string structured = K::SampleFromMessages(K::kStructuredTextSampleId, K::kSampleLines);
    if (!structured.empty())
        TSynHighlighterIEC_STSyn::SampleSource() = structured;
    setWindowTitle(Msg(11900));
    RadioGroup->setTitle(Msg(11901));
    // The kinds take consecutive messages in the order of their numbers: kind 0 has 11902, and the
    // last of the seventeen has 11902 + 16 = 11918, directly before the label's 11919. Another
    // kind would need the later numbers moved.
    for (int k = 0; k < K::kKindCount; ++k)
        RadioItems[std::size_t(k)]->setText(Msg(11902 + k));
    ForegColorL->setText(Msg(11919));
    BackgColorL->setText(Msg(11920));
    BoldCB->setText(Msg(11921));
    ItalicCB->setText(Msg(11922));
    ExampleL->setText(Msg(11923));
    UseAsImplicitCB->setText(Msg(11924));
    LanguageTarn->setText(Msg(11925));
    LanguageIEC->setText(Msg(11926));
    LanguageClick();
}

// checkedId gives -1 when no button is checked; the first kind then stands in, which keeps the
// index into colors_ valid.
int TKvIdeTextEditorColors::ChosenKind() const {
    return std::max(0, kinds_->checkedId());
}

bool TKvIdeTextEditorColors::AssemblerShown() const {
    return LanguageTarn->isChecked();
}

// The highlighters' colours are saved before RadioGroupClick, because the preview it ends with
// already overwrites the shared attributes.
void TKvIdeTextEditorColors::LoadControls() {
    colors_.ReadWorkingColors();
    colors_.SaveHighlighterColors();
    RadioGroupClick();
}

// A token kind has a foreground, bold and italic but no background; the alternative background has
// no foreground. The pickers get their colours first, as ShowPanelStates reads their selected
// index afterwards.
void TKvIdeTextEditorColors::RadioGroupClick() {
    const int k = ChosenKind();
    const K::KindColors& colors = colors_[k];
    ForegColorSel->SetSelectedColor(colors.Foreground);
    BackgColorSel->SetSelectedColor(colors.Background);
    BoldCB->setChecked(colors.Bold);
    ItalicCB->setChecked(colors.Italic);
    const bool token = K::IsTokenKind(k);
    ForegColorL->setVisible(k != K::AltBackground);
    ForegColorSel->setVisible(k != K::AltBackground);
    BackgColorL->setVisible(!token);
    BackgColorSel->setVisible(!token);
    BoldCB->setVisible(token);
    ItalicCB->setVisible(token);
    // The further colour each kind is offered: the system's own text and window colours.
    ForegSystemP->setVisible(k == K::SimpleText || k == K::SelectedText || token);
    ForegSystemP->SetOfferedColor(k == K::SelectedText ? clHighlightText : clWindowText);
    BackgSystemP->setVisible(!token);
    BackgSystemP->SetOfferedColor(k == K::SelectedText ? clHighlight : clWindow);
    BackAltVarP->setVisible(k == K::AltBackground);
    ShowPanelStates();
    UpdatePreview();
}

// A picker without a selected entry means that the colour comes from a panel, so the system panel
// looks pressed. BackAltVarP must be set before BackgSystemP, which reads its state: with the
// alternative background at 0xF0F0F0 the first is pressed and the second stays raised.
void TKvIdeTextEditorColors::ShowPanelStates() {
    ForegSystemP->SetPressed(ForegColorSel->SelectedIndex() < 0);
    BackAltVarP->SetPressed(ChosenKind() == K::AltBackground &&
                            colors_[K::AltBackground].Background == kAltBackgroundOffer);
    BackgSystemP->SetPressed(BackgColorSel->SelectedIndex() < 0 && !BackAltVarP->Pressed());
}

// The node's text is set empty because this page puts no value nodes into the tree.
void TKvIdeTextEditorColors::ForegColorSelected(TColor color) {
    colors_[ChosenKind()].Foreground = color;
    SetNodeText(nForeg, std::string());
    ShowPanelStates();
    UpdatePreview();
}

void TKvIdeTextEditorColors::BackgColorSelected(TColor color) {
    colors_[ChosenKind()].Background = color;
    SetNodeText(nBackg, std::string());
    ShowPanelStates();
    UpdatePreview();
}

// Does for a panel what the two selection handlers do for a picker, and also moves the picker to
// the colour. Any panel other than ForegSystemP sets the background.
void TKvIdeTextEditorColors::PanelClick(TKvColorOfferPanel* panel) {
    const TColor color = panel->OfferedColor();
    K::KindColors& colors = colors_[ChosenKind()];
    if (panel == ForegSystemP) {
        colors.Foreground = color;
        ForegColorSel->SetSelectedColor(color);
        SetNodeText(nForeg, std::string());
    } else {
        colors.Background = color;
        BackgColorSel->SetSelectedColor(color);
        SetNodeText(nBackg, std::string());
    }
    // Comes before the explicit states below, which override it: if the picker also lists the
    // offered colour, it has a selected entry and the panel just clicked would be shown raised.
    ShowPanelStates();
    // The panel clicked looks pressed; the other background panel is raised.
    panel->SetPressed(true);
    if (panel == BackgSystemP)
        BackAltVarP->SetPressed(false);
    else if (panel == BackAltVarP)
        BackgSystemP->SetPressed(false);
    UpdatePreview();
}

// Also called by Localize, thus already during construction, when the page has not been entered.
void TKvIdeTextEditorColors::LanguageClick() {
    if (AssemblerShown()) {
        SynEdit1->SetHighlighter(&SynTarnAsmSynAsm);
        SynEdit1->SetText(TSynTarnAsmSyn::SampleSource());
    } else {
        SynEdit1->SetHighlighter(&SynMultiSyn);
        SynEdit1->SetText(TSynHighlighterIEC_STSyn::SampleSource());
    }
    // Only an entered page has trial colours; a change of language meanwhile leaves the editors alone.
    if (IsEntered())
        UpdatePreview();
}

// Everything between BeginUpdate and EndUpdate belongs to one change of the sample. It works with
// whichever highlighter is attached, so it needs no case for the language.
void TKvIdeTextEditorColors::UpdatePreview() {
    SynEdit1->BeginUpdate();
    SynEdit1->SetFontColor(colors_[K::SimpleText].Foreground);
    SynEdit1->SetColor(colors_[K::SimpleText].Background);
    // The selection shows the selected text's colours without scrolling the sample.
    const int top = SynEdit1->TopLine();
    SynEdit1->SetSelection({1, kSelectedLine}, {1 + kSelectedChars, kSelectedLine});
    SynEdit1->SetTopLine(top);
    SynEdit1->SetSelectedColor(colors_[K::SelectedText].Foreground, colors_[K::SelectedText].Background);
    // The shared attributes take the trial colours; the settings themselves stay as applied.
    const TSynHiSettings applied = SynHiSettings();
    // UpdateAttributes must run between the two assignments, since it builds the shared attributes
    // from SynHiSettings(). Leaving out the second assignment would turn trial colours into
    // settings without the user having stored them.
    SynHiSettings() = colors_.TrialSettings();
    TSynTarnBaseSyn::UpdateAttributes();
    SynHiSettings() = applied;
    TSynHighlighterAttributes marker("marker");
    // Copied only after UpdateAttributes, so that the marker has the present trial colours and not
    // those of the previous preview.
    marker.Assign(*TSynTarnBaseSyn::AltKeyAttri());
    marker.SetBold(applied[SynHiElement::Key].Bold);
    marker.SetItalic(applied[SynHiElement::Key].Italic);
    MarkIECSchemesLike(SynMultiSyn, marker);
    // Attached again, the highlighter paints with the attributes as they are now.
    TSynCustomHighlighter* highlighter = SynEdit1->Highlighter();
    SynEdit1->SetHighlighter(nullptr);
    SynEdit1->SetHighlighter(highlighter);
    SynEdit1->EndUpdate();
    // Lines count from 1, so the range covers the whole sample, including special lines whose
    // colours come from the callback and not from the text.
    SynEdit1->InvalidateLines(1, SynEdit1->Lines().Count());
}

// A negative kind means an ordinary line; both colours are then left as the editor passed them in.
bool TKvIdeTextEditorColors::SpecialLineColors(int line, TColor& foreground, TColor& background) const {
    const int kind = K::SpecialLineKind(K::GetSampleLineFlags(line, AssemblerShown()));
    if (kind < 0)
        return false;
    foreground = colors_[kind].Foreground;
    background = colors_[kind].Background;
    return true;
}

void TKvIdeTextEditorColors::PaintSampleGutter(QPainter& painter, int firstLine, int lastLine) {
    using namespace kvdebugdisplay;
    const bool assembler = AssemblerShown();
    // The line that demonstrates the chosen kind; it gets the extra mark, so the mark moves when
    // another kind or language is chosen.
    const int example = K::ExampleLine(ChosenKind(), assembler);
    const int height = SynEdit1->LineHeight();
    int y = (height - kGlyphHeight) / 2 + (firstLine - SynEdit1->TopLine()) * height;
    for (int line = firstLine; line <= lastLine; ++line, y += height) {
        // The current-line flag is removed for the gutter only; SpecialLineColors still sees it
        // and colours the line.
        const std::uint8_t flags = K::GetSampleLineFlags(line, assembler) & ~K::SampleCurrent;
        const bool marked = line == example;
        const int glyph = K::SampleGutterGlyph(flags, marked);
        if (glyph >= 0)
            painter.drawPixmap(kGlyphX, y, glyphs_[std::size_t(glyph)]);
        if (marked)
            painter.drawPixmap(2, y, glyphs_[K::kMarkGlyph]);
    }
}

// The colours are applied only if the project manager is still bound, the query succeeds and the
// store button is enabled. In every other case the saved highlighter colours return, so a failed
// query counts as not stored.
void TKvIdeTextEditorColors::StoreControls() {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (PrjMngr() && SUCCEEDED(PrjMngr()->GetEnableStoreButton(&enabled)) && enabled)
        colors_.ApplyWorkingColors();
    else
        colors_.RestoreHighlighterColors();
    // Every editor takes the settings again; this also ends the preview's trial colours.
    SendMessageToAllForms(Handle(), kOptionsChanged, 0, 0);
    // Builds the shared attributes from the settings in force after either branch, replacing those
    // the preview left behind.
    TSynTarnBaseSyn::UpdateAttributes();
    // Reached after applying and after restoring alike, so what is written are the settings now in
    // force, never the trial colours.
    if (UseAsImplicitCB->isChecked()) {
        TxTextFileSynEdit::SaveGlobalOptions();
        WriteSyntaxHighlighting(TxTextFileSynEdit::PlainColor);
    }
}
