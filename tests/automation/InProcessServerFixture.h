// The environment's COM server run in this process, with the calls of other processes on a thread of
// their own as on its user-interface thread, for tests with clients in other processes.
#pragma once

#include "AppFixture.h"
#include "automation/ComServerLifetime.h"
#include "automation/KorvelLocalTypeLibImage.h"
#include "automation/KorvelTypeLibImage.h"
#include "platform/com/ComStandInTypeLibImage.h"
#include "platform/com/SlotMarshal.h"
#include "support/ServingThread.h"

class InProcessServerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        app.Reset(); // the run makes and holds its own
        platform::RegisterInterfaceTables(ComStandInTypeLibImage);
        platform::RegisterInterfaceTables(KorvelTypeLibImage);
        platform::RegisterInterfaceTables(KorvelLocalTypeLibImage);
        KvComServerStart start;
        start.callRunner = [this](const std::function<void()>& call) { ui.Run(call); };
        ASSERT_EQ(StartComServer(start), S_OK);
    }
    void TearDown() override {
        ExitComServer();
        AppTest::TearDown();
    }

    // Runs on the thread the environment's objects live on.
    template <class F> void OnUi(F f) {
        ui.Run([&] { f(); });
    }

    servingthread::ServingThread ui;
};
