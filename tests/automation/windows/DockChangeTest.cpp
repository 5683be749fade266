// The dock sinks told whether their window shows, over real tab widgets and panels.
#include "QtApp.h"
#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvConnectionPoints.h"
#include "automation/windows/KvDockChange.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"

#include <gtest/gtest.h>

#include <QTabWidget>

#include <memory>

namespace {

// Answers its window's handle and records what it was told (-1: nothing).
class DockSink final : public platform::ComObject<ITarnDockEvents> {
public:
    explicit DockSink(HWND form) : form_(form) {}
    HRESULT OnDockChange(VARIANT_BOOL visible) override {
        told = visible;
        return S_OK;
    }
    HRESULT GetForm(ULONG* form) override {
        *form = form_;
        return S_OK;
    }
    HRESULT PopupMenuInvoked(ULONG) override { return S_OK; }
    int told = -1;

private:
    HWND form_;
};

class DockChangeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureQApplication(); }
    void SetUp() override {
        application = std::make_unique<TApplication>();
        ASSERT_EQ(platform::MakeComObject<CKorvelFactory>()->CreateInstance(nullptr, IID_ITarnApp,
                                                                            app.GetVoidAddressOf()),
                  S_OK);
    }
    // Teardown runs against SetUp: the ITarnApp reference is released while the TApplication it
    // was created under still exists.
    void TearDown() override {
        app.Reset();
        application.reset();
    }
    // The sink is made with the form's handle, which is all that ties it to a window. The cookie
    // is dropped, so the test makes no Unadvise. The check is an EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    platform::ComPtr<DockSink> Connect(TForm& form) {
        auto sink = platform::MakeComObject<DockSink>(form.Handle());
        ULONG cookie = 0;
        EXPECT_EQ(GetSinkListPoint(kPointDock)->Advise(sink.Get(), &cookie), S_OK);
        return sink;
    }

    std::unique_ptr<TApplication> application;
    platform::ComPtr<ITarnApp> app;
};

TEST_F(DockChangeTest, APageControlTellsItsActivePageOnlyWhenItHasASize) {
    QWidget host;
    auto* pages = new QTabWidget(&host);
    TForm first, second, elsewhere;
    pages->addTab(first.Widget(), "1");
    pages->addTab(second.Widget(), "2");
    pages->resize(200, 100);
    host.show();
    const auto a = Connect(first), b = Connect(second), c = Connect(elsewhere);

    FireDockChange(pages);
    EXPECT_EQ(a->told, 1);
    EXPECT_EQ(b->told, 0);
    EXPECT_EQ(c->told, -1); // floating: not told

    // A width of 0 is enough, although the height stays 100: the first page is still the active
    // one, yet its sink now goes from 1 to 0.
    pages->resize(0, 100);
    FireDockChange(pages);
    EXPECT_EQ(a->told, 0);
    FireDockChange(nullptr); // nothing
}

TEST_F(DockChangeTest, APanelTellsItsVisibleWindows) {
    QWidget panel;
    panel.resize(100, 50);
    TForm inside;
    inside.Widget()->setParent(&panel);
    panel.show();
    // In Qt, setParent hides a widget, so the form needs its own show() even though the panel is
    // already shown.
    inside.Widget()->show();
    const auto sink = Connect(inside);
    FireDockChange(&panel);
    EXPECT_EQ(sink->told, 1);
    // Only the form is hidden here. The panel stays visible, so the 0 comes from the form's own
    // state.
    inside.Widget()->hide();
    FireDockChange(&panel);
    EXPECT_EQ(sink->told, 0);
}

} // namespace
