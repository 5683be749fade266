// Key presses through the application object: the message hook first, then the forms' shortcut
// handlers, the commands' shortcuts, the key preview and last the focused control.
#include "QtTestEnvironment.h"

#include "platform/vcl/QtKeys.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Logs who saw each key (not the modifier keys pressed before it), in order.
std::vector<std::string> seen;

// The last stage of the chain. It logs a key that got past all the handlers and leaves it
// unaccepted.
class LogEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift && event->key() != Qt::Key_Alt)
            seen.push_back("control");
        event->ignore(); // handed on to the parents
    }
};

// Ctrl+J arrives as a press of Ctrl and then one of J. The handlers below return early for the
// first, leaving handled or key untouched, so each stage is logged once for one click.
bool IsModifierKey(WORD key) { return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU; }

// A form with one focused edit and one command, where each stage a key passes writes its own word
// to seen. The three takes fields choose which stage consumes a key; a test sets one and compares
// the log, which must stop at that stage.
class KeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        auto* inner = new QWidget(&form);
        edit = new LogEdit(inner);
        (new QVBoxLayout(inner))->addWidget(edit);
        form.setCentralWidget(inner);
        action = new QAction(&form);
        // Only Ctrl+K belongs to the command, so Ctrl+J can run the whole chain down to the
        // control while Ctrl+K ends at the action.
        action->setShortcut(QKeySequence("Ctrl+K"));
        form.addAction(action);
        QObject::connect(action, &QAction::triggered, [] { seen.push_back("action"); });
        Application()->SetMainForm(&form);
        Application()->OnMessage = [this](TWMKey& message, bool& handled) {
            if (IsModifierKey(message.CharCode))
                return;
            seen.push_back("hook");
            // With hookTakes at 0 nothing is consumed, since the presses in these tests carry 'J'
            // or 'K'. The shortcut handler and the preview compare in the same way.
            handled = message.CharCode == hookTakes;
        };
        form.OnShortCut = [this](TWMKey& message, bool& handled) {
            if (IsModifierKey(message.CharCode))
                return;
            seen.push_back("shortcut");
            handled = message.CharCode == shortCutTakes;
        };
        form.KeyPreview = true;
        form.OnKeyDown = [this](WORD& key, TShiftState) {
            if (IsModifierKey(key))
                return;
            seen.push_back("preview");
            // The preview has no handled flag: it consumes a key by setting it to 0 through the
            // reference.
            if (key == previewTakes)
                key = 0;
        };
        // The form has to be shown and active before the edit can really hold the focus.
        // Processing the events then delivers what showing and activating have queued, before a
        // test sends its first key.
        form.show();
        QApplication::setActiveWindow(&form);
        edit->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The hook captures this fixture, but the application object is shared by the whole test
        // program. Left in place, it would be called with a fixture that is gone; the main form
        // pointer is cleared for the same reason.
        Application()->OnMessage = nullptr;
        Application()->SetMainForm(nullptr);
    }

    TForm form;
    // Edit and action are freed by the form through Qt's parent tree, so neither is deleted here.
    LogEdit* edit = nullptr;
    QAction* action = nullptr;
    WORD hookTakes = 0, shortCutTakes = 0, previewTakes = 0;
};

TEST_F(KeysTest, EachStageSeesTheKeyOnceInOrderAndAnyMayConsumeIt) {
    QTest::keyClick(edit, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(seen, (std::vector<std::string>{"hook", "shortcut", "preview", "control"}));

    struct Case {
        // Points at one of the fixture's takes fields, so that a row of the table names the stage
        // that is to consume 'J'.
        WORD* taker;
        std::vector<std::string> expected;
    };
    for (const Case& c : {Case{&hookTakes, {"hook"}}, Case{&shortCutTakes, {"hook", "shortcut"}},
                          Case{&previewTakes, {"hook", "shortcut", "preview"}}}) {
        // All three are cleared first, or the taker of the row before would still stop the key.
        // With hookTakes left at 'J', the second row would log only "hook".
        hookTakes = shortCutTakes = previewTakes = 0;
        *c.taker = 'J';
        seen.clear();
        QTest::keyClick(edit, Qt::Key_J, Qt::ControlModifier);
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(KeysTest, AKeyOfTheWindowSystemTakesTheSameStages) {
    // Through the window, as the keyboard's events come: the override reaches the window first, then
    // the focused widget.
    ASSERT_TRUE(form.windowHandle());
    QTest::keyClick(form.windowHandle(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(seen, (std::vector<std::string>{"hook", "shortcut", "preview", "control"}));
    seen.clear();
    hookTakes = 'J';
    QTest::keyClick(form.windowHandle(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(seen, std::vector<std::string>{"hook"});
    seen.clear();
    hookTakes = 0;
    // The command takes Ctrl+K, so neither the preview nor the control sees it.
    QTest::keyClick(form.windowHandle(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(seen, (std::vector<std::string>{"hook", "shortcut", "action"}));
}

TEST_F(KeysTest, ACommandsShortcutComesAfterTheFormsHandlerAndBeforeThePreview) {
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(seen, (std::vector<std::string>{"hook", "shortcut", "action"}));
    seen.clear();
    // A key the hook takes must not trigger the command either: "action" is missing from the log.
    hookTakes = 'K';
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(seen, std::vector<std::string>{"hook"});
}

TEST_F(KeysTest, ADockedFormsHandlerComesBeforeTheMainFormsAndMayConsumeTheKey) {
    // A form inside the main form (as a docked window is), with a control and a handler of its own.
    auto* docked = new TForm(&form);
    // Makes the form a plain child widget, so that it sits in the main form's layout and not in a
    // window of its own.
    docked->setWindowFlags(Qt::Widget);
    auto* inside = new LogEdit(docked);
    docked->setCentralWidget(inside);
    form.centralWidget()->layout()->addWidget(docked);
    WORD dockedTakes = 0;
    // When this handler leaves handled false, the main form's handler is asked next, which is why
    // "shortcut" follows "docked" in the first log. Taking 'J' ends the chain before it.
    docked->OnShortCut = [&](TWMKey& message, bool& handled) {
        if (IsModifierKey(message.CharCode))
            return;
        seen.push_back("docked");
        handled = message.CharCode == dockedTakes;
    };
    docked->show();
    inside->setFocus();
    QApplication::processEvents();
    QTest::keyClick(inside, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(seen, (std::vector<std::string>{"hook", "docked", "shortcut", "preview", "control"}));
    seen.clear();
    dockedTakes = 'J';
    QTest::keyClick(inside, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(seen, (std::vector<std::string>{"hook", "docked"}));
    // Outside it the main form's handler alone.
    seen.clear();
    // The focus alone moves out of the docked form, which stays shown with its handler set, so the
    // handlers asked depend on where the key goes.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(seen, (std::vector<std::string>{"hook", "shortcut", "preview", "control"}));
}

// Both overloads of KeyMessageOf, from an event and from a key combination, must give the same
// message for each row. Alt without Ctrl makes a WM_SYSKEYDOWN, as for Alt+3, while Ctrl+Alt+Up
// stays a WM_KEYDOWN. Backtab becomes VK_TAB with Shift kept in the state, the keypad's 3 becomes
// VK_NUMPAD0 + 3 with no shift bit for the keypad, and the number sign gets key code 0.
TEST(KeyMessages, VirtualKeysAndTheCompleteShiftState) {
    struct Case {
        QKeyCombination keys;
        UINT msg;
        WORD key;
        TShiftState shift;
    };
    const Case cases[] = {
        {Qt::AltModifier | Qt::Key_3, WM_SYSKEYDOWN, '3', ssAlt},
        {Qt::AltModifier | Qt::ShiftModifier | Qt::Key_0, WM_SYSKEYDOWN, '0', ssAlt | ssShift},
        {Qt::ControlModifier | Qt::AltModifier | Qt::Key_Up, WM_KEYDOWN, VK_UP, ssCtrl | ssAlt},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Backtab, WM_KEYDOWN, VK_TAB, ssCtrl | ssShift},
        {Qt::AltModifier | Qt::Key_F4, WM_SYSKEYDOWN, VK_F4, ssAlt},
        {Qt::Key_F1, WM_KEYDOWN, VK_F1, 0},
        {Qt::KeypadModifier | Qt::Key_3, WM_KEYDOWN, VK_NUMPAD0 + 3, 0},
        {Qt::MetaModifier | Qt::Key_A, WM_KEYDOWN, 'A', ssMeta},
        {Qt::Key_NumberSign, WM_KEYDOWN, 0, 0},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.keys.key(), c.keys.keyboardModifiers());
        for (const TWMKey message : {platform::KeyMessageOf(event), platform::KeyMessageOf(c.keys)}) {
            EXPECT_EQ(message.Msg, c.msg) << c.key;
            EXPECT_EQ(message.CharCode, c.key);
            EXPECT_EQ(message.Shift, c.shift) << c.key;
        }
    }
}

} // namespace
