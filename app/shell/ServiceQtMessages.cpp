#include "app/shell/ServiceQtMessages.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>

namespace {

// What the offscreen platform says at every start: its window has no size hints, no system tray to watch,
// and XDG_RUNTIME_DIR, which a system service does not have.
constexpr const char* kNoise[] = {
    "does not support propagateSizeHints()",
    "systemTrayWindowChanged",
    "XDG_RUNTIME_DIR not set",
};

// True for a message of the offscreen platform about what it lacks.
bool IsOffscreenPlatformNoise(const QString& message) {
    for (const char* noise : kNoise)
        if (message.contains(QLatin1String(noise))) return true;
    return false;
}

std::atomic<QtMessageHandler> previousHandler{nullptr};

void FilterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (IsOffscreenPlatformNoise(message)) return;
    if (QtMessageHandler previous = previousHandler.load()) {
        previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

void InstallServiceQtMessageFilter() {
    previousHandler = qInstallMessageHandler(FilterMessage);
}
