// Dialogs: how the user ends a modal dialog decides its modal result; a dialog is a form for the
// private messages, and one that has been closed and freed drops what is still sent to it.
#include "QtTestEnvironment.h"

#include "platform/vcl/TApplication.h"
#include "platform/vcl/TDialogForm.h"
#include "platform/vcl/TScreen.h"
#include "platform/vcl/WindowLayer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace {

constexpr UINT kWork = WM_APP;      // what a dialog posts itself to start its work
constexpr UINT kCount = WM_APP + 2; // counts
constexpr TModalResult kHung = 99;  // the watchdog's result: the dialog did not end

// A dialog as the environment lays them out: an edit field, OK (default button, mrOk), Cancel
// (cancel button, mrCancel) and Next, which has no modal result and ends the dialog only when the
// field is not empty. Its record of messages lives outside it.
class TTestDialog : public TDialogForm {
public:
    explicit TTestDialog(std::shared_ptr<std::vector<UINT>> log = std::make_shared<std::vector<UINT>>())
        : log_(std::move(log)) {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        ok = new QPushButton("OK", this);
        cancel = new QPushButton("Cancel", this);
        next = new QPushButton("Next", this);
        for (QWidget* w : std::initializer_list<QWidget*>{edit, ok, cancel, next})
            layout->addWidget(w);
        SetButtonModalResult(ok, mrOk);
        SetButtonModalResult(cancel, mrCancel);
        SetDefaultButton(ok);
        SetCancelButton(cancel);
        connect(next, &QPushButton::clicked, this, [this] {
            if (!edit->text().isEmpty())
                SetModalResult(mrOk);
        });
    }

    QLineEdit* edit;
    QPushButton* ok;
    QPushButton* cancel;
    QPushButton* next;
    std::shared_ptr<std::vector<UINT>> log_;
    std::thread::id workThread;

protected:
    void WndProc(TMessage& m) override {
        log_->push_back(m.Msg);
        if (m.Msg == kWork) {
            workThread = std::this_thread::get_id();
            SetModalResult(static_cast<TModalResult>(m.WParam));
            return;
        }
        TDialogForm::WndProc(m);
    }
};

// Shows the dialog modally; user runs once it is up. A dialog that does not end gives kHung.
TModalResult ShowModalAndDo(TDialogForm& dialog, const std::function<void()>& user) {
    QTimer::singleShot(0, &dialog, user);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &dialog, [&] { dialog.SetModalResult(kHung); });
    watchdog.start(5000);
    return dialog.ShowModal();
}

void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

// The platform's close box: the window system asks the window to close.
void CloseBox(QWidget& window) {
    QCloseEvent close;
    QCoreApplication::sendEvent(window.windowHandle(), &close);
}

struct EndCase {
    const char* name;
    std::function<void(TTestDialog&)> arrange; // before showing
    std::function<void(TTestDialog&)> user;    // while shown
    TModalResult expected;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class DialogEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(DialogEnd, GivesTheModalResultOfWhatTheUserDid) {
    const EndCase& c = GetParam();
    TTestDialog dialog;
    if (c.arrange)
        c.arrange(dialog);
    bool shown = false;
    const TModalResult result = ShowModalAndDo(dialog, [&] {
        shown = dialog.isVisible() && dialog.isModal();
        c.user(dialog);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(dialog.ModalResult(), c.expected);
    EXPECT_FALSE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogEnd,
    ::testing::Values(
        EndCase{"OkButton", nullptr, [](TTestDialog& d) { Click(d.ok); }, mrOk},
        EndCase{"CancelButton", nullptr, [](TTestDialog& d) { Click(d.cancel); }, mrCancel},
        EndCase{"EscapeInAField", nullptr, [](TTestDialog& d) { QTest::keyClick(d.edit, Qt::Key_Escape); },
                mrCancel},
        EndCase{"EnterInAField", nullptr, [](TTestDialog& d) { QTest::keyClick(d.edit, Qt::Key_Return); }, mrOk},
        EndCase{"CloseBox", nullptr, [](TTestDialog& d) { CloseBox(d); }, mrCancel},
        // A setup page: its cancel button is Abort, and Escape gives what that button gives.
        EndCase{"EscapeClicksTheCancelButton", [](TTestDialog& d) { d.SetButtonModalResult(d.cancel, mrAbort); },
                [](TTestDialog& d) { QTest::keyClick(d.edit, Qt::Key_Escape); }, mrAbort},
        EndCase{"CloseBoxIsCancelWhateverTheCancelButtonGives",
                [](TTestDialog& d) { d.SetButtonModalResult(d.cancel, mrAbort); },
                [](TTestDialog& d) { CloseBox(d); }, mrCancel},
        EndCase{"EscapeWithoutACancelButton",
                [](TTestDialog& d) {
                    d.SetCancelButton(nullptr);
                    d.cancel->hide();
                },
                [](TTestDialog& d) { QTest::keyClick(d.edit, Qt::Key_Escape); }, mrCancel},
        EndCase{"BackButtonOfAWizardPage", [](TTestDialog& d) { d.SetButtonModalResult(d.next, mrRetry); },
                [](TTestDialog& d) { Click(d.next); }, mrRetry},
        EndCase{"HandlerOfAButtonWithoutResult", nullptr,
                [](TTestDialog& d) {
                    QTest::keyClicks(d.edit, "/home/user/VaskApp");
                    Click(d.next);
                },
                mrOk},
        EndCase{"HiddenByTheProgram", nullptr, [](TTestDialog& d) { d.hide(); }, mrCancel}),
    [](const auto& info) { return info.param.name; });

TEST(DialogForm, ButtonWhoseHandlerRefusesKeepsTheDialogOpen) {
    TTestDialog dialog;
    std::vector<bool> openAfterRefusal;
    const TModalResult result = ShowModalAndDo(dialog, [&] {
        Click(dialog.next); // the field is empty: the handler sets no result
        QCoreApplication::processEvents();
        openAfterRefusal.push_back(dialog.isVisible());
        openAfterRefusal.push_back(dialog.ModalResult() == mrNone);
        QTest::keyClicks(dialog.edit, "x");
        Click(dialog.next);
    });
    EXPECT_EQ(openAfterRefusal, (std::vector<bool>{true, true}));
    EXPECT_EQ(result, mrOk);
}

TEST(DialogForm, DisabledCancelButtonTakesEscapeAndDoesNothing) {
    TTestDialog dialog;
    dialog.cancel->setEnabled(false);
    bool openAfterEscape = false;
    const TModalResult result = ShowModalAndDo(dialog, [&] {
        QTest::keyClick(dialog.edit, Qt::Key_Escape);
        QCoreApplication::processEvents();
        openAfterEscape = dialog.isVisible();
        Click(dialog.ok);
    });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(result, mrOk);
}

TEST(DialogForm, ShownAgainStartsWithoutResult) {
    TTestDialog dialog;
    EXPECT_EQ(ShowModalAndDo(dialog, [&] { Click(dialog.cancel); }), mrCancel);
    TModalResult atSecondShowing = -1;
    EXPECT_EQ(ShowModalAndDo(dialog,
                             [&] {
                                 atSecondShowing = dialog.ModalResult();
                                 Click(dialog.ok);
                             }),
              mrOk);
    EXPECT_EQ(atSecondShowing, mrNone);
}

TEST(DialogForm, ResultSetWhileNotShownModallyIsOnlyKept) {
    TTestDialog dialog;
    dialog.show();
    dialog.SetModalResult(mrYes);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.ModalResult(), mrYes);
    // Not modal, OK and the close box just close it.
    Click(dialog.ok);
    EXPECT_TRUE(dialog.isVisible()); // its result is set, nothing more
    CloseBox(dialog);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(DialogForm, DestroyedWhileShownGivesCancel) {
    auto* dialog = new TTestDialog;
    EXPECT_EQ(ShowModalAndDo(*dialog, [&] { dialog->deleteLater(); }), mrCancel);
    QCoreApplication::processEvents();
}

// A dialog that talks to the controller posts itself a message and works when it arrives; the
// communication thread posts to it the same way.
TEST(DialogForm, MessagePostedFromAWorkerIsHandledOnTheUserInterfaceThreadWhileModal) {
    TTestDialog dialog;
    const HWND handle = dialog.Handle();
    const TModalResult result = ShowModalAndDo(dialog, [&] {
        std::thread([&] { EXPECT_TRUE(platform::GetWindowLayer().PostMessage(handle, kWork, mrYes, 0)); }).join();
    });
    EXPECT_EQ(result, mrYes);
    EXPECT_EQ(dialog.workThread, std::this_thread::get_id());
}

TEST(DialogForm, MessageToADialogClosedAndFreedIsDropped) {
    auto log = std::make_shared<std::vector<UINT>>();
    auto dialog = std::make_unique<TTestDialog>(log);
    const HWND handle = dialog->Handle();
    EXPECT_EQ(ShowModalAndDo(*dialog, [&] { Click(dialog->ok); }), mrOk);
    // Late work after the user closed it, then the caller frees the dialog.
    vcltest::PostThenDestroy(handle, kWork, [&] { dialog.reset(); });
    EXPECT_TRUE(log->empty());
    EXPECT_FALSE(platform::GetWindowLayer().PostMessage(handle, kCount, 0, 0));
    EXPECT_EQ(platform::GetWindowLayer().SendMessage(handle, kCount, 0, 0), 0);
    EXPECT_EQ(TCustomForm::FromHandle(handle), nullptr);
}

TEST(DialogForm, IsListedWithTheFormsWhileItLives) {
    HWND handle = 0;
    {
        TTestDialog dialog;
        handle = dialog.Handle();
        auto forms = Screen()->FormList();
        EXPECT_NE(std::find(forms.begin(), forms.end(), &dialog), forms.end());
        auto open = platform::GetWindowLayer().OpenForms();
        EXPECT_NE(std::find(open.begin(), open.end(), handle), open.end());
        EXPECT_EQ(TCustomForm::FromHandle(handle), &dialog);
        EXPECT_EQ(TCustomForm::FromHandle(handle)->Widget(), &dialog);
    }
    auto open = platform::GetWindowLayer().OpenForms();
    EXPECT_EQ(std::find(open.begin(), open.end(), handle), open.end());
}

} // namespace
