// One QApplication for the whole test program of windows: include this header in one source of the
// program (it registers a GoogleTest environment that makes the application first and destroys it last).
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "korvel-test";
        static char* argv[] = {name, nullptr};
        m_App = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_App.reset(); }

private:
    std::unique_ptr<QApplication> m_App;
};

[[maybe_unused]] inline ::testing::Environment* const QtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace testsupport
