// Other processes reach the environment: clients share its one application object, and what a client
// connected goes when its process does.
#include "EventSinks.h"
#include "PeerFixture.h"
#include "automation/CompilerSinkObject.h"
#include "automation/KvOrdanixConnectionSinks.h"
#include "automation/KvConnectionPoints.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "support/LocalServerRegistration.h"
#include "support/ServingProcess.h"
#include "support/SimulatedPlc.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The lines of a file (none when it is missing).
std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(PeerEnvironment, ClientsShareTheOneRunningEnvironment) {
    const fs::path pids = fs::path(KORVEL_TEST_BINARY_DIR) / ("app-peer-" + std::to_string(::getpid()));
    fs::remove(pids);
    ASSERT_TRUE(korveltest::RegisterLocalServerCommand(
        CLSID_KorvelApp, "Korvel application", KORVEL_TEST_APP_PEER, "serve \"" + pids.string() + "\""));
    {
        korveltest::ServingProcess first, second;
        ASSERT_TRUE(first.Start({KORVEL_TEST_APP_PEER, "client"}));
        ASSERT_TRUE(first.AwaitLine("connected")) << "the first client starts the environment";
        ASSERT_TRUE(second.Start({KORVEL_TEST_APP_PEER, "client"}));
        ASSERT_TRUE(second.AwaitLine("connected"));
        EXPECT_EQ(Lines(pids).size(), 1u) << "the second client found it running";

        first->WriteInput("set 1\n");
        ASSERT_TRUE(first.AwaitLine("set"));
        second->WriteInput("get\n");
        EXPECT_TRUE(second.AwaitLine("display 1"));
        second->WriteInput("set 0\n");
        ASSERT_TRUE(second.AwaitLine("set"));
        first->WriteInput("get\n");
        EXPECT_TRUE(first.AwaitLine("display 0"));
    }
    // The environment the clients started is ended here.
    const auto started = Lines(pids);
    for (const std::string& pid : started) {
        const pid_t server = std::stoi(pid);
        ::kill(server, SIGKILL);
        for (int i = 0; i < 100 && ::kill(server, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fs::remove(pids);
    platform::UnregisterComClass(CLSID_KorvelApp);
}

TEST_F(PeerSinksTest, AKilledClientsSinksTranslatorAndHolderGoWithItsConnection) {
    // Connections of this process stay.
    OpaqueSink ownSink({IID_ITarnFilesEvents});
    auto ownTranslator = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".own"});
    ULONG ownCookie = 0, ownTranslatorCookie = 0;
    OnUi([&] {
        ASSERT_EQ(GetConnectionPoint(kPointFiles)->Advise(&ownSink, &ownCookie), S_OK);
        ASSERT_EQ(GetConnectionPoint(kPointCompiler)->Advise(ownTranslator.Get(), &ownTranslatorCookie),
                  S_OK);
    });
    ClosedConnections closed;

    korveltest::ServingProcess client;
    ASSERT_NO_FATAL_FAILURE(StartClient(client, "advise", "advised"));

    // A build's walk holds the records it took before the client dies.
    std::vector<std::shared_ptr<CompilerSinkObject>> walk;
    std::vector<ULONG> holders;
    OnUi([&] {
        EXPECT_EQ(GetSinkListPoint(kPointFiles)->Count(), 2u);
        walk = GetCompilerPoint()->Records();
        EXPECT_EQ(HolderCount(), 1u);
        holders = manager.docked;
    });
    ASSERT_EQ(walk.size(), 2u);
    ASSERT_EQ(holders.size(), 1u);
    std::shared_ptr<CompilerSinkObject> peer = walk[1];
    walk.clear();
    ASSERT_NE(peer->Peer(), 0u);
    EXPECT_EQ(peer->Extension(0) ? *peer->Extension(0) : "", ".peer");
    const DWORD gitCookie = peer->GitCookie();
    EXPECT_FALSE(peer->OnStartCompiling()) << "alive, the client's translator refuses the build";

    client->Terminate();
    ASSERT_TRUE(closed.Await(1));
    // Met after its process died, the translator answers nothing: the build goes on.
    EXPECT_TRUE(peer->OnStartCompiling());
    EXPECT_EQ(peer->OnEndCompiling(), 0);

    OnUi([&] {
        const auto sinks = GetSinkListPoint(kPointFiles)->Sinks();
        ASSERT_EQ(sinks.size(), 1u);
        EXPECT_EQ(sinks[0].Get(), &ownSink);
        EXPECT_TRUE(GetConnectionPoint(kPointFiles)->HoldsCookie(ownCookie));
        const auto records = GetCompilerPoint()->Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->Peer(), 0u);
        EXPECT_TRUE(GetCompilerPoint()->HoldsCookie(ownTranslatorCookie));
        EXPECT_EQ(HolderCount(), 0u);
        EXPECT_EQ(manager.undocked, holders);
    });
    EXPECT_TRUE(layer.Boxes().empty()) << "no cookie was refused on the way";

    // The last holder of the record lets it go: its table entry goes with it.
    platform::ComPtr<IGlobalInterfaceTable> git;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, git.GetVoidAddressOf()),
              S_OK);
    platform::ComPtr<ITarnCompilerEvents> dead;
    EXPECT_EQ(git->GetInterfaceFromGlobal(gitCookie, IID_ITarnCompilerEvents, dead.GetVoidAddressOf()), S_OK);
    dead.Reset();
    peer.reset();
    EXPECT_EQ(git->GetInterfaceFromGlobal(gitCookie, IID_ITarnCompilerEvents, dead.GetVoidAddressOf()),
              E_INVALIDARG);
    OnUi([&] {
        EXPECT_EQ(GetConnectionPoint(kPointFiles)->Unadvise(ownCookie), S_OK);
        EXPECT_EQ(GetConnectionPoint(kPointCompiler)->Unadvise(ownTranslatorCookie), S_OK);
    });
}

TEST_F(PeerSinksTest, AKilledClientsServerShutdownSinkLeavesTheList) {
    const std::size_t before = KvOrdanixConnectionSinks::Count();
    ClosedConnections closed;
    korveltest::ServingProcess client;
    ASSERT_NO_FATAL_FAILURE(StartClient(client, "shutdown", "shutdown advised"));
    ASSERT_EQ(KvOrdanixConnectionSinks::Count(), before + 1);
    const platform::LocalConnectionId services =
        platform::ProxyConnection(KvOrdanixConnectionSinks::Sinks().back().Get());
    EXPECT_NE(services, 0u) << "the sink is the client's, reached over its connection";

    client->Terminate();
    ASSERT_TRUE(closed.Await(2)) << "its connections to the application and to the services";
    EXPECT_TRUE(closed.Ended(services));
    EXPECT_EQ(KvOrdanixConnectionSinks::Count(), before);
}

// The communication services on the simulated controller's channel, for clients in other processes.
class PeerChannelTest : public PeerSinksTest {
protected:
    void SetUp() override {
        PeerSinksTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(sim.Connect(true));
        ASSERT_TRUE(sim.plc->AttachServer(environment));
    }
    void TearDown() override {
        PeerSinksTest::TearDown();
        sim.Disconnect();
    }
    // The environment takes the channel at once and gives it back.
    bool ChannelFree() {
        if (sim.plc->RequestSemaphore(environment, 0) != 0)
            return false;
        sim.plc->ReleaseSemaphore(environment);
        return true;
    }

    SimulatedPlc sim;
    TCommContext environment;
};

TEST_F(PeerChannelTest, AKilledClientHoldingTheChannelLeavesItFree) {
    ClosedConnections closed;
    korveltest::ServingProcess client;
    ASSERT_NO_FATAL_FAILURE(StartClient(client, "lock", "locked"));
    EXPECT_FALSE(ChannelFree()) << "the client holds the channel";

    client->Terminate();
    ASSERT_TRUE(closed.Await(2));
    EXPECT_TRUE(ChannelFree());
}

TEST_F(PeerChannelTest, BadSizesAndPointersFromAnotherProcessAreRefusedWithTheChannelFree) {
    ClosedConnections closed;
    LONG messages = 0, errors = 0, messagesAfter = 0;
    FILETIME started{};
    platform::commservers::SimServer::Instance().GetStatistics(messages, errors, started);
    korveltest::ServingProcess client;
    ASSERT_NO_FATAL_FAILURE(StartClient(client, "bad", ""));
    // Negative sizes: E_INVALIDARG from the services. Null out pointers: refused by the client's own
    // proxy (E_POINTER), they never cross. A reply room beyond the transport's cap: the connection
    // closed before the services are called, and the call after it finds it closed. Nothing is written
    // past the sizes the calls declared.
    EXPECT_TRUE(client.AwaitLine("bad 80070057 80070057 80070057 80070057 80070057 80004003 80004003 "
                                 "80010108 80010108 untouched 12"))
        << client.Output();
    ASSERT_TRUE(closed.Await(1)) << "the services' connection";
    EXPECT_TRUE(ChannelFree());
    platform::commservers::SimServer::Instance().GetStatistics(messagesAfter, errors, started);
    EXPECT_EQ(messagesAfter, messages) << "a refused call reached the controller";
    client->CloseInput();
    EXPECT_TRUE(client->Wait(5000));
    ASSERT_TRUE(closed.Await(2));
}

} // namespace
