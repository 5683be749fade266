/*
 * Lets the user pick one character code from a grid by moving a caret, together with two colours,
 * and shows the result in a small sample. The grid is a text editor over a fixed table, so the
 * selection is simply its caret position: GetChar computes the code from it on demand. Caret
 * reports arrive in ShowStatus, which rewrites the code label and repaints the sample, while
 * colour picks go straight into CharColor and BackgColor. The caller's colours reach the selectors
 * only in showEvent, so they have to be set before the dialog is shown.
 */
#include "TKvSemiGraphCharSelection.h"

#include "KvSemiGraphRenderer.h"
#include "TKvTextPanelEditor.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TKv16ColorSelector.h"
#include "panels/KvSemiGraphCharTable.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtText.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The sample: the chosen character in the chosen colours, alone and joined with itself.
class ExampleView : public QWidget {
public:
    // Keeps only a reference to the dialog and reads character and colours from it at each paint,
    // so a change needs a repaint and no copying.
    explicit ExampleView(TKvSemiGraphCharSelection& dialog, QWidget* parent) : QWidget(parent), m_Dialog(dialog) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), platform::ToQColor(m_Dialog.BackgColor));
        painter.setFont(font());
        painter.setBrush(platform::ToQColor(m_Dialog.BackgColor));
        painter.setPen(QPen(platform::ToQColor(m_Dialog.CharColor), 1));
        KvSemiGraphRenderer renderer;
        renderer.Attach(&painter);
        const std::string text = m_Dialog.ExampleText();
        const int cells = static_cast<int>(text.size());
        // Centres the text on whole cells: at a width of 140 and cells 8 wide, 17 cells fit, the
        // text takes 7, so it starts at cell (17 - 7) / 2 = 5, pixel 40. A view narrower than the
        // text gives a negative start, which is raised to 0 below.
        const int x = (width() / renderer.CellWidth - cells) / 2 * renderer.CellWidth;
        const int y = (height() - renderer.CellHeight) / 2;
        renderer.DrawCells(QRect(std::max(0, x), y, renderer.CellWidth * cells, renderer.CellHeight), text, 0,
                           cells - 1, nullptr);
    }

private:
    TKvSemiGraphCharSelection& m_Dialog;
};

TKv16ColorSelector* MakeSelector(QWidget* parent, const char* name) {
    auto* selector = new TKv16ColorSelector(parent);
    selector->setObjectName(name);
    // Both colours are used directly for painting, so the selectors must not offer an undefined
    // one.
    selector->CanHaveUndefinedColor = false;
    selector->SetSelectorStyle(ss2x8);
    return selector;
}

QString Msg(int id, const char* withoutTable) { return platform::ToQString(GetMsgStrOr(id, withoutTable)); }

} // namespace

TKvSemiGraphCharSelection::TKvSemiGraphCharSelection(QWidget* owner) : TDialogForm(owner) {
    setObjectName("KvSemiGraphCharSelection");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The table is filled before the editor is created, because the editor's constructor already
    // derives its scroll ranges from Lines and LineWidth.
    m_Table.LineCount = SemiGraphTableLines;
    m_Table.LineWidth = SemiGraphTableColumns;
    m_Table.ClearPanel();
    m_Table.Lines = SemiGraphCharTableLines();
    auto* layout = new QVBoxLayout(this);
    SelPanelEd = new TKvTextPanelEditor(m_Table, this);
    SelPanelEd->setObjectName("SelPanelEd");
    SelPanelEd->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SelPanelEd->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SelPanelEd->SetCellFont(QFont(QStringLiteral("Fixedsys"), 11));
    // Draws the row from its first character with the line-drawing renderer. Returning true tells
    // the editor's paintEvent that the row is done and its own drawing is to be skipped.
    SelPanelEd->OnDrawLine = [this](QPainter& painter, int, const std::string& text, int, int, const QRect& row) {
        painter.setBrush(SelPanelEd->EditorColor);
        painter.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
        KvSemiGraphRenderer renderer;
        renderer.Attach(&painter);
        renderer.DrawCells(row, text, 0, static_cast<int>(text.size()) - 1, nullptr);
        return true;
    };
    // Connected before the labels exist, which is why ShowStatus tests its widgets for null.
    SelPanelEd->Document().OnShowStatus = [this](KvPanelEditorDocument*, int line, int column) {
        ShowStatus(line, column);
    };
    layout->addWidget(SelPanelEd);

    auto* middle = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    CharL = new QLabel(this);
    SelCharNumL = new QLabel(this);
    SelCharNumL->setObjectName("SelCharNumL");
    CharL->setBuddy(SelPanelEd);
    left->addWidget(CharL);
    left->addWidget(SelCharNumL);
    auto* example = new QGroupBox(this);
    example->setObjectName("ExampleP");
    auto* exampleLayout = new QVBoxLayout(example);
    ExampleImg = new ExampleView(*this, example);
    ExampleImg->setObjectName("ExampleImg");
    ExampleImg->setMinimumSize(140, 34);
    exampleLayout->addWidget(ExampleImg);
    left->addWidget(example);
    left->addStretch(1);
    middle->addLayout(left, 1);
    CharColorGB = new QGroupBox(this);
    CharColorSel = MakeSelector(CharColorGB, "CharColorSel");
    (new QVBoxLayout(CharColorGB))->addWidget(CharColorSel);
    BackgColorGB = new QGroupBox(this);
    BackgColorSel = MakeSelector(BackgColorGB, "BackgColorSel");
    (new QVBoxLayout(BackgColorGB))->addWidget(BackgColorSel);
    middle->addWidget(CharColorGB, 0, Qt::AlignTop);
    middle->addWidget(BackgColorGB, 0, Qt::AlignTop);
    layout->addLayout(middle);
    // The pick is stored at once, so the fields hold the current choice whenever the caller reads
    // them.
    CharColorSel->OnItemSelected = [this](QObject*, TColor color) {
        CharColor = color;
        DrawExample();
    };
    BackgColorSel->OnItemSelected = [this](QObject*, TColor color) {
        BackgColor = color;
        DrawExample();
    };

    auto* buttons = new QHBoxLayout;
    PlaceBtn = new QPushButton(this);
    PlaceBtn->setObjectName("PlaceBtn");
    PlaceBtn->hide();
    buttons->addWidget(PlaceBtn);
    buttons->addStretch(1);
    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    SetButtonModalResult(OkBtn, mrOk);
    SetButtonModalResult(CancelBtn, mrCancel);
    SetButtonModalResult(PlaceBtn, mrYes);
    SetDefaultButton(OkBtn);
    SetCancelButton(CancelBtn);
    // The dialog follows the size its layout asks for, so it adapts when showEvent fixes the size
    // of the grid, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Localize();
    SelPanelEd->SetCaret(1, 1);
    ShowStatus(1, 1);
}

TKvSemiGraphCharSelection::~TKvSemiGraphCharSelection() = default;

// Needs all the widgets to exist, so the constructor calls it near its end. The code label is
// rebuilt through ShowStatus because its prefix is a translated text too.
void TKvSemiGraphCharSelection::Localize() {
    setWindowTitle(Msg(19665, "Výběr znaku"));
    QString character = platform::ToQString(GetMsgStr(11704));
    CharL->setText(character + ":");
    // The cast holds because the sample view is created as a child of its group box, and the box's
    // layout keeps it there.
    static_cast<QGroupBox*>(ExampleImg->parentWidget())->setTitle(Msg(19666, "Ukázka nastavení"));
    CharColorGB->setTitle(Msg(19667, "&Barva znaku"));
    BackgColorGB->setTitle(Msg(19668, "Barva &pozadí"));
    OkBtn->setText(Msg(2902, "OK"));
    CancelBtn->setText(Msg(2904, "Storno"));
    PlaceBtn->setText(Msg(19669, "&Položit znak"));
    ShowStatus(SelPanelEd->CaretLine(), SelPanelEd->CaretColumn());
}

// Only moves the caret; the label and the sample follow from the status report that SetCaret ends
// with.
void TKvSemiGraphCharSelection::SetChar(std::uint8_t code) {
    int line = 1, column = 1;
    SemiGraphCharCell(code, line, column);
    SelPanelEd->SetCaret(line, column);
}

std::uint8_t TKvSemiGraphCharSelection::GetChar() const {
    return SemiGraphCharAt(SelPanelEd->CaretLine(), SelPanelEd->CaretColumn());
}

// The font is set on the view itself, since its paintEvent takes the font from there.
void TKvSemiGraphCharSelection::SetExampleFont(const QFont& font) {
    m_ExampleFont = font;
    ExampleImg->setFont(font);
    DrawExample();
}

// Only schedules a repaint, so several changes in a row cost one drawing.
void TKvSemiGraphCharSelection::DrawExample() { ExampleImg->update(); }

void TKvSemiGraphCharSelection::ShowPlaceButton(bool show) { PlaceBtn->setVisible(show); }

// The character 'A' gives "A   AAA", 7 cells; the triple shows how a line-drawing character joins
// its neighbours.
std::string TKvSemiGraphCharSelection::ExampleText() const {
    const char c = static_cast<char>(GetChar());
    return std::string(1, c) + "   " + std::string(3, c);
}

void TKvSemiGraphCharSelection::ShowStatus(int line, int column) {
    const int code = line * SemiGraphTableColumns + column - SemiGraphTableColumns - 1;
    QString prefix = platform::ToQString(GetMsgStr(11704));
    // The message carries a shortcut mark for CharL, whose buddy is the grid; here it would only
    // be a stray character.
    prefix.remove('&');
    char text[32];
    std::snprintf(text, sizeof text, ": $%02X = %d", code & 0xFF, code);
    if (SelCharNumL)
        SelCharNumL->setText(prefix + QString::fromLatin1(text));
    if (ExampleImg)
        DrawExample();
}

void TKvSemiGraphCharSelection::showEvent(QShowEvent* event) {
    // The table as large as its font needs: 33 cells wide, 8 rows and a third high.
    const int width = SelPanelEd->CellWidth() * (SemiGraphTableColumns + 1) + 2 * SelPanelEd->frameWidth();
    const int height = SelPanelEd->LineHeight() * SemiGraphTableLines + SelPanelEd->LineHeight() / 3 +
                       2 * SelPanelEd->frameWidth();
    SelPanelEd->setFixedSize(width, height);
    // Done here and not in the constructor, because the caller assigns the colours after
    // construction.
    CharColorSel->SetSelectedColor(CharColor);
    BackgColorSel->SetSelectedColor(BackgColor);
    TDialogForm::showEvent(event);
    DrawExample();
    // The arrow keys then move through the table without a click first.
    SelPanelEd->setFocus();
}
