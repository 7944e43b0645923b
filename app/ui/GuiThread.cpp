/*
 * Compares the calling thread with the one the application object lives in; with no application
 * object, every call passes.
 */
#include "app/ui/GuiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>

void AssertInGuiThread(const char* operation) {
#ifndef NDEBUG
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) return;
    std::fprintf(stderr, "%s called off the GUI thread\n", operation);
    std::abort();
#else
    (void)operation;
#endif
}
