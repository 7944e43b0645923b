// Test helper: the one QApplication of a test program (on Qt's offscreen platform unless the environment
// names another), made on first use on the test's main thread and kept for the program's life. Only for
// tests.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace testsupport {

inline QApplication& QtApp() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace testsupport
