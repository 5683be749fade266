// The event bus: the thirteen points of the application object, their enumerator, the plain points'
// lists, the single-sink point, and the register centre's advising by id and unadvising by cookie.
#include "AppFixture.h"
#include "EventSinks.h"
#include "automation/KvConnectionPoints.h"

namespace {

// The table: each point's event interface.
const IID kTable[kPointCount] = {
    IID_IPrjMngrTreeEvents,          IID_ITarnFilesEvents,    IID_ITarnTextEditorEvents,
    IID_IIECGraphicEditorEvents,     IID_ITarnProjectEvents,  IID_ITarnCompilerEvents,
    IID_ITarnDesktopEvents,          IID_ITarnDockEvents,     IID_ITarnCpmEvents,
    IID_IKorvelCommLoopEvents,       IID_ITarnMessagesEvents, IID_IKorvelCommStateEvent,
    IID_IKorvelPlcOnlineChangesEvent};

// The event interfaces of the plain points (all but 0 and 5).
std::set<IID> PlainInterfaces() {
    // Taking two of the thirteen away leaves eleven, the online changes interface among them. A
    // sink built with this set can be advised on each of those points.
    std::set<IID> ids(std::begin(kTable), std::end(kTable));
    ids.erase(IID_IPrjMngrTreeEvents);
    ids.erase(IID_ITarnCompilerEvents);
    return ids;
}

// EXPECT is used because ASSERT cannot return from a function with a result. If the call fails,
// the test is marked failed and the zeroed id is returned.
IID InterfaceOf(IConnectionPoint* point) {
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    return iid;
}

// This counts entries, not distinct sinks: one sink advised twice counts as 2.
std::size_t CountOf(int point) {
    return GetSinkListPoint(point)->Count();
}

using ConnectionPointsTest = AppTest;

TEST_F(ConnectionPointsTest, TheEnumeratorHandsOutTheThirteenPointsInTableOrder) {
    const auto container = As<IConnectionPointContainer>();
    platform::ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.GetAddressOf()), S_OK);

    // Room for more than thirteen, so one call can drain the enumerator. Getting fewer than asked
    // is reported as S_FALSE, although the pointers handed out are valid.
    IConnectionPoint* got[20] = {};
    ULONG fetched = 99;
    EXPECT_EQ(points->Next(20, got, &fetched), S_FALSE);
    // The loop below dereferences thirteen entries, so a smaller count must stop the test here.
    ASSERT_EQ(fetched, 13u);
    for (int i = 0; i < kPointCount; ++i) {
        EXPECT_EQ(InterfaceOf(got[i]), kTable[i]) << i;
        platform::ComPtr<IConnectionPointContainer> owner;
        EXPECT_EQ(got[i]->GetConnectionPointContainer(owner.GetAddressOf()), S_OK);
        EXPECT_TRUE(platform::SameObject(owner.Get(), app.Get()));
        // Next() hands out raw pointers with a reference each, which the caller has to release.
        got[i]->Release();
    }
    EXPECT_EQ(points->Next(20, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // Skipping: exactly to the end, then past it.
    EXPECT_EQ(points->Reset(), S_OK);
    // Thirteen steps land exactly on the end and still succeed. Fourteen, tried below, fail as a
    // whole: the enumerator does not move part of the way.
    EXPECT_EQ(points->Skip(13), S_OK);
    EXPECT_EQ(points->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(points->Reset(), S_OK);
    EXPECT_EQ(points->Skip(14), S_FALSE);
    IConnectionPoint* one = nullptr;
    EXPECT_EQ(points->Next(1, &one, nullptr), S_OK); // position stayed 0; no count needed for one
    EXPECT_EQ(InterfaceOf(one), kTable[0]);
    one->Release();

    // A count needs a fetched count when more than one is asked; no array at all is refused.
    EXPECT_EQ(points->Next(2, got, nullptr), E_INVALIDARG);
    // The missing array gives E_POINTER, the missing count above E_INVALIDARG. Neither refused
    // call moves the position, which the next step relies on.
    EXPECT_EQ(points->Next(1, nullptr, &fetched), E_POINTER);

    // A clone starts where its original stands.
    EXPECT_EQ(points->Skip(11), S_OK);
    // The position was 1 after the single Next() above, and skipping 11 makes it 12. One point is
    // therefore left for the clone, the last in the table.
    platform::ComPtr<IEnumConnectionPoints> clone;
    ASSERT_EQ(points->Clone(clone.GetAddressOf()), S_OK);
    EXPECT_EQ(clone->Next(20, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(InterfaceOf(got[0]), kTable[12]);
    got[0]->Release();
    EXPECT_EQ(container->EnumConnectionPoints(nullptr), E_POINTER);
}

TEST_F(ConnectionPointsTest, FindConnectionPointKnowsTheTableAndNothingElse) {
    const auto container = As<IConnectionPointContainer>();
    for (int i = 0; i < kPointCount; ++i) {
        platform::ComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(kTable[i], point.GetAddressOf()), S_OK) << i;
        EXPECT_EQ(InterfaceOf(point.Get()), kTable[i]);
        platform::ComPtr<IEnumConnections> connections;
        // Connections cannot be listed through a point, which is why these tests count them with
        // CountOf() instead.
        EXPECT_EQ(point->EnumConnections(connections.GetAddressOf()), E_NOTIMPL);
        void* other = reinterpret_cast<void*>(1);
        // A point is a COM object of its own and does not answer for the application object. The
        // way back is GetConnectionPointContainer().
        EXPECT_EQ(point->QueryInterface(IID_IConnectionPointContainer, &other), E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
    }
    // Both are real interface ids that have no point in the table.
    for (const IID& none : {IID_ITarnMenuEvents, IID_ITarnPlugin}) {
        IConnectionPoint* point = reinterpret_cast<IConnectionPoint*>(1);
        EXPECT_EQ(container->FindConnectionPoint(none, &point), E_NOINTERFACE);
        EXPECT_EQ(point, nullptr);
    }
}

TEST_F(ConnectionPointsTest, APlainPointKeepsOneEntryPerAdviseAndOneCookiePerSink) {
    KvConnectionPoint* files = GetConnectionPoint(kPointFiles);
    // The sink starts with one reference, its own. Two advises bring it to 3, and each Unadvise()
    // takes one away again.
    OpaqueSink sink({IID_ITarnFilesEvents});
    ULONG first = 0, second = 0;
    ASSERT_EQ(files->Advise(&sink, &first), S_OK);
    ASSERT_EQ(files->Advise(&sink, &second), S_OK);
    // 0 is what a refused Advise() writes, so a real cookie must differ from it.
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(CountOf(kPointFiles), 2u);
    EXPECT_EQ(sink.refs, 3u);

    // One call removes one entry, even though both entries carry this cookie.
    EXPECT_EQ(files->Unadvise(first), S_OK);
    EXPECT_EQ(CountOf(kPointFiles), 1u);
    EXPECT_EQ(sink.refs, 2u);
    EXPECT_EQ(files->Unadvise(first), S_OK); // the second entry, same cookie
    EXPECT_EQ(sink.refs, 1u);
    // A cookie already used up, zero and a number never handed out all get the same answer and
    // change nothing.
    for (const ULONG bad : {first, 0u, 0x12345678u}) {
        EXPECT_EQ(files->Unadvise(bad), CONNECT_E_NOCONNECTION);
        EXPECT_EQ(CountOf(kPointFiles), 0u);
    }

    // A sink without the point's interface connects nothing.
    OpaqueSink stranger({IID_ITarnDockEvents});
    ULONG cookie = 7;
    EXPECT_EQ(files->Advise(&stranger, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    // Back at 1: the refused advise kept no reference.
    EXPECT_EQ(stranger.refs, 1u);
}

TEST_F(ConnectionPointsTest, ListsGrowPastTheirFirstSize) {
    // The number beside each point is the count to go past. The loop runs up to and including it,
    // so 65 and 33 sinks are connected.
    for (const auto& [point, size] : {std::pair{kPointFiles, 64}, std::pair{kPointCommLoop, 32}}) {
        // The points keep the sinks' addresses, so each sink is allocated separately and does not
        // move when the vector grows.
        std::vector<std::unique_ptr<OpaqueSink>> sinks;
        std::vector<ULONG> cookies;
        for (int i = 0; i <= size; ++i) {
            sinks.push_back(std::make_unique<OpaqueSink>(PlainInterfaces()));
            ULONG cookie = 0;
            ASSERT_EQ(GetConnectionPoint(point)->Advise(sinks.back().get(), &cookie), S_OK) << i;
            cookies.push_back(cookie);
        }
        EXPECT_EQ(CountOf(point), static_cast<std::size_t>(size + 1));
        // Different sinks connected at the same time must have different cookies, or Unadvise()
        // could remove the wrong one.
        EXPECT_EQ(std::set<ULONG>(cookies.begin(), cookies.end()).size(), cookies.size());
        // The sinks are destroyed at the end of this pass whatever their count says, so the points
        // must have let go of them before that.
        for (const ULONG cookie : cookies)
            EXPECT_EQ(GetConnectionPoint(point)->Unadvise(cookie), S_OK);
    }
}

TEST_F(ConnectionPointsTest, TheOnlineChangesPointTakesOneSink) {
    KvConnectionPoint* online = GetConnectionPoint(kPointOnlineChanges);
    OpaqueSink first(PlainInterfaces()), second(PlainInterfaces());
    EXPECT_FALSE(HasOnlineChangesSink());
    ULONG cookie = 0, refused = 7;
    ASSERT_EQ(online->Advise(&first, &cookie), S_OK);
    EXPECT_TRUE(HasOnlineChangesSink());
    // A second sink is refused, and so is the one already connected, where a plain list point
    // would add another entry.
    for (OpaqueSink* again : {&second, &first}) {
        // Cleared on each pass, so the single box expected below belongs to this refusal.
        layer.ClearBoxes();
        EXPECT_EQ(online->Advise(again, &refused), CONNECT_E_CANNOTCONNECT);
        EXPECT_EQ(refused, 0u);
        const auto boxes = layer.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "'CPlcOnlineChangesCP::Advise()' - only one object can be connected.");
        EXPECT_EQ(boxes[0].caption, "Korvel");
        EXPECT_EQ(boxes[0].Icon(), MB_ICONERROR);
        EXPECT_EQ(boxes[0].owner, 0u);
    }
    // The sink never connected is back to its own reference; the connected one has the point's as
    // well, unchanged by its second attempt.
    EXPECT_EQ(second.refs, 1u);
    EXPECT_EQ(first.refs, 2u);
    EXPECT_EQ(online->Unadvise(cookie), S_OK);
    EXPECT_FALSE(HasOnlineChangesSink());
    // Unadvise() empties the place, so the sink refused earlier is now accepted.
    EXPECT_EQ(online->Advise(&second, &cookie), S_OK);
    EXPECT_EQ(online->Unadvise(cookie), S_OK);
}

TEST_F(ConnectionPointsTest, TheRegisterCentreUnadvisesACookieFromExactlyItsPoint) {
    const auto centre = As<ITarnRegisterCentre>();
    OpaqueSink sink(PlainInterfaces());
    std::vector<int> plain;
    // Starting at 1 leaves out the tree point and the condition leaves out the compiler point.
    // Neither takes this sink, which does not answer their interfaces.
    for (int n = 1; n < kPointCount; ++n)
        if (n != kPointCompiler)
            plain.push_back(n);
    for (const int point : plain) {
        ULONG cookie = 0;
        const std::string iid = platform::GuidToString(kTable[point]);
        ASSERT_EQ(centre->AdviseInterface(iid.c_str(), &sink, &cookie), S_OK) << point;
        // Every other point holds the same sink too, under a cookie of its own.
        std::map<int, ULONG> extras;
        for (const int other : plain)
            if (other != point) {
                // Filling the other ten points gives the centre something to get wrong: it
                // receives a bare cookie and has to find the right point from that alone.
                ASSERT_EQ(GetConnectionPoint(other)->Advise(&sink, &extras[other]), S_OK);
            }
        EXPECT_EQ(centre->Unadvise(cookie), S_OK);
        // The advised point must be empty and each of the others must still have its single entry.
        for (const int other : plain)
            EXPECT_EQ(CountOf(other), other == point ? 0u : 1u) << point << " " << other;
        // Cleared before the next round, whose counts assume empty lists. Within a round the sink
        // goes from 1 reference to 12, then to 11 after the centre's call, and here back to 1.
        for (const auto& [other, extra] : extras)
            EXPECT_EQ(GetConnectionPoint(other)->Unadvise(extra), S_OK);
    }
    EXPECT_EQ(sink.refs, 1u);
}

TEST_F(ConnectionPointsTest, AdviseInterfaceRefusesWhatNoPointCarries) {
    const auto centre = As<ITarnRegisterCentre>();
    // The sink does answer the menu events, so the first refusal below is due to the missing point
    // and not to the sink.
    OpaqueSink sink({IID_ITarnMenuEvents});
    const struct {
        const char* iid;
        HRESULT result;
    } cases[] = {
        {"{6EAD1B5D-CF72-48A6-A44C-DB64316EB5A4}", E_NOINTERFACE}, // the menu events: no point
        {"not an id", E_INVALIDARG},
        {"", E_INVALIDARG},
        {nullptr, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        // Preset to a non-zero value, so the check shows that each refusal clears the cookie.
        ULONG cookie = 7;
        EXPECT_EQ(centre->AdviseInterface(c.iid, &sink, &cookie), c.result) << (c.iid ? c.iid : "null");
        EXPECT_EQ(cookie, 0u);
    }
    EXPECT_EQ(centre->Unadvise(0x4242), CONNECT_E_NOCONNECTION); // also unknown to the project manager
    EXPECT_EQ(sink.refs, 1u);
}

TEST_F(ConnectionPointsTest, AdviseWithCoClassTellsABadClassIdAndPassesAFailedCreationOn) {
    const auto centre = As<ITarnRegisterCentre>();
    ULONG cookie = 7;
    // The class id cannot be parsed, so no creation is attempted: the caller gets E_FAIL and the
    // user one box quoting the text.
    EXPECT_EQ(centre->AdviseWithCoClass("{nonsense}", "{9EB0547E-BF70-4A6C-9C5F-8C8A6C81B943}", &cookie),
              E_FAIL);
    EXPECT_EQ(cookie, 0u);
    ASSERT_EQ(layer.Boxes().size(), 1u);
    EXPECT_EQ(layer.Boxes()[0].text,
              "Interface '{nonsense}' registration failed in function 'AdviseWithCoClass'.");
    EXPECT_EQ(layer.Boxes()[0].Icon(), MB_ICONERROR);

    // Cleared so that the emptiness checked below speaks for the second call alone. That class id
    // is well formed but not registered, so the creation's own error comes back unchanged and
    // without a box.
    layer.ClearBoxes();
    EXPECT_EQ(centre->AdviseWithCoClass("{0F0E0D0C-0B0A-0908-0706-050403020100}",
                                        "{9EB0547E-BF70-4A6C-9C5F-8C8A6C81B943}", &cookie),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_TRUE(layer.Boxes().empty());
}

TEST_F(ConnectionPointsTest, TheTreePointAdvisesHoldersThroughTheProjectManager) {
    const auto centre = As<ITarnRegisterCentre>();
    // The manager is given the same panel number that the holder reports when asked for its panel;
    // the holder's form is 0.
    manager.panels = {0x300};
    const auto holder = platform::MakeComObject<FakeHolder>(0x300, 0);
    ULONG cookie = 0;
    ASSERT_EQ(centre->AdviseInterface(platform::GuidToString(IID_IPrjMngrTreeEvents).c_str(), holder.Get(),
                                      &cookie),
              S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(HolderCount(), 1u);
    // The manager docked the holder under the very cookie the caller received, so that number can
    // later name the holder to undock.
    EXPECT_EQ(manager.docked, std::vector<ULONG>{cookie});
    EXPECT_EQ(holder->Refs(), 2u); // ours and the holder record's

    // Not in any list of the other points: the tree point takes it back.
    EXPECT_EQ(centre->Unadvise(cookie), S_OK);
    EXPECT_EQ(HolderCount(), 0u);
    EXPECT_EQ(manager.undocked, std::vector<ULONG>{cookie});
    // The holder record's reference went with it, leaving the test's own.
    EXPECT_EQ(holder->Refs(), 1u);
}

} // namespace
