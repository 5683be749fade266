// The relay view in the real editor window, offscreen, as a user works with it: the diagram painted
// over the pane, the caret coupled to the source, debug mode and the list of monitored views, the bit
// toggle and the evaluate hand-off, the search, printing and the display options.
#include "ladder/relay/KvRelayInstrSet.h"
#include "ladder/relay/KvRelayPrintPlan.h"
#include "ladder/relay/KvRelayViewerOptions.h"
#include "ladder/relay/RelayCircuit.h"
#include "ladder/windows/RelayPainter.h"
#include "ladder/windows/TKvRelayViewer.h"

#include "editor/forms/EditorWindowsFixture.h"
#include "editor/windows/TxSearchDialogs.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvCellCodePage.h"
#include "shell/windows/TMainFormCommands.h"
#include "platform/win/Registry.h"
#include "support/ProgramOnSimulator.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// Catches what the view sends to all forms: the evaluate request's operand and the debug switches.
class CatcherForm : public TForm {
public:
    CatcherForm() { setObjectName("CatcherForm"); }
    std::vector<std::string> evaluated;
    std::vector<int> switched;
    const void* view = nullptr;

protected:
    void WndProc(TMessage& m) override {
        if (m.Msg == 33785 && m.WParam)
            evaluated.emplace_back(reinterpret_cast<const char*>(m.WParam));
        // The view's own switches (its source editor tells its own as well).
        if (m.Msg == 33987 && view && m.WParam == reinterpret_cast<WPARAM>(view))
            switched.push_back(static_cast<int>(m.LParam));
        TForm::WndProc(m);
    }
};

constexpr const char* kProgram = "#PROGRAM RELAY\nP 0\nLD X0.0\nWR Y0.0\nLD R100\nADD R101\nWR R102\nE\n";

class RelayViewer : public EditorWindowsTest {
protected:
    void SetUp() override {
        EditorWindowsTest::SetUp();
        std::string error;
        ASSERT_TRUE(LoadRelayTables(std::string(KORVEL_RESOURCES_DIR) + "/RelayInstrSets.txt", error)) << error;
        ResetRelayViewerOptions();
        InstallRelayViews();
    }
    void TearDown() override {
        catcher.reset();
        for (TxSynEditForm* w : windows)
            if (w)
                w->SetGraphicView(false);
        UninstallRelayViews();
        FreeRelayTables();
        FreeCompileResults();
        EditorWindowsTest::TearDown();
    }
    // The file opened and its relay pane shown by the local menu's Relays item (Alt+F5).
    TxSynEditForm* OpenRelay(const std::string& name, const std::string& text) {
        TxSynEditForm* w = OpenText(name, text);
        if (!w)
            return nullptr;
        windows.push_back(w);
        w->MenuItem("LM_Relays")->trigger();
        QApplication::processEvents();
        return w;
    }
    static TKvRelayViewer* View(TxSynEditForm* w) { return dynamic_cast<TKvRelayViewer*>(w->RelayView.get()); }
    // The file registered as compiled with its lines' code addresses.
    void Compiled(const std::string& file) {
        Compile(file, {{3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 4}});
    }
    // The pane as the user sees it.
    static QImage Picture(TxSynEditForm* w) {
        w->GraphicEditor->TextArea()->repaint();
        return w->GraphicEditor->TextArea()->grab().toImage();
    }
    static int CountColour(const QImage& image, QColor colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    }
    // The pane's caret on a diagram cell, as a click there leaves it.
    static void PlaceCaret(TxSynEditForm* w, int column, int line) {
        w->GraphicEditor->setFocus();
        w->GraphicEditor->SetCaretXY({column + 1, line + 1});
        QApplication::processEvents();
    }
    // The cell of the element of a source line.
    static std::pair<int, int> CellOf(TKvRelayViewer* view, int sourceLine) {
        RelayObject* e = view->Circuit()->FindAtLine(sourceLine);
        return e ? std::make_pair(e->Left, e->Top + 1) : std::make_pair(-1, -1);
    }

    std::vector<QPointer<TxSynEditForm>> windows;
    std::unique_ptr<CatcherForm> catcher;
};

TEST_F(RelayViewer, AltF5ShowsTheCircuitPaintedOverPlaceholderLinesAndTheCaretFollowsTheSource) {
    TxSynEditForm* w = OpenRelay("main.kor", kProgram);
    ASSERT_NE(w, nullptr);
    TKvRelayViewer* view = View(w);
    ASSERT_NE(view, nullptr) << "Alt+F5 made the relay view";
    EXPECT_TRUE(w->GraphicEditor->isVisible());
    EXPECT_FALSE(w->Editor->isVisible());
    // One placeholder line per diagram line, as long as the line's cells.
    ASSERT_EQ(w->GraphicEditor->Lines().Count(), view->Circuit()->GetLines());
    ASSERT_FALSE(view->Lines().empty());
    for (int i = 0; i < w->GraphicEditor->Lines().Count(); ++i)
        EXPECT_EQ(static_cast<int>(w->GraphicEditor->Lines()[i].size()), view->Lines()[static_cast<std::size_t>(i)]->GetCount());
    EXPECT_TRUE(w->GraphicEditor->ReadOnly());
    // The wires in palette entry 1 (green), the operand names in entry 8 (teal), no placeholder letter.
    const QImage picture = Picture(w);
    EXPECT_GT(CountColour(picture, QColor(0, 128, 0)), 50);
    EXPECT_GT(CountColour(picture, QColor(0, 128, 128)), 10);
    // The caret on the contact of line 3 takes the source editor there; the ADD's operand is at hand.
    const auto [column, line] = CellOf(view, 3);
    ASSERT_GE(column, 0);
    PlaceCaret(w, column, line);
    EXPECT_EQ(view->Current(), view->Circuit()->FindAtLine(3));
    EXPECT_EQ(w->Editor->CaretY(), 3);
    const auto [addColumn, addLine] = CellOf(view, 6);
    PlaceCaret(w, addColumn, addLine);
    EXPECT_EQ(w->Editor->CaretY(), 6);
    std::string word = "x", selection = "y";
    Send(w, edmsg::WordAtCaret, reinterpret_cast<WPARAM>(&word), reinterpret_cast<LPARAM>(&selection));
    EXPECT_EQ(word, "R101");
    EXPECT_EQ(selection, "");
    // Back to the text: the source caret stays on the element's line.
    w->MenuItem("LM_Relay_ShowText")->trigger();
    EXPECT_EQ(w->RelayView, nullptr);
    EXPECT_EQ(w->Editor->CaretY(), 6);
    EXPECT_LE(w->GraphicEditor->Lines().Count(), 1) << "the pane keeps no placeholder";
}

TEST_F(RelayViewer, DebugModeFollowsTheCompileAndTheControllersCommandWord) {
    catcher = std::make_unique<CatcherForm>();
    const std::string file = Put("main.kor", kProgram);
    TxSynEditForm* w = OpenRelay("main.kor", kProgram);
    ASSERT_NE(View(w), nullptr);
    w->GraphicEditor->setFocus();
    QApplication::processEvents();
    TKvRelayViewer* view = View(w);
    catcher->view = view;
    // A file outside the last compile: online, but no view takes part in the passes.
    NewCompileResults();
    w->MenuItem("LM_Relay_Debug")->trigger();
    EXPECT_TRUE(view->Debug());
    EXPECT_TRUE(w->Editor->Debug());
    EXPECT_EQ(TKvRelayViewer::ViewCount(), 0);
    for (RelayObject* e = view->Circuit()->FindAtLine(3); e; e = nullptr)
        EXPECT_FALSE(e->Valid);
    EXPECT_EQ(catcher->switched, std::vector<int>{1});
    w->MenuItem("LM_Relay_Debug")->trigger();
    EXPECT_FALSE(view->Debug());
    // Compiled, but the controller's command word lacks 0x80: the view stays offline.
    Compiled(file);
    main->Plc()->CommandWord = 0x0001;
    w->MenuItem("LM_Relay_Debug")->trigger();
    EXPECT_FALSE(view->Debug());
    EXPECT_EQ(TKvRelayViewer::ViewCount(), 0);
    // With the bit the view is online and monitored; the status bar tells the view's caret and mode.
    main->Plc()->CommandWord = 0x0080;
    w->MenuItem("LM_Relay_Debug")->trigger();
    EXPECT_TRUE(view->Debug());
    ASSERT_EQ(TKvRelayViewer::ViewCount(), 1);
    EXPECT_TRUE(view->IsMonitored());
    EXPECT_TRUE(view->Circuit()->HasOnlineItems());
    const int lines = w->GraphicEditor->Lines().Count();
    ASSERT_GE(lines, 5);
    const int line = std::min(lines, 12);
    w->GraphicEditor->SetCaretXY({5, line});
    QApplication::processEvents();
    const std::string at = std::to_string(line) + ":5";
    EXPECT_EQ(w->StatusPanelText(0), at);
    EXPECT_EQ(w->StatusPanelText(2), "Debug");
    EXPECT_EQ(main->StatusPanelText(0), at);
    EXPECT_EQ(main->StatusPanelText(2), "Debug");
    EXPECT_FALSE(main->Commands()->Action("Edit_Paste_Action")->isEnabled());
    EXPECT_TRUE(main->Commands()->Action("Search_Find_Action")->isEnabled());
    EXPECT_EQ(catcher->switched, (std::vector<int>{1, 0, 1}));
}

TEST_F(RelayViewer, EnteringASecondViewMonitorsItAndClosingTheMonitoredOnePromotesTheNext) {
    const std::string first = Put("a.kor", kProgram);
    const std::string second = Put("b.kor", kProgram);
    Compile(first, {{3, 0}});
    GetTheCompiledFiles()->AddIfMissing(second.c_str());
    GetTheCompiledFiles()->SetRegisteredCount(2);
    main->Plc()->CommandWord = 0x0080;
    TxSynEditForm* a = OpenRelay("a.kor", kProgram);
    a->GraphicEditor->setFocus();
    QApplication::processEvents();
    a->MenuItem("LM_Relay_Debug")->trigger();
    TxSynEditForm* b = OpenRelay("b.kor", kProgram);
    b->GraphicEditor->setFocus();
    QApplication::processEvents();
    b->MenuItem("LM_Relay_Debug")->trigger();
    ASSERT_TRUE(View(a)->Debug() && View(b)->Debug());
    ASSERT_EQ(TKvRelayViewer::ViewCount(), 2);
    EXPECT_EQ(TKvRelayViewer::ViewAt(0), View(b)) << "the view switched on last is monitored";
    // Entering the first again makes it the monitored one; the other loses its online items.
    ShowIdeWindow(a);
    a->GraphicEditor->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(TKvRelayViewer::ViewAt(0), View(a));
    EXPECT_FALSE(View(b)->Circuit()->HasOnlineItems());
    EXPECT_TRUE(View(a)->Circuit()->HasOnlineItems());
    // Closing the monitored view's window promotes the next view of the list.
    TKvRelayViewer* other = View(b);
    a->close();
    QApplication::processEvents();
    ASSERT_EQ(TKvRelayViewer::ViewCount(), 1);
    EXPECT_EQ(TKvRelayViewer::ViewAt(0), other);
    EXPECT_TRUE(other->IsMonitored());
}

TEST_F(RelayViewer, EnterOnABitContactTogglesTheBitAndOnAnAddPostsTheOperandToEvaluate) {
    catcher = std::make_unique<CatcherForm>();
    TxSynEditForm* w = OpenRelay("main.kor", kProgram);
    TKvRelayViewer* view = View(w);
    ASSERT_NE(view, nullptr);
    // The ADD of a register: the evaluate dialog gets the operand.
    const auto [addColumn, addLine] = CellOf(view, 6);
    PlaceCaret(w, addColumn, addLine);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(catcher->evaluated, std::vector<std::string>{"R101"});
    // A bit contact with the channel taken by someone else: the user is told, nothing is written.
    ASSERT_NO_FATAL_FAILURE(Connect());
    TCommContext other;
    ASSERT_TRUE(main->Plc()->AttachServer(other));
    ASSERT_EQ(main->Plc()->RequestSemaphore(other, 1000), 0);
    const auto [column, line] = CellOf(view, 3);
    PlaceCaret(w, column, line);
    platform::ClearMessageBoxRecords();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error: Communication port not released."});
    main->Plc()->ReleaseSemaphore(other);
    EXPECT_EQ(catcher->evaluated.size(), 1u) << "a bit goes to no dialog";
}

TEST_F(RelayViewer, ADoubleClickOnAnAddEvaluatesItsOperandAndLeavesTheCaretWhereTheClickPutIt) {
    catcher = std::make_unique<CatcherForm>();
    TxSynEditForm* w = OpenRelay("main.kor", kProgram);
    TKvRelayViewer* view = View(w);
    ASSERT_NE(view, nullptr);
    const auto [column, line] = CellOf(view, 6);
    const TBufferCoord cell{column + 2, line + 1};
    const QPoint at = w->GraphicEditor->RowColumnToPixels(cell) + QPoint(2, w->GraphicEditor->LineHeight() / 2);
    QWidget* area = w->GraphicEditor->TextArea();
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    EXPECT_EQ(catcher->evaluated, std::vector<std::string>{"R101"});
    EXPECT_FALSE(w->GraphicEditor->SelAvail()) << "no word selected";
    EXPECT_EQ(w->GraphicEditor->CaretY(), cell.Line);
    // The update the view began is ended: the pane paints again.
    EXPECT_TRUE(area->updatesEnabled());
}

TEST_F(RelayViewer, AFailedSearchShowsTheTextAndAFoundOneSelectsItsElement) {
    TxSynEditForm* w = OpenRelay("main.kor", kProgram);
    TKvRelayViewer* view = View(w);
    ASSERT_NE(view, nullptr);
    w->GraphicEditor->setFocus();
    QApplication::processEvents();
    TxFindDialog dialog(w);
    dialog.SetSearchOptions(0);
    dialog.SetTextToFind("R102");
    ASSERT_TRUE(view->Find(&dialog));
    EXPECT_EQ(view->Current(), view->Circuit()->FindAtLine(7));
    EXPECT_EQ(w->Editor->CaretY(), 7);
    platform::ClearMessageBoxRecords();
    dialog.SetTextToFind("Q77");
    view->Find(&dialog);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Search string 'Q77' not found."});
    EXPECT_EQ(view->Current(), view->Circuit()->FindAtLine(7)) << "the element stays";
}

TEST_F(RelayViewer, ARefreshWhoseHoldTimedOutChangesNothingUntilTheNextPass) {
    const std::string file = Put("main.kor", kProgram);
    Compiled(file);
    main->Plc()->CommandWord = 0x0080;
    TxSynEditForm* w = OpenRelay("main.kor", kProgram);
    TKvRelayViewer* view = View(w);
    w->GraphicEditor->setFocus();
    QApplication::processEvents();
    // Another thread holds the communication loop past the hold's time-out.
    std::atomic<bool> release{false}, held{false};
    std::thread holder([&] {
        held = LockCommLoop(1000);
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (held)
            UnlockCommLoop();
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w->MenuItem("LM_Relay_Debug")->trigger();
    ASSERT_TRUE(view->Debug());
    EXPECT_TRUE(view->RefreshPending());
    EXPECT_TRUE(view->Circuit()->Watches().empty()) << "nothing registered without the loop";
    release = true;
    holder.join();
    // The next pass done applies it.
    Send(w, edmsg::CommPassDone, 1);
    EXPECT_FALSE(view->RefreshPending());
    EXPECT_FALSE(view->Circuit()->Watches().empty());
}

TEST_F(RelayViewer, APageOptionChangeRedrawsEveryViewInItsFont) {
    TxSynEditForm* a = OpenRelay("a.kor", kProgram);
    TxSynEditForm* b = OpenRelay("b.kor", kProgram);
    ASSERT_TRUE(View(a) && View(b));
    EXPECT_TRUE(a->GraphicEditor->GutterVisible());
    EXPECT_EQ(a->GraphicEditor->GutterWidth(), 18);
    RelayViewerOptions().FontSize = 14;
    RelayViewerOptions().ShowBookmarks = false;
    RelayViewerOptions().GutterWidth = 5;
    SendMessageToAllForms(0, edmsg::RelayOptionsChanged, 0, 0);
    for (TxSynEditForm* w : {a, b}) {
        EXPECT_EQ(w->GraphicEditor->FontSize(), 14);
        EXPECT_FALSE(w->GraphicEditor->BookmarkGlyphsVisible());
        EXPECT_FALSE(w->GraphicEditor->GutterVisible());
    }
}

TEST_F(RelayViewer, ALongLineGoesOnOnAContinuationPageOfTheSamePageNumber) {
    // 100 cells on a page of 60 columns (54 after rounding to 9): page 1, then page 1 depth 1.
    EXPECT_EQ(RelayPrintColumns(60), 54);
    const std::vector<KvRelayPrintPage> pages = RelayPrintPages({72, 100, 20}, 54, 50);
    EXPECT_EQ(pages, (std::vector<KvRelayPrintPage>{{1, 0, 0, 3}, {1, 1, 0, 3}}));
    // A line of 120 needs a second depth; lines past a page go on on page 2.
    EXPECT_EQ(RelayPrintPages({120, 10, 10}, 54, 2),
              (std::vector<KvRelayPrintPage>{{1, 0, 0, 2}, {1, 1, 0, 2}, {1, 2, 0, 2}, {2, 0, 2, 3}}));
    EXPECT_EQ(RelayPrintPages({}, 54, 10), (std::vector<KvRelayPrintPage>{{1, 0, 0, 0}}));
    // Printed through the window on a PDF device: one page per planned page.
    TxSynEditForm* w = OpenRelay("main.kor", kProgram);
    ASSERT_NE(View(w), nullptr);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string pdf = Path("relay.pdf");
    printer.setOutputFileName(QString::fromStdString(pdf));
    EXPECT_EQ(Send(w, edmsg::Print, reinterpret_cast<WPARAM>(&printer)), 1);
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t pagesFound = 0;
    for (std::size_t at = bytes.find("/Type /Page\n"); at != std::string::npos; at = bytes.find("/Type /Page\n", at + 1))
        ++pagesFound;
    EXPECT_EQ(pagesFound, 1u) << "the short program fits one page";
}

TEST(RelayViewerOptionsTest, ThePaletteReadsNineEntriesWhateverCountIsStored) {
    ResetRelayViewerOptions();
    {
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(KvRelayViewerOptions::RegistryKey, true));
        registry.WriteInteger("GRelayColorPalette", 20);
        for (int i = 0; i < 20; ++i)
            registry.WriteInteger("GRelayColorPalette_" + std::to_string(i) + "_0", 0x100 + i);
        registry.WriteInteger("GRelayShowGRelayutter", 1);
        registry.WriteString("GRelayFontName", "Mono");
        registry.WriteInteger("GRelayFontSize", 12);
    }
    LoadRelayViewerOptions();
    const KvRelayViewerOptions& o = RelayViewerOptions();
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(o.Palette[static_cast<std::size_t>(i)].Foreground, static_cast<std::uint32_t>(0x100 + i));
        EXPECT_EQ(o.Palette[static_cast<std::size_t>(i)].Background, KvRelayViewerOptions::DefaultPalette()[static_cast<std::size_t>(i)].Background)
            << "a background not stored stays";
    }
    EXPECT_TRUE(o.ShowGutter);
    EXPECT_EQ(o.FontName, "Mono");
    EXPECT_EQ(o.FontSize, 12);
    // Written back as nine entries.
    SaveRelayViewerOptions();
    platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
    ASSERT_TRUE(registry.OpenKeyReadOnly(KvRelayViewerOptions::RegistryKey));
    EXPECT_EQ(registry.ReadInteger("GRelayColorPalette"), 9);
    EXPECT_EQ(registry.ReadInteger("GRelayColorPalette_8_1"), static_cast<int>(kRelayWindowColour));
    ResetRelayViewerOptions();
}

// ---- the painter ----

class RelayPainterTest : public ::testing::Test {
protected:
    // One line painted on a white image, cells 10 pixels wide, 16 high, colours of the default palette.
    QImage Paint(const KvDrawBuffer& buffer) {
        QImage image(120, 16, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setBrush(QColor(Qt::white));
        painter.setPen(QColor(Qt::black));
        RelayPainter cells;
        cells.Begin(painter, 10);
        const RelayColours colours = MakeRelayColours(KvRelayViewerOptions::DefaultPalette(), QPalette());
        cells.DrawLine(QRect(0, 0, 120, 16), &buffer, &colours, 0);
        painter.end();
        return image;
    }
};

TEST_F(RelayPainterTest, ACellOfCodeZeroEndsTheLineAndTheRestShowsTheCanvasBackground) {
    KvDrawBuffer buffer(12);
    buffer.Fill(0, RLP_H, 3, RLC_NONE);
    buffer.Fill(4, RLP_H, 3, RLC_NONE); // after the end: never drawn
    const QImage image = Paint(buffer);
    const int middle = 8;
    EXPECT_EQ(image.pixelColor(15, middle), QColor(0, 128, 0)) << "a wire in entry 1";
    for (int x = 30; x < 120; ++x)
        EXPECT_EQ(image.pixelColor(x, middle), QColor(Qt::white)) << x;
}

TEST_F(RelayPainterTest, ADoubleLineBesideASingleOneJoinsWithoutAGap) {
    KvDrawBuffer buffer(4);
    buffer.Fill(0, RLP_HH, 2, RLC_NONE);
    buffer.Fill(2, RLP_H, 2, RLC_NONE);
    const QImage image = Paint(buffer);
    const QColor green(0, 128, 0);
    // Every column of the double line has its two strokes, every column of the single one its one.
    for (int x = 0; x < 40; ++x) {
        int strokes = 0;
        for (int y = 0; y < 16; ++y)
            strokes += image.pixelColor(x, y) == green && (y == 0 || image.pixelColor(x, y - 1) != green);
        EXPECT_EQ(strokes, x < 20 ? 2 : 1) << x;
    }
}

TEST_F(RelayPainterTest, ACzechLetterOfTheSourceIsOneCell) {
    // "ž" becomes one cell code and is painted in one cell in the name colour.
    const std::string cells = Utf8ToCellText("\xC5\xBE" "A");
    ASSERT_EQ(cells.size(), 2u);
    KvDrawBuffer buffer(2);
    buffer.PutText(0, cells.c_str(), RLC_NAME);
    QImage image(40, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(14);
    painter.setFont(font);
    RelayPainter painterCells;
    painterCells.Begin(painter, 10);
    const RelayColours colours = MakeRelayColours(KvRelayViewerOptions::DefaultPalette(), QPalette());
    painterCells.DrawLine(QRect(0, 0, 40, 24), &buffer, &colours, 0);
    painter.end();
    auto inked = [&](int from, int to) {
        for (int x = from; x < to; ++x)
            for (int y = 0; y < 24; ++y)
                if (image.pixelColor(x, y) != QColor(Qt::white) && image.pixelColor(x, y) != colours[RLC_NAME].second)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(0, 10)) << "the letter in the first cell";
    EXPECT_TRUE(inked(10, 20)) << "A in the second";
    EXPECT_FALSE(inked(20, 40)) << "nothing more";
}

} // namespace
