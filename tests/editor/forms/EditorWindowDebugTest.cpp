// The editor window's debug display and graphic views, offscreen, as a user meets them: the glyphs
// in the gutter and the line colours, the trap items of the local menu and the trap messages, the
// graphic tab, switching to a graphic view and back, and saving while a ladder view is edited.
#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "compiler/adapter/XCompiler380.h"
#include "debugger/model/KvBreakpointList.h"
#include "editor/KvEditorDebugDisplay.h"
#include "kvutils/KvBroadcast.h"
#include "EditorWindowsFixture.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSplitter>

namespace {

// A graphic view as the window sees it. Like the real views it draws into the graphic editor, which
// loses that editor's bookmarks; its debug mode is its own.
class FakeGraphicView : public IKvEditorGraphicView {
public:
    struct Log {
        int made = 0, freed = 0;
        bool convertible = true;
        bool modified = false;
        std::string text;
    };
    FakeGraphicView(TxSynEditForm& form, Log& log) : m_Log(log) {
        ++log.made;
        form.GraphicEditor->SetText("R1 --| |--( Y1 )\nR2 --| |--( Y2 )\nR3 --|/|--( Y3 )\nR4\nR5\n");
    }
    ~FakeGraphicView() override { ++m_Log.freed; }
    void SetDebug(bool on) override { m_Debug = on; }
    bool Debug() const override { return m_Debug; }
    bool GetModified() const override { return m_Log.modified; }
    void SetModified(bool on) override { m_Log.modified = on; }
    bool BuildSourceText(std::string& text) override {
        if (!m_Log.convertible)
            return false;
        text = m_Log.text;
        return true;
    }

private:
    Log& m_Log;
    bool m_Debug = false;
};

class EditorWindowDebug : public EditorWindowsTest {
protected:
    void SetUp() override {
        EditorWindowsTest::SetUp();
        TxSynEditForm::MakeGraphicView = [this](TxSynEditForm& form, bool ladder) {
            lastLadder = ladder;
            return std::make_unique<FakeGraphicView>(form, views);
        };
    }
    void TearDown() override {
        TxSynEditForm::MakeGraphicView = nullptr;
        breakpoints.reset();
        FreeCompileResults();
        EditorWindowsTest::TearDown();
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The debugger's breakpoint list over the editors' debug state.
    void Breakpoints() {
        breakpoints = std::make_unique<KvBreakpointList>(nullptr, nullptr, main->SynDebugInfo(), nullptr, nullptr);
        breakpoints->InstallHandlers();
    }
    TxSynDebugInfo& Debug() { return *main->SynDebugInfo(); }
    // The colour the gutter shows at the middle of a line's glyph.
    static QColor GlyphCentre(TxSynEditForm* w, int line) {
        TSynEdit* e = w->Editor;
        const QImage image = e->TextArea()->grab().toImage();
        const int height = e->LineHeight();
        const int y = (height - kvdebugdisplay::kGlyphHeight) / 2 + (line - e->TopLine()) * height + 7;
        return image.pixelColor(kvdebugdisplay::kGlyphX + 5, y);
    }
    static bool SpecialColours(TxSynEditForm* w, int line, TColor& fg, TColor& bg) {
        return w->Editor->OnSpecialLineColors(*w->Editor, line, fg, bg);
    }
    // Opens the local menu at the caret and reads which trap items it shows.
    static std::vector<std::string> TrapItemsShown(TxSynEditForm* w) {
        emit w->Editor->customContextMenuRequested(QPoint(40, 5));
        std::vector<std::string> shown;
        for (const char* name : {"LM_EnableTrap", "LM_EditTrap", "LM_LayTrap", "LM_ClearTrap"})
            if (w->MenuItem(name)->isVisible())
                shown.push_back(name);
        w->EditorPopupMenu->hide();
        return shown;
    }
    static void ClickTab(TxSynEditForm* w, int index) {
        QTest::mouseClick(w->TabSet, Qt::LeftButton, {}, w->TabSet->tabRect(index).center());
    }

    std::unique_ptr<KvBreakpointList> breakpoints;
    FakeGraphicView::Log views;
    bool lastLadder = false;
};

TEST_F(EditorWindowDebug, TheGutterAndTheLineColoursShowTheDebugState) {
    const std::string file = Put("d.kas", "LD R1\nLD R2\nLD R3\nLD R4\n");
    TxSynEditForm* w = Open(file);
    ASSERT_NE(w, nullptr);
    Compile(file, {{1, 0x10}, {2, 0x14}, {3, 0x18}});
    Breakpoints();
    for (int line : {2, 3}) {
        w->Editor->SetCaretXY({1, line});
        w->Perform(edmsg::Trap, 0, 0);
    }
    ASSERT_EQ(breakpoints->Count(), 2);
    w->Editor->SetCaretXY({1, 1});
    Debug().SetCursorLine(file, 1);
    Debug().SetErrorLine(file, 1);

    // The cursor line that is the error line: error colours.
    TColor fg = clNone, bg = clNone;
    ASSERT_TRUE(SpecialColours(w, 1, fg, bg));
    EXPECT_EQ(fg, KvTextEditorOptions::GlobalErrorlineColor);
    EXPECT_EQ(bg, KvTextEditorOptions::GlobalErrorlineBackg);
    // A trap line that is not the cursor line: break-line colours, none with break lines hidden,
    // while its glyph 6 is still drawn.
    ASSERT_TRUE(SpecialColours(w, 2, fg, bg));
    EXPECT_EQ(bg, KvTextEditorOptions::GlobalBreaklineBackg);
    EXPECT_FALSE(SpecialColours(w, 4, fg, bg));
    w->Editor->ShowBreakLine = false;
    EXPECT_FALSE(SpecialColours(w, 2, fg, bg));
    const QColor trapRed(200, 0, 0);
    EXPECT_EQ(GlyphCentre(w, 2), trapRed);
    EXPECT_NE(GlyphCentre(w, 4), trapRed);

    // The cursor line with a trap: glyph 2 (the yellow arrow on the disc) in debug mode, 6 outside.
    w->Editor->SetCaretXY({1, 3});
    Debug().SetCursorLine(file, 3);
    EXPECT_EQ(GlyphCentre(w, 3), trapRed);
    QTest::mouseClick(w->Debug_Btn, Qt::LeftButton);
    ASSERT_TRUE(w->Editor->Debug());
    EXPECT_EQ(GlyphCentre(w, 3), QColor(Qt::yellow));
    EXPECT_EQ(GlyphCentre(w, 2), trapRed);
}

TEST_F(EditorWindowDebug, TrapItemsNeedTrapFirmwareAndFollowTheCaretLine) {
    const std::string file = Put("t.kas", "LD R1\n; note\nLD R3\n");
    TxSynEditForm* w = Open(file);
    ASSERT_NE(w, nullptr);
    Compile(file, {{1, 0x20}, {3, 0x28}});
    Breakpoints();
    w->Editor->SetCaretXY({1, 1});
    main->Plc()->AdvancedBreaks = false;
    EXPECT_TRUE(TrapItemsShown(w).empty());

    main->Plc()->AdvancedBreaks = true;
    EXPECT_EQ(TrapItemsShown(w), std::vector<std::string>{"LM_LayTrap"});
    w->Editor->SetCaretXY({1, 2});
    EXPECT_TRUE(TrapItemsShown(w).empty());

    // Lay trap on a line with code: a condition at its trace item's address, laid for this window.
    w->Editor->SetCaretXY({1, 3});
    w->Perform(edmsg::Trap, 0, 0);
    ASSERT_EQ(breakpoints->Count(), 1);
    const KvFullBreakCondition* b = breakpoints->At(0);
    EXPECT_EQ(b->Line, 3);
    EXPECT_EQ(b->Location.CodeAddress, 0x28u);
    EXPECT_EQ(b->Location.Flags & 0x0400, 0x0400);
    EXPECT_EQ(b->Location.Owner, w->Handle());
    EXPECT_EQ(TrapItemsShown(w), (std::vector<std::string>{"LM_EnableTrap", "LM_EditTrap", "LM_ClearTrap"}));
    EXPECT_TRUE(w->MenuItem("LM_EnableTrap")->isChecked());
    EXPECT_TRUE(w->MenuItem("LM_EnableTrap")->isEnabled());

    // A stored trap may be laid again only where none lies and the line has code.
    std::string text = "x";
    bool layable = true;
    std::uint32_t slot = 7;
    std::uint32_t* holder = &slot;
    int count = 5;
    w->QueryTrapLocation(3, text, layable, holder, count);
    EXPECT_FALSE(layable);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(count, 0);
    w->QueryTrapLocation(1, text, layable, holder, count);
    EXPECT_TRUE(layable);
    w->QueryTrapLocation(2, text, layable, holder, count);
    EXPECT_FALSE(layable);

    // Enable/disable toggles the trap; Clear trap takes it away.
    w->Perform(edmsg::TrapOnOff, 0, 0);
    TrapItemsShown(w);
    EXPECT_FALSE(w->MenuItem("LM_EnableTrap")->isChecked());
    w->MenuItem("LM_ClearTrap")->trigger();
    EXPECT_EQ(breakpoints->Count(), 0);
    EXPECT_EQ(TrapItemsShown(w), std::vector<std::string>{"LM_LayTrap"});
}

// A trap in a Structured Text window lies at the code that the translator's "#srcline" gave its
// line: the trace item is found by the line before translation, and the trap is an IEC one.
TEST_F(EditorWindowDebug, ATrapInAnIecSourceLiesAtTheCodeOfItsTranslatedLine) {
    const std::string st = Put("p.st", "x := 1;\n(* no code *)\ny := x + 1;\n");
    const std::string kas = Put("p.kas", "#PROGRAM S\n"          // 1
                                         "#REG BYTE VX\n"        // 2
                                         "#REG BYTE VY\n"        // 3
                                         "P 0\n"                 // 4
                                         "  LD VX\n"             // 5: no source line
                                         "#srcfile '" + st + "'\n" // 6
                                         "#srcline 1\n"          // 7
                                         "  LD 1\n"              // 8
                                         "  WR VX\n"             // 9
                                         "#srcline 3\n"          // 10
                                         "  LD VX\n"             // 11
                                         "  ADD 1\n"             // 12
                                         "  WR VY\n"             // 13
                                         "E\n");                 // 14
    XCompiler380* compiler = GetXCompiler380();
    ASSERT_NE(compiler, nullptr);
    compiler->m_bIecProject = true;
    compiler->m_CpmOptions.type = 6;
    compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
    compiler->SetIncludeDirs(dir.c_str());
    // The compiler's messages, for the failure report; the messages window is not the point here.
    struct Messages : IXBuildWindows {
        bool PostAddMessage(std::unique_ptr<AddMessageStruct> m) override {
            all += std::to_string(m->line) + ": " + m->text.value_or("") + "\n";
            return true;
        }
        bool PostTranslateRequest(TranslateRequest*, HANDLE) override { return false; }
        std::string all;
    } messages;
    const XCompilerEnvironment environment = compiler->GetEnvironment();
    XCompilerEnvironment recording = environment;
    recording.windows = &messages;
    compiler->SetEnvironment(recording);
    const int errors = compiler->CompileProgram(kas.c_str(), 0, nullptr);
    compiler->SetEnvironment(environment);
    ASSERT_EQ(errors, 0) << messages.all;
    const std::int32_t line3Code = GetTheTraceClass()->GetLineAddress(kas.c_str(), 11);
    ASSERT_GT(line3Code, 0);
    ASSERT_NE(line3Code, GetTheTraceClass()->GetLineAddress(kas.c_str(), 5));

    TxSynEditForm* w = Open(st);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Editor->IsIecSource());
    Breakpoints();
    main->Plc()->AdvancedBreaks = true;
    w->Editor->SetCaretXY({1, 2});
    EXPECT_TRUE(TrapItemsShown(w).empty()) << "a comment line has no code";
    w->Editor->SetCaretXY({1, 3});
    EXPECT_EQ(TrapItemsShown(w), std::vector<std::string>{"LM_LayTrap"});

    std::string text;
    bool layable = false;
    std::uint32_t* addresses = nullptr;
    int count = 0;
    w->QueryTrapLocation(3, text, layable, addresses, count);
    EXPECT_TRUE(layable);
    w->QueryTrapLocation(2, text, layable, addresses, count);
    EXPECT_FALSE(layable);

    w->Perform(edmsg::Trap, 0, 0);
    ASSERT_EQ(breakpoints->Count(), 1);
    const KvFullBreakCondition* b = breakpoints->At(0);
    EXPECT_EQ(b->Line, 3);
    EXPECT_EQ(b->Location.CodeAddress, std::uint32_t(line3Code));
    EXPECT_EQ(b->Location.Flags & 0x0700, 0x0300) << "an IEC trap, not an assembler one";
    EXPECT_EQ(TrapItemsShown(w), (std::vector<std::string>{"LM_EnableTrap", "LM_EditTrap", "LM_ClearTrap"}));
    w->QueryTrapLocation(3, text, layable, addresses, count);
    EXPECT_FALSE(layable) << "a trap lies there";
}

TEST_F(EditorWindowDebug, TheGraphicTabByFileTypeAndCentralUnit) {
    TxSynEditForm* st = Open(Put("a.st", "a := 1;\n"));
    TxSynEditForm* kor = Open(Put("b.kor", "LD R1\n"));
    ASSERT_NE(st, nullptr);
    ASSERT_NE(kor, nullptr);
    EXPECT_TRUE(st->TabSet->isHidden());
    EXPECT_FALSE(kor->TabSet->isHidden());
    FireCpmChanged(static_cast<tagEnumVaskSystem>(0), static_cast<tagEnumCpmType>(7), 0);
    EXPECT_TRUE(kor->TabSet->isHidden());
    EXPECT_TRUE(kor->UseSecondRelayTable);
    FireCpmChanged(static_cast<tagEnumVaskSystem>(0), static_cast<tagEnumCpmType>(4), 0);
    EXPECT_FALSE(kor->TabSet->isHidden());
    EXPECT_TRUE(st->TabSet->isHidden());
    // Without a view maker no graphic view can be offered.
    TxSynEditForm::MakeGraphicView = nullptr;
    kor->UpdateRelayTab(true);
    EXPECT_TRUE(kor->TabSet->isHidden());
}

TEST_F(EditorWindowDebug, SwitchingToTheRelayViewAndBackKeepsBookmarksAndTheDebugMode) {
    TxSynEditForm* w = Open(Put("r.kor", "LD R1\nWR Y1\n"));
    ASSERT_NE(w, nullptr);
    ClickTab(w, 1);
    ASSERT_TRUE(w->IsRelayViewActive());
    EXPECT_FALSE(lastLadder);
    EXPECT_FALSE(w->IsLadderViewActive());
    EXPECT_EQ(w->TabSet->currentIndex(), 1);
    EXPECT_FALSE(w->GraphicPane->isHidden());
    EXPECT_TRUE(w->Editor->isHidden());
    EXPECT_TRUE(w->LadderToolBar->isHidden());
    EXPECT_TRUE(w->GraphicsInterfaceEditor->isHidden());
    EXPECT_EQ(w->GraphicEditor->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(w->Editor->focusPolicy(), Qt::NoFocus);

    w->GraphicEditor->SetBookMark(3, 2, 4);
    w->GraphicEditor->SetBookMark(9, 5, 1);
    // The debug button switches the active view's mode, not the hidden text's.
    QTest::mouseClick(w->Debug_Btn, Qt::LeftButton);
    EXPECT_TRUE(w->RelayView->Debug());
    EXPECT_FALSE(w->Editor->Debug());

    ClickTab(w, 0);
    EXPECT_FALSE(w->IsGraphicViewActive());
    EXPECT_EQ(views.freed, 1);
    EXPECT_TRUE(w->GraphicPane->isHidden());
    EXPECT_FALSE(w->Editor->isHidden());
    EXPECT_EQ(w->Editor->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(w->Editor->Debug()) << "the editor takes the view's debug mode";
    EXPECT_EQ(w->GraphicBookmarks[3], std::make_pair(2, 4));
    EXPECT_EQ(w->GraphicBookmarks[9], std::make_pair(5, 1));
    EXPECT_EQ(w->GraphicBookmarks[0], std::make_pair(0, 0));

    // The Relays item selects the next tab: the new view gets the bookmarks back.
    w->MenuItem("LM_Relays")->trigger();
    ASSERT_TRUE(w->IsRelayViewActive());
    EXPECT_EQ(views.made, 2);
    int x = 0, y = 0;
    ASSERT_TRUE(w->GraphicEditor->GetBookMark(3, x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(2, 4));
    EXPECT_TRUE(w->GraphicEditor->GetBookMark(9, x, y));
    EXPECT_FALSE(w->GraphicEditor->IsBookmark(0));
    // Message 35428 switches too; a second "off" changes nothing.
    w->Perform(edmsg::GraphicView, 0, 0);
    EXPECT_FALSE(w->IsGraphicViewActive());
    w->Perform(edmsg::GraphicView, 0, 0);
    EXPECT_EQ(views.freed, 2);
    EXPECT_EQ(w->TabSet->currentIndex(), 0);
}

TEST_F(EditorWindowDebug, AFileClosedInTheGraphicViewReopensInIt) {
    const std::string file = Put("g.kor", "LD R1\n");
    TxSynEditForm* w = Open(file);
    ASSERT_NE(w, nullptr);
    ClickTab(w, 1);
    ASSERT_TRUE(w->IsRelayViewActive());
    QPointer<TxSynEditForm> closing(w);
    w->close();
    EXPECT_EQ(views.freed, 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(closing.isNull());
    TxSynEditForm* again = Open(file);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsRelayViewActive());
    EXPECT_FALSE(again->Editor->SwitchToGraphics);
    EXPECT_EQ(views.made, 2);
}

TEST_F(EditorWindowDebug, ALadderViewShowsTheInterfaceEditorAndConvertsBeforeSaving) {
    const std::string file = Put("l.ld", "LD a\nST b\n");
    TxSynEditForm* w = Open(file);
    ASSERT_NE(w, nullptr);
    w->Perform(edmsg::GraphicView, 1, 0);
    ASSERT_TRUE(w->IsLadderViewActive());
    EXPECT_TRUE(lastLadder);
    EXPECT_FALSE(w->LadderToolBar->isHidden());
    EXPECT_FALSE(w->GraphicsInterfaceEditor->isHidden());
    EXPECT_TRUE(w->MenuItem("LM_Relay_ActivateInterfaceEditor")->isVisible());
    EXPECT_EQ(w->GraphicsInterfaceEditor->focusPolicy(), Qt::StrongFocus);
    // The interface editor's caret and changes show in the status panels.
    w->LadderView->SetDebug(true);
    w->GraphicsInterfaceEditor->setFocus();
    QTest::keyClicks(w->GraphicsInterfaceEditor, "VAR x");
    EXPECT_EQ(w->StatusPanelText(0), "1:6");
    EXPECT_EQ(w->StatusPanelText(1), "*");
    EXPECT_EQ(w->StatusPanelText(2), "Debug");
    EXPECT_EQ(w->StatusPanelText(3), "Ins");
    w->LadderView->SetDebug(false);

    // The ladder edits become the text that is saved.
    views.modified = true;
    views.text = "LD a\nST c\n";
    EXPECT_NE(w->Perform(edmsg::IsModified, 0, 0), 0);
    EXPECT_EQ(w->Perform(edmsg::Save, 0, 0), 1);
    EXPECT_EQ(Read(file), "LD a\r\nST c\r\n");
    EXPECT_FALSE(views.modified);
    EXPECT_FALSE(w->Editor->Modified());
}

TEST_F(EditorWindowDebug, AFailedLadderConversionWritesNothingAndKeepsTheWindow) {
    const std::string file = Put("f.ld", "LD a\nST b\n");
    const std::string other = Put("o.st", "a := 1;\n");
    TxSynEditForm* w = Open(file);
    TxSynEditForm* o = Open(other);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(o, nullptr);
    w->Perform(edmsg::GraphicView, 1, 0);
    ASSERT_TRUE(w->IsLadderViewActive());
    views.modified = true;
    views.convertible = false;
    platform::ClearMessageBoxRecords();

    EXPECT_EQ(w->Perform(edmsg::Save, 0, 0), 0);
    EXPECT_EQ(Read(file), "LD a\nST b\n");
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().back(), "LD scheme conversion failed in file\n'" + file + "'.");

    // Close all: the question answered Yes, the save fails, closing stops.
    answers = {IDYES};
    EXPECT_NE(w->Perform(edmsg::CanCloseAll, 1, 0), 0);
    QPointer<TxSynEditForm> alive(w);
    QApplication::processEvents();
    EXPECT_FALSE(alive.isNull());
    EXPECT_TRUE(views.modified);

    // Save all saves the others and leaves this one unsaved.
    QTest::keyClicks(o->Editor, "b");
    ASSERT_TRUE(o->Editor->Modified());
    SendMessageToAllForms(0, edmsg::SaveAll, 0, 0);
    EXPECT_FALSE(o->Editor->Modified());
    EXPECT_NE(Read(other), "a := 1;\n");
    EXPECT_EQ(Read(file), "LD a\nST b\n");
    EXPECT_TRUE(views.modified);
    EXPECT_NE(w->Perform(edmsg::IsModified, 0, 0), 0);
}

} // namespace
