/*
 * Turns the state of the dialog's controls into one KvPanelFrameSettings value and gives it to
 * ApplyBlockFrame in two places: on a small sample panel for the preview and on the real panel
 * when the user applies it. The constructor builds and connects the controls, but until Init has
 * supplied the window and its block, DrawExample and Use return at once. Click handlers first
 * settle which controls are enabled and then redraw the sample, since Settings reads some of those
 * enabled states. The block is copied in Init, so a later change of the window's marking does not
 * reach the dialog.
 */
#include "TKvWhatWithPanelSelection.h"

#include "KvSemiGraphRenderer.h"
#include "TKvPanelForm.h"
#include "TKvSemiGraphCharSelection.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TKv16ColorSelector.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The pixel area the sample aims to fill; Init cuts it down to whole cells.
constexpr int kSampleWidth = 201, kSampleHeight = 67;

QString Msg(int id, const char* withoutTable) { return platform::ToQString(GetMsgStrOr(id, withoutTable)); }

// An undefined colour is ruled out because Settings passes the selected colours on without
// checking them.
TKv16ColorSelector* MakeSelector(QWidget* parent, const char* name) {
    auto* selector = new TKv16ColorSelector(parent);
    selector->setObjectName(name);
    selector->CanHaveUndefinedColor = false;
    selector->SetSelectorStyle(ss2x8);
    return selector;
}

} // namespace

// Builds the controls with their starting state, connects them, and calls Localize last, because
// that sets texts through the button, group and label pointers created here.
TKvWhatWithPanelSelection::TKvWhatWithPanelSelection(QWidget* owner) : TDialogForm(owner) {
    setObjectName("KvWhatWithPanelSelection");
    auto* layout = new QGridLayout(this);

    HowPaintRG = new QGroupBox(this);
    HowPaintRG->setObjectName("HowPaintRG");
    auto* paint = new QVBoxLayout(HowPaintRG);
    HowPaintButtons = new QButtonGroup(this);
    // The button ids 0 to 3 carry meaning: Settings stores the checked id as the frame kind, and
    // Localize uses the same number to pick the text. A reordered button would change both.
    for (int item = 0; item < 4; ++item) {
        auto* button = new QRadioButton(HowPaintRG);
        HowPaintButtons->addButton(button, item);
        paint->addWidget(button);
    }
    HowPaintButtons->button(0)->setChecked(true);
    ConnectLinesCB = new QCheckBox(HowPaintRG);
    ConnectLinesCB->setObjectName("ConnectLinesCB");
    paint->addWidget(ConnectLinesCB);
    layout->addWidget(HowPaintRG, 0, 0);

    HowFillGB = new QGroupBox(this);
    HowFillGB->setObjectName("HowFillGB");
    auto* fill = new QVBoxLayout(HowFillGB);
    HowFill_No = new QRadioButton(HowFillGB);
    HowFill_AsFrame = new QRadioButton(HowFillGB);
    HowFill_Colors = new QRadioButton(HowFillGB);
    HowFill_No->setObjectName("HowFill_No");
    HowFill_AsFrame->setObjectName("HowFill_AsFrame");
    HowFill_Colors->setObjectName("HowFill_Colors");
    HowFill_No->setChecked(true);
    for (QRadioButton* b : {HowFill_No, HowFill_AsFrame, HowFill_Colors})
        fill->addWidget(b);
    fill->addStretch(1);
    layout->addWidget(HowFillGB, 0, 1);

    // The pointers come in by reference, so one call creates a whole colour group and fills the
    // members. The labels argument points at a pair inside m_Labels: entries 0 and 1 belong to the
    // frame group, 2 and 3 to the fill group.
    auto colours = [this](QGroupBox*& group, const char* name, TKv16ColorSelector*& pen, const char* penName,
                          TKv16ColorSelector*& brush, const char* brushName, QPushButton*& button,
                          const char* buttonName, QLabel** labels) {
        group = new QGroupBox(this);
        group->setObjectName(name);
        auto* grid = new QGridLayout(group);
        labels[0] = new QLabel(group);
        labels[1] = new QLabel(group);
        pen = MakeSelector(group, penName);
        brush = MakeSelector(group, brushName);
        button = new QPushButton(group);
        button->setObjectName(buttonName);
        grid->addWidget(labels[0], 0, 0);
        grid->addWidget(labels[1], 0, 1);
        grid->addWidget(pen, 1, 0);
        grid->addWidget(brush, 1, 1);
        grid->addWidget(button, 2, 0, 1, 2, Qt::AlignLeft);
    };
    colours(BoxFrameGB, "BoxFrameGB", FramePenColorSel, "FramePenColorSel", FrameBrushColorSel, "FrameBrushColorSel",
            FrameCharBtn, "FrameCharBtn", &m_Labels[0]);
    colours(BoxFillGB, "BoxFillGB", FillPenColorSel, "FillPenColorSel", FillBrushColorSel, "FillBrushColorSel",
            FillCharBtn, "FillCharBtn", &m_Labels[2]);
    layout->addWidget(BoxFrameGB, 1, 0);
    layout->addWidget(BoxFillGB, 1, 1);
    // No handler has run yet, so the enabled states that go with the first frame kind and with no
    // fill are set by hand.
    FrameCharBtn->setEnabled(false);
    BoxFillGB->setEnabled(false);

    PaintExampleL = new QLabel(this);
    ExampleOutImg = new QLabel(this);
    ExampleOutImg->setObjectName("ExampleOutImg");
    ExampleOutImg->setFixedSize(kSampleWidth, kSampleHeight);
    layout->addWidget(PaintExampleL, 2, 0, 1, 2);
    layout->addWidget(ExampleOutImg, 3, 0, 1, 2, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    UseBtn = new QPushButton(this);
    UseBtn->setObjectName("UseBtn");
    UseBtn->setDefault(true);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(UseBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons, 4, 0, 1, 2);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetCancelButton(CancelBtn);

    // These signals follow clicks, not setChecked, so code that checks a button must call the
    // matching handler itself to bring the enabled states and the sample up to date.
    connect(HowPaintButtons, &QButtonGroup::idClicked, this, [this](int) { HowPaintRGClick(); });
    connect(ConnectLinesCB, &QCheckBox::clicked, this, [this] { DrawExample(); });
    connect(HowFill_No, &QRadioButton::clicked, this, [this] { HowFillClick(); });
    connect(HowFill_AsFrame, &QRadioButton::clicked, this, [this] { HowFillClick(); });
    connect(HowFill_Colors, &QRadioButton::clicked, this, [this] { HowFillClick(); });
    for (TKv16ColorSelector* s : {FramePenColorSel, FrameBrushColorSel, FillPenColorSel, FillBrushColorSel})
        s->OnItemSelected = [this](QObject*, TColor) { DrawExample(); };
    connect(FrameCharBtn, &QPushButton::clicked, this, [this] { ChooseChar(true); });
    connect(FillCharBtn, &QPushButton::clicked, this, [this] { ChooseChar(false); });
    connect(UseBtn, &QPushButton::clicked, this, [this] { Use(); });
    Localize();
}

void TKvWhatWithPanelSelection::Localize() {
    setWindowTitle(Msg(19685, "Vykreslení označeného bloku "));
    HowPaintRG->setTitle(Msg(19686, "Co kreslit"));
    static constexpr const char* kItems[4] = {"&Rámeček z jednoduchých čar", "Rámeček z &dvojitých čar",
                                               "Rámeček vybraným &znakem", "Změnit barvu rá&mečku"};
    // Message ids run in step with the button ids: item 0 takes 19687 and item 3 takes 19690, just
    // before the id of the check box below.
    for (int item = 0; item < 4; ++item)
        HowPaintButtons->button(item)->setText(Msg(19687 + item, kItems[item]));
    ConnectLinesCB->setText(Msg(19691, "Napojovat čáry"));
    HowFillGB->setTitle(Msg(19692, "Výpň bloku"));
    HowFill_No->setText(Msg(19693, "Není"));
    HowFill_AsFrame->setText(Msg(19694, "Jako rámeček"));
    HowFill_Colors->setText(Msg(19695, "Barvy"));
    BoxFrameGB->setTitle(Msg(19696, "Rámeček"));
    BoxFillGB->setTitle(Msg(19698, "Výplň"));
    // Steps over the label pairs, so i is 0 for the frame and 2 for the fill.
    for (int i = 0; i < 4; i += 2) {
        m_Labels[i]->setText(Msg(11713, "Barva písma"));
        m_Labels[i + 1]->setText(Msg(11714, "Pozadí"));
    }
    FrameCharBtn->setText(Msg(19697, "Z&nak rámu"));
    FillCharBtn->setText(Msg(19699, "Zn&ak výplně"));
    PaintExampleL->setText(Msg(19666, "Ukázka nastavení"));
    UseBtn->setText(Msg(10208, "Po&užít"));
    CancelBtn->setText(Msg(3040, "&Konec"));
}

// Ties the dialog to a window and sizes the sample in the editor's font. With cells of 8 x 16
// pixels, 201 / 8 gives 25 columns and 67 / 16 gives 4 rows, so the picture becomes 200 x 64. The
// window is kept as a plain pointer and must outlive its use here.
void TKvWhatWithPanelSelection::Init(TKvPanelForm& window) {
    m_Window = &window;
    m_Block = window.Block;
    for (TKv16ColorSelector* s : {FramePenColorSel, FillPenColorSel})
        s->SetSelectedColor(PatternForeColor);
    for (TKv16ColorSelector* s : {FrameBrushColorSel, FillBrushColorSel})
        s->SetSelectedColor(PatternBackColor);
    m_Font = window.Editor->font();
    const QFontMetrics metrics(m_Font);
    // At least 1, since both cell sizes are divisors below.
    m_CellWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('W')));
    m_CellHeight = std::max(1, metrics.height());
    m_SampleColumns = std::max(1, kSampleWidth / m_CellWidth);
    m_SampleRows = std::max(1, kSampleHeight / m_CellHeight);
    // A block of one or two lines or columns has no inside to fill.
    if (m_Block.Bottom - m_Block.Top <= 1) {
        // The sample takes the block's exact height here, so it shows no inside rows that the
        // block does not have. The width is treated the same way below.
        m_SampleRows = m_Block.Height();
        HowFillGB->setEnabled(false);
    }
    if (m_Block.Right - m_Block.Left <= 1) {
        m_SampleColumns = m_Block.Width();
        HowFillGB->setEnabled(false);
    }
    ExampleOutImg->setFixedSize(m_SampleColumns * m_CellWidth, m_SampleRows * m_CellHeight);
    DrawExample();
}

// The group's enabled state counts as well as the choice: for a block without an inside Init
// disables the group, and then no radio button can turn the fill on.
bool TKvWhatWithPanelSelection::IsFillOn() const { return HowFillGB->isEnabled() && !HowFill_No->isChecked(); }

// There is no separate setting for a fill in the frame's colours: HowFillClick has already copied
// those colours into the fill selectors, so both filling choices arrive as Fill with FillPen and
// FillBrush.
KvPanelFrameSettings TKvWhatWithPanelSelection::Settings() const {
    KvPanelFrameSettings s;
    // checkedId is -1 when no button is checked; that falls back to kind 0.
    s.Kind = std::max(0, HowPaintButtons->checkedId());
    // The box keeps its tick while disabled, so the tick counts only for the kinds that leave the
    // box enabled.
    s.ConnectLines = ConnectLinesCB->isChecked() && ConnectLinesCB->isEnabled();
    s.Fill = IsFillOn();
    s.FramePen = FramePenColorSel->GetSelectedColor();
    s.FrameBrush = FrameBrushColorSel->GetSelectedColor();
    s.FillPen = FillPenColorSel->GetSelectedColor();
    s.FillBrush = FillBrushColorSel->GetSelectedColor();
    s.FrameChar = PanelFrameChar;
    s.FillChar = PanelFillChar;
    return s;
}

void TKvWhatWithPanelSelection::HowPaintRGClick() {
    const int kind = HowPaintButtons->checkedId();
    FrameCharBtn->setEnabled(kind == FrameCharacter);
    ConnectLinesCB->setEnabled(kind != FrameCharacter);
    // This button sits in the fill group. While that group is disabled the button stays disabled
    // too, and the state set here shows once the group is enabled again.
    FillCharBtn->setEnabled(kind != FrameRecolour);
    DrawExample();
}

void TKvWhatWithPanelSelection::HowFillClick() {
    if (HowFill_No->isChecked()) {
        BoxFillGB->setEnabled(false);
    } else if (HowFill_AsFrame->isChecked()) {
        // The frame's colours of this moment; later changes of the frame leave them.
        FillPenColorSel->SetSelectedColor(FramePenColorSel->GetSelectedColor());
        FillBrushColorSel->SetSelectedColor(FrameBrushColorSel->GetSelectedColor());
        BoxFillGB->setEnabled(false);
    } else {
        BoxFillGB->setEnabled(true);
    }
    DrawExample();
}

// Lets the user pick the character together with its two colours, for the frame or the fill. The
// selectors and the stored character are written only after mrOk, so any other result leaves them
// as they were.
void TKvWhatWithPanelSelection::ChooseChar(bool frame) {
    TKvSemiGraphCharSelection dialog(this);
    dialog.SetChar(frame ? PanelFrameChar : PanelFillChar);
    TKv16ColorSelector* pen = frame ? FramePenColorSel : FillPenColorSel;
    TKv16ColorSelector* brush = frame ? FrameBrushColorSel : FillBrushColorSel;
    dialog.CharColor = pen->GetSelectedColor();
    dialog.BackgColor = brush->GetSelectedColor();
    if (frame)
        dialog.SetExampleFont(m_Font);
    dialog.ShowPlaceButton(false);
    if (dialog.ShowModal() != mrOk)
        return;
    (frame ? PanelFrameChar : PanelFillChar) = dialog.GetChar();
    pen->SetSelectedColor(dialog.CharColor);
    brush->SetSelectedColor(dialog.BackgColor);
    DrawExample();
}

void TKvWhatWithPanelSelection::DrawExample() {
    if (!m_Window)
        return;
    // The result on the block's own cells: the sample's edges are the block's edges, its inside the
    // block's inside from the top left (what the dialog keeps when nothing is filled).
    const KvPanelData& panel = m_Window->Panel();
    const int columns = m_SampleColumns, rows = m_SampleRows;
    KvPanelData sample;
    sample.LineWidth = columns;
    sample.LineCount = rows;
    sample.ClearPanel();
    auto from = [](int index, int count, int first, int last) {
        if (index == 0)
            return first;
        if (index == count - 1)
            return last;
        return first + index < last ? first + index : 0;
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int line = from(r, rows, m_Block.Top, m_Block.Bottom);
            const int column = from(c, columns, m_Block.Left, m_Block.Right);
            std::uint8_t code = ' ';
            // Cells that stand for no panel cell keep the blank and the pattern colours.
            std::uint32_t fore = PatternForeColor, back = PatternBackColor;
            if (line > 0 && column > 0)
                panel.GetCell(line, column, code, fore, back);
            sample.SetCell(r + 1, c + 1, code, fore, back);
        }
    // The same function and settings as in Use, with the whole sample as the block, so the preview
    // follows the rules of the real operation.
    ApplyBlockFrame(sample, {1, 1, columns, rows}, Settings());
    m_Sample = QImage(columns * m_CellWidth, rows * m_CellHeight, QImage::Format_RGB32);
    m_Sample.fill(Qt::black);
    QPainter painter(&m_Sample);
    painter.setFont(m_Font);
    painter.setBrush(Qt::black);
    painter.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
    KvSemiGraphRenderer renderer;
    renderer.Attach(&painter);
    // Lines and ColorLines are indexed from 0, unlike SetCell above, which takes r + 1.
    for (int r = 0; r < rows; ++r)
        renderer.DrawCells(QRect(0, r * m_CellHeight, columns * m_CellWidth, m_CellHeight),
                           sample.Lines[static_cast<std::size_t>(r)], 0, columns - 1, sample.ColorLines[r]);
    // Drawing must be finished before the image is read for the pixmap.
    painter.end();
    ExampleOutImg->setPixmap(QPixmap::fromImage(m_Sample));
}

// Applies the current settings to the block remembered by Init. The sample is not redrawn here;
// since DrawExample reads the panel's cells, its next run starts from the cells already framed.
void TKvWhatWithPanelSelection::Use() {
    if (!m_Window)
        return;
    ApplyBlockFrame(m_Window->Panel(), m_Block, Settings());
    m_Window->Document().SetModified(true);
    m_Window->Editor->Refresh();
}
