// A window's sink server over the application object: what Advise and Unadvise connect, the answers
// without handlers, a window unbound or destroyed from its own event, and the registry at exit.
#include "QtApp.h"
#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvConnectionPoints.h"
#include "automation/KvFireFunctions.h"
#include "automation/KvOptionStreams.h"
#include "automation/KvPrjMngrRegistries.h"
#include "automation/windows/KvButtonPanel.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "platform/com/ClassObjects.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TCustomForm.h"
#include "platform/vcl/TForm.h"
#include "support/FakePrjMngrWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keeps the holders the project manager was given; knows panels and forms by their handles.
class RecordingPrjMngrWindow : public FakePrjMngrWindow {
public:
    // Handles are kept in the order of the Advise calls, so the tests find a server's holder by
    // its index.
    void AdviseForm(ULONG holder) override { advised.push_back(holder); }
    bool IsPanel(ULONG handle) override { return PanelFromHandle(handle) != nullptr; }
    bool IsForm(ULONG handle) override { return TCustomForm::FromHandle(static_cast<HWND>(handle)) != nullptr; }
    std::vector<ULONG> advised;
};

class SinkServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment keeps the manager's address, and it is set before a server can call
        // Advise.
        SetKvAppEnvironment({nullptr, &manager, nullptr, {}});
        factory = platform::MakeComObject<CKorvelFactory>();
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITarnApp, app.GetVoidAddressOf()), S_OK);
        // The factory becomes the class object for CLSID_KorvelApp, so a request for that class
        // within the test program can be met by it. The cookie in registration is needed to revoke
        // it.
        ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                        &registration),
                  S_OK);
    }
    void TearDown() override {
        // The class object is revoked before the factory reference is dropped. The environment is
        // emptied last, so it does not keep pointing at the manager, which goes with the fixture.
        CoRevokeClassObject(registration);
        ClearPrjMngrRegistries();
        app.Reset();
        factory.Reset();
        SetKvAppEnvironment({});
    }
    // The points are global and not part of a server, so this counts the sinks of all servers
    // together.
    static std::size_t Sinks(int point) { return GetSinkListPoint(point)->Count(); }

    // Every switch on.
    static void UseAll(TKvTarnSink& sink) {
        // Ten switches are listed, but kPlainPoints has nine entries: the project manager tree
        // does not use a plain point and goes through AdviseForm instead. A new switch has to be
        // added here by hand, or the tests built on UseAll will not cover it.
        for (bool TKvTarnSink::*use :
             {&TKvTarnSink::Use_PrjMngrTree, &TKvTarnSink::Use_TarnProject, &TKvTarnSink::Use_TarnDesktop,
              &TKvTarnSink::Use_TarnDock, &TKvTarnSink::Use_TarnCpm, &TKvTarnSink::Use_FileAction,
              &TKvTarnSink::Use_TextEditorAction, &TKvTarnSink::Use_IECGraphic, &TKvTarnSink::Use_TarnMessage,
              &TKvTarnSink::Use_CommunicationState})
            sink.*use = true;
    }

    RecordingPrjMngrWindow manager;
    platform::ComPtr<IClassFactory> factory;
    platform::ComPtr<ITarnApp> app;
    DWORD registration = 0;
};

// The plain points each switch connects to.
const int kPlainPoints[] = {kPointProject, kPointDesktop,    kPointDock,     kPointCpm,
                            kPointFiles,   kPointTextEditor, kPointIECGraphicEditor, kPointMessages,
                            kPointCommState};

TEST_F(SinkServerTest, WithoutSwitchesOnlyTheContainerIsHeldAndUnadviseRunsOnce) {
    TKvTarnSink component;
    int unadvised = 0;
    component.On_Unadvise = [&](void*) { ++unadvised; };
    TKvTarnSinkServer server(&component);
    // On_Unadvise belongs to a completed Advise. An Unadvise before it, or a second one after it,
    // still returns S_OK but does not raise the event, so the count ends at 1.
    EXPECT_EQ(server.Unadvise(), S_OK); // before Advise: nothing
    EXPECT_EQ(unadvised, 0);
    EXPECT_EQ(server.Advise(), S_OK);
    // The server counts as advised even though no plain point has a sink, so IsAdvised must not be
    // derived from the points.
    EXPECT_TRUE(server.IsAdvised());
    for (int p : kPlainPoints)
        EXPECT_EQ(Sinks(p), 0u) << p;
    EXPECT_EQ(server.Unadvise(), S_OK);
    EXPECT_EQ(server.Unadvise(), S_OK);
    EXPECT_EQ(unadvised, 1);
    EXPECT_FALSE(server.IsAdvised());
}

TEST_F(SinkServerTest, EverySwitchConnectsItsPointAndUnadviseLeavesNone) {
    TKvTarnSink component;
    UseAll(component);
    TKvTarnSinkServer server(&component);
    ASSERT_EQ(server.Advise(), S_OK);
    // Exactly one sink for each point: a second would bring every event to the window twice.
    for (int p : kPlainPoints)
        EXPECT_EQ(Sinks(p), 1u) << p;
    EXPECT_EQ(server.Unadvise(), S_OK);
    for (int p : kPlainPoints)
        EXPECT_EQ(Sinks(p), 0u) << p;
}

TEST_F(SinkServerTest, AnswersWithoutHandlers) {
    TKvTarnSink component;
    UseAll(component);
    TKvTarnSinkServer server(&component);
    ASSERT_EQ(server.Advise(), S_OK);
    // The vetoes of projects say yes; the first-true questions keep their starting value.
    EXPECT_TRUE(FireCanCloseControler());
    EXPECT_TRUE(FireCanRemoveControler("a.kpr"));
    EXPECT_TRUE(FireCanChangeCpm(tagEnumVaskSystem{}, tagEnumCpmType{}, 1));
    EXPECT_FALSE(FireFileAction("a.kas", faOpen));
    EXPECT_FALSE(FireMemoTablesEnabled());
    // The holder's leaving question keeps the caller's value, whichever it is.
    ASSERT_EQ(manager.advised.size(), 1u);
    // The handle the manager was given leads to the holder, and the test calls its events
    // directly, in the project manager's place.
    const auto holder = FindHolder(manager.advised[0]);
    ASSERT_TRUE(holder);
    // Both starting values are tried, because an answer that always wrote the same constant would
    // pass with one of them.
    for (VARIANT_BOOL start : {VARIANT_BOOL(0), VARIANT_BOOL(-1)}) {
        VARIANT_BOOL can = start;
        EXPECT_EQ(holder->events->OnLeavingHolder(manager.advised[0], 7, &can), S_OK);
        EXPECT_EQ(can, start);
    }

    // With handlers the window answers.
    component.On_Project_CanClosePlc = [](bool& can) { can = false; };
    component.On_File_Action = [](const std::string& name, EnumFileActions, bool& done) { done = name == "x"; };
    // It starts as true so that the false found later proves the handler ran and was given false.
    // The handler only reads its argument, so the fire's result stays false.
    bool enabledStart = true;
    component.On_Cpm_MemoTablesEnabled = [&](bool& enabled) { enabledStart = enabled; };
    EXPECT_FALSE(FireCanCloseControler());
    EXPECT_TRUE(FireFileAction("x", faOpen));
    EXPECT_FALSE(FireFileAction("y", faOpen));
    EXPECT_FALSE(FireMemoTablesEnabled());
    EXPECT_FALSE(enabledStart); // the cell's start
    // The handler refuses only a change to holder 7, which is the one asked about, so can goes
    // from -1 to 0.
    component.On_PrjMngr_LeavingHolder = [](unsigned, unsigned next, bool& enable) { enable = next != 7; };
    VARIANT_BOOL can = -1;
    EXPECT_EQ(holder->events->OnLeavingHolder(manager.advised[0], 7, &can), S_OK);
    EXPECT_EQ(can, 0);
}

TEST_F(SinkServerTest, StreamCookiesReachHandlersAsTheLentStreamsOnly) {
    TKvTarnSink component;
    component.Use_TarnProject = true;
    component.Use_TarnDesktop = true;
    // Only addresses are recorded: the handlers must receive the very streams that were lent, not
    // copies.
    KvOFStream* saved = nullptr;
    SectionFileTokenizer* loaded = nullptr;
    component.On_Project_ProjectSave = [&](KvOFStream& out) { saved = &out; };
    component.On_Desktop_Load = [&](SectionFileTokenizer& in) { loaded = &in; };
    TKvTarnSinkServer server(&component);
    ASSERT_EQ(server.Advise(), S_OK);
    KvOFStream writer;
    SectionFileTokenizer reader;
    ULONG stale = 0;
    {
        // A cookie is good only while its lending object lives, so the inner block marks the
        // length of the event. The output cookie is copied out to be tried again afterwards.
        KvLentOutputStream out(writer);
        KvLentInputStream in(reader);
        stale = out.Cookie();
        FireLoadDesktop(out.Cookie()); // the wrong direction
        EXPECT_EQ(loaded, nullptr);
        FireSaveProject(out.Cookie());
        FireLoadDesktop(in.Cookie());
        EXPECT_EQ(saved, &writer);
        EXPECT_EQ(loaded, &reader);
    }
    // Cleared first, since the earlier successful save left &writer here and would hide whether
    // the stale cookie still reached the handler.
    saved = nullptr;
    FireSaveProject(stale); // the event is over
    EXPECT_EQ(saved, nullptr);

    // The fires that lend the streams themselves, for their event only.
    std::string opened;
    SectionFileTokenizer* openedFrom = nullptr;
    component.On_Project_OpenPlc = [&](const std::string& file, SectionFileTokenizer& in) {
        opened = file;
        openedFrom = &in;
    };
    component.On_Desktop_Save = [&](KvOFStream& out) { saved = &out; };
    // These two take the stream itself instead of a cookie and do the lending inside. saved is
    // still null at this point, so &writer can only come from FireSaveDesktop.
    FireOpenControler("/p/a.kpr", reader);
    FireSaveDesktop(writer);
    EXPECT_EQ(opened, "/p/a.kpr");
    EXPECT_EQ(openedFrom, &reader);
    EXPECT_EQ(saved, &writer);
}

TEST_F(SinkServerTest, AMessageAlreadyDoneDoesNotReachTheWindow) {
    TKvTarnSink component;
    component.Use_TarnMessage = true;
    int selected = 0;
    component.On_Message_Selected = [&](int, int, bool& done) {
        ++selected;
        done = true;
    };
    TKvTarnSinkServer server(&component);
    ASSERT_EQ(server.Advise(), S_OK);
    // The sink is fetched from the list and called through its own interface, which lets the test
    // choose the value of done on entry.
    const auto sinks = GetSinkListPoint(kPointMessages)->Sinks();
    platform::ComPtr<ITarnMessagesEvents> sink;
    ASSERT_EQ(sinks[0]->QueryInterface(IID_ITarnMessagesEvents, sink.GetVoidAddressOf()), S_OK);
    // With done already set the sink returns S_OK without calling the handler and selected stays
    // 0. With done at 0 the handler runs once and its true comes back as 1.
    VARIANT_BOOL done = 1;
    EXPECT_EQ(sink->OnMessageSelected(1, 2, &done), S_OK);
    EXPECT_EQ(selected, 0);
    done = 0;
    EXPECT_EQ(sink->OnMessageSelected(1, 2, &done), S_OK);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(done, 1);
}

TEST_F(SinkServerTest, UnbindingTheHolderDisconnectsEveryKind) {
    TKvTarnSink component;
    UseAll(component);
    int unbound = 0, unadvised = 0;
    component.On_PrjMngr_UnbindForm = [&](unsigned) { ++unbound; };
    component.On_Unadvise = [&](void*) { ++unadvised; };
    TKvTarnSinkServer server(&component);
    ASSERT_EQ(server.Advise(), S_OK);
    ASSERT_EQ(manager.advised.size(), 1u);
    const auto holder = FindHolder(manager.advised[0]);
    ASSERT_TRUE(holder);
    // This is the disconnection that starts on the project manager's side. It raises the unbind
    // event and also does the full work of Unadvise, so the plain points empty and On_Unadvise is
    // counted too.
    EXPECT_EQ(holder->events->UnbindHolder(manager.advised[0]), S_OK);
    EXPECT_EQ(unbound, 1);
    EXPECT_EQ(unadvised, 1);
    for (int p : kPlainPoints)
        EXPECT_EQ(Sinks(p), 0u) << p;
    EXPECT_FALSE(server.IsAdvised());
    EXPECT_EQ(server.Unadvise(), S_OK); // the window's own: nothing
    EXPECT_EQ(unadvised, 1);
    // The holder still has the tree sink; it no longer reaches the window.
    EXPECT_EQ(holder->events->OnEnteringHolder(manager.advised[0]), S_OK);
}

TEST_F(SinkServerTest, AWindowDestroyedFromItsOwnEventIsNotTouchedAfterwards) {
    // Both objects are on the heap so that the handler can destroy them while the fire is still
    // running.
    auto component = std::make_unique<TKvTarnSink>();
    component->Use_TarnProject = true;
    auto server = std::make_unique<TKvTarnSinkServer>(component.get());
    ASSERT_EQ(server->Advise(), S_OK);
    int calls = 0;
    component->On_Project_FileListChanged = [&](void*) {
        ++calls;
        // The server goes before the component it points to. The component owns this very handler,
        // so its reset is the last statement and nothing captured is used after it.
        server.reset(); // the window goes inside its own event
        component.reset();
    };
    // A sink still referenced after disconnecting normally stops the program, as the last test
    // shows. Here the extra reference is the fire's own and must be tolerated.
    FireFileListChanged(); // no assertion: the running fire holds the sink
    // The second fire finds no sink left, so calls stays at 1.
    FireFileListChanged();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Sinks(kPointProject), 0u);
}

TEST_F(SinkServerTest, TheHolderAnswersItsWindowAndPanelAsHandles) {
    // This test makes widgets and forms, so it needs the QApplication, which the fixture does not
    // create.
    EnsureQApplication();
    TApplication application;
    QWidget dockSite;
    TForm form, docked;
    docked.Widget()->setParent(&dockSite); // a form docked in another window holds itself
    // The panel is a plain child of the form, so the server has to walk up from it to find the
    // window it belongs to.
    auto* panel = new QWidget(form.Widget());
    TKvTarnSink component, bare, dockedComponent;
    dockedComponent.Use_PrjMngrTree = true;
    dockedComponent.HolderControl = docked.Widget();
    TKvTarnSinkServer dockedServer(&dockedComponent);
    ASSERT_EQ(dockedServer.Advise(), S_OK);
    component.Use_PrjMngrTree = bare.Use_PrjMngrTree = true;
    component.HolderControl = panel;
    TKvTarnSinkServer server(&component), bareServer(&bare);
    // The order of Advise fixes the indexes used below: 0 is the docked form, 1 the panel, 2 the
    // component without a control.
    ASSERT_EQ(server.Advise(), S_OK);
    ASSERT_EQ(bareServer.Advise(), S_OK);
    ASSERT_EQ(manager.advised.size(), 3u);
    const auto dockedHolder = FindHolder(manager.advised[0]);
    const auto holder = FindHolder(manager.advised[1]), bareHolder = FindHolder(manager.advised[2]);
    ASSERT_TRUE(dockedHolder && holder && bareHolder);
    IPrjMngrTreeEvents* events = holder->events.Get();

    // The outputs start at 1, which is neither "none" nor an expected handle, so an answer that
    // was never written would be noticed.
    ULONG window = 1, first = 1, second = 1;
    // The holder argument is 0 here and the right form still comes back: the answer depends on the
    // sink that is asked, not on the handle passed in.
    EXPECT_EQ(dockedHolder->events->GetHolderForm(0, &window), S_OK);
    EXPECT_EQ(window, static_cast<ULONG>(docked.Handle()));
    EXPECT_EQ(events->GetHolderForm(manager.advised[1], &window), S_OK);
    EXPECT_EQ(window, static_cast<ULONG>(form.Handle())) << "the window that holds the panel";
    EXPECT_EQ(events->GetHolderPanel(manager.advised[1], &first), S_OK);
    EXPECT_EQ(PanelFromHandle(first), panel);
    // Asking twice must not register the panel again; the second call has to return the handle
    // made by the first.
    EXPECT_EQ(events->GetHolderPanel(manager.advised[1], &second), S_OK);
    EXPECT_EQ(second, first) << "one handle for the panel";
    // A null output pointer is accepted and answered with S_OK, so the sink has to test it before
    // writing.
    EXPECT_EQ(events->GetHolderForm(manager.advised[1], nullptr), S_OK);
    EXPECT_EQ(events->GetHolderPanel(manager.advised[1], nullptr), S_OK);

    // Without a holder control, and once the window let its sinks go: none.
    for (IPrjMngrTreeEvents* e : {bareHolder->events.Get(), events}) {
        // The bare holder is asked while its server is still connected, the other one only after
        // Unadvise. The same event object stays callable after that but no longer knows a window.
        if (e == events)
            server.Unadvise();
        window = first = 1;
        EXPECT_EQ(e->GetHolderForm(0, &window), S_OK);
        EXPECT_EQ(e->GetHolderPanel(0, &first), S_OK);
        EXPECT_EQ(window, 0u);
        EXPECT_EQ(first, 0u);
    }
}

TEST_F(SinkServerTest, AfterUnadviseAllAWindowDestroyedLaterLeavesTheRegistry) {
    // The registry is shared by the program, so the test compares with the count found at the
    // start instead of with zero.
    const int before = KvSinkCollection::Count();
    TKvTarnSink component;
    component.Use_TarnProject = true;
    int unadvised = 0;
    component.On_Unadvise = [&](void*) { ++unadvised; };
    {
        TKvTarnSinkServer server(&component);
        ASSERT_EQ(server.Advise(), S_OK);
        EXPECT_EQ(KvSinkCollection::Count(), before + 1);
        // A new server is appended, so its index equals the earlier count.
        EXPECT_EQ(KvSinkCollection::At(before), &server);
        // UnadviseAll disconnects the sinks but does not take the servers out of the registry.
        // That happens when the server is destroyed at the end of the block, and the destructor
        // must not raise On_Unadvise a second time: the count is 1.
        TKvTarnSinkServer::UnadviseAll();
        EXPECT_EQ(Sinks(kPointProject), 0u);
        EXPECT_EQ(KvSinkCollection::Count(), before + 1);
    }
    EXPECT_EQ(unadvised, 1);
    EXPECT_EQ(KvSinkCollection::Count(), before);
}

TEST_F(SinkServerTest, ALeakedSinkReferenceStopsTheProgram) {
    // In this style gtest starts the test program anew for the child process, so the leak and the
    // abort do not touch the state of the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must die and its error output must contain the class name. The one AddRef without
    // a Release is what Unadvise has to detect.
    EXPECT_DEATH(
        {
            TKvTarnSink component;
            component.Use_TarnProject = true;
            TKvTarnSinkServer server(&component);
            server.Advise();
            GetSinkListPoint(kPointProject)->Sinks()[0]->AddRef(); // never released
            server.Unadvise();
        },
        "TKvTarnSinkServer");
}

} // namespace
