// Test helper: the one QApplication of a test program, made on first use on the test's main thread (which
// becomes the GUI thread), on the offscreen platform unless QT_QPA_PLATFORM chose another. Only for tests.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace testsupport {

inline QApplication& EnsureQtApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

}  // namespace testsupport
