// Compiled into each test program of windows (it is listed among the program's sources).
#include "QtWindowsEnvironment.h"

#include "kvutils/KvMsgTable.h"
#include "platform/vcl/TApplication.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// QApplication keeps references to argc and argv for its whole life, so they stand at namespace
// scope and not as locals of SetUp.
int argc = 1;
char name[] = "korvel_windows_test";
char* argv[] = {name, nullptr};

// TApplication is made after QApplication and goes before it, so it exists only while Qt is up.
class QtWindowsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        app_ = std::make_unique<QApplication>(argc, argv);
        application_ = std::make_unique<TApplication>();
        windowstest::UseLanguage(LANG_ID_ENGLISH);
    }
    void TearDown() override {
        application_.reset();
        app_.reset();
    }

private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<TApplication> application_;
};

// Runs during static initialization, before the tests start; googletest takes ownership of the
// object and deletes it, so nothing here may.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtWindowsEnvironment);

constexpr int kPollMs = 10;
constexpr int kGiveUpPolls = 500;

// Returns at once; the check runs from a timer, which also fires in the nested loop of a modal
// window. Each failed check starts a new timer with copies of the callbacks, until either act or
// giveUp runs, once. With left at 500 and 10 ms between checks, ready is asked at most 501 times,
// in about 5 seconds.
void Poll(int left, std::function<bool()> ready, std::function<void()> act, std::function<void()> giveUp) {
    QTimer::singleShot(kPollMs, [=] {
        if (ready())
            act();
        else if (left > 0)
            Poll(left - 1, ready, act, giveUp);
        else
            giveUp();
    });
}

// A modal window an act leaves open for long fails the test and is closed, so that the program goes on
// to its next test instead of waiting in the window's loop for ever.
constexpr int kLeftOpenPolls = 3000;

// 3000 polls of 10 ms give the window about 30 seconds. A window hidden or deleted meanwhile
// counts as closed, which the QPointer shows by turning null.
void CloseIfLeftOpen(QPointer<QWidget> modal) {
    Poll(
        kLeftOpenPolls, [modal] { return !modal || !modal->isVisible(); }, [] {},
        [modal] {
            ADD_FAILURE() << "the modal window " << modal->windowTitle().toStdString() << " was left open";
            modal->close();
        });
}

} // namespace

namespace windowstest {

// Call it before the call that blocks in the modal loop, since the polling needs that loop to run.
void WhenShown(QWidget* widget, std::function<void()> act) {
    QPointer<QWidget> target(widget);
    Poll(
        kGiveUpPolls, [target] { return target && target->isVisible(); }, std::move(act),
        [target] {
            ADD_FAILURE() << "the window was not shown";
            if (target)
                target->hide();
        });
}

void WhenModal(std::function<void(QWidget* modal)> act) {
    // Remembered so that a dialog already open when the wait begins is not taken for the new one.
    QPointer<QWidget> before(QApplication::activeModalWidget());
    Poll(
        kGiveUpPolls,
        [before] {
            QWidget* modal = QApplication::activeModalWidget();
            return modal && modal != before && modal->isVisible();
        },
        [act] {
            // Held by a QPointer because act may close and delete the window, and the watch below
            // still looks at it.
            QPointer<QWidget> modal(QApplication::activeModalWidget());
            act(modal);
            CloseIfLeftOpen(modal);
        },
        [] { ADD_FAILURE() << "no modal window came up"; });
}

void DoubleClick(QWidget* widget, const QPoint& point) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, point);
    QMouseEvent press(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &press);
    QMouseEvent twice(QEvent::MouseButtonDblClick, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      {});
    QApplication::sendEvent(widget, &twice);
    // The buttons state is that after the event, so a release reports none held.
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        {});
    QApplication::sendEvent(widget, &release);
}

void UseLanguage(unsigned short langId) {
    std::string abbreviation;
    // A failed load is recorded as a test failure but only leaves this function; the caller goes
    // on.
    ASSERT_TRUE(LoadMessageTable(langId, abbreviation));
}

} // namespace windowstest
