// Message boxes: the responder that tests install, and the real box a user answers.
#include "QtTestEnvironment.h"

#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"
#include "platform/vcl/WindowLayer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// The responder and the records outlive a single test, so both are cleared at the end. Otherwise a
// later test would get its boxes answered here and count records that are not its own.
class ResponderTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ClearMessageBoxRecords(); }
    void TearDown() override {
        platform::ClearMessageBoxResponder();
        platform::ClearMessageBoxRecords();
    }
};

TEST_F(ResponderTest, AnswersAndRecordsIconButtonsCaptionAndOwner) {
    TForm owner;
    // The mask leaves only the button set, so the icon and default-button bits of the first call
    // don't disturb the comparison with MB_YESNO. Any other box gets IDOK, as the second call
    // does.
    platform::SetMessageBoxResponder([](HWND, const std::string& text, const std::string&, UINT type) {
        return (type & MB_TYPEMASK) == MB_YESNO && text == "Save?" ? IDNO : IDOK;
    });
    EXPECT_EQ(platform::GetWindowLayer().MessageBox(owner.Handle(), "Save?", "Potvrzení",
                                                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2),
              IDNO);
    EXPECT_EQ(platform::WindowMessageBox(0, "Done", "", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL), IDOK);

    // The records keep the order of the calls, so index 0 is the question and index 1 the notice
    // without an owner.
    const auto boxes = platform::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, owner.Handle());
    EXPECT_EQ(boxes[0].text, "Save?");
    EXPECT_EQ(boxes[0].caption, "Potvrzení");
    EXPECT_EQ(boxes[0].Icon(), MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].Buttons(), MB_YESNO);
    EXPECT_EQ(boxes[0].answer, IDNO);
    EXPECT_EQ(boxes[1].owner, 0u);
    EXPECT_EQ(boxes[1].Modality(), MB_TASKMODAL);
    EXPECT_EQ(boxes[1].Icon(), MB_ICONINFORMATION);
}

// A command's handler that fails, reached by a click: its failure is shown in a box with the
// application's title, and the next click is handled as usual.
TEST_F(ResponderTest, AFailingClickHandlerIsShownAndTheLoopGoesOn) {
    // The application object is shared with the other tests, so its title is kept here and put
    // back after the clicks.
    const std::string title = Application()->Title();
    Application()->SetTitle("Korvel");
    platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    TForm form;
#if defined(__SANITIZE_ADDRESS__)
    // A failure that reaches the application's last resort unwinds through Qt's own frames, which have
    // no cleanups: what Qt holds for the click (its copy of the event, the button's guard) is never
    // freed, once per such failure. That is the price of the last resort, not a leak of the code under
    // test, so what the button and its clicks allocate is not counted.
    __lsan_disable();
#endif
    auto* button = new QPushButton("Run", &form);
    int clicks = 0;
    // Only the first click throws. A count of 2 with a single record shows that the second click
    // reached the handler and raised no box.
    QObject::connect(button, &QPushButton::clicked, [&clicks] {
        if (++clicks == 1)
            throw std::runtime_error("The command failed");
    });
    form.show();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    Application()->SetTitle(title);

    EXPECT_EQ(clicks, 2);
    const auto boxes = platform::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The command failed");
    // The title has been put back by now, so the record must hold the caption as it was when the
    // box was asked for.
    EXPECT_EQ(boxes[0].caption, "Korvel");
    EXPECT_EQ(boxes[0].Icon(), MB_ICONERROR);
}

TEST_F(ResponderTest, AnswersBoxesAskedForByWorkerThreads) {
    platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDRETRY; });
    int answer = 0;
    // This thread dispatches no events while it waits in join, so the responder's answer must come
    // without its help. The join also makes it sound to read the plain int afterwards.
    std::thread([&] { answer = platform::GetWindowLayer().MessageBox(0, "Line busy", "", MB_RETRYCANCEL); })
        .join();
    EXPECT_EQ(answer, IDRETRY);
    EXPECT_EQ(platform::MessageBoxRecords().size(), 1u);
}

// A real box, answered the way a user does: by clicking one of its buttons.
struct BoxCase {
    const char* name;
    UINT type;
    std::vector<QMessageBox::StandardButton> buttons;
    // The button expected to be the default, which follows from the MB_DEFBUTTON bits of type.
    // Without them it is the first button, such as Retry for MB_RETRYCANCEL.
    QMessageBox::StandardButton defaultButton;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton click; // NoButton: press Escape
    int expected;
};

// Each row runs as a test of its own with no responder installed, so a real QMessageBox opens.
class RealBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(RealBox, ShowsTheButtonsAndIconOfItsTypeAndReturnsTheChoice) {
    const BoxCase& c = GetParam();
    TForm owner;
    owner.show();
    std::vector<QMessageBox::StandardButton> shown;
    QMessageBox::StandardButton shownDefault = QMessageBox::NoButton;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QString caption, text;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    // Armed before the call because WindowMessageBox blocks until it is answered; the timer fires
    // inside the box's own event loop. The locals captured by reference stay alive for that
    // reason. The lambda copies what it needs first and answers last, since the box is on its way
    // out after the click.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons())
            shown.push_back(box->standardButton(b));
        // QMessageBox lays its buttons out in the order of the platform's style, so both lists are
        // sorted and only the set of buttons is compared.
        std::sort(shown.begin(), shown.end());
        if (box->defaultButton())
            shownDefault = box->standardButton(box->defaultButton());
        shownIcon = box->icon();
        caption = box->windowTitle();
        text = box->text();
        modality = box->windowModality();
        parent = box->parentWidget();
        // The Escape rows check the answer given without choosing a button: IDCANCEL where there
        // is a Cancel, and IDOK for a box with only OK.
        if (c.click == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(c.click)->click();
    });
    const int answer = platform::WindowMessageBox(owner.Handle(), "Přenést program?", "Kontrolér", c.type);
    auto expectedButtons = c.buttons;
    std::sort(expectedButtons.begin(), expectedButtons.end());
    EXPECT_EQ(shown, expectedButtons);
    EXPECT_EQ(shownDefault, c.defaultButton);
    EXPECT_EQ(shownIcon, c.icon);
    EXPECT_EQ(caption, QString::fromUtf8("Kontrolér"));
    EXPECT_EQ(text, QString::fromUtf8("Přenést program?"));
    EXPECT_EQ(parent, &owner);
    // MB_APPLMODAL is 0, so a type without modality bits blocks only its owner's window. Of the
    // rows below, only the MB_TASKMODAL one expects an application modal box.
    EXPECT_EQ(modality, (c.type & MB_MODEMASK) ? Qt::ApplicationModal : Qt::WindowModal);
    EXPECT_EQ(answer, c.expected);
}

using SB = QMessageBox::StandardButton;
// The name of each row becomes part of its test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Types, RealBox,
    ::testing::Values(
        BoxCase{"YesNoQuestionSecondDefault", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {SB::Yes, SB::No},
                SB::No, QMessageBox::Question, SB::Yes, IDYES},
        BoxCase{"AbortRetryIgnoreError", MB_ABORTRETRYIGNORE | MB_ICONHAND, {SB::Abort, SB::Retry, SB::Ignore},
                SB::Abort, QMessageBox::Critical, SB::Ignore, IDIGNORE},
        BoxCase{"YesNoCancelEscapeIsCancel", MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3,
                {SB::Yes, SB::No, SB::Cancel}, SB::Cancel, QMessageBox::Warning, SB::NoButton, IDCANCEL},
        BoxCase{"OkInformationTaskModal", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL, {SB::Ok}, SB::Ok,
                QMessageBox::Information, SB::NoButton, IDOK},
        BoxCase{"RetryCancelNoIcon", MB_RETRYCANCEL, {SB::Retry, SB::Cancel}, SB::Retry, QMessageBox::NoIcon,
                SB::Retry, IDRETRY}),
    [](const auto& info) { return info.param.name; });

TEST(RealBoxOwner, NoOwnerOrAClosedOwnerGivesAnApplicationModalBoxWithoutParent) {
    // Holds the handle of a form that is destroyed at the end of the block, so the number was
    // valid once but no longer names a window.
    HWND closed;
    {
        TForm gone;
        closed = gone.Handle();
    }
    for (HWND owner : {HWND(0), HWND(0xFFFFFFFF), closed}) {
        // A marker that is never dereferenced. Starting from null, the check below would also pass
        // if the timer's lambda had never run.
        QWidget* parent = reinterpret_cast<QWidget*>(1);
        Qt::WindowModality modality = Qt::NonModal;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            parent = box->parentWidget();
            modality = box->windowModality();
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(platform::WindowMessageBox(owner, "x", "y", MB_OK), IDOK);
        EXPECT_EQ(parent, nullptr) << owner;
        EXPECT_EQ(modality, Qt::ApplicationModal) << owner;
    }
}

TEST(RealBoxWorker, AWorkerThreadsBoxIsShownByTheUiThread) {
    // Written by the worker while the wait's condition reads it here, hence atomic. 0 stands for
    // no answer yet.
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = platform::WindowMessageBox(0, "From the line", "", MB_OKCANCEL); });
    bool clicked = false;
    std::thread::id shownOn;
    // The box appears inside the dispatching wait; answer it like a user.
    QTimer poll;
    // The moment the worker's box opens isn't known, so the timer keeps looking until one is
    // active. The clicked flag keeps a later tick from answering a second time.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && !clicked) {
            clicked = true;
            shownOn = std::this_thread::get_id();
            box->button(QMessageBox::Cancel)->click();
        }
    });
    poll.start(5);
    // This thread must go on dispatching: it shows the box and runs the timer that answers it.
    // Joining the worker first would block both, so the join comes after the wait.
    EXPECT_EQ(platform::GetWindowLayer().WaitDispatching([&] { return answer.load() != 0; }, 5000),
              platform::WaitResult::Done);
    worker.join();
    EXPECT_EQ(answer, IDCANCEL);
    // The click ran on the thread that shows the box, and that must be this one, not the worker.
    EXPECT_EQ(shownOn, std::this_thread::get_id());
}

} // namespace
