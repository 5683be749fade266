/*
 * Sets up the Qt application and the TApplication that all tests of the program share, and frees
 * them in reverse order at the end. A static initializer registers the environment with
 * GoogleTest, which owns it, so the pointer kept here serves only restarts. The posting helper
 * queues one message from each of two threads before it destroys their target.
 */
#include "QtTestEnvironment.h"

#include "platform/vcl/KvQtApplication.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/WindowLayer.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

int argc = 1;
char name[] = "test_platform_vcl";
char* argv[] = {name, nullptr};

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        app_ = std::make_unique<platform::KvQtApplication>(argc, argv);
        application_ = std::make_unique<TApplication>();
    }
    void TearDown() override {
        application_.reset();
        app_.reset();
    }
    void Restart() {
        // Freed first, because assigning alone would build the new object while the old one still
        // exists.
        application_.reset();
        application_ = std::make_unique<TApplication>();
    }

private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<TApplication> application_;
};

QtEnvironment* const environment =
    static_cast<QtEnvironment*>(::testing::AddGlobalTestEnvironment(new QtEnvironment));

} // namespace

namespace vcltest {

void RestartApplicationObject() { environment->Restart(); }

void PostThenDestroy(HWND window, UINT msg, const std::function<void()>& destroy) {
    EXPECT_TRUE(platform::GetWindowLayer().PostMessage(window, msg, 1, 0));
    // Joined at once, so both messages are posted before destroy runs.
    std::thread([&] { EXPECT_TRUE(platform::GetWindowLayer().PostMessage(window, msg, 2, 0)); }).join();
    destroy();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace vcltest
