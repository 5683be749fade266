// The one QApplication of the test program, made by the first test that needs it.
#pragma once

#include <QApplication>

inline void EnsureQApplication() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_automation_windows";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives as long as the program
}
