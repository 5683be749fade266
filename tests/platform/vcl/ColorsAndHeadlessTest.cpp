// Colour conversion at the Qt boundary, and the headless window layer for tests of logic.
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/vcl/QtColors.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// Checks the conversion between stored colours and QColor, the button a message box falls back on,
// and a window layer that works without real windows. A HeadlessWindowLayer becomes the layer
// GetWindowLayer returns as soon as it is constructed. The tests set up forms, controls and box
// answers on the object, act through it or through the global layer, and then read back what it
// recorded. Posted messages stay queued in it until DeliverPosted or a dispatching wait hands them
// over.
TEST(Colors, StoredValuesAreBlueGreenRed) {
    struct Case {
        TColor stored;
        int r, g, b;
    };
    // Red sits in the lowest byte: 0x00563412 reads as red 0x12, green 0x34 and blue 0x56, the
    // same colour as the RgbColor case before it.
    for (Case c : {Case{clRed, 255, 0, 0}, Case{clBlue, 0, 0, 255}, Case{clLime, 0, 255, 0},
                   Case{RgbColor(0x12, 0x34, 0x56), 0x12, 0x34, 0x56}, Case{0x00563412, 0x12, 0x34, 0x56},
                   Case{clBlack, 0, 0, 0}, Case{clWhite, 255, 255, 255}}) {
        const QColor q = platform::ToQColor(c.stored);
        EXPECT_EQ(q, QColor(c.r, c.g, c.b)) << std::hex << c.stored;
        EXPECT_EQ(platform::FromQColor(q), c.stored) << std::hex << c.stored;
    }
}

TEST(Colors, SystemColoursComeFromThePaletteAndNoneIsInvalid) {
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Active, QPalette::Base, QColor(4, 5, 6));
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(7, 8, 9));
    EXPECT_EQ(platform::ToQColor(clBtnFace, palette), QColor(1, 2, 3));
    EXPECT_EQ(platform::ToQColor(clWindow, palette), QColor(4, 5, 6));
    EXPECT_EQ(platform::ToQColor(clHighlight, palette), QColor(7, 8, 9));
    EXPECT_FALSE(platform::ToQColor(clNone).isValid());
    EXPECT_FALSE(platform::ToQColor(clDefault).isValid());
    // An invalid colour comes back as clNone, so clDefault, which is invalid as a QColor too,
    // cannot be told from it after a conversion.
    EXPECT_EQ(platform::FromQColor(QColor()), clNone);
}

TEST(DefaultAnswer, IsTheButtonNamedByTheDefaultBits) {
    struct Case {
        UINT type;
        int answer;
    };
    // The button set gives the order and the default bits the position in it: of Abort, Retry and
    // Ignore, MB_DEFBUTTON2 picks the second, so the answer is IDRETRY. Without default bits the
    // first button counts.
    for (Case c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                   Case{MB_YESNO, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
                   Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}, Case{MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
                   Case{MB_YESNO | MB_DEFBUTTON3, IDYES}, // past the last button: the first
                   Case{0x0000000F, IDOK}})               // unknown button set: OK
        EXPECT_EQ(platform::DefaultMessageBoxAnswer(c.type), c.answer) << std::hex << c.type;
}

class Headless : public ::testing::Test {
protected:
    platform::HeadlessWindowLayer layer; // installed for the test, then the Qt layer is back
};

TEST_F(Headless, IsInstalledForItsLifetime) {
    EXPECT_EQ(&platform::GetWindowLayer(), &layer);
    platform::IWindowLayer* before;
    {
        // Layers nest: the inner one takes over while it lives, and its end brings back the layer
        // that was installed before it. Its address is kept only to be compared, since the object
        // is gone by then.
        platform::HeadlessWindowLayer inner;
        before = &platform::GetWindowLayer();
    }
    EXPECT_NE(before, &layer);
    EXPECT_EQ(&platform::GetWindowLayer(), &layer);
}

TEST_F(Headless, BoxesGetTheDefaultButtonOrTheResponderAndAreRecorded) {
    EXPECT_EQ(platform::GetWindowLayer().MessageBox(0, "a", "", MB_YESNO | MB_DEFBUTTON2), IDNO);
    // From here on the responder decides instead of the default bits. Were the owner or the
    // caption not passed through unchanged, it would answer IDIGNORE.
    layer.SetResponder([](HWND owner, const std::string&, const std::string& caption, UINT) {
        return owner == 7 && caption == "Chyba" ? IDABORT : IDIGNORE;
    });
    EXPECT_EQ(platform::GetWindowLayer().MessageBox(7, "b", "Chyba", MB_ABORTRETRYIGNORE | MB_ICONERROR), IDABORT);
    const auto boxes = layer.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].answer, IDNO);
    EXPECT_EQ(boxes[1].owner, 7u);
    // Icon gives the icon bits alone, without the button set that was passed in the same value.
    EXPECT_EQ(boxes[1].Icon(), MB_ICONERROR);
    EXPECT_EQ(boxes[1].text, "b");
    layer.ClearBoxes();
    EXPECT_TRUE(layer.Boxes().empty());
}

TEST_F(Headless, FormsAnswerSendsAndPostsWaitUntilDelivered) {
    // The handler's return value is the answer to a send: WM_APP with a wParam of 1 gives WM_APP +
    // 1. Form b has no handler and answers 0.
    const HWND a = layer.AddForm("a", [](HWND, UINT msg, WPARAM w, LPARAM) { return LRESULT(msg + w); });
    const HWND b = layer.AddForm("b");
    EXPECT_NE(a, b);
    EXPECT_EQ(layer.OpenForms(), (std::vector<HWND>{a, b}));
    EXPECT_EQ(layer.SendMessage(a, WM_APP, 1, 0), LRESULT(WM_APP + 1));
    EXPECT_EQ(layer.SendMessage(b, WM_APP, 1, 0), 0);

    EXPECT_TRUE(layer.PostMessage(a, WM_APP + 5, 0, 0));
    EXPECT_TRUE(layer.PostMessage(b, WM_APP + 6, 0, 0));
    EXPECT_EQ(layer.PendingPosts(), 2u);
    EXPECT_TRUE(layer.RemoveForm(b)); // its queued post is dropped
    EXPECT_EQ(layer.DeliverPosted(), 1u);
    // Three entries: the two sends from above, then the one post that survived at index 2. The
    // post dropped with form b leaves no entry.
    const auto d = layer.Deliveries();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[2].form, a);
    EXPECT_EQ(d[2].msg, WM_APP + 5);
    EXPECT_TRUE(d[2].posted);

    // A removed handle stays dead: a post is refused, a send answers 0 and a second removal
    // reports false.
    EXPECT_FALSE(layer.PostMessage(b, WM_APP, 0, 0));
    EXPECT_EQ(layer.SendMessage(b, WM_APP, 0, 0), 0);
    EXPECT_FALSE(layer.RemoveForm(b));
    EXPECT_EQ(layer.OpenForms(), std::vector<HWND>{a});
}

TEST_F(Headless, ActiveFormIsALiveFormOrNone) {
    const HWND a = layer.AddForm("a");
    EXPECT_EQ(layer.ActiveForm(), 0u);
    EXPECT_TRUE(layer.SetActiveForm(a));
    EXPECT_EQ(platform::GetWindowLayer().ActiveForm(), a);
    EXPECT_FALSE(layer.SetActiveForm(a + 999));
    // Removing the active form leaves no form active, so 0 is reported and not a handle that is
    // gone.
    layer.RemoveForm(a);
    EXPECT_EQ(layer.ActiveForm(), 0u);
}

TEST_F(Headless, HandlersMayOpenAndCloseFormsWhileHandling) {
    HWND b = 0, c = 0;
    // The handler closes another form, opens one and closes its own while its call is still
    // running; the layer must still return its 9. It captures b by reference because b gets its
    // handle only after this form has been added.
    const HWND a = layer.AddForm("a", [&](HWND self, UINT, WPARAM, LPARAM) {
        layer.RemoveForm(b);
        c = layer.AddForm("c");
        layer.RemoveForm(self);
        return LRESULT(9);
    });
    b = layer.AddForm("b");
    EXPECT_EQ(layer.SendMessage(a, WM_APP, 0, 0), 9);
    EXPECT_EQ(layer.OpenForms(), std::vector<HWND>{c});
    EXPECT_EQ(layer.FormName(c), "c");
    EXPECT_EQ(layer.FormName(a), "");
}

TEST_F(Headless, DispatchingWaitDeliversPosts) {
    int got = 0;
    const HWND a = layer.AddForm("a", [&](HWND, UINT, WPARAM, LPARAM) { return LRESULT(++got); });
    layer.PostMessage(a, WM_APP, 0, 0);
    EXPECT_EQ(platform::GetWindowLayer().WaitDispatching([&] { return got == 1; }, 1000),
              platform::WaitResult::Done);
    // Nothing is queued any more and the condition stays false, so this wait has to end by its
    // time limit.
    EXPECT_EQ(platform::GetWindowLayer().WaitDispatching([] { return false; }, 10), platform::WaitResult::TimedOut);
}

// Click functions are registered as plain function pointers, which cannot carry captured state, so
// the clicks are recorded here and the test clears the list first.
std::vector<HWND> clicked;
void RecordClick(HWND sender) { clicked.push_back(sender); }
void OtherClick(HWND) {}

TEST_F(Headless, ControlsKeepTheirOrderAndTheirTagNamesAClickFunctionByHandle) {
    clicked.clear();
    const HWND page = layer.AddControl(0, "Page");
    const HWND edit = layer.AddControl(page, "Edit");
    const HWND box = layer.AddControl(page, "Box", true);
    // A grandchild of the page: it must not show up below, where only direct children are listed.
    layer.AddControl(edit, "Inner");
    EXPECT_EQ(layer.ControlParent(box), page);
    EXPECT_EQ(layer.ControlParent(page), 0u);
    const auto children = layer.ControlChildren(page);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].control, edit);
    EXPECT_EQ(children[0].name, "Edit");
    EXPECT_FALSE(children[0].checkBox);
    EXPECT_EQ(children[1].name, "Box");
    EXPECT_TRUE(children[1].checkBox);
    EXPECT_FALSE(layer.IsControlShown(box));
    EXPECT_TRUE(layer.ShowControl(box));
    EXPECT_TRUE(layer.IsControlShown(box));
    EXPECT_FALSE(layer.ShowControl(0x12345)) << "no such control";

    const DWORD tag = platform::RegisterControlClickFunction(&RecordClick);
    ASSERT_NE(tag, 0u);
    EXPECT_EQ(platform::RegisterControlClickFunction(&RecordClick), tag) << "one handle per function";
    EXPECT_NE(platform::RegisterControlClickFunction(&OtherClick), tag);
    EXPECT_TRUE(layer.SetControlTag(box, tag));
    EXPECT_TRUE(layer.ClickControl(box));
    EXPECT_TRUE(layer.IsControlChecked(box));
    EXPECT_EQ(clicked, std::vector<HWND>{box});
    EXPECT_FALSE(layer.ClickControl(edit)) << "tag 0 names nothing";
    EXPECT_FALSE(platform::CallControlClickFunction(tag ^ 0x5A5A, box)) << "a made-up tag";

    EXPECT_TRUE(platform::UnregisterControlClickFunction(tag));
    // The return value tells whether a function was called, not whether the control changed: the
    // box was checked by the first click, and this one unchecks it although nothing is called.
    EXPECT_FALSE(layer.ClickControl(box)) << "a stale tag calls nothing";
    EXPECT_FALSE(layer.IsControlChecked(box)) << "the click still toggled it";
    EXPECT_EQ(clicked.size(), 1u);
    EXPECT_FALSE(platform::UnregisterControlClickFunction(tag));
}

} // namespace
