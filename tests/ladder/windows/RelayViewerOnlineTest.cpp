// The relay view end to end: the program compiled and running in the simulated controller behind the
// main window's controller object, its source in the relay pane with debug on, the passes run as the
// communication thread runs them and each pass's 33843 handled by the editor window.
#include "ladder/relay/KvRelayInstrSet.h"
#include "ladder/relay/RelayCircuit.h"
#include "ladder/windows/TKvRelayViewer.h"

#include "compiler/ProgSpaceClass.h"
#include "debugger/KvDebugContext.h"
#include "editor/forms/EditorWindowsFixture.h"
#include "plccomm/KvPlcCommDataPort.h"
#include "compiler/adapter/XCompiler380.h"

#include "platform/commservers/sim/SimServer.h"

#include <QImage>

#include <chrono>
#include <thread>

using platform::commservers::SimController;
using platform::commservers::SimServer;

namespace {

constexpr const char* kProgram = "#PROGRAM RELAY\nP 0\nLD X0.0\nWR Y0.0\nLD X0.1\nWR Y0.1\nE\n";

class RelayViewerOnline : public EditorWindowsTest {
protected:
    void SetUp() override {
        EditorWindowsTest::SetUp();
        std::string error;
        ASSERT_TRUE(LoadRelayTables(std::string(KORVEL_RESOURCES_DIR) + "/RelayInstrSets.txt", error)) << error;
        InstallRelayViews();
        // The environment's debug context, as the start-up makes it.
        if (!TheDebugContext)
            context = std::make_unique<KvDebugContext>();
    }
    void TearDown() override {
        if (window)
            window->SetGraphicView(false);
        UninstallRelayViews();
        FreeRelayTables();
        if (TPlcClass* plc = main->Plc()) {
            plc->OnGetCompiledImage = nullptr;
            if (held)
                plc->ReleaseSemaphore(ctx);
            plc->ClosePort(ctx);
        }
        registry.SetPort(nullptr);
        port.reset();
        FreeCompileResults();
        context.reset();
        EditorWindowsTest::TearDown();
    }
    // The program sent and running; the main window's controller object on the simulated controller, its
    // thread paused: the test runs the passes.
    // versionA/B: an older controller's identification (no debug slots), taken at a new initialisation.
    void Start(const char* versionA = nullptr, const char* versionB = nullptr) {
        // Built by the main window's compiler into fresh compile results, as F9 does.
        source = Put("main.kas", kProgram);
        NewCompileResults();
        XCompiler380* compiler = GetXCompiler380();
        ASSERT_NE(compiler, nullptr);
        compiler->m_CpmOptions.type = 4;
        compiler->SetPathMacros(("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        compiler->SetIncludeDirs(dir.string().c_str());
        ASSERT_EQ(compiler->CompileProgram(source.c_str(), 0, nullptr), 0);
        TPlcClass& plc = *main->Plc();
        plc.OnGetProjectCpu = [](int& type) { return type = 4, true; };
        plc.AskRestart = false;
        plc.OnGetCompiledImage = [] { return ProgSpaceClass::GetProgSpace(); };
        port = std::make_unique<KvPlcCommDataPort>(plc);
        registry.SetPort(port.get());
        ASSERT_EQ(plc.ConnectPort(0, 3, 1, 4), 0);
        plc.GetCommThread()->PauseComm();
        ASSERT_TRUE(plc.AttachServer(ctx));
        ASSERT_EQ(plc.RequestSemaphore(ctx, 1000), 0);
        held = true;
        if (versionA) {
            SimServer::Instance().WithController([&](SimController* c) { c->SetVersion(versionA, versionB); });
            ASSERT_TRUE(plc.Init(ctx, true));
        }
        ASSERT_TRUE(plc.transmiteProg(ctx)) << ctx.ReplyCode;
        ASSERT_TRUE(plc.setMode(2, 0, ctx)) << "RUN";
        ASSERT_EQ(plc.AdvancedBreaks, versionA == nullptr) << "the simulated controller has debug slots";
        // The debug-context mode's command word: online.
        plc.CommandWord |= 0x0080;
        // Its main file in the editor window, the relay pane shown (35428), debug on from its menu.
        window = Open(source);
        ASSERT_NE(window, nullptr);
        QApplication::setActiveWindow(main.get());
        window->Perform(edmsg::GraphicView, 1, 0);
        ASSERT_NE(View(), nullptr);
        window->GraphicEditor->setFocus();
        QApplication::processEvents();
        window->MenuItem("LM_Relay_Debug")->trigger();
        ASSERT_TRUE(View()->Debug());
        ASSERT_TRUE(View()->IsMonitored());
    }
    TKvRelayViewer* View() const { return dynamic_cast<TKvRelayViewer*>(window->RelayView.get()); }
    void SetInput(bool on) {
        const std::uint8_t byte = on ? 1 : 0;
        ASSERT_TRUE(main->Plc()->setData('X', 0, 1, &byte, ctx));
    }
    // Passes until the contact of line 3 shows the palette entry in its cells.
    bool ContactShows(int colour) {
        RelayObject* contact = View()->Circuit()->FindAtLine(3);
        const int row = contact->Top + 1;
        for (int i = 0; i < 200; ++i) {
            std::uint16_t sw = 0;
            const bool valid = main->Plc()->getState(sw, ctx);
            main->Plc()->GetCommThread()->StateWord = sw;
            main->Plc()->GetCommThread()->StateWordValid = valid;
            main->Plc()->PassStateWord = valid ? sw : -1;
            registry.Pass(ctx);
            registry.NotifyObjects();
            Send(window, edmsg::CommPassDone, 1);
            const KvDrawBuffer& line = *View()->Lines()[static_cast<std::size_t>(row)];
            if (contact->Valid && line.GetColour(contact->Left + 1) == colour)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const KvDrawBuffer& line = *View()->Lines()[static_cast<std::size_t>(row)];
        std::string colours;
        for (int c = 0; c < line.GetCount() && c < 20; ++c)
            colours += std::to_string(line.GetColour(c)) + ",";
        ADD_FAILURE() << "valid " << contact->Valid << " colour " << int(contact->Colour) << " left " << contact->Left
                      << " cells " << colours << " online " << View()->Circuit()->HasOnlineItems();
        return false;
    }

    std::string source;
    std::unique_ptr<KvDebugContext> context;
    std::unique_ptr<KvPlcCommDataPort> port;
    TCommContext ctx;
    bool held = false;
    QPointer<TxSynEditForm> window;
};

TEST_F(RelayViewerOnline, SettingTheInputPaintsItsContactConductingAfterThePassClearingItNot) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto& segments = View()->Circuit()->Segments();
    ASSERT_FALSE(segments.empty()) << "the visible rungs lie in debug slots";
    ASSERT_NO_FATAL_FAILURE(SetInput(true));
    EXPECT_TRUE(ContactShows(RLC_ON)) << "palette entry 4";
    ASSERT_NO_FATAL_FAILURE(SetInput(false));
    EXPECT_TRUE(ContactShows(RLC_OFF)) << "palette entry 3";
    // Debug off: the slots are given back and the values go.
    window->MenuItem("LM_Relay_Debug")->trigger();
    EXPECT_FALSE(View()->Debug());
    EXPECT_EQ(TKvRelayViewer::ViewCount(), 0);
    EXPECT_FALSE(View()->Circuit()->FindAtLine(3)->Valid);
}

// A controller without debug slots or relay traces: trace mode, the watches and the trace of the visible
// code read by the passes; the program runs on meanwhile.
TEST_F(RelayViewerOnline, InTraceModeTheContactFollowsTheInputToo) {
    ASSERT_NO_FATAL_FAILURE(Start("2.0", "5.0"));
    ASSERT_FALSE(main->Plc()->HasRelayTrace);
    EXPECT_TRUE(View()->Circuit()->Segments().empty()) << "no debug slots";
    EXPECT_FALSE(View()->Circuit()->Watches().empty());
    ASSERT_NO_FATAL_FAILURE(SetInput(true));
    EXPECT_TRUE(ContactShows(RLC_ON)) << "palette entry 4";
    ASSERT_NO_FATAL_FAILURE(SetInput(false));
    EXPECT_TRUE(ContactShows(RLC_OFF)) << "palette entry 3";
    std::uint16_t sw = 0;
    ASSERT_TRUE(main->Plc()->getState(sw, ctx));
    EXPECT_TRUE(sw & 0x80) << "still running";
}

TEST_F(RelayViewerOnline, EnterOnTheInputsContactTogglesTheBitInTheController) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(SetInput(false));
    RelayObject* contact = View()->Circuit()->FindAtLine(3);
    window->GraphicEditor->SetCaretXY({contact->Left + 1, contact->Top + 2});
    QApplication::processEvents();
    ASSERT_EQ(View()->Current(), contact);
    // The view takes the channel itself, as a user's key press finds it free.
    main->Plc()->ReleaseSemaphore(ctx);
    held = false;
    QTest::keyClick(window->GraphicEditor, Qt::Key_Return);
    ASSERT_EQ(main->Plc()->RequestSemaphore(ctx, 1000), 0);
    held = true;
    std::uint8_t input = 0;
    ASSERT_TRUE(main->Plc()->getData('X', 0, 1, &input, ctx));
    EXPECT_EQ(input & 1, 1) << "X0.0 toggled on";
    EXPECT_TRUE(ContactShows(RLC_ON));
}

} // namespace
