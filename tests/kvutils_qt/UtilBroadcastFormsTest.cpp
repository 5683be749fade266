// The broadcasts over real forms: the form list and the active form come from the window layer.
#include "kvutils/KvBroadcast.h"
#include "platform/vcl/TForm.h"
#include "platform/vcl/TScreen.h"
#include "platform/vcl/WindowLayer.h"
#include "support/QtTestApplication.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new testsupport::QtTestApplication("test_kvutils_qt"));

constexpr UINT MSG = WM_APP + 0x2000;

// A form that writes its name into the log for every MSG and answers what it is told.
class TNamedForm : public TForm {
public:
    TNamedForm(std::string name, std::string& log) : name_(std::move(name)), log_(log) {}
    LRESULT answer = 0;
    std::function<void()> onMessage;

protected:
    void WndProc(TMessage& m) override {
        if (m.Msg != MSG) {
            TForm::WndProc(m);
            return;
        }
        log_ += name_;
        if (onMessage)
            onMessage();
        m.Result = answer;
    }

private:
    std::string name_;
    std::string& log_;
};

void Activate(QWidget& w) {
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

class BroadcastForms : public testing::Test {
protected:
    std::string log_;
    TNamedForm a_{"A", log_};
    TNamedForm b_{"B", log_};
    std::unique_ptr<TNamedForm> c_ = std::make_unique<TNamedForm>("C", log_);
};

TEST_F(BroadcastForms, AQueryReachesTheActiveFormFirstThenTheOthersOnce) {
    Activate(b_);
    ASSERT_EQ(platform::GetWindowLayer().ActiveForm(), b_.Handle());
    EXPECT_EQ(QueryAllForms(0, MSG, 0, 0, false), 0);
    EXPECT_EQ(log_.size(), 3u);
    EXPECT_EQ(log_[0], 'B');
    EXPECT_NE(log_.find('A'), std::string::npos);
    EXPECT_NE(log_.find('C'), std::string::npos);
}

TEST_F(BroadcastForms, AQueryStopsAtTheFirstFormThatClaimsIt) {
    Activate(a_);
    b_.answer = 42;
    c_->answer = 43;
    LRESULT answer = QueryAllForms(a_.Handle(), MSG, 0, 0, false); // the sender is left out
    EXPECT_EQ(log_.find('A'), std::string::npos);
    EXPECT_EQ(log_.size(), 1u);
    EXPECT_EQ(answer, log_ == "B" ? 42 : 43);
}

TEST_F(BroadcastForms, SendGoesOnOverTheListAsAHandlerLeftIt) {
    // Whichever form comes first closes C; C is then never reached and nothing breaks.
    a_.onMessage = [this] { c_.reset(); };
    b_.onMessage = [this] { c_.reset(); };
    int sent = SendMessageToAllForms(0, MSG, 0, 0);
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_.find('C'), std::string::npos);
}

TEST_F(BroadcastForms, PostReachesEveryFormButTheSenderLater) {
    PostMessageToAllForms(c_->Handle(), MSG, 0, 0);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(platform::GetWindowLayer().WaitDispatching([this] { return log_.size() == 2; }, 5000),
              platform::WaitResult::Done);
    EXPECT_EQ(log_.find('C'), std::string::npos);
}

} // namespace
