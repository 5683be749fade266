// The application of a test program of real windows: a QApplication and the window layer's
// application object for the whole program, made before the first test and gone after the last.
// A program registers it once: KORVEL_QT_TEST_APPLICATION("test_name").
#pragma once

#include "platform/vcl/TApplication.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace testsupport {

class QtTestApplication : public testing::Environment {
public:
    // started runs once the application exists (message tables, settings of the program).
    explicit QtTestApplication(const char* name, std::function<void()> started = {})
        : m_Name(name), m_Started(std::move(started)) {}
    void SetUp() override {
        m_Argv[0] = const_cast<char*>(m_Name);
        m_App = std::make_unique<QApplication>(m_Argc, m_Argv);
        m_Application = std::make_unique<TApplication>();
        if (m_Started)
            m_Started();
    }
    void TearDown() override {
        m_Application.reset();
        m_App.reset();
    }

private:
    const char* m_Name;
    std::function<void()> m_Started;
    int m_Argc = 1;
    char* m_Argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_App;
    std::unique_ptr<TApplication> m_Application;
};

} // namespace testsupport
