// ITarnProjectManager and IKvControlPrjMngr over a fake project manager window: the holder and node
// registries, their cookie checks, the node texts and the texts handed out.
#include "AppFixture.h"
#include "EventSinks.h"

#include <cstdio>

namespace {

class PrjMngrTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        pm = As<ITarnProjectManager>();
        control = As<IKvControlPrjMngr>();
        manager.panels = {0x300};
        manager.forms = {0x400};
    }
    ULONG Advise(FakeHolder* holder) {
        ULONG cookie = 0;
        EXPECT_EQ(pm->AdviseForm(holder, &cookie), S_OK);
        return cookie;
    }
    static std::string CookieText(ULONG cookie, const char* kind) {
        char text[80];
        std::snprintf(text, sizeof text, "Cookie :%08lX neni objektem %s.",
                      static_cast<unsigned long>(cookie), kind);
        return text;
    }

    platform::ComPtr<ITarnProjectManager> pm;
    platform::ComPtr<IKvControlPrjMngr> control;
};

TEST_F(PrjMngrTest, AdviseFormChecksTheHoldersPanelAndFormAndKeepsOneReference) {
    const struct {
        ULONG panel, form;
        HRESULT result;
    } cases[] = {
        {0x300, 0x400, S_OK},     {0, 0, S_OK}, {0x301, 0, E_INVALIDARG}, // a label where a panel belongs
        {0, 0x300, E_INVALIDARG},                                         // a panel where a form belongs
        {0x400, 0, E_INVALIDARG},                                         // a form where a panel belongs
    };
    for (const auto& c : cases) {
        const auto holder = platform::MakeComObject<FakeHolder>(c.panel, c.form);
        ULONG cookie = 7;
        EXPECT_EQ(pm->AdviseForm(holder.Get(), &cookie), c.result) << c.panel << " " << c.form;
        if (c.result == S_OK) {
            EXPECT_NE(cookie, 0u);
            EXPECT_EQ(HolderCount(), 1u);
            EXPECT_EQ(holder->Refs(), 2u); // the caller's own is left alone
            EXPECT_EQ(pm->UnadviseForm(cookie), S_OK);
        } else {
            EXPECT_EQ(cookie, 0u);
        }
        EXPECT_EQ(HolderCount(), 0u);
        EXPECT_EQ(holder->Refs(), 1u);
    }
    EXPECT_EQ(manager.docked.size(), 2u);
    EXPECT_EQ(manager.undocked, manager.docked);

    // An object that is no holder: its query's failure.
    OpaqueSink stranger({IID_ITarnFilesEvents});
    ULONG cookie = 7;
    EXPECT_EQ(pm->AdviseForm(&stranger, &cookie), E_NOINTERFACE);
    EXPECT_EQ(stranger.refs, 1u);
}

TEST_F(PrjMngrTest, CookiesThatAreNotLiveAreToldAndRefused) {
    const auto holder = platform::MakeComObject<FakeHolder>(0x300, 0);
    const ULONG h = Advise(holder.Get());
    ULONG node = 0;
    ASSERT_EQ(pm->RegisterNode(0x500, h, "RirAzo", &node), S_OK);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(FindNode(node)->name, "RirAzo");
    ULONG control500 = 0;
    EXPECT_EQ(pm->GetNodeWinCtrl(node, &control500), S_OK);
    EXPECT_EQ(control500, 0x500u);

    EXPECT_EQ(pm->DisposeNode(node), S_OK);
    EXPECT_TRUE(layer.Boxes().empty());
    EXPECT_EQ(pm->DisposeNode(node), E_INVALIDARG);
    ASSERT_EQ(layer.Boxes().size(), 1u);
    EXPECT_EQ(layer.Boxes()[0].text, CookieText(node, "TKvNodeData"));
    EXPECT_EQ(layer.Boxes()[0].Icon(), MB_ICONERROR);

    // A holder cookie that is a node's, a stale one, a made-up one.
    layer.ClearBoxes();
    ULONG other = 7;
    EXPECT_EQ(pm->RegisterNode(0x500, node, "X", &other), E_INVALIDARG);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(pm->IsShowingHolder(0x1234), E_INVALIDARG);
    EXPECT_EQ(pm->UnadviseForm(h), S_OK);
    EXPECT_EQ(pm->UnadviseForm(h), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{CookieText(node, "TKvHolderData"),
                                                    CookieText(0x1234, "TKvHolderData"),
                                                    CookieText(h, "TKvHolderData")}));
    EXPECT_EQ(NodeCount(), 0u);
}

TEST_F(PrjMngrTest, NodeTextsGoThroughTheTreeNodeThatCarriesTheCookie) {
    const auto holder = platform::MakeComObject<FakeHolder>(0, 0);
    const ULONG h = Advise(holder.Get());
    ULONG shown = 0, hidden = 0;
    ASSERT_EQ(pm->RegisterNode(0, h, "Shown", &shown), S_OK);
    ASSERT_EQ(pm->RegisterNode(0, h, "Hidden", &hidden), S_OK);
    manager.nodes = {{0x900, "Address", shown}};

    // Cookie 0: only the store button.
    EXPECT_EQ(pm->SetNodeText(0, "whatever"), S_OK);
    EXPECT_TRUE(manager.applyEnabled);
    EXPECT_EQ(manager.textChanges, 0);

    EXPECT_EQ(pm->SetNodeText(shown, "Address"), S_OK); // the same text: left alone
    EXPECT_EQ(manager.textChanges, 0);
    EXPECT_EQ(pm->SetNodeText(shown, "Address 3"), S_OK);
    EXPECT_EQ(manager.textChanges, 1);
    LPSTR text = nullptr;
    EXPECT_EQ(pm->GetNodeText(shown, &text), S_OK);
    EXPECT_EQ(Take(text), "Address 3");

    // Registered but never put into the tree: refused without a box.
    EXPECT_EQ(pm->GetNodeText(hidden, &text), E_INVALIDARG);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(pm->SetNodeText(hidden, "x"), E_INVALIDARG);
    EXPECT_TRUE(layer.Boxes().empty());

    VARIANT_BOOL enabled = 0;
    EXPECT_EQ(pm->SetEnableStoreButton(0), S_OK);
    EXPECT_EQ(pm->GetEnableStoreButton(&enabled), S_OK);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(pm->SetCheckCookies(1), E_NOTIMPL);
    EXPECT_EQ(pm->GetCheckCookies(&enabled), E_NOTIMPL);
}

TEST_F(PrjMngrTest, TheGroupsProjectsAreHandedOutAsTexts) {
    manager.projects = {"Press", "Line"};
    manager.current = 1;
    LPSTR text = nullptr;
    EXPECT_EQ(pm->GetProjectNamesWithPaths(&text), S_OK);
    EXPECT_EQ(Take(text), "Press|/home/u/Korvel/Press/Press.kpr\r\nLine|/home/u/Korvel/Line/Line.kpr\r\n");
    EXPECT_EQ(pm->GetProjectNames(&text), S_OK);
    EXPECT_EQ(Take(text), "Press\r\nLine\r\n");
    EXPECT_EQ(pm->GetCurProjectName(&text), S_OK);
    EXPECT_EQ(Take(text), "Line");
    EXPECT_EQ(pm->GetCurProjectFile(&text), S_OK);
    EXPECT_EQ(Take(text), "/home/u/Korvel/Line/Line.kpr");
    int index = 0;
    EXPECT_EQ(pm->GetNameIx("Press", &index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(pm->GetNameIx("Nothing", &index), S_OK);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(pm->GetGroupDir(nullptr), E_INVALIDARG);
    EXPECT_EQ(control->GetGroupFolder(&text), S_OK);
    EXPECT_EQ(Take(text), "/home/u/Korvel");

    // An empty list is one zero byte, not null.
    manager.projects.clear();
    EXPECT_EQ(pm->GetProjectNames(&text), S_OK);
    EXPECT_EQ(Take(text), "");

    // The communication choice goes in and comes back.
    VARIANT_BOOL commDisabled = 1;
    int selected = -1;
    EXPECT_EQ(control->SelectPrjFile(4, 1, &commDisabled, &selected), S_OK);
    EXPECT_EQ(selected, 4);
    EXPECT_EQ(commDisabled, 0);

    VARIANT_BOOL closed = 0;
    manager.userClosesGroup = false;
    EXPECT_EQ(control->CloseGroupFile(&closed), S_OK);
    EXPECT_EQ(closed, 0);

    // Without a project manager window no group is open: it counts as closed.
    SetKvAppEnvironment({&main, nullptr, &controller, {}});
    EXPECT_EQ(control->CloseGroupFile(&closed), S_OK);
    EXPECT_NE(closed, 0);
}

TEST_F(PrjMngrTest, ImagesReportTheirIndexes) {
    int image = -5, state = -5;
    EXPECT_EQ(pm->AddBitmap(0x700, 0x701, &image, &state), S_OK);
    EXPECT_EQ(image, 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(pm->AddIcon(0x712, 0, &image, &state), S_OK);
    EXPECT_EQ(image, 1);
    EXPECT_EQ(state, 0);
    // A picture the list cannot take: -1 and S_FALSE at once.
    EXPECT_EQ(pm->AddBitmap(0x70F, 0x702, &image, &state), S_FALSE);
    EXPECT_EQ(image, -1);
    EXPECT_EQ(state, 0);
    // A value that names no picture of the kind (an icon as a bitmap, a forged one) adds nothing.
    struct Case {
        ULONG image, state;
        bool icon;
    };
    for (Case c : {Case{0x712, 0, false}, Case{0x700, 0x12345, false}, Case{0x702, 0, true}, Case{0, 0xDEAD, true}}) {
        image = state = -5;
        EXPECT_EQ(c.icon ? pm->AddIcon(c.image, c.state, &image, &state) : pm->AddBitmap(c.image, c.state, &image, &state),
                  E_INVALIDARG)
            << std::hex << c.image << " " << c.state;
        EXPECT_EQ(image, -5);
    }
    EXPECT_EQ(pm->AddBitmap(0x703, 0, nullptr, &state), E_INVALIDARG);
    EXPECT_EQ(pm->AddBitmap(0x703, 0, &image, &state), S_OK);
    EXPECT_EQ(image, 2) << "nothing was added by the refused calls";
}

} // namespace
