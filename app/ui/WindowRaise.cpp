#include "app/ui/WindowRaise.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>

namespace {

// Qt's platforms without a window stack: their windows warn "This plugin does not support raise()".
constexpr const char* kNoStacking[] = {"offscreen", "minimal", "minimalegl"};

}  // namespace

bool PlatformCanRaise() {
    const QString platform = QGuiApplication::platformName();
    for (const char* name : kNoStacking)
        if (platform == QLatin1String(name)) return false;
    return true;
}

void RaiseWindow(QWidget& window) {
    if (PlatformCanRaise()) window.raise();
}
