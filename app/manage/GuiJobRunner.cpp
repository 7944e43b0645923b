/*
 * Queues a job even when posted from the GUI thread itself, and refuses it without an application
 * object.
 */
#include "app/manage/GuiJobRunner.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

bool CQtGuiJobRunner::Post(std::function<void()> job) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return false;
    return QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}
