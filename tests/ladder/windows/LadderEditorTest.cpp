// The IEC ladder view in the real editor window, offscreen, as a user works with it: the diagram over
// the interface editor, debug mode, the write-back before a save, the size box, the focus keys, printing
// and the cell painter.
#include "ladder/iec/KvIECDrawLines.h"
#include "ladder/iec/KvIECGraphicPart.h"
#include "ladder/iec/KvLadderScheme.h"
#include "ladder/windows/KvLadderCellPainter.h"
#include "ladder/windows/TKvLadderEditor.h"
#include "ladder/windows/TKvLadderIEC_PartsFrame.h"

#include "editor/KvSearchDialogState.h"
#include "editor/forms/EditorWindowsFixture.h"
#include "platform/synedit/TSynEditPlugin.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"
#include "shell/KvShellMessages.h"
#include "plccomm/TPlcClass.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QListWidget>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

const std::string kInterface = "FUNCTION_BLOCK FB\r\nVAR_INPUT a : BOOL; END_VAR\r\nVAR_OUTPUT b : BOOL; END_VAR\r\n";
const std::string kTail = "(*\r\nBlock comment\r\n*)\r\n\r\n\r\n{NETWORK:1}\r\n(* net 1 *)\r\nLD_BOOL a\r\nST b\r\n{/NETWORK}\r\n"
                          "{NETWORK:2}\r\n(* net 2 *)\r\nLD_BOOL b\r\nST a\r\n{/NETWORK}\r\n";

// Binary mode keeps the CRLF pairs, so a comparison with the source is byte for byte. A file that
// can't be opened gives an empty string and no error, so callers must check the content.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test opens a source through OpenLadder and reaches the view through View. The part list is
// loaded before the views are installed, and TearDown undoes this in reverse while the base
// fixture's main window still exists.
class LadderEditor : public EditorWindowsTest {
protected:
    void SetUp() override {
        EditorWindowsTest::SetUp();
        // Without a header file the list holds the 23 built-in parts. A wrong count ends SetUp
        // here and the test body is not run, though TearDown still is.
        ASSERT_EQ(LoadIECGraphicParts(nullptr), 23);
        InstallLadderViews();
    }
    void TearDown() override {
        // Each window leaves its ladder pane while the views and the part list still exist; both
        // go right after. A window deleted during the test has become null and is passed over.
        for (TxSynEditForm* w : windows)
            if (w)
                w->SetGraphicView(false);
        UninstallLadderViews();
        FreeIECGraphicParts(true);
        FreeCompileResults();
        EditorWindowsTest::TearDown();
    }
    // The source opened and its ladder pane shown (the graphic tab; an IEC project offers it).
    TxSynEditForm* OpenLadder(const std::string& name, const std::string& text) {
        // Null means the source did not open. A returned window does not prove that a ladder view
        // was made, so tests also check View before they use it.
        TxSynEditForm* w = OpenText(name, text);
        if (!w)
            return nullptr;
        // Remembered before the switch to the pane, so that TearDown also covers a window whose
        // switch went wrong.
        windows.push_back(w);
        w->SetGraphicView(true);
        QApplication::processEvents();
        return w;
    }
    // The window owns the view and this is only a borrowed pointer. It is null when the pane has
    // no view or a view of another kind.
    static TKvLadderEditor* View(TxSynEditForm* w) { return dynamic_cast<TKvLadderEditor*>(w->LadderView.get()); }
    // Only the text area is grabbed, so pixel x counts from the area's own left edge and a
    // column's place follows from the character width alone.
    static QImage Picture(TxSynEditForm* w) {
        w->GraphicEditor->TextArea()->repaint();
        return w->GraphicEditor->TextArea()->grab().toImage();
    }
    // Counts exact matches only: each comparison adds 0 or 1. Pixels blended at the edge of a
    // glyph are not counted, so callers test against a lower bound and not a fixed number.
    static int CountColour(const QImage& image, QColor colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    }
    std::vector<QPointer<TxSynEditForm>> windows;
};

TEST_F(LadderEditor, TheGraphicTabShowsTheNetworksOverTheInterfaceWithGuideLinesEveryThirteenColumns) {
    TxSynEditForm* w = OpenLadder("fb.ld", kInterface + kTail);
    ASSERT_NE(w, nullptr);
    TKvLadderEditor* view = View(w);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(w->GraphicPane->isVisible());
    EXPECT_TRUE(w->GraphicsInterfaceEditor->isVisible());
    EXPECT_EQ(w->GraphicsInterfaceEditor->Text(), view->Scheme()->InterfaceText());
    EXPECT_NE(w->GraphicsInterfaceEditor->Text().find("FUNCTION_BLOCK FB"), std::string::npos);
    // One pane line per cell row of all networks.
    std::vector<std::string> lines;
    view->Scheme()->GetAllLines(lines);
    // Guards the count comparison that follows, which two nearly empty lists would also pass.
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(w->GraphicEditor->Lines().Count(), static_cast<int>(lines.size()));
    const QImage image = Picture(w);
    EXPECT_GT(CountColour(image, QColor(0x00, 0x80, 0x00)), 50) << "rails and symbols in palette entry 3";
    // One guide a pixel wide gives at most as many silver pixels as the image is high, so a larger
    // count needs more silver than a single line.
    EXPECT_GT(CountColour(image, QColor(0xC0, 0xC0, 0xC0)), image.height()) << "silver guides";
    // The guide stands at column 13 of the diagram.
    const int x = w->GraphicEditor->CharWidth() * 13;
    // The bottom pixel row is read so that the guide has to reach the lower edge of the pane. With
    // characters 8 pixels wide, x would be 104.
    EXPECT_EQ(image.pixelColor(x, image.height() - 1), QColor(0xC0, 0xC0, 0xC0));
    // The size box lists 7 to 30 and selects 10.
    QComboBox* sizes = w->GraphFontSizeCB;
    // Both ends count: 30 - 7 + 1 = 24 entries, which puts 30 at index 23.
    ASSERT_EQ(sizes->count(), 24);
    EXPECT_EQ(sizes->itemText(0), "7");
    EXPECT_EQ(sizes->itemText(23), "30");
    EXPECT_EQ(sizes->currentText(), "10");
}

TEST_F(LadderEditor, DebugOnStaysOnlineForANeverCompiledSourceAndOfflineWhileTheProgramIsHalted) {
    TxSynEditForm* w = OpenLadder("fb.ld", kInterface + kTail);
    ASSERT_NE(View(w), nullptr);
    // Current() is expected to be this window's view once the diagram has the focus; the events
    // are processed first so that the focus change arrives.
    w->GraphicEditor->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(TKvLadderEditor::Current(), View(w));
    View(w)->SetDebug(true);
    EXPECT_TRUE(View(w)->Debug()) << "never compiled: online, shown unchanged";
    EXPECT_TRUE(w->Editor->Debug());
    EXPECT_EQ(w->StatusPanelText(2), "Debug");
    View(w)->SetDebug(false);
    EXPECT_FALSE(w->Editor->Debug());
    // Compiled, the controller's command word without bit 7.
    Compile(w->Editor->FileName(), {{8, 0}});
    // A command word of 0 has bit 7 clear, which is the halted state. It must be set before debug
    // is asked for, because the view decides then whether to go online.
    if (TPlcClass* plc = main->Plc())
        plc->CommandWord = 0;
    View(w)->SetDebug(true);
    // The request is refused as a whole: neither the view nor the text editor may be left in debug
    // mode.
    EXPECT_FALSE(View(w)->Debug());
    EXPECT_FALSE(w->Editor->Debug());
}

TEST_F(LadderEditor, SavingAfterAnInterfaceEditWritesTheInterfaceThenTheNetworksAndReadsBackTheSame) {
    TxSynEditForm* w = OpenLadder("fb.ld", kInterface + kTail);
    ASSERT_NE(View(w), nullptr);
    std::vector<std::string> before;
    // The rows before the edit are the yardstick. Typing goes to the interface only, so the
    // diagram read back from the saved file must give exactly these rows.
    View(w)->Scheme()->GetAllLines(before);
    TSynEdit* face = w->GraphicsInterfaceEditor;
    face->setFocus();
    // The typed text lands at the caret, so the caret is put before the first character of the
    // block header.
    face->SetCaretXY({1, 1});
    QTest::keyClicks(face, "(* edited *) ");
    ASSERT_TRUE(View(w)->GetModified());
    ASSERT_TRUE(w->Editor->Save());
    const std::string saved = ReadFile(w->Editor->FileName());
    // A search backwards from position 0 can only match at the start, so this is a starts-with
    // test: nothing may come before the typed comment.
    EXPECT_EQ(saved.rfind("(* edited *) FUNCTION_BLOCK FB", 0), 0u) << saved;
    EXPECT_NE(saved.find("{NETWORK:1}"), std::string::npos);
    EXPECT_LT(saved.find("END_VAR"), saved.find("{NETWORK:1}"));
    EXPECT_FALSE(View(w)->GetModified());
    // A fresh scheme reads the saved text, so the comparison can't lean on anything the open view
    // still holds. LoadText answers 0 on success, and the scheme is laid out and drawn before its
    // rows are taken.
    KvLadderScheme again;
    ASSERT_EQ(again.LoadText(saved), 0);
    again.LayoutAll();
    again.DrawAll(false);
    std::vector<std::string> after;
    again.GetAllLines(after);
    EXPECT_EQ(after, before);
}

TEST_F(LadderEditor, ASourceWithoutNetworksIsNotSavedAndSaysSo) {
    const std::string text = kInterface + "(* no networks *)\r\n";
    TxSynEditForm* w = OpenLadder("plain.ld", text);
    ASSERT_NE(View(w), nullptr);
    // The edit gives the save something to write back. The typed x must not reach the file, which
    // the last check proves.
    QTest::keyClicks(w->GraphicsInterfaceEditor, "x");
    std::vector<std::string> boxes;
    // The responder answers in the user's place, so no box waits for a click, and it keeps the
    // text for the checks below.
    platform::SetMessageBoxResponder([&boxes](HWND, const std::string& box, const std::string&, UINT) {
        boxes.push_back(box);
        return IDOK;
    });
    EXPECT_FALSE(w->Editor->Save());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "LD scheme conversion failed in file\n'" + w->Editor->FileName() + "'.");
    // The file is still the original text to the byte, so the refused save neither wrote the edit
    // nor emptied the file.
    EXPECT_EQ(ReadFile(w->Editor->FileName()), text) << "nothing saved";
}

TEST_F(LadderEditor, ShiftTabGoesBetweenTheDiagramAndTheInterfaceAndTheStatusShowsTheFocusedCaret) {
    TxSynEditForm* w = OpenLadder("fb.ld", kInterface + kTail);
    ASSERT_NE(View(w), nullptr);
    w->GraphicEditor->setFocus();
    // Coordinates are given column first, but the status panel shows line first: {5, 4} reads 4:5.
    // The unequal numbers would reveal a swap.
    w->GraphicEditor->SetCaretXY({5, 4});
    QApplication::processEvents();
    EXPECT_EQ(w->StatusPanelText(0), "4:5");
    // Qt reports Shift+Tab as Key_Backtab, not as Key_Tab with Shift, so the test sends the key
    // the editors would really get.
    QTest::keyClick(w->GraphicEditor, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_TRUE(w->GraphicsInterfaceEditor->hasFocus());
    w->GraphicsInterfaceEditor->SetCaretXY({3, 2});
    QApplication::processEvents();
    EXPECT_EQ(w->StatusPanelText(0), "2:3");
    EXPECT_EQ(main->StatusPanelText(0), "2:3") << "the main window's status bar";
    QTest::keyClick(w->GraphicsInterfaceEditor, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_TRUE(w->GraphicEditor->hasFocus());
    // The interface editor's local menu leads back to the diagram too.
    w->GraphicsInterfaceEditor->setFocus();
    QAction* back = w->MenuItem("LM_Interface_ActivateSchemeEditor");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), "Scheme editor");
    EXPECT_TRUE(w->InterfacePopupMenu->actions().contains(back));
    back->trigger();
    EXPECT_TRUE(w->GraphicEditor->hasFocus());
}

TEST_F(LadderEditor, ADoubleClickKeepsTheCaretAndTheLeftColumnOfTheFirstClick) {
    TxSynEditForm* w = OpenLadder("fb.ld", kInterface + kTail);
    ASSERT_NE(View(w), nullptr);
    w->window()->resize(500, 500);
    QApplication::processEvents();
    TSynEdit& pane = *w->GraphicEditor;
    // Column 3 differs from the unscrolled position, so a view that scrolled back on the second
    // click would be noticed.
    pane.SetLeftChar(3);
    const TBufferCoord cell{12, 9};
    // The point lies 2 pixels into the cell and half a line down, away from the borders where
    // rounding could pick a neighbouring cell.
    const QPoint at = pane.RowColumnToPixels(cell) + QPoint(2, pane.LineHeight() / 2);
    QWidget* area = pane.TextArea();
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, at);
    // The yardstick is where the first click really put the caret, not the cell aimed at, so the
    // test holds wherever the pane places that click.
    const TBufferCoord first = pane.CaretXY();
    QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    EXPECT_EQ(pane.CaretXY(), first);
    EXPECT_EQ(pane.LeftChar(), 3);
    EXPECT_FALSE(pane.SelAvail()) << "no word selected";
    EXPECT_TRUE(area->updatesEnabled()) << "the update the view began is ended";
}

TEST_F(LadderEditor, OnlineItRepaintsEachPassOutsideTraceModeAndFindNextSearchesTheSourceOnward) {
    TxSynEditForm* w = OpenLadder("fb.ld", kInterface + kTail);
    ASSERT_NE(View(w), nullptr);
    w->GraphicEditor->setFocus();
    QApplication::processEvents();
    Compile(w->Editor->FileName(), {{8, 0}, {9, 1}});
    TPlcClass* plc = main->Plc();
    ASSERT_NE(plc, nullptr);
    // 0x0080 is bit 7 alone, which the view takes as a running program. Together with the compile
    // before it, this lets debug mode go online.
    plc->CommandWord = 0x0080;
    View(w)->SetDebug(true);
    ASSERT_TRUE(View(w)->Debug()) << "compiled and running";
    EXPECT_EQ(View(w)->TraceAddress(), -1);
    // A pass repaints the visible lines; in trace mode it does not.
    int paints = 0;
    // The plugin is attached to the diagram pane and its AfterPaint runs with the pane's painting,
    // so it counts real repaints without changing the view. It holds a reference to paints, which
    // must outlive it.
    struct Counter : TSynEditPlugin {
        Counter(TSynEdit* e, int& n) : TSynEditPlugin(e), count(n) {}
        void AfterPaint(QPainter&, const QRect&, int, int) override { ++count; }
        int& count;
    } counter(w->GraphicEditor, paints);
    // Paints still waiting from going online are handled first and the counter is then cleared, so
    // what is counted next comes from the message alone.
    QApplication::processEvents();
    paints = 0;
    Send(w, 33843, 1);
    QApplication::processEvents();
    EXPECT_GT(paints, 0);
    plc->Mode = 4;
    paints = 0;
    Send(w, 33843, 1);
    QApplication::processEvents();
    EXPECT_EQ(paints, 0) << "trace mode";
    // Mode is put back from trace mode, so that only the command word can explain the refusal that
    // follows.
    plc->Mode = 2;
    // Halted, switched off and on again: offline.
    View(w)->SetDebug(false);
    plc->CommandWord = 0;
    View(w)->SetDebug(true);
    EXPECT_FALSE(View(w)->Debug());
    // Find next searches the source from its caret on.
    KvEditorSearchState& state = GetEditorSearchState();
    // Find is called without a dialog and takes its text from this shared search state, so the
    // text must be there before the first call.
    state.LastSearchText = "LD_BOOL";
    w->Editor->SetCaretXY({1, 1});
    ASSERT_TRUE(View(w)->Find(nullptr));
    const int firstFound = w->Editor->CaretY();
    ASSERT_TRUE(View(w)->Find(nullptr));
    EXPECT_GT(w->Editor->CaretY(), firstFound) << "the second network's";
}

TEST_F(LadderEditor, APrintoutHasFileAndPageHeadersAndEachRowOnOnePage) {
    std::string networks;
    // Twelve networks of five source lines each make a diagram too long for one page.
    for (int n = 1; n <= 12; ++n)
        networks += "{NETWORK:" + std::to_string(n) + "}\r\n(* net *)\r\nLD_BOOL a\r\nST b\r\n{/NETWORK}\r\n";
    TxSynEditForm* w = OpenLadder("long.ld", kInterface + "(*\r\nc\r\n*)\r\n\r\n\r\n" + networks);
    ASSERT_NE(View(w), nullptr);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(Path("out.pdf")));
    // As File > Print asks the window: the view prints its diagram.
    EXPECT_EQ(Send(w, 34171, reinterpret_cast<WPARAM>(&printer)), 1);
    const std::string pdf = ReadFile(Path("out.pdf"));
    ASSERT_FALSE(pdf.empty());
    // Every page object of the file; the rows, laid out a page at a time, fill more than one.
    int pages = 0;
    // The line break in the pattern keeps the /Type /Pages node of the page tree out of the count.
    // Each search starts one character past the last match, so the loop moves on.
    for (std::size_t at = pdf.find("/Type /Page\n"); at != std::string::npos; at = pdf.find("/Type /Page\n", at + 1))
        ++pages;
    const int rows = w->GraphicEditor->Lines().Count();
    EXPECT_GT(pages, 1) << rows << " rows";
}

TEST(LadderCellPainter, AZeroCellEndsTheRowACzechLetterIsOneCellAndLinesJoin) {
    // Three rows of six cells, painted at 10 by 16 pixels each, fill the 60 by 48 image. SetCell
    // takes the column first, then the row.
    KvIECDrawLines grid(3, 6);
    grid.WriteText(0, 0, false, -1, 0, "Žx");
    // In UTF-8 this text is three bytes but two letters. A painter that went byte by byte would
    // push x into cell 2, which must stay empty.
    grid.SetCell(0, 1, kCellHorizontal | 0x0300);
    grid.SetCell(1, 1, kCellBranchLeft | 0x0300);
    grid.SetCell(0, 2, 0);
    QImage image(6 * 10, 3 * 16, QImage::Format_RGB32);
    // Black shows up any place the painter misses, because the checks expect a white background.
    image.fill(Qt::black);
    QPainter painter(&image);
    QFont font("Monospace");
    font.setPixelSize(12);
    painter.setFont(font);
    const LadderColours colours = MakeLadderColours(QPalette(Qt::white));
    KvLadderCellPainter cells;
    cells.Begin(painter, 10);
    for (int row = 0; row < 3; ++row)
        cells.PaintRow(QRect(0, row * 16, 60, 16), grid, row, 0, 5, colours, Qt::white);
    painter.end();
    // Row 2 starts with a zero cell: background only.
    for (int x = 0; x < 60; ++x)
        ASSERT_EQ(image.pixelColor(x, 2 * 16 + 8), QColor(Qt::white)) << x;
    // "Ž" takes cell 0 and "x" cell 1: ink in both, none in cell 2.
    auto ink = [&](int cell) {
        int n = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = cell * 10; x < cell * 10 + 10; ++x)
                n += image.pixelColor(x, y) != QColor(Qt::white);
        return n;
    };
    EXPECT_GT(ink(0), 0);
    EXPECT_GT(ink(1), 0);
    EXPECT_EQ(ink(2), 0);
    // The horizontal line of cell 0 meets the branch of cell 1 without a gap on the middle row.
    const int middle = 16 + 8;
    int y = middle;
    // The line may lie slightly above the exact middle, so the search goes up from y 24 at the
    // centre of cell 0 and stops at the row's top, y 16.
    while (y > 16 && image.pixelColor(5, y) == QColor(Qt::white))
        --y;
    ASSERT_NE(image.pixelColor(5, y), QColor(Qt::white));
    // x 0 to 14 covers all of cell 0 and the left half of cell 1, where the branch's left arm has
    // to join. The colour is entry 3, matching the 0x0300 set in both cells.
    for (int x = 0; x < 15; ++x)
        EXPECT_EQ(image.pixelColor(x, y), colours[3].second) << x;
}

} // namespace

namespace {

// No part list is loaded in SetUp, because the test has to see the frame before any list exists.
class IECPartList : public EditorWindowsTest {
protected:
    void TearDown() override {
        // The frame goes before the base fixture's main window. If it was already deleted, the
        // pointer is null and the delete does nothing.
        delete frame.data();
        FreeIECGraphicParts(true);
        EditorWindowsTest::TearDown();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < frame->ListBox->count(); ++i)
            lines.push_back(platform::FromQString(frame->ListBox->item(i)->text()));
        return lines;
    }
    QPointer<TKvLadderIEC_PartsFrame> frame;
};

TEST_F(IECPartList, ListsEachPartAndPinOnceTheListIsBuiltAndFreesItWhenTheMainWindowCloses) {
    FreeIECGraphicParts(true);
    frame = new TKvLadderIEC_PartsFrame(main.get());
    // Before any IEC project: nothing to list.
    QueryAllForms(main->Handle(), cmdmsg::ShowIecPartList, 1, 0, false);
    QApplication::processEvents();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), "IEC Part list");
    EXPECT_EQ(frame->ListBox->count(), 0);
    QueryAllForms(main->Handle(), cmdmsg::ShowIecPartList, 0, 0, false);
    EXPECT_FALSE(frame->isVisible());
    // A project's headers: the operators, then a function whose result pin has no name.
    const std::string headers = Put("h.bih", "FUNCTION Twice : DINT VAR_INPUT x : DINT; END_VAR END_FUNCTION\n");
    // The 23 built-in parts come first, so the one function of the header is number 24 and has
    // index 23 in the list.
    ASSERT_EQ(LoadIECGraphicParts(headers.c_str()), 24);
    QueryAllForms(main->Handle(), cmdmsg::ShowIecPartList, 1, 0, false);
    QApplication::processEvents();
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "0: LD_BOOL -lptLD- type=bool (tid=BOOL) TextWidth=1 CR=Create");
    auto twice = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("23: Twice -lptFUNC-", 0) == 0; });
    ASSERT_NE(twice, lines.end());
    EXPECT_NE(twice->find(" Box"), std::string::npos);
    // Twice is the last part, so all rows after it are its own pins: x and the result.
    std::vector<std::string> pins(twice + 1, lines.end());
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].rfind("    0: x -lptPin- type=DINT (tid=DINT) TextLines=1 VAR_IN", 0), 0u) << pins[0];
    EXPECT_NE(pins[1].find(":  -lptPin-"), std::string::npos) << "the result pin has no name: " << pins[1];
    // The main window closes: the whole list goes.
    QueryAllForms(main->Handle(), 33832, 0, 0, false);
    EXPECT_EQ(TheIECGraphicParts(), nullptr);
    // The rows are cleared by hand so that the count shows what Fill does by itself. With no part
    // list left it must add nothing.
    frame->ListBox->clear();
    frame->Fill();
    EXPECT_EQ(frame->ListBox->count(), 0);
}

} // namespace
