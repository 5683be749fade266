// A pass over 1000 registered operands against the simulated controller reads them all and brings what
// changed in the controller; its speed is measured by the benchmark (bench/plccomm), not here.
#include "support/CommLoadFixture.h"

#include <gtest/gtest.h>


TEST(CommPassLoad, ThousandOperandsAreReadAndChangesArriveWithTheNextPass) {
    CommLoad load;
    ASSERT_TRUE(load.Open());
    load.Populate(1000);
    ASSERT_EQ(load.Pass(), KvCommCollection::PassDoneMessage);
    ASSERT_TRUE(load.registry.StdValid.load());
    for (const auto& o : load.objects)
        EXPECT_TRUE(o->State & KvCommObject::Placed) << o->Address;

    // Values written into the controller arrive with the next pass.
    KvCommObject& r = *load.objects[4]; // an R operand
    ASSERT_EQ(r.Area, 'R');
    std::vector<std::uint8_t> bytes(r.DataSize, 0x5A);
    bool poked = false;
    platform::commservers::SimServer::Instance().WithController([&](platform::commservers::SimController* c) {
        poked = c && c->Poke(platform::commservers::simaddr::NotepadBase + r.Address, bytes);
    });
    ASSERT_TRUE(poked);
    ASSERT_EQ(load.Pass(), KvCommCollection::PassDoneMessage);
    load.registry.NotifyObjects();
    EXPECT_EQ(std::vector<std::uint8_t>(r.Value(), r.Value() + r.DataSize), bytes);
    EXPECT_EQ(load.notified, 200);
}
