// The main window's inspector commands as a user works them: Build debug context (F11) over the program
// sent to the simulated controller, the inspectors' lists and Show all, hiding, freezing, the debug
// commands' enabled states, the cascade of floating inspectors and the rules behind them.
#include "PouInspectorFixture.h"

#include "debugger/model/KvInspectorCommandRules.h"
#include "debugger/windows/KvInspectorVarGrids.h"
#include "debugger/windows/KvMainFormDebug.h"
#include "options/KvPouInspectorPreferences.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "projects/KvProject.h"

#include <QMenu>

#include <fstream>
#include <iterator>

namespace {

class InspectorCommandsTest : public PouInspectorTest {
protected:
    void SetUp() override {
        PouInspectorTest::SetUp();
        GetCurrentProject().SetIsIECProject(true);
    }
    void TearDown() override {
        GetCurrentProject().SetIsIECProject(false);
        PouInspectorTest::TearDown();
    }
    QAction* A(const char* name) { return main->Commands()->Action(name); }
    KvMainFormInspectors& Inspectors() {
        auto* debug = dynamic_cast<KvMainFormDebug*>(main->Owners().debug);
        EXPECT_NE(debug, nullptr);
        return debug->Inspectors();
    }
    void Update() {
        main->Perform(TKvPouInspectorText::kInspectorsChanged, 1, 0);
        QApplication::processEvents();
    }
    // A menu's item texts as shown (separators as "-").
    static std::vector<std::string> Items(QMenu* menu) {
        std::vector<std::string> texts;
        for (QAction* a : menu->actions())
            texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return texts;
    }
};

TEST_F(InspectorCommandsTest, F11OverTheSentProgramOpensItsInspectorWithMovingValues) {
    // Not connected: nothing to build a debug context on.
    Update();
    EXPECT_FALSE(A("Debug_BuildDebugContext_Action")->isEnabled());
    EXPECT_FALSE(A("View_ShowAllInspectors_Action")->isEnabled());
    ASSERT_NO_FATAL_FAILURE(SendAndRun());
    main->Commands()->FillDebugContextBuildMenu(true);
    Update();
    ASSERT_TRUE(A("Debug_BuildDebugContext_Action")->isEnabled());
    EXPECT_FALSE(A("Debug_KillDebugContext_Action")->isEnabled()) << "no trace slot requested yet";
    // The one program call: F11 makes its inspector at once.
    main->activateWindow();
    QTest::keyClick(main.get(), Qt::Key_F11);
    QApplication::processEvents();
    EXPECT_EQ(Items(main->DebugContextBuildPopupMenu), std::vector<std::string>{"INST : FB1"});
    EXPECT_FALSE(main->DebugContextBuildPopupMenu->actions().front()->icon().isNull()) << "image 91";
    ASSERT_EQ(TKvPouInspectorText::PouInspectorList().size(), 1u);
    TKvPouInspectorText* i = TKvPouInspectorText::PouInspectorList().front();
    EXPECT_EQ(Text(i->WinStatusP), "Active");
    EXPECT_FALSE(i->GetCanDock());
    const int offset = i->LineOffset();
    ASSERT_TRUE(WaitForValue(*i, 21 - offset)) << Row(*i, 21 - offset);
    const std::string first = Row(*i, 21 - offset);
    ASSERT_TRUE(WaitFor([&] { return Row(*i, 21 - offset) != first; })) << first;

    // Its slot is requested: kill and freeze come; the list shows it with its state.
    Update();
    EXPECT_TRUE(A("Debug_KillDebugContext_Action")->isEnabled());
    EXPECT_TRUE(A("Debug_PauseDebugContext_Action")->isEnabled());
    EXPECT_TRUE(A("View_ShowAllInspectors_Action")->isEnabled());
    QMenu* list = main->DebugContextShowInspectorsPopupMenu;
    emit list->aboutToShow();
    EXPECT_EQ(Items(list), (std::vector<std::string>{"INST (Active)", "-", "Show all"}));

    // Freeze all: the pause and its check; the state panel says so; again undoes it.
    A("Debug_PauseDebugContext_Action")->trigger();
    EXPECT_TRUE(TheDebugContext->GetPause());
    EXPECT_TRUE(A("Debug_PauseDebugContext_Action")->isChecked());
    Update();
    EXPECT_TRUE(A("Debug_PauseDebugContext_Action")->isEnabled()) << "a frozen context can be thawed";
    A("Debug_PauseDebugContext_Action")->trigger();
    EXPECT_FALSE(TheDebugContext->GetPause());
    EXPECT_FALSE(A("Debug_PauseDebugContext_Action")->isChecked());

    // Hide all, then its list entry brings it back.
    A("View_HidePouInspectors_Action")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(i->isVisible());
    emit list->aboutToShow();
    list->actions().front()->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(i->isVisible());

    // Kill: every inspector closes.
    A("Debug_KillDebugContext_Action")->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_TRUE(TKvPouInspectorText::PouInspectorList().empty());
    Update();
    EXPECT_FALSE(A("View_ShowAllInspectors_Action")->isEnabled());
}

TEST_F(InspectorCommandsTest, ABreakWhoseInstanceHasNoInspectorOpenGetsANewOneInTrace) {
    // The grids show all three classes (the preference page's setting comes back after the test).
    struct Shown {
        KvPouVisibleVars kept = PouInspectorVisibleVars();
        Shown() { PouInspectorVisibleVars() = {true, true, true}; }
        ~Shown() { PouInspectorVisibleVars() = kept; }
    } shown;
    ASSERT_NO_FATAL_FAILURE(SendAndRun());
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    ASSERT_TRUE(WaitForValue(*i, 21 - i->LineOffset()));
    // A trap on INNER's line, laid through the inspector, which then closes: the trap stays listed.
    QTreeWidgetItem* inner = Item(*i, "INNER");
    ASSERT_NE(inner, nullptr);
    QTest::mouseClick(i->ContextTree->viewport(), Qt::LeftButton, {}, i->ContextTree->visualItemRect(inner).center());
    QTest::mouseDClick(i->ContextTree->viewport(), Qt::LeftButton, {}, i->ContextTree->visualItemRect(inner).center());
    ASSERT_EQ(i->Editor->LineText(1), "FUNCTION_BLOCK FB2");
    i->Editor->SetCaretXY({1, 2});
    QApplication::processEvents();
    QTest::mouseClick(i->TrapTB, Qt::LeftButton);
    ASSERT_EQ(form->List().Count(), 1);
    KvFullBreakCondition& b = *form->List().At(0);
    i->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_TRUE(TKvPouInspectorText::PouInspectorList().empty());
    ASSERT_EQ(form->List().Count(), 1);

    // Its break comes with the next passes: a new inspector of INST, in Trace on INNER, its node
    // selected, the trap now bound to it.
    ASSERT_TRUE(WaitFor([] { return !TKvPouInspectorText::PouInspectorList().empty(); })) << "no inspector made";
    TKvPouInspectorText* made = TKvPouInspectorText::PouInspectorList().front();
    QApplication::processEvents();
    EXPECT_EQ(Text(made->WinStatusP), "Trace");
    ASSERT_NE(made->ContextTree->currentItem(), nullptr);
    EXPECT_TRUE(made->ContextTree->currentItem()->text(0).startsWith("INNER")) << made->ContextTree->currentItem()->text(0).toStdString();
    EXPECT_EQ(made->Editor->LineText(1), "FUNCTION_BLOCK FB2");
    EXPECT_FALSE(made->GetCanDock());
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(b.Location.Owner, made->Handle());
    // k at INNER's entry and at its exit, one apart; the line shows the value it left.
    KvInspectorVarGrids& g = *made->Grids;
    ASSERT_EQ(g.In().Rows, 1);
    ASSERT_EQ(g.Out().Rows, 1);
    const auto byte = [](const std::string& text) {
        const std::size_t at = text.rfind('$');
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + 1), nullptr, 16);
    };
    const std::string entry = g.RowText(g.In(), 0), exit = g.RowText(g.Out(), 0), line = Row(*made, 2);
    EXPECT_EQ(entry.substr(0, 9), " INNER.k ") << entry;
    ASSERT_GE(byte(entry), 0) << entry;
    EXPECT_EQ((byte(entry) + 1) % 256, byte(exit)) << entry << " / " << exit;
    EXPECT_EQ(byte(line), byte(exit)) << line << " / " << exit;
    // A double click on the state panel returns it to Active, its values moving again.
    QTest::mouseDClick(made->WinStatusP, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Text(made->WinStatusP), "Active");
    EXPECT_TRUE(WaitFor([&] { return g.RowText(g.In(), 0) != entry && byte(g.RowText(g.In(), 0)) >= 0; }))
        << g.RowText(g.In(), 0);
    Update();
    EXPECT_TRUE(A("View_ShowAllInspectors_Action")->isEnabled());
}

TEST_F(InspectorCommandsTest, ABreakGoesToItsTrapsInspectorAndNeverByAddressToOneInTrace) {
    main->InspectorWindowMode = 2;
    TKvPouInspectorText* a = Open();
    TKvPouInspectorText* b = Open();
    ASSERT_TRUE(a && b);
    // A trap laid through the second; both show INST.
    b->Editor->SetCaretXY({1, 21 - b->LineOffset()});
    QApplication::processEvents();
    QTest::mouseClick(b->TrapTB, Qt::LeftButton);
    ASSERT_EQ(form->List().Count(), 1);
    KvFullBreakCondition* trap = form->List().At(0);
    RlyBreakBuf buffer;
    Bytes bytes;
    ASSERT_TRUE(MakeInspectorBreak(buffer, bytes, {a->GetRootInstanceAddress()}, GetThePouCallTree()->IndexOfPou("FB1", true), {5, 6, 6}));

    struct Case {
        const char* what;
        KvFullBreakCondition* breakpoint;
        std::size_t inspectors; // open after the break
        int inTrace;            // which of them shows it
    } cases[] = {
        {"its trap's inspector, though the first shows the same instance", trap, 2, 1},
        {"without a breakpoint: the first not in Trace by address", nullptr, 2, 0},
        {"both in Trace: neither by address, a new one", nullptr, 3, 2},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Inspectors().ShowBreakInPouInspector(buffer, c.breakpoint)) << c.what;
        QApplication::processEvents();
        const std::vector<TKvPouInspectorText*>& list = TKvPouInspectorText::PouInspectorList();
        ASSERT_EQ(list.size(), c.inspectors) << c.what;
        TKvPouInspectorText* shown = c.inTrace == 0 ? a : c.inTrace == 1 ? b : list.back();
        EXPECT_EQ(shown->GetState(), isTrace) << c.what;
        EXPECT_EQ(Text(shown->WinStatusP), "Trace") << c.what;
    }
    EXPECT_FALSE(TKvPouInspectorText::PouInspectorList().back()->GetCanDock());
    // A stack that starts in no call of the program's: no inspector takes it.
    RlyBreakBuf stray;
    Bytes strayBytes;
    ASSERT_TRUE(MakeInspectorBreak(stray, strayBytes, {0x7FF0}, GetThePouCallTree()->IndexOfPou("FB1", true), {1}));
    EXPECT_FALSE(Inspectors().ShowBreakInPouInspector(stray, nullptr));
    EXPECT_EQ(TKvPouInspectorText::PouInspectorList().size(), 3u);
}

TEST_F(InspectorCommandsTest, ShowAllFocusesTheLowestAndFloatingOnesCascade) {
    main->InspectorWindowMode = 2;
    std::vector<TKvPouInspectorText*> made;
    for (int n = 0; n < 3; ++n) {
        made.push_back(Open());
        ASSERT_NE(made.back(), nullptr);
        EXPECT_TRUE(made.back()->DockStr()->IsFloating());
        EXPECT_FALSE(made.back()->DockStr()->GetStayOnTop()) << "placement 2 floats without staying on top";
    }
    // Each is offset from the one before by a border sideways and two borders and a caption down.
    const QRect a = made[0]->window()->geometry(), b = made[1]->window()->geometry();
    EXPECT_GT(b.left(), a.left());
    EXPECT_GT(b.top() - a.top(), b.left() - a.left());
    // Moved so that the first is the lowest: Show all ends with it in front.
    made[0]->window()->move(a.left(), a.top() + 200);
    QApplication::processEvents();
    made[2]->activateWindow();
    QApplication::processEvents();
    A("View_ShowAllInspectors_Action")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(WaitFor([&] { return main->Commands()->ActiveDockForm() == made[0]; }))
        << "the lowest is shown last and has the focus";
}

TEST(InspectorCommandRules, CaptionsBoundsAndStates) {
    struct NameCase {
        const char* caption;
        const char* name;
    } names[] = {{"Main : PROG", "Main"}, {"&Main : PROG", "Main"}, {" INST  : FB1", "INST"},
                 {":odd", ":odd"},        {"NOTYPE", "NOTYPE"},    {"A&&B : T", "A&B"}};
    for (const NameCase& c : names)
        EXPECT_EQ(InstanceNameOfBuildCaption(c.caption), c.name) << c.caption;
    EXPECT_EQ(InspectorListCaption("3: POU Inspector : INST", "Trace"), "INST (Trace)");
    EXPECT_EQ(InspectorListCaption("plain", ""), "plain");

    // The n-th: n borders and n times two borders and a caption; unread metrics count as 4 and 8.
    const KvInspectorBounds zero = NewInspectorBounds(100, 50, 800, 600, 3, 20, 0);
    EXPECT_EQ(zero.Left, 140);
    EXPECT_EQ(zero.Top, 90);
    EXPECT_EQ(zero.Right, 860);
    EXPECT_EQ(zero.Bottom, 590);
    const KvInspectorBounds third = NewInspectorBounds(100, 50, 800, 600, 3, 20, 3);
    EXPECT_EQ(third.Left, 149);
    EXPECT_EQ(third.Top, 168);
    const KvInspectorBounds unread = NewInspectorBounds(0, 0, 800, 600, -1, -1, 2);
    EXPECT_EQ(unread.Left, 48);
    EXPECT_EQ(unread.Top, 56);

    KvDebugActionInputs in{true, true, true, true, false, false};
    KvDebugActionStates s = DebugActionStates(in);
    EXPECT_TRUE(s.build);
    EXPECT_FALSE(s.kill);
    EXPECT_FALSE(s.showAll);
    in.traceRequestSet = in.inspectorsOpen = true;
    s = DebugActionStates(in);
    EXPECT_TRUE(s.kill && s.pause && s.showAll);
    for (bool KvDebugActionInputs::*off : {&KvDebugActionInputs::enable, &KvDebugActionInputs::iecProject,
                                           &KvDebugActionInputs::supportsDebugContext, &KvDebugActionInputs::programImage}) {
        KvDebugActionInputs o = in;
        o.*off = false;
        s = DebugActionStates(o);
        EXPECT_FALSE(s.build || s.kill || s.pause);
        EXPECT_TRUE(s.showAll);
    }
}

} // namespace

namespace {

class InspectorKeepingTest : public InspectorCommandsTest {
protected:
    static std::string Slurp(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(InspectorKeepingTest, ABuildHidesThemAndBringsThemBack) {
    main->InspectorWindowMode = 2;
    TKvPouInspectorText* i = Open();
    ASSERT_NE(i, nullptr);
    const std::string caption = i->GetCaptionText();
    // A trap in it goes with it.
    i->Editor->SetCaretXY({1, 21 - i->LineOffset()});
    QApplication::processEvents();
    QTest::mouseClick(i->TrapTB, Qt::LeftButton);
    ASSERT_EQ(form->List().Count(), 1);
    // As the build does: hidden and saved at its start, closed by it, made again after a good one.
    main->Owners().debug->HideAllPouInspectors();
    main->Owners().debug->SaveInspectorWindows(false);
    QApplication::processEvents();
    EXPECT_FALSE(i->isVisible());
    ASSERT_EQ(Inspectors().SavedInspectorWindows().size(), 1u);
    QueryAllForms(0, TKvPouInspectorText::kBuildStart, 0, 0, false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_TRUE(TKvPouInspectorText::PouInspectorList().empty());
    // That build had errors: nothing is made. The next build's start finds none open and keeps the list.
    main->Owners().debug->HideAllPouInspectors();
    main->Owners().debug->SaveInspectorWindows(false);
    ASSERT_EQ(Inspectors().SavedInspectorWindows().size(), 1u);
    main->Owners().debug->RestoreInspectorWindows(true);
    QApplication::processEvents();
    ASSERT_EQ(TKvPouInspectorText::PouInspectorList().size(), 1u);
    TKvPouInspectorText* back = TKvPouInspectorText::PouInspectorList().front();
    EXPECT_TRUE(back->isVisible());
    EXPECT_EQ(back->GetCaptionText().substr(back->GetCaptionText().find(':')),
              caption.substr(caption.find(':')));
    EXPECT_TRUE(Inspectors().SavedInspectorWindows().empty());
    ASSERT_EQ(form->List().Count(), 1);
    EXPECT_EQ(BreakpointItemCells(*form->List().At(0))[1], "*");
    EXPECT_EQ(form->List().At(0)->Location.Owner, back->Handle());
}

TEST_F(InspectorKeepingTest, TheDesktopSectionIsWrittenAndReadBackADamagedLineDropped) {
    main->InspectorWindowMode = 2;
    for (int n = 0; n < 3; ++n)
        ASSERT_NE(Open(), nullptr);
    TKvPouInspectorText::PouInspectorList()[1]->Editor->SetCaretXY({3, 4});
    const std::string file = program->dir + "/inspectors.dsk";
    {
        KvOFStream out(file);
        Inspectors().WriteInspectorWindows(out);
    }
    EXPECT_TRUE(Inspectors().SavedInspectorWindows().empty()) << "empty before writing, empty after";
    std::string text = Slurp(file);
    ASSERT_NE(text.find("[savedinspectorwindowsinfo]"), std::string::npos) << text;
    for (const char* key : {"object0=", "object1=", "object2="})
        ASSERT_NE(text.find(key), std::string::npos) << text;

    SectionFileTokenizer whole;
    ASSERT_TRUE(whole.OpenText(text.data(), text.size()));
    Inspectors().ReadInspectorWindows(whole);
    ASSERT_EQ(Inspectors().SavedInspectorWindows().size(), 3u);
    EXPECT_EQ(Inspectors().SavedInspectorWindows()[1]->Name, "INST");
    EXPECT_EQ(Inspectors().SavedInspectorWindows()[1]->CaretLine, 4);
    const KvSavedPouInspectorTextObject third = *Inspectors().SavedInspectorWindows()[2];

    // object1's values cut after its name: that line goes, the others come back, no box.
    const std::size_t at = text.find("object1=");
    const std::size_t end = text.find('\n', at);
    text.replace(at, end - at, "object1=\"INST\",x");
    SectionFileTokenizer damaged;
    ASSERT_TRUE(damaged.OpenText(text.data(), text.size()));
    Inspectors().ReadInspectorWindows(damaged);
    ASSERT_EQ(Inspectors().SavedInspectorWindows().size(), 2u);
    EXPECT_EQ(*Inspectors().SavedInspectorWindows()[1], third);
    EXPECT_TRUE(boxes.empty());

    // As a project opens after reading its desktop: the two are made again, hidden where they were,
    // the three open before close and the list empties.
    const KvSavedPouInspectorTextObject first = *Inspectors().SavedInspectorWindows()[0];
    main->Owners().debug->RestoreInspectorWindows(false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    const std::vector<TKvPouInspectorText*>& list = TKvPouInspectorText::PouInspectorList();
    ASSERT_EQ(list.size(), 2u);
    for (TKvPouInspectorText* i : list)
        EXPECT_FALSE(i->isVisible());
    EXPECT_TRUE(Inspectors().SavedInspectorWindows().empty());
    KvSavedPouInspectorTextObject again;
    list.front()->SaveState(again);
    EXPECT_EQ(again.Name, first.Name);
    EXPECT_EQ(again.Width, first.Width);
    EXPECT_EQ(again.Height, first.Height);
    // Shown from the list, the first is back.
    main->Owners().debug->ShowAllPouInspectors();
    QApplication::processEvents();
    EXPECT_TRUE(list.front()->isVisible());
}

} // namespace
