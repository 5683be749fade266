// The project manager's page "Text editor colors": the colours of seventeen text kinds for all source
// editors at once (the editors' plain and selected text, current, error and breakpoint lines; the
// highlighters' token classes with bold and italic, and the background of declaration blocks). A
// read-only sample in assembler or Structured Text shows the choice with its special lines and gutter
// marks. Leaving the page applies the choice to every editor; with "Use as default" the registry too.
#pragma once

#include "editor/highlighters/TSynMultiIECSyn.h"
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "options/KvTextEditorColors.h"
#include "options/windows/TKvOptionPage.h"
#include "platform/synedit/TSynEditPlugin.h"

#include <QFrame>
#include <QPixmap>

#include <array>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPainter;
class QRadioButton;
class TKv16ColorSelector;
class TKvIdeTextEditorColors;
class TSynEdit;

// The sample editor's plug-in: after painting it has the page draw the sample's gutter marks.
class TxExampleDebugSupportPlugin final : public TSynEditPlugin {
public:
    TxExampleDebugSupportPlugin(TSynEdit* editor, TKvIdeTextEditorColors& page)
        : TSynEditPlugin(editor), page_(page) {}
    void AfterPaint(QPainter& painter, const QRect& clip, int firstLine, int lastLine) override;
    void LinesInserted(int, int) override {}
    void LinesDeleted(int, int) override {}

private:
    TKvIdeTextEditorColors& page_;
};

// A small panel offering one further colour; a left click takes it.
class TKvColorOfferPanel final : public QFrame {
    Q_OBJECT
public:
    explicit TKvColorOfferPanel(QWidget* parent);
    TColor OfferedColor() const { return color_; }
    void SetOfferedColor(TColor color);
    bool Pressed() const { return frameShadow() == QFrame::Sunken; }
    void SetPressed(bool pressed);
    std::function<void()> OnLeftClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    TColor color_ = clWindow;
};

class TKvIdeTextEditorColors final : public TKvOptionPage {
    Q_OBJECT

public:
    explicit TKvIdeTextEditorColors(QWidget* owner);
    ~TKvIdeTextEditorColors() override;

    void Localize() override;
    // Shows the kind chosen in the list: its colours, the pickers and panels that apply to it.
    void RadioGroupClick();
    // The sample in the working colours (the shared highlighter attributes take them, so open editors
    // show them too until the page is left).
    void UpdatePreview();
    void PaintSampleGutter(QPainter& painter, int firstLine, int lastLine);
    int ChosenKind() const;
    bool AssemblerShown() const;

    KvTextEditorColors& Colors() { return colors_; }

    QGroupBox* RadioGroup = nullptr;
    std::array<QRadioButton*, KvTextEditorColors::kKindCount> RadioItems{};
    QLabel *ForegColorL = nullptr, *BackgColorL = nullptr, *ExampleL = nullptr;
    TKv16ColorSelector *ForegColorSel = nullptr, *BackgColorSel = nullptr;
    TKvColorOfferPanel *ForegSystemP = nullptr, *BackgSystemP = nullptr, *BackAltVarP = nullptr;
    QCheckBox *BoldCB = nullptr, *ItalicCB = nullptr;
    TSynEdit* SynEdit1 = nullptr;
    QWidget* SubPanel = nullptr;
    QCheckBox* UseAsImplicitCB = nullptr;
    QRadioButton *LanguageTarn = nullptr, *LanguageIEC = nullptr;

    TSynTarnAsmSyn SynTarnAsmSynAsm;
    TSynHighlighterIEC_STSyn SynHighlighterIEC_STSyn;
    TSynHighlighterIEC_STSyn AltSynHighlighterIEC_STSyn;
    TSynMultiIECSyn SynMultiSyn;

protected:
    void LoadControls() override;
    void StoreControls() override;
    bool ShowsValueNode(int) const override { return false; }
    bool DoubleClickNode(int) override { return false; }

private:
    enum Node { nPage, nKind, nForeg, nBackg, nBold, nItalic };

    void CreateControls();
    void ForegColorSelected(TColor color);
    void BackgColorSelected(TColor color);
    void PanelClick(TKvColorOfferPanel* panel);
    void LanguageClick();
    void ShowPanelStates();
    bool SpecialLineColors(int line, TColor& foreground, TColor& background) const;

    KvTextEditorColors colors_;
    QButtonGroup* kinds_ = nullptr;
    std::unique_ptr<TxExampleDebugSupportPlugin> plugin_;
    std::array<QPixmap, 9> glyphs_;
};
