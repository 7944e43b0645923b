// Raising a window above the others only where the window system stacks windows: Qt's offscreen platform (a
// service's window) and the minimal ones have no stacking and would warn on stderr at every raise, so a
// service's journal would carry Qt's lines beside the server's own. GUI thread only.
#pragma once

#include "app/Layer.h"

class QWidget;

// Whether the running Qt platform can raise a window.
bool PlatformCanRaise();
// Raises `window` where the platform can; does nothing elsewhere.
void RaiseWindow(QWidget& window);
