// Events reaching sinks and translators of another process, and what a fire does once that process
// has been killed: the next fire goes on at once past the dead sink, and the dead translator vetoes
// no build.
#include "EventSinks.h"
#include "PeerFixture.h"
#include "automation/KvConnectionPoints.h"
#include "automation/KvFireFunctions.h"
#include "automation/KvMsgCatcher.h"
#include "support/ServingProcess.h"

#include <string>
#include <vector>

namespace {

TEST_F(PeerSinksTest, AnotherProcessHearsTheGroupAndVetoesUntilItIsKilled) {
    korveltest::ServingProcess client;
    ASSERT_NO_FATAL_FAILURE(StartClient(client, "listen", "listening"));

    // This process's sink and translator come after the client's in their lists.
    std::vector<std::string> heard;
    auto own = platform::MakeComObject<GroupSink>([&](const std::string& file) { heard.push_back(file); });
    auto ownTranslator = platform::MakeComObject<FakeTranslator>(std::vector<std::string>{".own"});
    ULONG cookie = 0, translatorCookie = 0;
    OnUi([&] {
        ASSERT_EQ(GetConnectionPoint(kPointProject)->Advise(own.Get(), &cookie), S_OK);
        ASSERT_EQ(GetConnectionPoint(kPointCompiler)->Advise(ownTranslator.Get(), &translatorCookie), S_OK);
    });
    ClosedConnections closed;

    OnUi([&] {
        FireGroupChanged("/home/u/Korvel/first.kpg");
        EXPECT_EQ(CatchBusMessage(WM_KV_MAY_BUILD_START, 0, 0, 0), -1) << "the client's translator refuses";
    });
    EXPECT_TRUE(client.AwaitLine("group /home/u/Korvel/first.kpg"));
    EXPECT_EQ(heard, std::vector<std::string>{"/home/u/Korvel/first.kpg"});
    EXPECT_EQ(ownTranslator->starts, 0) << "the walk ended at the refusal";

    // Killed while the user-interface thread is busy, so the fires below meet the dead connection
    // before its notice can take the client's sink and translator off.
    std::size_t noticesAtFire = 1;
    OnUi([&] {
        ASSERT_TRUE(client->Terminate());
        ASSERT_TRUE(client->Wait(10000));
        FireGroupChanged("/home/u/Korvel/second.kpg");
        EXPECT_EQ(CatchBusMessage(WM_KV_MAY_BUILD_START, 0, 0, 0), 0) << "a dead translator is no veto";
        noticesAtFire = closed.Count();
    });
    EXPECT_EQ(noticesAtFire, 0u);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard.back(), "/home/u/Korvel/second.kpg");
    EXPECT_EQ(ownTranslator->starts, 1);
    EXPECT_TRUE(layer.Boxes().empty()) << "no failure was shown for the dead translator";

    // Then the notice takes them off; this process's stay.
    ASSERT_TRUE(closed.Await(1));
    OnUi([&] {
        EXPECT_EQ(GetSinkListPoint(kPointProject)->Count(), 1u);
        EXPECT_EQ(GetCompilerPoint()->Records().size(), 1u);
        EXPECT_TRUE(FireStartCompiling());
        FireGroupChanged("");
        EXPECT_EQ(GetConnectionPoint(kPointProject)->Unadvise(cookie), S_OK);
        EXPECT_EQ(GetConnectionPoint(kPointCompiler)->Unadvise(translatorCookie), S_OK);
    });
    EXPECT_EQ(heard.back(), "");
    EXPECT_EQ(ownTranslator->starts, 2);
}

} // namespace
